// The compiled tests: each reads the record under test in place and answers as the
// evaluator's rule for its node does, without a Variant.
// Slots are read through the record codec's in-place readers (storage/zylRecordSlots.h).
#include "filter/zylFilterProgram.h"

#include <cstring>

#include "rtl/SysUtils.h"
#include "rtl/TextEncoding.h"
#include "storage/zylCollation.h"
#include "storage/zylMemTypes.h"
#include "storage/zylMove.h"

using namespace zyl;

namespace zylfilter {

namespace {

// Reading a time or a date-time converts, and a damaged value raises the conversion error.
bool SlotCanRaise(const TSide& side) {
  return side.IsField && (side.Slot.Kind == skTime || side.Slot.Kind == skDateTime);
}

class TLogic final : public TTest {
 public:
  TLogic(bool isOr, PTest left, PTest right)
      : FOr(isOr), FLeft(std::move(left)), FRight(std::move(right)) {
    CanRaise = FLeft->CanRaise || FRight->CanRaise;
    HasFallback = FLeft->HasFallback || FRight->HasFallback;
  }
  bool Test(TContext& ctx) const override {
    const bool l = FLeft->Test(ctx);
    // The evaluator evaluates both sides: the right one is skipped only when it cannot
    // raise, since then its value alone is all it would give.
    if (l == FOr && !FRight->CanRaise) return l;
    const bool r = FRight->Test(ctx);
    return FOr ? l || r : l && r;
  }

 private:
  bool FOr;
  PTest FLeft, FRight;
};

class TNot final : public TTest {
 public:
  explicit TNot(PTest operand) : FOperand(std::move(operand)) {
    CanRaise = FOperand->CanRaise;
    HasFallback = FOperand->HasFallback;
  }
  bool Test(TContext& ctx) const override { return !FOperand->Test(ctx); }

 private:
  PTest FOperand;
};

class TBlankTest final : public TTest {
 public:
  TBlankTest(const TzylSlot& slot, bool wantNull) : FOfs(slot.Ofs), FWantNull(wantNull) {}
  bool Test(TContext& ctx) const override {
    return zylIndicatorIsNull(ctx.Record->Data[FOfs]) == FWantNull;
  }

 private:
  int32_t FOfs;
  bool FWantNull;
};

// A side's number; false when it is a null field.
bool SideNumber(const TSide& s, const uint8_t* data, bool& isInt, int64_t& i, double& d) {
  if (s.IsField) return ReadSlotNumber(s.Slot, data, isInt, i, d);
  isInt = s.IsInt;
  i = s.I;
  d = s.D;
  return true;
}

// Integers compare as integers; a real or a date-time on either side makes both doubles.
class TNumberRelation final : public TTest {
 public:
  TNumberRelation(TCANOperator op, const TSide& l, const TSide& r) : FOp(op), FL(l), FR(r) {
    CanRaise = SlotCanRaise(l) || SlotCanRaise(r);
  }
  bool Test(TContext& ctx) const override {
    const uint8_t* data = ctx.Record->Data;
    bool li = false, ri = false;
    int64_t lv = 0, rv = 0;
    double ld = 0, rd = 0;
    // Both sides are read (and may raise) before a null one decides.
    const bool lok = SideNumber(FL, data, li, lv, ld);
    const bool rok = SideNumber(FR, data, ri, rv, rd);
    if (!lok || !rok) return false;
    if (li && ri) return RelationHolds(FOp, RelationOf(lv, rv));
    return RelationHolds(
        FOp, RelationOf(li ? static_cast<double>(lv) : ld, ri ? static_cast<double>(rv) : rd));
  }

 private:
  TCANOperator FOp;
  TSide FL, FR;
};

// The usual relation, a field against a constant, reads one slot and compares at once.
class TFieldConstantRelation final : public TTest {
 public:
  TFieldConstantRelation(TCANOperator op, const TzylSlot& field, const TSide& constant)
      : FOp(op), FField(field), FInt(constant.IsInt), FI(constant.I), FD(constant.D) {
    CanRaise = field.Kind == skTime || field.Kind == skDateTime;
  }
  bool Test(TContext& ctx) const override {
    bool isInt;
    int64_t i = 0;
    double d = 0;
    if (!ReadSlotNumber(FField, ctx.Record->Data, isInt, i, d)) return false;
    if (isInt && FInt) return RelationHolds(FOp, RelationOf(i, FI));
    return RelationHolds(
        FOp, RelationOf(isInt ? static_cast<double>(i) : d, FInt ? static_cast<double>(FI) : FD));
  }

 private:
  TCANOperator FOp;
  TzylSlot FField;
  bool FInt;
  int64_t FI;
  double FD;
};

class TBooleanRelation final : public TTest {
 public:
  TBooleanRelation(TCANOperator op, const TSide& l, const TSide& r) : FOp(op), FL(l), FR(r) {}
  bool Test(TContext& ctx) const override {
    bool l = FL.B, r = FR.B;
    if (FL.IsField && !ReadSlotBoolean(FL.Slot, ctx.Record->Data, l)) return false;
    if (FR.IsField && !ReadSlotBoolean(FR.Slot, ctx.Record->Data, r)) return false;
    return RelationHolds(FOp, RelationOf(int{l}, int{r}));
  }

 private:
  TCANOperator FOp;
  TSide FL, FR;
};

// Texts compare byte by byte (code unit by code unit), case-sensitively.
class TTextRelation final : public TTest {
 public:
  TTextRelation(TCANOperator op, const TSide& l, const TSide& r) : FOp(op), FL(l), FR(r) {}
  bool Test(TContext& ctx) const override {
    std::string_view l = FL.Text, r = FR.Text;
    if (FL.IsField && !ReadSlotText(FL.Slot, ctx.Record->Data, l)) return false;
    if (FR.IsField && !ReadSlotText(FR.Slot, ctx.Record->Data, r)) return false;
    const int c = l.compare(r);
    return RelationHolds(FOp, c < 0 ? vrLessThan : c > 0 ? vrGreaterThan : vrEqual);
  }

 private:
  TCANOperator FOp;
  TSide FL, FR;
};

// Whether the locale's upper-casing of ASCII text is the ASCII one (it is not in a
// Turkic locale, where "i" becomes a dotted capital).
bool AsciiUpperCaseIsLocaleUpperCase() {
  std::string ascii;
  for (int c = 1; c < 0x80; ++c) ascii += static_cast<char>(c);
  return AnsiUpperCase(ascii) == AsciiUpperCase(ascii);
}

// A compare node's coEQ / coNE: the constant is prepared once (upper-cased, cut); a field
// value in ASCII is upper-cased here, any other goes through the evaluator's rule.
class TTextCompare final : public TTest {
 public:
  TTextCompare(TCANOperator op, const TzylSlot& field, std::string_view constant, size_t caseFlag,
               size_t partial)
      : FEq(op == coEQ),
        FField(field),
        FConstant(constant),
        FCaseFlag(caseFlag),
        FPartial(partial),
        // Ill-formed bytes of the constant need the evaluator's rule for them.
        FAsciiFast(caseFlag != 1 ||
                   (zylIsWellFormedUtf8(constant) && AsciiUpperCaseIsLocaleUpperCase())) {
    std::string prepared = caseFlag == 1 ? AnsiUpperCase(constant) : std::string(constant);
    FPrepared = partial > 0 ? std::string(PrefixChars(prepared, partial)) : prepared;
  }
  bool Test(TContext& ctx) const override {
    std::string_view text;
    if (!ReadSlotText(FField, ctx.Record->Data, text)) return false;
    return Same(text) == FEq;
  }

 private:
  bool Same(std::string_view text) const {
    if (FCaseFlag != 1) return (FPartial > 0 ? PrefixChars(text, FPartial) : text) == FPrepared;
    char upper[256];
    if (!FAsciiFast || text.size() > sizeof upper) return TextsMatch(text, FConstant, 1, FPartial);
    for (size_t k = 0; k < text.size(); ++k) {
      const auto c = static_cast<unsigned char>(text[k]);
      if (c >= 0x80) return TextsMatch(text, FConstant, 1, FPartial);
      upper[k] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : static_cast<char>(c);
    }
    // ASCII text is well-formed and one byte per character.
    size_t n = text.size();
    if (FPartial > 0 && FPartial < n) n = FPartial;
    return std::string_view(upper, n) == FPrepared;
  }

  bool FEq;
  TzylSlot FField;
  std::string FConstant, FPrepared;
  size_t FCaseFlag, FPartial;
  bool FAsciiFast;
};

// The other-case form of an ASCII letter, or c itself (the mask's rule).
char CaseMate(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 32);
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c + 32);
  return c;
}

// LIKE: a mask of ASCII literals (and one final star) is a byte comparison; any other
// mask is matched by the mask matcher built once.
class TLike final : public TTest {
 public:
  TLike(const TzylSlot& field, std::string mask) : FField(field), FMask(mask) {
    bool literal = true;
    for (size_t k = 0; k < mask.size() && literal; ++k) {
      const auto c = static_cast<unsigned char>(mask[k]);
      const bool finalStar = c == '*' && k + 1 == mask.size();
      literal = c < 0x80 && (finalStar || (c != '*' && c != '?' && c != '['));
    }
    FLiteral = literal;
    FPrefix = literal && !mask.empty() && mask.back() == '*';
    FText = FPrefix ? mask.substr(0, mask.size() - 1) : mask;
    // A text character matches a mask letter in either case, any other only itself.
    FOther = FText;
    for (char& c : FOther) c = CaseMate(c);
  }
  bool Test(TContext& ctx) const override {
    std::string_view text;
    if (!ReadSlotText(FField, ctx.Record->Data, text)) return false;
    if (FLiteral) {
      if (FPrefix ? text.size() < FText.size() : text.size() != FText.size()) return false;
      for (size_t k = 0; k < FText.size(); ++k)
        if (text[k] != FText[k] && text[k] != FOther[k]) return false;
      return true;
    }
    // The matcher reads ill-formed bytes as U+FFFD: escaped, each matches only itself.
    if (zylIsWellFormedUtf8(text)) return FMask.Matches(text);
    return FMask.Matches(zylEscapeIllFormedUtf8(text));
  }

 private:
  TzylSlot FField;
  TMask FMask;
  bool FLiteral = false, FPrefix = false;
  std::string FText, FOther;
};

class TFallback final : public TTest {
 public:
  TFallback(TConditionSource& source, size_t offset, int depth)
      : FSource(source), FOffset(offset), FDepth(depth) {
    CanRaise = true;
    HasFallback = true;
  }
  bool Test(TContext& ctx) const override { return FSource.Condition(ctx, FOffset, FDepth); }

 private:
  TConditionSource& FSource;
  size_t FOffset;
  int FDepth;
};

}  // namespace

PTest MakeLogic(TCANOperator op, PTest left, PTest right) {
  return std::make_unique<TLogic>(op == coOR, std::move(left), std::move(right));
}

PTest MakeNot(PTest operand) {
  return std::make_unique<TNot>(std::move(operand));
}

PTest MakeBlankTest(const TzylSlot& slot, bool wantNull) {
  return std::make_unique<TBlankTest>(slot, wantNull);
}

PTest MakeNumberRelation(TCANOperator op, const TSide& left, const TSide& right) {
  if (left.IsField && !right.IsField)
    return std::make_unique<TFieldConstantRelation>(op, left.Slot, right);
  return std::make_unique<TNumberRelation>(op, left, right);
}

PTest MakeBooleanRelation(TCANOperator op, const TSide& left, const TSide& right) {
  return std::make_unique<TBooleanRelation>(op, left, right);
}

PTest MakeTextRelation(TCANOperator op, const TSide& left, const TSide& right) {
  return std::make_unique<TTextRelation>(op, left, right);
}

PTest MakeTextCompare(TCANOperator op, const TzylSlot& field, std::string_view constant,
                      size_t caseFlag, size_t partial) {
  return std::make_unique<TTextCompare>(op, field, constant, caseFlag, partial);
}

PTest MakeLike(const TzylSlot& field, std::string_view mask, bool star) {
  if (!zylIsWellFormedUtf8(mask)) return nullptr;
  std::string m(mask);
  if (star) m += '*';
  try {
    return std::make_unique<TLike>(field, std::move(m));
  } catch (const EMaskException&) {
    return nullptr;  // the evaluator raises it for each record whose operands are not blank
  }
}

PTest MakeFallback(TConditionSource& source, size_t offset, int depth) {
  return std::make_unique<TFallback>(source, offset, depth);
}

}  // namespace zylfilter
