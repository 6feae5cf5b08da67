// The compiled form of filter data: a tree of typed tests that read the record under test
// in place, built once per parser (internal to src/filter).
//
// Invariants:
//  1. A test answers exactly what the evaluator answers for the node it was compiled from,
//     and raises what the evaluator would raise, in the same order (left before right).
//  2. A field is read from its slot at the offset the store's layout gave it when the
//     program was compiled; the parser discards the program when the fields may have been
//     rebound since (TFields::BindingEpoch).
//  3. A test that may raise (a fallback node, a date-time read) is never skipped: AND and
//     OR decide early only when the side they skip cannot raise.
//  4. What the program does not cover is a fallback test: the evaluator's walk of that node.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "db/ExprParser.h"
#include "filter/zylExprParser.h"
#include "filter/zylFilterValues.h"
#include "rtl/Masks.h"
#include "storage/zylRecordSlots.h"

namespace zylfilter {

// One compiled test.
class TTest {
 public:
  virtual ~TTest() = default;
  virtual bool Test(TContext& ctx) const = 0;
  // Whether Test may raise (so it must run even when its result is not needed).
  bool CanRaise = false;
  // Whether the evaluator answers for this test or one below it.
  bool HasFallback = false;
};

using PTest = std::unique_ptr<TTest>;

// One side of a comparison: a field's slot, or a constant of the same family.
struct TSide {
  bool IsField = false;
  TzylSlot Slot{};
  bool IsInt = false;  // numbers: an integer (I) or a real or date-time (D)
  int64_t I = 0;
  double D = 0;
  bool B = false;
  std::string Text;
};

// ---- building blocks, each the evaluator's rule for its node

// coAND / coOR of two conditions.
PTest MakeLogic(TCANOperator op, PTest left, PTest right);
// coNOT of a condition.
PTest MakeNot(PTest operand);
// coISBLANK (wantNull) or coNOTBLANK of a field.
PTest MakeBlankTest(const TzylSlot& slot, bool wantNull);
// coEQ .. coLE of two numbers (integers, reals, date-times), two Booleans or two texts;
// the sides are of one family (IsField on at least one side).
PTest MakeNumberRelation(TCANOperator op, const TSide& left, const TSide& right);
PTest MakeBooleanRelation(TCANOperator op, const TSide& left, const TSide& right);
PTest MakeTextRelation(TCANOperator op, const TSide& left, const TSide& right);
// A compare node's coEQ / coNE of a text field with a text constant.
PTest MakeTextCompare(TCANOperator op, const TzylSlot& field, std::string_view constant,
                      size_t caseFlag, size_t partial);
// LIKE of a text field with a constant mask (followed by "*" when star); none when the
// mask needs the evaluator (ill-formed or invalid: the evaluator raises for it per record).
PTest MakeLike(const TzylSlot& field, std::string_view mask, bool star);
// The evaluator's own test of the condition node at offset, at that depth of the tree.
PTest MakeFallback(TConditionSource& source, size_t offset, int depth);

// The value of the slot in the record; false when the field is null.

}  // namespace zylfilter
