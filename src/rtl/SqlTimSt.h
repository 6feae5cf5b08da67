// SQL time stamps, the payloads of time-stamp fields (little-endian, no padding):
//   TSQLTimeStamp        16 bytes: Year int16, Month, Day, Hour, Minute, Second uint16,
//                        Fractions uint32 (milliseconds)
//   TSQLTimeStampOffset  20 bytes: the same, then TimeZoneHour int16, TimeZoneMinute int16
// A zone west of UTC has a negative TimeZoneHour and a positive TimeZoneMinute, except
// when the hour is zero ("-00:30" is 0 and -30).
// A stamp whose fields are all zero is the empty stamp and stands for TDateTime 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "rtl/SysUtils.h"

struct TSQLTimeStamp {
  int16_t Year = 0;
  uint16_t Month = 0;
  uint16_t Day = 0;
  uint16_t Hour = 0;
  uint16_t Minute = 0;
  uint16_t Second = 0;
  uint32_t Fractions = 0;
};
static_assert(sizeof(TSQLTimeStamp) == 16, "TSQLTimeStamp is the 16-byte record");

struct TSQLTimeStampOffset {
  int16_t Year = 0;
  uint16_t Month = 0;
  uint16_t Day = 0;
  uint16_t Hour = 0;
  uint16_t Minute = 0;
  uint16_t Second = 0;
  uint32_t Fractions = 0;
  int16_t TimeZoneHour = 0;
  int16_t TimeZoneMinute = 0;
};
static_assert(sizeof(TSQLTimeStampOffset) == 20, "TSQLTimeStampOffset is the 20-byte record");

namespace zyl {
TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime d);
// EConvertError "Invalid argument to date encode" / "... time encode" for a field out of
// range (Fractions must be below 1000).
TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& ts);
bool TrySQLTimeStampToDateTime(const TSQLTimeStamp& ts, TDateTime& d);

// The wall-clock date and time d, recorded with the given zone offset.
TSQLTimeStampOffset DateTimeToSQLTimeStampOffset(TDateTime d, int tzHour = 0, int tzMinute = 0);
// The wall-clock date and time of ts (the zone is not applied); raises as
// SQLTimeStampToDateTime, and for a zone outside -14..14 hours, -59..59 minutes.
TDateTime SQLTimeStampOffsetToDateTime(const TSQLTimeStampOffset& ts);

// FormatDateTime text of ts; an empty format gives the date, then the time unless it is
// midnight.
std::string SQLTimeStampToStr(std::string_view fmt, const TSQLTimeStamp& ts,
                              const TFormatSettings& fs = FormatSettings);
// Date and time text as StrToDateTime reads it; raises as StrToDateTime.
TSQLTimeStamp StrToSQLTimeStamp(std::string_view s, const TFormatSettings& fs = FormatSettings);
// The same texts followed by " +hh:mm" / " -hh:mm", the zone offset.
std::string SQLTimeStampOffsetToStr(std::string_view fmt, const TSQLTimeStampOffset& ts,
                                    const TFormatSettings& fs = FormatSettings);
// Reads an optional trailing " +h:mm" / " -h:mm" zone (zero when absent); EConvertError
// "'%s' is not a valid date and time" otherwise.
TSQLTimeStampOffset StrToSQLTimeStampOffset(std::string_view s,
                                            const TFormatSettings& fs = FormatSettings);
}  // namespace zyl
