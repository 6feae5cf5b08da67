// A second, deliberately plain decoder of the LZH bit stream, written from the algorithm
// description alone. The tests decode the codec's output with it, so an encoder and decoder
// that agree on a wrong bit layout cannot pass together.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace lzhref {

class TBits {
 public:
  explicit TBits(const std::vector<uint8_t>& data) : FData(data) {}
  // Bits past the end read as zero.
  int Next() {
    const size_t byte = FPos / 8;
    const int bit = byte < FData.size() ? (FData[byte] >> (7 - FPos % 8)) & 1 : 0;
    ++FPos;
    return bit;
  }
  size_t Consumed() const { return FPos; }

 private:
  const std::vector<uint8_t>& FData;
  size_t FPos = 0;
};

// The adaptive code: nodes kept in ascending count order, siblings adjacent.
class TAdaptiveCode {
 public:
  static constexpr int kSymbols = 314;
  static constexpr int kNodes = 2 * kSymbols - 1;
  static constexpr int kRoot = kNodes - 1;

  TAdaptiveCode() : freq(kNodes + 1), child(kNodes), parent(kNodes + kSymbols) {
    for (int s = 0; s < kSymbols; ++s) {
      freq[s] = 1;
      child[s] = kNodes + s;
    }
    for (int i = 0, j = kSymbols; j <= kRoot; i += 2, ++j) {
      freq[j] = freq[i] + freq[i + 1];
      child[j] = i;
    }
    freq[kNodes] = 0xFFFF;
    Relink();
  }

  // Walks from the root, one bit per level; returns the symbol and counts the depth.
  int Decode(TBits& bits) {
    int node = child[kRoot];
    int depth = 0;
    while (node < kNodes) {
      node = child[node + bits.Next()];
      ++depth;
    }
    if (depth > MaxDepth) MaxDepth = depth;
    const int symbol = node - kNodes;
    Count(symbol);
    return symbol;
  }

  int MaxDepth = 0;

 private:
  // Points the children of node at it.
  void Adopt(int node) {
    parent[child[node]] = node;
    if (child[node] < kNodes) parent[child[node] + 1] = node;
  }

  void Relink() {
    for (int i = 0; i < kNodes; ++i) Adopt(i);
  }

  void Count(int symbol) {
    if (freq[kRoot] == 0x8000) Rebuild();
    int node = parent[symbol + kNodes];
    while (true) {
      ++freq[node];
      if (freq[node] > freq[node + 1]) {
        int last = node + 1;
        while (freq[last + 1] < freq[node]) ++last;
        std::swap(freq[node], freq[last]);
        std::swap(child[node], child[last]);
        Adopt(node);
        Adopt(last);
        node = last;
      }
      if (node == kRoot) break;
      node = parent[node];
    }
  }

  void Rebuild() {
    std::vector<int> f;
    std::vector<int> c;
    for (int i = 0; i < kNodes; ++i) {
      if (child[i] >= kNodes) {
        f.push_back((freq[i] + 1) / 2);
        c.push_back(child[i]);
      }
    }
    for (int i = 0; static_cast<int>(f.size()) < kNodes; i += 2) {
      const int sum = f[i] + f[i + 1];
      size_t at = f.size();
      while (at > 0 && f[at - 1] > sum) --at;
      f.insert(f.begin() + static_cast<long>(at), sum);
      c.insert(c.begin() + static_cast<long>(at), i);
    }
    for (int i = 0; i < kNodes; ++i) {
      freq[i] = f[i];
      child[i] = c[i];
    }
    Relink();
  }

  std::vector<int> freq;
  std::vector<int> child;
  std::vector<int> parent;
};

// Match distance: a canonical prefix code for the upper 6 bits, then 6 plain bits.
inline int DecodeDistance(TBits& bits) {
  static constexpr int kCodesOfLength[9] = {0, 0, 0, 1, 3, 8, 12, 24, 16};
  int code = 0;
  int first = 0;
  int index = 0;
  for (int len = 1; len <= 8; ++len) {
    code = (code << 1) | bits.Next();
    if (code - first < kCodesOfLength[len]) {
      const int upper = index + code - first;
      int lower = 0;
      for (int k = 0; k < 6; ++k) lower = (lower << 1) | bits.Next();
      return upper << 6 | lower;
    }
    index += kCodesOfLength[len];
    first = (first + kCodesOfLength[len]) << 1;
  }
  return -1;  // unreachable: the code is complete
}

struct TResult {
  std::vector<uint8_t> Data;
  int MaxCodeLength = 0;
  size_t BitsConsumed = 0;
};

// Decodes until at least size bytes are produced.
inline TResult Decode(const std::vector<uint8_t>& packed, size_t size) {
  TBits bits(packed);
  TAdaptiveCode code;
  std::vector<uint8_t> ring(4096, 0);
  for (int i = 0; i < 4036; ++i) ring[i] = ' ';
  int r = 4036;
  TResult res;
  auto put = [&](uint8_t c) {
    res.Data.push_back(c);
    ring[r] = c;
    r = (r + 1) % 4096;
  };
  while (res.Data.size() < size) {
    const int symbol = code.Decode(bits);
    if (symbol < 256) {
      put(static_cast<uint8_t>(symbol));
    } else {
      const int from = ((r - DecodeDistance(bits) - 1) % 4096 + 4096) % 4096;
      for (int k = 0; k < symbol - 253; ++k) put(ring[(from + k) % 4096]);
    }
  }
  res.MaxCodeLength = code.MaxDepth;
  res.BitsConsumed = bits.Consumed();
  return res;
}

}  // namespace lzhref
