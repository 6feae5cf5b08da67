// What every fuzz target shares: the check that aborts with the failed condition (libFuzzer
// reports an abort as a finding, a replaying test as a crash), and the input as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#define ZYL_FUZZ_CHECK(cond)                                                             \
  do {                                                                                   \
    if (!(cond)) {                                                                       \
      std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

namespace zylfuzz {

// The bytes from offset on, as text (empty when the input is shorter).
inline std::string TextOf(const uint8_t* data, size_t size, size_t offset = 0) {
  if (size <= offset) return {};
  return std::string(reinterpret_cast<const char*>(data + offset), size - offset);
}

}  // namespace zylfuzz
