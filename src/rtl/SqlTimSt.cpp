/*
 * Converts between TDateTime, the field-by-field time stamp records and their texts. Conversions
 * pass through the plain stamp: the offset variants strip or add the zone fields around it, and
 * text is read and written through TDateTime. The zone is carried along and range-checked but
 * never shifts the date or time.
 */
#include "rtl/SqlTimSt.h"

#include <cstdlib>
#include <string>

#include "rtl/Exceptions.h"
#include "rtl/Format.h"

using namespace zyl;

namespace {

TSQLTimeStamp BaseOf(const TSQLTimeStampOffset& o) {
  return {o.Year, o.Month, o.Day, o.Hour, o.Minute, o.Second, o.Fractions};
}

TSQLTimeStampOffset WithZone(const TSQLTimeStamp& t, int tzHour, int tzMinute) {
  // The values follow the declaration order of the record's fields, so a reordering there must be
  // repeated here and in BaseOf.
  return {t.Year,
          t.Month,
          t.Day,
          t.Hour,
          t.Minute,
          t.Second,
          t.Fractions,
          static_cast<int16_t>(tzHour),
          static_cast<int16_t>(tzMinute)};
}

bool IsEmpty(const TSQLTimeStamp& t) {
  return t.Year == 0 && t.Month == 0 && t.Day == 0 && t.Hour == 0 && t.Minute == 0 &&
         t.Second == 0 && t.Fractions == 0;
}

// Hour and minute are checked separately by absolute value, as either may carry the sign.
void CheckZone(int tzHour, int tzMinute) {
  if (std::abs(tzHour) > 14 || std::abs(tzMinute) > 59)
    throw EConvertError(Format("Invalid time zone offset (%d:%d)", {tzHour, tzMinute}));
}

std::string Two(int v) {
  // Expects a value that is not negative; the callers pass absolute values.
  return (v < 10 ? "0" : "") + std::to_string(v);
}

}  // namespace

TSQLTimeStamp zyl::DateTimeToSQLTimeStamp(TDateTime d) {
  int y, m, day, h, n, s, ms;
  DecodeDate(d, y, m, day);
  DecodeTime(d, h, n, s, ms);
  TSQLTimeStamp t;
  t.Year = static_cast<int16_t>(y);
  t.Month = static_cast<uint16_t>(m);
  t.Day = static_cast<uint16_t>(day);
  t.Hour = static_cast<uint16_t>(h);
  t.Minute = static_cast<uint16_t>(n);
  t.Second = static_cast<uint16_t>(s);
  t.Fractions = static_cast<uint32_t>(ms);
  return t;
}

bool zyl::TrySQLTimeStampToDateTime(const TSQLTimeStamp& ts, TDateTime& d) {
  // The empty stamp has month and day zero, which is no calendar date, so it is answered before
  // encoding is tried.
  if (IsEmpty(ts)) {
    d = 0;
    return true;
  }
  TDateTime date, time;
  // Fractions is tested while still unsigned, before the cast to int could turn a huge value
  // negative. On failure d is not touched.
  if (!TryEncodeDate(ts.Year, ts.Month, ts.Day, date) || ts.Fractions > 999 ||
      !TryEncodeTime(ts.Hour, ts.Minute, ts.Second, static_cast<int>(ts.Fractions), time))
    return false;
  // In a TDateTime before day zero the time of day is a magnitude added away from zero: date -1 at
  // 06:00 is -1.25, whereas adding would give -0.75, a time on another day.
  d = date < 0 ? date - time : date + time;
  return true;
}

TDateTime zyl::SQLTimeStampToDateTime(const TSQLTimeStamp& ts) {
  TDateTime d;
  if (TrySQLTimeStampToDateTime(ts, d)) return d;
  // The failed attempt does not say which half was wrong, so the date is encoded again alone to
  // choose the message.
  TDateTime probe;
  if (!TryEncodeDate(ts.Year, ts.Month, ts.Day, probe))
    throw EConvertError("Invalid argument to date encode");
  throw EConvertError("Invalid argument to time encode");
}

TSQLTimeStampOffset zyl::DateTimeToSQLTimeStampOffset(TDateTime d, int tzHour, int tzMinute) {
  CheckZone(tzHour, tzMinute);
  return WithZone(DateTimeToSQLTimeStamp(d), tzHour, tzMinute);
}

TDateTime zyl::SQLTimeStampOffsetToDateTime(const TSQLTimeStampOffset& ts) {
  CheckZone(ts.TimeZoneHour, ts.TimeZoneMinute);
  return SQLTimeStampToDateTime(BaseOf(ts));
}

std::string zyl::SQLTimeStampToStr(std::string_view fmt, const TSQLTimeStamp& ts,
                                   const TFormatSettings& fs) {
  return FormatDateTime(fmt.empty() ? "c" : fmt, SQLTimeStampToDateTime(ts), fs);
}

TSQLTimeStamp zyl::StrToSQLTimeStamp(std::string_view s, const TFormatSettings& fs) {
  return DateTimeToSQLTimeStamp(StrToDateTime(s, fs));
}

std::string zyl::SQLTimeStampOffsetToStr(std::string_view fmt, const TSQLTimeStampOffset& ts,
                                         const TFormatSettings& fs) {
  CheckZone(ts.TimeZoneHour, ts.TimeZoneMinute);
  // With hour zero the minutes hold the sign, so 0 and -30 give " -00:30". With hour -5 and minute
  // 30 the hour decides, giving " -05:30".
  bool negative = ts.TimeZoneHour < 0 || (ts.TimeZoneHour == 0 && ts.TimeZoneMinute < 0);
  return SQLTimeStampToStr(fmt, BaseOf(ts), fs) + (negative ? " -" : " +") +
         Two(std::abs(ts.TimeZoneHour)) + ":" + Two(std::abs(ts.TimeZoneMinute));
}

TSQLTimeStampOffset zyl::StrToSQLTimeStampOffset(std::string_view s, const TFormatSettings& fs) {
  std::string_view text = s;
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  int tzHour = 0, tzMinute = 0;
  // A zone is the last word: a sign, one or two hour digits, ':' and two minute digits.
  size_t blank = text.find_last_of(' ');
  // Without a blank there is no zone candidate, and the whole text goes to the date and time
  // parser.
  std::string_view zone = blank == std::string_view::npos ? "" : text.substr(blank + 1);
  size_t colon = zone.find(':');
  // The colon position is checked before it is used in arithmetic, so a missing colon stops the
  // test early. The digit checks leave std::stoi at most two digits, so it cannot throw.
  bool zoned = zone.size() >= 5 && (zone[0] == '+' || zone[0] == '-') &&
               (colon == 2 || colon == 3) && zone.size() == colon + 3 &&
               zone.find_first_not_of("0123456789", 1) == colon &&
               zone.find_first_not_of("0123456789", colon + 1) == std::string_view::npos;
  if (zoned) {
    int h = std::stoi(std::string(zone.substr(1, colon - 1)));
    int m = std::stoi(std::string(zone.substr(colon + 1)));
    // West of UTC the hour carries the sign; the minutes do only when the hour is zero.
    tzHour = zone[0] == '-' ? -h : h;
    // "-05:30" becomes -5 and 30, "-0:30" becomes 0 and -30, the form SQLTimeStampOffsetToStr
    // expects.
    tzMinute = zone[0] == '-' && h == 0 ? -m : m;
    text = text.substr(0, blank);
  }
  TDateTime d;
  // A well-formed zone that is out of range, such as "+15:00", is reported as bad text rather than
  // through CheckZone.
  if (!TryStrToDateTime(text, d, fs) || std::abs(tzHour) > 14 || std::abs(tzMinute) > 59)
    throw EConvertError(Format("'%s' is not a valid date and time", {s}));
  return WithZone(DateTimeToSQLTimeStamp(d), tzHour, tzMinute);
}
