// Replays the field-list fuzzer's seed corpus through its entry point in every build.
#include <gtest/gtest.h>

#include <filesystem>

#include "fuzz/fieldlist_target.h"
#include "support/FuzzSeeds.h"

namespace {

TEST(FieldListFuzzSeedTest, SeedsPassTheFuzzChecks) {
  ReplayFuzzSeeds(std::filesystem::path(ZYL_FUZZ_CORPUS) / "fieldlist", FuzzFieldList);
}

}  // namespace
