// Compiling filter data into typed tests (zylFilterProgram.h): conditions over fields read
// in place and constants decoded once. A condition node the tests cannot hold becomes a
// fallback test (the evaluator walks it); a root they cannot hold leaves no program.
#include "db/DataSet.h"
#include "db/Fields.h"
#include "filter/zylExprParser.h"
#include "filter/zylFilterProgram.h"
#include "storage/zylCommon.h"

using namespace zylfilter;

namespace {

enum TFamily { fmNone, fmNumber, fmBoolean, fmText };

// Raised to give up compiling: the evaluator then walks the whole filter (and raises what
// damaged data deserves).
struct TGiveUp {};

int FamilyOf(TzylSlotKind k) {
  if (k == skBool16) return fmBoolean;
  return k == skText ? fmText : fmNumber;
}

// Whether the evaluator always gives the node's value as a Boolean (so that a fallback test
// can stand for it); LIKE and IN do, though TryCondition leaves them to the full walk.
bool IsCondition(uint8_t cls, uint8_t op) {
  switch (cls) {
    case enBinary:
      return (op >= coEQ && op <= coLE) || op == coAND || op == coOR || op == coLIKE || op == coIN;
    case enUnary: return op == coISBLANK || op == coNOTBLANK;
    case enCompare: return true;
    default: return false;
  }
}

}  // namespace

void TzylExprParser::Compile() {
  FProgram.reset();
  FProgramEpoch = TFields::BindingEpoch();
  // Fields of a closed dataset are not read: the evaluator raises for them.
  if (FFilterData.size() < ExprNodeStart || FDataset->FilterDataSet()->State() == dsInactive)
    return;
  // A tree has fewer nodes than the data has bytes; shared nodes of damaged data do not.
  FCompileBudget = FFilterData.size();
  try {
    FProgram = CompileCondition(0, 1);
  } catch (const TGiveUp&) {
    FProgram.reset();
  } catch (const Exception&) {
    FProgram.reset();  // damaged data or a bad constant: the evaluator raises it in turn
  }
}

std::unique_ptr<TTest> TzylExprParser::CompileOperand(size_t offset, int depth) {
  if (PTest t = CompileCondition(offset, depth)) return t;
  const TNode n = ReadNode(offset);
  if (IsCondition(n.Class, n.Op)) return MakeFallback(*this, offset, depth);
  return nullptr;
}

std::unique_ptr<TTest> TzylExprParser::CompileCondition(size_t offset, int depth) {
  if (depth > ExprMaxDepth || FCompileBudget == 0) throw TGiveUp{};
  --FCompileBudget;
  const TNode n = ReadNode(offset);
  switch (n.Class) {
    case enBinary:
      if (n.Op == coAND || n.Op == coOR) {
        PTest l = CompileOperand(Operand(n, 0), depth + 1);
        PTest r = l ? CompileOperand(Operand(n, 1), depth + 1) : nullptr;
        if (!r) return nullptr;
        return MakeLogic(static_cast<TCANOperator>(n.Op), std::move(l), std::move(r));
      }
      if (n.Op >= coEQ && n.Op <= coLE) return CompileRelation(n);
      if (n.Op == coLIKE) return CompileTextTest(n, Operand(n, 0), Operand(n, 1));
      return nullptr;
    case enUnary: {
      if (n.Op == coNOT) {
        PTest operand = CompileOperand(Operand(n, 0), depth + 1);
        return operand ? MakeNot(std::move(operand)) : nullptr;
      }
      TzylSlot slot;
      if ((n.Op != coISBLANK && n.Op != coNOTBLANK) || !SlotOf(Operand(n, 0), slot)) return nullptr;
      return MakeBlankTest(slot, n.Op == coISBLANK);
    }
    case enCompare: return CompileTextTest(n, Operand(n, 2), Operand(n, 3));
    default: return nullptr;
  }
}

std::unique_ptr<TTest> TzylExprParser::CompileRelation(const TNode& n) {
  TSide l, r;
  int lf, rf;
  if (!SideOf(Operand(n, 0), l, lf) || !SideOf(Operand(n, 1), r, rf)) return nullptr;
  if (lf != rf || (!l.IsField && !r.IsField)) return nullptr;
  const auto op = static_cast<TCANOperator>(n.Op);
  switch (lf) {
    case fmNumber: return MakeNumberRelation(op, l, r);
    case fmBoolean: return MakeBooleanRelation(op, l, r);
    default: return MakeTextRelation(op, l, r);
  }
}

// LIKE (a binary node) or a compare node, of a text field with a text constant.
std::unique_ptr<TTest> TzylExprParser::CompileTextTest(const TNode& n, size_t field, size_t mask) {
  TzylSlot slot;
  TSide constant;
  int family;
  if (!SlotOf(field, slot) || slot.Kind != skText || !SideOf(mask, constant, family) ||
      constant.IsField || family != fmText)
    return nullptr;
  if (n.Class == enBinary) return MakeLike(slot, constant.Text, false);
  const size_t caseFlag = Operand(n, 0), partial = Operand(n, 1);
  switch (n.Op) {
    case coEQ:
    case coNE:
      return MakeTextCompare(static_cast<TCANOperator>(n.Op), slot, constant.Text, caseFlag,
                             partial);
    case coLIKE: return MakeLike(slot, constant.Text, partial > 0);
    default: return nullptr;
  }
}

bool TzylExprParser::SlotOf(size_t offset, TzylSlot& slot) {
  const TNode n = ReadNode(offset);
  if (n.Class != enField || n.Op != coFIELD2) return false;
  TField* f = FDataset->FilterDataSet()->FindField(std::string(ReadName(Operand(n, 1))));
  return f && zyl::PlainSlot(FDataset->FilterStore(), *f, slot);
}

bool TzylExprParser::SideOf(size_t offset, TSide& side, int& family) {
  const TNode n = ReadNode(offset);
  if (n.Class == enField) {
    if (!SlotOf(offset, side.Slot)) return false;
    side.IsField = true;
    family = FamilyOf(side.Slot.Kind);
    return true;
  }
  if (n.Class != enConst || n.Op != coCONST2) return false;
  const Variant& v = ConstValue(n, offset);
  switch (v.VType()) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
      side.IsInt = true;
      side.I = v.AsInt64();
      family = fmNumber;
      return true;
    case varDouble:
    case varDate:
      side.D = v.AsDouble();
      family = fmNumber;
      return true;
    case varBoolean:
      side.B = v.AsBoolean();
      family = fmBoolean;
      return true;
    case varString:
      side.Text = std::string(v.StrView());
      family = fmText;
      return true;
    default: return false;
  }
}

bool TzylExprParser::Condition(TContext& ctx, size_t offset, int depth) {
  bool value;
  if (TryCondition(ctx, offset, depth, value)) return value;
  return BooleanOf(EvalNode(ctx, offset, depth));
}
