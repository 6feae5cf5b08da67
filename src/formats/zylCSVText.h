// The text pieces of the CSV format, free of any table:
//
//   escaped string value   char* with  esc "0" = NUL, esc "c" = CR, esc "n" = LF,
//                          esc esc = esc; esc before any other character stands for that
//                          character, esc at the end of the value is dropped
//   6-bit byte value       bits of the bytes, least significant bit of the first byte
//                          first, in groups of 6 (the last padded with zero bits), each
//                          group g written as the character 32 + g (" " .. "_");
//                          n bytes give (4n + 2) div 3 characters, m characters decode
//                          to (3m) div 4 bytes
//   quoted value           quote, the value with every quote doubled, quote
//   definition item list   item ("," item)*, where an item is a run of characters other
//                          than "," (blanks and control characters skipped) or a text in
//                          double quotes (code 34) with inner double quotes doubled
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Appends v enclosed in quote, every quote inside doubled.
void CsvAppendQuoted(std::string& out, std::string_view v, char quote);
// Appends v with NUL, CR, LF and esc replaced by their escapes.
void CsvAppendEscaped(std::string& out, std::string_view v, char esc);
std::string CsvUnescape(std::string_view v, char esc);
void CsvAppendEncoded6(std::string& out, std::span<const uint8_t> bytes);
// Characters outside " " .. "_" count as their low 6 bits after subtracting 32.
std::vector<uint8_t> CsvDecode6(std::string_view text);
std::vector<std::string> CsvSplitItems(std::string_view text);
