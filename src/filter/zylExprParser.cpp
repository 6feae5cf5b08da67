// The filter evaluator: walks the filter data node by node against one record.
//
// Invariants of the per-parser caches (they let a record test allocate nothing beyond
// the values it reads):
//  1. A constant node's decoded value is kept once decoded; the filter data never changes.
//  2. A field node keeps the field it resolved, the field's name then, its position and the
//     field count of the table's field list; it is used only while the field still stands
//     at that position of a list of that count and bears that name, so a changed field
//     list is noticed (and a field no longer in the list is never touched).
//  3. A LIKE node keeps the mask it compiled with the mask text; a new text recompiles.
#include "filter/zylExprParser.h"

#include <cstring>
#include <typeinfo>

#include "db/DataSet.h"
#include "db/Fields.h"
#include "filter/zylFilterProgram.h"
#include "filter/zylFilterValues.h"
#include "rtl/Extended.h"
#include "rtl/FMTBcd.h"
#include "rtl/Format.h"
#include "rtl/Masks.h"
#include "rtl/SqlTimSt.h"
#include "rtl/TextEncoding.h"
#include "storage/zylCollation.h"
#include "storage/zylCommon.h"
#include "storage/zylMove.h"

using namespace zyl;

using namespace zylfilter;

namespace {

constexpr TFieldMap MakeFieldMap() {
  TFieldMap map{};
  for (size_t t = 0; t < map.size(); ++t) map[t] = static_cast<uint16_t>(t);
  map[ftCurrency] = 6;
  map[ftAutoInc] = 3;
  for (TFieldType t : {ftMemo, ftGraphic, ftFmtMemo, ftParadoxOle, ftDBaseOle, ftTypedBinary,
                       ftOraBlob, ftOraClob})
    map[t] = ftBlob;
  map[ftFixedChar] = map[ftOraInterval] = 1;
  map[ftFixedWideChar] = map[ftWideMemo] = ftWideString;
  map[ftOraTimeStamp] = ftTimeStamp;
  for (TFieldType t : {ftUnknown, ftCursor, ftReference, ftDataSet, ftVariant, ftInterface,
                       ftIDispatch, ftConnection, ftParams, ftStream, ftObject})
    map[t] = 0;
  return map;
}

[[noreturn]] void NotSupported(uint8_t op) {
  throw EMemTableFilterError(Format(SzylFilterOperatorNotSupported, {int{op}}));
}

}  // namespace

const TFieldMap zylFilterFieldMap = MakeFieldMap();

struct TzylExprParser::TNodeCache {
  bool ConstReady = false;
  Variant Const;
  TField* Field = nullptr;
  std::string FieldName;  // the field's name when it was resolved
  int FieldIndex = -1;
  int FieldCount = -1;
  // Whether the value is read straight from the record under test through Slot,
  // bypassing the field object.
  bool Direct = false;
  TzylSlot Slot{};
  std::string MaskText;
  std::unique_ptr<TMask> Mask;
};

TzylExprParser::TzylExprParser(TzylFilterRecordReader* DataSet, const std::string& Text,
                               TFilterOptions Options)
    : TExprParser(DataSet->FilterDataSet(), Text, Options, {poExtSyntax}, zylFilterFieldMap,
                  DataSet->FilterFormatSettings()),
      FDataset(DataSet),
      FCacheIndex(FFilterData.size(), 0) {
  Compile();
}

TzylExprParser::TzylExprParser(TzylFilterRecordReader* DataSet, std::vector<uint8_t> FilterData)
    : TExprParser(DataSet->FilterDataSet(), std::move(FilterData)),
      FDataset(DataSet),
      FCacheIndex(FFilterData.size(), 0) {
  Compile();
}

TzylExprParser::~TzylExprParser() = default;

bool TzylExprParser::Evaluate(PzylRecord ARecord) {
  if (FProgramEpoch != TFields::BindingEpoch()) Compile();
  if (!FProgram) return EvaluateByWalk(ARecord);
  TContext ctx(ARecord, FDataset->FilterFormatSettings());
  return FProgram->Test(ctx);
}

TzylFilterCoverage TzylExprParser::Coverage() {
  if (FProgramEpoch != TFields::BindingEpoch()) Compile();
  if (!FProgram) return fcNone;
  return FProgram->HasFallback ? fcPartial : fcFull;
}

bool TzylExprParser::EvaluateByWalk(PzylRecord ARecord) {
  if (FFilterData.size() < ExprNodeStart) Damaged(0);
  TContext ctx(ARecord, FDataset->FilterFormatSettings());
  bool value;
  if (TryCondition(ctx, 0, 1, value)) return value;
  return BooleanOf(EvalNode(ctx, 0, 1));
}

// ---- reading the filter data

void TzylExprParser::Damaged(size_t at) const {
  throw EMemTableFilterError(Format(SzylFilterDataDamaged, {static_cast<long long>(at)}));
}

TzylExprParser::TNode TzylExprParser::ReadNode(size_t offset) const {
  const size_t at = ExprNodeStart + offset;
  if (at + 8 > FFilterData.size()) Damaged(at);
  return TNode{FFilterData[at], FFilterData[at + 4], at};
}

size_t TzylExprParser::Operand(const TNode& n, int i) const {
  const size_t at = n.At + 8 + 2 * static_cast<size_t>(i);
  if (at + 2 > FFilterData.size()) Damaged(at);
  return LoadU16(FFilterData.data() + at);
}

std::string_view TzylExprParser::ReadName(size_t literal) const {
  const size_t at = LoadU16(FFilterData.data() + 8) + literal;
  if (at >= FFilterData.size()) Damaged(at);
  const auto* begin = reinterpret_cast<const char*>(FFilterData.data() + at);
  const void* end = std::memchr(begin, 0, FFilterData.size() - at);
  if (!end) Damaged(at);  // no terminator inside the buffer
  return std::string_view(begin, static_cast<size_t>(static_cast<const char*>(end) - begin));
}

TzylExprParser::TNodeCache& TzylExprParser::Cache(size_t offset) {
  uint32_t& index = FCacheIndex[offset];  // offset < size: the node was read before
  if (index == 0) {
    FCache.push_back(std::make_unique<TNodeCache>());
    index = static_cast<uint32_t>(FCache.size());
  }
  return *FCache[index - 1];
}

// ---- nodes

// An operand's value: a constant's read where it is cached, any other node's evaluated
// straight into the operand (no copy either way).
struct TzylExprParser::TOperand {
  TOperand(TzylExprParser& p, TContext& ctx, size_t offset, int depth)
      : Node(p.ReadNode(offset)),
        Own(Node.Class == enConst ? Variant() : p.Dispatch(ctx, Node, offset, depth)),
        Value(Node.Class == enConst ? &p.ConstValue(Node, offset) : &Own) {}
  const Variant& operator*() const { return *Value; }
  TNode Node;
  Variant Own;
  const Variant* Value;
};

Variant TzylExprParser::EvalNode(TContext& ctx, size_t offset, int depth) {
  return Dispatch(ctx, ReadNode(offset), offset, depth);
}

Variant TzylExprParser::Dispatch(TContext& ctx, const TNode& n, size_t offset, int depth) {
  // Only damaged data (a node reached again through its own operands) nests this deep.
  if (depth > ExprMaxDepth) Damaged(n.At);
  switch (n.Class) {
    case enUnary: return EvalUnary(ctx, n, depth);
    case enBinary: return EvalBinary(ctx, n, offset, depth);
    case enCompare: return Variant(EvalCompare(ctx, n, offset, depth));
    case enField: return EvalField(ctx, n, offset);
    case enConst: return ConstValue(n, offset);
    case enFunc: return EvalFunction(ctx, n, offset, depth);
    case enListElem: {
      TList list;
      EvalList(ctx, offset, depth, list);
      return AsVariant(list);
    }
    default: throw EMemTableFilterError(Format(SzylFilterClassOutOfRange, {int{n.Class}}));
  }
}

bool TzylExprParser::TryCondition(TContext& ctx, size_t offset, int depth, bool& value) {
  const TNode n = ReadNode(offset);
  if (depth > ExprMaxDepth) Damaged(n.At);
  switch (n.Class) {
    case enBinary:
      if (n.Op >= coEQ && n.Op <= coLE) {
        value = EvalRelation(ctx, n, depth);
        return true;
      }
      if (n.Op == coAND || n.Op == coOR) {
        value = EvalLogic(ctx, n, depth);
        return true;
      }
      return false;
    case enUnary:
      if (n.Op != coISBLANK && n.Op != coNOTBLANK) return false;
      value = IsBlank(*TOperand(*this, ctx, Operand(n, 0), depth + 1)) == (n.Op == coISBLANK);
      return true;
    case enCompare: value = EvalCompare(ctx, n, offset, depth); return true;
    default: return false;
  }
}

Variant TzylExprParser::EvalUnary(TContext& ctx, const TNode& n, int depth) {
  const TOperand operand(*this, ctx, Operand(n, 0), depth + 1);
  const Variant& v = *operand;
  if (n.Op == coISBLANK) return Variant(IsBlank(v));
  if (n.Op == coNOTBLANK) return Variant(!IsBlank(v));
  if (IsBlank(v)) return Null();
  std::string scratch;
  switch (n.Op) {
    case coNOT: return VarNot(v);
    case coMINUS: return Negate(v, *ctx.Fs);
    case coUPPER: return Variant(AsciiUpperCase(TextOf(v, *ctx.Fs, scratch)));
    case coLOWER: return Variant(AsciiLowerCase(TextOf(v, *ctx.Fs, scratch)));
    default: return Variant();
  }
}

bool TzylExprParser::EvalRelation(TContext& ctx, const TNode& n, int depth) {
  const TOperand l(*this, ctx, Operand(n, 0), depth + 1);
  const TOperand r(*this, ctx, Operand(n, 1), depth + 1);
  if (IsBlank(*l) || IsBlank(*r)) return false;
  return RelationHolds(static_cast<TCANOperator>(n.Op), CompareValues(*l, *r, *ctx.Fs));
}

namespace {

bool Logic(uint8_t op, const Variant& l, const Variant& r) {
  if (IsBlank(l) || IsBlank(r)) return false;
  if (l.VType() == varBoolean && r.VType() == varBoolean)
    return op == coAND ? l.AsBoolean() && r.AsBoolean() : l.AsBoolean() || r.AsBoolean();
  return BooleanOf(op == coAND ? VarAnd(l, r) : VarOr(l, r));
}

}  // namespace

// Both sides are always evaluated, left first; a side that is a condition gives its
// Boolean without a Variant.
bool TzylExprParser::EvalLogic(TContext& ctx, const TNode& n, int depth) {
  const size_t left = Operand(n, 0), right = Operand(n, 1);
  bool lb, rb;
  if (TryCondition(ctx, left, depth + 1, lb)) {
    if (TryCondition(ctx, right, depth + 1, rb)) return n.Op == coAND ? lb && rb : lb || rb;
    return Logic(n.Op, Variant(lb), *TOperand(*this, ctx, right, depth + 1));
  }
  const TOperand l(*this, ctx, left, depth + 1);
  if (TryCondition(ctx, right, depth + 1, rb)) return Logic(n.Op, *l, Variant(rb));
  return Logic(n.Op, *l, *TOperand(*this, ctx, right, depth + 1));
}

Variant TzylExprParser::EvalBinary(TContext& ctx, const TNode& n, size_t offset, int depth) {
  if (n.Op >= coEQ && n.Op <= coLE) return Variant(EvalRelation(ctx, n, depth));
  if (n.Op == coAND || n.Op == coOR) return Variant(EvalLogic(ctx, n, depth));
  const TOperand left(*this, ctx, Operand(n, 0), depth + 1);
  const Variant& l = *left;
  const size_t right = Operand(n, 1);
  if (n.Op == coIN && ReadNode(right).Class == enListElem) {
    TList list;
    EvalList(ctx, right, depth + 1, list);
    if (IsBlank(l) || (!list.IsArray && IsBlank(list[0]))) return Variant(false);
    for (int i = 0; i < list.Count() && !list[i].IsEmpty(); ++i)
      if (CompareValues(l, list[i], *ctx.Fs) == vrEqual) return Variant(true);
    return Variant(false);
  }
  const TOperand rightValue(*this, ctx, right, depth + 1);
  const Variant& r = *rightValue;
  switch (n.Op) {
    case coADD:
    case coSUB:
    case coMUL:
    case coDIV:
    case coMOD:
    case coREM: return Arithmetic(static_cast<TCANOperator>(n.Op), l, r, *ctx.Fs);
    case coLIKE: {
      if (IsBlank(l) || IsBlank(r)) return Variant(false);
      std::string lt, rt;
      return Variant(Matches(Cache(offset), TextOf(l, *ctx.Fs, lt), TextOf(r, *ctx.Fs, rt), false));
    }
    case coIN: {
      if (IsBlank(l) || IsBlank(r)) return Variant(false);
      if (!r.IsArray()) return Variant(CompareValues(l, r, *ctx.Fs) == vrEqual);
      for (int i = r.LowBound(1); i <= r.HighBound(1); ++i) {
        const Variant item = r.Get(i);
        if (item.IsEmpty()) break;
        if (CompareValues(l, item, *ctx.Fs) == vrEqual) return Variant(true);
      }
      return Variant(false);
    }
    default: NotSupported(n.Op);
  }
}

bool TzylExprParser::EvalCompare(TContext& ctx, const TNode& n, size_t offset, int depth) {
  const size_t caseFlag = Operand(n, 0), partial = Operand(n, 1);
  const TOperand left(*this, ctx, Operand(n, 2), depth + 1);
  const TOperand right(*this, ctx, Operand(n, 3), depth + 1);
  if (IsBlank(*left) || IsBlank(*right)) return false;
  std::string ls, rs;
  std::string_view lt = TextOf(*left, *ctx.Fs, ls), rt = TextOf(*right, *ctx.Fs, rs);
  switch (n.Op) {
    case coEQ:
    case coNE: return TextsMatch(lt, rt, caseFlag, partial) == (n.Op == coEQ);
    case coLIKE: return Matches(Cache(offset), lt, rt, partial > 0);
    default: NotSupported(n.Op);
  }
}

bool TzylExprParser::Matches(TNodeCache& cache, std::string_view text, std::string_view mask,
                             bool star) {
  // The mask matcher reads ill-formed bytes as U+FFFD; escaped, each matches only itself.
  if (!zylIsWellFormedUtf8(text) || !zylIsWellFormedUtf8(mask)) {
    std::string m = zylEscapeIllFormedUtf8(mask);
    if (star) m += '*';
    return TMask(m).Matches(zylEscapeIllFormedUtf8(text));
  }
  const std::string_view cached = cache.MaskText;
  const bool same = cache.Mask && cached.size() == mask.size() + (star ? 1 : 0) &&
                    cached.substr(0, mask.size()) == mask;
  if (!same) {
    std::string m(mask);
    if (star) m += '*';
    cache.Mask = std::make_unique<TMask>(m);
    cache.MaskText = std::move(m);
  }
  return cache.Mask->Matches(text);
}

Variant TzylExprParser::EvalField(TContext& ctx, const TNode& n, size_t offset) {
  if (n.Op != coFIELD2) throw EMemTableFilterError(Format(SzylFilterUnknownOperator, {int{n.Op}}));
  TNodeCache& c = Cache(offset);
  const TFields& list = FDataset->FilterDataSet()->FieldList();
  const bool valid = c.Field && c.FieldCount == list.Count() && c.FieldIndex < list.Count() &&
                     list[c.FieldIndex] == c.Field && c.Field->FieldName() == c.FieldName;
  if (!valid) {
    TField* f = FDataset->FilterDataSet()->FieldByName(std::string(ReadName(Operand(n, 1))));
    c.Field = f;
    c.FieldName = f->FieldName();
    c.FieldIndex = list.IndexOf(f);
    c.FieldCount = list.Count();
    c.Direct = DirectReadOf(*f, c.Slot);
  }
  // The record under test is read in place for the plain field classes, whose value
  // is exactly their native payload; every other field is read by its object from it.
  if (c.Direct) {
    const uint8_t* p = SlotPayload(c.Slot, ctx.Record->Data);
    if (!p) return Null();
    switch (c.Slot.Kind) {
      case skInt32: return Variant(static_cast<int>(PayloadInteger(skInt32, p)));
      case skInt64: return Variant(static_cast<long long>(PayloadInteger(skInt64, p)));
      case skFloat64: return Variant(LoadF64(p));
      default: {
        std::string_view text;
        ReadSlotText(c.Slot, ctx.Record->Data, text);
        return Variant(std::string(text));
      }
    }
  }
  return FDataset->FilterFieldValue(ctx.Record, c.Field);
}

bool TzylExprParser::DirectReadOf(const TField& f, TzylSlot& slot) const {
  if (!PlainSlot(FDataset->FilterStore(), f, slot)) return false;
  // Only where the payload gives the very variant the field object would: the integer
  // and autoincrement fields (not the narrower integers, whose variants differ in type),
  // large integers, floats and text.
  switch (slot.Kind) {
    case skInt32: return f.DataType() == ftInteger || f.DataType() == ftAutoInc;
    case skInt64:
    case skFloat64:
    case skText: return true;
    default: return false;
  }
}

const Variant& TzylExprParser::ConstValue(const TNode& n, size_t offset) {
  static const Variant empty;
  if (n.Op != coCONST2) return empty;
  TNodeCache& c = Cache(offset);
  if (!c.ConstReady) {
    c.Const = DecodeConst(Operand(n, 0), Operand(n, 2));
    c.ConstReady = true;
  }
  return c.Const;
}

Variant TzylExprParser::DecodeConst(size_t code, size_t literal) const {
  const size_t at = LoadU16(FFilterData.data() + 8) + literal;
  const uint8_t* p = FFilterData.data() + at;
  auto need = [&](size_t bytes) {
    if (at + bytes > FFilterData.size()) Damaged(at);
  };
  switch (code) {
    case 1:
    case 23:
    case 41: return Variant(std::string(ReadName(literal)));
    case ExprWideTextCode: {
      need(2);
      const size_t bytes = LoadU16(p);
      need(2 + bytes);
      std::u16string w(bytes / 2, u'\0');
      for (size_t i = 0; i < w.size(); ++i) w[i] = static_cast<char16_t>(LoadU16(p + 2 + 2 * i));
      return Variant(Utf16ToWtf8(w));
    }
    case 2: need(2); return Variant::FromInt16(LoadI16(p));
    case 3:
    case 14: need(4); return Variant(static_cast<int>(LoadI32(p)));
    case 4: need(2); return Variant::FromUInt16(LoadU16(p));
    case 5: need(2); return Variant(LoadI16(p) != 0);
    case 6:
    case 7: need(8); return Variant(LoadF64(p));
    case 51: need(4); return Variant(static_cast<double>(LoadF32(p)));
    case 8:
    case 37: {
      TBcd bcd;
      need(1);
      std::memcpy(&bcd, p, std::min(sizeof(TBcd), FFilterData.size() - at));
      Currency c;
      if (BCDToCurr(bcd, c)) return Variant(c);
      return Variant(BcdToDouble(bcd));  // beyond the currency range; raises when malformed
    }
    case 9: need(4); return Variant::FromDateTime(TimeStampToDateTime({0, LoadI32(p)}));
    case 10: need(4); return Variant::FromDateTime(TimeStampToDateTime({LoadI32(p), DateDelta}));
    case 11: need(8); return Variant::FromDateTime(MSecsToDateTime(LoadF64(p)));
    case 25: need(8); return Variant(static_cast<long long>(LoadI64(p)));
    case 36:
    case 40: {
      need(16);
      TSQLTimeStamp ts;
      std::memcpy(&ts, p, 16);
      return Variant::FromDateTime(SQLTimeStampToDateTime(ts));
    }
    case 49: {
      need(20);
      TSQLTimeStampOffset ts;
      std::memcpy(&ts, p, 20);
      return Variant::FromDateTime(SQLTimeStampOffsetToDateTime(ts));
    }
    case 42: need(4); return Variant::FromUInt32(LoadU32(p));
    case 43: need(1); return Variant::FromInt8(LoadI8(p));
    case 44: need(1); return Variant::FromUInt8(LoadU8(p));
    case 45: need(10); return Variant(ExtendedToDouble(p));
    default:
      throw EMemTableFilterError(
          Format(SzylFilterUnknownFieldType, {static_cast<long long>(code)}));
  }
}

Variant TzylExprParser::EvalFunction(TContext& ctx, const TNode& n, size_t offset, int depth) {
  if (n.Op != coFUNC2) NotSupported(n.Op);
  const std::string_view name = ReadName(Operand(n, 0));
  const TFilterFunction f = FindFunction(name);
  if (f == ffGetDate) return Variant::FromDateTime(Now());
  TList args;
  EvalArguments(ctx, Operand(n, 1), depth + 1, args);
  if (f == ffUnknown) throw EMemTableFilterError(Format(SzylFilterInvalidFunction, {name}));
  return CallFunction(f, name, args, ctx);
}

void TzylExprParser::EvalArguments(TContext& ctx, size_t offset, int depth, TList& list) {
  // Offset 0 is the root, never an argument list: it marks a call without arguments.
  if (offset == 0) return;
  if (ReadNode(offset).Class == enListElem) return EvalList(ctx, offset, depth, list);
  list.Put(0, EvalNode(ctx, offset, depth));
}

// The chain's value as the recursive definition gives it: an array of the first element,
// then the following ones up to (not including) the first empty one, the last element as
// text (null when blank); a single element alone is its text. A run of 51 non-empty
// elements after the first overflows the 51 slots and fails once all are evaluated.
void TzylExprParser::EvalList(TContext& ctx, size_t offset, int depth, TList& list) {
  std::string scratch;
  int index = 0, run = 0;
  bool cut = false, overflow = false;
  auto place = [&](Variant v) {
    if (v.IsEmpty()) {
      run = 0;
      cut = true;
      return;
    }
    if (++run >= TList::Size) overflow = true;
    if (!cut && index < TList::Size) list.Put(index, std::move(v));
  };
  size_t node = offset;
  for (size_t steps = 0;; ++steps) {
    if (steps > FFilterData.size()) Damaged(ExprNodeStart + node);  // a chain looping back
    const TNode e = ReadNode(node);
    if (e.Op != coLISTELEM2) NotSupported(e.Op);
    Variant v = EvalNode(ctx, Operand(e, 0), depth + 1);
    const size_t next = Operand(e, 1);
    if (next == 0) v = IsBlank(v) ? Null() : Variant(std::string(TextOf(v, *ctx.Fs, scratch)));
    if (index == 0)
      list.Put(0, std::move(v));
    else
      place(std::move(v));
    if (next == 0) break;
    list.IsArray = true;
    ++index;
    if (ReadNode(next).Class != enListElem) {
      place(EvalNode(ctx, next, depth + 1));  // any other node: its value as it is
      break;
    }
    node = next;
  }
  if (overflow) throw EVariantBadIndexError("Variant or safe array index out of bounds");
}
