// Damaged and hostile CSV input: the fuzzer's seeds, every truncation and a sample of byte
// flips of a valid file, sizes and column counts that ask for too much, and input that
// never ends a quote. Each load ends cleanly (loaded or a system exception) and leaves the
// table usable.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "FormatsFixture.h"
#include "fuzz/csv_target.h"
#include "support/FuzzSeeds.h"

using namespace zyl;

namespace {

std::vector<uint8_t> WithOptions(uint8_t opts, const std::string& text) {
  std::vector<uint8_t> in(text.size() + 1, opts);
  std::copy(text.begin(), text.end(), in.begin() + 1);
  return in;
}

// A valid file of the fuzz table with its definition section.
std::string ValidFile() {
  TzylMemTable t;
  zylfuzz::DefineCsvTable(t);
  t.Open();
  const Variant n;
  t.AppendRecord({n, "Smith, \"J\"", 1.5, "12.25", Variant::FromDateTime(EncodeDate(1850, 1, 2)),
                  true, Variant::FromBytes({0, 1, 255}), "Größe", Variant::FromDateTime(2.0), 7});
  t.AppendRecord({n, n, n, n, n, n, n, n, n, n});
  t.AppendRecord({n, "a\r\nb%", -1e300, "-0.0001", Variant::FromDateTime(45000.25), false,
                  Variant::FromBytes({34, 44}), "", Variant::FromDateTime(-700000.0), -1});
  TzylCSVStreamFormat f;
  return SaveToText(t, f);
}

TzylMemTable& DefinedTable(TzylMemTable& t) {
  zylfuzz::DefineCsvTable(t);
  t.Open();
  return t;
}

template <typename E>
std::string LoadError(TzylMemTable& t, TzylCSVStreamFormat& f, const std::string& text) {
  try {
    LoadFromText(t, f, text);
  } catch (const E& e) {
    zylfuzz::CheckUsable(t);
    return e.Message();
  }
  return "<loaded>";
}
}  // namespace

TEST(CsvHostile, SeedsPassTheFuzzChecks) {
  const std::filesystem::path dir = std::filesystem::path(ZYL_FUZZ_CORPUS) / "csv";
  ReplayFuzzSeeds(dir, FuzzCsvLoad);
}

TEST(CsvHostile, EveryTruncationAndSampledByteFlipsOfAValidFile) {
  const std::string valid = ValidFile();
  for (uint8_t opts : {0x01, 0x00}) {
    for (size_t len = 0; len <= valid.size(); ++len) {
      const auto in = WithOptions(opts, valid.substr(0, len));
      FuzzCsvLoad(in.data(), in.size());
    }
  }
  std::mt19937 rng(7);
  for (int i = 0; i < 1500; ++i) {
    std::string damaged = valid;
    for (int k = 0; k < 1 + i % 3; ++k)
      damaged[rng() % damaged.size()] = static_cast<char>(rng() % 256);
    const auto in = WithOptions(static_cast<uint8_t>(rng() % 128), damaged);
    FuzzCsvLoad(in.data(), in.size());
  }
}

TEST(CsvHostile, SizesAndColumnCountsThatAskForTooMuch) {
  TzylCSVStreamFormat f;
  for (const char* size : {"2000000000", "-5", "99999999999999999999", "1e9"}) {
    TzylMemTable t;
    const std::string text =
        std::string("\"@@TABLEDEF START@@\"\r\n\"X=String,") + size +
        ",\"\"X\"\",\"\"\"\",10,Data,\"\"\"\"\"\r\n\"@@TABLEDEF END@@\"\r\nX\r\n1\r\n";
    EXPECT_NE(LoadError<EMemTableError>(t, f, text).find("Invalid field definition"),
              std::string::npos)
        << size;
    EXPECT_FALSE(t.Active());
  }
  // Many field lines whose sizes add up beyond what a record may hold.
  {
    std::string text = "\"@@TABLEDEF START@@\"\r\n";
    for (int i = 0; i < 100; ++i)
      text += "\"F" + std::to_string(i) + "=String,1000000,\"\"\"\",\"\"\"\",1,Data,\"\"\"\"\"\r\n";
    TzylMemTable t;
    EXPECT_NE(LoadError<EMemTableError>(t, f, text).find("Invalid field definition"),
              std::string::npos);
  }
  // A million columns: laid out from the file they are refused; matched by name they load.
  std::string header;
  for (int i = 0; i < 1000000; ++i) header += "c" + std::to_string(i) + ",";
  const std::string text = header + "\r\n1\r\n";
  {
    TzylMemTable t;
    TzylCSVStreamFormat a;
    a.SetsfDef({sfAutoLayoutDef});
    EXPECT_NE(LoadError<EMemTableError>(t, a, text).find("Invalid field definition"),
              std::string::npos);
  }
  {
    TzylMemTable t;
    DefinedTable(t);
    TzylCSVStreamFormat d;
    d.SetsfDef({});
    EXPECT_EQ(LoadError<Exception>(t, d, "Name," + text), "<loaded>");
    EXPECT_EQ(t.RecordCount(), 1);
    zylfuzz::CheckUsable(t);
  }
}

TEST(CsvHostile, LongLinesUnclosedQuotesAndBrokenText) {
  TzylMemTable t;
  DefinedTable(t);
  TzylCSVStreamFormat f;
  f.SetsfDef({});
  // One value of 8 MB goes into a field of 20 bytes.
  LoadFromText(t, f, "Name\r\n\"" + std::string(8 << 20, 'x') + "\"\r\nshort\r\n");
  EXPECT_EQ(t.RecordCount(), 2);
  t.First();
  EXPECT_EQ(t.FieldByName("Name")->AsString(), std::string(20, 'x'));
  // A quote never closed takes the rest of the input as one value.
  t.EmptyTable();
  LoadFromText(t, f, "Name,Amount\r\n\"abc,1\r\ndef,2\r\n");
  EXPECT_EQ(t.RecordCount(), 1);
  t.First();
  EXPECT_EQ(t.FieldByName("Name")->AsString(), "abc,1\ndef,2");
  // Invalid UTF-8 becomes U+FFFD; an escape at the end of a value is dropped.
  t.EmptyTable();
  LoadFromText(t, f, "Name\r\n\"a\xFF\"\r\n\"b%\"\r\n");
  t.First();
  EXPECT_EQ(t.FieldByName("Name")->AsString(), "a\xEF\xBF\xBD");
  t.Next();
  EXPECT_EQ(t.FieldByName("Name")->AsString(), "b");
  // UTF-16 input, with a byte-order mark and an odd last byte.
  t.EmptyTable();
  f.SetsfLocalFormat({sfLoadAsUTF16});
  const std::u16string wide = u"\uFEFFName\r\n\"G\u00F6\u00DF\u00E9\"\r\n";
  std::string bytes(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
  LoadFromText(t, f, bytes + "x");
  EXPECT_EQ(t.RecordCount(), 1);
  t.First();
  EXPECT_EQ(t.FieldByName("Name")->AsString(), "Göß\xC3\xA9");
  zylfuzz::CheckUsable(t);
}
