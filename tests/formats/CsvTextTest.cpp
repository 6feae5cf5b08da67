// The CSV text pieces: escapes, the 6-bit byte encoding, quoting and definition items.
#include <gtest/gtest.h>

#include "formats/zylCSVText.h"

TEST(CsvText, SixBitEncodingOfTheLettersAbc) {
  std::string out;
  const uint8_t abc[] = {0x61, 0x62, 0x63};
  // The first byte holds the lowest bits: 0x636261 is cut into sixes from the low end, giving 33,
  // 9, 54 and 24, and adding 32 makes A, ), V and 8.
  CsvAppendEncoded6(out, abc);
  EXPECT_EQ(out, "A)V8");
  EXPECT_EQ(CsvDecode6("A)V8"), std::vector<uint8_t>(abc, abc + 3));
}

TEST(CsvText, SixBitRoundTripOfEveryLength) {
  std::vector<uint8_t> bytes;
  for (int n = 0; n < 40; ++n) {
    std::string text;
    CsvAppendEncoded6(text, bytes);
    // This is 4n/3 rounded up, so a short last group gets no padding: 1 byte takes 2 characters, 2
    // take 3.
    EXPECT_EQ(text.size(), (4 * bytes.size() + 2) / 3);
    for (char c : text) EXPECT_TRUE(c >= ' ' && c <= '_');
    EXPECT_EQ(CsvDecode6(text), bytes);
    bytes.push_back(static_cast<uint8_t>(n * 37 + 255));
  }
}

TEST(CsvText, EscapesReadBack) {
  const std::string value = std::string("a\r\nb%c", 6) + std::string(1, '\0') + "%%";
  std::string out;
  CsvAppendEscaped(out, value, '%');
  // Pairs must be read from the left: %% is consumed first, so the c after it stays a letter
  // instead of forming a carriage return's %c.
  EXPECT_EQ(out, "a%c%nb%%c%0%%%%");
  EXPECT_EQ(CsvUnescape(out, '%'), value);
  EXPECT_EQ(CsvUnescape("x%", '%'), "x");  // an escape at the end is dropped
  EXPECT_EQ(CsvUnescape("%q", '%'), "q");  // before another character: that character
}

TEST(CsvText, QuotingDoublesTheQuote) {
  std::string out;
  CsvAppendQuoted(out, "say \"hi\"", '"');
  EXPECT_EQ(out, "\"say \"\"hi\"\"\"");
}

TEST(CsvText, DefinitionItems) {
  using V = std::vector<std::string>;
  EXPECT_EQ(CsvSplitItems("String,30,\"Na,\"\"me\"\"\",\"\",10,REQ,Data,\"\""),
            (V{"String", "30", "Na,\"me\"", "", "10", "REQ", "Data", ""}));
  // Blanks around unquoted items are dropped, and a trailing comma yields one more empty item.
  EXPECT_EQ(CsvSplitItems("a, b ,,"), (V{"a", "b", "", ""}));
  EXPECT_EQ(CsvSplitItems(""), (V{""}));
  EXPECT_EQ(CsvSplitItems("\"open"), (V{"open"}));
}
