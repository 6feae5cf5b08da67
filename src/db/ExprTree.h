// The tree the filter-text parser builds before it writes filter data (internal to the
// parser: ExprParser.cpp builds it, ExprFilterData.cpp converts constants and writes it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/ExprParser.h"
#include "rtl/Variant.h"

class TField;

namespace zylexpr {

enum TNodeKind { nkUnary, nkBinary, nkCompare, nkField, nkConst, nkFunc, nkList };

struct TExprNode {
  TNodeKind Kind = nkConst;
  TCANOperator Op = coNOTDEFINED;
  // Operands in order; a list's items; a function's arguments (written as one list).
  std::vector<int> Kids;
  uint16_t CaseFlag = 0;
  uint16_t Partial = 0;
  TField* Field = nullptr;
  bool IsNull = false;  // the keyword NULL
  Variant Value;
  TFieldType ValueType = ftUnknown;
  int16_t ZoneHour = 0, ZoneMinute = 0;  // a constant for a time-stamp-with-zone field
  std::string Name;                      // a function name as written; a field's name
  int Depth = 1;
  size_t Pos = 0;  // byte offset in the filter text
};

struct TExprTree {
  std::vector<TExprNode> Nodes;
  int Root = -1;
};

// Converts a constant compared with Field to the field's type (its value, ValueType and
// zone). Raises the conversion's own error when the value does not convert.
void ConvertConstant(TExprNode& constant, const TField& Field, const TFormatSettings& fs);

// The tree as filter data, root first; empty when it does not fit 65 535 bytes.
std::vector<uint8_t> WriteFilterData(const TExprTree& tree, const TFieldMap& map);

}  // namespace zylexpr
