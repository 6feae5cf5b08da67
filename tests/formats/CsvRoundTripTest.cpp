// A table saved as CSV and loaded into a fresh table comes back exactly, for every field
// type the format carries; files whose bytes are fixed read and write as fixed.
#include <cmath>
#include <limits>
#include <random>

#include "FormatsFixture.h"

namespace {
struct TFieldCase {
  const char* Name;
  TFieldType Type;
  int Size;
  std::vector<Variant> Values;  // one per row; an empty variant leaves the field null
};

Variant Bytes(std::initializer_list<int> b) {
  std::vector<uint8_t> v;
  for (int x : b) v.push_back(static_cast<uint8_t>(x));
  return Variant::FromBytes(v);
}

Variant Day(int y, int m, int d) {
  return Variant::FromDateTime(EncodeDate(y, m, d));
}

Variant DayTime(int y, int m, int d, int h, int n, int s, int ms) {
  // A date before 1899-12-30 counts its time of day backwards from the day's number.
  TDateTime date = EncodeDate(y, m, d);
  TDateTime time = EncodeTime(h, n, s, ms);
  return Variant::FromDateTime(date < 0 ? date - time : date + time);
}

const std::string kAwkward = "a,b;\"q\" %c% \r\n\tend";
const std::string kUnicode = "Größe \xE2\x82\xAC \xF0\x9F\x98\x80 \xE6\x97\xA5\xE6\x9C\xAC";

std::vector<TFieldCase> Cases() {
  const Variant n;
  const double dmax = std::numeric_limits<double>::max();
  const double dmin = std::numeric_limits<double>::denorm_min();
  return {
      {"S", ftString, 40, {kAwkward, "", n, kUnicode, "nul", "%%0%n"}},
      {"W", ftWideString, 40, {kUnicode, "", n, "x", "\"\"", "line1\nline2"}},
      {"FC", ftFixedChar, 5, {"abc", n, "", "12345", "q\"", ","}},
      {"M",
       ftMemo,
       0,
       {std::string(3000, 'm') + "\r\n", n, "", kAwkward, kUnicode, std::string("\0nul\0", 5)}},
      {"WM", ftWideMemo, 0, {kUnicode, "", n, "w", kAwkward, "%"}},
      {"SI", ftSmallint, 0, {-32768, 32767, n, 0, -1, 1}},
      {"I",
       ftInteger,
       0,
       {std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 0, n, 7, -7}},
      {"WD", ftWord, 0, {0, 65535, n, 1, 2, 3}},
      {"LI",
       ftLargeint,
       0,
       {std::numeric_limits<long long>::min(), std::numeric_limits<long long>::max(), n, 0, 1, -1}},
      {"SH", ftShortint, 0, {-128, 127, 0, n, 1, -1}},
      {"BY", ftByte, 0, {0, 255, n, 1, 2, 3}},
      {"LW", ftLongWord, 0, {0u, 4294967295u, n, 1u, 2u, 3u}},
      {"B", ftBoolean, 0, {true, false, n, true, false, true}},
      {"F", ftFloat, 0, {dmax, -dmax, dmin, 0.1, 1.0 / 3.0, n}},
      {"F2", ftFloat, 0, {1e-300, -2.5e15, 123456789012345678.0, 0.0, n, 5e-324}},
      {"SG", ftSingle, 0, {0.1, 3.4e38, -1.5e-38, n, 1.0 / 3.0, 7.0}},
      {"EX", ftExtended, 0, {1e300, -0.30000000000000004, n, 2.0 / 3.0, 0.0, 1.0}},
      {"CU", ftCurrency, 0, {922337203685477.5807, -0.0001, n, 0.1, 12.34, 1.0 / 3.0}},
      {"BC", ftBCD, 4, {"922337203685477.5807", "-0.0001", n, "12.5", "0", "-99999999999.9999"}},
      {"FB",
       ftFMTBcd,
       20,
       {"-123456789012345678901234567890.12345678901234567890", "0.00000000000000000001", n, "1",
        "-0", "99999999999999999999999999999999999999999"}},
      {"D",
       ftDate,
       0,
       {Day(1066, 10, 14), Day(1, 1, 1), Day(9999, 12, 31), n, Day(1899, 12, 30),
        Day(2024, 2, 29)}},
      {"T",
       ftTime,
       0,
       {Variant::FromDateTime(EncodeTime(23, 59, 59, 999)), Variant::FromDateTime(0.0), n,
        Variant::FromDateTime(EncodeTime(12, 0, 0, 1)),
        Variant::FromDateTime(EncodeTime(0, 0, 1, 0)),
        Variant::FromDateTime(EncodeTime(6, 30, 0, 500))}},
      {"DT",
       ftDateTime,
       0,
       {DayTime(1850, 6, 1, 13, 14, 15, 16), DayTime(2001, 2, 3, 0, 0, 0, 0), n,
        DayTime(1, 1, 1, 0, 0, 0, 1), DayTime(9999, 12, 31, 23, 59, 59, 999),
        DayTime(1899, 12, 29, 12, 0, 0, 0)}},
      {"BT",
       ftBytes,
       6,
       {Bytes({0, 1, 2, 255, 254, 253}), n, Bytes({'"', ',', 13, 10, 0, '%'}),
        Bytes({0, 0, 0, 0, 0, 0}), Bytes({1, 2, 3, 4, 5, 6}), Bytes({9, 9, 9, 9, 9, 9})}},
      {"VB",
       ftVarBytes,
       20,
       {Bytes({}), Bytes({0}), n, Bytes({'"', '"'}), Bytes({255}), Bytes({1, 2, 3})}},
      {"BL",
       ftBlob,
       0,
       {Bytes({0, 13, 10, 34, 44, 37, 255}), Bytes({}), n, Bytes({1}), Bytes({0, 0}),
        Bytes({7, 7, 7})}},
      {"GR",
       ftGraphic,
       0,
       {Bytes({0x89, 'P', 'N', 'G'}), n, Bytes({}), Bytes({1}), Bytes({2}), Bytes({3})}},
      {"GU",
       ftGuid,
       38,
       {"{00000000-1111-2222-3333-444444444444}", n, "", "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}",
        n, n}},
  };
}

std::unique_ptr<TzylMemTable> BuildCaseTable() {
  auto t = std::make_unique<TzylMemTable>();
  t->FieldDefs().Add("ID", ftAutoInc);
  for (const auto& c : Cases()) t->FieldDefs().Add(c.Name, c.Type, c.Size);
  t->Open();
  const auto cases = Cases();
  for (size_t row = 0; row < cases[0].Values.size(); ++row) {
    t->Append();
    for (const auto& c : cases) {
      const Variant& v = c.Values[row];
      if (!VarIsEmpty(v)) t->FieldByName(c.Name)->SetValue(v);
    }
    t->Post();
  }
  return t;
}
}  // namespace

// One routine for the whole table of values: save, load into an empty table laid out
// from the file's definition, compare every field of every record exactly.
TEST(CsvRoundTrip, EveryCarriedTypeComesBackExactly) {
  auto source = BuildCaseTable();
  const auto expected = TableRows(*source);
  ASSERT_EQ(expected.size(), 6u);
  for (bool local : {false, true}) {
    TzylCSVStreamFormat format;
    if (local) format.SetsfLocalFormat({sfSaveLocalFormat, sfLoadLocalFormat});
    const std::string text = SaveToText(*source, format);
    TzylMemTable loaded;
    LoadFromText(loaded, format, text);
    ASSERT_TRUE(loaded.Active());
    ASSERT_EQ(loaded.Fields().Count(), source->Fields().Count());
    for (int i = 0; i < loaded.Fields().Count(); ++i) {
      EXPECT_EQ(loaded.Fields()[i]->DataType(), source->Fields()[i]->DataType());
      EXPECT_EQ(loaded.Fields()[i]->Size(), source->Fields()[i]->Size());
    }
    const auto rows = TableRows(loaded);
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t r = 0; r < rows.size(); ++r) EXPECT_EQ(rows[r], expected[r]) << "row " << r;
    // And the loaded table saves to the same bytes.
    EXPECT_EQ(SaveToText(loaded, format), text);
  }
}

TEST(CsvRoundTrip, IntoATableWithDefinitionsWithoutTheDefinitionSection) {
  auto source = BuildCaseTable();
  TzylCSVStreamFormat format;
  format.SetsfDef({});
  const std::string text = SaveToText(*source, format);
  EXPECT_EQ(text.find("@@"), std::string::npos);
  auto target = BuildCaseTable();
  target->EmptyTable();
  LoadFromText(*target, format, text);
  EXPECT_EQ(TableRows(*target), TableRows(*source));
  EXPECT_EQ(target->LoadCount(), 6);
  EXPECT_TRUE(target->LoadedCompletely());
}

// ---- files whose bytes are fixed

TEST(CsvFile, IntegerAndStringWithDefaults) {
  TzylMemTable t;
  t.FieldDefs().Add("ID", ftInteger);
  t.FieldDefs().Add("Name", ftString, 20);
  t.Open();
  t.AppendRecord({1, "Smith, John"});
  t.AppendRecord({2, Null()});
  TzylCSVStreamFormat f;
  const std::string expected =
      "\"@@FILE VERSION@@\",\"251\",\r\n"
      "\"@@TABLEDEF START@@\",\r\n"
      "\"ID=Integer,0,\"\"ID\"\",\"\"\"\",10,Data,\"\"\"\"\",\r\n"
      "\"Name=String,20,\"\"Name\"\",\"\"\"\",20,Data,\"\"\"\"\",\r\n"
      "\"@@INDEXDEF START@@\",\r\n"
      "\"@@INDEXDEF END@@\",\r\n"
      "\"@@TABLEDEF END@@\",\r\n"
      "\"ID\",\"Name\",\r\n"
      "\"1\",\"Smith, John\",\r\n"
      "\"2\",,\r\n";
  EXPECT_EQ(SaveToText(t, f), expected);

  f.SetsfDef({});
  EXPECT_EQ(SaveToText(t, f), "\"ID\",\"Name\",\r\n\"1\",\"Smith, John\",\r\n\"2\",,\r\n");
}

TEST(CsvFile, ForeignFileMatchesColumnsByNameIgnoringCase) {
  TzylMemTable t;
  t.FieldDefs().Add("ID", ftInteger);
  t.FieldDefs().Add("Name", ftString, 20);
  t.FieldDefs().Add("Note", ftMemo);
  t.Open();
  TzylCSVStreamFormat f;
  f.SetCommentChar('#');
  // Unknown column skipped, a quoted value over a line break, "" empty, nothing null,
  // a comment line between records, LF-only line ends, no line break at the end.
  LoadFromText(t, f,
               "name,Extra,id,NOTE\n"
               "\"multi\nline\",zz,1,\"\"\n"
               "# a comment\n"
               "\"\",,2,\n"
               "\"say \"\"hi\"\"\",x,3,%n%%");
  const auto rows = TableRows(t);
  ASSERT_EQ(rows.size(), 3u);
  // An empty memo holds no value; an empty string field holds the empty text.
  EXPECT_EQ(rows[0], (std::vector<std::string>{"ID=s1", "Name=smulti\nline", "Note=<null>"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"ID=s2", "Name=s", "Note=<null>"}));
  t.First();
  t.Next();
  EXPECT_FALSE(t.FieldByName("Name")->IsNull());
  EXPECT_EQ(rows[2], (std::vector<std::string>{"ID=s3", "Name=ssay \"hi\"", "Note=s\n%"}));
}

TEST(CsvFile, ByFieldNumberAndAutomaticLayout) {
  TzylMemTable t;
  t.FieldDefs().Add("A", ftInteger);
  t.FieldDefs().Add("B", ftString, 10);
  t.Open();
  TzylCSVStreamFormat f;
  f.SetsfDef({sfLoadByFieldNo});
  LoadFromText(t, f, "x,y\r\n5,five\r\n");
  EXPECT_EQ(TableRows(t), (std::vector<std::vector<std::string>>{{"A=s5", "B=sfive"}}));

  TzylMemTable a;
  f.SetsfDef({sfAutoLayoutDef});
  f.SetsfNoHeader({sfLoadNoHeader});
  LoadFromText(a, f, "1,two,\"3\"\r\n4,5,6\r\n");
  ASSERT_EQ(a.Fields().Count(), 3);
  EXPECT_EQ(a.Fields()[2]->FieldName(), "Field_3");
  EXPECT_EQ(a.Fields()[0]->DataType(), ftString);
  EXPECT_EQ(a.Fields()[0]->Size(), 255);
  EXPECT_EQ(TableRows(a),
            (std::vector<std::vector<std::string>>{{"Field_1=s1", "Field_2=stwo", "Field_3=s3"},
                                                   {"Field_1=s4", "Field_2=s5", "Field_3=s6"}}));
}

TEST(CsvFile, NeutralDatesReadBackUnderAnotherLocale) {
  TzylMemTable t;
  t.FieldDefs().Add("D", ftDateTime);
  t.Open();
  t.AppendRecord({Variant::FromDateTime(EncodeDate(2003, 4, 5) + EncodeTime(6, 7, 8, 0))});
  TzylCSVStreamFormat writer;
  writer.SetsfDef({});
  const std::string text = SaveToText(t, writer);
  EXPECT_NE(text.find("\"05/04/2003 06:07:08\""), std::string::npos) << text;
  TzylCSVStreamFormat reader;
  reader.SetsfDef({});
  TFormatSettings other = TFormatSettings::Invariant();
  other.ShortDateFormat = "yyyy.mm.dd";
  other.DateSeparator = '.';
  other.DecimalSeparator = ',';
  reader.SetFormatSettings(other);
  TzylMemTable u;
  u.FieldDefs().Add("D", ftDateTime);
  u.Open();
  LoadFromText(u, reader, text);
  u.First();
  EXPECT_EQ(u.FieldByName("D")->AsDateTime(), t.FieldByName("D")->AsDateTime());
}

// Floats are written in the general format with 15 significant digits whenever those
// read back as the same value, and with the shortest digits that do otherwise.
TEST(CsvFile, FloatTextIsTheGeneralFormatOrTheShortestExactOne) {
  std::vector<double> values{0.1,
                             1.0 / 3,
                             100,
                             1e15,
                             1e16,
                             123456789012345678.0,
                             1e-4,
                             1.5e-5,
                             -2.5e15,
                             5e-324,
                             1.7976931348623157e308,
                             0.30000000000000004,
                             42};
  std::mt19937_64 rng(99);
  for (int i = 0; i < 2000; ++i) {
    uint64_t bits = rng();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (std::isfinite(v)) values.push_back(v);
    values.push_back(static_cast<double>(rng() % 1000000) / 1000.0);
  }
  TzylMemTable t;
  t.FieldDefs().Add("F", ftFloat);
  t.Open();
  for (double v : values) t.AppendRecord({v});
  TzylCSVStreamFormat f;
  f.SetsfDef({});
  f.SetsfNoHeader({sfSaveNoHeader});
  const std::string text = SaveToText(t, f);
  const TFormatSettings fs = TFormatSettings::Invariant();
  size_t pos = 0;
  for (double v : values) {
    size_t end = text.find("\",\r\n", pos);
    ASSERT_NE(end, std::string::npos);
    const std::string written = text.substr(pos + 1, end - pos - 1);
    pos = end + 4;
    const std::string general = FloatToStrF(v, ffGeneral, 15, 0, fs);
    double back;
    if (TryStrToFloat(general, back, fs) && back == v)
      EXPECT_EQ(written, general);
    else
      EXPECT_EQ(StrToFloat(written, fs), v) << written;
  }
}
