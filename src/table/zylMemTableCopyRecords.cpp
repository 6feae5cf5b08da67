// Copying records between this table and any other dataset through the generic field
// interface: CopyRecords with LoadFromDataSet and SaveToDataSet around it, UpdateToDataSet by
// key, AssignRecord and DuplicateRecord. A field map, built once per operation, pairs each
// destination field with the source field that feeds it, so a record costs one pass over
// the destination's fields without name lookups.
#include <optional>

#include "storage/zylMove.h"
#include "storage/zylRecordCodec.h"
#include "table/zylMemTable.h"
#include "table/zylMemTableCopyMapping.h"
#include "table/zylMemTableCopyUse.h"

using namespace zyl;

namespace {
constexpr const char* SzylAppendAndStructure = "Cannot both append and copy structure.";
constexpr int zylLookupSlot = -2;

// How a destination field finds its source field's name.
enum class TMapNaming {
  Plain,    // the destination field's own name
  ByValue,  // the name of the first mapping item whose value is the destination name
  ByName    // the mapping's value for the destination name
};

std::string SourceName(const std::string& DestName, const TStrings* Mapping, TMapNaming Naming) {
  if (!Mapping || Naming == TMapNaming::Plain) return DestName;
  if (Naming == TMapNaming::ByName) {
    std::string v = Mapping->Values(DestName);
    return v.empty() ? DestName : v;
  }
  for (int i = 0; i < Mapping->Count(); ++i)
    if (Mapping->ValueFromIndex(i) == DestName) return Mapping->Names(i);
  return DestName;
}

// One source position per destination field: the source field's Index, -2 for a lookup
// field, -1 when nothing feeds it. With AutoIncRule, an auto-increment field of a
// destination that holds records is fed by nothing, so the destination numbers it.
std::vector<int> BuildFieldMap(TDataSet* Source, TDataSet* Destination, const TStrings* Mapping,
                               TMapNaming Naming, bool AutoIncRule) {
  std::vector<int> map;
  map.reserve(static_cast<size_t>(Destination->FieldCount()));
  bool holdsRecord = !Destination->IsEmpty();
  for (TField* d : Destination->Fields()) {
    int pos = -1;
    TFieldKind kind = d->FieldKind();
    if (kind == fkLookup) {
      pos = zylLookupSlot;
    } else if ((kind == fkData || kind == fkCalculated || kind == fkInternalCalc) &&
               IsSupportedFieldType(d->DataType()) &&
               !(AutoIncRule && d->DataType() == ftAutoInc && holdsRecord)) {
      if (TField* s = Source->FindField(SourceName(d->FieldName(), Mapping, Naming)))
        pos = s->Index();
    }
    map.push_back(pos);
  }
  return map;
}

bool IsWideText(TFieldType t) {
  return t == ftWideString || t == ftFixedWideChar || t == ftWideMemo;
}

bool IsNumberForDate(TFieldType t) {
  return t == ftSmallint || t == ftInteger || t == ftWord || t == ftFloat || t == ftCurrency;
}

// Copies one value by the copy rules. The system's single-byte text is UTF-8 here, so the
// UTF-8 conversions between single-byte and UTF-16 fields are text copies.
void CopyFieldValue(TField* S, TField* D, bool WideStringAsUTF8) {
  if (S->IsNull()) return D->Clear();
  TFieldType st = S->DataType(), dt = D->DataType();
  if (st == ftLargeint) return D->SetAsString(S->AsString());
  if (WideStringAsUTF8 && (IsWideText(st) || IsWideText(dt))) {
    if (st == dt) return D->SetValue(S->Value());
    if (st == ftString || st == ftFixedChar || dt == ftString || dt == ftFixedChar)
      return D->SetAsString(S->AsString());
    return D->SetValue(S->Value());
  }
  if (S->IsBlob() && (st == ftOraBlob || st == ftOraClob)) return D->SetAsBytes(S->AsBytes());
  if ((dt == ftDate || dt == ftTime || dt == ftDateTime) && IsNumberForDate(st))
    return D->SetAsDateTime(S->AsFloat());
  if (typeid(*S) == typeid(*D)) return D->SetValue(S->Value());
  D->SetAsString(S->AsString());
}

// One destination field fed by a source field, and whether the value may travel as the
// fields' native buffer: for fields of one class, type and buffer size that is exactly the
// value the copy rules give (a large integer's text read back is the same number), without
// a variant or text between them.
struct TFieldPair {
  TField* Source;
  TField* Dest;
  int DestNo;
  bool Native;
};

std::vector<TFieldPair> PairFields(TDataSet* Source, TDataSet* Destination,
                                   const std::vector<int>& Map) {
  std::vector<TFieldPair> pairs;
  for (size_t i = 0; i < Map.size(); ++i) {
    if (Map[i] < 0) continue;
    TField* s = Source->Fields()[Map[i]];
    TField* d = Destination->Fields()[static_cast<int>(i)];
    bool native = typeid(*s) == typeid(*d) && s->DataType() == d->DataType() && !s->IsBlob() &&
                  s->DataSize() == d->DataSize() && s->DataSize() > 0;
    pairs.push_back({s, d, static_cast<int>(i), native});
  }
  return pairs;
}

// Copies a field's native value; Direct, when given, may store it first (true: stored).
template <typename F>
void CopyNative(TField* S, TField* D, F&& Direct) {
  uint8_t small[64];
  std::vector<uint8_t> large;
  std::span<uint8_t> buf(small, static_cast<size_t>(S->DataSize()));
  if (buf.size() > sizeof small) {
    large.resize(buf.size());
    buf = large;
  }
  const bool present = S->GetData(buf);
  if (Direct(present ? std::span<const uint8_t>(buf) : std::span<const uint8_t>())) return;
  if (present)
    D->SetData(buf);
  else
    D->Clear();
}

// Refuses a copy between two tables of one store: the source would see every record the
// copy adds and never reach its end, or be emptied together with the destination.
void CheckSeparateStores(TDataSet* A, TDataSet* B) {
  auto* a = dynamic_cast<TzylCustomMemTable*>(A);
  auto* b = dynamic_cast<TzylCustomMemTable*>(B);
  if (a && b && a != b && a->Common() == b->Common()) throw EMemTableError(SzylCopySameStore);
}

// Cancels a pending append or edit of a dataset when a copy step fails.
void CancelQuietly(TDataSet* DataSet) {
  try {
    DataSet->Cancel();
  } catch (...) {
  }
}

// Runs a restoring step of a finishing guard; a failure there must not hide the first error.
template <typename F>
void Quietly(F&& f) {
  try {
    f();
  } catch (...) {
  }
}
}  // namespace

void TzylCustomMemTable::CopyProgress(int Seen, int Count, TzylProgressCode Code) {
  if (Count > 0 && Seen % 100 == 0) Progress(static_cast<int>(int64_t{Seen} * 100 / Count), Code);
}

int TzylCustomMemTable::CopyRecords(TDataSet* Source, TDataSet* Destination, int Count,
                                    bool IgnoreErrors, const std::string& Mapping,
                                    bool WideStringAsUTF8) {
  std::unique_ptr<TStringList> map = zylMappingFromText(Mapping);
  return CopyRecords(Source, Destination, Count, IgnoreErrors, map.get(), WideStringAsUTF8);
}

int TzylCustomMemTable::CopyRecords(TDataSet* Source, TDataSet* Destination, int Count,
                                    bool IgnoreErrors, const TStrings* Mapping,
                                    bool WideStringAsUTF8) {
  if (!Source || !Destination || Source == Destination) return 0;
  CheckSeparateStores(Source, Destination);
  const std::vector<TFieldPair> pairs =
      PairFields(Source, Destination,
                 BuildFieldMap(Source, Destination, Mapping,
                               Mapping ? TMapNaming::ByValue : TMapNaming::Plain, true));
  const bool fromThis = Source == this, intoThis = Destination == this;
  Progress(0, mtpcCopy);
  int total = -1;
  if (FOnProgress) {
    total = Source->RecordCount();
    if (total < 1) Progress(50, mtpcCopy);
  }
  FLoadedCompletely = true;
  // Into this table a native value goes straight into the appended record through the
  // record codec when the field takes it unchanged and may be written; the change notice
  // follows as a field write gives it. Anything else goes through the field.
  auto direct = [&](TField* D, std::span<const uint8_t> Bytes) {
    if (!intoThis || FOverrideActiveRecordBuffer || State() != dsInsert ||
        (!FIgnoreReadOnly && (FReadOnly || D->ReadOnly())))
      return false;
    {
      TzylStoreLock lock(FCommon);
      if (!TzylRecordCodec(*FCommon).WriteNative(GetActiveRecord(), D, Bytes, this)) return false;
    }
    FieldChanged(D);
    return true;
  };
  int copied = 0, seen = 0;
  while (!Source->Eof()) {
    CopyProgress(++seen, total, mtpcCopy);
    bool accept = true;
    if (fromThis && FOnSaveRecord) FOnSaveRecord(this, accept);
    if (!accept) {
      Source->Next();
      continue;
    }
    Destination->Append();
    try {
      for (const TFieldPair& p : pairs) {
        try {
          if (fromThis && FOnSaveField) FOnSaveField(this, p.DestNo, p.Source);
          if (p.Native)
            CopyNative(p.Source, p.Dest,
                       [&](std::span<const uint8_t> b) { return direct(p.Dest, b); });
          else
            CopyFieldValue(p.Source, p.Dest, WideStringAsUTF8);
          if (intoThis && FOnLoadField) FOnLoadField(this, p.DestNo, p.Dest);
        } catch (...) {
          if (!IgnoreErrors) throw;
        }
      }
      if (intoThis && FOnLoadRecord) FOnLoadRecord(this, accept);
      if (!accept) {
        Destination->Cancel();
      } else {
        try {
          Destination->Post();
        } catch (...) {
          if (!IgnoreErrors) throw;
          CancelQuietly(Destination);
        }
        ++copied;
      }
    } catch (...) {
      // No half-filled record stays behind in the destination.
      CancelQuietly(Destination);
      throw;
    }
    if (Count > 0 && copied >= Count) {
      FLoadedCompletely = IsAbsoluteEOF(Source);
      break;
    }
    Source->Next();
  }
  Progress(100, mtpcCopy);
  return copied;
}

void TzylCustomMemTable::LoadFromDataSet(TDataSet* Source, TzylMemTableCopyTableOptions CopyOptions,
                                         const std::string& Mapping) {
  std::unique_ptr<TStringList> map = zylMappingFromText(Mapping);
  LoadFromDataSet(Source, CopyOptions, map.get());
}

void TzylCustomMemTable::LoadFromDataSet(TDataSet* Source, TzylMemTableCopyTableOptions CopyOptions,
                                         const TStrings* Mapping) {
  if (!Source || Source == this) return;
  if (CopyOptions.Contains(mtcpoAppend) &&
      (CopyOptions.Contains(mtcpoStructure) || CopyOptions.Contains(mtcpoProperties)))
    throw EMemTableError(SzylAppendAndStructure);
  CheckSeparateStores(Source, this);
  TRestoreOnExit<TzylState> state(FState, mtstLoad);
  if (FOnLoad) FOnLoad(this, mtstDataSet, nullptr);
  if (CopyOptions.Contains(mtcpoStructure))
    Close();
  else if (!CopyOptions.Contains(mtcpoAppend) && FIsOpen)
    EmptyTable();

  const bool sourceWasOpen = Source->Active();
  const bool sourceControlsDisabled = Source->ControlsDisabled();
  const bool wasFiltered = Filtered();
  TDataSource* masterSource = MasterSource();
  TRestoreOnExit<bool> readOnly(FIgnoreReadOnly, true);
  if (!sourceControlsDisabled) Source->DisableControls();
  DisableControls();
  TBookmark mark;
  bool haveMark = false;
  struct Finish {
    TzylCustomMemTable* t;
    TDataSet* src;
    bool srcOpen, srcDisabled, filtered, enableIndexes;
    TDataSource* master;
    bool rebuilt = false;
    ~Finish() {
      t->FEnableIndexes = enableIndexes;
      // Indexes left unmaintained by a copy that failed are rebuilt before the table is used.
      if (!rebuilt) Quietly([&] { t->RebuildAllIndexes(); });
      Quietly([&] {
        if (!srcOpen) src->Close();
      });
      if (!srcDisabled) Quietly([&] { src->EnableControls(); });
      Quietly([&] { t->SetFiltered(filtered); });
      Quietly([&] { t->SetMasterSource(master); });
      Quietly([&] { t->EnableControls(); });
      t->CursorPosChanged();
    }
  } finish{this,        Source,         sourceWasOpen, sourceControlsDisabled,
           wasFiltered, FEnableIndexes, masterSource};
  if (!CopyOptions.Contains(mtcpoDontDisableIndexes)) FEnableIndexes = false;

  if (!sourceWasOpen) Source->Open();
  Quietly([&] {
    mark = Source->GetBookmark();
    haveMark = true;
  });
  // A source opened here is closed again when the copy ends: it need not keep what it read.
  std::optional<TzylCopyUseScope> forward;
  if (!sourceWasOpen) forward.emplace(Source, TzylCopyUse::ReadForward);
  SetFiltered(false);
  SetMasterSource(nullptr);
  Quietly([&] { Source->CheckBrowseMode(); });
  if (CopyOptions.Contains(mtcpoStructure)) CreateTableAs(Source, CopyOptions, Mapping);
  if (!Active()) Open();
  if (CopyOptions.Contains(mtcpoProperties)) CopyFieldsProperties(Source, this, Mapping);
  CheckBrowseMode();
  if (!Source->Bof()) Source->First();
  FLoadCount = CopyRecords(Source, this, FLoadLimit, CopyOptions.Contains(mtcpoIgnoreErrors),
                           Mapping, CopyOptions.Contains(mtcpoWideStringUTF8));
  FEnableIndexes = finish.enableIndexes;
  RebuildAllIndexes();
  finish.rebuilt = true;
  First();
  if (haveMark && !mark.empty()) Quietly([&] { Source->GotoBookmark(mark); });
}

void TzylCustomMemTable::SaveToDataSet(TDataSet* Destination,
                                       TzylMemTableCopyTableOptions CopyOptions,
                                       const std::string& Mapping) {
  std::unique_ptr<TStringList> map = zylMappingFromText(Mapping);
  SaveToDataSet(Destination, CopyOptions, map.get());
}

namespace {
// Opens a destination dataset for writing and gives it back as it was found, on every exit.
class TDestinationScope {
 public:
  TDestinationScope(TzylCustomMemTable& Table, TDataSet& Destination)
      : FTable(Table), FDest(Destination) {
    FDestDisabled = Destination.ControlsDisabled();
    FDestOpen = Destination.Active();
    if (!FDestDisabled) Destination.DisableControls();
    Table.DisableControls();
    try {
      if (!FDestOpen) Destination.Open();
      Destination.CheckBrowseMode();
      Table.Open();
      Table.CheckBrowseMode();
      Table.First();
    } catch (...) {
      Restore();
      throw;
    }
  }
  ~TDestinationScope() { Restore(); }
  TDestinationScope(const TDestinationScope&) = delete;
  TDestinationScope& operator=(const TDestinationScope&) = delete;

 private:
  void Restore() {
    if (FDest.Active()) Quietly([&] { FDest.First(); });
    Quietly([&] { FTable.EnableControls(); });
    if (!FDestOpen) Quietly([&] { FDest.Close(); });
    if (!FDestDisabled) Quietly([&] { FDest.EnableControls(); });
  }

  TzylCustomMemTable& FTable;
  TDataSet& FDest;
  bool FDestDisabled = false, FDestOpen = false;
};
}  // namespace

void TzylCustomMemTable::SaveToDataSet(TDataSet* Destination,
                                       TzylMemTableCopyTableOptions CopyOptions,
                                       const TStrings* Mapping) {
  if (!Destination || Destination == this) return;
  CheckSeparateStores(this, Destination);
  TRestoreOnExit<TzylState> state(FState, mtstSave);
  if (FOnSave) FOnSave(this, mtstDataSet, nullptr);
  const bool destWasOpen = Destination->Active();
  TDestinationScope scope(*this, *Destination);
  // A destination opened here is closed again when the copy ends: it need not keep the rows.
  std::optional<TzylCopyUseScope> appendOnly;
  if (!destWasOpen) appendOnly.emplace(Destination, TzylCopyUse::AppendOnly);
  FSaveCount = CopyRecords(this, Destination, FSaveLimit, CopyOptions.Contains(mtcpoIgnoreErrors),
                           Mapping, CopyOptions.Contains(mtcpoWideStringUTF8));
  if (appendOnly) appendOnly->End();
}

void TzylCustomMemTable::UpdateToDataSet(TDataSet* Destination, const std::string& KeyFields,
                                         std::string_view Mapping) {
  UpdateToDataSet(Destination, KeyFields, TzylMemTableUpdateFlags{mtufEdit, mtufAppend},
                  std::string(Mapping));
}

void TzylCustomMemTable::UpdateToDataSet(TDataSet* Destination, const std::string& KeyFields,
                                         TzylMemTableUpdateFlags Flags,
                                         const std::string& Mapping) {
  std::unique_ptr<TStringList> map = zylMappingFromText(Mapping);
  UpdateToDataSet(Destination, KeyFields, Flags, map.get());
}

void TzylCustomMemTable::UpdateToDataSet(TDataSet* Destination, const std::string& KeyFields,
                                         TzylMemTableUpdateFlags Flags, const TStrings* Mapping) {
  CheckBrowseMode();
  if (!Destination || Destination == this) return;
  CheckSeparateStores(this, Destination);
  if (FOnSave) FOnSave(this, mtstDataSet, nullptr);
  TDestinationScope scope(*this, *Destination);
  UpdateRecords(this, Destination, Mapping, Flags, 0, KeyFields);
}

int TzylCustomMemTable::UpdateRecords(TDataSet* Source, TDataSet* Destination,
                                      const TStrings* Mapping, TzylMemTableUpdateFlags Flags,
                                      int Count, const std::string& KeyFields) {
  Progress(0, mtpcUpdate);
  TRestoreOnExit<TzylState> state(FState, mtstUpdate);
  struct Done {
    TzylCustomMemTable* t;
    ~Done() {
      Quietly([&] { t->Progress(100, mtpcUpdate); });
    }
  } done{this};
  if (!Source || !Destination || Source == Destination) return 0;
  CheckSeparateStores(Source, Destination);
  // Without key fields no destination record can be matched: refuse before any change.
  if (KeyFields.empty()) throw EMemTableError(SzylInvalidArgument);
  std::vector<TField*> keys;
  Source->GetFieldList(keys, KeyFields);
  std::vector<int> map = BuildFieldMap(Source, Destination, Mapping,
                                       Mapping ? TMapNaming::ByName : TMapNaming::Plain, false);
  const bool fromThis = Source == this, intoThis = Destination == this;
  Source->First();
  int total = Source->RecordCount();
  if (total < 1) Progress(50, mtpcCopy);
  int counted = 0, seen = 0;
  for (; !Source->Eof(); Source->Next()) {
    CopyProgress(++seen, total, mtpcCopy);
    bool accept = true;
    if (fromThis && FOnSaveRecord) FOnSaveRecord(this, accept);
    if (!accept) continue;
    std::vector<Variant> values;
    values.reserve(keys.size());
    for (TField* k : keys) values.push_back(k->Value());
    Variant key = values.size() == 1 ? values[0] : VarArrayOf(values);
    if (Destination->Locate(KeyFields, key, {})) {
      if (!Flags.Contains(mtufEdit)) continue;
      Destination->Edit();
    } else {
      if (!Flags.Contains(mtufAppend)) continue;
      Destination->Append();
    }
    try {
      for (size_t i = 0; i < map.size(); ++i) {
        TField* d = Destination->Fields()[static_cast<int>(i)];
        if (map[i] >= 0) {
          TField* s = Source->Fields()[map[i]];
          if (fromThis && FOnSaveField) FOnSaveField(this, static_cast<int>(i), s);
          if (s->IsNull())
            d->Clear();
          else
            d->SetAsString(s->AsString());
        }
        if (intoThis && FOnLoadField) FOnLoadField(this, static_cast<int>(i), d);
      }
      if (intoThis && FOnLoadRecord) FOnLoadRecord(this, accept);
      if (!accept) {
        Destination->Cancel();
        continue;
      }
      Destination->Post();
    } catch (...) {
      CancelQuietly(Destination);
      throw;
    }
    if (++counted == Count) break;
  }
  return counted;
}

void TzylCustomMemTable::AssignRecord(TDataSet* Source, TDataSet* Destination) {
  if (!Source || !Destination || Source == Destination) return;
  std::vector<int> map = BuildFieldMap(Source, Destination, nullptr, TMapNaming::Plain, false);
  const bool fromThis = Source == this, intoThis = Destination == this;
  Progress(0, mtpcCopy);
  bool accept = true;
  if (fromThis && FOnSaveRecord) FOnSaveRecord(this, accept);
  if (!accept) return;
  Destination->Edit();
  try {
    for (size_t i = 0; i < map.size(); ++i) {
      TField* d = Destination->Fields()[static_cast<int>(i)];
      if (map[i] >= 0) {
        TField* s = Source->Fields()[map[i]];
        if (fromThis && FOnSaveField) FOnSaveField(this, static_cast<int>(i), s);
        if (s->IsNull())
          d->Clear();
        else if (s->DataType() == ftLargeint)
          d->SetAsString(s->AsString());
        else
          d->SetValue(s->Value());
      }
      if (intoThis && FOnLoadField) FOnLoadField(this, static_cast<int>(i), d);
    }
    if (intoThis && FOnLoadRecord) FOnLoadRecord(this, accept);
    if (accept)
      Destination->Post();
    else
      Destination->Cancel();
  } catch (...) {
    CancelQuietly(Destination);
    throw;
  }
  Progress(100, mtpcCopy);
}

void TzylCustomMemTable::DuplicateRecord() {
  CheckActive();
  CheckBrowseMode();
  if (RecNo() <= 0) return;
  TzylStoreLock lock(FCommon);
  PzylRecord source = BufferStoredRecord(reinterpret_cast<PzylRecord>(ActiveBuffer()));
  if (!source) return;
  Append();
  auto* buffer = reinterpret_cast<PzylRecord>(ActiveBuffer());
  // The copy takes the data area but keeps the buffer's own bookmark slot (it is a new
  // record) and gets a counter value of its own.
  uint8_t slot[zylBookmarkSlotSize];
  zylMove(BookmarkSlot(buffer), slot, sizeof slot);
  zylMove(source->Data, buffer->Data, static_cast<size_t>(FCommon->FixedRecordSize()));
  zylMove(slot, BookmarkSlot(buffer), sizeof slot);
  FCommon->_InternalCopyVarLengths(source, buffer);
  PopulateAutoInc(nullptr);
  DataEvent(deRecordChange, 0);
}
