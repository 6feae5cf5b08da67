// Filter values and the rules the filter evaluator applies to them (internal to
// src/filter). A filter value is a Variant; a time stamp (with or without a zone) is held
// as its wall-clock date-time.
//
// Text meets other kinds through the evaluation's format settings (the table's), not
// through the process-wide ones the Variant uses on its own: that is the one difference
// from Variant's comparison and arithmetic, which are reused otherwise.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "db/ExprParser.h"
#include "rtl/SysUtils.h"
#include "rtl/Variant.h"
#include "storage/zylMemTypes.h"

namespace zylfilter {

// State of one evaluation: the record under test, and the format settings, copied only
// when a function changes them.
struct TContext {
  TContext(PzylRecord record, const TFormatSettings& fs) : Record(record), Fs(&fs) {}
  PzylRecord Record;
  const TFormatSettings* Fs;
  std::optional<TFormatSettings> Working;
  TFormatSettings& Writable() {
    if (!Working) {
      Working.emplace(*Fs);
      Fs = &*Working;
    }
    return *Working;
  }
};

// The value of a list-element chain: an array of up to 51 slots, or (one element) a
// single value kept in slot 0. Slots fill from 0 on; those beyond the filled ones are
// empty (and cost nothing to create or drop).
class TList {
 public:
  static constexpr int Size = 51;
  bool IsArray = false;
  int Count() const { return FCount; }
  const Variant& operator[](int i) const { return i < FCount ? *FSlots[i] : Empty(); }
  // Fills slot i (at most Count()).
  void Put(int i, Variant v) {
    FSlots[i] = std::move(v);
    if (i == FCount) ++FCount;
  }

 private:
  static const Variant& Empty();
  std::array<std::optional<Variant>, Size> FSlots;
  int FCount = 0;
};

inline bool IsBlank(const Variant& v) {
  return v.IsNull() || v.IsEmpty();
}
// The list as one value: slot 0 for a single value, else an array indexed 0 to 50.
Variant AsVariant(const TList& list);

// The text of v: a view of its own text, or of scratch holding the converted text.
std::string_view TextOf(const Variant& v, const TFormatSettings& fs, std::string& scratch);
// The first n characters of s (all of s when it is shorter).
std::string_view PrefixChars(std::string_view s, size_t n);
TDateTime DateTimeOf(const Variant& v, const TFormatSettings& fs);
// A fraction rounds to the nearest integer.
int32_t IntegerOf(const Variant& v, const TFormatSettings& fs);
// Empty is false, a number is true when nonzero, text by its spelling; null raises.
bool BooleanOf(const Variant& v);
TVariantRelationship CompareValues(const Variant& a, const Variant& b, const TFormatSettings& fs);
// The relation of two values of one plain kind (vrNotEqual when either is a NaN).
template <typename T>
TVariantRelationship RelationOf(T a, T b) {
  if (a < b) return vrLessThan;
  if (a > b) return vrGreaterThan;
  return a == b ? vrEqual : vrNotEqual;
}
// Whether a relation satisfies the comparison operator op (coEQ .. coLE).
inline bool RelationHolds(TCANOperator op, TVariantRelationship r) {
  switch (op) {
    case coEQ: return r == vrEqual;
    case coNE: return r != vrEqual;
    case coGT: return r == vrGreaterThan;
    case coLT: return r == vrLessThan;
    case coGE: return r == vrGreaterThan || r == vrEqual;
    default: return r == vrLessThan || r == vrEqual;  // coLE
  }
}
// A compare node's coEQ test of two texts: upper-cased by the locale when caseFlag is 1,
// cut to their first partial characters when partial is above 0.
bool TextsMatch(std::string_view l, std::string_view r, size_t caseFlag, size_t partial);
// coADD .. coREM; null when either operand is blank.
Variant Arithmetic(TCANOperator op, const Variant& a, const Variant& b, const TFormatSettings& fs);
// The value -v, text read by fs.
Variant Negate(const Variant& v, const TFormatSettings& fs);

enum TFilterFunction {
  ffUnknown,
  ffUpper,
  ffLower,
  ffSubstring,
  ffTrim,
  ffTrimLeft,
  ffTrimRight,
  ffGetDate,
  ffYear,
  ffMonth,
  ffDay,
  ffHour,
  ffMinute,
  ffSecond,
  ffDate,
  ffTime
};
// The function of that name in any letter case; ffUnknown for none.
TFilterFunction FindFunction(std::string_view name);
// Applies f (not ffGetDate, not ffUnknown) to its argument list; name is the function's
// name as the filter data holds it, for the messages.
Variant CallFunction(TFilterFunction f, std::string_view name, const TList& args, TContext& ctx);

}  // namespace zylfilter
