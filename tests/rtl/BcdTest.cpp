/*
 * Checks packed decimal records (TBcd) in both directions: Currency, text and double are turned
 * into a record, and the record is read back, compared or inspected byte by byte. Most results are
 * judged through BcdToStr with kDot, so an error in that function shows up in nearly every test.
 * The last test builds records by hand that the converters would not produce and expects the
 * readers to refuse them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "rtl/Exceptions.h"
#include "rtl/FMTBcd.h"

using namespace zyl;

namespace {

const TFormatSettings kDot = TFormatSettings::Invariant();

// Fills a record directly, past the converters and their checks, so that invalid contents can be
// made. The bytes go in from the front, two digits each with the high nibble first, and the list
// must fit in Fraction.
TBcd Record(uint8_t precision, uint8_t signPlaces, std::initializer_list<uint8_t> bytes) {
  TBcd b;
  b.Precision = precision;
  b.SignSpecialPlaces = signPlaces;
  size_t i = 0;
  for (uint8_t v : bytes) b.Fraction[i++] = v;
  return b;
}

}  // namespace

TEST(Bcd, CurrencyRecordLayoutAndExactRoundTrip) {
  TBcd b;
  ASSERT_TRUE(CurrToBCD(Currency::FromScaled(123456), b));  // 12.3456
  EXPECT_EQ(b.Precision, 32);
  // The low bits of this byte hold the number of decimal places and 0x80 is the sign, so a plain 4
  // means positive with four places.
  EXPECT_EQ(b.SignSpecialPlaces, 4);
  // 28 integer digits then 4 places: "...0012" "3456" ends in bytes 13-15.
  const uint8_t expect[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x12, 0x34, 0x56};
  // 32 digits fill only 16 bytes. The rest of expect is zeroed by its initializer, so this also
  // demands that the unused half of Fraction is zero.
  EXPECT_EQ(std::memcmp(b.Fraction, expect, 32), 0);
  Currency c;
  ASSERT_TRUE(BCDToCurr(b, c));
  EXPECT_EQ(c.Scaled(), 123456);
  EXPECT_EQ(BcdToStr(b, kDot), "12.3456");

  // INT64_MIN has no positive counterpart in int64_t, so a conversion that simply negated the
  // value would overflow there. It must stay last, because the sign check after the loop reads the
  // record it leaves in b.
  for (int64_t scaled :
       {int64_t{0}, int64_t{-5000}, int64_t{1}, int64_t{-123456789}, INT64_MAX, INT64_MIN}) {
    ASSERT_TRUE(CurrToBCD(Currency::FromScaled(scaled), b));
    ASSERT_TRUE(BCDToCurr(b, c));
    EXPECT_EQ(c.Scaled(), scaled);
    EXPECT_EQ(BcdToStr(b, kDot), CurrToStr(Currency::FromScaled(scaled), kDot));
  }
  EXPECT_EQ(b.SignSpecialPlaces, 0x84);  // the last one is negative
}

TEST(Bcd, PrecisionAndDecimalsOfCurrToBCD) {
  TBcd b;
  // The value needs five digits before the point, but precision 4 with 4 decimals leaves room for
  // none.
  EXPECT_FALSE(CurrToBCD(Currency::FromScaled(123456789), b, 4, 4));  // 12345.6789
  // Refused although the value is tiny: there may not be more decimals than digits. The next call
  // fails because a record holds at most 64 digits.
  EXPECT_FALSE(CurrToBCD(Currency::FromScaled(1), b, 4, 5));
  EXPECT_FALSE(CurrToBCD(Currency::FromScaled(1), b, 65, 4));
  ASSERT_TRUE(CurrToBCD(Currency::FromScaled(10050), b, 5, 2));  // 1.005, halves away from 0
  EXPECT_EQ(BcdToStr(b, kDot), "1.01");
  EXPECT_EQ(b.Precision, 5);
  EXPECT_EQ(b.SignSpecialPlaces, 2);
  // Rounded to 1.01, the five digits are 0 0 1 0 1, packed as 00 10 1 with a zero nibble filling
  // up the third byte.
  EXPECT_EQ(b.Fraction[0], 0x00);
  EXPECT_EQ(b.Fraction[1], 0x10);
  EXPECT_EQ(b.Fraction[2], 0x10);
  ASSERT_TRUE(CurrToBCD(Currency::FromScaled(-10050), b, 3, 2));
  EXPECT_EQ(BcdToStr(b, kDot), "-1.01");
  // Stored with eight places this is 0.00150000; the text leaves the trailing zeros out.
  ASSERT_TRUE(CurrToBCD(Currency::FromScaled(15), b, 64, 8));
  EXPECT_EQ(BcdToStr(b, kDot), "0.0015");
}

TEST(Bcd, Text) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"-0012.500", "-12.5"},
               {"0.000001", "0.000001"},
               {" 7 ", "7"},
               {"1e3", "1000"},
               {"-0", "0"},
               {".5", "0.5"},
               {"1234567890123456789012345678901234567890123456789012345678901234",
                "1234567890123456789012345678901234567890123456789012345678901234"}};
  // Each text goes into a record and out again, so the second column is the normal form: no
  // leading or trailing zeros, no exponent and no minus on zero. The last entry has 64 digits, the
  // most a record can take.
  for (const Case& c : cases) EXPECT_EQ(BcdToStr(StrToBcd(c.in, kDot), kDot), c.out) << c.in;
  TBcd b = StrToBcd("-12.5", kDot);
  EXPECT_EQ(b.Precision, 3);
  // 0x80 for the minus plus 1 decimal place. The digits 1 2 5 pack as 12 50.
  EXPECT_EQ(b.SignSpecialPlaces, 0x81);
  EXPECT_EQ(b.Fraction[0], 0x12);
  EXPECT_EQ(b.Fraction[1], 0x50);

  // 1e64 and the long number both need 65 digits, one too many. "1,5" fails only because kDot has
  // a point as its separator; the comma settings further down accept such text.
  for (const char* bad : {"", "abc", "1.2.3", "1,5", "1e64",
                          "12345678901234567890123456789012345678901234567890123456789012345"}) {
    EXPECT_FALSE(TryStrToBcd(bad, b, kDot)) << bad;
  }
  try {
    StrToBcd("abc", kDot);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'abc' is not a valid BCD value");
  }
  TFormatSettings comma = kDot;
  comma.DecimalSeparator = ',';
  EXPECT_EQ(BcdToStr(StrToBcd("-1,25", comma), comma), "-1,25");
}

TEST(Bcd, DoublesAndComparison) {
  EXPECT_EQ(BcdToStr(DoubleToBcd(0.1), kDot), "0.1");
  // A double is taken at 15 significant digits, which is why 0.1 comes out clean and a third ends
  // after fifteen threes.
  EXPECT_EQ(BcdToStr(DoubleToBcd(1.0 / 3), kDot), "0.333333333333333");
  EXPECT_EQ(BcdToStr(DoubleToBcd(-2.5e-5), kDot), "-0.000025");
  EXPECT_EQ(BcdToStr(DoubleToBcd(1e-70), kDot), "0");
  // 1e63 is a one and 63 zeros, exactly 64 digits; 1e64 would need 65 and throws. A value too
  // small for the record, like 1e-70, quietly becomes 0 instead.
  EXPECT_EQ(BcdToStr(DoubleToBcd(1e63), kDot), "1" + std::string(63, '0'));
  EXPECT_THROW(DoubleToBcd(1e64), EConvertError);
  EXPECT_THROW(DoubleToBcd(std::nan("")), EConvertError);
  EXPECT_THROW(DoubleToBcd(INFINITY), EConvertError);
  EXPECT_EQ(BcdToDouble(StrToBcd("12.3456", kDot)), 12.3456);
  EXPECT_EQ(BcdToDouble(StrToBcd("-0.1", kDot)), -0.1);

  TBcd fromCurr;
  ASSERT_TRUE(CurrToBCD(Currency::FromScaled(125000), fromCurr));  // 12.5000, precision 32
  // Comparison goes by value, not by layout: 12.5000 in 32 digits equals 12.5 in three.
  EXPECT_EQ(BcdCompare(fromCurr, StrToBcd("12.5", kDot)), 0);
  EXPECT_EQ(BcdCompare(StrToBcd("-1", kDot), StrToBcd("0.5", kDot)), -1);
  EXPECT_EQ(BcdCompare(StrToBcd("100", kDot), StrToBcd("99.99", kDot)), 1);
  EXPECT_EQ(BcdCompare(StrToBcd("-100", kDot), StrToBcd("-99.99", kDot)), -1);
  EXPECT_EQ(BcdCompare(StrToBcd("0", kDot), StrToBcd("-0", kDot)), 0);

  Currency c;
  EXPECT_FALSE(BCDToCurr(StrToBcd("1e20", kDot), c));
  ASSERT_TRUE(BCDToCurr(StrToBcd("0.00015", kDot), c));  // five places: halves to even
  // 0.00015 is 1.5 units of Currency and goes up to 2, while 0.00025 is 2.5 units and goes down to
  // 2. CurrToBCD differs here, as it rounds halves away from zero.
  EXPECT_EQ(c.Scaled(), 2);
  ASSERT_TRUE(BCDToCurr(StrToBcd("0.00025", kDot), c));
  EXPECT_EQ(c.Scaled(), 2);
}

TEST(Bcd, MalformedRecordsFailCleanly) {
  const TBcd bad[] = {
      Record(2, 0, {0xA0}),        // a nibble above 9
      Record(2, 0, {0x1F}),        // the same in the second digit
      Record(3, 5, {0x12, 0x30}),  // more places than digits
      Record(65, 0, {}),           // more digits than the record holds
      Record(2, 0x41, {0x12}),     // the reserved bit
  };
  const TBcd good = StrToBcd("1", kDot);
  for (const TBcd& b : bad) {
    // 77 is a marker: a failed conversion must leave the caller's variable as it was.
    Currency c = Currency::FromScaled(77);
    EXPECT_FALSE(BCDToCurr(b, c));
    EXPECT_EQ(c.Scaled(), 77);
    EXPECT_THROW(BcdToStr(b, kDot), EConvertError);
    EXPECT_THROW(BcdToDouble(b), EConvertError);
    EXPECT_THROW(BcdCompare(b, good), EConvertError);
  }
  // Nibbles past the precision are not digits of the value.
  Currency c;
  // With precision 1 only the leading 3 counts, so the F nibbles behind it must not make the
  // record invalid.
  ASSERT_TRUE(BCDToCurr(Record(1, 0, {0x3F, 0xFF}), c));
  EXPECT_EQ(c.Scaled(), 30000);
  EXPECT_EQ(BcdToStr(Record(0, 0, {}), kDot), "0");
}
