// Loads write plain values straight into the records, yet every rule of a destination field
// still holds: text is cut as the field cuts it, bounds raise the field's own error, and an
// OnValidate handler sees (and may refuse) every value. Each case runs through both formats.
#include <cmath>
#include <functional>

#include "FormatsFixture.h"
#include "formats/zylMemBinaryStreamFormat.h"

using namespace zyl;

namespace {
// The source: an integer, a text and a float column, the last row all nulls.
std::unique_ptr<TzylMemTable> SourceTable() {
  auto t = std::make_unique<TzylMemTable>();
  t->FieldDefs().Add("N", ftInteger);
  t->FieldDefs().Add("S", ftString, 20);
  t->FieldDefs().Add("F", ftFloat);
  t->Open();
  t->AppendRecord({5, "h\xC3\xA9llo w\xC3\xB6rld", 1.5});
  t->AppendRecord({300, "abc", -2.0});
  t->AppendRecord({Null(), Null(), Null()});
  return t;
}

// A destination with the same columns, the text only 4 bytes wide.
std::unique_ptr<TzylMemTable> DestinationTable() {
  auto t = std::make_unique<TzylMemTable>();
  t->FieldDefs().Add("N", ftInteger);
  t->FieldDefs().Add("S", ftString, 4);
  t->FieldDefs().Add("F", ftFloat);
  t->Open();
  return t;
}

// The message of what the field raises when its own setter is given the value.
std::string FieldError(TzylMemTable& t, const std::function<void()>& set) {
  t.Append();
  std::string message;
  try {
    set();
  } catch (const Exception& e) {
    message = e.Message();
  }
  t.Cancel();
  return message;
}

struct TFormatCase {
  const char* Name;
  std::function<std::unique_ptr<TzylCustomStreamFormat>()> Make;
};

const TFormatCase kFormats[] = {
    {"CSV", [] { return std::make_unique<TzylCSVStreamFormat>(); }},
    {"binary", [] { return std::make_unique<TzylBinaryStreamFormat>(); }},
};

// Saves the source and loads it into Dest through the format, the destination's own
// definitions kept; returns the error message of the load, empty when it succeeded.
std::string Transfer(const TFormatCase& c, TzylMemTable& Dest) {
  auto source = SourceTable();
  auto f = c.Make();
  TStringStream s;
  source->SaveToStreamViaFormat(s, f.get());
  f->SetsfDef({sfSaveDef});
  s.SetPosition(0);
  try {
    Dest.LoadFromStreamViaFormat(s, f.get());
  } catch (const Exception& e) {
    return e.Message();
  }
  return {};
}
}  // namespace

TEST(LoadFieldRules, TextIsCutAsTheFieldCutsItAndNullsStayNull) {
  for (const TFormatCase& c : kFormats) {
    SCOPED_TRACE(c.Name);
    auto dest = DestinationTable();
    dest->Append();
    dest->FieldByName("S")->SetAsString("h\xC3\xA9llo w\xC3\xB6rld");
    const std::string cut = dest->FieldByName("S")->AsString();
    dest->Cancel();
    ASSERT_EQ(Transfer(c, *dest), "");
    const std::vector<std::vector<std::string>> expected = {
        {"N=s5", "S=s" + cut, "F=f" + std::to_string(0x3FF8000000000000ull)},
        {"N=s300", "S=sabc", "F=f" + std::to_string(0xC000000000000000ull)},
        {"N=<null>", "S=<null>", "F=<null>"},
    };
    EXPECT_EQ(TableRows(*dest), expected);
  }
}

TEST(LoadFieldRules, BoundsRaiseTheFieldsOwnError) {
  struct TBoundCase {
    const char* Name;
    std::function<void(TzylMemTable&)> Bound;
    std::function<void(TzylMemTable&)> SetOutside;
  };
  const TBoundCase bounds[] = {
      {"integer",
       [](TzylMemTable& t) { static_cast<TIntegerField*>(t.FieldByName("N"))->SetMaxValue(100); },
       [](TzylMemTable& t) { t.FieldByName("N")->SetAsInteger(300); }},
      {"float",
       [](TzylMemTable& t) {
         auto* f = static_cast<TFloatField*>(t.FieldByName("F"));
         f->SetMinValue(0);
         f->SetMaxValue(10);
       },
       [](TzylMemTable& t) { t.FieldByName("F")->SetAsFloat(-2.0); }},
  };
  for (const TFormatCase& c : kFormats) {
    for (const TBoundCase& b : bounds) {
      SCOPED_TRACE(std::string(c.Name) + " " + b.Name);
      auto dest = DestinationTable();
      b.Bound(*dest);
      const std::string own = FieldError(*dest, [&] { b.SetOutside(*dest); });
      ASSERT_NE(own, "");
      EXPECT_EQ(Transfer(c, *dest), own);
      // The table stays usable after the failed load.
      EXPECT_EQ(dest->State(), dsBrowse);
      dest->AppendRecord({1, "x", 2.0});
    }
  }
}

TEST(LoadFieldRules, OnValidateSeesEveryValueAndMayRefuseOne) {
  for (const TFormatCase& c : kFormats) {
    SCOPED_TRACE(c.Name);
    auto dest = DestinationTable();
    std::vector<std::string> seen;
    TField* n = dest->FieldByName("N");
    n->SetOnValidate([&](TField* f) { seen.push_back(f->IsNull() ? "<null>" : f->AsString()); });
    ASSERT_EQ(Transfer(c, *dest), "");
    EXPECT_EQ(seen, (std::vector<std::string>{"5", "300", "<null>"}));
    EXPECT_EQ(dest->RecordCount(), 3);

    dest->EmptyTable();
    n->SetOnValidate([](TField* f) {
      if (!f->IsNull() && f->AsInteger() > 100) throw EDatabaseError("too large");
    });
    EXPECT_EQ(Transfer(c, *dest), "too large");
    EXPECT_EQ(dest->State(), dsBrowse);
  }
}

TEST(LoadFieldRules, NumbersReadAsTheGeneralParserReadsThem) {
  const char* const texts[] = {"0",
                               "-0",
                               "007",
                               "42",
                               "-17",
                               "1.5",
                               "-2.25",
                               "0.1",
                               "123456789012345678",
                               "-999999999999999999",
                               "0.30000000000000004",
                               "1e5",
                               "2.5E-3",
                               "98765432109876543210.5",
                               "4.9406564584124654e-324"};
  TFormatSettings neutral = FormatSettings;
  neutral.DecimalSeparator = '.';
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const double expected = StrToFloat(text, neutral);
    TzylMemTable t;
    t.FieldDefs().Add("I", ftLargeint);
    t.FieldDefs().Add("F", ftFloat);
    t.Open();
    TzylCSVStreamFormat f;
    f.SetsfDef({});
    // Texts that are no integer leave the integer column empty.
    int64_t i = 0;
    const bool integer = TryStrToInt64(text, i);
    LoadFromText(t, f, std::string("I,F\r\n") + (integer ? text : "") + "," + text + "\r\n");
    t.First();
    EXPECT_EQ(t.FieldByName("F")->AsFloat(), expected);
    EXPECT_EQ(std::signbit(t.FieldByName("F")->AsFloat()), std::signbit(expected));
    if (integer) {
      EXPECT_EQ(t.FieldByName("I")->AsLargeInt(), i);
    }
  }
}

// A CSV load appends and posts every record, so the table's events run between records: a
// rule an event (or the field's own OnChange) sets during the load holds for the records
// after it.
TEST(LoadFieldRules, RuleSetByAnEventDuringACsvLoadHolds) {
  using TSetter = std::function<void(TzylMemTable&, TDataSetNotifyEvent)>;
  struct TEventCase {
    const char* Name;
    TSetter Assign;
  };
  const TEventCase events[] = {
      {"BeforeInsert", [](TzylMemTable& t, TDataSetNotifyEvent e) { t.SetBeforeInsert(e); }},
      {"AfterInsert", [](TzylMemTable& t, TDataSetNotifyEvent e) { t.SetAfterInsert(e); }},
      {"OnNewRecord", [](TzylMemTable& t, TDataSetNotifyEvent e) { t.SetOnNewRecord(e); }},
      {"BeforePost", [](TzylMemTable& t, TDataSetNotifyEvent e) { t.SetBeforePost(e); }},
      {"AfterPost", [](TzylMemTable& t, TDataSetNotifyEvent e) { t.SetAfterPost(e); }},
      {"OnChange",
       [](TzylMemTable& t, TDataSetNotifyEvent e) {
         t.FieldByName("N")->SetOnChange([&t, e](TField*) { e(&t); });
       }},
  };
  for (const TEventCase& c : events) {
    SCOPED_TRACE(c.Name);
    auto dest = DestinationTable();
    auto* n = static_cast<TIntegerField*>(dest->FieldByName("N"));
    n->SetMaxValue(100);
    const std::string own = FieldError(*dest, [&] { n->SetAsInteger(300); });
    n->SetMaxValue(0);
    ASSERT_NE(own, "");
    c.Assign(*dest, [n](TDataSet*) { n->SetMaxValue(100); });
    EXPECT_EQ(Transfer(kFormats[0], *dest), own);
    EXPECT_EQ(dest->RecordCount(), 1);
  }
}
