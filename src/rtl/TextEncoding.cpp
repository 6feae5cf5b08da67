/*
 * Converts text between UTF-8, UTF-16, WTF-8, ASCII and Latin-1, measures and cuts UTF-8, and
 * changes letter case. Reading UTF-8 goes through Utf8Next, so conversion, counting and cutting
 * agree on where a character ends, even in invalid input. Utf8Append and Utf16Append are the
 * encoders on the way out. The Ascii casing functions work unit by unit, while the Ansi ones hand
 * the text to ICU.
 */
#include "rtl/TextEncoding.h"

#include <unicode/unistr.h>

#include <cstdint>

using namespace zyl;

// The lead byte is consumed before any check, so callers' loops end even on invalid text.
// Continuation bytes then add six bits each: E2 82 AC starts with cp 2, goes to 82 and ends as
// U+20AC.
char32_t zyl::Utf8Next(std::string_view s, size_t& pos) {
  const auto b0 = static_cast<uint8_t>(s[pos++]);
  if (b0 < 0x80) return b0;
  int need;
  char32_t cp;
  // The second byte's range excludes overlong forms, surrogates and values above U+10FFFF.
  uint8_t lo = 0x80, hi = 0xBF;
  // C0 and C1 are not accepted as lead bytes because they could only start overlong forms: C1 BF
  // would give 7F.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    // E0 9F BF would give 7FF, which fits in two bytes, and ED A0 80 would give the surrogate
    // D800.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    // F0 8F BF BF would give FFFF, which fits in three bytes, and F4 90 80 80 would give 110000.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return ReplacementChar;
  }
  for (int i = 0; i < need; ++i) {
    if (pos >= s.size()) return ReplacementChar;
    const auto b = static_cast<uint8_t>(s[pos]);
    // The offending byte is not consumed, since it may start a character itself: E2 82 41 gives
    // U+FFFD and then 'A'.
    if (b < lo || b > hi) return ReplacementChar;
    cp = (cp << 6) | (b & 0x3F);
    ++pos;
    // The narrowed range holds for the second byte only.
    lo = 0x80;
    hi = 0xBF;
  }
  return cp;
}

void zyl::Utf8Append(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = ReplacementChar;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // U+00E9 becomes C3 A9: E9 >> 6 is 3, and the low six bits are 29.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

namespace {
// Expects a code point up to 10FFFF that is no surrogate and does not check it; Utf8Next returns
// nothing else. U+1F600 less 10000 is F600, which gives D83D DE00.
void Utf16Append(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
    out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
  }
}
}  // namespace

std::u16string zyl::Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  // UTF-16 never needs more units than UTF-8 has bytes, so this is enough for the whole result.
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) {
    Utf16Append(out, Utf8Next(s, pos));
  }
  return out;
}

namespace {
// UTF-16 to 8-bit text; an unpaired unit becomes U+FFFD, or its own three-byte form when
// keepLone is set.
std::string Utf16ToText(std::u16string_view s, bool keepLone) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      // The reverse of Utf16Append: D83D DE00 gives 10000 + F400 + 200 = 1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (keepLone && c >= 0xD800 && c <= 0xDFFF) {
      // Written by hand because Utf8Append would replace the surrogate; D800 becomes ED A0 80.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
      continue;
    }
    Utf8Append(out, c);  // a lone surrogate becomes U+FFFD there
  }
  return out;
}
}  // namespace

std::string zyl::Utf16ToUtf8(std::u16string_view s) {
  return Utf16ToText(s, false);
}

std::string zyl::Utf16ToWtf8(std::u16string_view s) {
  return Utf16ToText(s, true);
}

bool zyl::IsWtf8SurrogateAt(std::string_view s, size_t pos) {
  // Reads without a bounds check, so the length test below must come first.
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[pos + k]); };
  return pos + 2 < s.size() && b(0) == 0xED && b(1) >= 0xA0 && b(1) <= 0xBF &&
         (b(2) & 0xC0) == 0x80;
}

std::u16string zyl::Wtf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) {
    if (IsWtf8SurrogateAt(s, pos)) {
      const auto b = [&](size_t k) { return static_cast<uint8_t>(s[pos + k]); };
      // The D of the lead byte ED is the fixed top digit: ED A0 80 gives D000 | 800 = D800.
      out += static_cast<char16_t>(0xD000 | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F));
      pos += 3;
    } else {
      Utf16Append(out, Utf8Next(s, pos));
    }
  }
  return out;
}

std::string zyl::AsciiToUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) Utf8Append(out, static_cast<uint8_t>(ch) < 0x80 ? ch : ReplacementChar);
  return out;
}

std::string zyl::Latin1ToUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // Without the cast, a signed char such as E9 would widen to a huge value and come out as U+FFFD.
  for (char ch : s) Utf8Append(out, static_cast<uint8_t>(ch));
  return out;
}

size_t zyl::Utf8Length(std::string_view s) {
  size_t n = 0;
  for (size_t pos = 0; pos < s.size(); ++n) Utf8Next(s, pos);
  return n;
}

std::string zyl::Utf8CutBytes(std::string_view s, size_t maxBytes) {
  if (s.size() <= maxBytes) return std::string(s);
  // Walk whole characters (as the decoder sees them) so the cut never splits one.
  size_t end = 0;
  // Here s is longer than maxBytes, so end stays inside s and the loop needs no end test. With 61
  // C3 A9 and a limit of 2, next goes to 1 and then 3, and only 61 is kept.
  for (;;) {
    size_t next = end;
    Utf8Next(s, next);
    if (next > maxBytes) break;
    end = next;
  }
  return std::string(s.substr(0, end));
}

std::string zyl::Utf8CutChars(std::string_view s, size_t n) {
  size_t pos = 0;
  for (size_t i = 0; i < n && pos < s.size(); ++i) Utf8Next(s, pos);
  return std::string(s.substr(0, pos));
}

namespace {

// Bytes of multi-byte characters and surrogate units lie outside both letter ranges, so the length
// and all non-ASCII text stay as they were.
template <typename Str, typename View>
Str AsciiCase(View s, bool upper) {
  Str out(s);
  for (auto& ch : out) {
    if (upper && ch >= 'a' && ch <= 'z') ch = static_cast<typename Str::value_type>(ch - 32);
    if (!upper && ch >= 'A' && ch <= 'Z') ch = static_cast<typename Str::value_type>(ch + 32);
  }
  return out;
}

std::string ToUtf8(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::u16string ToUtf16(const icu::UnicodeString& u) {
  // The length is passed because ICU's buffer need not end in a NUL.
  return std::u16string(u.getBuffer(), static_cast<size_t>(u.length()));
}

icu::UnicodeString FromUtf16(std::u16string_view s) {
  return icu::UnicodeString(s.data(), static_cast<int32_t>(s.size()));
}

icu::UnicodeString FromUtf8(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

}  // namespace

std::string zyl::AsciiUpperCase(std::string_view s) {
  return AsciiCase<std::string>(s, true);
}
std::string zyl::AsciiLowerCase(std::string_view s) {
  return AsciiCase<std::string>(s, false);
}
std::u16string zyl::AsciiUpperCase(std::u16string_view s) {
  return AsciiCase<std::u16string>(s, true);
}
std::u16string zyl::AsciiLowerCase(std::u16string_view s) {
  return AsciiCase<std::u16string>(s, false);
}

std::string zyl::AnsiUpperCase(std::string_view s) {
  return ToUtf8(FromUtf8(s).toUpper());
}
std::string zyl::AnsiLowerCase(std::string_view s) {
  return ToUtf8(FromUtf8(s).toLower());
}
std::u16string zyl::AnsiUpperCase(std::u16string_view s) {
  return ToUtf16(FromUtf16(s).toUpper());
}
std::u16string zyl::AnsiLowerCase(std::u16string_view s) {
  return ToUtf16(FromUtf16(s).toLower());
}
