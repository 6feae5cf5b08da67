// Replays the filter fuzzer's seed corpus through its entry point in every build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/filter_target.h"
#include "support/FuzzSeeds.h"

namespace {

TEST(FilterFuzzSeedTest, SeedsPassTheFuzzChecks) {
  const std::filesystem::path dir = std::filesystem::path(ZYL_FUZZ_CORPUS) / "filter";
  ReplayFuzzSeeds(dir, FuzzFilter);
}

}  // namespace
