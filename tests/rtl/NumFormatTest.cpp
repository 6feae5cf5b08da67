/*
 * Checks the conversions between text and integers, booleans, doubles and Currency, and the
 * building of TFormatSettings from locale data. Many calls are handed a settings object, either
 * the invariant one or the variant from Comma(), which decides the separators and the currency
 * layout. Tables of accepted input are paired with lists of refused input, so both sides of each
 * limit are covered.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>

#include "rtl/Currency.h"
#include "rtl/Exceptions.h"
#include "rtl/LocaleSettings.h"
#include "rtl/SysUtils.h"

using namespace zyl;

namespace {

// Swaps the two separators of the invariant settings, so 1234567.891 formats as 1.234.567,89 and a
// dot no longer parses as the decimal separator.
TFormatSettings Comma() {
  TFormatSettings fs = TFormatSettings::Invariant();
  fs.DecimalSeparator = ',';
  fs.ThousandSeparator = '.';
  return fs;
}

// Runs f and returns the message of the EConvertError it throws. The fallback text equals no
// expected message, so a call that does not throw fails the comparison, and other exception types
// pass through to the test.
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

TEST(Integers, TextBothWays) {
  EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(UIntToStr(UINT64_MAX), "18446744073709551615");
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  EXPECT_EQ(IntToHex(0xABCDEF12345ull, 2), "ABCDEF12345");

  // Hexadecimal text may fill all 32 bits and is taken as a bit pattern, so $FFFFFFFF gives -1,
  // while decimal text must fit the signed range. A minus sign negates the hexadecimal value, so
  // -$10 is -16.
  struct Case {
    const char* text;
    int32_t value;
  } ok[] = {{"42", 42},
            {" -7 ", -7},
            {"+5", 5},
            {"$FF", 255},
            {"0x1f", 31},
            {"-$10", -16},
            {"2147483647", INT32_MAX},
            {"-2147483648", INT32_MIN},
            {"$FFFFFFFF", -1},
            {"0X7FFFFFFF", INT32_MAX}};
  for (const Case& c : ok) EXPECT_EQ(StrToInt(c.text), c.value) << c.text;

  // 2147483648 is one past INT32_MAX and $100000000 needs 33 bits, so both are refused rather than
  // wrapped. Blanks may surround a number but not split it.
  for (const char* bad : {"", " ", "abc", "1.5", "2147483648", "-2147483649", "0x", "$", "1 2",
                          "--1", "$100000000", "12a", "0x-1"}) {
    int32_t v;
    EXPECT_FALSE(TryStrToInt(bad, v)) << bad;
    EXPECT_EQ(StrToIntDef(bad, -99), -99) << bad;
  }
  EXPECT_EQ(ConvertMessage([] { StrToInt("x1"); }), "'x1' is not a valid integer value");

  EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(StrToInt64("$FFFFFFFFFFFFFFFF"), -1);
  EXPECT_EQ(StrToInt64("4294967296"), int64_t{1} << 32);
  EXPECT_THROW(StrToInt64("9223372036854775808"), EConvertError);
  EXPECT_THROW(StrToInt64("$10000000000000000"), EConvertError);
}

TEST(Booleans, TextBothWays) {
  EXPECT_EQ(BoolToStr(true), "True");
  EXPECT_EQ(BoolToStr(false), "False");
  EXPECT_EQ(BoolToStr(true, false), "-1");
  EXPECT_EQ(BoolToStr(false, false), "0");
  EXPECT_TRUE(StrToBool("true"));
  EXPECT_FALSE(StrToBool("FALSE"));
  EXPECT_TRUE(StrToBool("-1"));
  EXPECT_FALSE(StrToBool("0"));
  EXPECT_EQ(ConvertMessage([] { StrToBool("yes"); }), "'yes' is not a valid boolean value");
}

TEST(FloatToStr, GeneralFormatIsShortestWithFifteenDigits) {
  // Values are rounded to 15 significant digits and lose their trailing zeros, which is why 0.1 +
  // 0.2 gives 0.3. 999999999999999.9 rounds up to a sixteen-digit number and so switches to
  // exponent form. On the small side 0.00001 stays plain, while 0.000001 becomes 1E-6.
  struct Case {
    double v;
    const char* text;
  } cases[] = {{0, "0"},
               {-0.0, "0"},
               {1.5, "1.5"},
               {-2.25, "-2.25"},
               {100, "100"},
               {0.1 + 0.2, "0.3"},
               {1.0 / 3, "0.333333333333333"},
               {2.0 / 3, "0.666666666666667"},
               {123456789012345, "123456789012345"},
               {999999999999999.9, "1E15"},
               {1e15, "1E15"},
               {1e20, "1E20"},
               {-1.5e-10, "-1.5E-10"},
               {0.00001, "0.00001"},
               {0.000001, "1E-6"},
               {1.7976931348623157e308, "1.79769313486232E308"},
               {4.9406564584124654e-324, "4.94065645841247E-324"},
               {std::nan(""), "NAN"},
               {INFINITY, "INF"},
               {-INFINITY, "-INF"}};
  for (const Case& c : cases) EXPECT_EQ(FloatToStr(c.v), c.text) << c.text;
  EXPECT_EQ(FloatToStr(-1234.5, Comma()), "-1234,5");
  // Digits is the least count of exponent digits, also in the general format.
  EXPECT_EQ(FloatToStrF(1e20, ffGeneral, 15, 3), "1E020");
  EXPECT_EQ(FloatToStrF(1234.5678, ffGeneral, 6, 0), "1234.57");
  EXPECT_EQ(FloatToStrF(1234567, ffGeneral, 4, 0), "1.235E6");
}

TEST(FloatToStrF, FixedExponentNumberAndCurrency) {
  TFormatSettings fs = TFormatSettings::Invariant();
  // For ffExponent, precision counts the significant digits and digits is the least count of
  // exponent digits: 5 and 2 turn -0.00012345 into -1.2345E-04. For ffFixed, digits counts decimal
  // places and applies after the rounding to precision: 1.23456789 at 4 digits is 1.235, padded to
  // 1.235000. A value with more integer digits than precision falls back to exponent form, as 1e20
  // does.
  struct Case {
    double v;
    TFloatFormat f;
    int precision, digits;
    const char* text;
  } cases[] = {
      {1234.5, ffExponent, 15, 3, "1.23450000000000E+003"},
      {0, ffExponent, 15, 3, "0.00000000000000E+000"},
      {-0.00012345, ffExponent, 5, 2, "-1.2345E-04"},
      {9.99996, ffExponent, 5, 0, "1.0000E+1"},
      {2.675, ffFixed, 15, 2, "2.68"},  // rounded to 15 digits first, then to the places
      {0.125, ffFixed, 15, 2, "0.13"},
      {-0.001, ffFixed, 15, 2, "0.00"},
      {1234567.891, ffFixed, 15, 2, "1234567.89"},
      {1.23456789, ffFixed, 4, 6, "1.235000"},
      {1e20, ffFixed, 15, 2, "1.00000000000000E+20"},
      {0.5, ffFixed, 15, 0, "1"},
      {1234567.891, ffNumber, 15, 2, "1,234,567.89"},
      {-999.5, ffNumber, 15, 0, "-1,000"},
      {123, ffNumber, 15, 1, "123.0"},
      {1234.5, ffCurrency, 15, 2, "$1,234.50"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FloatToStrF(c.v, c.f, c.precision, c.digits, fs), c.text) << c.text;
  EXPECT_EQ(FloatToStrF(1234567.891, ffNumber, 15, 2, Comma()), "1.234.567,89");

  const char* positive[] = {"$1.50", "1.50$", "$ 1.50", "1.50 $"};
  for (uint8_t f = 0; f < 4; ++f) {
    fs.CurrencyFormat = f;
    EXPECT_EQ(FloatToStrF(1.5, ffCurrency, 15, 2, fs), positive[f]);
  }
  const char* negative[] = {"($1.50)", "-$1.50",  "$-1.50",   "$1.50-",  "(1.50$)", "-1.50$",
                            "1.50-$",  "1.50$-",  "-1.50 $",  "-$ 1.50", "1.50 $-", "$ 1.50-",
                            "$ -1.50", "1.50- $", "($ 1.50)", "(1.50 $)"};
  // NegCurrFormat is the index into this table, so the order of the entries matters: 5 gives
  // -1.50$, and 8 gives the same with a space before the symbol.
  for (uint8_t f = 0; f < 16; ++f) {
    fs.NegCurrFormat = f;
    EXPECT_EQ(FloatToStrF(-1.5, ffCurrency, 15, 2, fs), negative[f]) << int(f);
  }
  // CurrencyFormat is still 3 from the loop further up. Since -0.001 rounds to zero, that positive
  // layout is used; the negative layout 8 would give -0.00 EUR.
  fs.CurrencyString = "EUR";
  fs.NegCurrFormat = 8;
  EXPECT_EQ(FloatToStrF(-0.001, ffCurrency, 15, 2, fs), "0.00 EUR");  // zero takes no sign
}

TEST(StrToFloat, AcceptsOnlyNumbersWithTheSettingsSeparator) {
  TFormatSettings dot = TFormatSettings::Invariant();
  struct Case {
    const char* text;
    double v;
  } ok[] = {{"1.5", 1.5},
            {"  -3.25  ", -3.25},
            {"+2", 2},
            {".5", 0.5},
            {"5.", 5},
            {"1e3", 1000},
            {"1.5E-3", 0.0015},
            {"-2e+2", -200},
            {"1e-400", 0},
            {"0.1", 0.1},
            {"123456789012345678901234567890", 1.2345678901234568e29}};
  for (const Case& c : ok) EXPECT_EQ(StrToFloat(c.text, dot), c.v) << c.text;
  EXPECT_TRUE(std::signbit(StrToFloat("-0", dot)));
  EXPECT_EQ(StrToFloat("1,5", Comma()), 1.5);

  // Grouped digits such as 1,000.5 are refused even with the invariant settings. So are inf and
  // nan in the listed spellings, which means the INF that FloatToStr writes does not parse back.
  for (const char* bad : {"", " ", ".", "-", "1,5", "1.2.3", "1e", "e5", "1e+", "inf", "nan", "INF",
                          "1 000", "0x10", "$10", "1e999", "-1e309", "1.5x", "1,000.5"}) {
    double v;
    EXPECT_FALSE(TryStrToFloat(bad, v, dot)) << bad;
  }
  double v;
  EXPECT_FALSE(TryStrToFloat("1.5", v, Comma()));
  EXPECT_EQ(ConvertMessage([&] { StrToFloat("1.5", Comma()); }),
            "'1.5' is not a valid floating point value");
}

TEST(StrToFloat, FifteenDigitTextRoundTripsExactly) {
  // The fixed seed repeats the same values on each run. The bounds give mantissas of exactly 15
  // digits, the most that a double is sure to carry from text and back, so the checks can ask for
  // equality.
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int64_t> mantissa(100000000000000, 999999999999999);
  std::uniform_int_distribution<int> exponent(-40, 40);
  for (const TFormatSettings& fs : {TFormatSettings::Invariant(), Comma()}) {
    for (int i = 0; i < 20000; ++i) {
      // A 15-digit decimal, written the way FloatToStr writes it.
      double x =
          StrToFloat(std::to_string(mantissa(rng)) + "e" + std::to_string(exponent(rng)), fs);
      if (i % 2) x = -x;
      std::string text = FloatToStr(x, fs);
      ASSERT_EQ(StrToFloat(text, fs), x) << text;
      ASSERT_EQ(FloatToStr(StrToFloat(text, fs), fs), text);
    }
  }
}

TEST(CurrencyText, ExactBothWays) {
  TFormatSettings fs = TFormatSettings::Invariant();
  // Currency holds a whole number of ten-thousandths, so a scaled 123456 is 12.3456 and the limits
  // are those of int64_t divided by 10000.
  const Currency max = Currency::FromScaled(INT64_MAX), min = Currency::FromScaled(INT64_MIN);
  EXPECT_EQ(CurrToStr(Currency::FromScaled(123456), fs), "12.3456");
  EXPECT_EQ(CurrToStr(Currency::FromScaled(-5000), fs), "-0.5");
  EXPECT_EQ(CurrToStr(Currency::FromInt64(100), fs), "100");
  EXPECT_EQ(CurrToStr(max, fs), "922337203685477.5807");
  EXPECT_EQ(CurrToStr(min, fs), "-922337203685477.5808");
  EXPECT_EQ(CurrToStrF(max, ffNumber, 4, fs), "922,337,203,685,477.5807");
  EXPECT_EQ(CurrToStrF(Currency::FromScaled(-12345), ffCurrency, 2, fs), "($1.23)");
  EXPECT_EQ(CurrToStrF(Currency::FromScaled(15), ffFixed, 3, fs), "0.002");
  EXPECT_EQ(CurrToStrF(Currency::FromScaled(123456), ffExponent, 2, fs),
            "1.234560000000000000E+01");
  EXPECT_EQ(CurrToStr(Currency::FromScaled(123456), Comma()), "12,3456");

  // Digits beyond the fourth place are rounded, with exact halves going to the even neighbour. In
  // units of 0.0001, 0.00005 is half a unit and gives 0, 0.00015 is 1.5 units and gives 2, and
  // -0.00025 is -2.5 units and gives -2. Just over half, as in 0.000051, gives 1.
  struct Case {
    const char* text;
    int64_t scaled;
  } ok[] = {{"12.3456", 123456},
            {" -0.5 ", -5000},
            {"1.5E3", 15000000},
            {"0.00005", 0},
            {"0.00015", 2},
            {"0.000051", 1},
            {"-0.00025", -2},
            {"922337203685477.5807", INT64_MAX},
            {"-922337203685477.5808", INT64_MIN}};
  for (const Case& c : ok) EXPECT_EQ(StrToCurr(c.text, fs).Scaled(), c.scaled) << c.text;
  for (const char* bad : {"922337203685477.5808", "1e20", "", "12,5", "abc"}) {
    Currency v;
    EXPECT_FALSE(TryStrToCurr(bad, v, fs)) << bad;
  }
  EXPECT_EQ(ConvertMessage([&] { StrToCurr("1e20", fs); }),
            "'1e20' is not a valid floating point value");
}

TEST(FormatSettings, LocaleDataTranslation) {
  // The date and time patterns use strftime fields and are translated to the library's own
  // letters. The date separator is taken out of the pattern and kept in DateSeparator, with a
  // slash in its place, so dd/MM/yyyy still prints 05.03.2024.
  TLocaleData de;
  de.DecimalPoint = ",";
  de.ThousandsSep = ".";
  de.CurrencySymbol = "\xE2\x82\xAC";
  de.FracDigits = 2;
  de.CsPrecedes = 0;
  de.SepBySpace = 1;
  de.NCsPrecedes = 0;
  de.NSepBySpace = 1;
  de.NSignPosn = 1;
  de.DateFormat = "%d.%m.%Y";
  de.TimeFormat = "%T";
  de.MonthNames[2] = "M\xC3\xA4rz";
  de.DayNames[0] = "Sonntag";
  TFormatSettings fs = SettingsFromLocaleData(de);
  EXPECT_EQ(fs.DecimalSeparator, ',');
  EXPECT_EQ(fs.ThousandSeparator, '.');
  EXPECT_EQ(fs.ListSeparator, ';');
  EXPECT_EQ(fs.ShortDateFormat, "dd/MM/yyyy");
  EXPECT_EQ(fs.DateSeparator, '.');
  EXPECT_EQ(fs.LongTimeFormat, "hh:nn:ss");
  EXPECT_EQ(fs.ShortTimeFormat, "hh:nn");
  EXPECT_EQ(fs.LongMonthNames[2], "M\xC3\xA4rz");
  EXPECT_EQ(fs.LongMonthNames[3], "April");  // not said: the default stays
  EXPECT_EQ(fs.LongDayNames[0], "Sonntag");
  EXPECT_EQ(FloatToStrF(-1234.5, ffCurrency, 15, 2, fs), "-1.234,50 \xE2\x82\xAC");
  EXPECT_EQ(FormatDateTime("ddddd", EncodeDate(2024, 3, 5), fs), "05.03.2024");

  TLocaleData us;
  us.TimeFormat = "%r";
  us.DateFormat = "%Y-%m-%d";
  us.ThousandsSep = "\xE2\x80\xAF";  // a narrow no-break space
  fs = SettingsFromLocaleData(us);
  EXPECT_EQ(fs.LongTimeFormat, "hh:nn:ss AMPM");
  EXPECT_EQ(fs.ShortTimeFormat, "hh:nn AMPM");
  EXPECT_EQ(fs.ShortDateFormat, "yyyy/MM/dd");
  EXPECT_EQ(fs.DateSeparator, '-');
  EXPECT_EQ(fs.ThousandSeparator, ' ');

  TLocaleData odd;
  odd.DateFormat = "%j %Y";  // day of the year: no equivalent, the default stays
  odd.TimeFormat = "%Hh%M";
  fs = SettingsFromLocaleData(odd);
  EXPECT_EQ(fs.ShortDateFormat, TFormatSettings::Invariant().ShortDateFormat);
  // A bare h would read as an hour field, so the literal letter from the locale pattern has to be
  // quoted.
  EXPECT_EQ(fs.LongTimeFormat, "hh'h'nn");
  odd.TimeFormat = "%H\xE6\x99\x82%M\xE5\x88\x86%S\xE7\xA7\x92";  // units after each field
  // The short form drops the seconds field together with the unit text after it, but keeps the
  // unit after the minutes.
  EXPECT_EQ(SettingsFromLocaleData(odd).ShortTimeFormat, "hh\xE6\x99\x82nn\xE5\x88\x86");
  EXPECT_EQ(FormatDateTime(fs.LongTimeFormat, EncodeTime(9, 5, 0, 0), fs), "09h05");
}

TEST(FormatSettings, ProcessLocaleLeavesTheCLibraryAlone) {
  // A later setenv may invalidate the pointer from getenv, so the text is copied first. Afterwards
  // old serves only to tell whether the variable was set.
  const char* old = std::getenv("LC_ALL");
  std::string saved = old ? old : "";
  setenv("LC_ALL", "C", 1);
  TFormatSettings fs = TFormatSettings::FromProcessLocale();
  if (old)
    setenv("LC_ALL", saved.c_str(), 1);
  else
    unsetenv("LC_ALL");
  TFormatSettings inv = TFormatSettings::Invariant();
  EXPECT_EQ(fs.DecimalSeparator, inv.DecimalSeparator);
  EXPECT_EQ(fs.ShortDateFormat, inv.ShortDateFormat);
  EXPECT_EQ(fs.LongTimeFormat, inv.LongTimeFormat);
  EXPECT_EQ(fs.CurrencyString, inv.CurrencyString);
  EXPECT_EQ(fs.LongMonthNames, inv.LongMonthNames);
}
