// Field data: which record a field access goes to, reading and writing values
// inline and out of line, direct writes from variants, modified marks, calculated
// fields and blob streams.
#include <algorithm>
#include <cstring>

#include "db/DBConsts.h"
#include "storage/zylRecordCodec.h"
#include "table/zylMemTable.h"

using namespace zyl;

namespace {
// Routes field access to the right record and moves values in and out of it. The table's state
// picks the record unless an override record is set; TzylRecordCodec then finds the field's slot
// there and reads or writes it. SetFieldData is the checked path for edits, while PopulateField
// and PopulateRecord write variants straight into a given record. A blob stream loads its bytes
// when created, works on that copy and commits changes to the record when destroyed.
PzylRecord AsRecord(TRecordBuffer b) {
  return reinterpret_cast<PzylRecord>(b);
}

bool IsEditState(TDataSetState s) {
  switch (s) {
    case dsEdit:
    case dsInsert:
    case dsSetKey:
    case dsCalcFields:
    case dsFilter:
    case dsNewValue:
    case dsInternalCalc: return true;
    default: return false;
  }
}

}  // namespace

PzylRecord TzylCustomMemTable::GetActiveRecord() {
  TzylStoreLock lock(FCommon);
  return ActiveRecordHeld();
}

// The override comes before the state, so code that sets one reaches its own record even while the
// table browses or calculates. States not listed have no record and give null.
PzylRecord TzylCustomMemTable::ActiveRecordOther() {
  if (FOverrideActiveRecordBuffer) return FOverrideActiveRecordBuffer;
  switch (State()) {
    case dsBrowse: return BrowseRecord();
    case dsEdit:
    case dsInsert:
    case dsNewValue:
    case dsCurValue:
    case dsBlockRead: return AsRecord(ActiveBuffer());
    case dsSetKey: return FKeyRecord;
    case dsCalcFields: return AsRecord(CalcBuffer());
    case dsFilter: return FFilterRecord;
    // The old value is the oldest version: if the stored record links to a second version and that
    // one to a first, the first is returned. A buffer with a negative RecordID, or whose record is
    // not found, stands for itself.
    case dsOldValue: {
      PzylRecord buf = AsRecord(ActiveBuffer());
      if (!buf || buf->RecordID < 0) return buf;
      PzylRecord rec = FCommon->RecordAt(buf->RecordID);
      if (!rec) return buf;
      while (rec->PrevRecordVersion) rec = rec->PrevRecordVersion;
      return rec;
    }
    default: return nullptr;
  }
}

bool TzylCustomMemTable::GetFieldData(TField* field, std::span<uint8_t> buffer) {
  // A closed table has no record to read: the field's value is not null, it is missing.
  if (!FIsOpen) DatabaseError(SDataSetClosed, this);
  // Held even for the table's own edit buffer: another thread may attach a table to the
  // store at any moment, and a post there sets this table's override record and the
  // store-wide modified marks.
  TzylStoreLock lock(FCommon);
  return TzylRecordCodec(*FCommon).Read(ActiveRecordHeld(), field, buffer, this);
}

// The checks run in order: open table, editing state, then read-only. A field without a slot in
// the record is skipped silently before the read-only check.
void TzylCustomMemTable::SetFieldData(TField* field, std::span<const uint8_t> buffer) {
  if (!FIsOpen) DatabaseError(SDataSetClosed, this);
  const TDataSetState state = State();
  TzylStoreLock lock(FCommon);
  if (!IsEditState(state)) DatabaseError(SNotEditing, this);
  PzylRecord rec = ActiveRecordHeld();
  TzylRecordCodec codec(*FCommon);
  uint8_t* slot = codec.Slot(rec, field);
  if (!slot) return;
  // Search keys and calculated values may be written to read-only fields, because neither is an
  // edit of the record's own data.
  if (!FIgnoreReadOnly && (FReadOnly || field->ReadOnly()) && state != dsSetKey &&
      state != dsCalcFields)
    DatabaseError(Format(SFieldReadOnly, {field->DisplayName()}), this);
  // The indicator is written before the validation, which may raise.
  slot[0] = buffer.empty() ? zylIndicatorNullModified : zylIndicatorWritten;
  TFieldKind kind = field->FieldKind();
  if (kind == fkData || kind == fkCalculated || kind == fkInternalCalc) field->Validate(buffer);
  codec.Write(slot, field, buffer, this);
  // Writes into an override record (bulk appends, version edits) concern no
  // control: the record is not the one on screen.
  if (!FOverrideActiveRecordBuffer && state != dsCalcFields && state != dsFilter &&
      state != dsNewValue)
    FieldChanged(field);
}

// Writes without the editing-state, read-only and validation steps of SetFieldData, so the caller
// answers for the choice of record and value. When WriteVariant returns false, the error names the
// field's data type by number.
void TzylCustomMemTable::PopulateField(PzylRecord ARecord, TField* Field, const Variant& Value) {
  TzylStoreLock lock(FCommon);
  if (!TzylRecordCodec(*FCommon).WriteVariant(ARecord, Field, Value, this))
    throw EMemTableError(SzylPopulateFieldPrefix +
                         Format(SzylDatatypeNotSupported, {static_cast<int>(Field->DataType())}));
}

void TzylCustomMemTable::PopulateRecord(PzylRecord ARecord, const std::string& FieldNames,
                                        const Variant& Values) {
  TzylFieldList list;
  list.Build(this, FieldNames);
  PopulateRecord(ARecord, list, Values);
}

// A single value needs exactly one field. An array is matched to the fields by position, and
// values beyond the last field are ignored.
void TzylCustomMemTable::PopulateRecord(PzylRecord ARecord, const TzylFieldList& list,
                                        const Variant& Values) {
  if (VarIsArray(Values) && VarArrayDimCount(Values) > 1) throw EMemTableError(SzylInvalidDimCount);
  if (!VarIsArray(Values)) {
    if (list.Count() > 1) throw EMemTableError(SzylMoreFieldsThanValues);
    if (list.Count() == 0) throw EMemTableError(SzylAtLeastOneField);
    PopulateField(ARecord, list.Fields(0), Values);
    return;
  }
  if (list.Count() == 0) throw EMemTableError(SzylAtLeastOneField);
  // Arrays need not start at 0: with a lower bound of 1, field 0 takes element 1 and field 1 takes
  // element 2.
  int lo = VarArrayLowBound(Values, 1);
  for (int i = 0; i < list.Count(); ++i) PopulateField(ARecord, list.Fields(i), Values.Get(lo + i));
}

const TzylFieldList& TzylCustomMemTable::KeyFieldList(const std::string& FieldNames) {
  // A changed FFieldsGeneration forces a rebuild even for equal names. The new list is built
  // before it replaces the old one, so a failed Build leaves the cache as it was. A rebuild also
  // ends the life of any reference returned earlier.
  if (!FKeyFieldList || FKeyFieldGeneration != FFieldsGeneration || FKeyFieldNames != FieldNames) {
    auto list = std::make_unique<TzylFieldList>();
    list->Build(this, FieldNames);
    FKeyFieldList = std::move(list);
    FKeyFieldNames = FieldNames;
    FKeyFieldGeneration = FFieldsGeneration;
  }
  return *FKeyFieldList;
}

bool TzylCustomMemTable::GetIsIndexField(TField* field) {
  return FCurIndex && FCurIndex->IndexFieldList().IndexOf(field) >= 0;
}

bool TzylCustomMemTable::GetRecordFieldModified(TField* AField, bool AAnyVersion) {
  TzylStoreLock lock(FCommon);
  PzylRecord rec = GetActiveRecord();
  if (FCommon->_GetRecordFieldModified(rec, AField)) return true;
  if (!AAnyVersion || !rec) return false;
  // Older versions are searched too, so a field marked in an earlier version still counts when the
  // newest one lacks the mark.
  for (PzylRecord v = rec->PrevRecordVersion; v; v = v->PrevRecordVersion)
    if (FCommon->_GetRecordFieldModified(v, AField)) return true;
  return false;
}

void TzylCustomMemTable::SetRecordFieldModified(TField* AField, bool AValue) {
  TzylStoreLock lock(FCommon);
  FCommon->_SetRecordFieldModified(GetActiveRecord(), AField, AValue);
}

TUpdateStatus TzylCustomMemTable::UpdateStatus() {
  if (PzylRecord rec = Active() ? GetActiveRecord() : nullptr) return rec->UpdateStatus;
  return TDataSet::UpdateStatus();
}

void TzylCustomMemTable::ClearCalcFields(TRecordBuffer buffer) {
  // Most tables have no calculated fields: then nothing of the store is read.
  if (buffer && CalcFieldsSize() > 0) {
    TzylStoreLock lock(FCommon);
    std::memset(AsRecord(buffer)->Data + FCommon->StartCalculated(), 0,
                static_cast<size_t>(CalcFieldsSize()));
  }
  TDataSet::ClearCalcFields(buffer);
}

void TzylCustomMemTable::CloseBlob(TField* field) {
  if (!FCurIndex) return;
  bool onEntry = FRecNo >= 0 && FRecNo < FCurIndex->Count();
  // A record being edited at a valid position keeps its blob. In an insert without such a
  // position, the buffer's blob is cleared to null below.
  if (onEntry && (!Active() || State() == dsEdit)) return;
  if (!field->IsBlob() || !ActiveBuffer()) return;
  TzylRecordCodec codec(*FCommon);
  if (uint8_t* slot = codec.Slot(AsRecord(ActiveBuffer()), field))
    codec.Clear(slot, field, zylIndicatorNullModified);
}

std::unique_ptr<TStream> TzylCustomMemTable::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  auto* blob = dynamic_cast<TBlobField*>(field);
  if (!blob) DatabaseError(Format(SNotABlobField, {field->DisplayName()}), this);
  return std::make_unique<TzylBlobStream>(blob, mode);
}

// ---- TzylBlobStream

TzylBlobStream::TzylBlobStream(TBlobField* Field, TBlobStreamMode Mode)
    : FField(Field),
      FDataSet(static_cast<TzylCustomMemTable*>(Field->DataSet())),
      FMode(Mode),
      FFieldNo(Field->FieldNo()) {
  TzylCommon* store = FDataSet->Common();
  TzylStoreLock lock(store);
  // Reading skips both checks; the other modes need edit or insert state and a field that is not
  // read-only, unless the table ignores that property.
  if (Mode != bmRead) {
    if (!FDataSet->IgnoreReadOnly() && Field->ReadOnly())
      DatabaseError(Format(SFieldReadOnly, {Field->DisplayName()}), FDataSet);
    if (FDataSet->State() != dsEdit && FDataSet->State() != dsInsert)
      DatabaseError(SNotEditing, FDataSet);
  }
  FWorkBuffer = FDataSet->GetActiveRecord();
  if (!FWorkBuffer) return;
  FpWorkBufferField = store->GetFieldPointer(FWorkBuffer, Field);
  if (!FpWorkBufferField) return;
  if (FWorkBuffer->RecordID >= 0) FTableRecord = store->RecordAt(FWorkBuffer->RecordID);
  // The work record can be the stored one itself; then there is no second copy to fall back on.
  if (FTableRecord == FWorkBuffer) FTableRecord = nullptr;
  if (FTableRecord) FpTableRecordField = store->GetFieldPointer(FTableRecord, Field);
  if (Mode == bmWrite) {
    Truncate();
    return;
  }
  // No block together with a non-null indicator means the buffer does not hold the bytes itself,
  // so they come from the stored record. A null indicator ends here: the stream stays empty
  // instead of showing the stored value.
  PzylVarLength block = TzylCommon::GetBlock(FpWorkBufferField);
  if (!block) {
    if (zylIndicatorIsNull(FpWorkBufferField[0])) return;
    if (FpTableRecordField) block = TzylCommon::GetBlock(FpTableRecordField);
  }
  if (!block) return;
  const uint8_t* bytes = TzylCommon::BlockData(block);
  int64_t length = TzylCommon::BlockLength(block);
  if (FDataSet->OnDecompressBlobStream()) {
    TMemoryStream compressed;
    compressed.WriteBuffer(bytes, length);
    compressed.SetPosition(0);
    // The handler fills this stream through Write; FLoading keeps that from counting as a change,
    // which would make the destructor commit.
    TRestoreOnExit<bool> loading(FLoading, true);
    FDataSet->OnDecompressBlobStream()(FDataSet, compressed, *this);
  } else {
    TMemoryStream::Write(bytes, length);
  }
  SetPosition(0);
}

TzylBlobStream::~TzylBlobStream() {
  if (!FModified) return;
  try {
    Commit();
  } catch (...) {
    // A failed commit must not escape a destructor; the field keeps what it had.
  }
}

int64_t TzylBlobStream::Write(const void* buffer, int64_t count) {
  int64_t n = TMemoryStream::Write(buffer, count);
  if (!FLoading && (FMode == bmWrite || FMode == bmReadWrite)) FModified = true;
  return n;
}

void TzylBlobStream::Truncate() {
  Clear();
  if (FpWorkBufferField) {
    if (PzylVarLength old = TzylCommon::GetBlock(FpWorkBufferField)) TzylCommon::FreeBlock(old);
    // The pointer is cleared right after its block is freed, so the slot does not go on referring
    // to freed memory.
    TzylCommon::SetBlock(FpWorkBufferField, nullptr);
    FpWorkBufferField[0] = zylIndicatorNullModified;
  }
  // Set although nothing has been written yet: a stream opened with bmWrite and closed at once
  // still commits, which leaves the field null.
  FModified = true;
}

void TzylBlobStream::Commit() {
  if (!FpWorkBufferField) return;
  if (PzylVarLength old = TzylCommon::GetBlock(FpWorkBufferField)) TzylCommon::FreeBlock(old);
  TzylCommon::SetBlock(FpWorkBufferField, nullptr);
  PzylVarLength block = nullptr;
  if (FDataSet->OnCompressBlobStream()) {
    TMemoryStream compressed;
    // Earlier writes may have left the position at the end, while the handler has to read from the
    // first byte.
    SetPosition(0);
    FDataSet->OnCompressBlobStream()(FDataSet, *this, compressed);
    if (compressed.Size() > 0)
      block = TzylCommon::AllocBlock(
          std::span<const uint8_t>(compressed.Memory(), static_cast<size_t>(compressed.Size())));
  } else if (Size() > 0) {
    block = TzylCommon::AllocBlock(std::span<const uint8_t>(Memory(), static_cast<size_t>(Size())));
  }
  TzylCommon::SetBlock(FpWorkBufferField, block);
  // An empty result gets no block, so a blob of zero bytes is stored as null.
  FpWorkBufferField[0] = block ? zylIndicatorWritten : zylIndicatorNullModified;
  FField->SetModified(true);
  // The block went into the slot without passing through SetFieldData, so the field change is
  // announced here.
  FDataSet->DataEvent(deFieldChange, reinterpret_cast<intptr_t>(FField));
}
