// The CSV format's loading: the line reader, the value reader, the definition section,
// automatic layout and the records (grammar in zylMemCSVStreamFormat.h). The input is
// outside data: every size read from it is checked before it shapes the table, and a
// damaged file ends in an exception with the table usable.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <unordered_map>

#include "db/Fields.h"
#include "formats/zylCSVText.h"
#include "formats/zylFormatLimits.h"
#include "formats/zylMemCSVStreamFormat.h"
#include "rtl/FMTBcd.h"
#include "rtl/Format.h"
#include "rtl/TextEncoding.h"
#include "storage/zylRecordCodec.h"

using namespace zyl;

namespace {
constexpr size_t kBufferSize = size_t{64} * 1024;
constexpr int kMaxFields = kzylMaxLoadFields;
constexpr int kMaxFieldSize = kzylMaxLoadFieldSize;
constexpr int64_t kMaxDeclaredBytes = kzylMaxDeclaredBytes;

constexpr TFieldTypes kStringTypes{ftString,  ftMemo, ftFmtMemo,       ftFixedChar, ftWideString,
                                   ftOraClob, ftGuid, ftFixedWideChar, ftWideMemo,  ftOraInterval};
constexpr TFieldTypes kByteTypes{ftBytes,      ftVarBytes, ftBlob,        ftGraphic,
                                 ftParadoxOle, ftDBaseOle, ftTypedBinary, ftOraBlob};
constexpr TFieldTypes kFloatTypes{ftFloat, ftCurrency, ftBCD, ftFMTBcd, ftSingle, ftExtended};
constexpr TFieldTypes kIntegerTypes{ftSmallint, ftInteger, ftWord,     ftAutoInc,
                                    ftShortint, ftByte,    ftLongWord, ftLargeint};

// Whether s is plain decimal digits ([-]d+, at most 18 digits: no overflow); v its value,
// the same the general integer parser gives for such text.
bool PlainInteger(std::string_view s, int64_t& v) {
  const size_t digits = s.size() - (!s.empty() && s[0] == '-');
  if (digits == 0 || digits > 18) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size();
}

// Whether s is plain decimal text ([-]d+ or [-]d+.d+, '.' the separator); v the nearest
// double, which the general float parser gives for such text too (both round correctly).
bool PlainFloat(std::string_view s, double& v) {
  size_t i = !s.empty() && s[0] == '-', digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (digits == 0) return false;
  if (i < s.size() && s[i] == '.') {
    size_t fraction = 0;
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) ++fraction;
    if (fraction == 0) return false;
  }
  if (i != s.size()) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size();
}

constexpr TFieldTypes kUnsupportedDefTypes = kzylUnsupportedDefTypes;

bool IsTerminator(uint8_t b) {
  return b == 13 || b == 10 || b == 0;
}

constexpr uint64_t kEveryByte = 0x0101010101010101ull, kHighBits = 0x8080808080808080ull;

// Whether a byte of w is zero (exact for the lowest one, which is all a scan needs).
bool HasZeroByte(uint64_t w) {
  return ((w - kEveryByte) & ~w & kHighBits) != 0;
}

// The first terminator in [p, end), or end: eight bytes at a time while none is near.
const uint8_t* FindTerminator(const uint8_t* p, const uint8_t* end) {
  while (end - p >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if (HasZeroByte(w) || HasZeroByte(w ^ (kEveryByte * 10)) || HasZeroByte(w ^ (kEveryByte * 13)))
      break;
    p += 8;
  }
  while (p < end && !IsTerminator(*p)) ++p;
  return p;
}

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  // Plain ASCII runs, eight bytes at a time.
  for (uint64_t w; i + 8 <= s.size(); i += 8) {
    std::memcpy(&w, s.data() + i, 8);
    if (w & kHighBits) break;
  }
  while (i < s.size()) {
    if (static_cast<uint8_t>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    if (IsWtf8SurrogateAt(s, i)) {
      i += 3;
      continue;
    }
    size_t start = i;
    if (Utf8Next(s, i) == ReplacementChar) {
      // A literal U+FFFD is valid too; only a decoding failure counts.
      if (s.compare(start, 3, "\xEF\xBF\xBD") != 0) return false;
    }
  }
  return true;
}

std::string SanitizeUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (IsWtf8SurrogateAt(s, i)) {
      out.append(s.substr(i, 3));
      i += 3;
    } else {
      Utf8Append(out, Utf8Next(s, i));
    }
  }
  return out;
}

TFieldType FindTypeName(const std::string& name) {
  for (int t = ftUnknown; t <= ftSingle; ++t)
    if (SameText(name, FieldTypeName(static_cast<TFieldType>(t))))
      return static_cast<TFieldType>(t);
  return ftUnknown;
}

TFieldKind FindKindName(const std::string& name) {
  for (int k = fkData; k <= fkAggregate; ++k)
    if (SameText(name, FieldKindName(static_cast<TFieldKind>(k))))
      return static_cast<TFieldKind>(k);
  return fkData;
}

bool HasFlag(const std::vector<std::string>& items, size_t from, size_t to, const char* flag) {
  for (size_t i = from; i < to && i < items.size(); ++i)
    if (items[i] == flag) return true;
  return false;
}

[[noreturn]] void RaiseBadDefinition(const std::string& word) {
  throw EMemTableError(Format("Invalid field definition in CSV file. (%s)", {word}));
}
}  // namespace

void TzylCustomCSVStreamFormat::PrepareLoad(TzylCustomMemTable& Table) {
  TzylCustomStreamFormat::PrepareLoad(Table);
  FBuf.assign(kBufferSize, 0);
  FDataset = &Table;
  FBufSize = 0;
  FBufidx = 0;
  FInputEnded = false;
  FLineHandedBack = false;
  FFirstLine = true;
  FRawLine.clear();
  FLine.clear();
  FStreamSize = FWorkStream->Size();
  FProgressCnt = 0;
  UseSettings(FsfLocalFormat.Contains(sfLoadLocalFormat));
}

void TzylCustomCSVStreamFormat::FinishLoad(TzylCustomMemTable& Table) {
  FBuf.clear();
  FBuf.shrink_to_fit();
  FPlans.clear();
  std::string().swap(FRawLine);
  std::string().swap(FLine);
  FDataset = nullptr;
  TzylCustomStreamFormat::FinishLoad(Table);
}

// ---- line reader

bool TzylCustomCSVStreamFormat::FillBuffer() {
  int64_t n = FWorkStream->Read(FBuf.data(), static_cast<int64_t>(FBuf.size()));
  FBufSize = n > 0 ? static_cast<size_t>(n) : 0;
  FBufidx = 0;
  FProgressCnt = (FProgressCnt + 1) % 100;
  if (FProgressCnt == 0 && FStreamSize > 0 && FDataset)
    FDataset->Progress(static_cast<int>(FWorkStream->Position() * 100 / FStreamSize), mtpcLoad);
  return FBufSize > 0;
}

bool TzylCustomCSVStreamFormat::ReadByte(uint8_t& b) {
  if (FBufidx >= FBufSize && !FillBuffer()) return false;
  b = FBuf[FBufidx++];
  return true;
}

bool TzylCustomCSVStreamFormat::PeekByte(uint8_t& b) {
  if (FBufidx >= FBufSize && !FillBuffer()) return false;
  b = FBuf[FBufidx];
  return true;
}

void TzylCustomCSVStreamFormat::DecodeRawLine() {
  if (FsfLocalFormat.Contains(sfLoadAsASCII)) {
    FLine = AsciiToUtf8(FRawLine);
  } else if (FsfLocalFormat.Contains(sfLoadAsUTF16)) {
    std::u16string units(FRawLine.size() / 2, u'\0');
    std::memcpy(units.data(), FRawLine.data(), units.size() * 2);
    FLine = Utf16ToWtf8(units);
  } else {
    // UTF-8, which is also this system's single-byte code page; invalid bytes become
    // U+FFFD so that no field holds broken text. The three-byte form of a lone surrogate
    // stays: it is how a wide field's unpaired unit is written.
    if (IsValidUtf8(FRawLine))
      FLine.swap(FRawLine);
    else
      FLine = SanitizeUtf8(FRawLine);
  }
  // A byte-order mark that other programs put before the first line is not text.
  if (std::exchange(FFirstLine, false) && FLine.starts_with("\xEF\xBB\xBF")) FLine.erase(0, 3);
}

bool TzylCustomCSVStreamFormat::ReadLine() {
  const bool utf16 =
      FsfLocalFormat.Contains(sfLoadAsUTF16) && !FsfLocalFormat.Contains(sfLoadAsASCII);
  for (;;) {
    FRawLine.clear();
    FLine.clear();
    if (FInputEnded) return false;
    bool ended = false;
    if (utf16) {
      // Lines are cut at the 16-bit units CR, LF and NUL.
      uint8_t lo, hi;
      for (;;) {
        if (!ReadByte(lo) || !ReadByte(hi)) {
          ended = true;
          break;
        }
        uint16_t u = static_cast<uint16_t>(lo | (hi << 8));
        if (u == 13 || u == 10 || u == 0) {
          uint8_t p0;
          if (PeekByte(p0) && FBufidx + 1 < FBufSize && FBuf[FBufidx + 1] == 0 && IsTerminator(p0))
            FBufidx += 2;
          break;
        }
        FRawLine += static_cast<char>(lo);
        FRawLine += static_cast<char>(hi);
      }
    } else {
      for (;;) {
        if (FBufidx >= FBufSize && !FillBuffer()) {
          ended = true;
          break;
        }
        const uint8_t* start = FBuf.data() + FBufidx;
        const uint8_t* end = FBuf.data() + FBufSize;
        const uint8_t* p = FindTerminator(start, end);
        FRawLine.append(reinterpret_cast<const char*>(start), static_cast<size_t>(p - start));
        FBufidx = static_cast<size_t>(p - FBuf.data());
        if (p == end) continue;
        ++FBufidx;
        uint8_t next;
        if (PeekByte(next) && IsTerminator(next)) ++FBufidx;
        break;
      }
    }
    // The last line is read even without a line break after it.
    if (ended) {
      FInputEnded = true;
      if (FRawLine.empty()) return false;
    }
    DecodeRawLine();
    if (FOnGetLine) {
      bool eof = false;
      FOnGetLine(this, FLine, eof);
      if (eof) {
        FInputEnded = true;
        FLineHandedBack = true;
        Flptr = 1;
        Felptr = FLine.size();
        return false;
      }
    }
    if (FCommentChar && !FLine.empty() && FLine[0] == FCommentChar) continue;
    Flptr = 1;
    Felptr = FLine.size();
    return true;
  }
}

void TzylCustomCSVStreamFormat::ReadField(bool& Null, std::string& Value) {
  Value.clear();
  bool quoted = false, wasQuoted = false;
  const char q = FCSVQuote, d = FCSVFieldDelimiter, r = FCSVRecordDelimiter;
  for (;;) {
    if (Flptr > Felptr) {
      if (quoted && !FInputEnded && ReadLine()) {
        Value += '\n';
        continue;
      }
      break;
    }
    // Copy a run of ordinary characters at once.
    size_t i = Flptr - 1;
    size_t j = i;
    const char* line = FLine.data();
    if (quoted) {
      const void* at = q ? std::memchr(line + i, q, Felptr - i) : nullptr;
      j = at ? static_cast<size_t>(static_cast<const char*>(at) - line) : Felptr;
    } else {
      // A line holds no NUL (it ends lines), so a quote or record delimiter of code 0
      // matches nothing.
      while (j < Felptr && line[j] != d && line[j] != q && line[j] != r) ++j;
    }
    Value.append(FLine, i, j - i);
    Flptr = j + 1;
    if (j >= Felptr) continue;
    char c = FLine[j];
    ++Flptr;
    if (q && c == q) {
      if (quoted && j + 1 < Felptr && FLine[j + 1] == q) {
        Value += q;
        ++Flptr;
      } else {
        quoted = !quoted;
        wasQuoted = true;
      }
      continue;
    }
    break;  // an unquoted delimiter
  }
  Null = !wasQuoted && Value.empty();
}

// ---- stored names and their mapping

void TzylCustomCSVStreamFormat::ListStoredFieldNames(TzylCustomMemTable& Table, TStrings& List,
                                                     TzylLoadFieldsPass Pass) {
  if (Pass == lfpBeforeDefinition) return ListTableFieldNames(Table, List, FUseFieldDisplayName);
  if (FsfDef.Contains(sfLoadByFieldNo)) return ListTableFieldNames(Table, List, false);
  if (FsfDef.Contains(sfAutoLayoutDef) || FLine.empty() || FsfNoHeader.Contains(sfLoadNoHeader))
    return ListTableFieldNames(Table, List, FUseFieldDisplayName);
  List.Clear();
  Flptr = 1;
  Felptr = FLine.size();
  bool null;
  std::string name;
  while (Flptr <= Felptr) {
    ReadField(null, name);
    List.Add(name);
  }
}

void TzylCustomCSVStreamFormat::MapStoredField(TzylCustomMemTable& Table, const std::string& Name,
                                               TzylLoadFieldsPass Pass, int& FieldIndex,
                                               int ColumnIndex, int ColumnCount) {
  if (Pass != lfpAfterDefinition) return;
  // One lookup table per mapping pass, built on its first column.
  auto& names = FFieldNameMap;
  if (ColumnIndex == 0) {
    names.clear();
    const TFields& fields = Table.Fields();
    for (int i = fields.Count() - 1; i >= 0; --i)
      names[AsciiUpperCase(FUseFieldDisplayName ? fields[i]->DisplayName()
                                                : fields[i]->FieldName())] = i;
  }
  auto it = names.find(AsciiUpperCase(Name));
  FieldIndex = it == names.end() ? -1 : it->second;
  if (ColumnIndex == ColumnCount - 1) names.clear();
}

// ---- definition section

void TzylCustomCSVStreamFormat::ReadFieldLine(TzylCustomMemTable& Table) {
  const std::string& text = FWord;
  size_t eq = text.find('=');
  std::string name = text.substr(0, eq);
  std::vector<std::string> items = CsvSplitItems(
      eq == std::string::npos ? std::string_view{} : std::string_view{text}.substr(eq + 1));
  std::string defaultExpr;
  if (items.size() > 6) {
    defaultExpr = items.back();
    items.pop_back();
  }
  std::string kindName = items.size() >= 6 ? items.back() : "Data";
  const std::string& typeName = items[0];
  TFieldType type = FindTypeName(typeName);
  if (type == ftUnknown || kUnsupportedDefTypes.Contains(type))
    throw EMemTableError(Format("Unknown field type (%s) in CSV file. (%s)", {typeName, FWord}));
  int size = 0;
  if (items.size() > 1 && !items[1].empty() && !TryStrToInt(items[1], size))
    RaiseBadDefinition(FWord);
  int64_t declared = 0;
  for (const auto& def : Table.FieldDefs()) declared += def->Size();
  if (size < 0 || size > kMaxFieldSize || declared + size > kMaxDeclaredBytes ||
      Table.FieldDefs().Count() >= kMaxFields)
    RaiseBadDefinition(FWord);
  const size_t flagsEnd = items.size() >= 6 ? items.size() - 1 : items.size();
  bool required = HasFlag(items, 5, flagsEnd, "REQ");
  TFieldDef* def = Table.FieldDefs().Add(name, type, size, required);
  TField* f = def->CreateField(&Table);
  f->SetFieldKind(FindKindName(kindName));
  if (items.size() > 2) f->SetDisplayLabel(items[2]);
  if (items.size() > 3) f->SetEditMask(items[3]);
  f->SetReadOnly(HasFlag(items, 5, flagsEnd, "RO"));
  int width = 0;
  if (items.size() > 4 && TryStrToInt(items[4], width) && width > 0 && width <= kMaxFieldSize)
    f->SetDisplayWidth(width);
  f->SetDefaultExpression(defaultExpr);
  f->SetVisible(!HasFlag(items, 5, flagsEnd, "INV"));
  if (type == ftAutoInc) Table.SetIgnoreAutoIncPopulation(true);
}

void TzylCustomCSVStreamFormat::ReadIndexLine(TzylCustomMemTable& Table) {
  size_t eq = FWord.find('=');
  std::string name = FWord.substr(0, eq);
  std::vector<std::string> items = CsvSplitItems(
      eq == std::string::npos ? std::string_view{} : std::string_view{FWord}.substr(eq + 1));
  TIndexOptions options;
  if (HasFlag(items, 2, items.size(), "DESC")) options.Include(ixDescending);
  if (HasFlag(items, 2, items.size(), "CASE")) options.Include(ixCaseInsensitive);
  if (HasFlag(items, 2, items.size(), "NONMT")) options.Include(ixNonMaintained);
  if (HasFlag(items, 2, items.size(), "UNIQ")) options.Include(ixUnique);
  Table.IndexDefs().Add(name, items.empty() ? std::string() : items[0], options);
}

void TzylCustomCSVStreamFormat::AutoLayout(TzylCustomMemTable& Table) {
  Table.Close();
  Table.DeleteTable();
  Table.FieldDefs().Clear();
  if (!ReadLine() || FLine.empty()) return;
  const bool header = !FsfNoHeader.Contains(sfLoadNoHeader);
  const TFieldType type = FsfDef.Contains(sfUseWideString) ? ftWideString : ftString;
  const int size = FDefaultStringFieldSize;
  if (size < 0 || size > kMaxFieldSize) RaiseBadDefinition(IntToStr(size));
  bool null;
  std::string value;
  int64_t declared = 0;
  while (Flptr <= Felptr) {
    ReadField(null, value);
    declared += size;
    if (Table.FieldDefs().Count() >= kMaxFields || declared > kMaxDeclaredBytes)
      RaiseBadDefinition(value);
    Table.FieldDefs().Add(header ? value : "Field_" + IntToStr(Table.FieldDefs().Count() + 1), type,
                          size, false);
  }
  Table.Open();
  if (!header) {
    Flptr = 1;
    Felptr = FLine.size();
  }
}

void TzylCustomCSVStreamFormat::ReadDefinition(TzylCustomMemTable& Table) {
  if (FStreamSize - FWorkStream->Position() <= 0) return;
  if (FsfDef.Contains(sfAutoLayoutDef)) return AutoLayout(Table);
  const bool loadDef = FsfDef.Contains(sfLoadDef);
  const bool loadIndexDef = loadDef && FsfIndexDef.Contains(sfLoadIndexDef);
  bool inTable = false, inIndex = false;
  bool null;
  while (ReadLine() && !FLine.empty()) {
    ReadField(null, FWord);
    if (FWord == "@@FILE VERSION@@") {
      std::string version;
      ReadField(null, version);
    } else if (FWord == "@@TABLEDEF START@@") {
      inTable = true;
      if (loadDef) {
        Table.Close();
        Table.DeleteTable();
        Table.FieldDefs().Clear();
      }
    } else if (FWord == "@@TABLEDEF END@@") {
      inTable = false;
      if (loadDef) Table.Open();
    } else if (FWord == "@@INDEXDEF START@@") {
      inIndex = true;
      if (loadIndexDef) {
        Table.DestroyIndexes(false);
        Table.IndexDefs().Clear();
      }
    } else if (FWord == "@@INDEXDEF END@@") {
      inIndex = false;
      if (loadIndexDef && Table.IsOpen()) Table.CreateIndexes();
    } else if (!inTable) {
      Flptr = 1;  // the header or the first record, read again from its start
      return;
    } else if (inIndex) {
      if (loadIndexDef) ReadIndexLine(Table);
    } else if (loadDef) {
      ReadFieldLine(Table);
    }
  }
  FLine.clear();
  Flptr = 1;
  Felptr = 0;
}

// ---- records

// Resolves the straight writes of the loaded fields once per load. A column whose field a
// handler could change between records (the load handlers, the append and post events, the
// field's OnChange) keeps the value-by-value writes.
void TzylCustomCSVStreamFormat::PlanColumns(TzylCustomMemTable& Table) {
  FPlans.clear();
  if (FOnFormatLoadField || Table.OnLoadField() || Table.OnLoadRecord() || Table.BeforeInsert() ||
      Table.AfterInsert() || Table.OnNewRecord() || Table.BeforePost() || Table.AfterPost() ||
      Table.BeforeScroll() || Table.AfterScroll() || Table.OnCalcFields())
    return;
  TzylRecordCodec codec(*Table.Common());
  FPlans.resize(LoadFields.size());
  for (size_t col = 0; col < LoadFields.size(); ++col) {
    const int fi = LoadFields[col];
    if (fi < 0 || fi >= Table.Fields().Count()) continue;
    TField* f = Table.Fields()[fi];
    if (!f->OnChange()) FPlans[col] = codec.PlanStraight(f);
  }
}

// Plain text, integer and float values go straight into the appended record's bytes through
// the record codec (by the column's plan when it has one), followed by the change notice a
// field write gives; whatever the codec leaves to the field (handlers, bounds, other types)
// goes through the field's setter.
void TzylCustomCSVStreamFormat::StoreValue(TzylCustomMemTable& Table, PzylRecord Record,
                                           TField* Field, bool Null, std::string& Text,
                                           size_t Column, TzylStraightPlan* Plan) {
  const TFieldType t = Field->DataType();
  if (t == ftAutoInc && FsfAutoInc.Contains(sfLoadGenerateAutoInc)) return;
  TzylRecordCodec codec(*Table.Common());
  if (Plan && !Plan->Field) Plan = nullptr;
  auto stored = [&](bool Written) {
    if (Written) Table.FieldChanged(Field);
    return Written;
  };
  if (Null) {
    if (!stored(Plan ? codec.WriteNull(Record, *Plan, &Table)
                     : codec.WriteNull(Record, Field, &Table)))
      Field->Clear();
  } else if (kStringTypes.Contains(t)) {
    // Text without an escape character is the value itself.
    if (Text.find(FEscapeChar) != std::string::npos) Text = CsvUnescape(Text, FEscapeChar);
    const std::string& value = Text;
    if (FsfDisplayWidth.Contains(sfLoadDetermineWidth)) {
      int& width = LoadFieldWidths[Column];
      width = std::max(width, static_cast<int>(std::min<size_t>(Utf8Length(value), 1 << 30)));
    }
    if (!stored(Plan ? codec.WriteText(Record, *Plan, value, &Table)
                     : codec.WriteText(Record, Field, value, &Table)))
      Field->SetAsString(value);
  } else if (kByteTypes.Contains(t)) {
    Field->SetAsBytes(CsvDecode6(Text));
  } else if (t == ftBoolean) {
    Field->SetAsBoolean(Text == FCSVTrueString);
  } else if (t == ftBCD || t == ftFMTBcd) {
    TBcd bcd = StrToBcd(Text, FLocalFormat);
    Field->SetData({reinterpret_cast<const uint8_t*>(&bcd), sizeof bcd});
  } else if (kFloatTypes.Contains(t)) {
    double v;
    if (FLocalFormat.DecimalSeparator != '.' || !PlainFloat(Text, v))
      v = StrToFloat(Text, FLocalFormat);
    if (!stored(Plan ? codec.WriteFloat(Record, *Plan, v, &Table)
                     : codec.WriteFloat(Record, Field, v, &Table)))
      Field->SetAsFloat(v);
  } else if (t == ftDate) {
    Field->SetAsDateTime(StrToDate(Text, FLocalFormat));
  } else if (t == ftTime) {
    Field->SetAsDateTime(StrToTime(Text, FLocalFormat));
  } else if (t == ftDateTime) {
    Field->SetAsDateTime(StrToDateTime(Text, FLocalFormat));
  } else {
    // Integers as their field parses text (an error or an empty text goes the field's way).
    int64_t v;
    if (!(kIntegerTypes.Contains(t) && (PlainInteger(Text, v) || TryStrToInt64(Text, v)) &&
          stored(Plan ? codec.WriteInt(Record, *Plan, v, &Table)
                      : codec.WriteInt(Record, Field, v, &Table))))
      Field->SetAsString(Text);
  }
}

void TzylCustomCSVStreamFormat::LoadOneRecord(TzylCustomMemTable& Table) {
  const TFields& fields = Table.Fields();
  const bool allKinds = FsfFieldKind.Contains(sfLoadFieldKind);
  Table.Append();
  try {
    // The appended record, asked again after a handler ran: a handler may end the insert,
    // and then the field's own setter reports it.
    auto insertRecord = [&] {
      return Table.State() == dsInsert ? Table.GetActiveRecord() : nullptr;
    };
    const bool handlers = FOnFormatLoadField || Table.OnLoadField();
    PzylRecord record = insertRecord();
    // A post clears the store's modified marks: each record sets them again.
    for (TzylStraightPlan& plan : FPlans) plan.Marked = false;
    bool null;
    // The definition section's word buffer holds each value: its storage serves every record.
    std::string& text = FWord;
    for (size_t col = 0; Flptr <= Felptr && col < LoadFields.size(); ++col) {
      ReadField(null, text);
      const int fi = LoadFields[col];
      if (fi < 0) continue;
      TField* f = fields[fi];
      if (!allKinds && f->FieldKind() != fkData) continue;
      if (FOnFormatLoadField) FOnFormatLoadField(this, f, null, text);
      if (handlers) record = insertRecord();
      StoreValue(Table, record, f, null, text, col, col < FPlans.size() ? &FPlans[col] : nullptr);
      if (Table.OnLoadField()) Table.OnLoadField()(&Table, fi, f);
    }
    bool accept = true;
    if (Table.OnLoadRecord()) Table.OnLoadRecord()(&Table, accept);
    if (accept) {
      Table.Post();
      Table.SetLoadCount(Table.LoadCount() + 1);
    } else {
      Table.Cancel();
    }
  } catch (...) {
    Table.Cancel();
    throw;
  }
}

void TzylCustomCSVStreamFormat::ReadRecords(TzylCustomMemTable& Table) {
  if (FStreamSize <= 0 || !FsfData.Contains(sfLoadData)) return;
  if (FsfAutoInc.Contains(sfLoadGenerateAutoInc)) Table.SetIgnoreAutoIncPopulation(false);
  Table.ResetAutoInc();
  Table.SetLoadCount(0);
  Table.SetLoadedCompletely(true);
  Table.CheckActive();
  PlanColumns(Table);
  bool useCurrent = FsfNoHeader.Contains(sfLoadNoHeader);
  TzylLoadBudget budget(FStreamSize);
  for (;;) {
    if (LoadLimitReached(Table)) break;
    if (!std::exchange(useCurrent, false)) {
      if (!ReadLine() && !(FLineHandedBack && !FLine.empty())) break;
    } else {
      Flptr = 1;
      Felptr = FLine.size();
    }
    if (!FLine.empty()) {
      budget.Charge(Table.Common()->TotalRecordSize());
      LoadOneRecord(Table);
    }
    if (FLineHandedBack) break;
  }
}
