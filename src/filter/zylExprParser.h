// TzylExprParser: parses a filter text for a table (through TExprParser) and evaluates
// the resulting filter data against a record of the table's store given to it.
//
// The evaluator walks the filter data itself (byte grammar in db/ExprParser.h); every
// offset it reads is checked against the buffer, so damaged data raises
// EMemTableFilterError instead of reading outside it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/ExprParser.h"
#include "rtl/Variant.h"
#include "storage/zylMemTypes.h"

class TzylCustomMemTable;
class TField;

namespace zylfilter {
struct TContext;
class TList;
}  // namespace zylfilter

inline constexpr const char* SzylFilterClassOutOfRange = "iClass Out of range (%d)";
inline constexpr const char* SzylFilterOperatorNotSupported = "Operator not supported (%d).";
inline constexpr const char* SzylFilterUnknownOperator = "Unknown operator (%d)";
inline constexpr const char* SzylFilterUnknownFieldType = "Unknown fieldtype (%d)";
inline constexpr const char* SzylFilterInvalidFunction = "Invalid function name %s";
inline constexpr const char* SzylFilterInvalidParameter =
    "Invalid or missing parameter for function %s";
inline constexpr const char* SzylFilterDataDamaged = "Invalid filter data at offset %d";

// The type code of a constant compared with a field of each type.
extern const TFieldMap zylFilterFieldMap;

class TzylExprParser : public TExprParser {
 public:
  // Parses Text for the table's fields (EDatabaseError on a syntax error).
  TzylExprParser(TzylCustomMemTable* DataSet, const std::string& Text, TFilterOptions Options);
  // Evaluates filter data made elsewhere.
  TzylExprParser(TzylCustomMemTable* DataSet, std::vector<uint8_t> FilterData);
  ~TzylExprParser() override;

  // Whether ARecord (a stored record or a record buffer of the table) is accepted. Raises
  // the evaluator's EMemTableFilterError, conversion errors, the field lookup's and the
  // mask's errors.
  bool Evaluate(PzylRecord ARecord);

 private:
  struct TNode {
    uint8_t Class, Op;
    size_t At;  // byte position of the node in the filter data
  };
  struct TNodeCache;
  struct TOperand;

  TNode ReadNode(size_t offset) const;
  size_t Operand(const TNode& n, int i) const;
  std::string_view ReadName(size_t literal) const;
  TNodeCache& Cache(size_t offset);
  // How a field's value can be read in place (see TNodeCache); sets its slot offset and size.
  uint8_t DirectReadOf(TField* f, int& ofs, int& bytes) const;

  Variant EvalNode(zylfilter::TContext& ctx, size_t offset, int depth);
  Variant Dispatch(zylfilter::TContext& ctx, const TNode& n, size_t offset, int depth);
  // Evaluates a node whose value is always a Boolean (a comparison, AND, OR, a blank test,
  // a compare node) without a Variant; false, with nothing evaluated, for any other node.
  bool TryCondition(zylfilter::TContext& ctx, size_t offset, int depth, bool& value);
  Variant EvalUnary(zylfilter::TContext& ctx, const TNode& n, int depth);
  Variant EvalBinary(zylfilter::TContext& ctx, const TNode& n, size_t offset, int depth);
  bool EvalRelation(zylfilter::TContext& ctx, const TNode& n, int depth);
  bool EvalLogic(zylfilter::TContext& ctx, const TNode& n, int depth);
  bool EvalCompare(zylfilter::TContext& ctx, const TNode& n, size_t offset, int depth);
  Variant EvalField(zylfilter::TContext& ctx, const TNode& n, size_t offset);
  // The constant's value as cached (empty for a constant node without coCONST2).
  const Variant& ConstValue(const TNode& n, size_t offset);
  Variant DecodeConst(size_t code, size_t literal) const;
  Variant EvalFunction(zylfilter::TContext& ctx, const TNode& n, size_t offset, int depth);
  // Evaluates the list-element chain at offset into list.
  void EvalList(zylfilter::TContext& ctx, size_t offset, int depth, zylfilter::TList& list);
  // The list, or a single value, that the node at offset gives as an argument list.
  void EvalArguments(zylfilter::TContext& ctx, size_t offset, int depth, zylfilter::TList& list);
  bool Matches(TNodeCache& cache, std::string_view text, std::string_view mask, bool star);
  [[noreturn]] void Damaged(size_t at) const;

  TzylCustomMemTable* FDataset;
  // Per node, by offset: 1-based index into FCache (0: nothing cached yet).
  std::vector<uint32_t> FCacheIndex;
  std::vector<std::unique_ptr<TNodeCache>> FCache;
};
