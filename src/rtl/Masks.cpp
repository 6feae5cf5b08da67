/*
 * Compiles a mask into tokens, one per plain character, wildcard or bracketed set, and then runs
 * texts against them. The TMask constructor does all the validation and throws on a fault, so the
 * matching methods take the tokens as well formed. Matches picks the route: a prefix comparison
 * for masks the constructor flagged, otherwise it decodes the text to code points and hands them
 * to MatchDecoded. The ranges of all sets share one vector, and a set token refers to its own
 * slice of it.
 */
#include "rtl/Masks.h"

#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "rtl/TextEncoding.h"

using namespace zyl;

namespace {

constexpr int MaxStars = 30;

std::vector<char32_t> Decode(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  for (size_t pos = 0; pos < s.size();) out.push_back(Utf8Next(s, pos));
  return out;
}

// The other-case form of an ASCII letter, or c itself.
char32_t CaseMate(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c >= 'A' && c <= 'Z') return c + 32;
  return c;
}

[[noreturn]] void InvalidMask(std::string_view mask, size_t index) {
  throw EMaskException(
      Format("'%s' is an invalid mask at (%d)", {mask, static_cast<int64_t>(index + 1)}));
}

}  // namespace

TMask::TMask(std::string_view mask) {
  const std::vector<char32_t> m = Decode(mask);
  int stars = 0;
  for (size_t i = 0; i < m.size(); ++i) {
    Token t{mkChar};
    if (m[i] == '*') {
      if (++stars > MaxStars) InvalidMask(mask, i);
      t.kind = mkStar;
    } else if (m[i] == '?') {
      t.kind = mkAny;
    } else if (m[i] == '[') {
      t.kind = mkSet;
      t.first = static_cast<uint32_t>(FRanges.size());
      size_t j = i + 1;
      if (j < m.size() && m[j] == '!') {
        t.negated = true;
        ++j;
      }
      bool lastWasChar = false;  // a "-" needs a single character before it
      for (; j < m.size() && m[j] != ']'; ++j) {
        const bool endsSet = j + 1 < m.size() && m[j + 1] == ']';
        if (m[j] == '-' && !endsSet) {
          if (j + 1 >= m.size()) InvalidMask(mask, i);  // unclosed
          if (!lastWasChar) InvalidMask(mask, j);
          // "[a-c]" first stores the range a..a, and the "-" then widens that same range to a..c.
          // Clearing lastWasChar makes "[a-c-e]" an error instead of a second widening.
          FRanges.back().Hi = m[++j];
          lastWasChar = false;
        } else {
          FRanges.push_back({m[j], m[j]});
          lastWasChar = true;
        }
      }
      if (j >= m.size()) InvalidMask(mask, i);  // unclosed
      t.count = static_cast<uint32_t>(FRanges.size()) - t.first;
      if (t.count == 0) InvalidMask(mask, j);
      i = j;
    } else {
      t.ch = m[i];
    }
    FTokens.push_back(t);
  }
  // The common mask "literal text, then one star" is a prefix test.
  FPrefixLength = 0;
  while (FPrefixLength < FTokens.size() && FTokens[FPrefixLength].kind == mkChar) ++FPrefixLength;
  // "abc*" has prefix length 3 and 4 tokens, so it qualifies; "*" alone does too, with length 0.
  // "abc" and "a*c" do not. Comparing the lengths first also keeps back() off an empty token list.
  FPrefixStar = FPrefixLength + 1 == FTokens.size() && FTokens.back().kind == mkStar;
}

bool TMask::MatchesOne(const Token& t, char32_t c) const {
  switch (t.kind) {
    case mkAny: return true;
    case mkChar: return c == t.ch || CaseMate(c) == t.ch;
    case mkSet: {
      const char32_t mate = CaseMate(c);
      bool in = false;
      for (uint32_t k = t.first; k < t.first + t.count && !in; ++k) {
        const Range& r = FRanges[k];
        in = (c >= r.Lo && c <= r.Hi) || (mate >= r.Lo && mate <= r.Hi);
      }
      // Both cases of c are looked up before the negation is applied; otherwise "[!a]" would
      // accept "A".
      return in != t.negated;
    }
    case mkStar: break;
  }
  return false;
}

bool TMask::Matches(std::string_view text) const {
  if (FPrefixStar) {
    size_t pos = 0;
    for (size_t k = 0; k < FPrefixLength; ++k) {
      if (pos >= text.size()) return false;
      auto c = static_cast<unsigned char>(text[pos]);
      char32_t ch = c < 0x80 ? (++pos, char32_t{c}) : Utf8Next(text, pos);
      if (!MatchesOne(FTokens[k], ch)) return false;
    }
    // The final star takes whatever is left, so the rest of the text need not be decoded.
    return true;
  }
  // Short texts (the usual field values) are decoded on the stack: matching a record
  // allocates nothing.
  constexpr size_t kStackChars = 256;
  // A character takes at least one byte, so the byte count bounds n and buf cannot overflow.
  if (text.size() <= kStackChars) {
    char32_t buf[kStackChars];
    size_t n = 0;
    for (size_t pos = 0; pos < text.size();) {
      auto c = static_cast<unsigned char>(text[pos]);
      if (c < 0x80) {
        buf[n++] = c;
        ++pos;
      } else {
        buf[n++] = Utf8Next(text, pos);
      }
    }
    return MatchDecoded(buf, n);
  }
  const std::vector<char32_t> s = Decode(text);
  return MatchDecoded(s.data(), s.size());
}

bool TMask::MatchDecoded(const char32_t* s, size_t n) const {
  // Every token other than "*" consumes exactly one character, so on a mismatch it is enough
  // to let the latest "*" swallow one more character: earlier stars never need to retry.
  const size_t none = static_cast<size_t>(-1);
  size_t t = 0, m = 0, starM = none, starT = 0;
  while (t < n) {
    if (m < FTokens.size() && FTokens[m].kind == mkStar) {
      starM = m++;
      starT = t;
    } else if (m < FTokens.size() && MatchesOne(FTokens[m], s[t])) {
      ++m;
      ++t;
    } else if (starM != none) {
      // Mask "a*bc" on "abbc": the star first takes nothing, the first "b" matches, then "c" fails
      // on the second "b". The star now takes one "b", and matching resumes after it and succeeds.
      m = starM + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (m < FTokens.size() && FTokens[m].kind == mkStar) ++m;
  // Leftover tokens mean the text ended too early. An empty mask thus matches only an empty text.
  return m == FTokens.size();
}

bool zyl::MatchesMask(std::string_view text, std::string_view mask) {
  // The mask is parsed again on each call; keep a TMask when testing many texts against one mask.
  return TMask(mask).Matches(text);
}
