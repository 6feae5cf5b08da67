// Replays the fuzzers' seed corpus through their entry points in every build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/targets.h"
#include "support/FuzzSeeds.h"

namespace {

void Replay(const char* corpus, int (*entry)(const uint8_t*, size_t)) {
  ReplayFuzzSeeds(std::filesystem::path(ZYL_FUZZ_CORPUS) / corpus, entry);
}

TEST(FuzzSeedTest, SeedsPassTheFuzzChecks) {
  Replay("crc", FuzzDecompressWithCRC);
  Replay("bare", FuzzDecompressBare);
  Replay("roundtrip", FuzzRoundTrip);
}

}  // namespace
