/*
 * Checks conversion between UTF-8, UTF-16 and WTF-8, decoding of single-byte text, cutting at
 * character boundaries, and casing, all against literal bytes and code units. Malformed input is
 * expected to yield replacement characters instead of errors, and the length and cut functions
 * must count characters the way the decoder does. Non-ASCII text is spelled with escapes, so the
 * expected bytes do not depend on the source file's encoding.
 */
#include <gtest/gtest.h>

#include "rtl/TextEncoding.h"

using namespace zyl;

namespace {

const std::string kFffd = "\xEF\xBF\xBD";

}  // namespace

TEST(TextEncoding, Utf8Utf16RoundTrip) {
  // The samples cover sequences of one to four bytes and end with U+10FFFF, the highest code
  // point. The sample with an embedded NUL passes its length of 6, because the literal alone would
  // stop at the NUL.
  const std::string samples[] = {"",
                                 "plain",
                                 "caf\xC3\xA9",
                                 "\xE2\x82\xAC 5",
                                 "\xF0\x9F\x98\x80 smile",
                                 std::string("nul\0in", 6),
                                 "\xF4\x8F\xBF\xBF"};
  for (const auto& s : samples) EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(s)), s) << s;
  // Above U+FFFF a pair is needed: U+1F600 minus 0x10000 is 0xF600, whose upper ten bits 0x3D give
  // 0xD83D and lower ten bits 0x200 give 0xDE00.
  EXPECT_EQ(Utf8ToUtf16("a\xC3\xA9\xF0\x9F\x98\x80"), (std::u16string{u'a', 0xE9, 0xD83D, 0xDE00}));
}

TEST(TextEncoding, InvalidInputBecomesReplacementCharacters) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\xFF"
       "b",
       "a" + kFffd + "b"},
      {"\xC0\x80", kFffd + kFffd},  // overlong: each byte invalid
      {"\xE2\x82", kFffd},          // truncated: one maximal part
      {"\xE2\x82x", kFffd + "x"},
      {"\xED\xA0\x80", kFffd + kFffd + kFffd},              // encoded surrogate
      {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},  // above U+10FFFF
      {"\xF0\x9F\x98", kFffd},
      {"\x80\x80", kFffd + kFffd},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(c.in)), c.out) << c.in;
    // Malformed input has the same length as its repaired form, so "\xE2\x82x" counts as 2
    // characters, not 3 bytes.
    EXPECT_EQ(Utf8Length(c.in), Utf8Length(c.out)) << c.in;
  }
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xD800, u'a'}), kFffd + "a");
  EXPECT_EQ(Utf16ToUtf8(std::u16string{u'a', 0xDC00}), "a" + kFffd);
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xDC00, 0xD800}), kFffd + kFffd);
}

// The wide fields' text form keeps unpaired units and reads everything else as UTF-8 does.
TEST(TextEncoding, Wtf8KeepsLoneSurrogates) {
  // The reversed pair {0xDC00, 0xD800} must come back as two lone units, while {0xD83D, 0xDE00} is
  // a real pair.
  const std::u16string units[] = {{0xD800, u'a'},   {u'a', 0xDC00}, {0xDC00, 0xD800},
                                  {0xD83D, 0xDE00}, {0xDBFF},       {u'\xE9'}};
  for (const std::u16string& u : units) EXPECT_EQ(Wtf8ToUtf16(Utf16ToWtf8(u)), u);
  EXPECT_EQ(Utf16ToWtf8(std::u16string{u'a', 0xD800}), "a\xED\xA0\x80");
  EXPECT_EQ(Wtf8ToUtf16("\xED\xA0"), (std::u16string{0xFFFD, 0xFFFD}));  // cut short
  EXPECT_EQ(Wtf8ToUtf16("\xF0\x9F\x98\x80\xFF"), (std::u16string{0xD83D, 0xDE00, 0xFFFD}));
}

TEST(TextEncoding, SingleByteDecoding) {
  EXPECT_EQ(Latin1ToUtf8("caf\xE9 \xFF"), "caf\xC3\xA9 \xC3\xBF");
  EXPECT_EQ(AsciiToUtf8("caf\xE9"), "caf" + kFffd);
}

TEST(TextEncoding, CutAtCharacterBoundaries) {
  const std::string s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // 1 + 2 + 3 + 4 bytes
  // Indexed by the byte limit: a limit of 2 falls inside the two-byte character, so the cut drops
  // back to 1, and a limit of 11 exceeds the text and keeps all 10 bytes.
  const size_t boundaries[] = {0, 1, 1, 3, 3, 3, 6, 6, 6, 6, 10, 10};
  for (size_t max = 0; max < std::size(boundaries); ++max)
    EXPECT_EQ(Utf8CutBytes(s, max), s.substr(0, boundaries[max])) << max;
  EXPECT_EQ(Utf8Length(s), 4u);
  EXPECT_EQ(Utf8CutChars(s, 2), "a\xC3\xA9");
  EXPECT_EQ(Utf8CutChars(s, 9), s);
  // A stray continuation byte is a character of its own, so the cut may fall after it.
  EXPECT_EQ(Utf8CutBytes("a\x80\x80"
                         "b",
                         2),
            "a\x80");
}

TEST(TextEncoding, AsciiCasingLeavesOtherLettersAlone) {
  EXPECT_EQ(AsciiUpperCase("abc \xC3\xA4 xyz"), "ABC \xC3\xA4 XYZ");
  EXPECT_EQ(AsciiLowerCase("ABC \xC3\x84 XYZ"), "abc \xC3\x84 xyz");
  EXPECT_EQ(AsciiUpperCase(std::u16string_view(u"ab\u00E4")), u"AB\u00E4");
  EXPECT_EQ(AsciiLowerCase(std::u16string_view(u"AB\u00C4")), u"ab\u00C4");
}

TEST(TextEncoding, LocaleAwareCasing) {
  // The sharp s becomes two letters, so upper-casing can change the number of characters.
  EXPECT_EQ(AnsiUpperCase("stra\xC3\x9F"
                          "e \xC3\xA4"),
            "STRASSE \xC3\x84");
  EXPECT_EQ(AnsiLowerCase("\xC3\x84\xC3\x96\xC3\x9C Z"), "\xC3\xA4\xC3\xB6\xC3\xBC z");
  EXPECT_EQ(AnsiUpperCase(std::u16string_view(u"\u00E9t\u00E9")), u"\u00C9T\u00C9");
  EXPECT_EQ(AnsiLowerCase(std::u16string_view(u"\u0394")), u"\u03B4");
  EXPECT_EQ(AnsiUpperCase("a\xFF"), "A" + kFffd);
}
