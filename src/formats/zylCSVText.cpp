// The CSV format's text pieces (grammar in the header).
#include "formats/zylCSVText.h"

void CsvAppendQuoted(std::string& out, std::string_view v, char quote) {
  out += quote;
  for (size_t start = 0;;) {
    // Each pass copies up to and including the next quote, then adds a second one: a"b is written
    // as "a""b". An empty value still gets its two enclosing quotes.
    size_t q = v.find(quote, start);
    if (q == std::string_view::npos) {
      out.append(v.substr(start));
      break;
    }
    out.append(v.substr(start, q + 1 - start));
    out += quote;
    start = q + 1;
  }
  out += quote;
}

void CsvAppendEscaped(std::string& out, std::string_view v, char esc) {
  // The leading run that needs no escape is appended in one piece; only the rest is examined
  // character by character.
  size_t plain = 0;
  while (plain < v.size() && v[plain] != esc && v[plain] != '\r' && v[plain] != '\n' &&
         v[plain] != '\0')
    ++plain;
  out.append(v.substr(0, plain));
  for (char c : v.substr(plain)) {
    if (c == '\0') {
      out += esc;
      out += '0';
    } else if (c == '\r') {
      out += esc;
      out += 'c';
    } else if (c == '\n') {
      out += esc;
      out += 'n';
    } else if (c == esc) {
      out += esc;
      out += esc;
    } else {
      out += c;
    }
  }
}

std::string CsvUnescape(std::string_view v, char esc) {
  if (v.find(esc) == std::string_view::npos) return std::string(v);
  std::string out;
  out.reserve(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    char c = v[i];
    if (c != esc) {
      out += c;
      continue;
    }
    // Steps onto the character after esc, so that in a doubled esc the second one is taken as text
    // and doesn't open another escape.
    if (++i >= v.size()) break;
    switch (v[i]) {
      case '0': out += '\0'; break;
      case 'c': out += '\r'; break;
      case 'n': out += '\n'; break;
      default: out += v[i]; break;
    }
  }
  return out;
}

void CsvAppendEncoded6(std::string& out, std::span<const uint8_t> bytes) {
  uint32_t acc = 0;
  int bits = 0;
  // Rounds 4n / 3 up: 1 byte needs 2 characters, 3 bytes need 4.
  out.reserve(out.size() + (4 * bytes.size() + 2) / 3);
  for (uint8_t b : bytes) {
    // New bits go above the pending ones, so the low bits leave first. Byte 65 gives groups 1 and
    // 1, written as "!!".
    acc |= static_cast<uint32_t>(b) << bits;
    bits += 8;
    while (bits >= 6) {
      out += static_cast<char>(32 + (acc & 0x3F));
      acc >>= 6;
      bits -= 6;
    }
  }
  if (bits > 0) out += static_cast<char>(32 + (acc & 0x3F));
}

std::vector<uint8_t> CsvDecode6(std::string_view text) {
  std::vector<uint8_t> out;
  // Two characters hold 12 bits but give 6 / 4 = 1 byte; the 4 padding bits left in acc are
  // dropped.
  const size_t n = 3 * text.size() / 4;
  out.reserve(n);
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    acc |= static_cast<uint32_t>((static_cast<uint8_t>(c) - 32) & 0x3F) << bits;
    bits += 6;
    if (bits >= 8) {
      if (out.size() < n) out.push_back(static_cast<uint8_t>(acc & 0xFF));
      acc >>= 8;
      bits -= 8;
    }
  }
  return out;
}

std::vector<std::string> CsvSplitItems(std::string_view text) {
  std::vector<std::string> items;
  std::string item;
  size_t i = 0;
  // Runs once more at the end of the text to store the last item: "a," gives "a" and an empty
  // item, and an empty text gives one empty item.
  while (i <= text.size()) {
    if (i == text.size()) {
      items.push_back(std::move(item));
      break;
    }
    char c = text[i];
    if (c == ',') {
      items.push_back(std::move(item));
      // A moved-from string has unspecified content, so it must be cleared before the next item is
      // collected.
      item.clear();
      ++i;
    } else if (c == '"') {
      // Quoted text joins the current item with its commas and blanks kept. A missing closing
      // quote lets it run to the end of the text.
      for (++i; i < text.size(); ++i) {
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            item += '"';
            ++i;
          } else {
            ++i;
            break;
          }
        } else {
          item += text[i];
        }
      }
    } else {
      // The unsigned cast keeps UTF-8 bytes from 128 up, which a signed char would make negative
      // and drop.
      if (static_cast<uint8_t>(c) > ' ') item += c;
      ++i;
    }
  }
  return items;
}
