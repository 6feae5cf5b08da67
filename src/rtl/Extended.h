// 80-bit extended floats, the payload of extended fields (10 bytes, little-endian):
//   bytes 0-7  significand, 64 bits with an explicit integer bit (bit 63)
//   bytes 8-9  bits 0-14 the exponent biased by 16383, bit 15 the sign
// Exponent 0 holds zeros and denormals; exponent 0x7FFF holds the infinities (significand
// 0x8000000000000000) and NaNs. Every double has an exact extended form.
#pragma once

#include <cstdint>

namespace zyl {
// Exact for every double: signed zeros, subnormals, infinities and NaN payloads.
void DoubleToExtended(double v, uint8_t out[10]);
// The nearest double (ties to even): beyond the double range +/-infinity, below it a
// subnormal or a signed zero. A NaN stays a NaN.
double ExtendedToDouble(const uint8_t in[10]);
}  // namespace zyl
