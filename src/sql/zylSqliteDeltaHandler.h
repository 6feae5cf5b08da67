// TzylSqliteDeltaHandler: applies a memory table's changes since its last checkpoint to a
// SQLite dataset, finding changed and deleted rows by key fields (their values as of the
// checkpoint). The whole resolve runs in one transaction: when any record fails, everything
// is rolled back, the target is re-read, FailedStatus and FailedRecNo say which record failed
// and the error propagates. The caller checkpoints the table after a successful Resolve.
#pragma once

#include <string>

#include "sql/zylSqliteDataSet.h"
#include "table/zylDeltaHandler.h"

class TzylSqliteDeltaHandler : public TzylCustomDeltaHandler {
 public:
  using TzylCustomDeltaHandler::TzylCustomDeltaHandler;

  TzylSqliteDataSet* Target() const { return FTarget; }
  void SetTarget(TzylSqliteDataSet* v) { FTarget = v; }
  // Field-list text of the fields that identify a row in both datasets ("ID" or "A;B").
  const std::string& KeyFields() const { return FKeyFields; }
  void SetKeyFields(const std::string& v) { FKeyFields = v; }
  // Records applied by the last Resolve (0 after a rollback).
  int AppliedCount() const { return FApplied; }
  // The status and record number of the record that failed the last Resolve (usUnmodified
  // and 0 when none failed).
  TUpdateStatus FailedStatus() const { return FFailedStatus; }
  intptr_t FailedRecNo() const { return FFailedRecNo; }

  // Opens the target when closed and applies every change in one transaction.
  void Resolve() override;

 protected:
  void ResolveInserted(bool& Retry, TUpdateStatus& Status) override;
  void ResolveDeleted(bool& Retry, TUpdateStatus& Status) override;
  void ResolveModified(bool& Retry, TUpdateStatus& Status) override;

 private:
  // Puts the target on the row whose key fields hold the checkpoint values; raises otherwise.
  void LocateOriginal();
  // Writes the current values of every table field that the target also has.
  void WriteValues();
  // Runs one change, noting the record when it fails.
  template <typename F>
  void Apply(TUpdateStatus Status, F&& Change);

  TzylSqliteDataSet* FTarget = nullptr;
  std::string FKeyFields;
  int FApplied = 0;
  TUpdateStatus FFailedStatus = usUnmodified;
  intptr_t FFailedRecNo = 0;
};
