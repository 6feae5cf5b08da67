/*
 * Checks the byte-wise text helpers: ASCII casing, trimming, comparison and quoting. Comparisons
 * are expected to return exactly -1, 0 or 1, and casing leaves bytes above 0x7F untouched.
 */
#include <gtest/gtest.h>

#include "rtl/SysUtils.h"

using namespace zyl;

TEST(TextUtils, AsciiCaseAndTrim) {
  // Only ASCII letters change; the bytes of "é" stay as they are.
  EXPECT_EQ(UpperCase("aBc \xC3\xA9z"), "ABC \xC3\xA9Z");
  EXPECT_EQ(LowerCase("AbC \xC3\x89Z"), "abc \xC3\x89z");
  EXPECT_EQ(Trim(" \t x y \r\n"), "x y");
  EXPECT_EQ(TrimLeft("  x "), "x ");
  EXPECT_EQ(TrimRight("  x "), "  x");
  EXPECT_EQ(Trim("\xC3\xA9 "), "\xC3\xA9");  // bytes above 0x7F are not blanks
  EXPECT_EQ(Trim("   "), "");
}

TEST(TextUtils, Comparisons) {
  EXPECT_TRUE(SameText("Hello", "hELLO"));
  EXPECT_FALSE(SameText("Hello", "Hell"));
  // The two cases of é differ in a byte above 0x7F, which is not folded, so they are different
  // texts.
  EXPECT_FALSE(SameText("\xC3\xA9", "\xC3\x89"));
  EXPECT_EQ(CompareText("abc", "ABD"), -1);
  EXPECT_EQ(CompareText("abc", "AB"), 1);
  EXPECT_EQ(CompareText("ABC", "abc"), 0);
  EXPECT_EQ(CompareText("a", "\xC3\xA9"), -1);  // bytes compare unsigned
  EXPECT_EQ(CompareText("_", "a"), 1);          // letters compare as upper case, below '_'
  EXPECT_EQ(CompareStr("a", "B"), 1);
  EXPECT_EQ(CompareStr("a", "a"), 0);
  EXPECT_EQ(CompareStr("", "a"), -1);
}

TEST(TextUtils, Quoting) {
  EXPECT_EQ(QuotedStr("it's"), "'it''s'");
  EXPECT_EQ(QuotedStr("a\"b", '"'), "\"a\"\"b\"");
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"'it''s'", "it's"}, {"''", ""}, {"abc", "abc"},  {"'abc", "'abc"},
               {"'a'b", "'a'b"},    {"'", "'"}, {"'a'''", "a'"}, {"'''", "'''"}};
  // Text that is not one complete quoted literal comes back unchanged: "'a'b" has text after its
  // closing quote, and "'''" leaves a single, undoubled quote between the outer two.
  for (const Case& c : cases) EXPECT_EQ(DequotedStr(c.in), c.out) << c.in;
  EXPECT_EQ(DequotedStr("\"x\"\"y\"", '"'), "x\"y");
}
