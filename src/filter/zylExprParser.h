// TzylExprParser: evaluates the filter data that the filter-text parser produces
// against the record a table's fields currently read.
#pragma once

#include <memory>
#include <string>

#include "db/DBCommon.h"

class TzylCustomMemTable;
class TExprParser;

class TzylExprParser {
 public:
  // Parses the text (raising on a syntax error) for the table's fields.
  TzylExprParser(TzylCustomMemTable* DataSet, const std::string& Text, TFilterOptions Options);
  ~TzylExprParser();
  TzylExprParser(const TzylExprParser&) = delete;
  TzylExprParser& operator=(const TzylExprParser&) = delete;

  // Whether the record the table's fields read is accepted.
  bool Evaluate();

 private:
  TzylCustomMemTable* FDataset;
  std::unique_ptr<TExprParser> FParser;
};
