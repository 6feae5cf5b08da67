// Replays the text conversion fuzzer's seed corpus through its entry point in every build.
#include <gtest/gtest.h>

#include <filesystem>

#include "fuzz/convert_target.h"
#include "support/FuzzSeeds.h"

namespace {

TEST(ConvertFuzzSeedTest, SeedsPassTheFuzzChecks) {
  ReplayFuzzSeeds(std::filesystem::path(ZYL_FUZZ_CORPUS) / "convert", FuzzConvert);
}

}  // namespace
