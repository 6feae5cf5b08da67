// UTF-16 code units in little-endian byte order, as wide text fields and wide memos hold
// them: two bytes per unit, low byte first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The units of bytes[0 .. 2 x units), stopping early at a NUL unit when stopAtNul.
inline std::u16string Utf16FromBytes(const uint8_t* bytes, size_t units, bool stopAtNul) {
  std::u16string w;
  w.reserve(units);
  for (size_t i = 0; i < units; ++i) {
    char16_t c = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    if (c == 0 && stopAtNul) break;
    w.push_back(c);
  }
  return w;
}

// Writes the units of w to out, which holds at least 2 x w.size() bytes.
inline void Utf16ToBytes(std::u16string_view w, uint8_t* out) {
  for (size_t i = 0; i < w.size(); ++i) {
    out[2 * i] = static_cast<uint8_t>(w[i] & 0xFF);
    out[2 * i + 1] = static_cast<uint8_t>(w[i] >> 8);
  }
}
