// Integers, Booleans, floats and currency to text and back.
#include <algorithm>
#include <cmath>
#include <limits>

#include "rtl/Currency.h"
#include "rtl/DecimalText.h"
#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "rtl/SysUtils.h"

using namespace zyl;

namespace {

bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

// Returns -1 for a character that is no hex digit. Setting bit 0x20 folds "A".."F" onto "a".."f",
// so one range test covers both cases.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(c | 0x20);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

struct TParsedInteger {
  bool Negative = false;
  bool Hex = false;
  uint64_t Magnitude = 0;
};

// "[blanks][+|-](digits | $hex | 0xhex)[blanks]" with a magnitude that fits 64 bits.
bool ParseInteger(std::string_view s, TParsedInteger& out) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  // Built in a local so that out keeps its old value when the text is refused.
  TParsedInteger p;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    p.Negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (!s.empty() && s[0] == '$') {
    p.Hex = true;
    s.remove_prefix(1);
  } else if (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    p.Hex = true;
    s.remove_prefix(2);
  }
  // A lone sign, "$" or "0x" ends up here with no digits left.
  if (s.empty()) return false;
  const uint64_t base = p.Hex ? 16 : 10;
  for (char c : s) {
    int digit = HexValue(c);
    // HexValue also accepts letters, so the comparison with base is what refuses "12a" as decimal
    // text.
    if (digit < 0 || static_cast<uint64_t>(digit) >= base) return false;
    // Tests for overflow before multiplying, since the product would wrap silently. With
    // 1844674407370955161 read so far, a further 5 gives exactly 2^64 - 1 and passes, while a 6 is
    // refused.
    if (p.Magnitude > (std::numeric_limits<uint64_t>::max() - digit) / base) return false;
    p.Magnitude = p.Magnitude * base + static_cast<uint64_t>(digit);
  }
  out = p;
  return true;
}

// Decimal text must fit [-2^(bits-1), 2^(bits-1) - 1]; hexadecimal text is a bit pattern
// of up to `bits` bits.
bool ToSigned(const TParsedInteger& p, int bits, int64_t& v) {
  const uint64_t top = uint64_t{1} << (bits - 1);
  if (p.Hex) {
    // For 32 bits top * 2 - 1 is $FFFFFFFF. At 64 bits any parsed magnitude fits, so the test is
    // skipped.
    if (bits < 64 && p.Magnitude > top * 2 - 1) return false;
    // A minus sign negates the pattern modulo 2^bits. For 32 bits "$FFFFFFFF" gives -1: flipping
    // the top bit leaves $7FFFFFFF, and subtracting 2^31 from that gives -1. "-$1" arrives at the
    // same pattern and value.
    uint64_t pattern = p.Negative ? 0 - p.Magnitude : p.Magnitude;
    if (bits < 64) pattern &= top * 2 - 1;
    // Sign-extend the pattern from `bits` bits.
    v = static_cast<int64_t>((pattern ^ top) - top);
    return true;
  }
  // The negative side reaches one further: for 32 bits 2147483648 is accepted only with a minus
  // sign.
  if (p.Magnitude > (p.Negative ? top : top - 1)) return false;
  // Negated while still unsigned, because the magnitude 2^63 has no positive int64_t counterpart.
  v = p.Negative ? static_cast<int64_t>(0 - p.Magnitude) : static_cast<int64_t>(p.Magnitude);
  return true;
}

[[noreturn]] void NotInteger(std::string_view s) {
  throw EConvertError(Format("'%s' is not a valid integer value", {s}));
}
[[noreturn]] void NotFloat(std::string_view s) {
  throw EConvertError(Format("'%s' is not a valid floating point value", {s}));
}

}  // namespace

// ---- integers

std::string zyl::IntToStr(int64_t v) {
  return std::to_string(v);
}
std::string zyl::UIntToStr(uint64_t v) {
  return std::to_string(v);
}

// Digits come out lowest first and are put in front. The loop body runs at least once, so zero
// gives "0". The digits argument is a minimum width: 255 with 4 gives "00FF", and longer results
// are not cut.
std::string zyl::IntToHex(uint64_t v, int digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  do {
    out.insert(out.begin(), kHex[v & 15]);
    v >>= 4;
  } while (v);
  // Compared as int, so a negative width adds nothing instead of turning into a huge unsigned
  // count.
  if (static_cast<int>(out.size()) < digits) out.insert(0, digits - out.size(), '0');
  return out;
}

bool zyl::TryStrToInt64(std::string_view s, int64_t& v) {
  TParsedInteger p;
  return ParseInteger(s, p) && ToSigned(p, 64, v);
}

bool zyl::TryStrToInt(std::string_view s, int32_t& v) {
  TParsedInteger p;
  int64_t wide;
  if (!ParseInteger(s, p) || !ToSigned(p, 32, wide)) return false;
  // ToSigned has already held the value to 32 bits, so the cast loses nothing. On failure v is
  // left as it was.
  v = static_cast<int32_t>(wide);
  return true;
}

int32_t zyl::StrToInt(std::string_view s) {
  int32_t v;
  // NotInteger does not return, so v is read only after a successful parse has set it.
  if (!TryStrToInt(s, v)) NotInteger(s);
  return v;
}

int64_t zyl::StrToInt64(std::string_view s) {
  int64_t v;
  if (!TryStrToInt64(s, v)) NotInteger(s);
  return v;
}

int32_t zyl::StrToIntDef(std::string_view s, int32_t def) {
  int32_t v;
  // The default stands in for numbers outside the 32-bit range as well as for malformed text.
  return TryStrToInt(s, v) ? v : def;
}

// ---- Booleans

std::string zyl::BoolToStr(bool v, bool useBoolStrs) {
  if (useBoolStrs) return v ? "True" : "False";
  return v ? "-1" : "0";
}

bool zyl::TryStrToBool(std::string_view s, bool& v) {
  if (SameText(s, "True")) {
    v = true;
  } else if (SameText(s, "False")) {
    v = false;
  } else {
    // Other texts are read as a number with the global FormatSettings, and anything but zero
    // counts as true. That covers the "-1" and "0" which BoolToStr writes by default.
    double d;
    if (!TryStrToFloat(s, d)) return false;
    v = d != 0;
  }
  return true;
}

bool zyl::StrToBool(std::string_view s) {
  bool v;
  if (!TryStrToBool(s, v)) throw EConvertError(Format("'%s' is not a valid boolean value", {s}));
  return v;
}

// ---- floating point

std::string zyl::FloatToStrF(double v, TFloatFormat format, int precision, int digits,
                             const TFormatSettings& fs) {
  // NaN and the infinities have no decimal digits, so they are answered before the conversion and
  // ignore the format and settings.
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
  precision = std::clamp(precision, 1, 18);
  return FormatDecimal(DoubleToDecimal(v, precision), format, precision, digits, fs);
}

std::string zyl::FloatToStrF(double v, TFloatFormat format, int precision, int digits) {
  return FloatToStrF(v, format, precision, digits, FormatSettings);
}

std::string zyl::FloatToStr(double v, const TFormatSettings& fs) {
  // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 shows as 0.3. The price is
  // that neighbouring doubles can share one text, so reading it back may not give the identical
  // value.
  return FloatToStrF(v, ffGeneral, 15, 0, fs);
}
std::string zyl::FloatToStr(double v) {
  return FloatToStr(v, FormatSettings);
}

bool zyl::TryStrToFloat(std::string_view s, double& v, const TFormatSettings& fs) {
  TDecimalText d;
  // Parsing checks the form of the text and the conversion may still refuse the number; both must
  // succeed. Of fs only the decimal separator is used.
  return ParseDecimal(s, fs.DecimalSeparator, true, d) && DecimalToDouble(d, v);
}
bool zyl::TryStrToFloat(std::string_view s, double& v) {
  return TryStrToFloat(s, v, FormatSettings);
}

double zyl::StrToFloat(std::string_view s, const TFormatSettings& fs) {
  double v;
  if (!TryStrToFloat(s, v, fs)) NotFloat(s);
  return v;
}
double zyl::StrToFloat(std::string_view s) {
  return StrToFloat(s, FormatSettings);
}

// ---- currency

// Nineteen significant digits hold every currency value exactly.
constexpr int kCurrencyPrecision = 19;

std::string zyl::CurrToStr(Currency v, const TFormatSettings& fs) {
  // The scaled integer goes straight to decimal digits with four places, so 12.5 travels as 125000
  // and never passes through a double, which could not hold large amounts exactly.
  return FormatDecimal(ScaledToDecimal(v.Scaled(), 4), ffGeneral, kCurrencyPrecision, 0, fs);
}

std::string zyl::CurrToStrF(Currency v, TFloatFormat format, int digits,
                            const TFormatSettings& fs) {
  return FormatDecimal(ScaledToDecimal(v.Scaled(), 4), format, kCurrencyPrecision, digits, fs);
}

bool zyl::TryStrToCurr(std::string_view s, Currency& v, const TFormatSettings& fs) {
  TDecimalText d;
  int64_t scaled;
  // The text is scaled to four decimals without a double in between, and v is assigned only once
  // both steps succeed.
  if (!ParseDecimal(s, fs.DecimalSeparator, true, d) || !DecimalToScaled(d, 4, scaled))
    return false;
  v = Currency::FromScaled(scaled);
  return true;
}

Currency zyl::StrToCurr(std::string_view s, const TFormatSettings& fs) {
  Currency v;
  // Bad currency text raises the same message as bad floating point text.
  if (!TryStrToCurr(s, v, fs)) NotFloat(s);
  return v;
}
