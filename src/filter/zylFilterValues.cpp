// Conversions, comparison and arithmetic of filter values.
#include "filter/zylFilterValues.h"

#include <cmath>

#include "rtl/TextEncoding.h"
#include "storage/zylCollation.h"

using namespace zyl;

namespace zylfilter {

// One shared empty Variant answers for unfilled slots, so operator[] can hand out a reference
// without creating anything. Being a static local, it outlives every list that refers to it.
const Variant& TList::Empty() {
  static const Variant empty;
  return empty;
}

Variant AsVariant(const TList& list) {
  if (!list.IsArray) return list[0];
  Variant a = VarArrayCreate(0, TList::Size - 1, varVariant);
  // Only the filled slots are copied, but the array keeps all 51 elements, so its bounds don't
  // tell how many arguments were given.
  for (int i = 0; i < list.Count(); ++i) a.Set(i, list[i]);
  return a;
}

// The view points into v or into scratch, so both must outlive it, and reusing scratch for a
// second value invalidates the first view.
std::string_view TextOf(const Variant& v, const TFormatSettings& fs, std::string& scratch) {
  if (VarIsStr(v)) return v.StrView();
  scratch = v.AsString(fs);
  return scratch;
}

// Counts UTF-8 characters and returns bytes: for "äb" and n = 1 the cut falls after byte 2, never
// inside the "ä".
std::string_view PrefixChars(std::string_view s, size_t n) {
  size_t pos = 0;
  for (size_t i = 0; i < n && pos < s.size(); ++i) Utf8Next(s, pos);
  return s.substr(0, pos);
}

TDateTime DateTimeOf(const Variant& v, const TFormatSettings& fs) {
  return VarIsStr(v) ? StrToDateTime(v.StrView(), fs) : v.AsDateTime();
}

int32_t IntegerOf(const Variant& v, const TFormatSettings& fs) {
  if (!VarIsStr(v)) return v.AsInteger();
  int32_t i;
  // Whole-number text is taken directly; other text goes through a real, so "2.6" becomes 3, and
  // text that is no number raises in StrToFloat.
  if (TryStrToInt(Trim(v.StrView()), i)) return i;
  return Variant(StrToFloat(v.StrView(), fs)).AsInteger();
}

bool BooleanOf(const Variant& v) {
  // Only an empty value is answered here; null goes on to AsBoolean.
  return !v.IsEmpty() && v.AsBoolean();
}

namespace {

// Text read as the kind of the value it meets.
Variant TextAs(std::string_view s, const Variant& other, const TFormatSettings& fs) {
  switch (other.VType()) {
    case varDate: return Variant::FromDateTime(StrToDateTime(s, fs));
    case varBoolean: return Variant(StrToBool(Trim(s)));
    case varCurrency: {
      Currency c;
      // Currency is tried first to keep the text's exact decimal value; text it can't take is
      // compared as a real.
      if (TryStrToCurr(s, c, fs)) return Variant(c);
      return Variant(StrToFloat(s, fs));
    }
    default: return Variant(StrToFloat(s, fs));
  }
}

bool IsScalar(const Variant& v) {
  return !IsBlank(v) && !v.IsArray();
}

}  // namespace

TVariantRelationship CompareValues(const Variant& a, const Variant& b, const TFormatSettings& fs) {
  // Values of one plain kind, the usual case, compare without the general dispatch.
  if (a.VType() == b.VType()) {
    switch (a.VType()) {
      case varInteger:
      case varInt64: return RelationOf(a.AsInt64(), b.AsInt64());
      case varDouble: return RelationOf(a.AsDouble(), b.AsDouble());
      default: break;
    }
  }
  const bool ta = VarIsStr(a), tb = VarIsStr(b);
  // Conversion is only for one text meeting one non-text scalar. The operands keep their sides,
  // because swapping them would turn less into greater. Blanks and arrays go to VarCompareValue
  // unconverted.
  if (ta != tb && IsScalar(a) && IsScalar(b)) {
    if (ta) return VarCompareValue(TextAs(a.StrView(), b, fs), b);
    return VarCompareValue(a, TextAs(b.StrView(), a, fs));
  }
  return VarCompareValue(a, b);
}

bool TextsMatch(std::string_view l, std::string_view r, size_t caseFlag, size_t partial) {
  std::string lu, ru;
  std::string_view lt = l, rt = r;
  if (caseFlag == 1) {
    lu = AnsiUpperCase(l);
    ru = AnsiUpperCase(r);
    lt = lu;
    rt = ru;
  }
  // The cut follows the upper-casing, so partial counts characters of the upper-cased text.
  if (partial > 0) {
    lt = PrefixChars(lt, partial);
    rt = PrefixChars(rt, partial);
  }
  if (lt != rt) return false;
  // Upper-casing reads ill-formed bytes as U+FFFD: those bytes must still be equal.
  if (caseFlag == 1 && !(zylIsWellFormedUtf8(l) && zylIsWellFormedUtf8(r)))
    return zylIllFormedUtf8Units(partial > 0 ? PrefixChars(l, partial) : l) ==
           zylIllFormedUtf8Units(partial > 0 ? PrefixChars(r, partial) : r);
  return true;
}

Variant Arithmetic(TCANOperator op, const Variant& a, const Variant& b, const TFormatSettings& fs) {
  // Tested before any text is parsed: null plus "abc" gives null and doesn't raise.
  if (IsBlank(a) || IsBlank(b)) return Null();
  const bool ta = VarIsStr(a), tb = VarIsStr(b);
  // Two texts concatenate; otherwise text is a number read with the evaluation's settings.
  if ((ta || tb) && !(ta && tb && op == coADD)) {
    const Variant x = ta ? Variant(StrToFloat(a.StrView(), fs)) : a;
    const Variant y = tb ? Variant(StrToFloat(b.StrView(), fs)) : b;
    // Recurses at most once, as neither x nor y is text any more. "12" - "3" gives 9 this way,
    // while "12" + "3" skips this block and concatenates to "123".
    return Arithmetic(op, x, y, fs);
  }
  switch (op) {
    case coADD: return a + b;
    case coSUB: return a - b;
    case coMUL: return a * b;
    case coDIV: return a / b;
    default: return Mod(a, b);  // coMOD and coREM: the integer remainder
  }
}

Variant Negate(const Variant& v, const TFormatSettings& fs) {
  return VarIsStr(v) ? Variant(-StrToFloat(v.StrView(), fs)) : -v;
}

}  // namespace zylfilter
