// Currency: a 64-bit integer scaled by 10 000 (four decimal places).
#pragma once

#include <cmath>
#include <compare>
#include <cstdint>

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
