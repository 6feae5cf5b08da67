// Format settings, number and date-time conversions between values and text.
//
// TDateTime is a double counting days from 1899-12-30 (the fraction is the time
// of day). Record payloads use a day number (day 1 = 1 January of year 1) and
// milliseconds since midnight; the conversions between the two live here.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

using TDateTime = double;

namespace zyl {
// Days between 0001-01-01 (day number 1) and 1899-12-30 (TDateTime 0), plus one.
inline constexpr int32_t DateDelta = 693594;
inline constexpr int64_t MSecsPerDay = 86400000;
inline constexpr int32_t MinsPerDay = 1440;
inline constexpr int32_t SecsPerDay = 86400;
}  // namespace zyl

struct TFormatSettings {
  std::string CurrencyString = "$";
  uint8_t CurrencyFormat = 0;  // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
  uint8_t NegCurrFormat = 0;   // 0 "($1)" ... 15, as the classic table
  uint8_t CurrencyDecimals = 2;
  char ThousandSeparator = ',';
  char DecimalSeparator = '.';
  char DateSeparator = '/';
  char TimeSeparator = ':';
  char ListSeparator = ',';
  std::string ShortDateFormat = "M/d/yyyy";
  std::string LongDateFormat = "dddd, MMMM d, yyyy";
  std::string ShortTimeFormat = "h:mm AMPM";
  std::string LongTimeFormat = "h:mm:ss AMPM";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames{"January",   "February", "March",    "April",
                                             "May",       "June",     "July",     "August",
                                             "September", "October",  "November", "December"};
  std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};
  uint16_t TwoDigitYearCenturyWindow = 50;

  // Settings of the process locale (LC_ALL of the environment), falling back to
  // the defaults above for anything the locale does not say.
  static TFormatSettings FromProcessLocale();
  // The fixed, locale-independent defaults above.
  static TFormatSettings Invariant();
};

namespace zyl {
// Process-wide settings, initialised from the process locale at start-up.
extern TFormatSettings FormatSettings;
}  // namespace zyl

enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

namespace zyl {
// ---- integers
std::string IntToStr(int64_t v);
std::string UIntToStr(uint64_t v);
std::string IntToHex(uint64_t v, int digits);
int32_t StrToInt(std::string_view s);  // EConvertError "'%s' is not a valid integer value"
int64_t StrToInt64(std::string_view s);
bool TryStrToInt(std::string_view s, int32_t& v);
bool TryStrToInt64(std::string_view s, int64_t& v);
int32_t StrToIntDef(std::string_view s, int32_t def);

// ---- floating point
std::string FloatToStr(double v);  // ffGeneral, 15 digits
std::string FloatToStr(double v, const TFormatSettings& fs);
std::string FloatToStrF(double v, TFloatFormat format, int precision, int digits);
std::string FloatToStrF(double v, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& fs);
// Masks: "0" digit, "#" optional digit, "." decimal point, "," thousands,
// "E+"/"E-" exponent, quoted literals, ";" sections for positive;negative;zero.
std::string FormatFloat(std::string_view mask, double v);
std::string FormatFloat(std::string_view mask, double v, const TFormatSettings& fs);
double StrToFloat(std::string_view s);  // EConvertError "'%s' is not a valid floating point value"
double StrToFloat(std::string_view s, const TFormatSettings& fs);
bool TryStrToFloat(std::string_view s, double& v);
bool TryStrToFloat(std::string_view s, double& v, const TFormatSettings& fs);

// ---- Booleans
std::string BoolToStr(bool v, bool useBoolStrs = true);  // "True"/"False" (or "-1"/"0")
bool StrToBool(std::string_view s);  // EConvertError "'%s' is not a valid boolean value"
bool TryStrToBool(std::string_view s, bool& v);

// ---- date and time
TDateTime EncodeDate(int year, int month,
                     int day);  // EConvertError "Invalid argument to date encode"
TDateTime EncodeTime(int hour, int min, int sec, int msec);  // "Invalid argument to time encode"
bool TryEncodeDate(int year, int month, int day, TDateTime& d);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& t);
void DecodeDate(TDateTime d, int& year, int& month, int& day);
void DecodeTime(TDateTime d, int& hour, int& min, int& sec, int& msec);
int DayOfWeek(TDateTime d);  // 1 = Sunday
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
TDateTime Now();
TDateTime Date();
TDateTime Time();

std::string FormatDateTime(std::string_view fmt, TDateTime d);
std::string FormatDateTime(std::string_view fmt, TDateTime d, const TFormatSettings& fs);
std::string DateToStr(TDateTime d);
std::string DateToStr(TDateTime d, const TFormatSettings& fs);
std::string TimeToStr(TDateTime d);
std::string TimeToStr(TDateTime d, const TFormatSettings& fs);
std::string DateTimeToStr(TDateTime d);
std::string DateTimeToStr(TDateTime d, const TFormatSettings& fs);
// Parse by the settings' date order and separators; EConvertError "'%s' is not a valid date"
// (time, date and time).
TDateTime StrToDate(std::string_view s);
TDateTime StrToDate(std::string_view s, const TFormatSettings& fs);
TDateTime StrToTime(std::string_view s);
TDateTime StrToTime(std::string_view s, const TFormatSettings& fs);
TDateTime StrToDateTime(std::string_view s);
TDateTime StrToDateTime(std::string_view s, const TFormatSettings& fs);
bool TryStrToDate(std::string_view s, TDateTime& d, const TFormatSettings& fs);
bool TryStrToTime(std::string_view s, TDateTime& d, const TFormatSettings& fs);
bool TryStrToDateTime(std::string_view s, TDateTime& d, const TFormatSettings& fs);
}  // namespace zyl

// Record layout conversions: day number (day 1 = 0001-01-01) and milliseconds of day.
struct TTimeStamp {
  int32_t Time;  // milliseconds since midnight
  int32_t Date;  // day number
};
namespace zyl {
TTimeStamp DateTimeToTimeStamp(TDateTime d);
TDateTime TimeStampToDateTime(const TTimeStamp& ts);
// ftDateTime payload: day number x 86 400 000 + milliseconds.
double DateTimeToMSecs(TDateTime d);
TDateTime MSecsToDateTime(double msecs);

// ---- text helpers (ASCII rules)
std::string UpperCase(std::string_view s);  // ASCII a-z only
std::string LowerCase(std::string_view s);
std::string Trim(std::string_view s);  // drops characters <= ' ' at both ends
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
bool SameText(std::string_view a, std::string_view b);  // ASCII case-insensitive
int CompareText(std::string_view a, std::string_view b);
int CompareStr(std::string_view a, std::string_view b);
std::string QuotedStr(std::string_view s, char quote = '\'');
std::string DequotedStr(std::string_view s, char quote = '\'');
}  // namespace zyl
