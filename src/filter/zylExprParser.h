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
struct TzylSlot;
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
class TTest;
struct TSide;

// The evaluator's test of one condition node, for what the compiled form does not cover.
class TConditionSource {
 public:
  virtual bool Condition(TContext& ctx, size_t offset, int depth) = 0;

 protected:
  ~TConditionSource() = default;
};
}  // namespace zylfilter

// The type code of a constant compared with a field of each type.
extern const TFieldMap zylFilterFieldMap;

// How much of a filter the compiled form holds: nothing (the evaluator walks the filter
// data), a part (the evaluator walks some nodes), or all of it.
enum TzylFilterCoverage { fcNone, fcPartial, fcFull };

// The filter data is compiled once, when the parser is made, into typed tests that read
// the record in place (zylFilterProgram.h); the evaluator walks whatever they do not cover.
class TzylExprParser : public TExprParser, private zylfilter::TConditionSource {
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
  // Evaluate by the node walk alone, without the compiled form (its reference).
  bool EvaluateByWalk(PzylRecord ARecord);
  // How much of the filter the compiled form holds for the dataset's current fields.
  TzylFilterCoverage Coverage();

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
  // Whether the field's value can be read in place as the variant its object gives (see
  // TNodeCache); sets its slot then.
  bool DirectReadOf(const TField& f, TzylSlot& slot) const;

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

  // ---- the compiled form (zylFilterCompile.cpp)
  // Compiles the filter data for the dataset's fields as bound now.
  void Compile();
  // The test of a node that the evaluator answers with a Boolean, compiled or not; none
  // for another node.
  std::unique_ptr<zylfilter::TTest> CompileOperand(size_t offset, int depth);
  // The compiled test of a condition node; none where the evaluator must walk it.
  std::unique_ptr<zylfilter::TTest> CompileCondition(size_t offset, int depth);
  std::unique_ptr<zylfilter::TTest> CompileRelation(const TNode& n);
  std::unique_ptr<zylfilter::TTest> CompileTextTest(const TNode& n, size_t field, size_t mask);
  // The slot of the field a field node names, when the compiled form reads it in place.
  bool SlotOf(size_t offset, TzylSlot& slot);
  // A comparison side (a field read in place or a constant) and its family; false for
  // anything else.
  bool SideOf(size_t offset, zylfilter::TSide& side, int& family);
  bool Condition(zylfilter::TContext& ctx, size_t offset, int depth) override;

  TzylFilterRecordReader* FDataset;
  // Per node, by offset: 1-based index into FCache (0: nothing cached yet).
  std::vector<uint32_t> FCacheIndex;
  std::vector<std::unique_ptr<TNodeCache>> FCache;
  // The compiled form and the field binding it was compiled for (TFields::BindingEpoch);
  // none when the root is not a condition it can hold.
  std::unique_ptr<zylfilter::TTest> FProgram;
  uint64_t FProgramEpoch = 0;
  size_t FCompileBudget = 0;  // nodes left to compile (damaged data may share nodes)
};
