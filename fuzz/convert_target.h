// Entry point of the text conversion fuzzer: numbers, currency, BCD, dates and times read
// from text, file-name masks and float format masks. The libFuzzer program calls it with
// generated inputs; the rtl tests replay the seed corpus (fuzz/corpus/convert/) through it.
// It returns 0, and aborts when a property does not hold.
//
// Input: byte 0 selects the conversion (its value mod 8: 0 float, 1 currency, 2 BCD, 3 date,
// 4 time, 5 date and time, 6 file-name mask, 7 float format mask and integers) and, by bit 3,
// the settings (clear: the invariant ones; set: "," decimals, "." dates, 24-hour times). The
// rest is the text; for a file-name mask the text before the first NUL byte is the mask and
// the text after it the name to match.
#pragma once

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "rtl/Currency.h"
#include "rtl/Exceptions.h"
#include "rtl/FMTBcd.h"
#include "rtl/Masks.h"
#include "rtl/SysUtils.h"

namespace zylfuzz {

inline const TFormatSettings& ConvertSettings(bool european) {
  static const TFormatSettings invariant = TFormatSettings::Invariant();
  static const TFormatSettings other = [] {
    TFormatSettings fs = TFormatSettings::Invariant();
    fs.DecimalSeparator = ',';
    fs.ThousandSeparator = '.';
    fs.DateSeparator = '.';
    fs.ShortDateFormat = "dd.MM.yyyy";
    fs.ShortTimeFormat = "hh:mm";
    fs.LongTimeFormat = "hh:mm:ss";
    return fs;
  }();
  return european ? other : invariant;
}

// The same double, NaN equal to NaN.
inline bool SameDouble(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

inline bool CloseTo(double a, double b) {
  return std::fabs(a - b) <= std::fabs(b) * 1e-14 + 1e-300;
}

// Parses with the "Try" form and with the raising form: both agree, the raising form raises
// EConvertError only. Returns whether the text was read.
template <typename T, typename TryFn, typename RaiseFn>
bool ParseBothWays(T& out, TryFn tryParse, RaiseFn parse) {
  const bool ok = tryParse(out);
  try {
    T again = parse();
    ZYL_FUZZ_CHECK(ok);
    if constexpr (std::is_same_v<T, double>)
      ZYL_FUZZ_CHECK(SameDouble(again, out));
    else
      ZYL_FUZZ_CHECK(std::memcmp(&again, &out, sizeof(T)) == 0);
  } catch (const EConvertError&) {
    ZYL_FUZZ_CHECK(!ok);
  }
  return ok;
}

inline void FuzzFloat(std::string_view s, const TFormatSettings& fs) {
  double v = 0;
  if (!ParseBothWays(
          v, [&](double& d) { return zyl::TryStrToFloat(s, d, fs); },
          [&] { return zyl::StrToFloat(s, fs); }))
    return;
  if (!std::isfinite(v) || (v != 0 && (std::fabs(v) < 1e-300 || std::fabs(v) > 1e300))) return;
  // Fifteen digits come back as the same value to within their precision.
  double back = 0;
  ZYL_FUZZ_CHECK(zyl::TryStrToFloat(zyl::FloatToStr(v, fs), back, fs));
  ZYL_FUZZ_CHECK(std::fabs(back - v) <= std::fabs(v) * 1e-14);
}

inline void FuzzCurrency(std::string_view s, const TFormatSettings& fs) {
  Currency c;
  if (!ParseBothWays(
          c, [&](Currency& x) { return zyl::TryStrToCurr(s, x, fs); },
          [&] { return zyl::StrToCurr(s, fs); }))
    return;
  ZYL_FUZZ_CHECK(zyl::StrToCurr(zyl::CurrToStr(c, fs), fs) == c);
}

inline void FuzzBcd(std::string_view s, const TFormatSettings& fs) {
  TBcd b;
  if (!ParseBothWays(
          b, [&](TBcd& x) { return zyl::TryStrToBcd(s, x, fs); },
          [&] { return zyl::StrToBcd(s, fs); }))
    return;
  // The shortest text reads back as the same value, and the double is the nearest one.
  ZYL_FUZZ_CHECK(zyl::BcdCompare(zyl::StrToBcd(zyl::BcdToStr(b, fs), fs), b) == 0);
  double v = 0;
  if (zyl::TryStrToFloat(s, v, fs) && std::isfinite(v))
    ZYL_FUZZ_CHECK(CloseTo(zyl::BcdToDouble(b), v));
}

inline void FuzzDateTime(int kind, std::string_view s, const TFormatSettings& fs) {
  TDateTime d = 0;
  bool ok = false;
  if (kind == 3)
    ok = ParseBothWays(
        d, [&](TDateTime& x) { return zyl::TryStrToDate(s, x, fs); },
        [&] { return zyl::StrToDate(s, fs); });
  else if (kind == 4)
    ok = ParseBothWays(
        d, [&](TDateTime& x) { return zyl::TryStrToTime(s, x, fs); },
        [&] { return zyl::StrToTime(s, fs); });
  else
    ok = ParseBothWays(
        d, [&](TDateTime& x) { return zyl::TryStrToDateTime(s, x, fs); },
        [&] { return zyl::StrToDateTime(s, fs); });
  if (!ok) return;
  ZYL_FUZZ_CHECK(std::isfinite(d));
  // A date of the years 1 to 9999 comes back from its text unchanged.
  if (kind == 3 && d >= -693593 && d <= 2958465) {
    ZYL_FUZZ_CHECK(d == std::floor(d));
    ZYL_FUZZ_CHECK(zyl::StrToDate(zyl::DateToStr(d, fs), fs) == d);
  }
}

// A plain matcher for ASCII masks without sets: "*" any run, "?" one character, letters
// without regard to case.
inline bool ReferenceMatch(std::string_view mask, std::string_view text) {
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  std::vector<char> row(text.size() + 1, 0), next(text.size() + 1);
  row[0] = 1;
  for (char m : mask) {
    next.assign(text.size() + 1, 0);
    for (size_t j = 0; j <= text.size(); ++j) {
      if (m == '*')
        next[j] = row[j] || (j > 0 && next[j - 1]);
      else if (j > 0 && row[j - 1])
        next[j] = m == '?' || fold(m) == fold(text[j - 1]);
    }
    row.swap(next);
  }
  return row[text.size()] != 0;
}

inline bool IsAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

inline void FuzzMask(std::string_view s) {
  const size_t nul = s.find('\0');
  const std::string_view mask = s.substr(0, nul);
  const std::string_view text = nul == std::string_view::npos ? "" : s.substr(nul + 1);
  std::unique_ptr<TMask> m;
  try {
    m = std::make_unique<TMask>(mask);
  } catch (const EMaskException& e) {
    ZYL_FUZZ_CHECK(e.Message().find("is an invalid mask at (") != std::string::npos);
    return;
  }
  const bool matches = m->Matches(text);
  ZYL_FUZZ_CHECK(matches == zyl::MatchesMask(text, mask));
  if (IsAscii(mask) && IsAscii(text) && mask.find('[') == std::string_view::npos)
    ZYL_FUZZ_CHECK(matches == ReferenceMatch(mask, text));
}

inline void FuzzFormatMaskAndIntegers(std::string_view s, const TFormatSettings& fs) {
  for (double v : {0.0, -1234.5678, 1e20, 0.00125, 5e-324}) {
    try {
      (void)zyl::FormatFloat(s, v, fs);
    } catch (const Exception&) {
    }
  }
  int64_t i = 0;
  if (ParseBothWays(
          i, [&](int64_t& x) { return zyl::TryStrToInt64(s, x); },
          [&] { return zyl::StrToInt64(s); }))
    ZYL_FUZZ_CHECK(zyl::StrToInt64(zyl::IntToStr(i)) == i);
}

}  // namespace zylfuzz

inline int FuzzConvert(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int kind = data[0] % 8;
  const TFormatSettings& fs = zylfuzz::ConvertSettings((data[0] & 8) != 0);
  const std::string text = zylfuzz::TextOf(data, size, 1);
  switch (kind) {
    case 0: zylfuzz::FuzzFloat(text, fs); break;
    case 1: zylfuzz::FuzzCurrency(text, fs); break;
    case 2: zylfuzz::FuzzBcd(text, fs); break;
    case 3:
    case 4:
    case 5: zylfuzz::FuzzDateTime(kind, text, fs); break;
    case 6: zylfuzz::FuzzMask(text); break;
    default: zylfuzz::FuzzFormatMaskAndIntegers(text, fs); break;
  }
  return 0;
}
