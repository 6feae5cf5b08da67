// Misuse of the table's public calls: each row is one call on a small open table and the
// exact message it must raise.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "table/zylMemTable.h"

using namespace zyl;

namespace {

// ID integer, Name string 20; records (1, "a"), (2, "b"), (3, "c"); a unique index "ByID".
std::unique_ptr<TzylMemTable> SmallTable() {
  // Adding the index does not select it, so the table stays in row order; a case that needs the
  // key order chooses "ByID" itself.
  auto t = std::make_unique<TzylMemTable>();
  t->FieldDefs().Add("ID", ftInteger);
  t->FieldDefs().Add("Name", ftString, 20);
  t->Open();
  t->AppendRecord({1, "a"});
  t->AppendRecord({2, "b"});
  t->AppendRecord({3, "c"});
  t->AddIndex("ByID", "ID", {ixUnique});
  return t;
}

// The call gets a table of its own and may close or empty it. RecordsAfter is set only where the
// call itself removes records before it fails.
struct TMisuse {
  const char* What;
  std::function<void(TzylMemTable&)> Call;
  const char* Message;
  int RecordsAfter = 3;  // records the table shows after the error
};

}  // namespace

TEST(Misuse, EachCallRaisesItsMessage) {
  // Positions in filter messages count from 1: in "ID = 'abc'" the quote is character 6. The
  // filter with a zero character is built with an explicit length of 7, because a plain literal
  // would end at the zero and the filter would be valid.
  const TMisuse cases[] = {
      {"FindKey in row order", [](TzylMemTable& t) { t.FindKey({1}); },
       "There must be at least one field"},
      {"FindKey with a fraction on an integer key",
       [](TzylMemTable& t) {
         // FindKey searches by the fields of the current index. Row order has none, which is the
         // error of the first case, so an index must be chosen before the value is looked at. The
         // fraction is refused, not rounded to 1 or 2.
         t.SetIndexName("ByID");
         t.FindKey({1.5});
       },
       "'1.5' is not a valid integer value for field 'ID'"},
      {"Locate with a fraction on an integer key", [](TzylMemTable& t) { t.Locate("ID", 2.5, {}); },
       "'2.5' is not a valid integer value for field 'ID'"},
      {"Locate with more values than fields",
       [](TzylMemTable& t) {
         // Each element of the array is matched with one field, so two values for "ID" are one too
         // many.
         t.Locate("ID", VarArrayOf({1, 2}), {});
       },
       "More values than fields"},
      {"Locate with fewer values than fields", [](TzylMemTable& t) { t.Locate("ID;Name", 1, {}); },
       "More fields than values"},
      {"Lookup on an empty field list", [](TzylMemTable& t) { t.Lookup("", 1, "Name"); },
       "There must be at least one field"},
      {"LookupByIndex with more values than fields",
       [](TzylMemTable& t) {
         t.LookupByIndex("ByID", VarArrayOf({1, 2}), "Name", false);
       },
       "More values than fields"},
      {"AddIndex under a taken name", [](TzylMemTable& t) { t.AddIndex("ByID", "Name", {}); },
       "Duplicate index name 'ByID'"},
      {"AddIndex under a taken name in another case",
       [](TzylMemTable& t) { t.AddIndex("byid", "Name", {}); }, "Duplicate index name 'byid'"},
      {"AddIndex over no fields", [](TzylMemTable& t) { t.AddIndex("X", "", {}); },
       "Missing Name or FieldNames in IndexDef!"},
      {"AddIndex over separators only", [](TzylMemTable& t) { t.AddIndex("X", " ; ", {}); },
       "Missing Name or FieldNames in IndexDef!"},
      {"AddIndex without a name", [](TzylMemTable& t) { t.AddIndex("", "ID", {}); },
       "Missing Name or FieldNames in IndexDef!"},
      {"AddIndex with an empty entry", [](TzylMemTable& t) { t.AddIndex("X", "ID;;Name", {}); },
       "Index field list 'ID;;Name' has an empty field name."},
      {"AddIndex on an unknown field", [](TzylMemTable& t) { t.AddIndex("X", "Nope", {}); },
       "Field 'Nope' not found"},
      {"a unique key twice",
       [](TzylMemTable& t) {
         // The index is unique on ID and 2 is taken, so the record is refused and the table must
         // still show three.
         t.AppendRecord({2, "x"});
       },
       "ByID : Duplicate index value. Operation aborted."},
      {"filter comparing an integer field with text",
       [](TzylMemTable& t) { t.SetFilter("ID = 'abc'"); },
       "'abc' is not a valid integer value (field 'ID') at position 6"},
      {"filter with a zero character",
       [](TzylMemTable& t) { t.SetFilter(std::string("ID = 1\0", 7)); },
       "A filter may not hold a zero character at position 7"},
      {"Post while browsing", [](TzylMemTable& t) { t.Post(); }, "Dataset is not in edit mode."},
      {"a field written while browsing",
       [](TzylMemTable& t) { t.FieldByName("Name")->SetAsString("x"); },
       "Dataset is not in edit mode."},
      {"attaching a table to itself", [](TzylMemTable& t) { t.SetAttachedTo(&t); },
       "Cant attach memorytable to it self."},
      {"no attached-table slots", [](TzylMemTable& t) { t.SetAttachMaxCount(0); },
       "Invalid argument."},
      {"Standalone on an open table", [](TzylMemTable& t) { t.SetStandalone(true); },
       "Table must be closed for this operation."},
      {"a version on an empty table",
       [](TzylMemTable& t) {
         // With no record there is no version to ask for. Emptying the table is part of the call,
         // which is why this case expects 0 records afterwards.
         t.EmptyTable();
         t.GetVersionStatus(0);
       },
       "No current record.", 0},
      {"a field definition added to an open table",
       [](TzylMemTable& t) { t.FieldDefs().Add("Extra", ftInteger); },
       "Cannot perform this operation on an open dataset"},
      {"an index definition under a taken name",
       [](TzylMemTable& t) { t.IndexDefs().Add("byID", "Name", {}); },
       "Duplicate index name 'byID'"},
      {"a defined field read on a closed table",
       [](TzylMemTable& t) {
         // Here the field is defined and only the closed state is wrong. The next case asks for a
         // name that is not defined, and then the message is about the name, even though the table
         // is closed as well.
         t.Close();
         t.FieldByName("ID");
       },
       "Cannot perform this operation on a closed dataset"},
      {"an unknown field read on a closed table",
       [](TzylMemTable& t) {
         t.Close();
         t.FieldByName("Nope");
       },
       "Field 'Nope' not found"},
      {"First on a closed table",
       [](TzylMemTable& t) {
         t.Close();
         t.First();
       },
       "Cannot perform this operation on a closed dataset"},
  };
  for (const TMisuse& c : cases) {
    SCOPED_TRACE(c.What);
    // A new table for each case keeps a closed, emptied or half-edited one from influencing the
    // next.
    auto t = SmallTable();
    try {
      c.Call(*t);
      ADD_FAILURE() << "no exception; expected: " << c.Message;
    } catch (const Exception& e) {
      // The whole text is compared, but the class is left open: the handler takes any class
      // derived from Exception.
      EXPECT_EQ(e.Message(), c.Message);
    }
    // The table stays usable after the error.
    if (t->Active()) {
      // The cases with a bad filter or a refused record may leave a filter on or an edit pending.
      // Both are removed first, so the count shows the stored records alone. A table that the call
      // closed is skipped, as it has no records to count.
      t->SetFiltered(false);
      if (t->State() != dsBrowse) t->Cancel();
      EXPECT_EQ(t->RecordCount(), c.RecordsAfter);
    }
  }
}

// Fields that outlive the table's opening (made from the definitions, as a program with
// persistent fields has them) neither read as null nor take values while it is closed.
TEST(Misuse, PersistentFieldsOfAClosedTable) {
  TzylMemTable t;
  t.FieldDefs().Add("ID", ftInteger);
  t.FieldDefs().Add("Name", ftString, 20);
  // Creating the fields before Open makes them persistent: they stay when the table closes, so the
  // lookup by name below succeeds. In the table above, where Open makes the fields, the same
  // lookup on a closed table raises an error.
  for (int i = 0; i < t.FieldDefs().Count(); ++i) t.FieldDefs()[i]->CreateField(&t);
  t.Open();
  t.AppendRecord({1, "a"});
  t.Close();
  TField* name = t.FieldByName("Name");
  const std::string closed = "Cannot perform this operation on a closed dataset";
  // Reading, testing for null and writing must all be refused. If IsNull answered true instead, a
  // caller would take a closed table for an empty value.
  for (const auto& call : std::initializer_list<std::function<void()>>{
           [&] { name->AsString(); }, [&] { name->IsNull(); }, [&] { name->SetAsString("x"); }}) {
    try {
      call();
      ADD_FAILURE() << "no exception";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message(), closed);
    }
  }
  // Closing gave up the record, so the table reopens with its fields but without data.
  t.Open();
  EXPECT_EQ(t.RecordCount(), 0);
}
