// TzylExprParser: parses a filter text for a dataset (through TExprParser) and evaluates
// the resulting filter data against a record of the dataset's store given to it. It sees
// the dataset only as a TzylFilterRecordReader.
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
#include "filter/zylFilterErrors.h"
#include "rtl/Variant.h"
#include "storage/zylMemTypes.h"

class TDataSet;
class TField;
class TzylCommon;
struct TFormatSettings;

// What the evaluator asks of the dataset whose records it tests: the dataset (its fields),
// the store that lays the records out, the format settings, and the value of a field that
// is not read in place from the record.
class TzylFilterRecordReader {
 public:
  virtual TDataSet* FilterDataSet() = 0;
  virtual const TzylCommon& FilterStore() const = 0;
  virtual const TFormatSettings& FilterFormatSettings() const = 0;
  // The value of AField in ARecord (a stored record or a record buffer of the dataset).
  virtual Variant FilterFieldValue(PzylRecord ARecord, TField* AField) = 0;

 protected:
  ~TzylFilterRecordReader() = default;
};

namespace zylfilter {
struct TContext;
class TList;
}  // namespace zylfilter

// The type code of a constant compared with a field of each type.
extern const TFieldMap zylFilterFieldMap;

class TzylExprParser : public TExprParser {
 public:
  // Parses Text for the dataset's fields (EDatabaseError on a syntax error).
  TzylExprParser(TzylFilterRecordReader* DataSet, const std::string& Text, TFilterOptions Options);
  // Evaluates filter data made elsewhere.
  TzylExprParser(TzylFilterRecordReader* DataSet, std::vector<uint8_t> FilterData);
  ~TzylExprParser() override;

  // Whether ARecord (a stored record or a record buffer of the dataset) is accepted. Raises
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

  TzylFilterRecordReader* FDataset;
  // Per node, by offset: 1-based index into FCache (0: nothing cached yet).
  std::vector<uint32_t> FCacheIndex;
  std::vector<std::unique_ptr<TNodeCache>> FCache;
};
