// TBcd: a packed decimal record of 34 bytes, the payload of BCD fields.
//
//   byte 0      Precision: how many digits the record holds (at most 64)
//   byte 1      SignSpecialPlaces: bit 7 the sign (1 = negative), bit 6 reserved (0),
//               bits 0-5 how many of the digits follow the decimal point (<= Precision)
//   bytes 2-33  Fraction: the Precision digits, two per byte, high nibble first
// A record whose nibbles exceed 9, whose places exceed its precision or whose reserved bit
// is set is malformed: conversions refuse it (false or EConvertError) and never read past it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "rtl/Currency.h"
#include "rtl/SysUtils.h"

struct TBcd {
  uint8_t Precision = 0;
  uint8_t SignSpecialPlaces = 0;
  uint8_t Fraction[32] = {};
};
static_assert(sizeof(TBcd) == 34, "TBcd is the 34-byte record of BCD fields");

namespace zyl {
// Writes curr with `precision` digits, `decimals` of them after the point (rounded half
// away from zero when fewer than four); false when the value does not fit.
bool CurrToBCD(Currency curr, TBcd& bcd, int precision = 32, int decimals = 4);
// Reads the value rounded half to even to four places; false when the record is malformed
// or the value is beyond the currency range.
bool BCDToCurr(const TBcd& bcd, Currency& curr);

// Shortest text ("-12.3456", "0.5", "100"); EConvertError for a malformed record.
std::string BcdToStr(const TBcd& bcd, const TFormatSettings& fs = FormatSettings);
// Decimal text as StrToFloat reads it, kept exactly; EConvertError
// "'%s' is not a valid BCD value" when it is not a number or needs more than 64 digits.
TBcd StrToBcd(std::string_view s, const TFormatSettings& fs = FormatSettings);
bool TryStrToBcd(std::string_view s, TBcd& bcd, const TFormatSettings& fs = FormatSettings);

// Nearest double; EConvertError for a malformed record.
double BcdToDouble(const TBcd& bcd);
// The value to 15 significant digits (as FloatToStr shows it); EConvertError for NaN,
// infinities and magnitudes of 1E64 and more.
TBcd DoubleToBcd(double v);

// Sign of a - b by value (12.50 equals 12.5); EConvertError for a malformed record.
int BcdCompare(const TBcd& a, const TBcd& b);
}  // namespace zyl
