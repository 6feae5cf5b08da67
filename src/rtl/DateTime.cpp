// Calendar arithmetic: TDateTime <-> year/month/day, time of day, day numbers, now.
//
// Dates are proleptic Gregorian. A TDateTime's integer part counts days from 1899-12-30
// and its fraction is the time of day; before 1899-12-30 the value is negative and the
// time is still the absolute fraction (-1.25 is 1899-12-29 06:00).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "rtl/SysUtils.h"

using namespace zyl;

namespace {

constexpr int kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// Day number (1 = 0001-01-01) of a valid date.
int32_t DayNumber(int year, int month, int day) {
  int y = year - 1;
  return y * 365 + y / 4 - y / 100 + y / 400 + kDaysBeforeMonth[month - 1] +
         (month > 2 && IsLeapYear(year) ? 1 : 0) + day;
}

// Inverse of DayNumber for n >= 1, through the 400/100/4/1-year cycles.
void SplitDayNumber(int32_t n, int& year, int& month, int& day) {
  int t = n - 1;
  int y = 400 * (t / 146097);
  t %= 146097;
  int c = t / 36524;
  if (c == 4) c = 3;  // the last day of a 400-year cycle
  y += 100 * c;
  t -= c * 36524;
  y += 4 * (t / 1461);
  t %= 1461;
  int r = t / 365;
  if (r == 4) r = 3;  // the last day of a leap year
  y += r;
  t -= r * 365;
  year = y + 1;
  month = 1;
  while (month < 12 && t >= DaysInMonth(year, month)) t -= DaysInMonth(year, month++);
  day = t + 1;
}

// Beyond about 270 000 years the millisecond count leaves int64 and the day number int32.
constexpr double kMaxAbsDateTime = 1.0e8;

}  // namespace

bool zyl::IsLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int zyl::DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

bool zyl::TryEncodeDate(int year, int month, int day, TDateTime& d) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month))
    return false;
  d = DayNumber(year, month, day) - DateDelta;
  return true;
}

TDateTime zyl::EncodeDate(int year, int month, int day) {
  TDateTime d;
  if (!TryEncodeDate(year, month, day, d)) throw EConvertError("Invalid argument to date encode");
  return d;
}

bool zyl::TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& t) {
  if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999)
    return false;
  t = static_cast<double>(((hour * 60 + min) * 60 + sec) * 1000 + msec) / MSecsPerDay;
  return true;
}

TDateTime zyl::EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime t;
  if (!TryEncodeTime(hour, min, sec, msec, t))
    throw EConvertError("Invalid argument to time encode");
  return t;
}

TTimeStamp zyl::DateTimeToTimeStamp(TDateTime d) {
  if (!(std::fabs(d) < kMaxAbsDateTime))
    throw EConvertError(Format("'%s' is not a valid date and time", {FloatToStr(d)}));
  // One rounding of the whole value, so 23:59:59.9996 carries into the next day.
  int64_t ms = std::llround(d * MSecsPerDay);
  TTimeStamp ts;
  ts.Date = static_cast<int32_t>(DateDelta + ms / MSecsPerDay);
  ts.Time = static_cast<int32_t>((ms < 0 ? -ms : ms) % MSecsPerDay);
  return ts;
}

TDateTime zyl::TimeStampToDateTime(const TTimeStamp& ts) {
  if (ts.Time < 0 || ts.Time >= MSecsPerDay)
    throw EConvertError(Format("'%d.%d' is not a valid timestamp", {ts.Date, ts.Time}));
  double days = static_cast<double>(ts.Date) - DateDelta;
  double time = static_cast<double>(ts.Time) / MSecsPerDay;
  return days < 0 ? days - time : days + time;
}

double zyl::DateTimeToMSecs(TDateTime d) {
  TTimeStamp ts = DateTimeToTimeStamp(d);
  return static_cast<double>(ts.Date) * MSecsPerDay + ts.Time;
}

TDateTime zyl::MSecsToDateTime(double msecs) {
  if (!(std::fabs(msecs) < kMaxAbsDateTime * MSecsPerDay))
    throw EConvertError(Format("'%s' is not a valid timestamp", {FloatToStr(msecs)}));
  int64_t ms = std::llround(msecs);
  int64_t date = ms / MSecsPerDay;
  if (ms % MSecsPerDay < 0) --date;  // floor, so the time of day is never negative
  TTimeStamp ts;
  ts.Date = static_cast<int32_t>(date);
  ts.Time = static_cast<int32_t>(ms - date * MSecsPerDay);
  return TimeStampToDateTime(ts);
}

void zyl::DecodeDate(TDateTime d, int& year, int& month, int& day) {
  TTimeStamp ts = DateTimeToTimeStamp(d);
  if (ts.Date <= 0) {
    year = month = day = 0;  // before year 1: no calendar date
    return;
  }
  SplitDayNumber(ts.Date, year, month, day);
}

void zyl::DecodeTime(TDateTime d, int& hour, int& min, int& sec, int& msec) {
  int32_t t = DateTimeToTimeStamp(d).Time;
  msec = t % 1000;
  t /= 1000;
  sec = t % 60;
  t /= 60;
  min = t % 60;
  hour = t / 60;
}

int zyl::DayOfWeek(TDateTime d) {
  // Day number 1 (0001-01-01) was a Monday.
  int32_t n = DateTimeToTimeStamp(d).Date;
  return (n % 7 + 7) % 7 + 1;
}

TDateTime zyl::Now() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t secs = system_clock::to_time_t(now);
  int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm local{};
  localtime_r(&secs, &local);
  return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
         EncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), ms < 0 ? 0 : ms);
}

TDateTime zyl::Date() {
  return std::trunc(Now());
}

TDateTime zyl::Time() {
  TDateTime now = Now();
  return now - std::trunc(now);
}
