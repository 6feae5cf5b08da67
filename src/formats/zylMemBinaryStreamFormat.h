// The binary stream format: the table's exact, typed file. It keeps null flags, update
// statuses and, on request, every older version of a record, and loads records straight
// into the store.
//
// File grammar (values in the tagged encoding of zylTaggedValues.h; raw = untagged bytes):
//   file       = "TPF0"(raw) version fielddefs [indexdefs] [typeheader] records
//   version    = integer 590                         (absent in version 100)
//   fielddefs  = list fielddef* end
//   fielddef   = name:string type:string size:integer label:string mask:string
//                width:integer required:bool readonly:bool [kind:string] [default:string]
//                (kind from 250, default expression above 250)
//   indexdefs  = list (name fields displayname desc:bool case:bool nonmaint:bool
//                unique:bool)* end                    (from version 200)
//   typeheader = list count:integer type-ordinal:integer* end     (sfSaveDataTypeHeader)
//   records    = list record* end
//   record     = list recversion+ end                (from 230; before: the values only)
//   recversion = status:integer (null:bool [value])*  (status from 230, null flags from 249)
//   value      = integer | bool | float | string | count:integer bytes(raw) | 16 or 20 raw
//                time-stamp bytes, by the field's type
// The first recversion of a record is its current version, the others its older versions
// from newest to oldest (written with sfSaveDeltas).
#pragma once

#include <memory>
#include <vector>

#include "formats/zylCustomStreamFormat.h"
#include "formats/zylFormatLimits.h"

class TzylTaggedWriter;

// How a field's value is encoded, by its type and the stream version.
enum class TzylBinaryValue {
  Integer,
  Boolean,
  Float,
  Currency,
  DateTime,
  LargeInt,
  Bytes,
  WideString,
  TimeStamp,
  TimeStampOffset,
  Text,
  FloatText  // a float type kept as text: the shortest text that reads back exactly
};
TzylBinaryValue zylBinaryValueOf(TFieldType Type, int StreamVersion);
class TzylTaggedReader;
struct TzylStraightPlan;

enum TzylStreamFlagUsingIndex { sfSaveUsingIndex };
enum TzylStreamFlagDataTypeHeader { sfSaveDataTypeHeader, sfLoadDataTypeHeader };
using TzylStreamFlagUsingIndexs = TSet<TzylStreamFlagUsingIndex>;
using TzylStreamFlagDataTypeHeaders = TSet<TzylStreamFlagDataTypeHeader>;

class TzylCustomBinaryStreamFormat : public TzylCustomStreamFormat {
 public:
  static constexpr int kStreamVersion = 590;
  static constexpr int kMinBufferSize = 16384;

  explicit TzylCustomBinaryStreamFormat(TComponent* AOwner = nullptr);
  ~TzylCustomBinaryStreamFormat() override;
  std::string GetVersion() const override { return "5.90"; }

  TzylStreamFlagUsingIndexs sfUsingIndex() const { return FsfUsingIndex; }
  void SetsfUsingIndex(TzylStreamFlagUsingIndexs v) { FsfUsingIndex = v; }
  TzylStreamFlagDataTypeHeaders sfDataTypeHeader() const { return FsfDataTypeHeader; }
  void SetsfDataTypeHeader(TzylStreamFlagDataTypeHeaders v) { FsfDataTypeHeader = v; }
  int BufferSize() const { return FBufferSize; }
  // A value below 16384 is stored as 16384.
  void SetBufferSize(int v) { FBufferSize = v < kMinBufferSize ? kMinBufferSize : v; }

  void PrepareSave(TzylCustomMemTable& Table) override;
  void FinishSave(TzylCustomMemTable& Table) override;
  void PrepareLoad(TzylCustomMemTable& Table) override;
  void FinishLoad(TzylCustomMemTable& Table) override;

 protected:
  void WriteDefinition(TzylCustomMemTable& Table) override;
  void WriteRecords(TzylCustomMemTable& Table) override;
  void MapStoredField(TzylCustomMemTable& Table, const std::string& Name, TzylLoadFieldsPass Pass,
                      int& FieldIndex, int ColumnIndex, int ColumnCount) override;
  void ReadDefinition(TzylCustomMemTable& Table) override;
  void ReadRecords(TzylCustomMemTable& Table) override;

  std::unique_ptr<TzylTaggedWriter> Writer;
  std::unique_ptr<TzylTaggedReader> Reader;
  std::string FText;  // a text value being loaded (its storage kept across values)
  int FileVersion = kStreamVersion;
  bool InitIndexDef = false;
  int ProgressCnt = 0;
  int64_t StreamSize = 0;

 private:
  void WriteFieldDefs(TzylCustomMemTable& Table);
  void WriteIndexDefs(TzylCustomMemTable& Table);
  void WriteVersion(TzylCustomMemTable& Table, PzylRecord Version, bool Current);
  void WriteValue(TField* Field);
  bool WriteStoredValue(TzylCustomMemTable& Table, PzylRecord Version, TField* Field);
  // Writes the null mark and the value of a plain field from its in-line slot.
  void WriteSlot(TFieldType Type, const uint8_t* Slot, size_t Payload);
  void WritePayload(TFieldType Type, const uint8_t* P, size_t Size);
  // Finds, once per save, the fields whose in-line slots are written as they stand.
  void PlanSavedSlots(TzylCustomMemTable& Table);
  void ReadFieldDef(TzylCustomMemTable& Table, bool First);
  void ReadIndexDef(TzylCustomMemTable& Table, bool First);
  void ReadTypeHeader();
  bool ReadOneRecord(TzylCustomMemTable& Table);
  // Appends a record read whole to the store; Pending (the record, freed if this fails
  // before the store owns it) is emptied once the store owns it.
  bool StoreLoadedRecord(TzylCustomMemTable& Table, PzylRecord& Pending);
  void ReadVersion(TzylCustomMemTable& Table, PzylRecord Version, bool Current);
  void ReadValue(TzylCustomMemTable& Table, PzylRecord Version, TField* Field, size_t Column,
                 TzylStraightPlan* Plan);
  void PlanColumns(TzylCustomMemTable& Table);
  // In-place record decoding (zylMemBinaryFastLoad.cpp): planned once per load, used for
  // every record it covers; anything else goes through ReadVersion.
  void PlanFastColumns();
  bool ReadFastRecord(TzylCommon& Store, PzylRecord Record);
  void SkipValue(TFieldType Type);
  TFieldType StoredType(TzylCustomMemTable& Table, size_t Column) const;

  TzylStreamFlagUsingIndexs FsfUsingIndex{sfSaveUsingIndex};
  TzylStreamFlagDataTypeHeaders FsfDataTypeHeader{sfSaveDataTypeHeader, sfLoadDataTypeHeader};
  int FBufferSize = kMinBufferSize;
  // Per stored column: its type from the definitions or the data type header.
  std::vector<TFieldType> FColumnTypes;
  // Whether the stream said how many columns a record has (definitions or type header).
  bool FColumnsKnown = false;
  // Per stored column of a load: its field's straight writes (empty: every value goes
  // through the field-by-field writes).
  std::vector<TzylStraightPlan> FPlans;
  // Per field of a save: where its in-line slot lies in the data area and its payload bytes
  // (offset -1: the field's value goes through WriteStoredValue or the field).
  struct TzylSavedSlot {
    int Offset = -1;
    int Payload = 0;
  };
  std::vector<TzylSavedSlot> FSavedSlots;
  // Per stored column, when every column of the load decodes in place: how its value is
  // stored in the stream and the straight write it takes (empty: no in-place decoding).
  struct TzylFastColumn {
    TzylBinaryValue Value;
    bool AutoInc;
    TzylStraightPlan* Plan;
  };
  std::vector<TzylFastColumn> FFast;
  TzylLoadBudget FBudget;  // the record memory the load in progress may still ask for
};

class TzylBinaryStreamFormat : public TzylCustomBinaryStreamFormat {
 public:
  using TzylCustomBinaryStreamFormat::TzylCustomBinaryStreamFormat;
};
