/*
 * Moves numbers between binary values and text by way of a normalised digit string with a decimal
 * exponent. Doubles and scaled integers are turned into that form, rounded on the digits
 * themselves and laid out by FormatDecimal; text takes the reverse path through ParseDecimal to
 * DecimalToDouble or DecimalToScaled. Comparison, zero tests and rounding rely on Normalize having
 * run after digits were built or cut. Parsing and conversion failures come back as false with the
 * output argument left unchanged.
 */
#include "rtl/DecimalText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

using namespace zyl;

namespace {

bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Restores invariants 1 and 2 after digits were added or cut.
void Normalize(TDecimalText& d) {
  // Dropping a leading zero moves the point, so Exponent falls with it, while trailing zeros carry
  // no value: "00120" with Exponent 3 becomes "12" with Exponent 1, still 1.2.
  size_t lead = d.Digits.find_first_not_of('0');
  if (lead == std::string::npos) {
    d.Digits.clear();
    d.Exponent = 0;
    return;
  }
  d.Digits.erase(0, lead);
  d.Exponent -= static_cast<int>(lead);
  d.Digits.erase(d.Digits.find_last_not_of('0') + 1);
}

// Keeps the first `keep` digits, rounding half away from zero on the digit after them.
void RoundAt(TDecimalText& d, int keep) {
  // With keep negative, the digit that decides the rounding is an implied zero, so the result is
  // zero. With keep 0 the first digit still decides: 0.6 becomes 1 through the carry below.
  if (keep < 0 || static_cast<size_t>(keep) >= d.Digits.size()) {
    if (keep < 0) d.Digits.clear();
    Normalize(d);
    return;
  }
  bool up = d.Digits[static_cast<size_t>(keep)] >= '5';
  d.Digits.resize(static_cast<size_t>(keep));
  if (up) {
    int i = keep - 1;
    while (i >= 0 && d.Digits[static_cast<size_t>(i)] == '9')
      d.Digits[static_cast<size_t>(i--)] = '0';
    // The carry ran past the top digit: 9.96 ("996", Exponent 1) kept to two digits goes "99",
    // "00", then "100" with Exponent 2, which Normalize trims to "1".
    if (i < 0) {
      d.Digits.insert(0, 1, '1');
      ++d.Exponent;
    } else {
      ++d.Digits[static_cast<size_t>(i)];
    }
  }
  Normalize(d);
}

// Must be asked after rounding, so that a negative value rounded to zero prints without a minus.
std::string Sign(const TDecimalText& d) {
  return d.Negative && !d.IsZero() ? "-" : "";
}

// Places the currency string around an amount by CurrencyFormat / NegCurrFormat.
std::string PlaceCurrency(const std::string& amount, bool negative, const TFormatSettings& fs) {
  const std::string& c = fs.CurrencyString;
  if (!negative) {
    switch (fs.CurrencyFormat) {
      case 1: return amount + c;
      case 2: return c + " " + amount;
      case 3: return amount + " " + c;
      default: return c + amount;
    }
  }
  // The amount arrives without a sign, so each pattern supplies its own minus or parentheses; 0
  // and values outside 1..15 take the default.
  switch (fs.NegCurrFormat) {
    case 1: return "-" + c + amount;
    case 2: return c + "-" + amount;
    case 3: return c + amount + "-";
    case 4: return "(" + amount + c + ")";
    case 5: return "-" + amount + c;
    case 6: return amount + "-" + c;
    case 7: return amount + c + "-";
    case 8: return "-" + amount + " " + c;
    case 9: return "-" + c + " " + amount;
    case 10: return amount + " " + c + "-";
    case 11: return c + " " + amount + "-";
    case 12: return c + " -" + amount;
    case 13: return amount + "- " + c;
    case 14: return "(" + c + " " + amount + ")";
    case 15: return "(" + amount + " " + c + ")";
    default: return "(" + c + amount + ")";
  }
}

}  // namespace

TDecimalText zyl::DoubleToDecimal(double v, int precision) {
  precision = std::clamp(precision, 1, 40);
  TDecimalText d;
  d.Negative = std::signbit(v);
  // Infinities and NaN leave here with empty digits, just like zero, so a caller has to tell them
  // apart beforehand.
  if (v == 0 || !std::isfinite(v)) return d;
  // Scientific text "d.ddde+xx": correctly rounded and independent of the C locale.
  char buf[80];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific,
                           precision - 1);
  std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
  size_t e = text.find('e');
  for (char c : text.substr(0, e))
    if (c != '.') d.Digits += c;
  std::string_view ex = text.substr(e + 1);
  bool negExp = ex[0] == '-';
  int exp10 = 0;
  std::from_chars(ex.data() + 1, ex.data() + ex.size(), exp10);
  // Scientific text has one digit before the point and this form has none, hence the extra one:
  // 1234.5 gives "1.2345e+03", so Digits "12345" and Exponent 4.
  d.Exponent = (negExp ? -exp10 : exp10) + 1;
  Normalize(d);
  return d;
}

TDecimalText zyl::ScaledToDecimal(int64_t scaled, int scale) {
  TDecimalText d;
  d.Negative = scaled < 0;
  // Negating in unsigned arithmetic also gives the magnitude of the lowest int64, 2^63, which
  // int64 itself cannot hold.
  uint64_t mag = d.Negative ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  d.Digits = std::to_string(mag);
  d.Exponent = static_cast<int>(d.Digits.size()) - scale;
  Normalize(d);
  return d;
}

void zyl::NormalizeDecimal(TDecimalText& d) {
  Normalize(d);
}

int zyl::CompareDecimal(const TDecimalText& a, const TDecimalText& b) {
  int sa = a.IsZero() ? 0 : (a.Negative ? -1 : 1);
  int sb = b.IsZero() ? 0 : (b.Negative ? -1 : 1);
  if (sa != sb || sa == 0) return sa < sb ? -1 : (sa > sb ? 1 : 0);
  // The first digit is never zero, so a larger Exponent means a larger magnitude. At equal
  // exponents plain string order is numeric order, a prefix such as "12" sorting before "123".
  // Multiplying by the sign reverses the result for negatives.
  int mag = a.Exponent != b.Exponent ? (a.Exponent < b.Exponent ? -1 : 1)
                                     : (a.Digits < b.Digits ? -1 : (a.Digits > b.Digits ? 1 : 0));
  return sa * mag;
}

void zyl::RoundSignificant(TDecimalText& d, int count) {
  RoundAt(d, std::max(count, 0));
}

void zyl::RoundDecimals(TDecimalText& d, int decimals) {
  // Exponent + decimals is the count of digits to keep. For 0.006 at two places that is -2 + 2 =
  // 0, and the '6' rounds up to 0.01; 0.004 becomes zero.
  if (!d.IsZero()) RoundAt(d, d.Exponent + decimals);
}

std::string zyl::IntegerPart(const TDecimalText& d) {
  if (d.Exponent <= 0) return "0";
  size_t n = static_cast<size_t>(d.Exponent);
  std::string s = d.Digits.substr(0, n);
  // Trailing zeros are not stored, so 1200 is "12" with Exponent 4 and gets them back here.
  s.append(n - s.size(), '0');
  return s;
}

std::string zyl::FractionPart(const TDecimalText& d, int decimals) {
  std::string s;
  // A negative Exponent stands for zeros right after the point: 0.05 is "5" with Exponent -1 and
  // yields "05". The final resize pads, or cuts without rounding.
  if (d.Exponent < 0) s.assign(static_cast<size_t>(-d.Exponent), '0');
  if (static_cast<int>(d.Digits.size()) > d.Exponent)
    s += d.Digits.substr(static_cast<size_t>(std::max(d.Exponent, 0)));
  s.resize(static_cast<size_t>(std::max(decimals, 0)), '0');
  return s;
}

std::string zyl::GroupThousands(std::string_view digits, char sep) {
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += sep;
    out += digits[i];
  }
  return out;
}

std::string zyl::ExponentText(int exponent, bool forceSign, int minDigits) {
  // Widened before negation, since the lowest int has no positive counterpart.
  std::string digits = std::to_string(exponent < 0 ? -static_cast<int64_t>(exponent) : exponent);
  if (static_cast<int>(digits.size()) < minDigits)
    digits.insert(0, static_cast<size_t>(minDigits) - digits.size(), '0');
  std::string out = "E";
  if (exponent < 0)
    out += '-';
  else if (forceSign)
    out += '+';
  return out + digits;
}

std::string zyl::FormatDecimal(TDecimalText d, TFloatFormat format, int precision, int digits,
                               const TFormatSettings& fs) {
  precision = std::max(precision, 1);
  RoundSignificant(d, precision);
  const char sep = fs.DecimalSeparator;
  switch (format) {
    case ffGeneral: {
      if (d.IsZero()) return "0";
      // 0.00001 has Exponent -4 and stays in plain notation; 0.000001 has -5 and prints as 1E-6
      // when digits is 0.
      if (d.Exponent > precision || d.Exponent < -4) {
        std::string mant = d.Digits.substr(0, 1);
        if (d.Digits.size() > 1) mant += sep + d.Digits.substr(1);
        return Sign(d) + mant + ExponentText(d.Exponent - 1, false, std::clamp(digits, 0, 4));
      }
      int places = static_cast<int>(d.Digits.size()) - d.Exponent;
      std::string out = Sign(d) + IntegerPart(d);
      if (places > 0) out += sep + FractionPart(d, places);
      return out;
    }
    case ffExponent: {
      std::string mant = d.Digits;
      mant.resize(static_cast<size_t>(precision), '0');
      std::string out = Sign(d) + mant.substr(0, 1);
      if (precision > 1) out += sep + mant.substr(1);
      // Zero is stored with Exponent 0, so subtracting one would print it with an exponent of -1.
      return out + ExponentText(d.IsZero() ? 0 : d.Exponent - 1, true, std::clamp(digits, 0, 4));
    }
    default: {
      // More integer digits than the precision covers would be shown as padding zeros, so fixed,
      // number and currency layouts all switch to scientific form.
      if (d.Exponent > precision) return FormatDecimal(d, ffExponent, precision, digits, fs);
      digits = std::clamp(digits, 0, 18);
      RoundDecimals(d, digits);
      std::string amount = IntegerPart(d);
      if (format != ffFixed) amount = GroupThousands(amount, fs.ThousandSeparator);
      if (digits > 0) amount += sep + FractionPart(d, digits);
      // The sign is read after RoundDecimals, so -0.004 at two places is laid out as a positive
      // zero.
      if (format == ffCurrency) return PlaceCurrency(amount, !Sign(d).empty(), fs);
      return Sign(d) + amount;
    }
  }
}

bool zyl::ParseDecimal(std::string_view s, char decimalSep, bool allowExponent, TDecimalText& out) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  size_t i = 0;
  TDecimalText d;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) d.Negative = s[i++] == '-';
  int intDigits = 0;
  // Leading zeros are counted too; Normalize later takes them off both sides, so "007.5" goes from
  // "0075" with Exponent 3 to "75" with Exponent 1.
  for (; i < s.size() && IsDigit(s[i]); ++i, ++intDigits) d.Digits += s[i];
  if (i < s.size() && s[i] == decimalSep)
    for (++i; i < s.size() && IsDigit(s[i]); ++i) d.Digits += s[i];
  // A digit is needed on at least one side of the separator: "5." and ".5" pass, a lone separator
  // or sign does not.
  if (d.Digits.empty()) return false;
  // Saturating: beyond a million the value is out of every range anyway.
  constexpr int kExpCap = 1000000;
  int exp10 = 0;
  if (allowExponent && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool negExp = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negExp = s[i++] == '-';
    if (i >= s.size() || !IsDigit(s[i])) return false;
    for (; i < s.size() && IsDigit(s[i]); ++i) exp10 = std::min(exp10 * 10 + (s[i] - '0'), kExpCap);
    if (negExp) exp10 = -exp10;
  }
  if (i != s.size()) return false;
  // Bounds both lengths so that the int arithmetic on Exponent cannot overflow.
  if (intDigits > kExpCap || d.Digits.size() > static_cast<size_t>(kExpCap)) return false;
  d.Exponent = intDigits + exp10;
  Normalize(d);
  out = std::move(d);
  return true;
}

bool zyl::DecimalToDouble(const TDecimalText& d, double& v) {
  double sign = d.Negative ? -1.0 : 1.0;
  // Every double lies between 1E-324 and 1E309: outside, the answer is known.
  if (d.IsZero() || d.Exponent < -330) {
    v = sign * 0.0;
    return true;
  }
  if (d.Exponent > 310) return false;
  std::string text = "0." + d.Digits + "e" + std::to_string(d.Exponent);
  double mag = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), mag);
  if (res.ec == std::errc::result_out_of_range) {
    // from_chars reports overflow and underflow with the same code; the sign of the exponent tells
    // which one it was.
    if (d.Exponent > 0) return false;
    // Below the smallest subnormal: the nearest double is zero.
    mag = 0;
  } else if (res.ec != std::errc()) {
    return false;
  }
  if (std::isinf(mag)) return false;
  v = sign * mag;
  return true;
}

bool zyl::DecimalToScaled(const TDecimalText& d, int scale, int64_t& scaled) {
  if (d.IsZero()) {
    scaled = 0;
    return true;
  }
  int keep = d.Exponent + scale;  // digits of the integer d x 10^scale
  // The largest int64 has 19 digits, and the first digit here is non-zero, so 20 or more cannot
  // fit.
  if (keep > 19) return false;
  uint64_t mag = 0;
  for (int i = 0; i < keep; ++i) {
    size_t k = static_cast<size_t>(i);
    int digit = k < d.Digits.size() ? d.Digits[k] - '0' : 0;
    if (mag > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
    mag = mag * 10 + static_cast<uint64_t>(digit);
  }
  // Halves to even, as the currency type rounds everywhere else.
  if (keep >= 0 && static_cast<size_t>(keep) < d.Digits.size()) {
    char first = d.Digits[static_cast<size_t>(keep)];
    bool more = d.Digits.size() > static_cast<size_t>(keep) + 1;  // non-zero by invariant 1
    if (first > '5' || (first == '5' && (more || (mag & 1)))) ++mag;
  }
  // The negative side reaches one further, to 2^63; negating while still unsigned lets that value
  // through.
  uint64_t limit = d.Negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (mag > limit) return false;
  scaled = d.Negative ? static_cast<int64_t>(0 - mag) : static_cast<int64_t>(mag);
  return true;
}
