// Sort keys of printable ASCII text without calling the collator per text.
//
// For many locales each printable ASCII character is one collation element with a common
// secondary weight, and the collator's key of an ASCII text is then: the characters'
// primary bytes one after the other, a 0x01, the compressed run of the text's common
// secondaries (its bytes depend only on the text's length), a 0x01, the tertiary bytes
// (runs of common tertiaries compressed, each other weight as its byte), and a closing
// 0x00; the lower levels end where the collator's strength does. TzylAsciiSortKeys reads
// these parts from the collator's own keys (single characters and runs of one character)
// and is used only when the collator's settings and tailoring keep to that shape and its
// keys of every pair of characters, and of a set of longer texts, come out byte for byte.
// Any other collator, or a text with another character, goes to the collator.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class Collator;
U_NAMESPACE_END

class TzylAsciiSortKeys {
 public:
  // Longest text served; longer ones go to the collator.
  static constexpr size_t cMaxLength = 256;

  explicit TzylAsciiSortKeys(const icu::Collator& ACollator);
  // The collator's key of text into key; false (key unspecified) when the text is empty,
  // longer than cMaxLength or holds a character not served. With maxBytes, key holds only
  // the key's first maxBytes bytes (all of a shorter key): what a search's key prefix
  // needs, without laying out the lower levels behind them.
  bool Key(std::string_view text, std::string& key, size_t maxBytes = SIZE_MAX) const;
  bool Usable() const { return FUsable; }

 private:
  bool Learn(const icu::Collator& ACollator);
  bool Verify(const icu::Collator& ACollator) const;

  bool FUsable = false;
  int FLevels = 0;  // 1 primary, 2 with secondaries, 3 with tertiaries
  struct TChar {
    bool Served = false;
    uint8_t PrimaryLength = 0;
    uint8_t Primary[6] = {};
    uint8_t Tertiary = 0;  // 0: the common weight, else the weight's byte
  };
  std::array<TChar, 128> FChars{};
  // By run length (1..cMaxLength): a text's common secondaries, common tertiaries at its
  // end, and common tertiaries before a higher weight.
  std::array<std::string, cMaxLength + 1> FSecondaryRun, FTertiaryEndRun, FTertiaryHighRun;
};
