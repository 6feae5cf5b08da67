/*
 * Checks how numbers are written as text, first by the masks of FormatFloat and then by the float
 * specifiers of Format. Both tests run a table under Invariant settings and then swap the decimal
 * and thousand separators, to show that these come from the settings and not from the mask or
 * specifier.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "rtl/Format.h"
#include "rtl/SysUtils.h"

using namespace zyl;

TEST(FormatFloat, Masks) {
  const TFormatSettings fs = TFormatSettings::Invariant();
  // A mask has up to three sections, for positive, negative and zero values, and zero is judged
  // after rounding: -0.001 at two places takes the third section, and without one it loses its
  // minus. An empty negative section falls back to the first with a minus in front. 2.675 is
  // stored slightly below that value yet gives 2.68, so rounding works on its decimal digits, not
  // on the exact binary value.
  struct Case {
    const char* mask;
    double v;
    const char* text;
  } cases[] = {
      {"$###0.00", 1234.5, "$1234.50"},
      {"$###0.00", 1234567.5, "$1234567.50"},
      {"$###0.00", -5, "-$5.00"},
      {"$###0.00", 0.004, "$0.00"},
      {"0.00", 2.675, "2.68"},
      {"0.00", -0.001, "0.00"},
      {"#,##0.##", 1234567.891, "1,234,567.89"},
      {"#,##0.##", 1234.5, "1,234.5"},
      {"#,##0.##", 12, "12"},
      {"#,##0.##", 0, "0"},
      {"#,##0.##", -1234, "-1,234"},
      {"#,##0.00", 999.999, "1,000.00"},
      {"00000", 42, "00042"},
      {"000-00-0000", 123456789, "123-45-6789"},
      {"#", 0, ""},
      {".00", 12.5, "12.50"},
      {"0.000E+00", 12345, "1.235E+04"},
      {"0.0E-0", 0.00012, "1.2E-4"},
      {"0.0E-0", 120, "1.2E2"},
      {"0.0e+00", 12, "1.2e+01"},
      {"0.0E+00", 0, "0.0E+00"},
      {"'Total: '0", 7, "Total: 7"},
      {"\"#0;\"#", 5, "#0;5"},
      {"0.00;(0.00)", -3.5, "(3.50)"},
      {"0.00;(0.00)", 3.5, "3.50"},
      {"0.00;(0.00);'zero'", 0, "zero"},
      {"0.00;(0.00);'zero'", -0.001, "zero"},
      {"0.00;;'zero'", -2, "-2.00"},
      {"", 1.5, "1.5"},
      {"0.00", std::nan(""), "NAN"},
      // Placeholders after the exponent's digits are left out of the plan: they write nothing.
      {"0.0E+0]##", 120, "1.2E+2]"},
      {"#,#0;0E-]###", -1234.5678, "1E3]"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFloat(c.mask, c.v, fs), c.text) << c.mask;

  TFormatSettings de = fs;
  de.DecimalSeparator = ',';
  de.ThousandSeparator = '.';
  // The mask still uses a comma and a point in their fixed roles; only the output changes.
  EXPECT_EQ(FormatFloat("#,##0.00", 1234.5, de), "1.234,50");
}

TEST(FormatFloat, FloatSpecifiersOfFormat) {
  TFormatSettings fs = TFormatSettings::Invariant();
  // Puts the minus in front of the currency sign, as the %m case expects.
  fs.NegCurrFormat = 1;
  // Halves round away from zero, so 2.5 gives 3 and -1234.5 gives -1,235. After %e and %g the
  // precision counts all significant digits, not decimals: %.3e leaves two places after the point.
  // %.3g turns to an exponent because 1234.5 has four digits before the point.
  struct Case {
    const char* fmt;
    double v;
    const char* text;
  } cases[] = {
      {"%f", 1.5, "1.50"},
      {"%.0f", 2.5, "3"},
      {"%.3f", -0.0005, "-0.001"},
      {"%10.2f|", 3.14159, "      3.14|"},
      {"%-8.1f|", 2.25, "2.3     |"},
      {"%e", 1234.5, "1.23450000000000E+003"},
      {"%.3e", -0.0012345, "-1.23E-003"},
      {"%g", 0.5, "0.5"},
      {"%g", 1234567.25, "1234567.25"},
      {"%.3g", 1234.5, "1.23E003"},
      {"%n", 1234567.891, "1,234,567.89"},
      {"%.0n", -1234.5, "-1,235"},
      {"%m", -1234.5, "-$1,234.50"},
      {"%.0m", 7, "$7"},
      {"%f", INFINITY, "INF"},
  };
  for (const Case& c : cases) EXPECT_EQ(Format(c.fmt, {c.v}, fs), c.text) << c.fmt;
  fs.DecimalSeparator = ',';
  fs.ThousandSeparator = '.';
  EXPECT_EQ(Format("%n / %f", {1234.5, 0.25}, fs), "1.234,50 / 0,25");
}
