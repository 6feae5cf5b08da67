#include "rtl/Extended.h"

#include <bit>

using namespace zyl;

namespace {

constexpr uint64_t kIntegerBit = uint64_t{1} << 63;
constexpr uint64_t kFraction52 = (uint64_t{1} << 52) - 1;
constexpr int kExtBias = 16383;
constexpr int kDoubleBias = 1023;

void Put(uint8_t out[10], uint64_t significand, uint16_t signExponent) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(significand >> (8 * i));
  out[8] = static_cast<uint8_t>(signExponent);
  out[9] = static_cast<uint8_t>(signExponent >> 8);
}

// Rounds m / 2^shift to the nearest integer, ties to even (shift 1..64).
uint64_t ShiftRound(uint64_t m, int shift) {
  uint64_t q = shift >= 64 ? 0 : m >> shift;
  uint64_t rest = shift >= 64 ? m : m & ((uint64_t{1} << shift) - 1);
  uint64_t half = uint64_t{1} << (shift - 1);
  if (rest > half || (rest == half && (q & 1))) ++q;
  return q;
}

}  // namespace

void zyl::DoubleToExtended(double v, uint8_t out[10]) {
  uint64_t bits = std::bit_cast<uint64_t>(v);
  uint16_t sign = static_cast<uint16_t>((bits >> 63) << 15);
  int exp = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t frac = bits & kFraction52;
  if (exp == 0x7FF) {  // infinity (fraction 0) or NaN, payload kept in the top bits
    Put(out, kIntegerBit | (frac << 11), sign | 0x7FFF);
  } else if (exp == 0 && frac == 0) {
    Put(out, 0, sign);
  } else if (exp == 0) {  // subnormal: normalise, the extended range holds it
    int shift = std::countl_zero(frac);
    Put(out, frac << shift, sign | static_cast<uint16_t>(kExtBias + 63 - 1074 - shift));
  } else {
    Put(out, kIntegerBit | (frac << 11),
        sign | static_cast<uint16_t>(exp - kDoubleBias + kExtBias));
  }
}

double zyl::ExtendedToDouble(const uint8_t in[10]) {
  uint64_t m = 0;
  for (int i = 0; i < 8; ++i) m |= static_cast<uint64_t>(in[i]) << (8 * i);
  uint16_t se = static_cast<uint16_t>(in[8] | (in[9] << 8));
  uint64_t sign = static_cast<uint64_t>(se >> 15) << 63;
  int exp = se & 0x7FFF;
  if (exp == 0x7FFF) {
    if (m == kIntegerBit) return std::bit_cast<double>(sign | (uint64_t{0x7FF} << 52));
    // A NaN (or an invalid encoding, read as one): keep what fits of the payload, quiet.
    uint64_t payload = (m >> 11) & kFraction52;
    return std::bit_cast<double>(sign | (uint64_t{0x7FF} << 52) | payload | (uint64_t{1} << 51));
  }
  if (m == 0) return std::bit_cast<double>(sign);
  // value = m x 2^(e - 63) with m normalised to bit 63; exponent 0 reads as 1 (denormals).
  int shift = std::countl_zero(m);
  m <<= shift;
  int e = (exp == 0 ? 1 : exp) - kExtBias - shift;
  if (e > kDoubleBias) return std::bit_cast<double>(sign | (uint64_t{0x7FF} << 52));
  if (e >= 1 - kDoubleBias) {
    uint64_t q = ShiftRound(m, 11);  // 53 bits, or 2^53 after a carry
    if (q >> 53) {
      q >>= 1;
      ++e;
      if (e > kDoubleBias) return std::bit_cast<double>(sign | (uint64_t{0x7FF} << 52));
    }
    return std::bit_cast<double>(sign | (static_cast<uint64_t>(e + kDoubleBias) << 52) |
                                 (q & kFraction52));
  }
  // Subnormal: units of 2^-1074. A carry into bit 52 yields the smallest normal by itself.
  int shiftSub = 11 + (1 - kDoubleBias - e);
  if (shiftSub > 64) return std::bit_cast<double>(sign);
  return std::bit_cast<double>(sign | ShiftRound(m, shiftSub));
}
