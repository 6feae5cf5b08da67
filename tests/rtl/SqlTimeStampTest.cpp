/*
 * Checks the SQL time stamp records: their field offsets, their conversion to and from TDateTime,
 * and their text forms with and without a time zone offset. One sample moment is carried through
 * the conversion and text tests, so a result can be compared with the value it started from.
 */
#include <gtest/gtest.h>

#include <cstddef>

#include "rtl/Exceptions.h"
#include "rtl/SqlTimSt.h"

using namespace zyl;

namespace {

const TFormatSettings kFs = TFormatSettings::Invariant();
const TDateTime kSample = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 45);

template <typename F>
std::string ConvertMessage(F&& f) {
  try {
    f();
  } catch (const EConvertError& e) {
    return e.Message();
  }
  return "no EConvertError";
}

}  // namespace

TEST(SqlTimeStamp, RecordLayout) {
  // Month at 2 and Second at 10 leave two bytes for each of the first six fields, and the zone
  // fields sit at 16 and 18. Reordering or widening a field breaks this binary layout.
  EXPECT_EQ(offsetof(TSQLTimeStamp, Month), 2u);
  EXPECT_EQ(offsetof(TSQLTimeStamp, Second), 10u);
  EXPECT_EQ(offsetof(TSQLTimeStamp, Fractions), 12u);
  EXPECT_EQ(offsetof(TSQLTimeStampOffset, TimeZoneHour), 16u);
  EXPECT_EQ(offsetof(TSQLTimeStampOffset, TimeZoneMinute), 18u);
}

TEST(SqlTimeStamp, DateTimeBothWays) {
  TSQLTimeStamp ts = DateTimeToSQLTimeStamp(kSample);
  EXPECT_EQ(ts.Year, 2024);
  EXPECT_EQ(ts.Month, 3);
  EXPECT_EQ(ts.Day, 5);
  EXPECT_EQ(ts.Hour, 14);
  EXPECT_EQ(ts.Minute, 7);
  EXPECT_EQ(ts.Second, 9);
  // Fractions counts milliseconds, so 45 prints as .045 and 1000 is out of range.
  EXPECT_EQ(ts.Fractions, 45u);
  EXPECT_EQ(SQLTimeStampToDateTime(ts), kSample);
  // Dates before TDateTime's day zero are negative and carry their time as a magnitude, so
  // subtracting six hours gives 06:00 on that same day, not a time on the day before.
  TDateTime early = EncodeDate(1, 1, 1) - EncodeTime(6, 0, 0, 0);
  EXPECT_EQ(SQLTimeStampToDateTime(DateTimeToSQLTimeStamp(early)), early);
  EXPECT_EQ(SQLTimeStampToDateTime(TSQLTimeStamp{}), 0);  // the empty stamp

  TSQLTimeStamp bad = ts;
  bad.Month = 13;
  EXPECT_EQ(ConvertMessage([&] { SQLTimeStampToDateTime(bad); }),
            "Invalid argument to date encode");
  bad = ts;
  bad.Year = -3;
  EXPECT_THROW(SQLTimeStampToDateTime(bad), EConvertError);
  bad = ts;
  bad.Fractions = 1000;
  EXPECT_EQ(ConvertMessage([&] { SQLTimeStampToDateTime(bad); }),
            "Invalid argument to time encode");
  bad = ts;
  bad.Hour = 24;
  TDateTime out = 123;
  EXPECT_FALSE(TrySQLTimeStampToDateTime(bad, out));
}

TEST(SqlTimeStamp, Text) {
  TSQLTimeStamp ts = DateTimeToSQLTimeStamp(kSample);
  EXPECT_EQ(SQLTimeStampToStr("yyyy-mm-dd hh:nn:ss.zzz", ts, kFs), "2024-03-05 14:07:09.045");
  EXPECT_EQ(SQLTimeStampToStr("", ts, kFs), "3/5/2024 2:07:09 PM");
  TSQLTimeStamp back = StrToSQLTimeStamp("3/5/2024 14:07:09.045", kFs);
  EXPECT_EQ(SQLTimeStampToDateTime(back), kSample);
  EXPECT_EQ(ConvertMessage([] { StrToSQLTimeStamp("3/5/2024 x", kFs); }),
            "'3/5/2024 x' is not a valid date and time");
}

TEST(SqlTimeStamp, OffsetForms) {
  TSQLTimeStampOffset ts = DateTimeToSQLTimeStampOffset(kSample, -5, 30);
  EXPECT_EQ(ts.Year, 2024);
  EXPECT_EQ(ts.Fractions, 45u);
  EXPECT_EQ(ts.TimeZoneHour, -5);
  EXPECT_EQ(ts.TimeZoneMinute, 30);
  EXPECT_EQ(SQLTimeStampOffsetToDateTime(ts), kSample);  // wall-clock time, zone not applied
  EXPECT_EQ(SQLTimeStampOffsetToStr("yyyy-mm-dd hh:nn", ts, kFs), "2024-03-05 14:07 -05:30");

  // The sign sits on the hour and covers the minutes, so -05:30 is -5 and 30. A zero hour cannot
  // carry a sign, so -00:30 puts it on the minutes, as 0 and -30.
  struct Case {
    const char* text;
    int hour, minute;
  } cases[] = {{"3/5/2024 14:07:09.045 -05:30", -5, 30},
               {"3/5/2024 14:07:09.045 +2:00", 2, 0},
               {"3/5/2024 14:07:09.045 -00:30", 0, -30},
               {"3/5/2024 14:07:09.045", 0, 0}};
  for (const Case& c : cases) {
    TSQLTimeStampOffset p = StrToSQLTimeStampOffset(c.text, kFs);
    EXPECT_EQ(SQLTimeStampOffsetToDateTime(p), kSample) << c.text;
    EXPECT_EQ(p.TimeZoneHour, c.hour) << c.text;
    EXPECT_EQ(p.TimeZoneMinute, c.minute) << c.text;
  }
  EXPECT_EQ(
      SQLTimeStampOffsetToStr("hh:nn", StrToSQLTimeStampOffset("3/5/2024 1:00 -00:30", kFs), kFs),
      "01:00 -00:30");
  EXPECT_THROW(StrToSQLTimeStampOffset("3/5/2024 14:07 +15:00", kFs), EConvertError);
  EXPECT_THROW(StrToSQLTimeStampOffset("3/5/2024 14:07 +1x:00", kFs), EConvertError);
  EXPECT_THROW(DateTimeToSQLTimeStampOffset(kSample, 3, 60), EConvertError);
  // The date and time in ts are still valid, so the zone hour alone causes the throw: it is
  // checked although it does not change the result.
  ts.TimeZoneHour = 20;
  EXPECT_THROW(SQLTimeStampOffsetToDateTime(ts), EConvertError);
}
