// Temporary: replaced by the filter evaluator.
#include "filter/zylExprParser.h"

#include "table/zylMemTable.h"

class TExprParser {};

TzylExprParser::TzylExprParser(TzylCustomMemTable* DataSet, const std::string&, TFilterOptions)
    : FDataset(DataSet) {
  throw EMemTableFilterError("Filter expressions are not available yet");
}
TzylExprParser::~TzylExprParser() = default;
bool TzylExprParser::Evaluate() { return true; }
