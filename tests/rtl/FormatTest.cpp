/*
 * Checks Format's directives against exact expected text, then checks that a directive without a
 * fitting argument raises EConvertError. The calls are independent of each other and share no
 * state.
 */
#include <gtest/gtest.h>

#include "rtl/Exceptions.h"
#include "rtl/Format.h"

using namespace zyl;

TEST(Format, IntegersTextAndLayout) {
  EXPECT_EQ(Format("Out of range (%d)", {-5}), "Out of range (-5)");
  EXPECT_EQ(Format("%5d|%-5d|%.3d", {42, 42, 7}), "   42|42   |007");
  EXPECT_EQ(Format("%x %.4x %u", {255, 10, 3u}), "FF 000A 3");
  EXPECT_EQ(Format("Field '%s' not found", {"Name"}), "Field 'Name' not found");
  EXPECT_EQ(Format("%.2s|%6s|%-6s|", {"abcdef", "ab", "ab"}), "ab|    ab|ab    |");
  EXPECT_EQ(Format("%*d|%-*d|", {4, 1, 3, 2}), "   1|2  |");
  // An explicit index also moves the running position: after %0:s the plain %s takes argument 1,
  // so the text ends in b.
  EXPECT_EQ(Format("%1:s %0:s %s", {"a", "b"}), "b a b");
  EXPECT_EQ(Format("100%%", {}), "100%");
  EXPECT_EQ(Format("%d", {INT64_MIN}), "-9223372036854775808");
}

TEST(Format, MismatchedArgumentsRaise) {
  EXPECT_THROW(Format("%d", {"text"}), EConvertError);
  EXPECT_THROW(Format("%s", {5}), EConvertError);
  EXPECT_THROW(Format("%d %d", {5}), EConvertError);
  EXPECT_THROW(Format("%q", {5}), EConvertError);
  EXPECT_THROW(Format("%", {5}), EConvertError);
  try {
    Format("%d", {"x"});
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Format '%d' invalid or incompatible with argument");
  }
}
