// The round-trip table of the format tests: one field of every type a format carries, six
// rows of awkward values and nulls, and the routine that runs a table through a format.
#pragma once

#include <cmath>
#include <limits>

#include "FormatsFixture.h"

namespace roundtrip {
struct TFieldCase {
  const char* Name;
  TFieldType Type;
  int Size;
  std::vector<Variant> Values;  // one per row; an empty variant leaves the field null
};

inline Variant Bytes(std::initializer_list<int> b) {
  std::vector<uint8_t> v;
  for (int x : b) v.push_back(static_cast<uint8_t>(x));
  return Variant::FromBytes(v);
}

inline Variant Day(int y, int m, int d) {
  return Variant::FromDateTime(zyl::EncodeDate(y, m, d));
}

inline Variant DayTime(int y, int m, int d, int h, int n, int s, int ms) {
  // A date before 1899-12-30 counts its time of day backwards from the day's number.
  TDateTime date = zyl::EncodeDate(y, m, d);
  TDateTime time = zyl::EncodeTime(h, n, s, ms);
  return Variant::FromDateTime(date < 0 ? date - time : date + time);
}

const std::string kAwkward = "a,b;\"q\" %c% \r\n\tend";
const std::string kUnicode = "Größe \xE2\x82\xAC \xF0\x9F\x98\x80 \xE6\x97\xA5\xE6\x9C\xAC";

// With FourDecimals the currency and decimal values are those a format that stores them as
// whole numbers of 1/10000 carries exactly.
inline std::vector<TFieldCase> Cases(bool FourDecimals = false) {
  const Variant n;
  const double dmax = std::numeric_limits<double>::max();
  const double dmin = std::numeric_limits<double>::denorm_min();
  std::vector<TFieldCase> all{
      {"S", ftString, 40, {kAwkward, "", n, kUnicode, "nul", "%%0%n"}},
      {"W", ftWideString, 40, {kUnicode, "", n, "x\xED\xA0\x80", "\"\"", "line1\nline2"}},
      {"FC", ftFixedChar, 5, {"abc", n, "", "12345", "q\"", ","}},
      {"M",
       ftMemo,
       0,
       {std::string(3000, 'm') + "\r\n", n, "", kAwkward, kUnicode, std::string("\0nul\0", 5)}},
      {"WM", ftWideMemo, 0, {kUnicode, "", n, "w\xED\xB0\x80", kAwkward, "%"}},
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
       {Variant::FromDateTime(zyl::EncodeTime(23, 59, 59, 999)), Variant::FromDateTime(0.0), n,
        Variant::FromDateTime(zyl::EncodeTime(12, 0, 0, 1)),
        Variant::FromDateTime(zyl::EncodeTime(0, 0, 1, 0)),
        Variant::FromDateTime(zyl::EncodeTime(6, 30, 0, 500))}},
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
  if (FourDecimals)
    for (TFieldCase& c : all) {
      if (std::string(c.Name) == "CU") c.Values = {12.3456, -0.0001, n, 0.1, 12.34, -1e9};
      if (std::string(c.Name) == "FB")
        c.Values = {"-922337203685477.5807", "0.0001", n, "1", "-0", "12.3456"};
    }
  return all;
}

inline std::unique_ptr<TzylMemTable> BuildCaseTable(bool FourDecimals = false) {
  auto t = std::make_unique<TzylMemTable>();
  t->FieldDefs().Add("ID", ftAutoInc);
  for (const auto& c : Cases(FourDecimals)) t->FieldDefs().Add(c.Name, c.Type, c.Size);
  t->Open();
  const auto cases = Cases(FourDecimals);
  for (size_t row = 0; row < cases[0].Values.size(); ++row) {
    t->Append();
    for (const auto& c : cases) {
      const Variant& v = c.Values[row];
      if (!zyl::VarIsEmpty(v)) t->FieldByName(c.Name)->SetValue(v);
    }
    t->Post();
  }
  return t;
}

// Saves Source through Format, loads the bytes into a fresh table laid out from the stored
// definition, and requires the same field types and sizes, the same values exactly, and the
// same bytes when the loaded table is saved again. Returns the saved bytes.
inline std::string ExpectRoundTrip(TzylCustomMemTable& Source, TzylStreamFormatIntf& Format) {
  const auto expected = TableRows(Source);
  const std::string text = SaveToText(Source, Format);
  TzylMemTable loaded;
  LoadFromText(loaded, Format, text);
  EXPECT_TRUE(loaded.Active());
  EXPECT_EQ(loaded.Fields().Count(), Source.Fields().Count());
  for (int i = 0; i < loaded.Fields().Count() && i < Source.Fields().Count(); ++i) {
    EXPECT_EQ(loaded.Fields()[i]->DataType(), Source.Fields()[i]->DataType());
    EXPECT_EQ(loaded.Fields()[i]->Size(), Source.Fields()[i]->Size());
  }
  const auto rows = TableRows(loaded);
  EXPECT_EQ(rows.size(), expected.size());
  for (size_t r = 0; r < rows.size() && r < expected.size(); ++r)
    EXPECT_EQ(rows[r], expected[r]) << "row " << r;
  EXPECT_EQ(SaveToText(loaded, Format), text);
  return text;
}
}  // namespace roundtrip
using namespace roundtrip;
