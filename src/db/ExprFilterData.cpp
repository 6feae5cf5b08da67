// Writes the parser's tree as filter data (the byte grammar is in ExprParser.h), and
// converts constants compared with a field to the field's type.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "db/ExprTree.h"
#include "db/Fields.h"
#include "rtl/Extended.h"
#include "rtl/FMTBcd.h"
#include "rtl/Format.h"
#include "rtl/SqlTimSt.h"
#include "rtl/TextEncoding.h"

using namespace zyl;

namespace zylexpr {

namespace {

// Works on constants at two moments. During parsing, ConvertConstant rewrites a node's Value and
// ValueType in place to suit the field it is compared with; after parsing, WriteFilterData turns
// the finished tree into bytes. ValueType links the two, since the writer picks the type code, and
// so the byte form, from it. The writer walks the tree depth first and grows two buffers, nodes
// and literals, reserving a node before its children and filling in their offsets afterwards. The
// header is built last, when both sizes are known, and an empty result means the data outgrew its
// 16-bit offsets.
bool IsWideText(TFieldType t) {
  return t == ftWideString || t == ftFixedWideChar || t == ftWideMemo;
}
bool IsText(TFieldType t) {
  return t == ftString || t == ftFixedChar || t == ftGuid || t == ftOraInterval || t == ftMemo ||
         t == ftFmtMemo || t == ftOraClob;
}
bool IsFloat(TFieldType t) {
  return t == ftFloat || t == ftCurrency || t == ftExtended;
}

std::string TextOf(const Variant& v, const TFormatSettings& fs) {
  return VarIsStr(v) ? std::string(v.StrView()) : v.AsString(fs);
}

double NumberOf(const Variant& v, const TFormatSettings& fs) {
  return VarIsStr(v) ? StrToFloat(v.StrView(), fs) : v.AsDouble();
}

// The calendar check runs during parsing, where ConvertTo can catch the error and add the field
// name and position; the writer has no such handler around it.
TDateTime DateTimeOf(const Variant& v, const TFormatSettings& fs) {
  const TDateTime d = VarIsStr(v) ? StrToDateTime(v.StrView(), fs) : v.AsDateTime();
  DateTimeToTimeStamp(d);  // raises for a value outside the calendar
  return d;
}

// Both bounds are inclusive. They stay unset when the result is false, so a caller may read them
// only after true.
bool IntegerRange(TFieldType t, int64_t& lo, int64_t& hi) {
  switch (t) {
    case ftSmallint: lo = INT16_MIN, hi = INT16_MAX; return true;
    case ftInteger:
    case ftAutoInc: lo = INT32_MIN, hi = INT32_MAX; return true;
    case ftWord: lo = 0, hi = UINT16_MAX; return true;
    case ftShortint: lo = INT8_MIN, hi = INT8_MAX; return true;
    case ftByte: lo = 0, hi = UINT8_MAX; return true;
    case ftLongWord: lo = 0, hi = UINT32_MAX; return true;
    case ftLargeint: lo = INT64_MIN, hi = INT64_MAX; return true;
    default: return false;
  }
}

// A value that is not a whole number within the field's range keeps a type of its own, so
// that "Qty < 2.5" compares with 2.5 and not with a rounded 2.
void ToInteger(TExprNode& c, TFieldType t, int64_t lo, int64_t hi, const TFormatSettings& fs) {
  int64_t i = 0;
  bool whole = true;
  // Text that reads as a 64-bit integer never passes through a double, so '9007199254740993' keeps
  // its last digit.
  if (!(VarIsStr(c.Value) && TryStrToInt64(Trim(c.Value.StrView()), i))) {
    // The kinds ruled out here can hold a fraction or, with varUInt64, a value above INT64_MAX, so
    // they take the double test below. The rest, Booleans included, are read directly as int64.
    const bool integerKind = !VarIsStr(c.Value) && c.Value.VType() != varDouble &&
                             c.Value.VType() != varSingle && c.Value.VType() != varCurrency &&
                             c.Value.VType() != varDate && c.Value.VType() != varUInt64;
    double d = 0;
    // Text that is no number at all is reported as what the field holds: integers.
    if (VarIsStr(c.Value) && !TryStrToFloat(Trim(c.Value.StrView()), d, fs))
      throw EConvertError(Format("'%s' is not a valid integer value", {c.Value.AsString()}));
    if (integerKind) {
      i = c.Value.AsInt64();
    } else {
      d = NumberOf(c.Value, fs);
      // The upper bound is strict because 0x1p63 is one more than INT64_MAX and the cast below
      // would be undefined for it, while -0x1p63 is exactly INT64_MIN. NaN fails the first test
      // and infinity the range test, so both stay doubles, as 2.5 does.
      whole = std::trunc(d) == d && d >= -0x1p63 && d < 0x1p63;
      if (whole) i = static_cast<int64_t>(d);
      if (!whole) c.Value = Variant(d);
    }
  }
  if (!whole) {
    c.ValueType = ftFloat;
    return;
  }
  c.Value = Variant(static_cast<long long>(i));
  // A whole number outside the field's range is widened, not cut: 300 against an ftByte field
  // becomes ftLargeint, where an 8-bit write would have stored 44.
  c.ValueType = i >= lo && i <= hi ? t : ftLargeint;
}

}  // namespace

// Expects a constant that is not NULL; MakeComparison and ParseIn both test for that first.
// Conversion errors leave as exceptions for ConvertTo to reword.
void ConvertConstant(TExprNode& c, const TField& field, const TFormatSettings& fs) {
  const TFieldType t = field.DataType();
  int64_t lo, hi;
  if (IsText(t) || IsWideText(t)) {
    c.Value = Variant(TextOf(c.Value, fs));
    // Memo, GUID and the other text types collapse into two value types here, so TypeCode has just
    // plain and wide text to tell apart.
    c.ValueType = IsWideText(t) ? ftWideString : ftString;
  } else if (IntegerRange(t, lo, hi)) {
    ToInteger(c, t, lo, hi, fs);
  } else if (t == ftBoolean) {
    c.Value = Variant(VarIsStr(c.Value) ? StrToBool(Trim(c.Value.StrView())) : c.Value.AsBoolean());
    c.ValueType = t;
  } else if (IsFloat(t) || t == ftSingle) {
    const double d = NumberOf(c.Value, fs);
    c.Value = Variant(d);
    // A finite value too large for a float, such as 1E39, is kept as ftFloat because narrowing it
    // would lose the value. Infinity and NaN exist in both widths and keep ftSingle.
    c.ValueType = t == ftSingle && std::isfinite(d) && std::fabs(d) > FLT_MAX ? ftFloat : t;
  } else if (t == ftBCD || t == ftFMTBcd) {
    c.Value = Variant(VarIsStr(c.Value) ? StrToCurr(c.Value.StrView(), fs) : c.Value.AsCurrency());
    c.ValueType = t;
  } else if (t == ftTimeStampOffset && VarIsStr(c.Value)) {
    // This branch must come before the general date branch, which would lose the zone. The
    // date-time value has no room for it, so hour and minute travel in the node until the writer
    // appends them.
    const TSQLTimeStampOffset ts = StrToSQLTimeStampOffset(c.Value.StrView(), fs);
    c.Value = Variant::FromDateTime(SQLTimeStampOffsetToDateTime(ts));
    c.ZoneHour = ts.TimeZoneHour;
    c.ZoneMinute = ts.TimeZoneMinute;
    c.ValueType = t;
  } else if (t == ftTime || t == ftDate || t == ftDateTime || t == ftTimeStamp ||
             t == ftOraTimeStamp || t == ftTimeStampOffset) {
    TDateTime d;
    // Text for a time field is tried as a bare time first, and read as a full date and time only
    // if that fails.
    if (!(t == ftTime && VarIsStr(c.Value) && TryStrToTime(c.Value.StrView(), d, fs)))
      d = DateTimeOf(c.Value, fs);
    c.Value = Variant::FromDateTime(d);
    c.ValueType = t;
  }
  // Other types (bytes, blobs, structures) compare with the constant as it was written.
}

namespace {

// Good for a single Write, since the buffers are never cleared. It keeps references to the tree
// and the map, so both must outlive it. Node offsets count from the node area and literal offsets
// from the pool, so neither depends on the other's final size.
class TWriter {
 public:
  TWriter(const TExprTree& tree, const TFieldMap& map) : FTree(tree), FMap(map) {}

  std::vector<uint8_t> Write() {
    // The root has to go first so that it lands at offset 0. That also frees 0 to mean "none" in
    // list links, as no list element can sit there.
    Emit(FTree.Root);
    // Example: a lone Boolean field, written as "field <> FALSE", takes 12 + 12 + 14 = 38 node
    // bytes, so literals start at 48. With a 257-byte name slot and a 2-byte Boolean the total is
    // 307.
    const size_t total = ExprNodeStart + FNodes.size() + FLits.size();
    if (total > UINT16_MAX) return {};
    std::vector<uint8_t> out(ExprNodeStart);
    Put16(out, 0, 2);
    Put16(out, 2, total);
    Put16(out, 4, 0xFFFF);
    Put16(out, 6, ExprNodeStart);
    Put16(out, 8, ExprNodeStart + FNodes.size());
    out.insert(out.end(), FNodes.begin(), FNodes.end());
    out.insert(out.end(), FLits.begin(), FLits.end());
    return out;
  }

 private:
  // Offsets beyond 16 bits are cut here; Write then refuses the whole buffer.
  static void Put16(std::vector<uint8_t>& b, size_t at, size_t v) {
    const auto w = static_cast<uint16_t>(v);
    std::memcpy(b.data() + at, &w, 2);
  }
  // The width written is sizeof(T), so callers name T where it matters: the node class and
  // operator are one-byte enums but must go out as 32 bits.
  template <typename T>
  static void Append(std::vector<uint8_t>& b, T v) {
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &v, sizeof(T));
    b.insert(b.end(), bytes, bytes + sizeof(T));
  }

  // Returns an offset and not a pointer, because the buffer may move while children are added.
  // Operands start as zero, which serves as the end of a list, a call without arguments and an
  // empty NULL constant.
  size_t NewNode(TExprNodeClass cls, TCANOperator op, int operands) {
    const size_t at = FNodes.size();
    Append<uint32_t>(FNodes, cls);
    Append<uint32_t>(FNodes, op);
    FNodes.resize(FNodes.size() + 2 * static_cast<size_t>(operands), 0);
    return at;
  }
  void SetOperand(size_t node, int i, size_t v) {
    Put16(FNodes, node + 8 + 2 * static_cast<size_t>(i), v);
  }

  // The slot is a minimum: with slot 257 the name "ID" fills 257 bytes, with slot 0 "UPPER" takes
  // 6 including its terminator. Names are not shared, so each mention of a field costs a whole
  // slot.
  size_t AddName(const std::string& name, size_t slot) {
    const size_t at = FLits.size();
    FLits.insert(FLits.end(), name.begin(), name.end());
    FLits.resize(at + std::max(slot, name.size() + 1), 0);
    return at;
  }

  size_t Emit(int index) {
    const TExprNode& n = FTree.Nodes[static_cast<size_t>(index)];
    switch (n.Kind) {
      case nkUnary: {
        const size_t at = NewNode(enUnary, n.Op, 1);
        // Emit finishes before SetOperand takes the buffer's address, so growth during the
        // recursion does no harm.
        SetOperand(at, 0, Emit(n.Kids[0]));
        return at;
      }
      case nkBinary: {
        const size_t at = NewNode(enBinary, n.Op, 2);
        SetOperand(at, 0, Emit(n.Kids[0]));
        SetOperand(at, 1, Emit(n.Kids[1]));
        return at;
      }
      case nkCompare: {
        const size_t at = NewNode(enCompare, n.Op, 4);
        // The first two operands of a compare node are plain values; only the last two are node
        // offsets.
        SetOperand(at, 0, n.CaseFlag);
        SetOperand(at, 1, n.Partial);
        SetOperand(at, 2, Emit(n.Kids[0]));
        SetOperand(at, 3, Emit(n.Kids[1]));
        return at;
      }
      case nkField: {
        const size_t at = NewNode(enField, coFIELD2, 2);
        SetOperand(at, 0, static_cast<size_t>(n.Field->FieldNo()));
        SetOperand(at, 1, AddName(n.Name, ExprFieldNameSlot));
        return at;
      }
      case nkConst: return EmitConst(n);
      case nkFunc: {
        const size_t at = NewNode(enFunc, coFUNC2, 2);
        SetOperand(at, 0, AddName(n.Name, 0));
        if (!n.Kids.empty()) SetOperand(at, 1, EmitList(n.Kids));
        return at;
      }
      case nkList: return EmitList(n.Kids);
    }
    return 0;
  }

  // Each element is reserved, linked from the one before, and only then followed by its
  // expression. For two plain constants the elements lie 26 bytes apart (12 for the element, 14
  // for the constant), and the last one keeps 0 as its link.
  size_t EmitList(const std::vector<int>& items) {
    size_t first = 0, previous = 0;
    for (size_t k = 0; k < items.size(); ++k) {
      const size_t at = NewNode(enListElem, coLISTELEM2, 2);
      if (k == 0)
        first = at;
      else
        SetOperand(previous, 1, at);
      SetOperand(at, 0, Emit(items[k]));
      previous = at;
    }
    return first;
  }

  uint16_t TypeCode(const TExprNode& c) const {
    const TFieldType t = c.ValueType;
    if (IsWideText(t)) return ExprWideTextCode;
    // A text beyond 255 characters goes as wide text rather than being cut.
    if (IsText(t))
      return VarIsStr(c.Value) && Utf8Length(c.Value.StrView()) > 255 ? ExprWideTextCode : 1;
    if (IsFloat(t)) return 6;
    // The map ends at ftSingle, so a ValueType beyond that ordinal must not get here.
    return FMap[static_cast<size_t>(t)];
  }

  size_t EmitConst(const TExprNode& c) {
    const size_t at = NewNode(enConst, c.IsNull ? coNOTDEFINED : coCONST2, 3);
    if (c.IsNull) return at;
    uint16_t code = TypeCode(c);
    const size_t lit = FLits.size();
    // EncodeValue must add nothing to the pool when it returns false, since the fallback text
    // starts at the same offset.
    if (!EncodeValue(code, c)) {
      code = 1;  // a type without a constant form: its text
      const std::string s = VarToStr(c.Value);
      FLits.insert(FLits.end(), s.begin(), s.end());
      FLits.push_back(0);
    }
    SetOperand(at, 0, code);
    // The size is the growth of the pool, so it counts terminators and length prefixes: "AB" gives
    // 3 as plain text and 6 as wide text.
    SetOperand(at, 1, FLits.size() - lit);
    SetOperand(at, 2, lit);
    return at;
  }

  void AppendStamp(const TSQLTimeStamp& ts) {
    Append<int16_t>(FLits, ts.Year);
    for (uint16_t part : {ts.Month, ts.Day, ts.Hour, ts.Minute, ts.Second}) Append(FLits, part);
    Append<uint32_t>(FLits, ts.Fractions);
  }

  bool EncodeValue(uint16_t code, const TExprNode& c) {
    const Variant& v = c.Value;
    switch (code) {
      case 1: {
        if (!VarIsStr(v)) return false;
        const std::string_view s = v.StrView();
        FLits.insert(FLits.end(), s.begin(), s.end());
        FLits.push_back(0);
        return true;
      }
      case ExprWideTextCode: {
        if (!VarIsStr(v)) return false;
        const std::u16string w = Wtf8ToUtf16(v.StrView());
        // The capped count never reaches a reader: text that long pushes the total past 65535 and
        // Write returns nothing.
        Append<uint16_t>(FLits, static_cast<uint16_t>(std::min<size_t>(2 * w.size(), UINT16_MAX)));
        for (char16_t u : w) Append<uint16_t>(FLits, u);
        return true;
      }
      // The narrowing casts below rely on ToInteger having moved values outside the field's range
      // to ftLargeint.
      case 2: Append<int16_t>(FLits, static_cast<int16_t>(v.AsInt64())); return true;
      case 3: Append<int32_t>(FLits, static_cast<int32_t>(v.AsInt64())); return true;
      case 4: Append<uint16_t>(FLits, static_cast<uint16_t>(v.AsInt64())); return true;
      case 5: Append<int16_t>(FLits, v.AsBoolean() ? 1 : 0); return true;
      case 6: Append<double>(FLits, v.AsDouble()); return true;
      case 51: Append<float>(FLits, static_cast<float>(v.AsDouble())); return true;
      case 8:
      case 37: {
        TBcd bcd;
        CurrToBCD(v.AsCurrency(), bcd);
        Append(FLits, bcd);
        return true;
      }
      case 9: Append<int32_t>(FLits, DateTimeToTimeStamp(v.AsDateTime()).Date); return true;
      case 10: Append<int32_t>(FLits, DateTimeToTimeStamp(v.AsDateTime()).Time); return true;
      case 11: Append<double>(FLits, DateTimeToMSecs(v.AsDateTime())); return true;
      case 25: Append<int64_t>(FLits, v.AsInt64()); return true;
      case 36: AppendStamp(DateTimeToSQLTimeStamp(v.AsDateTime())); return true;
      case 42: Append<uint64_t>(FLits, static_cast<uint32_t>(v.AsInt64())); return true;
      case 43: Append<int8_t>(FLits, static_cast<int8_t>(v.AsInt64())); return true;
      case 44: Append<uint8_t>(FLits, static_cast<uint8_t>(v.AsInt64())); return true;
      case 45: {
        uint8_t ext[10];
        DoubleToExtended(v.AsDouble(), ext);
        FLits.insert(FLits.end(), ext, ext + 10);
        return true;
      }
      case 49: {
        AppendStamp(DateTimeToSQLTimeStamp(v.AsDateTime()));
        Append<int16_t>(FLits, c.ZoneHour);
        Append<int16_t>(FLits, c.ZoneMinute);
        return true;
      }
      default: return false;
    }
  }

  const TExprTree& FTree;
  const TFieldMap& FMap;
  // Both buffers grow only at the end, so an offset once handed out stays valid.
  std::vector<uint8_t> FNodes, FLits;
};

}  // namespace

std::vector<uint8_t> WriteFilterData(const TExprTree& tree, const TFieldMap& map) {
  return TWriter(tree, map).Write();
}

}  // namespace zylexpr
