/*
 * Converts packed decimal records to and from currency, text and double, with TDecimalText (a
 * sign, digits and a decimal exponent) as the form in between. Reading starts in BcdToDecimal,
 * which refuses a malformed record; CheckedDecimal turns that refusal into an exception for the
 * functions that have no bool result. Writing ends in DecimalToBcd, which assigns the caller's
 * record only once the whole value is known to fit.
 */
#include "rtl/FMTBcd.h"

#include <algorithm>
#include <cmath>

#include "rtl/DecimalText.h"
#include "rtl/Exceptions.h"
#include "rtl/Format.h"

using namespace zyl;

namespace {

constexpr int kMaxDigits = 64;
constexpr int kMaxPlaces = 63;
constexpr uint8_t kSignBit = 0x80;
constexpr uint8_t kReservedBit = 0x40;
constexpr uint8_t kPlacesMask = 0x3F;

// After a false result d may be half filled and must not be used. Precision 4 with 2 places and
// the hex bytes 12 50 gives the digits 1250 and the exponent 2, which is 12.5.
bool BcdToDecimal(const TBcd& bcd, TDecimalText& d) {
  int precision = bcd.Precision;
  int places = bcd.SignSpecialPlaces & kPlacesMask;
  if (precision > kMaxDigits || places > precision || (bcd.SignSpecialPlaces & kReservedBit))
    return false;
  d = TDecimalText{};
  d.Negative = (bcd.SignSpecialPlaces & kSignBit) != 0;
  for (int k = 0; k < precision; ++k) {
    uint8_t byte = bcd.Fraction[k / 2];
    int digit = k % 2 == 0 ? byte >> 4 : byte & 0x0F;
    if (digit > 9) return false;
    d.Digits += static_cast<char>('0' + digit);
  }
  d.Exponent = precision - places;
  NormalizeDecimal(d);
  return true;
}

// Writes d with exactly `precision` digits and `places` places; d is rounded to the places.
bool DecimalToBcd(TDecimalText d, int precision, int places, TBcd& bcd) {
  if (precision < 1 || precision > kMaxDigits || places < 0 || places > kMaxPlaces ||
      places > precision)
    return false;
  // Rounding comes before the size check because a carry can add an integer digit: 9.99 at one
  // place becomes 10.0 and then needs two.
  RoundDecimals(d, places);
  if (d.IntegerDigits() > precision - places) return false;
  // A value below one takes up no integer digit, so 0.5 fits a record of one digit and one place.
  std::string digits = d.IntegerDigits() > 0 ? IntegerPart(d) : "";
  // The check above keeps this count from going below zero. 12.5 at precision 6 with 2 places
  // becomes "0012" followed by "50".
  digits.insert(0, static_cast<size_t>(precision - places) - digits.size(), '0');
  digits += FractionPart(d, places);
  TBcd out;
  out.Precision = static_cast<uint8_t>(precision);
  out.SignSpecialPlaces = static_cast<uint8_t>(places | (d.Negative && !d.IsZero() ? kSignBit : 0));
  for (int k = 0; k < precision; ++k) {
    uint8_t digit = static_cast<uint8_t>(digits[static_cast<size_t>(k)] - '0');
    out.Fraction[k / 2] |= k % 2 == 0 ? static_cast<uint8_t>(digit << 4) : digit;
  }
  bcd = out;
  return true;
}

// The smallest record that holds d exactly.
bool DecimalToTightBcd(const TDecimalText& d, TBcd& bcd) {
  // 1.25 has the digits 125 and the exponent 1, hence 3 - 1 = 2 places and a precision of 3. Zero
  // still gets one digit.
  int places = std::max(0, static_cast<int>(d.Digits.size()) - d.Exponent);
  int precision = std::max(d.IntegerDigits() + places, 1);
  return DecimalToBcd(d, precision, places, bcd);
}

TDecimalText CheckedDecimal(const TBcd& bcd) {
  TDecimalText d;
  if (!BcdToDecimal(bcd, d))
    throw EConvertError(Format("Invalid BCD value (precision %d, places %d)",
                               {bcd.Precision, bcd.SignSpecialPlaces & kPlacesMask}));
  return d;
}

}  // namespace

bool zyl::CurrToBCD(Currency curr, TBcd& bcd, int precision, int decimals) {
  return DecimalToBcd(ScaledToDecimal(curr.Scaled(), 4), precision, decimals, bcd);
}

bool zyl::BCDToCurr(const TBcd& bcd, Currency& curr) {
  TDecimalText d;
  int64_t scaled;
  if (!BcdToDecimal(bcd, d) || !DecimalToScaled(d, 4, scaled)) return false;
  curr = Currency::FromScaled(scaled);
  return true;
}

std::string zyl::BcdToStr(const TBcd& bcd, const TFormatSettings& fs) {
  TDecimalText d = CheckedDecimal(bcd);
  int places = std::max(0, static_cast<int>(d.Digits.size()) - d.Exponent);
  std::string out = (d.Negative && !d.IsZero() ? "-" : "") + IntegerPart(d);
  if (places > 0) out += fs.DecimalSeparator + FractionPart(d, places);
  return out;
}

bool zyl::TryStrToBcd(std::string_view s, TBcd& bcd, const TFormatSettings& fs) {
  TDecimalText d;
  return ParseDecimal(s, fs.DecimalSeparator, true, d) && DecimalToTightBcd(d, bcd);
}

TBcd zyl::StrToBcd(std::string_view s, const TFormatSettings& fs) {
  TBcd bcd;
  if (!TryStrToBcd(s, bcd, fs)) throw EConvertError(Format("'%s' is not a valid BCD value", {s}));
  return bcd;
}

double zyl::BcdToDouble(const TBcd& bcd) {
  double v = 0;
  DecimalToDouble(CheckedDecimal(bcd), v);  // 64 digits never leave the double range
  return v;
}

TBcd zyl::DoubleToBcd(double v) {
  TBcd bcd;
  TDecimalText d;
  if (std::isfinite(v)) {
    d = DoubleToDecimal(v, 15);
    // The places field has six bits, so finer digits are rounded away here instead of making the
    // conversion fail.
    RoundDecimals(d, kMaxPlaces);
  }
  if (!std::isfinite(v) || !DecimalToTightBcd(d, bcd))
    throw EConvertError(Format("'%s' is not a valid BCD value", {FloatToStr(v)}));
  return bcd;
}

int zyl::BcdCompare(const TBcd& a, const TBcd& b) {
  return CompareDecimal(CheckedDecimal(a), CheckedDecimal(b));
}
