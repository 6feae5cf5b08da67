// Locale-aware text comparison for field comparisons, served by ICU collators.
//
// A locale identifier is the host's numeric locale identifier: 1024 (and 2048) mean
// the process default locale; others map to an ICU locale. The ignore flags map to
// collator strength and attributes. Collators are made once per (locale, flags) and
// shared read-only between threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum : unsigned {
  zylCollIgnoreCase = 1,
  zylCollIgnoreNonSpace = 2,
  zylCollIgnoreSymbols = 4,
  zylCollIgnoreKanaType = 8,
  zylCollIgnoreWidth = 16,
};

// -1, 0 or 1; raises EMemTableInvalidLocale "Invalid locale." for an unknown locale. Texts
// the collator finds equal are ordered further by their ill-formed code units (none for
// well-formed text), so distinct ill-formed texts never compare equal.
int zylCompareLocaleUtf8(int32_t localeID, unsigned flags, std::string_view a, std::string_view b);
int zylCompareLocaleUtf16(int32_t localeID, unsigned flags, std::u16string_view a,
                          std::u16string_view b);
// Keys a thread asks of one collator (locale and flags) before the keys of printable
// ASCII text are laid out from tables: making the tables asks the collator for some
// thousands of keys, which only a large sort or many searches repay.
inline constexpr uint32_t zylKeysBeforeAsciiTables = 20000;
// A byte string whose memcmp order equals the collator's order (equal keys for
// texts that compare equal). With maxBytes the key may stop after its first maxBytes
// bytes (the ASCII tables lay out no more); it holds at least those.
void zylLocaleSortKeyUtf8(int32_t localeID, unsigned flags, std::string_view text, std::string& key,
                          size_t maxBytes = SIZE_MAX);
// True when the text is well-formed UTF-8 (checks ASCII runs eight bytes at a time).
bool zylIsWellFormedUtf8(std::string_view s);
// The bytes of a text's ill-formed UTF-8 sequences, in text order; empty for well-formed text.
std::string zylIllFormedUtf8Units(std::string_view s);
// Code points standing for ill-formed bytes: byte b becomes zylIllFormedEscapeBase + b.
inline constexpr char32_t zylIllFormedEscapeBase = 0x100000;  // a private-use plane
// The text with each ill-formed byte replaced by its private-use code point, so that
// character-wise matching sees every such byte as a character of its own.
std::string zylEscapeIllFormedUtf8(std::string_view s);
// The ICU locale name a locale identifier stands for; raises for an unknown one.
std::string zylLocaleName(int32_t localeID);
