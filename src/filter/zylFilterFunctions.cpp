// The functions a filter expression may call.
#include <cmath>
#include <utility>

#include "filter/zylExprParser.h"
#include "filter/zylFilterValues.h"
#include "rtl/Format.h"
#include "rtl/TextEncoding.h"

using namespace zyl;

namespace zylfilter {

namespace {

// Maps function names in a filter to codes and computes their results from arguments already
// evaluated. FindFunction turns the name into a code, which CallFunction takes with the argument
// list. A list sends DATE, TIME and SUBSTRING to their own helpers; otherwise the arguments become
// one Variant. Conversions follow the context's format settings, which DATE or TIME with a format
// changes for later calls too.
constexpr std::pair<const char*, TFilterFunction> kFunctions[] = {
    {"UPPER", ffUpper},     {"LOWER", ffLower},       {"SUBSTRING", ffSubstring},
    {"TRIM", ffTrim},       {"TRIMLEFT", ffTrimLeft}, {"TRIMRIGHT", ffTrimRight},
    {"GETDATE", ffGetDate}, {"YEAR", ffYear},         {"MONTH", ffMonth},
    {"DAY", ffDay},         {"HOUR", ffHour},         {"MINUTE", ffMinute},
    {"SECOND", ffSecond},   {"DATE", ffDate},         {"TIME", ffTime}};

// Arguments 2 and 3 read as start and count; a count of 0 may come from argument 2's text
// after a comma (a start and count read as one decimal number).
Variant Substring(std::string_view name, const TList& args, const TFormatSettings& fs) {
  if (!args.IsArray) throw EMemTableFilterError(Format(SzylFilterInvalidParameter, {name}));
  std::string scratch, countScratch;
  const std::string_view s = IsBlank(args[0]) ? std::string_view() : TextOf(args[0], fs, scratch);
  int64_t start = IntegerOf(args[1], fs);
  int64_t count = args[2].IsEmpty() ? 0 : IntegerOf(args[2], fs);
  if (count == 0) {
    // With "2,3" as the second argument's text, count becomes 3. Without a comma it becomes the
    // whole length, so an explicit count of 0 also returns everything from start on.
    const std::string_view second = TextOf(args[1], fs, countScratch);
    const size_t comma = second.find(',');
    count = comma == std::string_view::npos ? static_cast<int64_t>(Utf8Length(s))
                                            : StrToInt(Trim(second.substr(comma + 1)));
  }
  if (start < 1) start = 1;
  // Characters become a byte offset here: start 2 in "éa" skips the two bytes of "é". A start past
  // the end gives an empty string, not null.
  const size_t skip = PrefixChars(s, static_cast<size_t>(start - 1)).size();
  if (count < 1 || skip >= s.size()) return Variant(std::string());
  return Variant(std::string(PrefixChars(s.substr(skip), static_cast<size_t>(count))));
}

// DATE or TIME with a format: the working settings take the format for the rest of the
// evaluation.
Variant ParseWithFormat(TFilterFunction f, const TList& args, TContext& ctx) {
  std::string scratch, formatScratch;
  // Both arguments are turned into text under the settings as they stood, before the new format is
  // stored.
  std::string format(TextOf(args[1], *ctx.Fs, formatScratch));
  const std::string text(TextOf(args[0], *ctx.Fs, scratch));
  TFormatSettings& fs = ctx.Writable();
  if (f == ffDate) {
    fs.ShortDateFormat = std::move(format);
    return Variant::FromDateTime(StrToDate(text, fs));
  }
  fs.ShortTimeFormat = std::move(format);
  return Variant::FromDateTime(StrToTime(text, fs));
}

Variant DatePart(TFilterFunction f, TDateTime d) {
  int a, b, c, ms;
  if (f == ffYear || f == ffMonth || f == ffDay) {
    DecodeDate(d, a, b, c);
    return Variant::FromUInt16(static_cast<uint16_t>(f == ffYear ? a : f == ffMonth ? b : c));
  }
  DecodeTime(d, a, b, c, ms);
  return Variant::FromUInt16(static_cast<uint16_t>(f == ffHour ? a : f == ffMinute ? b : c));
}

}  // namespace

// A linear search ignoring case; an unlisted name gives ffUnknown and raises nothing here.
TFilterFunction FindFunction(std::string_view name) {
  for (const auto& [n, f] : kFunctions)
    if (SameText(name, n)) return f;
  return ffUnknown;
}

Variant CallFunction(TFilterFunction f, std::string_view name, const TList& args, TContext& ctx) {
  const TFormatSettings& fs = *ctx.Fs;
  if (args.IsArray) {
    if (f == ffDate || f == ffTime) return ParseWithFormat(f, args, ctx);
    if (f == ffSubstring) return Substring(name, args, fs);
  }
  // A single argument, or the whole array, whose conversion below then raises.
  const Variant v = AsVariant(args);
  // Must precede the blank test below, which would turn a null into a Null result.
  if (f == ffDate || f == ffTime) {
    const TDateTime d = DateTimeOf(v, fs);  // null raises here, as a conversion
    const double whole = std::trunc(d);
    // For 2.75, TIME gives 0.75 and DATE the integer 2.
    if (f == ffTime) return Variant(d - whole);
    // Written as a negated range so that NaN raises too, before the cast to int.
    if (!(whole >= INT32_MIN && whole <= INT32_MAX))
      throw EVariantOverflowError("Arithmetic overflow");
    return Variant(static_cast<int>(whole));
  }
  if (IsBlank(v)) return Null();
  std::string scratch;
  switch (f) {
    case ffUpper: return Variant(AsciiUpperCase(TextOf(v, fs, scratch)));
    case ffLower: return Variant(AsciiLowerCase(TextOf(v, fs, scratch)));
    case ffTrim: return Variant(Trim(TextOf(v, fs, scratch)));
    case ffTrimLeft: return Variant(TrimLeft(TextOf(v, fs, scratch)));
    case ffTrimRight: return Variant(TrimRight(TextOf(v, fs, scratch)));
    // Reached only without a list, so Substring raises the invalid parameter error; a blank
    // argument has already returned Null.
    case ffSubstring: return Substring(name, args, fs);
    default: return DatePart(f, DateTimeOf(v, fs));
  }
}

}  // namespace zylfilter
