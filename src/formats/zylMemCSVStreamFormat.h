// The CSV stream format: comma-separated values with an optional definition section
// that rebuilds the table's fields and indexes.
//
// File grammar (UTF-8 without byte-order mark when written, every line ended by CR LF;
// q = CSVQuote, d = CSVFieldDelimiter, r = CSVRecordDelimiter when not code 0):
//   file        = [definition] [header] record*
//   definition  = q "@@FILE VERSION@@" q d q "251" q r
//                 q "@@TABLEDEF START@@" q r
//                 ( q fieldline q r )*                       fieldline quoted as a value
//                 [ q "@@INDEXDEF START@@" q r ( q indexline q r )* q "@@INDEXDEF END@@" q r ]
//                 q "@@TABLEDEF END@@" q r
//   fieldline   = name "=" type "," size "," "label" "," "mask" "," width
//                 ["," "REQ"] ["," "RO"] ["," "INV"] "," kind "," "default"
//   indexline   = name "=" q fields q "," q displayname q [",DESC"] [",CASE"] [",NONMT"] [",UNIQ"]
//   header      = value (d value)* r        the saved fields' names
//   record      = value (d value)* r        null = nothing, else a quoted value text
// Reading: lines end at CR, LF or NUL (a pair of such bytes is one line break); a value
// runs to an unquoted d or r; a quote toggles quoting, a doubled quote inside quotes is one
// quote; a line ending inside quotes continues with the next line, joined by LF. An
// unquoted empty value is null. Value texts are in zylCSVText.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "formats/zylCustomStreamFormat.h"

struct TzylStraightPlan;

enum TzylStreamFlagLocalFormat {
  sfSaveLocalFormat,
  sfLoadLocalFormat,
  sfLoadAsASCII,
  sfLoadAsANSI,
  sfLoadAsUTF16
};
enum TzylStreamFlagNoHeader { sfSaveNoHeader, sfLoadNoHeader };
enum TzylStreamFlagPlaceHolders { sfSavePlaceholders };
enum TzylStreamFlagQuoteOnlyStrings { sfSaveQuoteOnlyStrings };
enum TzylStreamFlagAutoInc { sfLoadGenerateAutoInc };
using TzylStreamFlagsLocalFormat = TSet<TzylStreamFlagLocalFormat>;
using TzylStreamFlagsNoHeader = TSet<TzylStreamFlagNoHeader>;
using TzylStreamFlagsPlaceHolders = TSet<TzylStreamFlagPlaceHolders>;
using TzylStreamFlagsQuoteOnlyStrings = TSet<TzylStreamFlagQuoteOnlyStrings>;
using TzylStreamFlagsAutoInc = TSet<TzylStreamFlagAutoInc>;

using TzylOnFormatField =
    std::function<void(TComponent* Sender, TField* Field, bool& Null, std::string& Data)>;
using TzylOnGetLine = std::function<void(TComponent* Sender, std::string& ALine, bool& AEOF)>;

class TzylCustomCSVStreamFormat : public TzylCustomStreamFormat {
 public:
  explicit TzylCustomCSVStreamFormat(TComponent* AOwner = nullptr);
  ~TzylCustomCSVStreamFormat() override;

  // Copies the CSV characters, texts and sets, then the base option sets.
  void Assign(const TzylCustomStreamFormat& Source) override;
  std::string GetVersion() const override { return "3.10"; }

  char CSVQuote() const { return FCSVQuote; }
  void SetCSVQuote(char v) { FCSVQuote = v; }
  char CSVFieldDelimiter() const { return FCSVFieldDelimiter; }
  // Code 0 is ignored.
  void SetCSVFieldDelimiter(char v) {
    if (v != '\0') FCSVFieldDelimiter = v;
  }
  char CSVRecordDelimiter() const { return FCSVRecordDelimiter; }
  void SetCSVRecordDelimiter(char v) { FCSVRecordDelimiter = v; }
  char EscapeChar() const { return FEscapeChar; }
  void SetEscapeChar(char v) { FEscapeChar = v; }
  char CommentChar() const { return FCommentChar; }
  void SetCommentChar(char v) { FCommentChar = v; }
  const std::string& CSVTrueString() const { return FCSVTrueString; }
  void SetCSVTrueString(const std::string& v) { FCSVTrueString = v; }
  const std::string& CSVFalseString() const { return FCSVFalseString; }
  void SetCSVFalseString(const std::string& v) { FCSVFalseString = v; }
  int DefaultStringFieldSize() const { return FDefaultStringFieldSize; }
  void SetDefaultStringFieldSize(int v) { FDefaultStringFieldSize = v; }
  bool UseFieldDisplayName() const { return FUseFieldDisplayName; }
  void SetUseFieldDisplayName(bool v) { FUseFieldDisplayName = v; }
  TzylStreamFlagsLocalFormat sfLocalFormat() const { return FsfLocalFormat; }
  void SetsfLocalFormat(TzylStreamFlagsLocalFormat v) { FsfLocalFormat = v; }
  TzylStreamFlagsNoHeader sfNoHeader() const { return FsfNoHeader; }
  void SetsfNoHeader(TzylStreamFlagsNoHeader v) { FsfNoHeader = v; }
  TzylStreamFlagsPlaceHolders sfPlaceHolders() const { return FsfPlaceHolders; }
  void SetsfPlaceHolders(TzylStreamFlagsPlaceHolders v) { FsfPlaceHolders = v; }
  TzylStreamFlagsQuoteOnlyStrings sfQuoteOnlyStrings() const { return FsfQuoteOnlyStrings; }
  void SetsfQuoteOnlyStrings(TzylStreamFlagsQuoteOnlyStrings v) { FsfQuoteOnlyStrings = v; }
  TzylStreamFlagsAutoInc sfAutoInc() const { return FsfAutoInc; }
  void SetsfAutoInc(TzylStreamFlagsAutoInc v) { FsfAutoInc = v; }
  void SetOnFormatSaveField(TzylOnFormatField e) { FOnFormatSaveField = std::move(e); }
  void SetOnFormatLoadField(TzylOnFormatField e) { FOnFormatLoadField = std::move(e); }
  void SetOnGetLine(TzylOnGetLine e) { FOnGetLine = std::move(e); }

  void PrepareSave(TzylCustomMemTable& Table) override;
  void RunSave(TzylCustomMemTable& Table) override;
  void PrepareLoad(TzylCustomMemTable& Table) override;
  void FinishLoad(TzylCustomMemTable& Table) override;

 protected:
  void WriteDefinition(TzylCustomMemTable& Table) override;
  void WriteRecords(TzylCustomMemTable& Table) override;
  void ListStoredFieldNames(TzylCustomMemTable& Table, TStrings& List,
                            TzylLoadFieldsPass Pass) override;
  void MapStoredField(TzylCustomMemTable& Table, const std::string& Name, TzylLoadFieldsPass Pass,
                      int& FieldIndex, int ColumnIndex, int ColumnCount) override;
  void ReadDefinition(TzylCustomMemTable& Table) override;
  void ReadRecords(TzylCustomMemTable& Table) override;

  // Refills the input buffer; false at the end of the input.
  virtual bool FillBuffer();
  // Reads the next line into FLine; false at the end of the input.
  virtual bool ReadLine();
  // Reads the next value of FLine from Flptr.
  virtual void ReadField(bool& Null, std::string& Value);
  // Writes text and CR LF to the work stream.
  virtual void WriteLine(const std::string& Text);
  virtual void ListTableFieldNames(TzylCustomMemTable& Table, TStrings& List, bool UseDisplayNames);

  char FCSVQuote = '"';
  char FCSVFieldDelimiter = ',';
  char FCSVRecordDelimiter = ',';
  char FEscapeChar = '%';
  char FCommentChar = '\0';
  std::string FCSVTrueString = "True", FCSVFalseString = "False";
  int FDefaultStringFieldSize = 255;
  bool FUseFieldDisplayName = false;
  TzylStreamFlagsLocalFormat FsfLocalFormat;
  TzylStreamFlagsNoHeader FsfNoHeader;
  TzylStreamFlagsPlaceHolders FsfPlaceHolders;
  TzylStreamFlagsQuoteOnlyStrings FsfQuoteOnlyStrings;
  TzylStreamFlagsAutoInc FsfAutoInc;
  TzylOnFormatField FOnFormatSaveField, FOnFormatLoadField;
  TzylOnGetLine FOnGetLine;

  // Writes the lines gathered by WriteLine to the work stream.
  void FlushOutput();
  static constexpr size_t kOutputBlock = size_t{256} * 1024;
  std::string FOutput;

  // ---- load state
  TzylCustomMemTable* FDataset = nullptr;
  std::vector<uint8_t> FBuf;
  size_t FBufidx = 0, FBufSize = 0;
  std::string FRawLine, FLine, FWord;
  size_t Flptr = 1, Felptr = 0;
  int FProgressCnt = 0;
  int64_t FStreamSize = 0;
  bool FInputEnded = false;
  TFormatSettings FLocalFormat;

 private:
  void UseSettings(bool local);
  void AppendValueText(std::string& line, TField* Field);
  void StoreValue(TzylCustomMemTable& Table, PzylRecord Record, TField* Field, bool Null,
                  std::string& Text, size_t Column, TzylStraightPlan* Plan);
  bool ReadByte(uint8_t& b);
  bool PeekByte(uint8_t& b);
  void DecodeRawLine();
  void ReadFieldLine(TzylCustomMemTable& Table);
  void ReadIndexLine(TzylCustomMemTable& Table);
  void AutoLayout(TzylCustomMemTable& Table);
  void LoadOneRecord(TzylCustomMemTable& Table);
  void PlanColumns(TzylCustomMemTable& Table);
  bool FLineHandedBack = false;
  bool FFirstLine = true;
  std::unordered_map<std::string, int> FFieldNameMap;  // upper-case field name -> index
  std::vector<TzylStraightPlan> FPlans;  // per stored column, for the load's straight writes
};

class TzylCSVStreamFormat : public TzylCustomCSVStreamFormat {
 public:
  using TzylCustomCSVStreamFormat::TzylCustomCSVStreamFormat;
};
