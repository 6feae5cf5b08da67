// Sample inputs for the compression tests, generated here.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace lzhtest {

using Bytes = std::vector<uint8_t>;

inline Bytes FromText(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

inline Bytes Random(size_t n, uint32_t seed, int alphabet = 256) {
  std::mt19937 gen(seed);
  Bytes b(n);
  for (auto& c : b) c = static_cast<uint8_t>(gen() % static_cast<uint32_t>(alphabet));
  return b;
}

// Words drawn from a small vocabulary: text that compresses like prose.
inline Bytes EnglishLike(size_t n, uint32_t seed) {
  static const char* const kWords[] = {"the",   "record", "table", "index", "of",     "and",
                                       "value", "field",  "a",     "to",    "stream", "is",
                                       "in",    "memory", "with",  "order", "key",    "data"};
  std::mt19937 gen(seed);
  std::string s;
  while (s.size() < n) {
    s += kWords[gen() % std::size(kWords)];
    s += gen() % 11 == 0 ? ".\n" : " ";
  }
  s.resize(n);
  return FromText(s);
}

}  // namespace lzhtest
