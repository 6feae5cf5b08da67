// Currency: a 64-bit integer scaled by 10 000 (four decimal places).
#pragma once

#include <cmath>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "rtl/SysUtils.h"

class Currency {
 public:
  static constexpr int64_t Scale = 10000;

  constexpr Currency() = default;
  // Rounds to the nearest 1/10000, halves to even, as the stored value requires.
  static Currency FromDouble(double v) {
    Currency c;
    c.FValue = static_cast<int64_t>(std::nearbyint(v * Scale));
    return c;
  }
  static constexpr Currency FromInt64(int64_t whole) {
    Currency c;
    c.FValue = whole * Scale;
    return c;
  }
  static constexpr Currency FromScaled(int64_t scaled) {
    Currency c;
    c.FValue = scaled;
    return c;
  }

  constexpr int64_t Scaled() const { return FValue; }
  double ToDouble() const { return static_cast<double>(FValue) / Scale; }

  constexpr auto operator<=>(const Currency&) const = default;
  constexpr Currency operator-() const { return FromScaled(-FValue); }
  constexpr Currency operator+(Currency o) const { return FromScaled(FValue + o.FValue); }
  constexpr Currency operator-(Currency o) const { return FromScaled(FValue - o.FValue); }
  Currency operator*(Currency o) const { return FromDouble(ToDouble() * o.ToDouble()); }
  Currency operator/(Currency o) const { return FromDouble(ToDouble() / o.ToDouble()); }

 private:
  int64_t FValue = 0;
};

namespace zyl {
// ---- text conversions, exact (the digits come from the scaled integer, never a double)
// Shortest text: "12.3456", "-0.5", "100".
std::string CurrToStr(Currency v, const TFormatSettings& fs = FormatSettings);
// Like FloatToStrF with 19 significant digits: ffFixed, ffNumber, ffCurrency use `digits`
// places; ffGeneral and ffExponent as for floats.
std::string CurrToStrF(Currency v, TFloatFormat format, int digits,
                       const TFormatSettings& fs = FormatSettings);
// Text as StrToFloat reads it, rounded half to even to four places; EConvertError
// "'%s' is not a valid floating point value" when it is not a number or does not fit.
Currency StrToCurr(std::string_view s, const TFormatSettings& fs = FormatSettings);
bool TryStrToCurr(std::string_view s, Currency& v, const TFormatSettings& fs = FormatSettings);
}  // namespace zyl
