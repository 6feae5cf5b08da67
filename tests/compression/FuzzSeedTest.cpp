// Replays the fuzzers' seed corpus through their entry points in every build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/targets.h"

namespace {

void Replay(const char* corpus, int (*entry)(const uint8_t*, size_t)) {
  const std::filesystem::path dir = std::filesystem::path(ZYL_FUZZ_CORPUS) / corpus;
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  bool any = false;
  for (const auto& file : std::filesystem::directory_iterator(dir)) {
    SCOPED_TRACE(file.path().string());
    std::ifstream in(file.path(), std::ios::binary);
    const std::vector<uint8_t> data{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(entry(data.data(), data.size()), 0);
    any = true;
  }
  EXPECT_TRUE(any) << "no seeds in " << dir;
}

TEST(FuzzSeedTest, SeedsPassTheFuzzChecks) {
  Replay("crc", FuzzDecompressWithCRC);
  Replay("bare", FuzzDecompressBare);
  Replay("roundtrip", FuzzRoundTrip);
}

}  // namespace
