// The common steps of every stream format: preparation and end of saves and loads,
// saved-field selection, stored-column mapping and the save record walk.
#include "formats/zylCustomStreamFormat.h"

#include "formats/zylFormatLimits.h"
#include "rtl/Format.h"

namespace {
// Runs a finishing step; its failure is kept so that the later steps still run, and the
// first failure is raised at the end.
class TFinishSteps {
 public:
  template <typename F>
  void Run(F&& step) {
    try {
      step();
    } catch (...) {
      // Later failures are dropped in favour of the first, which is usually the cause of the
      // others.
      if (!FError) FError = std::current_exception();
    }
  }
  void RaiseFirst() {
    if (FError) std::rethrow_exception(FError);
  }

 private:
  std::exception_ptr FError;
};

// Decides whether a table field may be loaded: its kind, its blob type and its visibility must all
// be admitted by the options. Aggregates never take part.
bool TakesPart(const TField* f, bool data, bool calculated, bool lookup, bool blobs,
               bool nonVisible) {
  switch (f->FieldKind()) {
    case fkData:
    case fkInternalCalc:
      if (!data) return false;
      break;
    case fkCalculated:
      if (!calculated) return false;
      break;
    case fkLookup:
      if (!lookup) return false;
      break;
    case fkAggregate: return false;
  }
  if (ftBlobTypes.Contains(f->DataType()) && !blobs) return false;
  return nonVisible || f->Visible();
}
}  // namespace

TzylCustomStreamFormat::TzylCustomStreamFormat(TComponent* AOwner)
    : TzylStreamFormatIntf(AOwner), FFormatSettings(TFormatSettings::FromProcessLocale()) {}

TzylCustomStreamFormat::~TzylCustomStreamFormat() = default;

// Copies the option sets only. Event handlers, format settings, field maps and the state of a run
// stay as they are in the target.
void TzylCustomStreamFormat::Assign(const TzylCustomStreamFormat& Source) {
  FsfData = Source.FsfData;
  FsfCalculated = Source.FsfCalculated;
  FsfLookup = Source.FsfLookup;
  FsfNonVisible = Source.FsfNonVisible;
  FsfBlobs = Source.FsfBlobs;
  FsfDef = Source.FsfDef;
  FsfIndexDef = Source.FsfIndexDef;
  FsfFiltered = Source.FsfFiltered;
  FsfIgnoreRange = Source.FsfIgnoreRange;
  FsfIgnoreMasterDetail = Source.FsfIgnoreMasterDetail;
  FsfDeltas = Source.FsfDeltas;
  FsfDontFilterDeltas = Source.FsfDontFilterDeltas;
  FsfAppend = Source.FsfAppend;
  FsfFieldKind = Source.FsfFieldKind;
  FsfFromStart = Source.FsfFromStart;
}

// The stream is borrowed and must live until EndRun. The work stream stays null until PrepareSave
// or PrepareLoad chooses it.
void TzylCustomStreamFormat::BeginRun(TStream& Stream) {
  FOrigStream = &Stream;
  FWorkStream = nullptr;
}

// FWorkStream may point into FOwnedWork, so it is cleared before the buffer is freed.
void TzylCustomStreamFormat::EndRun() {
  FOrigStream = nullptr;
  FWorkStream = nullptr;
  FOwnedWork.reset();
}

void TzylCustomStreamFormat::TakeTable(TzylCustomMemTable& Table) {
  Table.DisableControls();
  // Each flag is set only after its step succeeded, so ReleaseTable undoes exactly what was done
  // if locking throws.
  FControlsDisabled = true;
  Table.Common()->Lock();
  FLocked = true;
}

// Undoes TakeTable in reverse order. The exchange clears each flag first, so a repeated call, or
// one after FinishLoad has unlocked the table itself, does nothing twice.
void TzylCustomStreamFormat::ReleaseTable(TzylCustomMemTable& Table) {
  if (std::exchange(FLocked, false)) Table.Common()->Unlock();
  if (std::exchange(FControlsDisabled, false)) Table.EnableControls();
}

// ---- save

void TzylCustomStreamFormat::PrepareSave(TzylCustomMemTable& Table) {
  TakeTable(Table);
  Table.SetTableState(mtstSave);
  Table.Progress(0, mtpcSave);
  // These three are read before anything is switched off, because FinishSave restores the table
  // from them.
  FWasFiltered = Table.Filtered();
  FWasRangeActive = Table.RangeInUse();
  FWasMasterLinkUsed = Table.MasterLinkInUse();
  if (FWasFiltered && FsfFiltered.Contains(sfSaveFiltered)) Table.SetFiltered(false);
  if (FWasMasterLinkUsed && FsfIgnoreMasterDetail.Contains(sfSaveIgnoreMasterDetail))
    Table.SetMasterLinkInUse(false);
  if (Table.RangeInUse() && FsfIgnoreRange.Contains(sfSaveIgnoreRange)) Table.SetRangeInUse(false);
  // With a compress handler the format writes to memory, and FinishSave passes the whole result to
  // the handler. Otherwise it writes straight to the caller's stream.
  if (FOnCompress) {
    FOwnedWork = std::make_unique<TMemoryStream>();
    FWorkStream = FOwnedWork.get();
  } else {
    FWorkStream = FOrigStream;
  }
  // Append moves to the end, insert leaves the position where it is, and with neither option the
  // work stream is emptied first.
  if (FsfAppend.Contains(sfSaveAppend)) {
    FWorkStream->Seek(0, soEnd);
  } else if (!FsfAppend.Contains(sfSaveInsert)) {
    FWorkStream->SetSize(0);
    FWorkStream->SetPosition(0);
  }
  SelectSaveFields(Table);
  Table.UpdateIsFiltered();
}

void TzylCustomStreamFormat::RunSave(TzylCustomMemTable& Table) {
  if (FOnBeforeSave) FOnBeforeSave(this);
  WriteDefinition(Table);
  WriteRecords(Table);
  if (FOnAfterSave) FOnAfterSave(this);
}

void TzylCustomStreamFormat::FinishSave(TzylCustomMemTable& Table) {
  TFinishSteps steps;
  // Compression runs first, while FOwnedWork still holds the output; the buffer is freed only near
  // the end.
  steps.Run([&] {
    if (FOnCompress && FOwnedWork) FOnCompress(&Table, *FOwnedWork, *FOrigStream);
  });
  steps.Run([&] {
    if (FWasMasterLinkUsed && !Table.MasterLinkInUse()) Table.SetMasterLinkInUse(true);
  });
  steps.Run([&] {
    if (FWasRangeActive && !Table.RangeInUse()) Table.SetRangeInUse(true);
  });
  steps.Run([&] {
    if (Table.Filtered() != FWasFiltered) Table.SetFiltered(FWasFiltered);
  });
  Table.SetTableState(mtstBrowse);
  steps.Run([&] { Table.Progress(100, mtpcSave); });
  // The steps above hold their exceptions back, so a failed compression or restore still reaches
  // this line and the table doesn't stay locked with its controls disabled.
  ReleaseTable(Table);
  steps.Run([&] { Table.UpdateIsFiltered(); });
  FOwnedWork.reset();
  steps.RaiseFirst();
}

void TzylCustomStreamFormat::SelectSaveFields(TzylCustomMemTable& Table) {
  const TFields& fields = Table.Fields();
  // One entry per table field, in field order: the field's own index when it is saved, -1 when it
  // is left out.
  SaveFields.assign(static_cast<size_t>(fields.Count()), -1);
  for (int i = 0; i < fields.Count(); ++i) {
    const TField* f = fields[i];
    int& entry = SaveFields[static_cast<size_t>(i)];
    bool blob = IsBlobType(f->DataType());
    if (blob) {
      // Without sfSaveBlobs a blob field keeps its -1, whatever its kind.
      if (!FsfBlobs.Contains(sfSaveBlobs)) continue;
      entry = i;
    }
    switch (f->FieldKind()) {
      case fkData:
      case fkInternalCalc:
        if (FsfData.Contains(sfSaveData)) entry = i;
        break;
      case fkCalculated:
        if (FsfCalculated.Contains(sfSaveCalculated)) entry = i;
        break;
      case fkLookup:
        if (FsfLookup.Contains(sfSaveLookup)) entry = i;
        break;
      case fkAggregate: entry = -1; break;
    }
    // Comes last because it overrides the choice by kind: a hidden field is dropped unless
    // sfSaveNonVisible is set.
    if (!f->Visible() && !FsfNonVisible.Contains(sfSaveNonVisible)) entry = -1;
  }
}

void TzylCustomStreamFormat::WalkSaveRecords(TzylCustomMemTable& Table,
                                             const std::function<void()>& WriteRecord) {
  TzylIndex* idx = Table.CurIndex();
  // Must precede idx->Count() and the record reads, which would otherwise come from an outdated
  // index. Records are saved in the order of the current index.
  if (idx->IsDirty()) idx->Rebuild();
  WalkSaveRecords(
      Table, idx->Count(), [idx](intptr_t i) { return idx->Record(i); }, WriteRecord);
}

void TzylCustomStreamFormat::WalkSaveRecords(TzylCustomMemTable& Table, intptr_t total,
                                             const std::function<PzylRecord(intptr_t)>& RecordAt,
                                             const std::function<void()>& WriteRecord) {
  Table.SetSaveCount(0);
  Table.SetSavedCompletely(true);
  const bool calc = Table.__CalcFieldsSize() > 0;
  TzylOverrideRecordScope active(Table, nullptr);
  for (intptr_t i = 0; i < total; ++i) {
    // Tested only while a record remains. With a limit of 2 and three records, the pass for i = 2
    // stops and marks the save incomplete; with just two records the loop ends first and it stays
    // complete. A limit of 0 or less means no limit.
    if (Table.SaveLimit() > 0 && Table.SaveCount() >= Table.SaveLimit()) {
      Table.SetSavedCompletely(false);
      break;
    }
    // Reports every 100th position: i = 200 of 400 gives 50. The loop body runs only when total is
    // above 0, so the division is valid.
    if (i % 100 == 0) Table.Progress(static_cast<int>(i * 100 / total), mtpcSave);
    PzylRecord rec = RecordAt(i);
    if (!rec) continue;
    // WriteRecord gets no record argument, so the record must be made the active one before the
    // calculations, the filter, the handler and the write.
    Table.SetOverrideActiveRecordBuffer(rec);
    // Calculated fields are refreshed before the filter and OnSaveRecord run, so both see this
    // record's values and not those of an earlier calculation.
    if (calc) {
      Table.__ClearCalcFields(reinterpret_cast<TRecordBuffer>(rec));
      Table.__GetCalcFields(reinterpret_cast<TRecordBuffer>(rec));
    }
    if (!Table.FilterRecord(rec, false)) continue;
    bool accept = true;
    if (Table.OnSaveRecord()) Table.OnSaveRecord()(&Table, accept);
    if (!accept) continue;
    WriteRecord();
    // Only written records count towards SaveLimit; those rejected by the filter or the handler
    // don't use it up.
    Table.SetSaveCount(Table.SaveCount() + 1);
  }
}

// ---- load

void TzylCustomStreamFormat::PrepareLoad(TzylCustomMemTable& Table) {
  TakeTable(Table);
  Table.SetTableState(mtstLoad);
  // Both settings are remembered before being switched off. Index upkeep is suspended during the
  // load, and FinishLoad restores the setting and rebuilds all indexes at once.
  FWasPersistent = Table.Persistent();
  FWasEnableIndexes = Table.EnableIndexes();
  Table.SetPersistent(false);
  Table.SetEnableIndexes(false);
  Table.SetIgnoreReadOnly(true);
  Table.SetIgnoreAutoIncPopulation(true);
  FBookmark.clear();
  if (Table.Active() && Table.RecordCount() > 0 && Table.AutoReposition())
    FBookmark = Table.GetBookmark();
  Table.Progress(0, mtpcLoad);
  if (FOnDecompress) {
    FOwnedWork = std::make_unique<TMemoryStream>();
    FWorkStream = FOwnedWork.get();
    // The rewind applies to the compressed source and must come before the handler reads it.
    if (FsfFromStart.Contains(sfLoadFromStart)) FOrigStream->SetPosition(0);
    FOnDecompress(&Table, *FOrigStream, *FOwnedWork);
    // Decompressing leaves the memory stream positioned after its last byte, so reading has to
    // start again from 0.
    FWorkStream->SetPosition(0);
  } else {
    FWorkStream = FOrigStream;
    if (FsfFromStart.Contains(sfLoadFromStart)) FWorkStream->SetPosition(0);
  }
  // A first mapping, made before anything is read. RunLoad repeats it after ReadDefinition, when
  // the table's fields or the stored names may be different.
  MapLoadFields(Table, lfpBeforeDefinition);
}

void TzylCustomStreamFormat::RunLoad(TzylCustomMemTable& Table) {
  if (FOnBeforeLoad) FOnBeforeLoad(this);
  ReadDefinition(Table);
  MapLoadFields(Table, lfpAfterDefinition);
  // Empty means that no stored column was named at all. Columns that are all mapped to -1 pass
  // this test and are merely skipped.
  if (LoadFields.empty()) throw EMemTableError("Couldnt determine field count for load.");
  ReadRecords(Table);
  if (FOnAfterLoad) FOnAfterLoad(this);
}

void TzylCustomStreamFormat::FinishLoad(TzylCustomMemTable& Table) {
  TFinishSteps steps;
  steps.Run([&] {
    // Widths of 0 or less mean none was stored. The index is checked against the current field
    // count, since the fields may have changed since the mapping.
    for (size_t i = 0; i < LoadFields.size() && i < LoadFieldWidths.size(); ++i)
      if (LoadFieldWidths[i] > 0 && LoadFields[i] >= 0 && LoadFields[i] < Table.Fields().Count())
        Table.Fields()[LoadFields[i]]->SetDisplayWidth(LoadFieldWidths[i]);
  });
  Table.SetPersistent(FWasPersistent);
  Table.SetEnableIndexes(FWasEnableIndexes);
  Table.SetIgnoreReadOnly(false);
  Table.SetIgnoreAutoIncPopulation(false);
  steps.Run([&] {
    // Needs EnableIndexes already restored above, and runs while the table is still locked.
    if (Table.IsOpen()) Table.RebuildAllIndexes();
  });
  // Unlocks ahead of ReleaseTable so that repositioning runs without the lock but with controls
  // still disabled. Clearing FLocked keeps ReleaseTable from unlocking a second time.
  if (FLocked) {
    FLocked = false;
    Table.Common()->Unlock();
  }
  steps.Run([&] { RepositionAfterLoad(Table); });
  FBookmark.clear();
  ReleaseTable(Table);
  steps.Run([&] { Table.Progress(100, mtpcLoad); });
  Table.SetTableState(mtstBrowse);
  // Refreshes only after the controls are enabled again and the table is back in the browse state.
  steps.Run([&] { RefreshAfterLoad(Table); });
  FOwnedWork.reset();
  steps.RaiseFirst();
}

void TzylCustomStreamFormat::RepositionAfterLoad(TzylCustomMemTable& Table) {
  if (!Table.Active()) return;
  // A pending edit or insert is cancelled first, because the buffers holding it are cleared next.
  if (Table.State() != dsBrowse) Table.Cancel();
  Table.__ClearBuffers();
  // The bookmarked record may not exist after the load, hence the validity check; without a usable
  // bookmark the table goes to its first record.
  if (Table.AutoReposition() && !FBookmark.empty() && Table.BookmarkValid(FBookmark))
    Table.GotoBookmark(FBookmark);
  else
    Table.First();
}

void TzylCustomStreamFormat::RefreshAfterLoad(TzylCustomMemTable& Table) {
  if (Table.Active()) Table.Refresh();
}

// More than a query: answering true also marks the load as incomplete, so ask only when another
// record is about to be read. A limit of 0 or less never stops the load.
bool TzylCustomStreamFormat::LoadLimitReached(TzylCustomMemTable& Table) {
  if (Table.LoadLimit() > 0 && Table.LoadCount() >= Table.LoadLimit()) {
    Table.SetLoadedCompletely(false);
    return true;
  }
  return false;
}

// This default lists the table's own fields and ignores Pass. An override must give one name per
// stored column, in stored order, because MapLoadFields sizes its arrays by this list.
void TzylCustomStreamFormat::ListStoredFieldNames(TzylCustomMemTable& Table, TStrings& List,
                                                  TzylLoadFieldsPass Pass) {
  List.Clear();
  for (TField* f : Table.Fields()) List.Add(f->DisplayName());
}

// Fills LoadFields so that entry i holds the table field index for stored column i, or -1 to skip
// it: {2, -1, 0} sends column 0 to field 2 and ignores column 1. Each call discards the earlier
// mapping and widths.
void TzylCustomStreamFormat::MapLoadFields(TzylCustomMemTable& Table, TzylLoadFieldsPass Pass) {
  TStringList names;
  ListStoredFieldNames(Table, names, Pass);
  const int count = names.Count();
  LoadFields.assign(static_cast<size_t>(count), -1);
  LoadFieldWidths.assign(static_cast<size_t>(count), -1);
  for (int i = 0; i < count; ++i) {
    int& entry = LoadFields[static_cast<size_t>(i)];
    MapStoredField(Table, names.Strings(i), Pass, entry, i, count);
    // Any index outside the table's fields becomes -1 here, so the field lookup below stays within
    // range.
    if (entry < 0 || entry >= Table.Fields().Count()) {
      entry = -1;
      continue;
    }
    if (!TakesPart(Table.Fields()[entry], FsfData.Contains(sfLoadData),
                   FsfCalculated.Contains(sfLoadCalculated), FsfLookup.Contains(sfLoadLookup),
                   FsfBlobs.Contains(sfLoadBlobs), FsfNonVisible.Contains(sfLoadNonVisible)))
      entry = -1;
  }
}

void TzylLoadBudget::Charge(int64_t RecordBytes) {
  // Compared before subtracting, so a charge never takes FLeft below zero: with 100 left, a charge
  // of 60 leaves 40, and a second 60 raises and leaves the 40 untouched.
  if (RecordBytes <= FLeft) {
    FLeft -= RecordBytes;
    return;
  }
  throw EMemTableError(
      zyl::Format("Load stopped: records of %d bytes would take more memory than a stream of %d "
                  "bytes may ask for.",
                  {RecordBytes, FStreamBytes}));
}
