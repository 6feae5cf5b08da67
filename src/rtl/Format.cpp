/*
 * Expands a format string in one pass from left to right, copying plain text and replacing each
 * specifier by its formatted argument. Format parses the specifier, lets ReadCount supply index,
 * width and precision, hands numbers to FormatInteger or FormatFloatArg and pads the result to the
 * width. One cursor, next, runs through the arguments and is shared with ReadCount, because a "*"
 * uses up an argument too. A mismatch ends in FormatError, which throws, so no partial text is
 * returned.
 */
#include "rtl/Format.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

#include "rtl/Exceptions.h"
#include "rtl/SysUtils.h"

using namespace zyl;

namespace {

[[noreturn]] void FormatError(std::string_view fmt) {
  throw EConvertError("Format '" + std::string(fmt) + "' invalid or incompatible with argument");
}

std::string PadDigits(std::string digits, int precision) {
  if (precision > 0 && static_cast<int>(digits.size()) < precision)
    digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
  return digits;
}

std::string FormatInteger(const TVarRec& a, char type, int precision, std::string_view fmt) {
  if (a.kind() != TVarRec::vtInt64 && a.kind() != TVarRec::vtUInt64) FormatError(fmt);
  if (type == 'x') {
    // A negative value shows its 64-bit two's complement: -1 gives sixteen F digits, even when it
    // was passed as an int.
    uint64_t v = a.kind() == TVarRec::vtUInt64 ? a.AsUInt64() : static_cast<uint64_t>(a.AsInt64());
    char buf[32];
    std::snprintf(buf, sizeof buf, "%" PRIX64, v);
    return PadDigits(buf, precision);
  }
  bool negative = false;
  uint64_t magnitude;
  if (a.kind() == TVarRec::vtUInt64) {
    magnitude = a.AsUInt64();
  } else if (type == 'u') {
    magnitude = static_cast<uint64_t>(a.AsInt64());
    // A negative argument is cut to its low 32 bits, so -1 prints as 4294967295.
    if (a.AsInt64() < 0) magnitude = static_cast<uint32_t>(a.AsInt64());
  } else {
    negative = a.AsInt64() < 0;
    // The negation is done in unsigned arithmetic because the smallest int64_t has no positive
    // counterpart and negating it as signed would overflow.
    magnitude =
        negative ? 0 - static_cast<uint64_t>(a.AsInt64()) : static_cast<uint64_t>(a.AsInt64());
  }
  // The sign stays outside the zero padding: -5 with precision 3 gives "-005".
  std::string digits = PadDigits(std::to_string(magnitude), precision);
  return negative ? "-" + digits : digits;
}

std::string FormatFloatArg(const TVarRec& a, char type, int precision, std::string_view fmt,
                           const TFormatSettings& fs) {
  double v;
  switch (a.kind()) {
    case TVarRec::vtDouble: v = a.AsDouble(); break;
    default: FormatError(fmt);
  }
  // For f, n and m the precision counts decimals; for e and g it counts significant digits. Below
  // zero means that none was given and selects the default.
  switch (type) {
    case 'f': return FloatToStrF(v, ffFixed, 18, precision < 0 ? 2 : precision, fs);
    case 'n': return FloatToStrF(v, ffNumber, 18, precision < 0 ? 2 : precision, fs);
    case 'm':
      return FloatToStrF(v, ffCurrency, 18, precision < 0 ? fs.CurrencyDecimals : precision, fs);
    case 'e': return FloatToStrF(v, ffExponent, precision < 0 ? 15 : precision, 3, fs);
    default: return FloatToStrF(v, ffGeneral, precision < 0 ? 15 : precision, 3, fs);
  }
}

// Reads a number or "*" at fmt[i]; -1 when there is none.
int ReadCount(std::string_view fmt, size_t& i, std::span<const TVarRec> args, size_t& next) {
  // A "*" takes its argument at once, so width and precision must come before the value in the
  // list. Only signed integers are accepted.
  if (i < fmt.size() && fmt[i] == '*') {
    ++i;
    if (next >= args.size()) FormatError(fmt);
    const TVarRec& a = args[next++];
    if (a.kind() != TVarRec::vtInt64) FormatError(fmt);
    return static_cast<int>(a.AsInt64());
  }
  if (i >= fmt.size() || fmt[i] < '0' || fmt[i] > '9') return -1;
  int n = 0;
  while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
    n = n * 10 + (fmt[i] - '0');
    // Checked after every digit, so n cannot overflow however long the number is.
    if (n > 1000000) FormatError(fmt);
    ++i;
  }
  return n;
}

}  // namespace

std::string zyl::Format(std::string_view fmt, std::initializer_list<TVarRec> args,
                        const TFormatSettings& fs) {
  return Format(fmt, std::span<const TVarRec>(args.begin(), args.size()), fs);
}

std::string zyl::Format(std::string_view fmt, std::span<const TVarRec> args,
                        const TFormatSettings& fs) {
  std::string out;
  out.reserve(fmt.size() + 16);
  size_t next = 0;
  size_t i = 0;
  while (i < fmt.size()) {
    char c = fmt[i++];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i < fmt.size() && fmt[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // Optional argument index "n:".
    size_t j = i;
    while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9') ++j;
    // Digits are an index only when a colon follows; otherwise i has not moved and they are read
    // again as the width. The index repositions next for good: after "%1:s" a plain "%s" takes
    // argument 2.
    if (j > i && j < fmt.size() && fmt[j] == ':') {
      next = static_cast<size_t>(ReadCount(fmt, i, args, next));
      i = j + 1;
    }
    bool left = false;
    if (i < fmt.size() && fmt[i] == '-') {
      left = true;
      ++i;
    }
    int width = ReadCount(fmt, i, args, next);
    int precision = -1;
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      precision = ReadCount(fmt, i, args, next);
      // A point without digits, or a negative "*", means 0 and not the default: "%.f" writes no
      // decimals.
      if (precision < 0) precision = 0;
    }
    if (i >= fmt.size()) FormatError(fmt);
    char type = static_cast<char>(fmt[i++] | 0x20);  // ASCII lower case
    if (next >= args.size()) FormatError(fmt);
    const TVarRec& a = args[next++];
    std::string piece;
    switch (type) {
      case 'd':
      case 'u':
      case 'x': piece = FormatInteger(a, type, precision, fmt); break;
      case 'e':
      case 'f':
      case 'g':
      case 'n':
      case 'm': piece = FormatFloatArg(a, type, precision, fmt, fs); break;
      case 's': {
        if (a.kind() != TVarRec::vtString) FormatError(fmt);
        std::string_view s = a.AsString();
        if (precision >= 0 && static_cast<size_t>(precision) < s.size()) s = s.substr(0, precision);
        piece = std::string(s);
        break;
      }
      case 'p': {
        if (a.kind() != TVarRec::vtPointer) FormatError(fmt);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%016" PRIXPTR, reinterpret_cast<uintptr_t>(a.AsPointer()));
        piece = buf;
        break;
      }
      default: FormatError(fmt);
    }
    // The width is a minimum, so a longer piece is never cut. A negative width from "*" adds no
    // padding.
    if (width > 0 && static_cast<int>(piece.size()) < width) {
      size_t pad = static_cast<size_t>(width) - piece.size();
      if (left)
        piece.append(pad, ' ');
      else
        piece.insert(0, pad, ' ');
    }
    out += piece;
  }
  return out;
}

std::string zyl::Format(std::string_view fmt, std::initializer_list<TVarRec> args) {
  return Format(fmt, args, FormatSettings);
}
