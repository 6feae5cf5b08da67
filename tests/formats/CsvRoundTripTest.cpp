// A table saved as CSV and loaded into a fresh table comes back exactly, for every field
// type the format carries; files whose bytes are fixed read and write as fixed.
#include <cmath>
#include <limits>
#include <random>

#include "RoundTripTable.h"

using namespace zyl;

// One routine for the whole table of values: save, load into an empty table laid out
// from the file's definition, compare every field of every record exactly.
TEST(CsvRoundTrip, EveryCarriedTypeComesBackExactly) {
  auto source = BuildCaseTable();
  ASSERT_EQ(TableRows(*source).size(), 6u);
  for (bool local : {false, true}) {
    TzylCSVStreamFormat format;
    if (local) format.SetsfLocalFormat({sfSaveLocalFormat, sfLoadLocalFormat});
    ExpectRoundTrip(*source, format);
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
