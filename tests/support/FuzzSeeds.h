// Replays a fuzz target's seed corpus through its entry point: every seed must pass the
// target's checks, and the folder must hold at least one seed.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

inline void ReplayFuzzSeeds(const std::filesystem::path& dir,
                            int (*entry)(const uint8_t*, size_t)) {
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  int seeds = 0;
  for (const auto& file : std::filesystem::directory_iterator(dir)) {
    SCOPED_TRACE(file.path().string());
    std::ifstream in(file.path(), std::ios::binary);
    const std::vector<uint8_t> data{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(entry(data.data(), data.size()), 0);
    ++seeds;
  }
  EXPECT_GT(seeds, 0) << "no seeds in " << dir;
}
