/*
 * Checks TStringList as an editable list of strings with attached object pointers, as name and
 * value pairs, as delimited or line-based text, and as a sorted list with duplicate rules, along
 * with its change notifications. Contents are read back through Items() and compared as whole
 * vectors, so order and count are checked together. Case sensitivity, delimiter and sorting are
 * state of the list, so the order of the setter calls matters.
 */
#include <gtest/gtest.h>

#include <vector>

#include "rtl/Exceptions.h"
#include "rtl/StringList.h"

namespace {

std::vector<std::string> Items(const TStrings& s) {
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(s.Count()));
  for (int i = 0; i < s.Count(); ++i) out.push_back(s.Strings(i));
  return out;
}

using V = std::vector<std::string>;

}  // namespace

TEST(StringList, EditingAndIndexErrors) {
  TStringList l;
  int one = 1, two = 2;
  EXPECT_EQ(l.Add("b"), 0);
  EXPECT_EQ(l.AddObject("c", &two), 1);
  l.InsertObject(0, "a", &one);
  l.Insert(3, "d");
  EXPECT_EQ(Items(l), (V{"a", "b", "c", "d"}));
  EXPECT_EQ(l.Objects(0), &one);
  EXPECT_EQ(l.Objects(1), nullptr);
  EXPECT_EQ(l.IndexOfObject(&two), 2);
  l.Delete(1);
  l.SetStrings(0, "A");
  EXPECT_EQ(Items(l), (V{"A", "c", "d"}));
  EXPECT_EQ(l.IndexOf("C"), 1);  // case-insensitive by default
  EXPECT_EQ(l.IndexOf("x"), -1);
  l.SetCaseSensitive(true);
  EXPECT_EQ(l.IndexOf("C"), -1);

  // Insert accepts an index equal to the count, which appends, so with three items 4 is the first
  // index it refuses. Reading and deleting already refuse 3.
  struct {
    std::function<void()> op;
    const char* message;
  } errors[] = {
      {[&] { l.Strings(3); }, "List index out of bounds (3)"},
      {[&] { l.Objects(-1); }, "List index out of bounds (-1)"},
      {[&] { l.Delete(3); }, "List index out of bounds (3)"},
      {[&] { l.Insert(4, "x"); }, "List index out of bounds (4)"},
      {[&] { l.SetStrings(5, "x"); }, "List index out of bounds (5)"},
  };
  for (const auto& e : errors) {
    try {
      e.op();
      ADD_FAILURE() << e.message;
    } catch (const EStringListError& ex) {
      EXPECT_EQ(ex.Message(), e.message);
    }
  }
  EXPECT_EQ(Items(l), (V{"A", "c", "d"}));
  l.Clear();
  EXPECT_EQ(l.Count(), 0);
}

TEST(StringList, NamesAndValues) {
  TStringList l;
  l.SetText("Name=Joe\nCity=Paris=Fr\nplain\nEmpty=");
  EXPECT_EQ(l.Names(1), "City");
  // Only the first separator splits an item, so the value keeps its own equals sign. An item
  // without a separator has an empty name and an empty value.
  EXPECT_EQ(l.ValueFromIndex(1), "Paris=Fr");
  EXPECT_EQ(l.Names(2), "");
  EXPECT_EQ(l.ValueFromIndex(2), "");
  EXPECT_EQ(l.Values("NAME"), "Joe");
  EXPECT_EQ(l.IndexOfName("empty"), 3);
  EXPECT_EQ(l.Values("missing"), "");
  // The whole item is rewritten, so the stored name takes the new spelling, city, and keeps its
  // place. A name not found is appended, as Zip is.
  l.SetValues("city", "Rome");
  l.SetValues("Zip", "123");
  l.SetValues("Name", "");  // deletes
  EXPECT_EQ(Items(l), (V{"city=Rome", "plain", "Empty=", "Zip=123"}));
  l.SetCaseSensitive(true);
  EXPECT_EQ(l.IndexOfName("City"), -1);
  l.SetNameValueSeparator(':');
  l.SetText("a:1");
  EXPECT_EQ(l.Values("a"), "1");
}

TEST(StringList, DelimitedTextRoundTrips) {
  // Each row is checked in both directions. A single empty item is written as a pair of quotes,
  // because empty text already stands for an empty list; two empty items need none, since the
  // delimiter shows them. Strict mode leaves blanks unquoted and quotes an item that holds the
  // delimiter.
  struct Case {
    V items;
    char delimiter;
    bool strict;
    std::string text;
  } cases[] = {
      {{"a", "b", "c"}, ',', false, "a,b,c"},
      {{"a b", "x,y", "q\"t", ""}, ',', false, "\"a b\",\"x,y\",\"q\"\"t\","},
      {{""}, ',', false, "\"\""},
      {{}, ',', false, ""},
      {{"", ""}, ',', false, ","},
      {{"a b", "c"}, ';', true, "a b;c"},
      {{" lead", "x;y"}, ';', true, " lead;\"x;y\""},
      {{"tab\there"}, ',', false, "\"tab\there\""},
  };
  for (const auto& c : cases) {
    TStringList l;
    l.SetDelimiter(c.delimiter);
    l.SetStrictDelimiter(c.strict);
    for (const auto& s : c.items) l.Add(s);
    EXPECT_EQ(l.DelimitedText(), c.text);
    TStringList back;
    back.SetDelimiter(c.delimiter);
    back.SetStrictDelimiter(c.strict);
    back.SetDelimitedText(c.text);
    EXPECT_EQ(Items(back), c.items) << c.text;
  }
}

TEST(StringList, DelimitedTextParsing) {
  struct Case {
    std::string text;
    bool strict;
    V items;
  } cases[] = {
      {"  a  b ,c", false, {"a", "b", "c"}},  // blanks split and are skipped
      {"a,,b", false, {"a", "", "b"}},
      {"a, ", false, {"a", ""}},
      {"\"x,\"\"y\"\" z\",w", false, {"x,\"y\" z", "w"}},
      {"\"unclosed, rest", false, {"unclosed, rest"}},
      {" a b ,c", true, {" a b ", "c"}},
      {"\"q,r\",s", true, {"q,r", "s"}},
  };
  for (const auto& c : cases) {
    TStringList l;
    l.Add("old");
    l.SetStrictDelimiter(c.strict);
    l.SetDelimitedText(c.text);
    EXPECT_EQ(Items(l), c.items) << c.text;
  }
  TStringList l;
  l.SetDelimiter(';');
  l.SetStrictDelimiter(true);
  l.SetCommaText("a b,\"c,d\"");  // always ',' and '"', not strict
  EXPECT_EQ(Items(l), (V{"a", "b", "c,d"}));
  EXPECT_EQ(l.CommaText(), "a,b,\"c,d\"");
  // The semicolon and strict mode are still in force, so SetCommaText and CommaText did not leave
  // their own rules behind, and c,d needs no quotes here.
  EXPECT_EQ(l.DelimitedText(), "a;b;c,d");
}

TEST(StringList, TextLines) {
  // A break ends a line, so one final break adds no item. A carriage return followed by a line
  // feed is one break: in the last row the first carriage return ends a, and the pair after it
  // ends an empty line.
  struct Case {
    std::string text;
    V items;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {"\n", {""}},
      {"a\n\n", {"a", ""}},
      {"a\r\r\nb", {"a", "", "b"}},
  };
  for (const auto& c : cases) {
    TStringList l;
    l.SetText(c.text);
    EXPECT_EQ(Items(l), c.items) << c.text;
  }
  TStringList l;
  l.SetText("x\r\ny");
  EXPECT_EQ(l.Text(), "x\ny\n");
  l.SetLineBreak("\r\n");
  EXPECT_EQ(l.Text(), "x\r\ny\r\n");
}

TEST(StringList, SortedListsAndDuplicates) {
  TStringList l;
  for (const char* s : {"pear", "Apple", "fig", "apple"}) l.Add(s);
  l.SetSorted(true);
  EXPECT_EQ(Items(l), (V{"Apple", "apple", "fig", "pear"}));  // stable, case-insensitive
  int i = -1;
  EXPECT_TRUE(l.Find("APPLE", i));
  EXPECT_EQ(i, 0);
  EXPECT_FALSE(l.Find("grape", i));
  // After a failed search the index is where the text would be inserted: grape belongs after fig
  // at 2, in the place of pear at 3.
  EXPECT_EQ(i, 3);
  EXPECT_EQ(l.Add("FIG"), 2);  // dupIgnore: the existing item
  EXPECT_EQ(l.Count(), 4);
  EXPECT_EQ(l.Add("banana"), 2);
  EXPECT_EQ(l.IndexOf("PEAR"), 4);
  // A sorted list chooses positions itself, so inserting or replacing by index is refused until
  // sorting is turned off.
  EXPECT_THROW(l.Insert(0, "x"), EStringListError);
  EXPECT_THROW(l.SetStrings(0, "x"), EStringListError);
  l.SetDuplicates(dupError);
  try {
    l.Add("Banana");
    ADD_FAILURE();
  } catch (const EStringListError& e) {
    EXPECT_EQ(e.Message(), "String list does not allow duplicates");
  }
  l.SetDuplicates(dupAccept);
  l.Add("Banana");
  EXPECT_EQ(l.Count(), 6);
  l.SetCaseSensitive(true);  // re-sorts by bytes
  EXPECT_EQ(Items(l), (V{"Apple", "Banana", "apple", "banana", "fig", "pear"}));
  l.SetSorted(false);
  l.Insert(0, "z");
  EXPECT_EQ(l.Strings(0), "z");
}

TEST(StringList, UpdateBracketAndAssign) {
  TStringList l;
  int changes = 0, changings = 0;
  l.SetOnChange([&](TStringList&) { ++changes; });
  l.SetOnChanging([&](TStringList&) { ++changings; });
  l.Add("a");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(changings, 1);
  l.BeginUpdate();
  {
    // The guard nests inside the open bracket, so its end reports nothing; the outer EndUpdate
    // then raises one change for both edits.
    TStringsUpdateGuard inner(l);
    l.Add("b");
    l.SetText("x\ny\nz");
  }
  EXPECT_EQ(changes, 1);
  l.EndUpdate();
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(changings, 2);
  l.EndUpdate();  // unmatched: ignored
  EXPECT_EQ(l.UpdateCount(), 0);

  int obj = 0;
  TStringList src;
  src.SetDelimiter(';');
  src.AddObject("k=v", &obj);
  src.Add("w");
  l.Assign(src);
  EXPECT_EQ(changes, 3);  // one change for the whole assignment
  EXPECT_EQ(Items(l), (V{"k=v", "w"}));
  EXPECT_EQ(l.Objects(0), &obj);
  // Assign takes over the source's delimiter as well as its items and objects, hence the
  // semicolon.
  EXPECT_EQ(l.DelimitedText(), "k=v;w");
  l.AddStrings(src);
  EXPECT_EQ(l.Count(), 4);
}
