// Damaged and hostile binary input: the fuzzer's seeds, every truncation and a sample of
// byte flips of valid plain and compressed streams, and words that ask for more than the
// stream holds. Each load ends in a system exception or loads the table exactly, and the
// table stays usable.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "FormatsFixture.h"
#include "formats/zylTaggedValues.h"
#include "fuzz/binary_target.h"
#include "support/FuzzSeeds.h"

using namespace zyl;

namespace {
std::vector<uint8_t> WithOptions(uint8_t opts, const std::string& bytes) {
  std::vector<uint8_t> in(bytes.size() + 1, opts);
  std::copy(bytes.begin(), bytes.end(), in.begin() + 1);
  return in;
}

// The fuzz table with three records (one all null) saved with the options of opts.
std::string ValidStream(uint8_t opts) {
  TzylMemTable t;
  zylfuzz::DefineBinaryTable(t);
  TzylBinaryStreamFormat f;
  zylfuzz::SetBinaryOptions(f, t, opts);
  t.SetLoadLimit(0);
  t.Open();
  const Variant n;
  t.AppendRecord({n, "Smith", 1.5, "12.25", Variant::FromDateTime(EncodeDate(1850, 1, 2)), true,
                  Variant::FromBytes({0, 1, 255}), "Größe", Variant::FromDateTime(2.0), 7, 3.5,
                  Variant::FromBytes({9, 8}), Variant::FromDateTime(45000.5), 0.1});
  t.AppendRecord({n, n, n, n, n, n, n, n, n, n, n, n, n, n});
  t.AppendRecord({n, "", -1e300, "-0.0001", Variant::FromDateTime(45000.25), false,
                  Variant::FromBytes({}), "", Variant::FromDateTime(-700000.0), -1, -0.0001,
                  Variant::FromBytes({}), n, -2.5});
  if (opts & 4) {
    t.First();
    t.Edit();
    t.FieldByName("Name")->SetAsString("Jones");
    t.Post();
  }
  return SaveToText(t, f);
}

// Loads the bytes into a defined table; true when loaded, false after a system exception.
// Anything else than Exception escapes and fails the test.
bool TryLoad(TzylMemTable& t, uint8_t opts, const std::string& bytes) {
  zylfuzz::DefineBinaryTable(t);
  t.Open();
  TzylBinaryStreamFormat f;
  zylfuzz::SetBinaryOptions(f, t, opts);
  TStringStream s(bytes);
  try {
    t.LoadFromStreamViaFormat(s, &f);
  } catch (const Exception&) {
    zylfuzz::CheckUsable(t);
    return false;
  }
  return true;
}

std::vector<std::vector<std::string>> Rows(uint8_t opts, const std::string& bytes) {
  TzylMemTable t;
  EXPECT_TRUE(TryLoad(t, opts, bytes));
  return TableRows(t);
}
}  // namespace

TEST(BinaryHostile, SeedsPassTheFuzzChecks) {
  const std::filesystem::path dir = std::filesystem::path(ZYL_FUZZ_CORPUS) / "binary";
  if (std::getenv("ZYL_WRITE_BINARY_SEEDS")) {
    std::filesystem::create_directories(dir);
    for (uint8_t opts : {0x03, 0x01, 0x07, 0x0B, 0x13, 0x23, 0x02}) {
      const auto in = WithOptions(opts, ValidStream(opts | 1));
      std::ofstream(dir / ("valid_" + std::to_string(opts)), std::ios::binary)
          .write(reinterpret_cast<const char*>(in.data()), static_cast<std::streamsize>(in.size()));
    }
  }
  ReplayFuzzSeeds(dir, FuzzBinaryLoad);
}

// Plain, with record versions, and in the CRC container: every truncation fails cleanly
// (only the whole stream loads, and then exactly; an empty stream is no table and loads
// nothing), and a flipped byte fails cleanly or
// loads a usable table; in the container every flip is refused.
TEST(BinaryHostile, EveryTruncationAndSampledByteFlips) {
  for (uint8_t opts : {0x03, 0x07, 0x0B}) {
    SCOPED_TRACE(static_cast<int>(opts));
    const std::string valid = ValidStream(opts);
    const auto expected = Rows(opts, valid);
    ASSERT_EQ(expected.size(), 3u);
    for (size_t len = 1; len < valid.size(); ++len) {
      TzylMemTable t;
      EXPECT_FALSE(TryLoad(t, opts, valid.substr(0, len))) << "length " << len;
    }
    std::mt19937 rng(opts);
    for (int i = 0; i < 600; ++i) {
      std::string damaged = valid;
      const size_t at = rng() % damaged.size();
      damaged[at] = static_cast<char>(damaged[at] ^ (1 + rng() % 255));
      TzylMemTable t;
      const bool loaded = TryLoad(t, opts, damaged);
      if (opts & 8) {
        EXPECT_FALSE(loaded) << "flip at " << at;
      }
      if (loaded) zylfuzz::CheckUsable(t);
      const auto in = WithOptions(static_cast<uint8_t>(opts ^ (rng() % 64)), damaged);
      FuzzBinaryLoad(in.data(), in.size());
    }
  }
}

// A length, count or size word larger than what is left allocates nothing on that word: the
// load ends in "Stream read error" or "Invalid property value".
TEST(BinaryHostile, WordsThatAskForMoreThanTheStreamHolds) {
  auto stream = [](const std::function<void(TzylTaggedWriter&)>& body) {
    TStringStream s;
    {
      TzylTaggedWriter w(s, 0);
      w.WriteRaw("TPF0", 4);
      w.WriteInteger(590);
      body(w);
    }
    return s.DataString();
  };
  const uint8_t hugeString[] = {vaLString, 0xFF, 0xFF, 0xFF, 0x7F};
  const uint8_t hugeWide[] = {vaWString, 0xFF, 0xFF, 0xFF, 0xFF};
  const std::string cases[] = {
      stream([&](TzylTaggedWriter& w) {
        w.WriteListBegin();
        w.WriteRaw(hugeString, sizeof hugeString);
      }),
      stream([&](TzylTaggedWriter& w) {
        w.WriteListBegin();
        w.WriteRaw(hugeWide, sizeof hugeWide);
      }),
      // A field of 2 GB.
      stream([&](TzylTaggedWriter& w) {
        w.WriteListBegin();
        for (const char* s : {"X", "String"}) w.WriteString(s);
        w.WriteInteger(2000000000);
        for (int i = 0; i < 2; ++i) w.WriteString("");
        w.WriteInteger(0);
        w.WriteBoolean(false);
        w.WriteBoolean(false);
        w.WriteString("Data");
        w.WriteString("");
        w.WriteListEnd();
      }),
      // A type header of a million columns, and one byte value of 2 GB.
      stream([&](TzylTaggedWriter& w) {
        w.WriteListBegin();
        w.WriteListEnd();
        w.WriteListBegin();
        w.WriteListEnd();
        w.WriteListBegin();
        w.WriteInteger(1000000);
      }),
  };
  for (const std::string& bytes : cases) {
    TzylMemTable t;
    EXPECT_FALSE(TryLoad(t, 0x03, bytes));
  }
  // A blob whose byte count is beyond the end.
  TzylMemTable source;
  source.FieldDefs().Add("B", ftBlob);
  source.Open();
  source.AppendRecord({Variant::FromBytes({1, 2, 3})});
  TzylBinaryStreamFormat f;
  std::string bytes = SaveToText(source, f);
  const size_t at = bytes.find(std::string("\x02\x03\x01\x02\x03", 5));
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, 2, std::string("\x04\xFF\xFF\xFF\x7F", 5));
  TzylMemTable t;
  t.FieldDefs().Add("B", ftBlob);
  t.Open();
  try {
    LoadFromText(t, f, bytes);
    ADD_FAILURE();
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), "Stream read error");
  }
  EXPECT_EQ(t.RecordCount(), 0);
  zylfuzz::CheckUsable(t);
}
