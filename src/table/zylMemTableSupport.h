// Small classes that work with a table: extraction line values, the blob stream, the table
// lock and the record override scope. Included at the end of table/zylMemTable.h.
#pragma once

#include "table/zylMemTable.h"

// One value attached to a line of an extraction.
class TzylVariantObject {
 public:
  explicit TzylVariantObject(Variant AValue) : FValue(std::move(AValue)) {}
  Variant FValue;
};

// Frees the TzylVariantObject of every line of AList and clears the line's object.
void FreeVariantObjects(TStrings& AList);

// A string list whose line objects are TzylVariantObjects it owns (freed on Delete, Clear
// and destruction).
class TzylVariantObjectList : public TStringList {
 public:
  TzylVariantObjectList() = default;
  ~TzylVariantObjectList() override { FreeVariantObjects(*this); }
  void Delete(int i) override;
  void Clear() override;
};

// A blob field's contents as a memory stream; commits into the work buffer when
// destroyed after a write.
class TzylBlobStream : public TMemoryStream {
 public:
  TzylBlobStream(TBlobField* Field, TBlobStreamMode Mode);
  ~TzylBlobStream() override;
  int64_t Write(const void* buffer, int64_t count) override;
  void Truncate();

 private:
  void Commit();

  PzylRecord FWorkBuffer = nullptr;
  PzylRecord FTableRecord = nullptr;
  TBlobField* FField;
  TzylCustomMemTable* FDataSet;
  TBlobStreamMode FMode;
  int FFieldNo;
  bool FModified = false;
  bool FLoading = false;  // filling the stream from the stored value
  uint8_t* FpWorkBufferField = nullptr;
  uint8_t* FpTableRecordField = nullptr;
};

// Takes the store lock for a scope (nothing for a standalone store).
using TzylTableLock = TzylStoreLock;

// Points a table's field reads and writes at one record for a scope.
class TzylOverrideRecordScope {
 public:
  TzylOverrideRecordScope(TzylCustomMemTable& table, PzylRecord record)
      : FTable(table), FSaved(table.OverrideActiveRecordBuffer()) {
    table.SetOverrideActiveRecordBuffer(record);
  }
  ~TzylOverrideRecordScope() { FTable.SetOverrideActiveRecordBuffer(FSaved); }
  TzylOverrideRecordScope(const TzylOverrideRecordScope&) = delete;
  TzylOverrideRecordScope& operator=(const TzylOverrideRecordScope&) = delete;

 private:
  TzylCustomMemTable& FTable;
  PzylRecord FSaved;
};
