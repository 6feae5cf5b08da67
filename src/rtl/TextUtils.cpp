// ASCII text helpers: bytes outside 'A'..'Z' / 'a'..'z' pass through untouched, so UTF-8
// text keeps every multi-byte character intact.
#include <algorithm>

#include "rtl/SysUtils.h"

using namespace zyl;

namespace {

char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}
char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}
// Counts the space and all control characters below it. The unsigned cast keeps UTF-8 bytes from
// 80 up from looking negative, and so blank, where char is signed.
bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

int Sign(int v) {
  return (v > 0) - (v < 0);
}

}  // namespace

std::string zyl::UpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

std::string zyl::LowerCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

std::string zyl::TrimLeft(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return std::string(s);
}

std::string zyl::TrimRight(std::string_view s) {
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

std::string zyl::Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return TrimRight(s);
}

// Letters are compared in upper case, so '_' (5F) sorts after 'a' (taken as 41). When one text is
// a prefix of the other, the shorter sorts first.
int zyl::CompareText(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int d =
        static_cast<unsigned char>(AsciiUpper(a[i])) - static_cast<unsigned char>(AsciiUpper(b[i]));
    if (d) return Sign(d);
  }
  return Sign(static_cast<int>(a.size() > b.size()) - static_cast<int>(a.size() < b.size()));
}

bool zyl::SameText(std::string_view a, std::string_view b) {
  // Case folding keeps the length, so texts of different sizes can be told apart without comparing
  // them.
  return a.size() == b.size() && CompareText(a, b) == 0;
}

int zyl::CompareStr(std::string_view a, std::string_view b) {
  // Bytes compare as unsigned values, which puts non-ASCII text after ASCII.
  return Sign(a.compare(b));
}

std::string zyl::QuotedStr(std::string_view s, char quote) {
  std::string out(1, quote);
  for (char c : s) {
    // An inner quote is doubled, so it's becomes 'it''s', which DequotedStr turns back.
    if (c == quote) out += quote;
    out += c;
  }
  out += quote;
  return out;
}

std::string zyl::DequotedStr(std::string_view s, char quote) {
  // Only a whole, well-formed quoted text is unquoted; anything else comes back as given.
  if (s.size() < 2 || s.front() != quote) return std::string(s);
  std::string out;
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i] != quote) {
      out += s[i];
    } else if (i + 1 < s.size() && s[i + 1] == quote) {
      out += quote;
      ++i;
    } else {
      // A single quote closes the text and must be its last character: 'a''b' gives a'b, but 'a'b
      // is returned unchanged.
      return i + 1 == s.size() ? out : std::string(s);
    }
  }
  // Reached when no closing quote was found, as in 'abc or 'abc''.
  return std::string(s);
}
