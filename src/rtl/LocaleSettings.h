// Format settings derived from what a locale says.
//
// The process locale is read into a TLocaleData of raw texts (strftime-style formats,
// names, separators); SettingsFromLocaleData turns it into TFormatSettings. Keeping the
// translation a pure function lets it be checked without installing locales.
#pragma once

#include <array>
#include <string>

#include "rtl/SysUtils.h"

// An empty text or a negative number means "the locale does not say".
struct TLocaleData {
  std::string DecimalPoint;
  std::string ThousandsSep;
  std::string CurrencySymbol;
  int FracDigits = -1;
  int CsPrecedes = -1;  // positive amounts: symbol before the amount
  int SepBySpace = -1;  // positive amounts: a blank between symbol and amount
  int NCsPrecedes = -1;
  int NSepBySpace = -1;
  int NSignPosn = -1;  // 0 parentheses, 1 sign first, 2 sign last, 3 before / 4 after the symbol
  std::string DateFormat;  // strftime conversions, e.g. "%d.%m.%Y"
  std::string TimeFormat;  // e.g. "%H:%M:%S" or "%I:%M:%S %p"
  std::string AmString;
  std::string PmString;
  std::array<std::string, 12> MonthNames;
  std::array<std::string, 12> AbMonthNames;
  std::array<std::string, 7> DayNames;  // Sunday first
  std::array<std::string, 7> AbDayNames;
};

namespace zyl {
// The invariant defaults overridden by everything the data says.
TFormatSettings SettingsFromLocaleData(const TLocaleData& data);

// Turns a strftime date or time format into a FormatDateTime format, with the first
// separator it meets reported and written as "/" (dates) or ":" (times). Empty when the
// format uses a conversion that has no equivalent.
std::string DateTimeFormatFromLocale(const std::string& strf, bool isDate, char& separator);
}  // namespace zyl
