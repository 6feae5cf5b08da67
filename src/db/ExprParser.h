// TExprParser: the framework's filter-text parser. It turns a filter text into filter
// data, one byte buffer holding a tree of nodes and a pool of literals, which an
// evaluator walks record by record.
//
// Filter data (all integers little-endian):
//   header    u16 version = 2 | u16 total size | u16 node count = 0xFFFF |
//             u16 node start = 10 | u16 literal start = 10 + node area size
//   nodes     from byte 10, the root first; each node is
//               u32 class | u32 operator (TCANOperator) | u16 operands by class:
//               1 unary     [operand]
//               2 binary    [left, right]
//               3 compare   [case flag (1 = case-insensitive), partial length, left, right]
//               4 field     [field number, literal: name]
//               5 constant  [type code, size, literal: value]
//               10 function [literal: name, first list element or 0 for none]
//               11 list     [expression, next list element or 0 for the last]
//             Node operands are offsets from byte 10; literal operands offsets from the
//             literal start.
//   literals  a field name in a 257-byte slot, null-terminated; a function name
//             null-terminated; constants by type code:
//               1 text, null-terminated      0x1007 u16 byte count n, n/2 UTF-16 units
//               2 i16  3 i32  4 u16  5 i16 Boolean (nonzero true)  6 f64  51 f32
//               8, 37 packed decimal (34 bytes)  9 i32 day number (day 1 = 0001-01-01)
//               10 i32 milliseconds of the day  11 f64 milliseconds since day 0
//               25 i64  36 timestamp (16 bytes)  42 u32 in 8 bytes  43 i8  44 u8
//               45 80-bit extended  49 timestamp with zone (20 bytes)
//             A NULL that is not compared is a constant node whose operator is
//             coNOTDEFINED: its value is empty.
//
// Filter text: see the grammar in ExprParser.cpp. Parse errors are EDatabaseError whose
// message names what was expected and the 1-based character position.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "db/DBCommon.h"
#include "rtl/SysUtils.h"

class TDataSet;

enum TCANOperator : uint8_t {
  coNOTDEFINED,
  coISBLANK,
  coNOTBLANK,
  coEQ,
  coNE,
  coGT,
  coLT,
  coGE,
  coLE,
  coNOT,
  coAND,
  coOR,
  coTUPLE2,
  coFIELD2,
  coCONST2,
  coMINUS,
  coADD,
  coSUB,
  coMUL,
  coDIV,
  coMOD,
  coREM,
  coSUM,
  coCOUNT,
  coMIN,
  coMAX,
  coAVG,
  coCONT,
  coUDF2,
  coCONTINUE2,
  coLIKE,
  coIN,
  coLIST2,
  coUPPER,
  coLOWER,
  coFUNC2,
  coLISTELEM2,
  coASSIGN
};

// Node classes as stored in the filter data.
enum TExprNodeClass : uint8_t {
  enUnary = 1,
  enBinary = 2,
  enCompare = 3,
  enField = 4,
  enConst = 5,
  enFunc = 10,
  enListElem = 11
};

// Without poExtSyntax, function calls and IN lists are refused.
enum TParserOption { poExtSyntax };
using TParserOptions = TSet<TParserOption>;

// Type code written for a constant of each field type (indexed by the TFieldType ordinal).
using TFieldMap = std::array<uint16_t, ftSingle + 1>;

inline constexpr uint16_t ExprWideTextCode = 0x1007;
inline constexpr int ExprNodeStart = 10;
inline constexpr int ExprFieldNameSlot = 257;
// Deepest node nesting the parser writes; evaluators may refuse deeper data.
inline constexpr int ExprMaxDepth = 1000;

class TExprParser {
 public:
  // Parses Text against DataSet's fields; numbers use Settings' decimal separator and
  // constants compared with a field are converted with Settings. Raises EDatabaseError.
  TExprParser(TDataSet* DataSet, const std::string& Text, TFilterOptions FilterOptions,
              TParserOptions ParserOptions, const TFieldMap& FieldMap,
              const TFormatSettings& Settings);
  virtual ~TExprParser();
  TExprParser(const TExprParser&) = delete;
  TExprParser& operator=(const TExprParser&) = delete;

  const std::vector<uint8_t>& FilterData() const { return FFilterData; }
  int DataSize() const { return static_cast<int>(FFilterData.size()); }

 protected:
  // Takes filter data made elsewhere; readers must check it as they go.
  TExprParser(TDataSet* DataSet, std::vector<uint8_t> FilterData);

  TDataSet* FDataSet;
  std::vector<uint8_t> FFilterData;
};
