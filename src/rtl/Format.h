// Format: printf-like formatting used for every formatted message.
//
// Grammar of a specifier: "%" [index ":"] ["-"] [width] ["." precision] type
//   index, width and precision are decimal numbers or "*" (taken from the next
//   argument); "-" left-justifies within width; "%%" is a literal percent sign.
//   type  d  signed decimal; precision = minimum digits (zero padded)
//         u  unsigned decimal; x  upper-case hexadecimal; precision as for d
//         s  text; precision = maximum characters
//         f  fixed, precision decimals (default 2)
//         e  scientific, precision significant digits (default 15), exponent
//            written as "E+ddd"
//         g  general, precision significant digits (default 15)
//         n  like f with thousand separators
//         m  money, using the currency string and formats of the settings
//         p  pointer, 16 hexadecimal digits
// A specifier that does not fit its argument raises EConvertError
// "Format '%s' invalid or incompatible with argument".
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

struct TFormatSettings;

// One argument of Format: an integer, a floating-point value, text or a pointer.
class TVarRec {
 public:
  enum Kind { vtInt64, vtUInt64, vtDouble, vtString, vtPointer };

  TVarRec(int v) : FKind(vtInt64), FInt(v) {}
  TVarRec(long v) : FKind(vtInt64), FInt(v) {}
  TVarRec(long long v) : FKind(vtInt64), FInt(v) {}
  TVarRec(unsigned v) : FKind(vtUInt64), FUInt(v) {}
  TVarRec(unsigned long v) : FKind(vtUInt64), FUInt(v) {}
  TVarRec(unsigned long long v) : FKind(vtUInt64), FUInt(v) {}
  TVarRec(double v) : FKind(vtDouble), FDouble(v) {}
  TVarRec(const char* v) : FKind(vtString), FStr(v ? v : "") {}
  TVarRec(std::string_view v) : FKind(vtString), FStr(v) {}
  TVarRec(const std::string& v) : FKind(vtString), FStr(v) {}
  TVarRec(const void* v) : FKind(vtPointer), FPtr(v) {}

  Kind kind() const { return FKind; }
  int64_t AsInt64() const { return FInt; }
  uint64_t AsUInt64() const { return FUInt; }
  double AsDouble() const { return FDouble; }
  std::string_view AsString() const { return FStr; }
  const void* AsPointer() const { return FPtr; }

 private:
  Kind FKind;
  int64_t FInt = 0;
  uint64_t FUInt = 0;
  double FDouble = 0;
  std::string_view FStr;
  const void* FPtr = nullptr;
};
namespace zyl {

std::string Format(std::string_view fmt, std::initializer_list<TVarRec> args);
std::string Format(std::string_view fmt, std::initializer_list<TVarRec> args,
                   const TFormatSettings& settings);
// The same with an argument list built at run time.
std::string Format(std::string_view fmt, std::span<const TVarRec> args,
                   const TFormatSettings& settings);
}  // namespace zyl
