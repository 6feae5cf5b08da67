// File-name style masks (the filter's LIKE).
//
// Mask grammar, matched against the whole text, code point by code point:
//   "*"            any run of characters, also none (at most 30 in one mask)
//   "?"            exactly one character
//   "[" ["!"] item {item} "]"
//                  one character of the set (or, after "!", not of it); an item is a
//                  character or a range "c-d"; a "-" just before "]" is an ordinary item
//   anything else  itself; ASCII letters a-z match without regard to case ("%" and "_" are
//                  ordinary characters)
// An empty or unclosed set, a range without a start or more than 30 "*" raise EMaskException
// "'%s' is an invalid mask at (%d)" with the 1-based character position of the fault.
// Matching takes at most (text length x mask length) steps: no exponential backtracking.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TMask {
 public:
  // Parses mask; raises EMaskException when it is invalid.
  explicit TMask(std::string_view mask);
  // True when the whole of text (UTF-8) matches the whole mask.
  bool Matches(std::string_view text) const;

 private:
  enum Kind : uint8_t { mkChar, mkAny, mkStar, mkSet };
  struct Range {
    char32_t Lo, Hi;
  };
  struct Token {
    Kind kind;
    bool negated = false;
    char32_t ch = 0;
    uint32_t first = 0, count = 0;  // slice of FRanges for a set
  };
  bool MatchesOne(const Token& t, char32_t c) const;
  bool MatchDecoded(const char32_t* s, size_t n) const;

  std::vector<Token> FTokens;
  std::vector<Range> FRanges;
  size_t FPrefixLength = 0;  // leading literal tokens
  bool FPrefixStar = false;  // the mask is those literals and one final star
};

namespace zyl {
// True when text matches mask (both UTF-8); raises EMaskException for an invalid mask.
bool MatchesMask(std::string_view text, std::string_view mask);
}  // namespace zyl
