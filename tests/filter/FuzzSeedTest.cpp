// Replays the filter fuzzer's seed corpus through its entry point in every build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/filter_target.h"

namespace {

TEST(FilterFuzzSeedTest, SeedsPassTheFuzzChecks) {
  const std::filesystem::path dir = std::filesystem::path(ZYL_FUZZ_CORPUS) / "filter";
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  int seeds = 0;
  for (const auto& file : std::filesystem::directory_iterator(dir)) {
    SCOPED_TRACE(file.path().string());
    std::ifstream in(file.path(), std::ios::binary);
    const std::vector<uint8_t> data{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(FuzzFilter(data.data(), data.size()), 0);
    ++seeds;
  }
  EXPECT_GT(seeds, 0) << "no seeds in " << dir;
}

}  // namespace
