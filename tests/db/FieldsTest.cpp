// Field classes: values through native buffers, conversions, texts, events and errors.
#include <cstring>
#include <limits>

#include "DbTestSupport.h"
#include "db/DBConsts.h"
#include "rtl/FMTBcd.h"

using namespace zyl;

namespace {

using Bytes = std::vector<uint8_t>;

// One row of the round-trip table. The name doubles as the field name in the dataset and as the
// trace label of a failure, so it must be unique without regard to case. Both round-trip tests use
// the same rows.
struct RoundTripCase {
  const char* name;
  TFieldType type;
  int size;
  Variant value;
  std::string text;  // AsString of the value
  Bytes native;      // expected start of the native buffer (empty: not checked)
};

TDateTime Dt(int y, int m, int d, int h = 0, int n = 0, int s = 0, int ms = 0) {
  return EncodeDate(y, m, d) + EncodeTime(h, n, s, ms);
}

// clang-format off
std::vector<RoundTripCase> RoundTripCases() {
  // Texts that hold zero bytes are built with an explicit length, because a plain literal would
  // end at the first zero: "\x01\x02\x03\0" would give 3 characters instead of 4. Some literals
  // are split before a letter such as "e" or "de" because a hex escape takes in every hex digit
  // that follows it. A new row is picked up by both tests without further changes.
  return {
      {"Str", ftString, 10, "h\xC3\xA9llo", "h\xC3\xA9llo",
       {0x68, 0xC3, 0xA9, 0x6C, 0x6C, 0x6F, 0x00}},
      {"Fixed", ftFixedChar, 5, "abc", "abc", {'a', 'b', 'c', 0}},
      {"Wide", ftWideString, 10, "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC",
       "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC",
       {0x47, 0, 0x72, 0, 0xFC, 0, 0xDF, 0, 0x65, 0, 0x20, 0, 0xAC, 0x20, 0, 0}},
      {"FixedWide", ftFixedWideChar, 4, "ab", "ab", {'a', 0, 'b', 0, 0, 0}},
      {"Guid", ftGuid, 38, "{01234567-89AB-CDEF-0123-456789ABCDEF}",
       "{01234567-89AB-CDEF-0123-456789ABCDEF}", {'{', '0', '1'}},
      {"Interval", ftOraInterval, 20, "+02 10:00:00", "+02 10:00:00", {'+', '0', '2'}},
      {"Small", ftSmallint, 0, -2, "-2", {0xFE, 0xFF}},
      {"Word", ftWord, 0, 65535, "65535", {0xFF, 0xFF}},
      {"Int", ftInteger, 0, std::numeric_limits<int32_t>::min(), "-2147483648",
       {0x00, 0x00, 0x00, 0x80}},
      {"Auto", ftAutoInc, 0, 42, "42", {42, 0, 0, 0}},
      {"Short", ftShortint, 0, -128, "-128", {0x80, 0xFF, 0xFF, 0xFF}},
      {"Byte", ftByte, 0, 255, "255", {0xFF, 0, 0, 0}},
      {"LongWord", ftLongWord, 0, Variant::FromUInt32(4294967295u), "4294967295",
       {0xFF, 0xFF, 0xFF, 0xFF}},
      // 2^53 + 1 has no double: an integer that went through a double would change.
      {"Large", ftLargeint, 0, 9007199254740993LL, "9007199254740993",
       {0x01, 0, 0, 0, 0, 0, 0x20, 0}},
      {"Bool", ftBoolean, 0, true, "True", {0x01, 0x00}},
      {"Float", ftFloat, 0, 0.1, "0.1", {0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F}},
      {"Curr", ftCurrency, 0, Currency::FromScaled(12345678), "1234.5678", {}},
      {"Single", ftSingle, 0, Variant::FromSingle(0.1f), "0.1", {}},
      {"Ext", ftExtended, 0, 1.5, "1.5", {0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x3F}},
      {"Bcd", ftBCD, 4, Currency::FromScaled(123456), "12.3456", {}},
      {"FmtBcd", ftFMTBcd, 9, "-12345678901234567890.123456789",
       "-12345678901234567890.123456789", {}},
      {"Date", ftDate, 0, Variant::FromDateTime(Dt(2024, 2, 29)), "2/29/2024",
       {0x81, 0x46, 0x0B, 0x00}},
      {"Time", ftTime, 0, Variant::FromDateTime(EncodeTime(13, 45, 30, 250)), "1:45:30 PM",
       {0x8A, 0xC5, 0xF3, 0x02}},
      {"DateTime", ftDateTime, 0, Variant::FromDateTime(Dt(1999, 12, 31, 23, 59, 59, 999)),
       "12/31/1999 11:59:59 PM", {0x80, 0xFF, 0x6F, 0x11, 0xC1, 0xAF, 0xCC, 0x42}},
      {"Stamp", ftTimeStamp, 0, Variant::FromDateTime(Dt(2024, 2, 29, 13, 45, 30, 250)),
       "2/29/2024 1:45:30 PM",
       {0xE8, 0x07, 2, 0, 29, 0, 13, 0, 45, 0, 30, 0, 0xFA, 0, 0, 0}},
      {"OraStamp", ftOraTimeStamp, 0, Variant::FromDateTime(Dt(1900, 1, 1)), "1/1/1900",
       {0x6C, 0x07, 1, 0, 1, 0}},
      {"StampOffset", ftTimeStampOffset, 0, Variant::FromDateTime(Dt(2000, 6, 15, 8)),
       "6/15/2000 8:00:00 AM", {0xD0, 0x07, 6, 0, 15, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"Bytes", ftBytes, 4, Variant::FromBytes({1, 2, 3, 0}), std::string("\x01\x02\x03\0", 4),
       {1, 2, 3, 0}},
      {"VarBytes", ftVarBytes, 8, Variant::FromBytes({9, 0, 7}), std::string("\x09\0\x07", 3),
       {3, 0, 9, 0, 7}},
      {"Blob", ftBlob, 0, Variant::FromBytes({0, 255, 0, 1}), std::string("\0\xFF\0\x01", 4), {}},
      {"Memo", ftMemo, 0, "line 1\nline 2", "line 1\nline 2", {}},
      {"WideMemo", ftWideMemo, 0, "\xC3\x9Cnic\xC3\xB6" "de", "\xC3\x9Cnic\xC3\xB6" "de", {}},
      {"FmtMemo", ftFmtMemo, 0, "{\\rtf1}", "{\\rtf1}", {}},
      {"Graphic", ftGraphic, 0, Variant::FromBytes({0x89, 'P', 'N', 'G'}), "\x89PNG", {}},
      {"Typed", ftTypedBinary, 0, Variant::FromBytes({7}), "\x07", {}},
  };
}
// clang-format on

class FieldRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    // All types sit side by side in one record, so a value written outside its own slot can show
    // up as a wrong value in another row.
    for (const RoundTripCase& c : cases) ds.FieldDefs().Add(c.name, c.type, c.size);
    ds.Open();
  }
  // Declared first, so the invariant settings are in place before the rows and the dataset are
  // built, and are restored only after the dataset is destroyed.
  TInvariantFormat format;
  std::vector<RoundTripCase> cases = RoundTripCases();
  TVectorDataSet ds;
};

// Each type's value is written into the insert buffer, posted into a stored record, and
// read back from a freshly fetched buffer: value, text and native bytes.
TEST_F(FieldRoundTrip, ValuesAndNullsSurviveThroughTheirNativeBuffers) {
  ds.Append();
  for (const RoundTripCase& c : cases) ds.FieldByName(c.name)->SetValue(c.value);
  ds.Post();
  // The second record goes through the same path with every field cleared, to test nulls for the
  // same types.
  ds.Append();
  for (const RoundTripCase& c : cases) ds.FieldByName(c.name)->Clear();
  ds.Post();
  ds.First();
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(c.name);
    TField* f = ds.FieldByName(c.name);
    EXPECT_EQ(f->DataType(), c.type);
    EXPECT_FALSE(f->IsNull());
    // The FMTBcd row gives its value as text, so this comparison is skipped and the text check
    // below covers it.
    if (c.type != ftFMTBcd) {
      EXPECT_EQ(VarCompareValue(f->Value(), c.value), vrEqual);
    }
    EXPECT_EQ(f->AsString(), c.text);
    if (!c.native.empty()) {
      // The buffer has the field's full data size, but only as many leading bytes as the row lists
      // are compared. The Guid row, for example, checks 3 bytes.
      Bytes buf(static_cast<size_t>(f->DataSize()));
      ASSERT_TRUE(f->GetData(buf));
      EXPECT_EQ(Bytes(buf.begin(), buf.begin() + static_cast<ptrdiff_t>(c.native.size())),
                c.native);
    }
  }
  ds.Next();
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(c.name);
    TField* f = ds.FieldByName(c.name);
    EXPECT_TRUE(f->IsNull());
    // A null field gives a null variant but an empty text, so AsString alone cannot tell null from
    // an empty string.
    EXPECT_TRUE(VarIsNull(f->Value()));
    EXPECT_EQ(f->AsString(), "");
  }
}

// A field's own text, written back, gives the same text: text conversions are inverse.
TEST_F(FieldRoundTrip, TextWrittenBackReadsTheSame) {
  ds.Append();
  for (const RoundTripCase& c : cases) ds.FieldByName(c.name)->SetValue(c.value);
  ds.Post();
  ds.Edit();
  for (const RoundTripCase& c : cases) {
    TField* f = ds.FieldByName(c.name);
    // Only the text is compared afterwards, not the value, because a text can hold less than the
    // value. The Time row is stored as 13:45:30.250 but reads "1:45:30 PM", so the milliseconds
    // are lost on the way back while the text stays the same.
    f->SetAsString(f->AsString());
  }
  ds.Post();
  ds.First();
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ds.FieldByName(c.name)->AsString(), c.text);
  }
}

// A dataset with one field of each kind the tests below need.
class FieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ds.FieldDefs().Add("I", ftInteger);
    ds.FieldDefs().Add("S", ftSmallint);
    ds.FieldDefs().Add("F", ftFloat);
    ds.FieldDefs().Add("C", ftCurrency);
    ds.FieldDefs().Add("B", ftBoolean);
    ds.FieldDefs().Add("D", ftDate);
    ds.FieldDefs().Add("T", ftString, 5);
    ds.FieldDefs().Add("W", ftWideString, 3);
    ds.FieldDefs().Add("M", ftMemo);
    ds.FieldDefs().Add("L", ftLargeint);
    ds.Open();
    // The single value goes to I, the first field, and the others stay null. The Edit that follows
    // means each test starts in edit mode on a stored record and can assign at once.
    ds.AppendRecord({1});
    ds.Edit();
  }
  // Tests cast the result to a concrete class with static_cast, which is unchecked, so the cast
  // has to agree with the type given in SetUp.
  TField* F(const char* name) { return ds.FieldByName(name); }
  TInvariantFormat format;
  TVectorDataSet ds;
};

TEST_F(FieldTest, ConversionsBetweenKinds) {
  F("I")->SetAsString("-17");
  EXPECT_EQ(F("I")->AsFloat(), -17.0);
  // A number that is not zero reads as true, negative ones included.
  EXPECT_TRUE(F("I")->AsBoolean());
  F("I")->SetAsFloat(2.5);  // rounds half to even
  EXPECT_EQ(F("I")->AsInteger(), 2);
  F("F")->SetAsString("1234.5");
  EXPECT_EQ(F("F")->AsInteger(), 1234);  // half to even
  // Currency is scaled by 10000, so 1234.5 is 12345000.
  EXPECT_EQ(F("F")->AsCurrency(), Currency::FromScaled(12345000));
  F("T")->SetAsInteger(42);
  EXPECT_EQ(F("T")->AsInteger(), 42);
  // In a string field a boolean is stored as the single letter "T", and reading accepts "yes" as
  // true as well.
  F("T")->SetAsBoolean(true);
  EXPECT_EQ(F("T")->AsString(), "T");
  EXPECT_TRUE(F("T")->AsBoolean());
  F("T")->SetAsString("yes");
  EXPECT_TRUE(F("T")->AsBoolean());
  F("D")->SetAsString("12/31/2023");
  EXPECT_EQ(F("D")->AsDateTime(), EncodeDate(2023, 12, 31));
  // The largest 64-bit value has no exact double, so a conversion by way of floating point would
  // change the digits.
  F("L")->SetAsLargeInt(std::numeric_limits<int64_t>::max());
  EXPECT_EQ(F("L")->AsLargeInt(), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(F("L")->AsString(), "9223372036854775807");
  F("B")->SetValue("False");
  EXPECT_FALSE(F("B")->AsBoolean());
  // False is a value of its own and must not be confused with null.
  EXPECT_FALSE(F("B")->IsNull());
}

TEST_F(FieldTest, ImpossibleConversionsAndRangesRaise) {
  // Malformed numbers raise EConvertError, while bad boolean texts, unsuited types and range
  // errors raise EDatabaseError. ExpectError catches just the class it is given, so the
  // distinction is part of the test.
  ExpectError<EConvertError>([&] { F("I")->SetAsString("abc"); },
                             "'abc' is not a valid integer value for field 'I'");
  ExpectError<EConvertError>([&] { F("F")->SetAsString("1.2.3"); },
                             "'1.2.3' is not a valid floating point value for field 'F'");
  ExpectError<EDatabaseError>([&] { F("B")->SetAsString("maybe"); },
                              "'maybe' is not a valid boolean value for field 'B'");
  ExpectError<EDatabaseError>([&] { F("I")->AsDateTime(); },
                              "Cannot access field 'I' as type DateTime");
  ExpectError<EDatabaseError>([&] { F("D")->SetAsBoolean(true); },
                              "Cannot access field 'D' as type Boolean");
  ExpectError<EDatabaseError>([&] { F("I")->SetAsBytes({1}); },
                              "Cannot access field 'I' as type Bytes");
  // 40000 fits the 32-bit argument but not the 16-bit field, so the field has to check the range
  // itself instead of cutting the value down.
  ExpectError<EDatabaseError>(
      [&] { F("S")->SetAsInteger(40000); },
      "40000 is not a valid value for field 'S'. The allowed range is -32768 to 32767");
  ExpectError<EDatabaseError>(
      [&] { F("I")->SetAsFloat(3e9); },
      "3000000000 is not a valid value for field 'I'. The allowed range is -2147483648 to "
      "2147483647");
  auto* i = static_cast<TIntegerField*>(F("I"));
  // Both limits are inclusive: 10 is accepted and 11 is refused. The refused write leaves the
  // earlier 10 in the field.
  i->SetMinValue(1);
  i->SetMaxValue(10);
  i->SetAsInteger(10);
  ExpectError<EDatabaseError>(
      [&] { i->SetAsInteger(11); },
      "11 is not a valid value for field 'I'. The allowed range is 1 to 10");
  EXPECT_EQ(i->AsInteger(), 10);
  auto* f = static_cast<TFloatField*>(F("F"));
  // Only the maximum is set, and the message then shows the untouched minimum as 0.
  f->SetMaxValue(2);
  ExpectError<EDatabaseError>(
      [&] { f->SetAsFloat(2.5); },
      "2.5 is not a valid value for field 'F'. The allowed range is 0 to 2");
  // 1 << 40 is 1099511627776, which the field can hold but a 32-bit result cannot. The range check
  // therefore applies to reading too, and the error names the range of the requested type.
  F("L")->SetAsLargeInt(int64_t{1} << 40);
  ExpectError<EDatabaseError>(
      [&] { F("L")->AsInteger(); },
      "1099511627776 is not a valid value for field 'L'. The allowed range is -2147483648 to "
      "2147483647");
}

TEST_F(FieldTest, TextIsCutToSizeAtACharacterBoundary) {
  struct Case {
    const char* field;
    std::string in, stored;
  } cases[] = {
      {"T", "abcdefg", "abcde"},
      {"T", "abcd\xC3\xA9", "abcd"},  // "é" would need bytes 5 and 6
      {"T", "\xC3\xA9\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9"},
      {"W", "abcd", "abc"},  // Size counts UTF-16 units
      {"W",
       "a\xF0\x9F\x98\x80"
       "b",
       "a\xF0\x9F\x98\x80"},              // a surrogate pair fits
      {"W", "ab\xF0\x9F\x98\x80", "ab"},  // half a pair is dropped
  };
  // T holds 5 bytes and W holds 3 UTF-16 units. Three "é" take 6 bytes, and the limit falls inside
  // the third, so two remain and the fifth byte goes unused. "ab" plus a surrogate pair would be 4
  // units, so the whole pair goes.
  for (const Case& c : cases) {
    F(c.field)->SetAsString(c.in);
    EXPECT_EQ(F(c.field)->AsString(), c.stored) << c.in;
  }
}

TEST_F(FieldTest, DisplayAndEditFormats) {
  auto* f = static_cast<TFloatField*>(F("F"));
  f->SetAsFloat(1234.5);
  EXPECT_EQ(f->DisplayText(), "1234.5");
  f->SetDisplayFormat("#,##0.00");
  EXPECT_EQ(f->DisplayText(), "1,234.50");
  EXPECT_EQ(f->Text(), "1,234.50");  // no edit format: the display format serves
  f->SetEditFormat("0.0");
  EXPECT_EQ(f->Text(), "1234.5");
  F("C")->SetAsFloat(-1234.5);
  // A currency field has its own default display format, with a symbol and brackets for negative
  // amounts. Its edit text stays a plain number that can be typed back.
  EXPECT_EQ(F("C")->DisplayText(), "($1,234.50)");
  EXPECT_EQ(F("C")->Text(), "-1234.50");
  auto* i = static_cast<TIntegerField*>(F("I"));
  i->SetDisplayFormat("000");
  i->SetAsInteger(7);
  EXPECT_EQ(i->DisplayText(), "007");
  auto* d = static_cast<TDateTimeField*>(F("D"));
  d->SetAsDateTime(EncodeDate(2024, 2, 29));
  // Unlike the float field above, a date field does not fall back on its display format for
  // editing, so Text keeps the short date form.
  d->SetDisplayFormat("yyyy-mm-dd");
  EXPECT_EQ(d->DisplayText(), "2024-02-29");
  EXPECT_EQ(d->Text(), "2/29/2024");
  // Null shows as empty text even though the format "000" is still set; a zero would have given
  // "000".
  F("I")->Clear();
  EXPECT_EQ(F("I")->DisplayText(), "");
}

TEST_F(FieldTest, BooleanDisplayValues) {
  auto* b = static_cast<TBooleanField*>(F("B"));
  // The text for true comes first and the one for false after the semicolon.
  b->SetDisplayValues("Yes;No");
  b->SetAsString("n");  // a prefix of a display value, in any case
  EXPECT_FALSE(b->AsBoolean());
  EXPECT_EQ(b->DisplayText(), "No");
  b->SetAsString("YE");
  EXPECT_TRUE(b->AsBoolean());
  // The display values also replace the standard texts in AsString, and "True" is no longer
  // accepted as input below.
  EXPECT_EQ(b->AsString(), "Yes");
  ExpectError<EDatabaseError>([&] { b->SetAsString("True"); },
                              "'True' is not a valid boolean value for field 'B'");
  // While both texts are given, empty input clears the field. This is the opposite of the result
  // after "On" is set below.
  b->SetAsString("");
  EXPECT_TRUE(b->IsNull());
  b->SetDisplayValues("On");  // no false text: empty text means false
  b->SetAsString("");
  EXPECT_FALSE(b->IsNull());
  EXPECT_FALSE(b->AsBoolean());
}

TEST_F(FieldTest, GetTextAndSetTextHandlers) {
  std::vector<bool> asked;
  // The handler can read AsString without calling itself again, because AsString does not go
  // through OnGetText.
  F("I")->SetOnGetText([&](TField* f, std::string& text, bool display) {
    asked.push_back(display);
    text = "<" + f->AsString() + ">";
  });
  F("I")->SetOnSetText([](TField* f, const std::string& text) {
    // SetText hands the text to the handler instead of storing it, so "four" becomes its length,
    // 4. SetAsInteger writes the field directly and does not come back to this handler.
    f->SetAsInteger(static_cast<int32_t>(text.size()));
  });
  F("I")->SetText("four");
  EXPECT_EQ(F("I")->AsInteger(), 4);
  EXPECT_EQ(F("I")->DisplayText(), "<4>");
  EXPECT_EQ(F("I")->Text(), "<4>");
  // DisplayText asks with true and Text with false. Two entries show that SetText and AsInteger
  // did not ask at all.
  EXPECT_EQ(asked, (std::vector<bool>{true, false}));
}

TEST_F(FieldTest, ValidateSeesTheProposedValueAndCanRefuseIt) {
  F("I")->SetAsInteger(5);
  int seen = 0;
  // While the handler runs, reading the field gives the proposed value, although the record still
  // holds the old one. An exception thrown here stops the write: -1 is seen, but 8 stays.
  F("I")->SetOnValidate([&](TField* f) {
    seen = f->AsInteger();
    if (f->AsInteger() < 0) throw EDatabaseError("negative");
  });
  F("I")->SetAsInteger(8);
  EXPECT_EQ(seen, 8);
  ExpectError<EDatabaseError>([&] { F("I")->SetAsInteger(-1); }, "negative");
  EXPECT_EQ(seen, -1);
  EXPECT_EQ(F("I")->AsInteger(), 8);
  // Clear is validated as well, and the handler meets it as a null field. The value -100 just
  // marks that this branch ran.
  F("I")->SetOnValidate([&](TField* f) { seen = f->IsNull() ? -100 : 0; });
  F("I")->Clear();
  EXPECT_EQ(seen, -100);
}

TEST_F(FieldTest, ChangeRunsAfterTheValueIsWritten) {
  std::vector<std::string> seen;
  // The handler reads the field itself, so it would record the earlier text if it ran before the
  // write. Clear counts as a change too and adds the empty entry.
  F("T")->SetOnChange([&](TField* f) { seen.push_back(f->AsString()); });
  F("T")->SetAsString("ab");
  F("T")->Clear();
  EXPECT_EQ(seen, (std::vector<std::string>{"ab", ""}));
  EXPECT_TRUE(ds.Modified());
}

TEST_F(FieldTest, OldAndNewValues) {
  ds.Post();
  ds.Edit();
  F("I")->SetAsInteger(2);
  // OldValue reads the stored record and NewValue the edit buffer, so the two differ until the
  // record is posted.
  EXPECT_EQ(F("I")->OldValue().AsInteger(), 1);
  EXPECT_EQ(F("I")->NewValue().AsInteger(), 2);
  EXPECT_EQ(F("I")->CurValue().AsInteger(), 2);
  EXPECT_EQ(ds.State(), dsEdit);  // the temporary states are undone
  // Setting the new value works like an ordinary assignment in edit mode. After the Post it is
  // also the stored version, so OldValue gives 3.
  F("I")->SetNewValue(3);
  EXPECT_EQ(F("I")->AsInteger(), 3);
  ds.Post();
  EXPECT_EQ(F("I")->OldValue().AsInteger(), 3);
  ds.Append();  // a new record has no stored version: its buffer answers
  F("I")->SetAsInteger(9);
  EXPECT_EQ(F("I")->OldValue().AsInteger(), 9);
  ds.Cancel();
}

TEST_F(FieldTest, BlobContentsGoThroughStreams) {
  auto* m = static_cast<TBlobField*>(F("M"));
  EXPECT_TRUE(m->IsNull());
  // The case of the placeholder tells an empty memo from a filled one: "(Memo)" is null here, and
  // "(MEMO)" appears once there is content.
  EXPECT_EQ(m->DisplayText(), "(Memo)");
  {
    // The inner block ends the life of the stream, and its destructor is what puts the contents
    // into the field. The checks on the new contents therefore have to come after the closing
    // brace.
    std::unique_ptr<TStream> s = ds.CreateBlobStream(m, bmWrite);
    s->WriteBuffer("abc", 3);
    s->WriteBuffer("def", 3);
    EXPECT_TRUE(m->IsNull());  // committed only when the stream goes
  }
  EXPECT_TRUE(m->Modified());
  EXPECT_EQ(m->AsString(), "abcdef");
  EXPECT_EQ(m->BlobSize(), 6);
  EXPECT_EQ(m->DisplayText(), "(MEMO)");
  EXPECT_EQ(m->Text(), "abcdef");
  {
    std::unique_ptr<TStream> s = ds.CreateBlobStream(m, bmReadWrite);
    // A bmReadWrite stream starts with the present contents, so moving to the end appends "!" to
    // "abcdef" instead of writing over its start.
    s->Seek(0, soEnd);
    s->WriteBuffer("!", 1);
  }
  TStringStream out;
  m->SaveToStream(out);
  EXPECT_EQ(out.DataString(), "abcdef!");
  TStringStream in("loaded");
  m->LoadFromStream(in);
  ds.Post();
  EXPECT_EQ(m->AsString(), "loaded");
  // Posting resets the modified mark, while the field can still be read outside edit mode.
  EXPECT_FALSE(m->Modified());
  // The mode is checked when the stream is created, before anything is written.
  ExpectError<EDatabaseError>([&] { ds.CreateBlobStream(m, bmWrite); },
                              "Dataset is not in edit mode.");
  ds.Edit();
  ds.CreateBlobStream(m, bmWrite);  // a write stream closed unwritten empties the blob
  EXPECT_TRUE(m->IsNull());
  m->SetAsString("x");
  m->Clear();
  EXPECT_TRUE(m->IsNull());
}

TEST_F(FieldTest, WritesOutsideEditingAndToReadOnlyFieldsAreRefused) {
  ds.Post();
  // The dataset's state and the field's own flag are separate barriers with separate messages. The
  // read-only case needs Edit first, or the state error would be raised again.
  ExpectError<EDatabaseError>([&] { F("I")->SetAsInteger(3); }, "Dataset is not in edit mode.");
  F("I")->SetReadOnly(true);
  ds.Edit();
  ExpectError<EDatabaseError>([&] { F("I")->SetAsInteger(3); }, "Field I is read only");
  EXPECT_FALSE(F("I")->CanModify());
  EXPECT_TRUE(F("S")->CanModify());
}

TEST(FieldLookups, FieldsAreFoundByFullNameWithoutRegardToCase) {
  TVectorDataSet ds;
  TFieldDef* adt = ds.FieldDefs().Add("Addr", ftADT);
  adt->ChildDefs().Add("City", ftString, 10);
  ds.FieldDefs().Add("Zip", ftInteger);
  ds.Open();
  EXPECT_EQ(ds.FieldByName("addr.CITY")->FullName(), "Addr.City");
  // Fields holds top-level fields, so City is not counted and Zip has index 1.
  EXPECT_EQ(ds.FieldByName("ZIP"), ds.Fields()[1]);
  auto* addr = static_cast<TObjectField*>(ds.FieldByName("Addr"));
  // A nested field is found in its parent by its short name. The dataset finds it by the full name
  // and, as the next line shows, by the short name as well.
  EXPECT_EQ(addr->Fields().FindField("city"), ds.FieldByName("Addr.City"));
  EXPECT_EQ(ds.FindField("City"), ds.FieldByName("Addr.City"));
  // FindField reports an unknown name with a null pointer, where FieldByName raises an error.
  EXPECT_EQ(ds.FindField("Town"), nullptr);
  // Numbers follow the flattened order, with Addr as 1, Addr.City as 2 and Zip as 3.
  EXPECT_EQ(ds.FieldByNumber(2), ds.FieldByName("Addr.City"));
  ExpectError<EDatabaseError>([&] { ds.FieldByName("Town"); }, "Field 'Town' not found");
}

TEST(FieldFactory, EveryFieldTypeWithAClassMakesAFieldOfThatType) {
  // Each type in the loop must either be listed here or have a field class. Giving one of these
  // types a class means taking it off the list.
  const TFieldTypes unsupported{ftUnknown, ftCursor,    ftReference, ftDataSet,
                                ftVariant, ftInterface, ftIDispatch, ftConnection,
                                ftParams,  ftStream,    ftObject};
  // The loop ends at ftSingle, so a type placed after it in the enumeration would go untested
  // unless the bound is moved.
  for (int t = ftUnknown; t <= ftSingle; ++t) {
    auto type = static_cast<TFieldType>(t);
    if (unsupported.Contains(type)) {
      ExpectError<EDatabaseError>(
          [&] { delete CreateFieldOfType(type, nullptr); },
          std::string("Field type ") + FieldTypeName(type) + " is not supported");
      continue;
    }
    // With no owner passed in, the test has to free the field itself, hence the unique_ptr.
    std::unique_ptr<TField> f(CreateFieldOfType(type, nullptr));
    EXPECT_EQ(f->DataType(), type) << FieldTypeName(type);
    EXPECT_EQ(f->IsBlob(), ftBlobTypes.Contains(type)) << FieldTypeName(type);
  }
}

}  // namespace
