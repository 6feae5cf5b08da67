#include "storage/zylCommon.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "db/FieldDefs.h"
#include "db/Fields.h"
#include "rtl/Format.h"
#include "rtl/Random.h"
#include "storage/zylRecordCodec.h"
#include "storage/zylRecordPool.h"

using namespace zyl;

namespace {
constexpr intptr_t kUniqueRecordIDLimit = 2147483647;
constexpr int kHeaderSize = static_cast<int>(sizeof(TzylRecord));
}  // namespace

TzylStoreLock::TzylStoreLock(const TzylCommon* store)
    : FLock(store ? store->LockObject() : nullptr) {
  if (FLock) FLock->Acquire();
}
TzylStoreLock::~TzylStoreLock() {
  if (FLock) FLock->Release();
}

TzylCommon::TzylCommon(TzylStoreListener* AOwner) : FOwner(AOwner) {
  _NewDataID();
}

TzylCommon::~TzylCommon() {
  for (TzylStoreListener* t : std::vector<TzylStoreListener*>(FAttachedTables))
    if (t && t != FOwner) t->StoreReleased();
  FAttachedTables.clear();
  // Whatever the owner's close did not free (it empties the store) goes here.
  for (int32_t i = 0; i < FRecords.Count(); ++i) _InternalFreeRecord(RecordAt(i), true, true);
  FRecords.Clear();
}

void TzylCommon::Lock() const {
  if (!FStandalone) FLock.Acquire();
}
void TzylCommon::Unlock() const {
  if (!FStandalone) FLock.Release();
}

// ---- records

void TzylCommon::AppendRecord(PzylRecord ARecord) {
  TzylStoreLock lock(this);
  ARecord->UpdateStatus = usInserted;
  ARecord->Flag |= zylRecordFlagStored;
  FLastAppendReused = FDeletedRecords.Count() > 0;
  if (FDeletedRecords.Count() == 0) {
    ARecord->RecordID = FRecordID;
    ARecord->UniqueRecordID = FUniqueRecordID;
    // The list's growth may fail: the counters move only once the record is in.
    FRecords.Add(ARecord);
    ++FRecordID;
    ++FUniqueRecordID;
    if (FUniqueRecordID >= kUniqueRecordIDLimit)
      throw EMemTableFatalError(SzylBookmarkCounterOutOfRange);
    return;
  }
  int32_t last = FDeletedRecords.Count() - 1;
  auto pos = reinterpret_cast<intptr_t>(FDeletedRecords.GetItem(last));
  FDeletedRecords.Delete(last);
  ARecord->RecordID = pos;
  ARecord->UniqueRecordID = FUniqueRecordID++;
  FRecords.SetItem(static_cast<int32_t>(pos), ARecord);
}

void TzylCommon::_UndoAppendRecord(PzylRecord ARecord) {
  TzylStoreLock lock(this);
  --FUniqueRecordID;
  auto pos = static_cast<int32_t>(ARecord->RecordID);
  if (FLastAppendReused) {
    FRecords.SetItem(pos, nullptr);
    FDeletedRecords.Add(reinterpret_cast<void*>(ARecord->RecordID));
  } else {
    FRecords.Delete(pos);
    --FRecordID;
  }
  ARecord->Flag &= ~zylRecordFlagStored;
}

void TzylCommon::DeleteRecord(PzylRecord ARecord) {
  TzylStoreLock lock(this);
  FDeletedRecords.Add(reinterpret_cast<void*>(ARecord->RecordID));
  FRecords.SetItem(static_cast<int32_t>(ARecord->RecordID), nullptr);
}

void TzylCommon::_UndoDeleteRecord(PzylRecord ARecord) {
  TzylStoreLock lock(this);
  FDeletedRecords.Delete(FDeletedRecords.Count() - 1);
  FRecords.SetItem(static_cast<int32_t>(ARecord->RecordID), ARecord);
}

void TzylCommon::PackRecords() {
  TzylStoreLock lock(this);
  FRecords.Pack();
  for (int32_t i = 0; i < FRecords.Count(); ++i)
    if (PzylRecord r = RecordAt(i)) r->RecordID = i;
  FDeletedRecords.Clear();
}

intptr_t TzylCommon::RecordCount() const {
  TzylStoreLock lock(this);
  return FRecords.Count();
}

intptr_t TzylCommon::DeletedRecordCount() const {
  TzylStoreLock lock(this);
  return FDeletedRecords.Count();
}

void TzylCommon::_EmptyStore() {
  for (int32_t i = 0; i < FRecords.Count(); ++i) _InternalFreeRecord(RecordAt(i), true, true);
  FDeletedRecords.Clear();
  FRecordID = 0;
  FUniqueRecordID = 0;
  FRecords.Clear();
  _NewDataID();
}

void TzylCommon::_NewDataID() {
  intptr_t id;
  do {
    id = static_cast<intptr_t>(Random(int64_t{1073741824} + 1));
  } while (id == FDataID);
  FDataID = id;
}

// ---- layout

int TzylCommon::GetFieldSize(TFieldType FieldType, int Size) const {
  return TzylRecordCodec::PayloadSize(FieldType, Size);
}

bool TzylCommon::GetFieldIsVarLength(TFieldType FieldType, int Size) const {
  if (ftBlobTypes.Contains(FieldType)) return true;
  switch (FieldType) {
    case ftString:
    case ftBytes:
    case ftVarBytes:
    case ftFixedChar:
    case ftWideString: return Size > zylInlineTextLimit && FPerformance != mtpfFast;
    default: return false;
  }
}

void TzylCommon::_EnsureFieldArrays(int i) {
  if (i < static_cast<int>(FFieldOfs.size())) return;
  FFieldOfs.resize(static_cast<size_t>(i) + 20, 0);
  FFieldFlags.resize(static_cast<size_t>(i) + 20, 0);
}

void TzylCommon::VisitChildren(const TFieldDef& def, int& n, bool second) {
  const TFieldDefs* children = def.ChildDefsIfAny();
  if (!children || children->Count() == 0) return;
  int times = def.DataType() == ftArray ? def.Size() : 1;
  // An array repeats its element definition (with its own children) Size times.
  for (int k = 0; k < times; ++k) LayoutWalk(*children, n, second);
}

bool IsSupportedFieldType(TFieldType t) {
  switch (t) {
    case ftUnknown:
    case ftCursor:
    case ftReference:
    case ftDataSet:
    case ftVariant:
    case ftInterface:
    case ftIDispatch:
    case ftConnection:
    case ftParams:
    case ftStream:
    case ftObject: return false;
    default: return t >= ftUnknown && t <= ftSingle;
  }
}

namespace {
void CheckSupported(const TFieldDef& def) {
  if (!IsSupportedFieldType(def.DataType()))
    throw EMemTableError(SzylFieldDefPrefix + def.Name() + " (" + def.DisplayName() + ")" +
                         Format(SzylDatatypeNotSupported, {static_cast<int>(def.DataType())}));
}
}  // namespace

void TzylCommon::CheckFieldTypes(const TFieldDefs& defs) const {
  for (int i = 0; i < defs.Count(); ++i) {
    CheckSupported(*defs[i]);
    if (const TFieldDefs* children = defs[i]->ChildDefsIfAny()) CheckFieldTypes(*children);
  }
}

void TzylCommon::LayoutWalk(const TFieldDefs& defs, int& n, bool second) {
  for (int i = 0; i < defs.Count(); ++i) {
    const TFieldDef& def = *defs[i];
    if (!second) {
      _EnsureFieldArrays(n);
      CheckSupported(def);
      if (GetFieldIsVarLength(def.DataType(), def.Size())) {
        FFieldFlags[n] |= zylFieldVarLength;
        if (FOwner) {
          uint8_t flags = FFieldFlags[n];
          FOwner->StoreSetupField(n, flags);
          FFieldFlags[n] = static_cast<uint8_t>((FFieldFlags[n] & ~0x03) | (flags & 0x03));
        }
      }
      if (FFieldFlags[n] & zylFieldVarLength) {
        FFieldOfs[n] = -1;
        ++n;
        continue;
      }
      FFieldOfs[n] = FFixedRecordSize;
      FFixedRecordSize += 1 + GetFieldSize(def.DataType(), def.Size());
      ++n;
    } else {
      if (FFieldFlags[n] & zylFieldVarLength) {
        if (FPerformance == mtpfSmall) FFieldFlags[n] |= zylFieldCompressed;
        FFieldOfs[n] = FStartVarLength + zylVarLengthSlotSize * FVarLengthCount;
        ++FVarLengthCount;
        FVarLengthFields.push_back(n);
      }
      ++n;
    }
    VisitChildren(def, n, second);
  }
}

void TzylCommon::LayoutRecord(const TFieldDefs& defs, int AFieldCount, int ACalcSize) {
  if (defs.Count() == 0) throw EMemTableError(SzylAtLeastOneField);
  // A failed layout leaves the previous one in place.
  auto savedOfs = FFieldOfs;
  auto savedFlags = FFieldFlags;
  int savedFixed = FFixedRecordSize;
  try {
    FBookmarkArraySize = FAttachMaxCount * zylBookmarkSlotSize;
    FFixedRecordSize = 0;
    // Every layout starts from the storage rules, not from an earlier layout's bits.
    for (uint8_t& f : FFieldFlags) f = 0;
    int n = 0;
    LayoutWalk(defs, n, false);
    FFieldCount = AFieldCount;
    FStartCalculated = FFixedRecordSize;
    FCalcRecordSize = ACalcSize;
    FStartBookmarks = FStartCalculated + FCalcRecordSize;
    FStartVarLength = FStartBookmarks + FBookmarkArraySize;
    FVarLengthCount = 0;
    FVarLengthFields.clear();
    n = 0;
    LayoutWalk(defs, n, true);
  } catch (...) {
    FFieldOfs = std::move(savedOfs);
    FFieldFlags = std::move(savedFlags);
    FFixedRecordSize = savedFixed;
    throw;
  }
  FVarLengthRecordSize = zylVarLengthSlotSize * FVarLengthCount;
  FFixedRecordSize = FStartVarLength;
  FDataRecordSize = FFixedRecordSize + FVarLengthRecordSize;
  FTotalRecordSize = FDataRecordSize + kHeaderSize;
  FIsDataModified = false;
  ClearModifiedFlags();
  if (!FPool || FPool->BlockSize() < static_cast<size_t>(FTotalRecordSize) ||
      FPool->BlockSize() > static_cast<size_t>(FTotalRecordSize) + 64) {
    if (!FPool || FPool->Live() == 0)
      FPool = std::make_unique<TzylRecordPool>(FTotalRecordSize);
    else
      FRetiredPools.push_back(
          std::exchange(FPool, std::make_unique<TzylRecordPool>(FTotalRecordSize)));
  }
}

uint8_t* TzylCommon::GetFieldPointer(PzylRecord ARecord, const TField* Field) const {
  if (!ARecord || !ARecord->Data || !Field) return nullptr;
  int fieldNo = Field->FieldNo();
  if (fieldNo >= 1) {
    if (fieldNo > static_cast<int>(FFieldOfs.size()) || FFieldOfs[fieldNo - 1] < 0) return nullptr;
    return ARecord->Data + FFieldOfs[fieldNo - 1];
  }
  return ARecord->Data + FStartCalculated + Field->Offset();
}

int TzylCommon::GetFieldDataOffset(const TField* Field) const {
  int fieldNo = Field->FieldNo();
  if (fieldNo >= 1)
    return fieldNo <= static_cast<int>(FFieldOfs.size()) ? FFieldOfs[fieldNo - 1] : -1;
  return FStartCalculated + Field->Offset();
}

bool TzylCommon::IsVarLength(const TField* Field) const {
  return Field->FieldNo() >= 1 && (FieldFlags(Field->FieldNo() - 1) & zylFieldVarLength);
}

bool TzylCommon::IsCompressed(const TField* Field) const {
  return Field->FieldNo() >= 1 && (FieldFlags(Field->FieldNo() - 1) & zylFieldCompressed);
}

// ---- record operations

PzylRecord TzylCommon::_InternalAllocRecord() {
  if (!FPool)
    FPool = std::make_unique<TzylRecordPool>(
        static_cast<size_t>(std::max(FTotalRecordSize, kHeaderSize)));
  auto* block = static_cast<uint8_t*>(FPool->Alloc());
  auto* rec = reinterpret_cast<PzylRecord>(block);
  rec->Data = block + kHeaderSize;
  _InternalClearRecord(rec);
  return rec;
}

void TzylCommon::_InternalClearRecord(PzylRecord ARecord) {
  ARecord->RecordNo = -1;
  ARecord->RecordID = -1;
  ARecord->UniqueRecordID = -1;
  ARecord->Flag = 0;
  ARecord->UpdateStatus = usUnmodified;
  ARecord->TransactionLevel = -1;
  ARecord->Tag = 0;
  ARecord->PrevRecordVersion = nullptr;
  if (FDataRecordSize > 0) std::memset(ARecord->Data, 0, static_cast<size_t>(FDataRecordSize));
}

void TzylCommon::_InternalFreeRecord(PzylRecord ARecord, bool FreeVarLengths, bool FreeVersions) {
  // The version chain is walked iteratively: a long chain must not exhaust the stack.
  while (ARecord) {
    if (FreeVarLengths) _InternalFreeVarLengths(ARecord);
    PzylRecord next = nullptr;
    if ((ARecord->Flag & zylRecordFlagStored) && FreeVersions) next = ARecord->PrevRecordVersion;
    ARecord->PrevRecordVersion = nullptr;
    std::memset(ARecord, 0, sizeof(TzylRecord));
    TzylRecordPool* pool = FPool.get();
    if (!pool->Owns(ARecord))
      for (auto& p : FRetiredPools)
        if (p->Owns(ARecord)) pool = p.get();
    pool->Free(ARecord);
    ARecord = next;
  }
}

void TzylCommon::_InternalFreeVarLengths(PzylRecord ARecord) {
  for (int n : FVarLengthFields) {
    uint8_t* slot = ARecord->Data + FFieldOfs[static_cast<size_t>(n)];
    if (PzylVarLength block = GetBlock(slot)) {
      FreeBlock(block);
      SetBlock(slot, nullptr);
      slot[0] = 0;
    }
  }
}

void TzylCommon::_InternalCopyRecordData(PzylRecord Source, PzylRecord Dest) {
  Dest->RecordNo = Source->RecordNo;
  Dest->RecordID = Source->RecordID;
  Dest->UniqueRecordID = Source->UniqueRecordID;
  Dest->UpdateStatus = Source->UpdateStatus;
  Dest->PrevRecordVersion = Source->PrevRecordVersion;
  Dest->TransactionLevel = Source->TransactionLevel;
  Dest->Tag = Source->Tag;
  zylMove(Source->Data, Dest->Data, static_cast<size_t>(FFixedRecordSize));
  for (int n : FVarLengthFields) {
    size_t ofs = static_cast<size_t>(FFieldOfs[static_cast<size_t>(n)]);
    Dest->Data[ofs] = Source->Data[ofs];
  }
}

PzylRecord TzylCommon::_InternalCopyRecord(PzylRecord Source, bool CopyVarLengths) {
  PzylRecord rec = _InternalAllocRecord();
  _InternalCopyRecordData(Source, rec);
  if (CopyVarLengths) _InternalCopyVarLengths(Source, rec);
  return rec;
}

void TzylCommon::_InternalCopyVarLengths(PzylRecord Source, PzylRecord Dest) {
  for (int n : FVarLengthFields) {
    size_t ofs = static_cast<size_t>(FFieldOfs[static_cast<size_t>(n)]);
    uint8_t* d = Dest->Data + ofs;
    const uint8_t* s = Source->Data + ofs;
    if (PzylVarLength block = GetBlock(d)) {
      FreeBlock(block);
      SetBlock(d, nullptr);
      d[0] = 0;
    }
    if (PzylVarLength block = GetBlock(s)) {
      uint32_t len = BlockLength(block);
      SetBlock(d, AllocBlock(std::span<const uint8_t>(BlockData(block), len)));
      d[0] = s[0];
    }
  }
}

void TzylCommon::_InternalTransferRecord(PzylRecord Source, PzylRecord Dest) {
  for (int n : FVarLengthFields) {
    size_t ofs = static_cast<size_t>(FFieldOfs[static_cast<size_t>(n)]);
    uint8_t* d = Dest->Data + ofs;
    uint8_t* s = Source->Data + ofs;
    if (PzylVarLength block = GetBlock(s)) {
      if (PzylVarLength old = GetBlock(d)) FreeBlock(old);
      SetBlock(d, block);
      SetBlock(s, nullptr);
    } else if (zylIndicatorIsNull(s[0])) {
      if (PzylVarLength old = GetBlock(d)) {
        FreeBlock(old);
        SetBlock(d, nullptr);
      }
      d[0] = s[0];
    }
  }
  _InternalCopyRecordData(Source, Dest);
}

PzylVarLength TzylCommon::AllocBlock(uint32_t length) {
  auto* block = static_cast<uint8_t*>(std::calloc(1, size_t{4} + length));
  if (!block) throw std::bad_alloc();
  StoreU32(block, length);
  return block;
}

PzylVarLength TzylCommon::AllocBlock(std::span<const uint8_t> bytes) {
  PzylVarLength block = AllocBlock(static_cast<uint32_t>(bytes.size()));
  if (!bytes.empty()) std::memcpy(BlockData(block), bytes.data(), bytes.size());
  return block;
}

void TzylCommon::FreeBlock(PzylVarLength block) {
  std::free(block);
}

PzylVarLength TzylCommon::ResolveBlock(PzylRecord ARecord, const uint8_t* slot, int) const {
  if (PzylVarLength block = GetBlock(slot)) return block;
  if (ARecord->RecordID < 0) return nullptr;
  PzylRecord stored = RecordAt(ARecord->RecordID);
  if (!stored || stored == ARecord) return nullptr;
  return GetBlock(stored->Data + (slot - ARecord->Data));
}

// Locates a var-length value (the slot's block, or the stored record's) and hands out
// its bytes, decompressed when the field is compressed.
void TzylCommon::VarLengthValue(PzylRecord ARecord, const uint8_t* slot, TField* field,
                                const uint8_t*& value, int& bytes,
                                std::vector<uint8_t>& decompressed) const {
  int fieldIndex = field->FieldNo() - 1;
  PzylVarLength block = ResolveBlock(ARecord, slot, fieldIndex);
  if (!block && ARecord->RecordID < 0) throw EMemTableInvalidRecord(SzylInvalidRecord);
  value = block ? BlockData(block) : slot;
  bytes = block ? static_cast<int>(BlockLength(block)) : 0;
  if (block && (FieldFlags(fieldIndex) & zylFieldCompressed)) {
    decompressed = DecompressValue(nullptr, field,
                                   std::span<const uint8_t>(value, static_cast<size_t>(bytes)));
    value = decompressed.data();
    bytes = static_cast<int>(decompressed.size());
  }
}

// ---- compression of var-length values

std::vector<uint8_t> TzylCommon::CompressFieldBuffer(const TField* Field,
                                                     std::span<const uint8_t> Buffer,
                                                     int& Size) const {
  size_t n = std::min(Buffer.size(), static_cast<size_t>(std::max(Size, 0)));
  switch (Field->DataType()) {
    case ftString:
    case ftFixedChar: {
      size_t len = 0;
      while (len < n && Buffer[len] != 0) ++len;
      n = std::min(n, len + 1);
      break;
    }
    case ftWideString:
    case ftFixedWideChar: {
      size_t chars = 0;
      while (chars * 2 + 1 < n && (Buffer[chars * 2] | Buffer[chars * 2 + 1]) != 0) ++chars;
      n = std::min(n, (chars + 1) * 2);
      break;
    }
    default: break;
  }
  Size = static_cast<int>(n);
  return std::vector<uint8_t>(Buffer.begin(), Buffer.begin() + static_cast<ptrdiff_t>(n));
}

std::vector<uint8_t> TzylCommon::DecompressFieldBuffer(const TField*,
                                                       std::span<const uint8_t> Buffer,
                                                       int& Size) const {
  Size = static_cast<int>(Buffer.size());
  return std::vector<uint8_t>(Buffer.begin(), Buffer.end());
}

std::vector<uint8_t> TzylCommon::CompressValue(TDataSet* ds, TField* Field,
                                               std::span<const uint8_t> bytes) const {
  std::vector<uint8_t> result;
  if (FOwner && FOwner->StoreTransformValue(ds, Field, false, bytes, result)) return result;
  int size = static_cast<int>(bytes.size());
  return CompressFieldBuffer(Field, bytes, size);
}

std::vector<uint8_t> TzylCommon::DecompressValue(TDataSet* ds, TField* Field,
                                                 std::span<const uint8_t> bytes) const {
  std::vector<uint8_t> result;
  if (FOwner && FOwner->StoreTransformValue(ds, Field, true, bytes, result)) return result;
  int size = static_cast<int>(bytes.size());
  return DecompressFieldBuffer(Field, bytes, size);
}

// ---- modified marks

bool TzylCommon::GetModifiedFlag(int i) const {
  TzylStoreLock lock(this);
  if (i < 0 || i >= FFieldCount) throw ERangeError(Format(SzylOutOfRange, {i}));
  return (FFieldFlags[static_cast<size_t>(i)] & zylFieldModified) != 0;
}

void TzylCommon::SetModifiedFlag(int i, bool Value) {
  TzylStoreLock lock(this);
  if (i < 0 || i >= FFieldCount) throw ERangeError(Format(SzylOutOfRange, {i}));
  uint8_t& f = FFieldFlags[static_cast<size_t>(i)];
  f = Value ? (f | zylFieldModified) : (f & ~zylFieldModified);
}

void TzylCommon::ClearModifiedFlags() {
  TzylStoreLock lock(this);
  for (uint8_t& f : FFieldFlags) f &= ~zylFieldModified;
}

bool TzylCommon::_GetRecordFieldModified(PzylRecord ARecord, const TField* Field) const {
  TzylStoreLock lock(this);
  const uint8_t* slot = GetFieldPointer(ARecord, Field);
  return slot && (slot[0] & zylIndicatorModifiedBit);
}

void TzylCommon::_SetRecordFieldModified(PzylRecord ARecord, const TField* Field, bool Value) {
  TzylStoreLock lock(this);
  uint8_t* slot = GetFieldPointer(ARecord, Field);
  if (!slot) return;
  slot[0] = Value ? (slot[0] | zylIndicatorModifiedBit) : (slot[0] & ~zylIndicatorModifiedBit);
}

// ---- attached listeners

int TzylCommon::AttachTable(TzylStoreListener* ATable) {
  TzylStoreLock lock(this);
  for (size_t i = 0; i < FAttachedTables.size(); ++i)
    if (!FAttachedTables[i]) {
      FAttachedTables[i] = ATable;
      return static_cast<int>(i);
    }
  if (IsAnyTableActive()) throw EMemTableError(SzylTableMustBeClosed);
  FAttachedTables.push_back(ATable);
  FAttachMaxCount = static_cast<int32_t>(FAttachedTables.size());
  return static_cast<int>(FAttachedTables.size()) - 1;
}

void TzylCommon::DeAttachTable(const TzylStoreListener* ATable) {
  TzylStoreLock lock(this);
  for (auto& t : FAttachedTables)
    if (t == ATable) t = nullptr;
}

bool TzylCommon::IsAnyTableActive() const {
  for (const TzylStoreListener* t : FAttachedTables)
    if (t && t->StoreListenerOpen()) return true;
  return false;
}

int TzylCommon::AttachCount() const {
  return static_cast<int>(std::count_if(FAttachedTables.begin(), FAttachedTables.end(),
                                        [](const TzylStoreListener* t) { return t != nullptr; }));
}

void TzylCommon::SetAttachMaxCount(int Value) {
  if (Value == FAttachMaxCount) return;
  if (Value <= 0) throw ERangeError(SzylInvalidArgument);
  if (IsAnyTableActive()) throw EMemTableError(SzylTableMustBeClosed);
  TzylStoreLock lock(this);
  FAttachedTables.resize(static_cast<size_t>(Value), nullptr);
  FAttachMaxCount = Value;
}

// ---- telling the listeners

void TzylCommon::NotifyTables(TzylStoreEvent AEvent, const TzylStoreListener* AExcept) {
  TzylStoreLock lock(this);
  size_t n = FAttachedTables.size();
  for (size_t k = 0; k < n; ++k) {
    // A close reaches the last attached first: attachments close before what they share.
    TzylStoreListener* t = FAttachedTables[AEvent == mtseClose ? n - 1 - k : k];
    if (t && t != AExcept) t->StoreEvent(AEvent);
  }
}

void TzylCommon::EmptyTables() {
  TzylStoreLock lock(this);
  NotifyTables(mtseEmptying, nullptr);
  _EmptyStore();
}

void TzylCommon::ReflectToIndexes(const TzylRecordChange& AChange) {
  ReflectToIndexes(std::span<const TzylRecordChange>(&AChange, 1));
}

void TzylCommon::ReflectToIndexes(std::span<const TzylRecordChange> AChanges) {
  TzylStoreLock lock(this);
  // All or nothing: should any listener fail to take a change, every step taken before
  // it is put back.
  TzylChangeJournal journal;
  try {
    for (const TzylRecordChange& change : AChanges)
      for (TzylStoreListener* t : FAttachedTables)
        if (t && t->StoreListenerOpen()) t->StoreRecordChanged(change, journal);
  } catch (...) {
    journal.Undo();
    throw;
  }
}

void TzylChangeJournal::Undo() {
  while (!FEntries.empty()) {
    const TEntry e = FEntries.back();
    FEntries.pop_back();
    switch (e.Kind) {
      case jkFlags:
        *e.First = e.FirstValue;
        *e.Second = e.SecondValue;
        break;
      case jkInserted: e.List->Delete(static_cast<int32_t>(e.Pos)); break;
      case jkDeleted: e.List->Insert(static_cast<int32_t>(e.Pos), e.Item); break;
      case jkRecordNo: static_cast<PzylRecord>(e.Item)->RecordNo = e.Pos; break;
    }
  }
}

// ---- properties

void TzylCommon::SetRecordID(intptr_t v) {
  TzylStoreLock lock(this);
  FRecordID = v;
}
void TzylCommon::SetUniqueRecordID(intptr_t v) {
  TzylStoreLock lock(this);
  FUniqueRecordID = v;
}
void TzylCommon::SetDeletedCount(intptr_t v) {
  TzylStoreLock lock(this);
  FDeletedCount = v;
}

void TzylCommon::SetStandalone(bool v) {
  if (v == FStandalone) return;
  TzylStoreLock lock(this);  // taken only while the store still locks
  if (FAttachedTables.size() > 1) throw EMemTableError(SzylChildrenAttached);
  FStandalone = v;
}

void TzylCommon::SetAutoIncMin(int32_t v) {
  TzylStoreLock lock(this);
  FAutoIncMin = v;
  if (FAutoIncMax < v) FAutoIncMax = v - 1;
}

void TzylCommon::SetAutoIncMax(int32_t v) {
  TzylStoreLock lock(this);
  FAutoIncMax = v;
}

void TzylCommon::SetPerformance(TzylPerformance v) {
  TzylStoreLock lock(this);
  FPerformance = v;
}

void TzylCommon::SetVersioningMode(TzylVersioningMode v) {
  TzylStoreLock lock(this);
  FVersioningMode = v;
}

void TzylCommon::SetEnableVersioning(bool v) {
  TzylStoreLock lock(this);
  FEnableVersioning = v;
}

bool TzylCommon::IsDataModified() const {
  TzylStoreLock lock(this);
  return FIsDataModified;
}

void TzylCommon::SetIsDataModified(bool v) {
  TzylStoreLock lock(this);
  FIsDataModified = v;
}

void TzylCommon::SetCapacity(int32_t) {
  TzylStoreLock lock(this);
}

int32_t TzylCommon::LocaleID() const {
  TzylStoreLock lock(this);
  return FLocaleID;
}

void TzylCommon::SetLocaleID(int32_t v) {
  TzylStoreLock lock(this);
  FLocaleID = v;
  FSortID = (v >> 16) & 0xF;
  FLanguageID = v & 0xFF;
  FSubLanguageID = (v >> 10) & 0x3F;
}

int32_t TzylCommon::LanguageID() const {
  TzylStoreLock lock(this);
  return FLanguageID;
}
void TzylCommon::SetLanguageID(int32_t v) {
  TzylStoreLock lock(this);
  FLanguageID = v;
  _BuildLocaleID();
}
int32_t TzylCommon::SortID() const {
  TzylStoreLock lock(this);
  return FSortID;
}
void TzylCommon::SetSortID(int32_t v) {
  TzylStoreLock lock(this);
  FSortID = v;
  _BuildLocaleID();
}
int32_t TzylCommon::SubLanguageID() const {
  TzylStoreLock lock(this);
  return FSubLanguageID;
}
void TzylCommon::SetSubLanguageID(int32_t v) {
  TzylStoreLock lock(this);
  FSubLanguageID = v;
  _BuildLocaleID();
}

void TzylCommon::_BuildLocaleID() {
  TzylStoreLock lock(this);
  int32_t word = (FSubLanguageID << 10) | FLanguageID;
  FLocaleID = (FSortID << 16) | word;
}

// ---- transactions (the store's part)

void TzylCommon::IncTransactionLevel() {
  TzylStoreLock lock(this);
  ++FTransactionLevel;
}

void TzylCommon::DecTransactionLevel() {
  TzylStoreLock lock(this);
  if (FTransactionLevel > 0) --FTransactionLevel;
}

int32_t TzylCommon::GetTransactionLevel() const {
  TzylStoreLock lock(this);
  return FTransactionLevel;
}

void TzylCommon::Commit() {
  TzylStoreLock lock(this);
  for (int32_t i = 0; i < FRecords.Count(); ++i)
    if (PzylRecord r = RecordAt(i); r && r->TransactionLevel == FTransactionLevel)
      --r->TransactionLevel;
}

void TzylCommon::Rollback() {
  TzylStoreLock lock(this);
  FIsDataModified = false;
  for (int32_t i = 0; i < FRecords.Count(); ++i) {
    PzylRecord head = RecordAt(i);
    while (head && head->TransactionLevel == FTransactionLevel) {
      if (head->UpdateStatus == usUnmodified) break;
      if (head->UpdateStatus == usInserted) {
        DeleteRecord(head);
        _InternalFreeRecord(head, true, true);
        head = nullptr;
        break;
      }
      PzylRecord older = head->PrevRecordVersion;
      if (!older) break;  // changed without a kept version: nothing to go back to
      head->PrevRecordVersion = nullptr;
      _InternalFreeRecord(head, true, false);
      older->RecordID = i;
      FRecords.SetItem(i, older);
      head = older;
    }
    if (head && head->UpdateStatus != usUnmodified) FIsDataModified = true;
  }
}

void TzylCommon::Undo(PzylRecord ARecord) {
  TzylStoreLock lock(this);
  if (!ARecord || ARecord->RecordID < 0) return;
  intptr_t slot = ARecord->RecordID;
  PzylRecord head = RecordAt(slot);
  if (!head) return;
  switch (head->UpdateStatus) {
    case usUnmodified: return;
    case usInserted: ReflectToIndexes({mtiuhDelete, head, nullptr, -1, true, nullptr}); return;
    case usModified:
    case usDeleted: {
      PzylRecord older = head->PrevRecordVersion;
      if (!older) return;
      // One change for the indexes: should the older version not get in (no memory), the
      // newer one stays in as well.
      const intptr_t olderID = older->RecordID;
      older->RecordID = slot;
      const TzylRecordChange swap[] = {{mtiuhDelete, head, nullptr, -1, true, nullptr},
                                       {mtiuhInsert, nullptr, older, -1, true, nullptr}};
      try {
        ReflectToIndexes(swap);
      } catch (...) {
        older->RecordID = olderID;
        throw;
      }
      head->PrevRecordVersion = nullptr;
      FRecords.SetItem(static_cast<int32_t>(slot), older);
      _InternalFreeRecord(head, true, false);
      return;
    }
  }
}

PzylRecord TzylCommon::FindStoredRecord(const void* ARecord, intptr_t AUniqueRecordID) const {
  if (!ARecord) return nullptr;
  if (TzylRecordPool::UsesChunks()) {
    const TzylRecordPool* pool = nullptr;
    if (FPool && FPool->IsBlockStart(ARecord)) pool = FPool.get();
    for (const auto& p : FRetiredPools)
      if (!pool && p->IsBlockStart(ARecord)) pool = p.get();
    if (!pool) return nullptr;
    // The block belongs to the store's memory; its header may be stale, so it is
    // only trusted when the record list agrees.
    TzylRecord header;
    std::memcpy(&header, ARecord, sizeof header);
    if (!(header.Flag & zylRecordFlagStored) || header.RecordID < 0 ||
        header.RecordID >= FRecords.Count())
      return nullptr;
    PzylRecord r = RecordAt(header.RecordID);
    return r == ARecord && (AUniqueRecordID < 0 || r->UniqueRecordID == AUniqueRecordID) ? r
                                                                                         : nullptr;
  }
  for (int32_t i = 0, n = FRecords.Count(); i < n; ++i)
    if (RecordAt(i) == ARecord)
      return AUniqueRecordID < 0 || RecordAt(i)->UniqueRecordID == AUniqueRecordID ? RecordAt(i)
                                                                                   : nullptr;
  return nullptr;
}
