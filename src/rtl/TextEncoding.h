// Text encodings: UTF-8 (the library's text), UTF-16 (wide fields), ASCII and Latin-1.
//
// UTF-8 byte grammar accepted (anything else is invalid):
//   00..7F                              one byte, U+0000..U+007F
//   C2..DF 80..BF                       two bytes, U+0080..U+07FF
//   E0 A0..BF 80..BF | E1..EC 80..BF 80..BF | ED 80..9F 80..BF | EE..EF 80..BF 80..BF
//                                       three bytes, U+0800..U+FFFF without surrogates
//   F0 90..BF 80..BF 80..BF | F1..F3 80..BF 80..BF 80..BF | F4 80..8F 80..BF 80..BF
//                                       four bytes, U+10000..U+10FFFF
// An invalid sequence decodes as one U+FFFD per maximal invalid part (the longest prefix of
// a valid sequence, or one byte), so decoding never fails and always moves forward.
// UTF-16: a lone surrogate decodes as U+FFFD.
//
// Wide fields keep UTF-16 units that need not pair up. Their text form is WTF-8: UTF-8 in which
// a lone surrogate (D800..DFFF) is written as its three-byte form ED A0..BF 80..BF, so that text
// read from such a field and written back (or used as a search key) gives the same units.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zyl {
inline constexpr char32_t ReplacementChar = 0xFFFD;

// Decodes the code point at byte offset pos of s (pos < s.size()) and moves pos past it.
char32_t Utf8Next(std::string_view s, size_t& pos);
// Appends the UTF-8 form of c (an invalid code point or a surrogate appends U+FFFD).
void Utf8Append(std::string& out, char32_t c);

std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);
// UTF-16 to WTF-8 and back: as the UTF-8 forms, except that a lone surrogate survives the trip.
std::string Utf16ToWtf8(std::u16string_view s);
std::u16string Wtf8ToUtf16(std::string_view s);
// True when s holds the three-byte form of a lone surrogate at byte offset pos.
bool IsWtf8SurrogateAt(std::string_view s, size_t pos);
// Every byte above 7F becomes U+FFFD.
std::string AsciiToUtf8(std::string_view s);
// Each byte is the code point of the same value (ISO 8859-1).
std::string Latin1ToUtf8(std::string_view s);

// Number of code points of s.
size_t Utf8Length(std::string_view s);
// The longest prefix of s of at most maxBytes bytes that ends at a character boundary.
std::string Utf8CutBytes(std::string_view s, size_t maxBytes);
// The prefix of s holding its first n code points (all of s when it has fewer).
std::string Utf8CutChars(std::string_view s, size_t n);

// Upper- or lower-cases the ASCII letters a-z / A-Z only; every other unit is kept.
std::string AsciiUpperCase(std::string_view s);
std::string AsciiLowerCase(std::string_view s);
std::u16string AsciiUpperCase(std::u16string_view s);
std::u16string AsciiLowerCase(std::u16string_view s);

// Full Unicode casing under the process default locale (length may change: "ß" -> "SS").
// Invalid UTF-8 is read as U+FFFD.
std::string AnsiUpperCase(std::string_view s);
std::string AnsiLowerCase(std::string_view s);
std::u16string AnsiUpperCase(std::u16string_view s);
std::u16string AnsiLowerCase(std::u16string_view s);
}  // namespace zyl
