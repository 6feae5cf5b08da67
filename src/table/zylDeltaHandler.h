// TzylCustomDeltaHandler: walks every record of a table's store, classifies it as inserted,
// deleted, modified or unmodified since the last checkpoint, and calls one overridable
// operation per record, during which the record's current values and its values as of the
// checkpoint can be read. The handler changes nothing in the store; a caller that has applied
// the changes checkpoints the table afterwards.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "rtl/Component.h"
#include "rtl/Variant.h"
#include "table/zylMemTable.h"

class TzylCustomDeltaHandler;
using TzylDeltaHandlerGetValue =
    std::function<void(TzylCustomDeltaHandler* Sender, TField* Field, Variant& Value)>;
using TzylFieldArray = std::vector<TField*>;

class TzylCustomDeltaHandler : public TComponent {
 public:
  explicit TzylCustomDeltaHandler(TComponent* AOwner = nullptr) : TComponent(AOwner) {}
  ~TzylCustomDeltaHandler() override;

  // Walks the store's slots in order under the store lock, with the attached tables'
  // auto-refresh suspended (one refresh at the end). Raises when no table is assigned.
  virtual void Resolve();

  TzylCustomMemTable* DataSet() const { return FDataSet; }
  int FieldCount() const;
  // The record being resolved: its RecordNo + 1 and UniqueRecordID (no table check).
  intptr_t RecNo() const { return FPRecord ? FPRecord->RecordNo + 1 : 0; }
  intptr_t UniqueRecID() const { return FPRecord ? FPRecord->UniqueRecordID : -1; }
  // Field Index (0-based over the table's fields) in the current version, after OnGetValue.
  Variant GetValues(int Index);
  // The same field in the oldest version (the state at the last checkpoint).
  Variant GetOrigValues(int Index);
  Variant GetValuesByName(const std::string& Name);
  Variant GetOrigValuesByName(const std::string& Name);
  std::string GetFieldNames(int Index) const;
  TField* GetFields(int Index) const;
  TzylFieldArray GetAllFields() const;
  Variant Values(int Index) { return GetValues(Index); }
  Variant OrigValues(int Index) { return GetOrigValues(Index); }
  Variant ValuesByName(const std::string& Name) { return GetValuesByName(Name); }
  Variant OrigValuesByName(const std::string& Name) { return GetOrigValuesByName(Name); }
  std::string FieldNames(int Index) const { return GetFieldNames(Index); }
  TField* Fields(int Index) const { return GetFields(Index); }

  void SetOnGetValue(TzylDeltaHandlerGetValue e) { FOnGetValue = std::move(e); }
  const TzylDeltaHandlerGetValue& OnGetValue() const { return FOnGetValue; }

 protected:
  friend class TzylCustomMemTable;
  void Notification(TComponent* AComponent, TOperation Operation) override;

  virtual void BeginResolveRecord() {}
  virtual void ResolveInserted(bool& Retry, TUpdateStatus& Status) {}
  virtual void ResolveDeleted(bool& Retry, TUpdateStatus& Status) {}
  virtual void ResolveModified(bool& Retry, TUpdateStatus& Status) {}
  virtual void ResolveUnmodified(bool& Retry, TUpdateStatus& Status) {}
  virtual void EndResolveRecord() {}

  // Raises "Delta handler is not assigned to any memorytables." without a table.
  void CheckDataSet() const;
  // A field's value in one version of the record.
  Variant ReadValue(PzylRecord ARecord, TField* Field);

  TzylDeltaHandlerGetValue FOnGetValue;
  TzylCustomMemTable* FDataSet = nullptr;
  PzylRecord FPRecord = nullptr;
  PzylRecord FPOrigRecord = nullptr;

 private:
  void ResolveRecord(PzylRecord ARecord);
};
