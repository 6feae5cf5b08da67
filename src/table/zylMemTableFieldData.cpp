// Field data: which record a field access goes to, reading and writing values
// inline and out of line, direct writes from variants, modified marks, calculated
// fields and blob streams.
#include <algorithm>
#include <cstring>

#include "db/DBConsts.h"
#include "rtl/Extended.h"
#include "rtl/FMTBcd.h"
#include "rtl/SqlTimSt.h"
#include "rtl/TextEncoding.h"
#include "table/zylMemTable.h"

namespace {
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

// A variant as a date-time: numbers and dates as they are, anything else parsed as
// text under the process's settings.
TDateTime VariantDateTime(const Variant& v) {
  switch (v.VType()) {
    case varInteger:
    case varSingle:
    case varDouble:
    case varDate: return v.AsDouble();
    default: return StrToDateTime(v.AsString(), FormatSettings);
  }
}
}  // namespace

PzylRecord TzylCustomMemTable::GetActiveRecord() {
  TzylStoreLock lock(FCommon);
  if (FOverrideActiveRecordBuffer) return FOverrideActiveRecordBuffer;
  switch (State()) {
    case dsBrowse:
      return ActiveRecordIndex() < RecordBufferCount() ? AsRecord(ActiveBuffer()) : nullptr;
    case dsEdit:
    case dsInsert:
    case dsNewValue:
    case dsCurValue:
    case dsBlockRead: return AsRecord(ActiveBuffer());
    case dsSetKey: return FKeyRecord;
    case dsCalcFields: return AsRecord(CalcBuffer());
    case dsFilter: return FFilterRecord;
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
  TzylStoreLock lock(FCommon);
  PzylRecord rec = GetActiveRecord();
  uint8_t* slot = FCommon->GetFieldPointer(rec, field);
  if (!slot) return false;
  if (zylIndicatorIsNull(slot[0])) return false;
  if (FCommon->IsVarLength(field)) {
    PzylVarLength block = TzylCommon::GetBlock(slot);
    if (!block) {
      if (rec->RecordID < 0) {
        if (!buffer.empty()) throw EMemTableInvalidRecord(SzylInvalidRecord);
      } else if (PzylRecord stored = FCommon->RecordAt(rec->RecordID)) {
        block = TzylCommon::GetBlock(stored->Data + (slot - rec->Data));
      }
    }
    if (field->IsBlob() || buffer.empty() || !block) return true;
    std::span<const uint8_t> bytes(TzylCommon::BlockData(block), TzylCommon::BlockLength(block));
    std::vector<uint8_t> decompressed;
    if (FCommon->IsCompressed(field)) {
      decompressed = FCommon->DecompressValue(this, field, bytes);
      bytes = decompressed;
    }
    std::memcpy(buffer.data(), bytes.data(), std::min(bytes.size(), buffer.size()));
    return true;
  }
  if (!buffer.empty()) {
    size_t n =
        std::min(static_cast<size_t>(FCommon->GetFieldSize(field->DataType(), field->Size())),
                 buffer.size());
    std::memcpy(buffer.data(), slot + 1, n);
  }
  return true;
}

void TzylCustomMemTable::SetFieldData(TField* field, std::span<const uint8_t> buffer) {
  if (!FIsOpen) DatabaseError(SDataSetClosed, this);
  TzylStoreLock lock(FCommon);
  if (!IsEditState(State())) DatabaseError(SNotEditing, this);
  PzylRecord rec = GetActiveRecord();
  uint8_t* slot = FCommon->GetFieldPointer(rec, field);
  if (!slot) return;
  if (!FIgnoreReadOnly && (FReadOnly || field->ReadOnly()) && State() != dsSetKey &&
      State() != dsCalcFields)
    DatabaseError(Format(SFieldReadOnly, {field->DisplayName()}), this);
  size_t size = static_cast<size_t>(FCommon->GetFieldSize(field->DataType(), field->Size()));
  slot[0] = buffer.empty() ? zylIndicatorNullModified : zylIndicatorWritten;
  TFieldKind kind = field->FieldKind();
  if (kind == fkData || kind == fkCalculated || kind == fkInternalCalc) field->Validate(buffer);
  if (FCommon->IsVarLength(field)) {
    if (PzylVarLength old = TzylCommon::GetBlock(slot)) {
      TzylCommon::FreeBlock(old);
      TzylCommon::SetBlock(slot, nullptr);
    }
    if (!buffer.empty()) {
      std::span<const uint8_t> bytes = buffer.first(std::min(size, buffer.size()));
      if (FCommon->IsCompressed(field))
        TzylCommon::SetBlock(slot,
                             TzylCommon::AllocBlock(FCommon->CompressValue(this, field, bytes)));
      else
        TzylCommon::SetBlock(slot, TzylCommon::AllocBlock(bytes));
    }
  } else if (!buffer.empty()) {
    std::memcpy(slot + 1, buffer.data(), std::min(size, buffer.size()));
  }
  if (field->FieldNo() >= 1) FCommon->MarkFieldModified(field->FieldNo() - 1);
  // Writes into an override record (bulk appends, version edits) concern no
  // control: the record is not the one on screen.
  if (!FOverrideActiveRecordBuffer && State() != dsCalcFields && State() != dsFilter &&
      State() != dsNewValue)
    DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
}

void TzylCustomMemTable::PopulateField(PzylRecord ARecord, TField* Field, const Variant& Value) {
  TzylStoreLock lock(FCommon);
  uint8_t* slot = FCommon->GetFieldPointer(ARecord, Field);
  if (!slot) return;
  TFieldType type = Field->DataType();
  size_t size = static_cast<size_t>(FCommon->GetFieldSize(type, Field->Size()));
  bool varLength = FCommon->IsVarLength(Field);
  if (VarIsNull(Value) || VarIsEmpty(Value)) {
    slot[0] = VarIsEmpty(Value) ? zylIndicatorUnassigned : zylIndicatorNullModified;
    if (varLength) {
      if (PzylVarLength old = TzylCommon::GetBlock(slot)) TzylCommon::FreeBlock(old);
      TzylCommon::SetBlock(slot, nullptr);
    } else {
      std::memset(slot + 1, 0, size);
    }
    return;
  }
  std::vector<uint8_t> bytes(size, 0);
  size_t length = size;
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftGuid:
    case ftOraInterval: {
      std::string text =
          Utf8CutBytes(Value.AsString(), static_cast<size_t>(std::max(Field->Size(), 0)));
      length = std::min(text.size() + 1, size);
      std::memcpy(bytes.data(), text.data(), std::min(text.size(), size));
      if (length > 0) bytes[length - 1] = 0;
      break;
    }
    case ftSmallint:
    case ftWord: StoreI16(bytes.data(), static_cast<int16_t>(Value.AsInteger())); break;
    case ftInteger:
    case ftAutoInc:
    case ftShortint:
    case ftByte: StoreI32(bytes.data(), Value.AsInteger()); break;
    case ftBoolean: StoreI16(bytes.data(), Value.AsBoolean() ? 1 : 0); break;
    case ftFloat:
    case ftCurrency:
    case ftSingle: StoreF64(bytes.data(), Value.AsDouble()); break;
    case ftBCD:
    case ftFMTBcd: {
      TBcd bcd{};
      CurrToBCD(Value.AsCurrency(), bcd, 32, 4);
      std::memcpy(bytes.data(), &bcd, std::min(sizeof bcd, size));
      break;
    }
    case ftDate:
    case ftTime:
    case ftDateTime: {
      TTimeStamp ts = DateTimeToTimeStamp(VariantDateTime(Value));
      if (type == ftDate)
        StoreI32(bytes.data(), ts.Date);
      else if (type == ftTime)
        StoreI32(bytes.data(), ts.Time);
      else
        StoreF64(bytes.data(), static_cast<double>(ts.Date) * MSecsPerDay + ts.Time);
      break;
    }
    case ftWideString:
    case ftFixedWideChar: {
      std::u16string text = Wtf8ToUtf16(Value.AsString());
      if (text.size() > static_cast<size_t>(std::max(Field->Size(), 0)))
        text.resize(static_cast<size_t>(Field->Size()));
      length = std::min(text.size() * 2 + 4, size);
      for (size_t i = 0; i < text.size() && 2 * i + 1 < size; ++i)
        StoreU16(bytes.data() + 2 * i, text[i]);
      break;
    }
    case ftLargeint: StoreI64(bytes.data(), Value.AsInt64()); break;
    case ftLongWord: StoreU32(bytes.data(), static_cast<uint32_t>(Value.AsInt64())); break;
    case ftTimeStamp: {
      TSQLTimeStamp ts = DateTimeToSQLTimeStamp(VariantDateTime(Value));
      std::memcpy(bytes.data(), &ts, std::min(sizeof ts, size));
      break;
    }
    case ftOraTimeStamp:
    case ftTimeStampOffset: {
      TSQLTimeStampOffset ts = DateTimeToSQLTimeStampOffset(VariantDateTime(Value));
      std::memcpy(bytes.data(), &ts, std::min(sizeof ts, size));
      break;
    }
    case ftExtended: DoubleToExtended(Value.AsDouble(), bytes.data()); break;
    default:
      throw EMemTableError(SzylPopulateFieldPrefix +
                           Format(SzylDatatypeNotSupported, {static_cast<int>(type)}));
  }
  slot[0] = zylIndicatorWritten;
  if (Field->FieldNo() >= 1 && varLength) {
    if (PzylVarLength old = TzylCommon::GetBlock(slot)) TzylCommon::FreeBlock(old);
    std::span<const uint8_t> value(bytes.data(), length);
    TzylCommon::SetBlock(
        slot, TzylCommon::AllocBlock(FCommon->IsCompressed(Field)
                                         ? FCommon->CompressValue(this, Field, value)
                                         : std::vector<uint8_t>(value.begin(), value.end())));
  } else {
    std::memcpy(slot + 1, bytes.data(), size);
  }
  if (Field->FieldNo() >= 1) FCommon->MarkFieldModified(Field->FieldNo() - 1);
}

void TzylCustomMemTable::PopulateRecord(PzylRecord ARecord, const std::string& FieldNames,
                                        const Variant& Values) {
  TzylFieldList list;
  list.Build(this, FieldNames);
  PopulateRecord(ARecord, list, Values);
}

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
  int lo = VarArrayLowBound(Values, 1);
  for (int i = 0; i < list.Count(); ++i) PopulateField(ARecord, list.Fields(i), Values.Get(lo + i));
}

const TzylFieldList& TzylCustomMemTable::KeyFieldList(const std::string& FieldNames) {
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
  TzylStoreLock lock(FCommon);
  if (buffer && CalcFieldsSize() > 0)
    std::memset(AsRecord(buffer)->Data + FCommon->StartCalculated(), 0,
                static_cast<size_t>(CalcFieldsSize()));
  TDataSet::ClearCalcFields(buffer);
}

void TzylCustomMemTable::CloseBlob(TField* field) {
  if (!FCurIndex) return;
  bool onEntry = FRecNo >= 0 && FRecNo < FCurIndex->Count();
  if (onEntry && (!Active() || State() == dsEdit)) return;
  if (!field->IsBlob() || !ActiveBuffer()) return;
  uint8_t* slot = FCommon->GetFieldPointer(AsRecord(ActiveBuffer()), field);
  if (!slot) return;
  slot[0] = zylIndicatorNullModified;
  if (PzylVarLength old = TzylCommon::GetBlock(slot)) TzylCommon::FreeBlock(old);
  TzylCommon::SetBlock(slot, nullptr);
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
  if (FTableRecord == FWorkBuffer) FTableRecord = nullptr;
  if (FTableRecord) FpTableRecordField = store->GetFieldPointer(FTableRecord, Field);
  if (Mode == bmWrite) {
    Truncate();
    return;
  }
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
    TzylCommon::SetBlock(FpWorkBufferField, nullptr);
    FpWorkBufferField[0] = zylIndicatorNullModified;
  }
  FModified = true;
}

void TzylBlobStream::Commit() {
  if (!FpWorkBufferField) return;
  if (PzylVarLength old = TzylCommon::GetBlock(FpWorkBufferField)) TzylCommon::FreeBlock(old);
  TzylCommon::SetBlock(FpWorkBufferField, nullptr);
  PzylVarLength block = nullptr;
  if (FDataSet->OnCompressBlobStream()) {
    TMemoryStream compressed;
    SetPosition(0);
    FDataSet->OnCompressBlobStream()(FDataSet, *this, compressed);
    if (compressed.Size() > 0)
      block = TzylCommon::AllocBlock(
          std::span<const uint8_t>(compressed.Memory(), static_cast<size_t>(compressed.Size())));
  } else if (Size() > 0) {
    block = TzylCommon::AllocBlock(std::span<const uint8_t>(Memory(), static_cast<size_t>(Size())));
  }
  TzylCommon::SetBlock(FpWorkBufferField, block);
  FpWorkBufferField[0] = block ? zylIndicatorWritten : zylIndicatorNullModified;
  FField->SetModified(true);
  FDataSet->DataEvent(deFieldChange, reinterpret_cast<intptr_t>(FField));
}
