/*
 * Checks mask matching both through MatchesMask, which takes text and mask in one call, and
 * through TMask, which is built once from a mask and then asked about several texts. One table
 * settles which texts match, and a second settles the message and position reported for malformed
 * masks. The remaining tests cover long input and reuse.
 */
#include <gtest/gtest.h>

#include "rtl/Exceptions.h"
#include "rtl/Masks.h"

using namespace zyl;

TEST(Masks, MatchingRules) {
  struct Case {
    const char* mask;
    const char* text;
    bool match;
  } cases[] = {
      {"abc", "abc", true},
      {"abc", "ABC", true},
      {"ABC", "abc", true},
      {"abc", "abcd", false},
      {"abc", "ab", false},
      {"", "", true},
      {"", "a", false},
      {"*", "", true},
      {"*", "anything", true},
      {"a*", "a", true},
      // Literal text and one final star: a prefix test with the same letter rules.
      {"Sm*", "smith", true},
      {"Smi*", "Sm", false},
      {"Zoë*", "Zoë x", true},
      {"Zoë*", "Zoe x", false},
      {"%_*", "%_1", true},
      {"a*c", "abbbc", true},
      {"a*c", "abbbd", false},
      {"*b*", "abc", true},
      {"**", "x", true},
      {"?", "", false},
      {"?", "x", true},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"[abc]", "b", true},
      {"[abc]", "d", false},
      {"[a-c]x", "Bx", true},
      {"[A-C]", "b", true},
      {"[!a-c]", "d", true},
      {"[!a-c]", "B", false},
      {"[a-]", "-", true},
      {"[0-9][0-9]", "42", true},
      {"[0-9]", "x", false},
      {"%", "%", true},
      {"%", "x", false},
      {"_", "x", false},
      {"a_b", "a_b", true},
      {"*.txt", "notes.TXT", true},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", true},
      {"?", "\xC3\xA9", true},          // one character, two bytes
      {"\xC3\xA9", "\xC3\x89", false},  // only ASCII letters ignore case
      {"[\xC3\xA0-\xC3\xBF]", "\xC3\xA9", true},
      {"*a*a*b", "aaaab", true},
      {"*a*a*b", "aaaa", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchesMask(c.text, c.mask), c.match) << c.mask << " ~ " << c.text;
}

TEST(Masks, InvalidMasksRaise) {
  // The number in each message is a one-based position in the mask. An unclosed set is reported at
  // its opening bracket, as 3 for 'ab[', while a misplaced character inside a set is reported at
  // that character, as 5 for the second dash in '[a-c-e]'.
  struct Case {
    std::string mask;
    std::string message;
  } cases[] = {
      {"ab[", "'ab[' is an invalid mask at (3)"},
      {"[abc", "'[abc' is an invalid mask at (1)"},
      {"[a-", "'[a-' is an invalid mask at (1)"},
      {"x[]", "'x[]' is an invalid mask at (3)"},
      {"[!]", "'[!]' is an invalid mask at (3)"},
      {"[-a]", "'[-a]' is an invalid mask at (2)"},
      {"[!-a]", "'[!-a]' is an invalid mask at (3)"},
      {"[a-c-e]", "'[a-c-e]' is an invalid mask at (5)"},
      {std::string(31, '*'), "'*******************************' is an invalid mask at (31)"},
  };
  for (const auto& c : cases) {
    try {
      MatchesMask("abc", c.mask);
      // Reached only when nothing was thrown; without it a malformed mask that is accepted would
      // go unnoticed.
      ADD_FAILURE() << c.mask;
    } catch (const EMaskException& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  // Thirty stars are still accepted; the table above has the thirty-first raising at its own
  // position.
  EXPECT_NO_THROW(MatchesMask("abc", std::string(30, '*')));
}

TEST(Masks, ManyStarsStayLinear) {
  // With no b in the text, trying every way to share the letters among the stars would not finish
  // in reasonable time.
  const std::string text(20000, 'a');
  EXPECT_FALSE(MatchesMask(text, "*a*a*a*a*a*a*a*a*b"));
  EXPECT_TRUE(MatchesMask(text + "b", "*a*a*a*a*a*a*a*a*b"));
}

TEST(Masks, CompiledMaskIsReusable) {
  const TMask mask("[!0-9]*");
  EXPECT_TRUE(mask.Matches("x1"));
  EXPECT_FALSE(mask.Matches("1x"));
  EXPECT_FALSE(mask.Matches(""));
}
