// The binary format's loading (grammar in zylMemBinaryStreamFormat.h). The stream is
// outside input: every length is checked against what is left before it is allocated, a
// definition cannot ask for more than the format limits allow, and a damaged stream ends in
// EReadError with no half-read record left in the store.
#include <algorithm>
#include <charconv>
#include <cstring>

#include "db/Fields.h"
#include "formats/zylFormatLimits.h"
#include "formats/zylMemBinaryStreamFormat.h"
#include "formats/zylTaggedValues.h"
#include "rtl/Format.h"
#include "rtl/SqlTimSt.h"
#include "rtl/TextEncoding.h"
#include "storage/zylRecordCodec.h"

using namespace zyl;

namespace {
// Tries the names in enum order, and the comparison is exact, case included. A name that matches
// nothing comes back as ftUnknown, which ReadFieldDef turns into an error.
TFieldType FindTypeName(const std::string& name) {
  for (int t = ftUnknown; t <= ftSingle; ++t)
    if (name == FieldTypeName(static_cast<TFieldType>(t))) return static_cast<TFieldType>(t);
  return ftUnknown;
}

// Unlike a type, an unmatched kind is not an error: the field becomes a plain data field.
TFieldKind FindKindName(const std::string& name) {
  for (int k = fkData; k <= fkAggregate; ++k)
    if (name == FieldKindName(static_cast<TFieldKind>(k))) return static_cast<TFieldKind>(k);
  return fkData;
}

// Whether 16 time-stamp bytes (and 4 time-zone bytes when Size is 20) name a real instant.
bool ValidTimeStamp(const uint8_t* Bytes, size_t Size) {
  // Copied out rather than cast, because the bytes carry no alignment guarantee.
  TSQLTimeStamp ts;
  std::memcpy(&ts, Bytes, sizeof ts);
  TDateTime d;
  // The conversion serves as the test; its result is dropped.
  if (!TrySQLTimeStampToDateTime(ts, d)) return false;
  if (Size < 20) return true;
  // The zone is two signed 16-bit numbers after the 16 time-stamp bytes: 5 and 30 pass, 15 and 0
  // do not.
  const int hours = LoadI16(Bytes + 16), minutes = LoadI16(Bytes + 18);
  return hours >= -14 && hours <= 14 && minutes >= -59 && minutes <= 59;
}

// Frees a record read but not (yet) handed to the store, with the versions read for it.
struct TPendingRecord {
  TzylCommon* Store;
  // Null once the store owns the record; StoreLoadedRecord gets this member by reference and
  // clears it.
  PzylRecord Record;
  // Covers the exits by exception as well as a record that OnLoadRecord turns down.
  ~TPendingRecord() {
    if (Record) Store->_InternalFreeRecord(Record, true, true);
  }
};
}  // namespace

// Sets up the reader and settles FileVersion, on which the layout of everything after the
// signature depends. The base step comes first because the reader is built on the work stream it
// prepares.
void TzylCustomBinaryStreamFormat::PrepareLoad(TzylCustomMemTable& Table) {
  TzylCustomStreamFormat::PrepareLoad(Table);
  StreamSize = WorkStream().Size();
  ProgressCnt = 0;
  FColumnTypes.clear();
  FColumnsKnown = false;
  InitIndexDef = false;
  Reader = std::make_unique<TzylTaggedReader>(WorkStream(), FBufferSize);
  // An empty stream holds no table: nothing is read and nothing changes.
  if (Reader->Remaining() == 0) {
    // Zero is the mark by which ReadDefinition and ReadRecords return at once. It is set here
    // because a stream positioned at its end has a size above zero but nothing left to read.
    StreamSize = 0;
    return;
  }
  char signature[4];
  Reader->ReadRaw(signature, 4);
  // The four bytes have no terminating zero, so the length is given explicitly.
  if (std::string_view(signature, 4) != "TPF0") throw EReadError("Invalid stream format");
  // The oldest layout has no version number: its definition list follows the signature directly.
  // Peeking leaves the list tag in place for ReadDefinition.
  if (Reader->PeekTag() == vaList) {
    FileVersion = 100;
  } else {
    FileVersion = Reader->ReadInteger();
    if (FileVersion > kStreamVersion)
      throw EReadError(
          Format("Newer zylMemTable binary stream version (%d) cant be read by this version of the "
                 "software (%d).",
                 {FileVersion, kStreamVersion}));
  }
}

// Drops the load's working state, builds the indexes a loaded definition asked for, then runs the
// base step. An error from the index build is held until the base step is done, so that the table
// is still released, and is rethrown last.
void TzylCustomBinaryStreamFormat::FinishLoad(TzylCustomMemTable& Table) {
  std::exception_ptr error;
  Reader.reset();
  // FFast points into FPlans, so it is emptied first.
  FFast.clear();
  FPlans.clear();
  // The swap gives the buffer's memory back; clear() could keep the capacity of the longest text
  // read.
  std::string().swap(FText);
  try {
    if (InitIndexDef && Table.IsOpen()) Table.CreateIndexes();
  } catch (...) {
    error = std::current_exception();
  }
  InitIndexDef = false;
  Table.SetOverrideActiveRecordBuffer(nullptr);
  TzylCustomStreamFormat::FinishLoad(Table);
  if (error) std::rethrow_exception(error);
}

void TzylCustomBinaryStreamFormat::MapStoredField(TzylCustomMemTable& Table,
                                                  const std::string& Name, TzylLoadFieldsPass Pass,
                                                  int& FieldIndex, int ColumnIndex,
                                                  int ColumnCount) {
  // Columns are matched by position and the name is ignored: stored column 3 goes to field 3.
  FieldIndex = ColumnIndex;
}

// ---- definitions

void TzylCustomBinaryStreamFormat::ReadDefinition(TzylCustomMemTable& Table) {
  // Reads the field list, opens the table on it, then reads the index list. Both lists are read
  // even when the options discard them, since the records come after them in the stream.
  if (StreamSize <= 0) return;
  const bool loadDef = FsfDef.Contains(sfLoadDef);
  const bool loadIndexDef = loadDef && FsfIndexDef.Contains(sfLoadIndexDef);
  Reader->ReadListBegin();
  bool any = false;
  struct OpenAfter {
    TzylCustomMemTable& Table;
    bool& Any;
    bool LoadDef;
    // Matters when reading fails after ReadFieldDef has deleted the old table: the table is
    // reopened with the fields defined so far. Errors are swallowed because an exception leaving a
    // destructor during unwinding ends the program. After a normal run the table is already open
    // and nothing happens.
    ~OpenAfter() {
      try {
        if (Any && LoadDef && !Table.Active()) Table.Open();
      } catch (...) {
      }
    }
  } openAfter{Table, any, loadDef};
  while (!Reader->EndOfList()) {
    // The first field clears the old table, so an empty field list leaves it as it was.
    ReadFieldDef(Table, !any);
    any = true;
  }
  // Opened here as well as in the guard, so that a failure to open reaches the caller.
  if (any && loadDef) Table.Open();
  if (FileVersion >= 200) {
    Reader->ReadListBegin();
    bool first = true;
    while (!Reader->EndOfList()) {
      ReadIndexDef(Table, first);
      first = false;
    }
  }
  if (!loadIndexDef) InitIndexDef = false;
}

// Reads one field definition and, with sfLoadDef, adds it to the table. The column's type is kept
// in either case, because the records cannot be decoded or skipped without it.
void TzylCustomBinaryStreamFormat::ReadFieldDef(TzylCustomMemTable& Table, bool First) {
  const bool loadDef = FsfDef.Contains(sfLoadDef);
  if (First && loadDef) {
    Table.Close();
    Table.DeleteTable();
    Table.FieldDefs().Clear();
  }
  const std::string name = Reader->ReadString();
  const std::string typeName = Reader->ReadString();
  const int size = Reader->ReadInteger();
  const std::string label = Reader->ReadString();
  const std::string mask = Reader->ReadString();
  const int width = Reader->ReadInteger();
  const bool required = Reader->ReadBoolean();
  const bool readOnly = Reader->ReadBoolean();
  // The kind arrives with version 250 and the default expression with the versions after it, so a
  // version 250 stream has the first and not the second. The two comparisons differ on purpose.
  const std::string kind = FileVersion >= 250 ? Reader->ReadString() : std::string("Data");
  const std::string defaultExpr = FileVersion > 250 ? Reader->ReadString() : std::string();
  const TFieldType type = FindTypeName(typeName);
  // Checked even when the definition is not loaded, since the type also decides how the column's
  // values are read.
  if (type == ftUnknown || kzylUnsupportedDefTypes.Contains(type))
    throw EMemTableError(Format("Unknown field type (%s)", {typeName}));
  if (FColumnTypes.size() >= static_cast<size_t>(kzylMaxLoadFields))
    TzylTaggedReader::RaiseInvalidValue();
  // Must stay ahead of the return below: PlanColumns and ReadVersion take the number of columns
  // from this list.
  FColumnTypes.push_back(type);
  FColumnsKnown = true;
  if (!loadDef) return;
  // Summed in 64 bits, as 4096 fields of 1 << 20 would overflow an int. The total may reach 64 <<
  // 20: 64 fields of the largest size pass, and one more of size 1 is refused.
  int64_t declared = size;
  for (const auto& def : Table.FieldDefs()) declared += def->Size();
  if (size < 0 || size > kzylMaxLoadFieldSize || declared > kzylMaxDeclaredBytes)
    TzylTaggedReader::RaiseInvalidValue();
  TFieldDef* def = Table.FieldDefs().Add(name, type, size, required);
  TField* f = def->CreateField(&Table);
  f->SetFieldKind(FindKindName(kind));
  f->SetDisplayLabel(label);
  f->SetEditMask(mask);
  f->SetReadOnly(readOnly);
  // A width out of range is passed over instead of ending the load, and the field keeps the one it
  // has.
  if (width > 0 && width <= kzylMaxLoadFieldSize) f->SetDisplayWidth(width);
  f->SetDefaultExpression(defaultExpr);
  if (type == ftAutoInc) Table.SetIgnoreAutoIncPopulation(true);
}

void TzylCustomBinaryStreamFormat::ReadIndexDef(TzylCustomMemTable& Table, bool First) {
  const bool load = FsfDef.Contains(sfLoadDef) && FsfIndexDef.Contains(sfLoadIndexDef);
  // Existing indexes go when the first stored one arrives, so an empty list leaves them alone.
  // InitIndexDef then tells FinishLoad to build the new ones, after the records are in.
  if (First && load) {
    Table.DestroyIndexes(false);
    Table.IndexDefs().Clear();
    InitIndexDef = true;
  }
  const std::string name = Reader->ReadString();
  const std::string fields = Reader->ReadString();
  Reader->ReadString();  // the display name
  // Four booleans in fixed order, each read whether or not the definition is kept.
  TIndexOptions options;
  if (Reader->ReadBoolean()) options.Include(ixDescending);
  if (Reader->ReadBoolean()) options.Include(ixCaseInsensitive);
  if (Reader->ReadBoolean()) options.Include(ixNonMaintained);
  if (Reader->ReadBoolean()) options.Include(ixUnique);
  if (!load) return;
  if (Table.IndexDefs().Count() >= kzylMaxLoadFields) TzylTaggedReader::RaiseInvalidValue();
  Table.IndexDefs().Add(name, fields, options);
}

// Replaces the column types taken from the definition. They are gathered in a local list and moved
// over after the end mark, so a damaged header leaves the earlier types in place.
void TzylCustomBinaryStreamFormat::ReadTypeHeader() {
  Reader->ReadListBegin();
  const int count = Reader->ReadInteger();
  if (count < 0 || count > kzylMaxLoadFields) TzylTaggedReader::RaiseInvalidValue();
  std::vector<TFieldType> types;
  for (int i = 0; i < count; ++i) {
    const int t = Reader->ReadInteger();
    // The range is checked before the number is cast to the enum.
    if (t < ftUnknown || t > ftSingle) TzylTaggedReader::RaiseInvalidValue();
    types.push_back(static_cast<TFieldType>(t));
  }
  Reader->ReadListEnd();
  FColumnTypes = std::move(types);
  FColumnsKnown = true;
}

// ---- records

TFieldType TzylCustomBinaryStreamFormat::StoredType(TzylCustomMemTable& Table,
                                                    size_t Column) const {
  // The stream's own types come first; the table's field at the same position stands in when the
  // stream gave none for the column.
  if (Column < FColumnTypes.size()) return FColumnTypes[Column];
  if (Column < static_cast<size_t>(Table.Fields().Count()))
    return Table.Fields()[static_cast<int>(Column)]->DataType();
  TzylTaggedReader::RaiseInvalidValue();
}

void TzylCustomBinaryStreamFormat::ReadRecords(TzylCustomMemTable& Table) {
  if (StreamSize <= 0) return;
  Table.CheckActive();
  TTempStateGuard insertState(Table, dsInsert);
  // Comes before the records, whose stored values then raise the maximum again in ReadValue and
  // ReadFastRecord.
  Table.ResetAutoInc();
  TzylCommon* store = Table.Common();
  if (store->DataRecordSize() > 0) {
    // Estimates the record count from the stream size plus 2 percent: 1,000,000 bytes at 100 a
    // record give 10,000 + 200, added to the records already present. An estimate outside the
    // 32-bit range is not used.
    const int64_t e = StreamSize / store->DataRecordSize();
    const int64_t capacity = Table.RecordCount() + e + e / 50;
    if (capacity > 0 && capacity < INT32_MAX) store->SetCapacity(static_cast<int32_t>(capacity));
  }
  // Must precede PlanColumns, which sizes its plans by the types this may replace.
  if (FsfDataTypeHeader.Contains(sfLoadDataTypeHeader)) ReadTypeHeader();
  Table.SetLoadCount(0);
  // Assumed complete until LoadLimitReached says otherwise.
  Table.SetLoadedCompletely(true);
  Reader->ReadListBegin();
  PlanColumns(Table);
  PlanFastColumns();
  TzylOverrideRecordScope active(Table, nullptr);
  // A stream of up to 65,536 bytes gets the minimum of 256 MiB; one of 100,000 bytes gets
  // 409,600,000.
  FBudget = TzylLoadBudget(StreamSize);
  while (!Reader->EndOfList()) {
    // Reports once per 100 turns of the loop. The division below is by a StreamSize above zero,
    // which the first check of this method ensures.
    ProgressCnt = (ProgressCnt + 1) % 100;
    if (ProgressCnt == 0)
      Table.Progress(static_cast<int>(Reader->Position() * 100 / StreamSize), mtpcLoad);
    if (LoadLimitReached(Table)) return;
    // The result is not needed: a record that was turned down is already freed, and the loop goes
    // on.
    ReadOneRecord(Table);
  }
}

// Resolves the straight writes of the loaded fields once. A load with record or field
// handlers keeps the field-by-field writes: a handler may change a field between records.
void TzylCustomBinaryStreamFormat::PlanColumns(TzylCustomMemTable& Table) {
  FPlans.clear();
  // Empty plans also switch off the in-place decoding, because PlanFastColumns gives up without
  // them.
  if (Table.OnLoadRecord() || Table.OnLoadField()) return;
  TzylRecordCodec codec(*Table.Common());
  const size_t columns =
      FColumnsKnown ? FColumnTypes.size() : static_cast<size_t>(Table.Fields().Count());
  // Sized once, before PlanFastColumns stores pointers to the elements; growing it later would
  // leave those pointers dangling.
  FPlans.resize(columns);
  for (size_t col = 0; col < columns && col < LoadFields.size(); ++col)
    if (LoadFields[col] >= 0) FPlans[col] = codec.PlanStraight(Table.Fields()[LoadFields[col]]);
}

// Reads one record with its older versions and hands it to the store; false means OnLoadRecord
// turned it down. The in-place decoding is tried first, and since it consumes nothing on failure,
// the general path starts from the same byte.
bool TzylCustomBinaryStreamFormat::ReadOneRecord(TzylCustomMemTable& Table) {
  TzylCommon* store = Table.Common();
  // Charged before the allocation, so a load over its budget stops without making the record.
  FBudget.Charge(store->TotalRecordSize());
  TPendingRecord pending{store, store->_InternalAllocRecord()};
  PzylRecord rec = pending.Record;
  rec->Flag |= zylRecordFlagStored;
  if (!FFast.empty()) {
    if (ReadFastRecord(*store, rec)) return StoreLoadedRecord(Table, pending.Record);
    store->_InternalClearRecord(rec);  // values the in-place decoding left: read again below
    rec->Flag |= zylRecordFlagStored;
  }
  // The fields now work on this record, so setters called from ReadValue and the handlers reach
  // it.
  Table.SetOverrideActiveRecordBuffer(rec);
  if (FileVersion >= 230) Reader->ReadListBegin();
  ReadVersion(Table, rec, true);
  if (FileVersion >= 230) {
    PzylRecord last = rec;
    // From version 230 a record is a list holding the current version and then the older ones,
    // chained in that order through PrevRecordVersion. Each counts against the budget like a
    // record of its own.
    while (!Reader->EndOfList()) {
      FBudget.Charge(store->TotalRecordSize());
      PzylRecord older = store->_InternalAllocRecord();
      older->Flag |= zylRecordFlagStored;
      // Linked before it is read: if ReadVersion raises, the pending record frees this version
      // with the chain.
      last->PrevRecordVersion = older;
      last = older;
      Table.SetOverrideActiveRecordBuffer(older);
      ReadVersion(Table, older, false);
    }
  }
  // Back to the current version, since the loop may have left the oldest one active for
  // OnLoadRecord.
  Table.SetOverrideActiveRecordBuffer(rec);
  bool accept = true;
  if (Table.OnLoadRecord()) Table.OnLoadRecord()(&Table, accept);
  // Cleared before the return below, where the record is freed and the table must no longer point
  // to it.
  Table.SetOverrideActiveRecordBuffer(nullptr);
  if (!accept) return false;
  return StoreLoadedRecord(Table, pending.Record);
}

// Moves a finished record into the store. Pending is set to null once the store has the record, so
// the caller's guard does not free it a second time.
bool TzylCustomBinaryStreamFormat::StoreLoadedRecord(TzylCustomMemTable& Table,
                                                     PzylRecord& Pending) {
  TzylCommon* store = Table.Common();
  PzylRecord rec = Pending;
  const TUpdateStatus status = rec->UpdateStatus;
  try {
    store->AppendRecord(rec);  // no memory for the record list: the record is freed
  } catch (const EMemTableFatalError&) {
    Pending = nullptr;  // the counter limit is reported after the record is stored
    throw;
  }
  Pending = nullptr;
  // Puts back the status read from the stream, whatever the append set.
  rec->UpdateStatus = status;
  if (status == usDeleted) store->SetDeletedCount(store->DeletedCount() + 1);
  Table.SetLoadCount(Table.LoadCount() + 1);
  return true;
}

// Reads the status and the columns of one version into its record. Current is true for the newest
// version, the one for which OnLoadField is raised.
void TzylCustomBinaryStreamFormat::ReadVersion(TzylCustomMemTable& Table, PzylRecord Version,
                                               bool Current) {
  // Streams before version 230 carry no status.
  Version->UpdateStatus = usUnmodified;
  if (FileVersion >= 230) {
    const int status = Reader->ReadInteger();
    if (status < usUnmodified || status > usDeleted) TzylTaggedReader::RaiseInvalidValue();
    Version->UpdateStatus = static_cast<TUpdateStatus>(status);
  }
  const size_t columns =
      FColumnsKnown ? FColumnTypes.size() : static_cast<size_t>(Table.Fields().Count());
  for (size_t col = 0; col < columns; ++col) {
    const int fi = col < LoadFields.size() ? LoadFields[col] : -1;
    TField* f = fi >= 0 ? Table.Fields()[fi] : nullptr;
    // Before version 249 there is no null flag and a value follows for each column.
    const bool null = FileVersion >= 249 ? Reader->ReadBoolean() : false;
    if (!f) {
      // The value of a column without a field must still be consumed, or the next column would
      // start in the wrong place.
      if (!null) SkipValue(StoredType(Table, col));
      continue;
    }
    TzylStraightPlan* plan = col < FPlans.size() ? &FPlans[col] : nullptr;
    TzylRecordCodec codec(*Table.Common());
    // The codec returns false when it leaves the write to the field; Clear then does it. ReadValue
    // uses its setters in the same way.
    if (!null)
      ReadValue(Table, Version, f, col, plan);
    else if (!(plan ? codec.WriteNull(Version, *plan, &Table)
                    : codec.WriteNull(Version, f, &Table)))
      f->Clear();
    if (Current && Table.OnLoadField()) Table.OnLoadField()(&Table, fi, f);
  }
}

// Plain values go straight into the version's bytes through the record codec; whatever the
// codec leaves to the field (handlers, bounds, conversions) goes through the field's setter.
void TzylCustomBinaryStreamFormat::ReadValue(TzylCustomMemTable& Table, PzylRecord Version,
                                             TField* Field, size_t Column, TzylStraightPlan* Plan) {
  const bool measure =
      FsfDisplayWidth.Contains(sfLoadDetermineWidth) && Column < LoadFieldWidths.size();
  auto grow = [&](size_t width) {
    // Capped at 1 << 30 so that the width fits an int.
    LoadFieldWidths[Column] =
        std::max(LoadFieldWidths[Column], static_cast<int>(std::min<size_t>(width, 1 << 30)));
  };
  TzylRecordCodec codec(*Table.Common());
  switch (zylBinaryValueOf(Field->DataType(), FileVersion)) {
    case TzylBinaryValue::Integer: {
      const int32_t v = Reader->ReadInteger();
      if (!(Plan ? codec.WriteInt(Version, *Plan, v, &Table)
                 : codec.WriteInt(Version, Field, v, &Table)))
        Field->SetAsInteger(v);
      // Keeps the highest value met: 5, 9, 7 leave 9 if the maximum started lower.
      if (Field->DataType() == ftAutoInc && v > Table.Common()->AutoIncMax())
        Table.Common()->SetAutoIncMax(v);
      return;
    }
    case TzylBinaryValue::Boolean: return Field->SetAsBoolean(Reader->ReadBoolean());
    case TzylBinaryValue::Float: {
      const double v = Reader->ReadDouble();
      if (!(Plan ? codec.WriteFloat(Version, *Plan, v, &Table)
                 : codec.WriteFloat(Version, Field, v, &Table)))
        Field->SetAsFloat(v);
      return;
    }
    case TzylBinaryValue::Currency:
      // Scaled to whole ten-thousandths: 12.5 becomes 125000.
      return Field->SetAsCurrency(
          Currency::FromScaled(zylExtendedToScaled(Reader->ReadFloat(), 10000)));
    case TzylBinaryValue::DateTime: return Field->SetAsDateTime(Reader->ReadDouble());
    case TzylBinaryValue::LargeInt: {
      // Uses ReadFloat, not ReadDouble, because a double holds whole numbers exactly only up to
      // 2^53.
      const int64_t v = zylExtendedToScaled(Reader->ReadFloat(), 1);
      if (!(Plan ? codec.WriteInt(Version, *Plan, v, &Table)
                 : codec.WriteInt(Version, Field, v, &Table)))
        Field->SetAsLargeInt(v);
      return;
    }
    case TzylBinaryValue::Bytes: {
      const int32_t n = Reader->ReadInteger();
      if (n < 0) TzylTaggedReader::RaiseInvalidValue();
      // Comes before the allocation, so a huge count in a short stream is refused without asking
      // for the memory.
      Reader->CheckAvailable(static_cast<uint64_t>(n));
      std::vector<uint8_t> bytes(static_cast<size_t>(n));
      Reader->ReadRaw(bytes.data(), bytes.size());
      if (measure) grow(bytes.size());
      if (Field->DataType() == ftByte) {
        // The bytes go in raw through SetData, so the count must equal the field's size exactly.
        if (bytes.size() != static_cast<size_t>(Field->DataSize()))
          TzylTaggedReader::RaiseInvalidValue();
        return Field->SetData(bytes);
      }
      return Field->SetAsBytes(bytes);
    }
    case TzylBinaryValue::TimeStamp:
    case TzylBinaryValue::TimeStampOffset: {
      const size_t n = Field->DataType() == ftTimeStamp ? 16 : 20;
      // The buffer covers the field's whole data size, with zeros after the 16 or 20 bytes read.
      std::vector<uint8_t> bytes(std::max<size_t>(n, static_cast<size_t>(Field->DataSize())), 0);
      Reader->ReadRaw(bytes.data(), n);
      if (!ValidTimeStamp(bytes.data(), n)) TzylTaggedReader::RaiseInvalidValue();
      return Field->SetData(bytes);
    }
    case TzylBinaryValue::FloatText: {
      // Written as the shortest exact text; any other text is read as the field reads it.
      const std::string text = Reader->ReadString();
      double v = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
      // The number must use up the whole text: "1.5" is taken here, while "1,5" stops at the comma
      // and goes to SetAsString.
      if (ec == std::errc() && end == text.data() + text.size()) return Field->SetAsFloat(v);
      return Field->SetAsString(text);
    }
    case TzylBinaryValue::WideString:
    case TzylBinaryValue::Text: {
      // One buffer serves all text values of the load, which saves an allocation per value;
      // FinishLoad frees it.
      std::string& text = FText;
      Reader->ReadString(text);
      // Measured in UTF-16 units, not bytes: "é" takes two bytes in UTF-8 and counts as one.
      if (measure) grow(Utf8ToUtf16(text).size());
      if (!(Plan ? codec.WriteText(Version, *Plan, text, &Table)
                 : codec.WriteText(Version, Field, text, &Table)))
        Field->SetAsString(text);
      return;
    }
  }
}

// Passes over one value by its stored type. It must consume exactly what ReadValue would; byte
// blocks and time stamps are untagged raw data, so their lengths are worked out here.
void TzylCustomBinaryStreamFormat::SkipValue(TFieldType Type) {
  switch (zylBinaryValueOf(Type, FileVersion)) {
    case TzylBinaryValue::Bytes: {
      const int32_t n = Reader->ReadInteger();
      if (n < 0) TzylTaggedReader::RaiseInvalidValue();
      Reader->CheckAvailable(static_cast<uint64_t>(n));
      // Read in pieces of at most 65,536 bytes, so a large value needs no buffer of its size:
      // 150,000 bytes go as 65,536, 65,536 and 18,928. A count of zero skips the loop.
      std::vector<uint8_t> chunk(std::min<size_t>(static_cast<size_t>(n), 65536));
      for (size_t left = static_cast<size_t>(n); left > 0;) {
        const size_t k = std::min(left, chunk.size());
        Reader->ReadRaw(chunk.data(), k);
        left -= k;
      }
      return;
    }
    case TzylBinaryValue::TimeStamp:
    case TzylBinaryValue::TimeStampOffset: {
      uint8_t raw[20];
      Reader->ReadRaw(raw, Type == ftTimeStamp ? 16 : 20);
      return;
    }
    default: Reader->SkipValue();
  }
}
