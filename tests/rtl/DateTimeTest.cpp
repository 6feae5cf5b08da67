/*
 * Checks dates and times held as a TDateTime, a count of days from 1899-12-30 with the time of day
 * as its fraction. The calendar tests cover encoding, decoding and time stamps, and the others
 * cover writing values as text and reading text back under different settings. Expected values are
 * mostly built with EncodeDate and EncodeTime, so the fixed day numbers in the first calendar test
 * anchor the rest. For days before zero the fraction is taken as an absolute value, a rule that
 * recurs throughout.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "rtl/Exceptions.h"
#include "rtl/SysUtils.h"

using namespace zyl;

namespace {

// Returns the text of the error, or a fixed phrase when nothing was thrown, so that a missing
// error shows up as an ordinary mismatch. Exceptions of other types pass through and fail the
// test.
template <typename F>
std::string ConvertMessage(F&& f) {
  try {
    f();
  } catch (const EConvertError& e) {
    return e.Message();
  }
  return "no EConvertError";
}

// Invariant settings with another date order and separator. A slash in the format stands for
// DateSeparator, so "dd/mm/yyyy" with a point reads and writes 5.3.2024.
TFormatSettings Settings(const char* shortDate, char dateSep) {
  TFormatSettings fs = TFormatSettings::Invariant();
  fs.ShortDateFormat = shortDate;
  fs.DateSeparator = dateSep;
  return fs;
}

// Taken from the clock because dates without a full year are completed from the current one, so
// their expected values cannot be constants.
int CurrentYear() {
  int y, m, d;
  DecodeDate(Date(), y, m, d);
  return y;
}

// 2024-03-05 14:07:09.045, a Tuesday.
const TDateTime kSample = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 45);

}  // namespace

TEST(Calendar, AnchorsAndInvalidArguments) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
  // Day 1 of the time stamp count, which makes DateDelta 693594: 1 - 693594 = -693593.
  EXPECT_EQ(EncodeDate(1, 1, 1), -693593);
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2);
  EXPECT_EQ(EncodeDate(2000, 2, 29), 36585);
  EXPECT_EQ(EncodeDate(9999, 12, 31), 2958465);
  for (auto [y, m, d] : {std::tuple{2001, 2, 29},
                         {1900, 2, 29},
                         {0, 1, 1},
                         {10000, 1, 1},
                         {2000, 13, 1},
                         {2000, 4, 31},
                         {2000, 1, 0},
                         {-5, 1, 1}}) {
    TDateTime out;
    EXPECT_FALSE(TryEncodeDate(y, m, d, out)) << y << "-" << m << "-" << d;
  }
  EXPECT_EQ(ConvertMessage([] { EncodeDate(2001, 2, 29); }), "Invalid argument to date encode");
  EXPECT_EQ(ConvertMessage([] { EncodeTime(24, 0, 0, 0); }), "Invalid argument to time encode");
  EXPECT_THROW(EncodeTime(0, 60, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 0, 0, 1000), EConvertError);
  EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);

  for (auto [y, leap] : {std::pair{1900, false},
                         {2000, true},
                         {2024, true},
                         {2023, false},
                         {4, true},
                         {100, false},
                         {400, true}})
    EXPECT_EQ(IsLeapYear(y), leap) << y;
  EXPECT_EQ(DaysInMonth(2024, 2), 29);
  EXPECT_EQ(DaysInMonth(2023, 2), 28);
  EXPECT_EQ(DaysInMonth(2023, 4), 30);
  // A month that does not exist has 0 days; it is not an error.
  EXPECT_EQ(DaysInMonth(2023, 13), 0);

  // Days run from 1 for Sunday to 7 for Saturday.
  EXPECT_EQ(DayOfWeek(EncodeDate(1899, 12, 30)), 7);  // Saturday
  EXPECT_EQ(DayOfWeek(EncodeDate(2023, 12, 31)), 1);  // Sunday
  EXPECT_EQ(DayOfWeek(EncodeDate(1, 1, 1)), 2);       // Monday
  // The integer part is cut off, not rounded down: -1.75 is day -1 at 18:00. Rounding down would
  // give day -2, a Thursday.
  EXPECT_EQ(DayOfWeek(-1.75), 6);                     // 1899-12-29, a Friday
}

TEST(Calendar, EveryDayFromYearOneToYear9999) {
  // Walks the calendar day by day and checks both directions against the day count.
  int y = 1, m = 1, d = 1;
  // n is the day number counted from 0001-01-01 as 1 and does not depend on the functions under
  // test. It ends at 3652059 for 9999-12-31, which is 2958465 + 693594.
  for (int32_t n = 1; y <= 9999; ++n) {
    TDateTime dt = EncodeDate(y, m, d);
    ASSERT_EQ(dt, n - DateDelta) << y << "-" << m << "-" << d;
    ASSERT_EQ(DateTimeToTimeStamp(dt).Date, n);
    int yy, mm, dd;
    // The time moves a value away from zero, so before day zero it is subtracted: 18:00 on day -1
    // is -1.75.
    DecodeDate(dt < 0 ? dt - 0.75 : dt + 0.75, yy, mm, dd);  // 18:00 that day
    ASSERT_TRUE(yy == y && mm == m && dd == d) << n;
    // The walk relies on DaysInMonth, so a wrong month length puts the date out of step with n and
    // is caught as well.
    if (++d > DaysInMonth(y, m)) {
      d = 1;
      if (++m > 12) m = 1, ++y;
    }
  }
}

TEST(Calendar, NegativeValuesKeepTheTimeAsAbsoluteFraction) {
  int y, m, d, h, n, s, ms;
  DecodeDate(-1.25, y, m, d);
  DecodeTime(-1.25, h, n, s, ms);
  EXPECT_EQ(std::tuple(y, m, d, h, n), std::tuple(1899, 12, 29, 6, 0));
  // -0.5 and 0.5 mean the same moment, noon on day zero, because only the sign of the whole days
  // counts.
  DecodeDate(-0.5, y, m, d);
  DecodeTime(-0.5, h, n, s, ms);
  EXPECT_EQ(std::tuple(y, m, d, h), std::tuple(1899, 12, 30, 12));
  TTimeStamp ts = DateTimeToTimeStamp(-1.25);
  EXPECT_EQ(ts.Date, DateDelta - 1);
  // A quarter of a day in milliseconds. The time stamp holds it as a positive count from midnight,
  // even when the TDateTime is negative.
  EXPECT_EQ(ts.Time, 6 * 3600000);
  EXPECT_EQ(TimeStampToDateTime(ts), -1.25);

  // A time that rounds up to midnight belongs to the next day.
  DecodeDate(0.99999999999, y, m, d);
  // The fraction is about 86399999.999 milliseconds, which rounds to a full day of 86400000. Date
  // and time must round alike; otherwise the result would be midnight at the start of the wrong
  // day.
  DecodeTime(0.99999999999, h, n, s, ms);
  EXPECT_EQ(std::tuple(y, m, d, h, n, s, ms), std::tuple(1899, 12, 31, 0, 0, 0, 0));
}

TEST(Calendar, DayNumbersAndMillisecondsRoundTrip) {
  // The ends of the range and both sides of day zero. Times are subtracted from the early dates,
  // so the second 0001-01-01 entry is 18:00 on that day and not the evening before.
  std::vector<TDateTime> values = {0,
                                   EncodeDate(1, 1, 1),
                                   EncodeDate(1, 1, 1) - EncodeTime(18, 0, 0, 0),
                                   EncodeDate(1, 12, 31) - EncodeTime(23, 59, 59, 999),
                                   EncodeDate(1600, 2, 29) - EncodeTime(0, 0, 0, 1),
                                   EncodeDate(2000, 2, 29) + EncodeTime(12, 34, 56, 789),
                                   EncodeDate(9999, 12, 31) + EncodeTime(23, 59, 59, 999)};
  // A fixed seed gives the same values on each run, so a failure can be repeated.
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> day(1, 3652059), msec(0, 86399999);
  // TTimeStamp takes the milliseconds first and the day second.
  for (int i = 0; i < 5000; ++i)
    values.push_back(TimeStampToDateTime(TTimeStamp{msec(rng), day(rng)}));
  for (TDateTime v : values) {
    TTimeStamp ts = DateTimeToTimeStamp(v);
    ASSERT_EQ(TimeStampToDateTime(ts), v);
    double msecs = DateTimeToMSecs(v);
    // Unlike TDateTime, this count rises steadily through day zero: the time is added for early
    // dates too.
    ASSERT_EQ(msecs, static_cast<double>(ts.Date) * MSecsPerDay + ts.Time);
    ASSERT_EQ(MSecsToDateTime(msecs), v);
  }
  EXPECT_EQ(DateTimeToTimeStamp(EncodeDate(1, 1, 1)).Date, 1);
  // 0001-01-02 at 00:00:01 is day 2 plus one second, although the TDateTime is formed by
  // subtraction.
  EXPECT_EQ(DateTimeToMSecs(EncodeDate(1, 1, 2) - EncodeTime(0, 0, 1, 0)), 2 * 86400000.0 + 1000);
  EXPECT_EQ(MSecsToDateTime(86400000.0 + 43200000), EncodeDate(1, 1, 1) - 0.5);

  // The message gives the day before the milliseconds, the reverse of the order in the
  // initializer.
  EXPECT_EQ(ConvertMessage([] {
              TimeStampToDateTime(TTimeStamp{-1, 5});
            }),
            "'5.-1' is not a valid timestamp");
  // A day has milliseconds 0 to 86399999, so this is the first value too large.
  EXPECT_THROW(TimeStampToDateTime(TTimeStamp{86400000, 5}), EConvertError);
  EXPECT_THROW(DateTimeToTimeStamp(std::nan("")), EConvertError);
  EXPECT_THROW(DateTimeToTimeStamp(1e300), EConvertError);
  EXPECT_THROW(MSecsToDateTime(INFINITY), EConvertError);
}

TEST(Calendar, NowIsToday) {
  TDateTime before = Date();
  TDateTime now = Now();
  EXPECT_GE(now, before);
  // Allows two days, not one, because midnight may pass between the two calls.
  EXPECT_LT(now, before + 2);
  EXPECT_GE(Time(), 0);
  EXPECT_LT(Time(), 1);
  EXPECT_GT(CurrentYear(), 2000);
}

TEST(FormatDateTime, Specifiers) {
  TFormatSettings fs = TFormatSettings::Invariant();
  // The letter m depends on its surroundings: right after an hour it means minutes, otherwise the
  // month. So "h:mm" gives 2:07, while in "hh d mm" the day comes between and mm gives 03. An
  // am/pm marker anywhere in the format turns the hour to the 12-hour clock, and quoted text is
  // copied as it stands.
  struct Case {
    const char* fmt;
    const char* text;
  } cases[] = {
      {"yyyy-mm-dd hh:nn:ss.zzz", "2024-03-05 14:07:09.045"},
      {"d/m/yy", "5/3/24"},
      {"ddd dddd mmm mmmm", "Tue Tuesday Mar March"},
      {"DDD MMMM YYYY", "Tue March 2024"},
      {"h:mm am/pm", "2:07 pm"},
      {"hh:mm AM/PM", "02:07 PM"},
      {"h A/P", "2 P"},
      {"h:nn ampm", "2:07 PM"},
      {"H:M:S Z", "14:7:9 45"},
      {"hh d mm", "14 5 03"},
      {"'Date:' yyyy", "Date: 2024"},
      {"\"m\"m", "m3"},
      {"c", "3/5/2024 2:07:09 PM"},
      {"ddddd", "3/5/2024"},
      {"dddddd", "Tuesday, March 5, 2024"},
      {"t|tt", "2:07 PM|2:07:09 PM"},
      {"x-y", "x-24"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDateTime(c.fmt, kSample, fs), c.text) << c.fmt;

  // The 12-hour clock has no zero: half past midnight shows as 12 am and noon as 12 pm.
  EXPECT_EQ(FormatDateTime("h am/pm", EncodeTime(0, 30, 0, 0), fs), "12 am");
  EXPECT_EQ(FormatDateTime("h am/pm", EncodeTime(12, 0, 0, 0), fs), "12 pm");
  // At exactly midnight "c" writes the date alone.
  EXPECT_EQ(FormatDateTime("c", EncodeDate(2024, 3, 5), fs), "3/5/2024");

  fs.DateSeparator = '.';
  fs.TimeSeparator = '-';
  // The slash and colon in a format are placeholders for the separators in the settings.
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn", kSample, fs), "05.03.2024 14-07");

  EXPECT_EQ(DateToStr(kSample, fs), "3.5.2024");
  EXPECT_EQ(TimeToStr(kSample, fs), "2-07-09 PM");
  EXPECT_EQ(DateTimeToStr(std::trunc(kSample), fs), "3.5.2024");
  EXPECT_EQ(DateTimeToStr(kSample, fs), "3.5.2024 2-07-09 PM");

  // Formats that name each other end instead of looping.
  fs.ShortDateFormat = "c";
  // "c" now leads to the short date format, which is "c" again, and to a long time format that
  // points back to the short date. Only the return is checked, not the text.
  fs.LongTimeFormat = "ddddd";
  EXPECT_NO_THROW(FormatDateTime("c", kSample, fs));
}

TEST(StrToDate, FollowsTheSettingsOrderAndSeparators) {
  TFormatSettings mdy = Settings("mm/dd/yyyy", '/');
  TFormatSettings dmy = Settings("dd/mm/yyyy", '/');
  TFormatSettings ymd = Settings("yyyy-mm-dd", '-');
  TFormatSettings dots = Settings("dd/mm/yyyy", '.');
  TFormatSettings named = Settings("dd-mmm-yyyy", '-');
  const TDateTime d = EncodeDate(2024, 3, 5);
  TDateTime d2;
  EXPECT_EQ(StrToDate("03/05/2024", mdy), d);
  EXPECT_EQ(StrToDate(" 3/5/2024 ", mdy), d);
  EXPECT_EQ(StrToDate("05/03/2024", dmy), d);
  EXPECT_EQ(StrToDate("2024-03-05", ymd), d);
  EXPECT_EQ(StrToDate("5.3.2024", dots), d);
  EXPECT_EQ(StrToDate("05-Mar-2024", named), d);
  EXPECT_EQ(StrToDate("5-march-2024", named), d);
  EXPECT_EQ(StrToDate("0001-01-01", ymd), EncodeDate(1, 1, 1));
  // Separators of several bytes, and one that closes the date.
  TFormatSettings kanji = Settings(
      "yyyy\xE5\xB9\xB4mm\xE6\x9C\x88"
      "dd\xE6\x97\xA5",
      '/');
  // The year, month and day signs are literal text in the format, and the reader must match each
  // one byte for byte, including the one after the day.
  EXPECT_EQ(StrToDate(DateToStr(d, kanji), kanji), d);
  EXPECT_EQ(StrToDateTime(DateToStr(d, kanji) + " 1:00", kanji), d + EncodeTime(1, 0, 0, 0));
  // A closing separator is accepted only when the format has one, as in the case above.
  EXPECT_FALSE(TryStrToDate("3/5/2024/", d2, mdy));
  // A missing year means the current one.
  EXPECT_EQ(StrToDate("3/5", mdy), EncodeDate(CurrentYear(), 3, 5));
  EXPECT_EQ(StrToDate("Mar/05/2024", mdy), d);  // a month name stands where the month is

  // The order comes from the settings alone, so "13/01/2024" is not tried as day first, and
  // "05/Mar/2024" fails because the name stands in the day's place. Spaces are allowed around the
  // date but not inside it.
  for (const char* bad : {"02/30/2024", "13/01/2024", "abc", "1/2/3/4", "", "1/2/2024x",
                          "1/2/10000", "1-2-2024", "05/Mar/2024", "1//2024", "1/2/ 2024"}) {
    TDateTime out;
    EXPECT_FALSE(TryStrToDate(bad, out, mdy)) << bad;
  }
  EXPECT_EQ(ConvertMessage([&] { StrToDate("02/30/2024", mdy); }),
            "'02/30/2024' is not a valid date");
}

TEST(StrToDate, TwoDigitYearsFallInTheCenturyWindow) {
  TFormatSettings fs = Settings("mm/dd/yy", '/');
  const int now = CurrentYear();
  fs.TwoDigitYearCenturyWindow = 50;
  // The window is the hundred years starting 50 years ago.
  for (int back : {50, 49, 0, -49}) {
    // These are both ends of the window and the middle. In 2024 it runs from 1974 to 2073, so 74
    // is read as 1974 and 73 as 2073.
    int year = now - back;
    TDateTime expect = EncodeDate(year, 1, 2);
    EXPECT_EQ(StrToDate("1/2/" + std::to_string(year % 100), fs), expect) << year;
  }
  fs.TwoDigitYearCenturyWindow = 0;
  // Window 0 means no window: the two digits fall in the current century, even if that lies far
  // ahead or back.
  EXPECT_EQ(StrToDate("1/2/07", fs), EncodeDate(now - now % 100 + 7, 1, 2));
  EXPECT_EQ(StrToDate("1/2/0007", fs), EncodeDate(7, 1, 2));  // four digits mean the year
}

TEST(StrToDate, FormattedDatesReadBack) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> day(1, 3652059);
  for (const char* fmt : {"mm/dd/yyyy", "dd/mm/yyyy", "m/d/yyyy", "yyyy/mm/dd"}) {
    for (char sep : {'/', '.', '-'}) {
      TFormatSettings fs = Settings(fmt, sep);
      for (int i = 0; i < 500; ++i) {
        // Years below 100 are in the range too, so "yyyy" must write all four digits. Written as
        // 50, the year 50 would be read back in the current or a nearby century.
        TDateTime d = day(rng) - DateDelta;
        std::string text = DateToStr(d, fs);
        ASSERT_EQ(StrToDate(text, fs), d) << fmt << " " << text;
        // Milliseconds stay 0 because the long time format does not write them. Before day zero
        // the sum is not d at that time: -5 + 0.25 is -4.75, which is day -4 at 18:00.
        TDateTime dt = d + EncodeTime(i % 24, i % 60, (i * 7) % 60, 0);
        ASSERT_EQ(StrToDateTime(DateTimeToStr(dt, fs), fs), dt) << DateTimeToStr(dt, fs);
      }
    }
  }
}

TEST(StrToTime, HoursMinutesSecondsAndMarkers) {
  TFormatSettings fs = TFormatSettings::Invariant();
  // Minutes may be left out only when there is a marker: "5 PM" is a time, but a bare "14" is not.
  // The marker may come first or be cut to one letter. With it, 12 AM becomes hour 0 and 12 PM
  // stays 12.
  struct Case {
    const char* text;
    int h, n, s, ms;
  } ok[] = {{"14:07", 14, 7, 0, 0},
            {"2:07:09 PM", 14, 7, 9, 0},
            {"12:00 AM", 0, 0, 0, 0},
            {"12:30 pm", 12, 30, 0, 0},
            {"PM 2:07", 14, 7, 0, 0},
            {"5 PM", 17, 0, 0, 0},
            {"14:07:09.045", 14, 7, 9, 45},
            {" 1:2:3 ", 1, 2, 3, 0},
            {"11:59:59.999 p", 23, 59, 59, 999}};
  for (const Case& c : ok)
    EXPECT_EQ(StrToTime(c.text, fs), EncodeTime(c.h, c.n, c.s, c.ms)) << c.text;
  // "13:00 PM" is refused because hours with a marker end at 12, and the milliseconds take at most
  // three digits.
  for (const char* bad : {"25:00", "14", "14:60", "13:00 PM", "1:2:3:4", "x", "", "14:07 XM",
                          "14:07:09.1234", "14.07"}) {
    TDateTime out;
    EXPECT_FALSE(TryStrToTime(bad, out, fs)) << bad;
  }
  EXPECT_EQ(ConvertMessage([&] { StrToTime("25:00", fs); }), "'25:00' is not a valid time");
  fs.TimeSeparator = '.';
  // With a point as the time separator the points divide the fields; with a colon "14.07" was
  // refused above.
  EXPECT_EQ(StrToTime("14.07.09", fs), EncodeTime(14, 7, 9, 0));
}

TEST(StrToDateTime, DateTimeOrEither) {
  TFormatSettings fs = Settings("mm/dd/yyyy", '/');
  EXPECT_EQ(StrToDateTime("3/5/2024 14:07:09.045", fs), kSample);
  EXPECT_EQ(StrToDateTime("3/5/2024", fs), EncodeDate(2024, 3, 5));
  // A time alone falls on day zero.
  EXPECT_EQ(StrToDateTime("14:07", fs), EncodeTime(14, 7, 0, 0));
  // The date is -1 and the time a quarter day, so the parts must be joined as -1 - 0.25. Plain
  // addition would give -0.75, which is day zero at 18:00.
  EXPECT_EQ(StrToDateTime("12/29/1899 06:00", fs), -1.25);
  // A date that reads well does not save a bad rest; the whole text must fit.
  for (const char* bad : {"3/5/2024 x", "3/5/2024 25:00", "3/5/2024T14:07", "x"}) {
    TDateTime out;
    EXPECT_FALSE(TryStrToDateTime(bad, out, fs)) << bad;
  }
  EXPECT_EQ(ConvertMessage([&] { StrToDateTime("3/5/2024 x", fs); }),
            "'3/5/2024 x' is not a valid date and time");
}
