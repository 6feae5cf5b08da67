/*
 * Checks conversion between double and the 10-byte extended format: 64 bits of significand with a
 * written-out leading one, then 15 bits of exponent and the sign, lowest byte first. Widening must
 * be exact, and narrowing must round to nearest with ties to even. Results are compared as bit
 * patterns, since == would treat 0.0 and -0.0 as equal.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "rtl/Extended.h"

using namespace zyl;

namespace {

using Bytes = std::array<uint8_t, 10>;

Bytes Encode(double v) {
  Bytes b;
  DoubleToExtended(v, b.data());
  return b;
}

// Lays out the ten bytes by shifting, so the result does not depend on the machine's byte order.
// The top bit of signExponent is the sign and the rest is the exponent plus 16383: 1.0 is
// 0x8000000000000000 with 0x3FFF.
Bytes Make(uint64_t significand, uint16_t signExponent) {
  Bytes b;
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(significand >> (8 * i));
  b[8] = static_cast<uint8_t>(signExponent);
  b[9] = static_cast<uint8_t>(signExponent >> 8);
  return b;
}

double Decode(const Bytes& b) {
  return ExtendedToDouble(b.data());
}
uint64_t Bits(double v) {
  return std::bit_cast<uint64_t>(v);
}

}  // namespace

TEST(Extended, KnownEncodings) {
  // Spelled out byte by byte, to pin the layout without the help of Make, on which the other cases
  // rely.
  EXPECT_EQ(Encode(1.5), (Bytes{0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x3F}));
  // The extended exponent reaches much lower, so a subnormal double becomes a normalized number.
  // The smallest one is 2^-1074, with exponent 16383 - 1074 = 0x3BCD.
  struct Case {
    double v;
    Bytes b;
  } cases[] = {
      {0.0, Make(0, 0)},
      {-0.0, Make(0, 0x8000)},
      {1.0, Make(0x8000000000000000, 0x3FFF)},
      {-2.0, Make(0x8000000000000000, 0xC000)},
      {INFINITY, Make(0x8000000000000000, 0x7FFF)},
      {-INFINITY, Make(0x8000000000000000, 0xFFFF)},
      {std::numeric_limits<double>::max(), Make(0xFFFFFFFFFFFFF800, 0x43FE)},
      {std::numeric_limits<double>::min(), Make(0x8000000000000000, 0x3C01)},
      {std::numeric_limits<double>::denorm_min(), Make(0x8000000000000000, 0x3BCD)},
      {std::bit_cast<double>(uint64_t{0x000FFFFFFFFFFFFF}), Make(0xFFFFFFFFFFFFF000, 0x3C00)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Encode(c.v), c.b) << c.v;
    EXPECT_EQ(Bits(Decode(c.b)), Bits(c.v)) << c.v;
  }
  // Kept out of the table because the bits of a NaN are not fixed in the way the other values are.
  EXPECT_TRUE(std::isnan(Decode(Encode(std::nan("")))));
}

TEST(Extended, EveryDoubleRoundTripsExactly) {
  std::mt19937_64 rng(2024);
  for (int i = 0; i < 300000; ++i) {
    uint64_t bits = rng();
    // Clears the exponent and keeps sign and fraction. Random bits alone would give a zero
    // exponent only about once in 2048 draws.
    if (i % 4 == 0) bits &= 0x800FFFFFFFFFFFFF;  // a subnormal (or zero) every fourth time
    double v = std::bit_cast<double>(bits);
    double back = Decode(Encode(v));
    if (std::isnan(v)) {
      ASSERT_TRUE(std::isnan(back));
      // A quiet NaN keeps its sign and payload.
      if (bits & (uint64_t{1} << 51)) {
        // Bit 51 marks a quiet NaN. Conversion may turn a signalling one into a quiet one, so for
        // those only being a NaN is asked.
        ASSERT_EQ(Bits(back), bits);
      }
    } else {
      ASSERT_EQ(Bits(back), bits) << std::hexfloat << v;
    }
  }
}

TEST(Extended, ValuesOutsideTheDoubleRangeRoundToNearest) {
  const double tiny = std::numeric_limits<double>::denorm_min();
  // A normal double keeps 53 of the 64 bits, so the low 11 are rounded off and 0x400 is exactly
  // half a unit. Above 1.0, 0x400 is a tie and goes down to even, 0x401 goes up by one unit, and
  // 0xC00, a unit and a half, goes up to two. Subnormal results keep fewer bits, so there the tie
  // sits higher up.
  struct Case {
    Bytes b;
    double v;
  } cases[] = {
      {Make(0x8000000000000000, 0x43FF), INFINITY},  // 2^1024
      {Make(0x8000000000000000, 0xC3FF), -INFINITY},
      {Make(0xFFFFFFFFFFFFFC00, 0x43FE), INFINITY},  // rounds up past the largest double
      {Make(0xFFFFFFFFFFFFFBFF, 0x43FE), std::numeric_limits<double>::max()},
      {Make(0x8000000000000000, 0x7FFE), INFINITY},
      {Make(0x8000000000000000, 0x3BCC), 0.0},       // half the smallest subnormal: ties to even
      {Make(0x8000000000000001, 0x3BCC), tiny},      // just above half
      {Make(0xC000000000000000, 0x3BCD), 2 * tiny},  // 1.5 units: ties to even (2)
      {Make(0xA000000000000000, 0x3BCE), 2 * tiny},  // 2.5 units: ties to even (2)
      {Make(0x8000000000000000, 0x0001), 0.0},
      {Make(0x8000000000000000, 0x8001), -0.0},
      {Make(1, 0), 0.0},                        // an extended denormal
      {Make(0x8000000000000400, 0x3FFF), 1.0},  // a tie below the last bit: even
      {Make(0x8000000000000C00, 0x3FFF), 1.0 + 2 * std::numeric_limits<double>::epsilon()},
      {Make(0x8000000000000401, 0x3FFF), 1.0 + std::numeric_limits<double>::epsilon()},
      {Make(0x4000000000000000, 0x3FFF), 0.5},  // an unnormal reads as its value
      {Make(0xFFFFFFFFFFFFF800, 0x3C00),        // rounds up into the smallest normal
       std::numeric_limits<double>::min()},
  };
  for (const Case& c : cases) EXPECT_EQ(Bits(Decode(c.b)), Bits(c.v)) << c.v;
  EXPECT_TRUE(std::isnan(Decode(Make(0xC000000000000000, 0x7FFF))));
  // The leading one is missing here, but any fraction bit under the top exponent must still read
  // as a NaN.
  EXPECT_TRUE(std::isnan(Decode(Make(0x0000000000000001, 0x7FFF))));
}
