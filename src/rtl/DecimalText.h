// Decimal digit strings: the exact intermediate form of float, currency and BCD text.
//
// A TDecimalText is a sign, significant digits and a decimal exponent:
//   value = (Negative ? -1 : +1) x 0.Digits x 10^Exponent
// Invariants:
//   1. Digits holds only '0'..'9', never a leading or a trailing '0'.
//   2. Zero is the empty Digits with Exponent 0 (its sign is kept but never printed).
// Numbers reach text through this form only, so every format rounds and prints one way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "rtl/SysUtils.h"

struct TDecimalText {
  bool Negative = false;
  std::string Digits;
  int Exponent = 0;

  bool IsZero() const { return Digits.empty(); }
  // Digits before the decimal point (0 for values below 1).
  int IntegerDigits() const { return Exponent > 0 ? Exponent : 0; }
};

namespace zyl {
// The finite value v correctly rounded to `precision` (1 or more) significant digits.
TDecimalText DoubleToDecimal(double v, int precision);
// Exactly scaled x 10^-scale.
TDecimalText ScaledToDecimal(int64_t scaled, int scale);

// Restores invariants 1 and 2 after digits were written freely (leading zeros and all).
void NormalizeDecimal(TDecimalText& d);
// Sign of a - b.
int CompareDecimal(const TDecimalText& a, const TDecimalText& b);

// Round half away from zero to at most `count` significant digits / `decimals` places.
void RoundSignificant(TDecimalText& d, int count);
void RoundDecimals(TDecimalText& d, int decimals);

// The digits of the integer part ("0" when there is none) and of the first `decimals`
// places after the point (zero padded); d must already be rounded to `decimals` places.
std::string IntegerPart(const TDecimalText& d);
std::string FractionPart(const TDecimalText& d, int decimals);
// Inserts sep between groups of three digits, counting from the right.
std::string GroupThousands(std::string_view digits, char sep);
// "E" then the exponent: a sign ('+' only when forceSign) and at least minDigits digits.
std::string ExponentText(int exponent, bool forceSign, int minDigits);

// Renders d as FloatToStrF does (NaN and infinities are the caller's business).
std::string FormatDecimal(TDecimalText d, TFloatFormat format, int precision, int digits,
                          const TFormatSettings& fs);

// Parses "[blanks][+|-]digits[sep[digits]][(E|e)[+|-]digits][blanks]" (digits may also
// all follow the separator); the exponent part only when allowExponent. Blanks are
// characters up to ' '. False for anything else.
bool ParseDecimal(std::string_view s, char decimalSep, bool allowExponent, TDecimalText& out);
// Nearest double; false when the magnitude is beyond the double range.
bool DecimalToDouble(const TDecimalText& d, double& v);
// d x 10^scale rounded half to even into an int64; false when it does not fit.
bool DecimalToScaled(const TDecimalText& d, int scale, int64_t& scaled);
}  // namespace zyl
