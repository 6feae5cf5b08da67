// The CSV format: properties, settings, and saving (grammar in the header).
#include "formats/zylMemCSVStreamFormat.h"

#include <cmath>

#include "db/Fields.h"
#include "formats/zylCSVText.h"
#include "rtl/FMTBcd.h"

namespace {
constexpr TFieldTypes kStringTypes{ftString,  ftMemo, ftFmtMemo,       ftFixedChar, ftWideString,
                                   ftOraClob, ftGuid, ftFixedWideChar, ftWideMemo,  ftOraInterval};
constexpr TFieldTypes kByteTypes{ftBytes,      ftVarBytes, ftBlob,        ftGraphic,
                                 ftParadoxOle, ftDBaseOle, ftTypedBinary, ftOraBlob};
constexpr TFieldTypes kFloatTypes{ftFloat, ftCurrency, ftBCD, ftFMTBcd, ftSingle};

// Text of a float that reads back as the same value: 15 significant digits when they
// suffice, else 17.
std::string ExactFloatText(double v, const TFormatSettings& fs) {
  std::string text = FloatToStrF(v, ffGeneral, 15, 0, fs);
  double back;
  if (std::isfinite(v) && (!TryStrToFloat(text, back, fs) || back != v))
    text = FloatToStrF(v, ffGeneral, 17, 0, fs);
  return text;
}

// The long time format; milliseconds, when there are any, follow the seconds, so that a
// time reads back exactly.
std::string TimeText(TDateTime t, const TFormatSettings& fs) {
  int h, n, s, ms;
  DecodeTime(t, h, n, s, ms);
  if (ms == 0) return FormatDateTime(fs.LongTimeFormat, t, fs);
  std::string format = fs.LongTimeFormat;
  size_t sec = format.find("ss");
  if (sec == std::string::npos) sec = format.find("SS");
  if (sec == std::string::npos)
    format += ".zzz";
  else
    format.insert(sec + 2, ".zzz");
  return FormatDateTime(format, t, fs);
}

void AppendDefQuoted(std::string& out, const std::string& v) {
  CsvAppendQuoted(out, v, '"');
}
}  // namespace

TzylCustomCSVStreamFormat::TzylCustomCSVStreamFormat(TComponent* AOwner)
    : TzylCustomStreamFormat(AOwner), FLocalFormat(FFormatSettings) {}

TzylCustomCSVStreamFormat::~TzylCustomCSVStreamFormat() = default;

void TzylCustomCSVStreamFormat::Assign(const TzylCustomStreamFormat& Source) {
  if (auto* csv = dynamic_cast<const TzylCustomCSVStreamFormat*>(&Source)) {
    FCSVQuote = csv->FCSVQuote;
    SetCSVFieldDelimiter(csv->FCSVFieldDelimiter);
    FCSVRecordDelimiter = csv->FCSVRecordDelimiter;
    FCSVTrueString = csv->FCSVTrueString;
    FCSVFalseString = csv->FCSVFalseString;
    FsfLocalFormat = csv->FsfLocalFormat;
    FsfPlaceHolders = csv->FsfPlaceHolders;
  }
  TzylCustomStreamFormat::Assign(Source);
}

// The settings in force: FormatSettings itself, or a copy with the neutral separators and
// formats that read back the same on any system.
void TzylCustomCSVStreamFormat::UseSettings(bool local) {
  FLocalFormat = FFormatSettings;
  if (local) return;
  FLocalFormat.DateSeparator = '/';
  FLocalFormat.TimeSeparator = ':';
  FLocalFormat.ThousandSeparator = ',';
  FLocalFormat.DecimalSeparator = '.';
  FLocalFormat.ShortDateFormat = "dd/mm/yyyy";
  FLocalFormat.ShortTimeFormat = "HH:nn:ss";
  FLocalFormat.LongTimeFormat = "HH:nn:ss";
  FLocalFormat.CurrencyString.clear();
  FLocalFormat.CurrencyFormat = 0;
  FLocalFormat.NegCurrFormat = 1;
}

void TzylCustomCSVStreamFormat::PrepareSave(TzylCustomMemTable& Table) {
  if (FsfDeltas.Contains(sfSaveDeltas))
    throw EMemTableError("Saving deltas is supported only in binary format.");
  TzylCustomStreamFormat::PrepareSave(Table);
  UseSettings(FsfLocalFormat.Contains(sfSaveLocalFormat));
}

void TzylCustomCSVStreamFormat::WriteLine(const std::string& Text) {
  std::string line;
  line.reserve(Text.size() + 2);
  line = Text;
  line += "\r\n";
  FWorkStream->WriteBuffer(line.data(), static_cast<int64_t>(line.size()));
}

void TzylCustomCSVStreamFormat::ListTableFieldNames(TzylCustomMemTable& Table, TStrings& List,
                                                    bool UseDisplayNames) {
  List.Clear();
  for (TField* f : Table.Fields()) List.Add(UseDisplayNames ? f->DisplayName() : f->FieldName());
}

void TzylCustomCSVStreamFormat::WriteDefinition(TzylCustomMemTable& Table) {
  if (!FsfDef.Contains(sfSaveDef)) return;
  const char d = FCSVFieldDelimiter;
  auto marker = [&](const char* text) {
    std::string line;
    CsvAppendQuoted(line, text, FCSVQuote ? FCSVQuote : '"');
    return line;
  };
  auto endLine = [&](std::string line) {
    if (FCSVRecordDelimiter) line += FCSVRecordDelimiter;
    WriteLine(line);
  };
  endLine(marker("@@FILE VERSION@@") + d + marker("251"));
  endLine(marker("@@TABLEDEF START@@"));
  const bool placeholders = FsfPlaceHolders.Contains(sfSavePlaceholders);
  for (int i = 0; i < Table.Fields().Count(); ++i) {
    if (SaveFields[static_cast<size_t>(i)] < 0 && !placeholders) continue;
    const TField* f = Table.Fields()[i];
    std::string def =
        f->FieldName() + "=" + FieldTypeName(f->DataType()) + "," + IntToStr(f->Size()) + ",";
    AppendDefQuoted(def, f->DisplayName());
    def += ",";
    AppendDefQuoted(def, f->EditMask());
    def += "," + IntToStr(f->DisplayWidth());
    if (f->Required()) def += ",REQ";
    if (f->ReadOnly()) def += ",RO";
    if (!f->Visible()) def += ",INV";
    def += ",";
    def += FsfFieldKind.Contains(sfSaveFieldKind) ? FieldKindName(f->FieldKind()) : "Data";
    def += ",";
    AppendDefQuoted(def, f->DefaultExpression());
    std::string line;
    CsvAppendQuoted(line, def, FCSVQuote ? FCSVQuote : '"');
    endLine(line);
  }
  if (FsfIndexDef.Contains(sfSaveIndexDef)) {
    endLine(marker("@@INDEXDEF START@@"));
    const char q = FCSVQuote ? FCSVQuote : '"';
    for (int i = 0; i < Table.IndexDefs().Count(); ++i) {
      const TIndexDef* idx = Table.IndexDefs().Items(i);
      std::string def = idx->Name() + "=";
      CsvAppendQuoted(def, idx->Fields(), q);
      def += ",";
      CsvAppendQuoted(def, idx->DisplayName(), q);
      TIndexOptions o = idx->Options();
      if (o.Contains(ixDescending)) def += ",DESC";
      if (o.Contains(ixCaseInsensitive)) def += ",CASE";
      if (o.Contains(ixNonMaintained)) def += ",NONMT";
      if (o.Contains(ixUnique)) def += ",UNIQ";
      std::string line;
      CsvAppendQuoted(line, def, q);
      endLine(line);
    }
    endLine(marker("@@INDEXDEF END@@"));
  }
  endLine(marker("@@TABLEDEF END@@"));
}

void TzylCustomCSVStreamFormat::AppendValueText(std::string& line, TField* Field) {
  const TFieldType t = Field->DataType();
  if (kStringTypes.Contains(t)) {
    CsvAppendEscaped(line, Field->AsString(), FEscapeChar);
  } else if (kByteTypes.Contains(t)) {
    std::vector<uint8_t> bytes = Field->AsBytes();
    CsvAppendEncoded6(line, bytes);
  } else if (t == ftBoolean) {
    line += Field->AsBoolean() ? FCSVTrueString : FCSVFalseString;
  } else if (t == ftBCD || t == ftFMTBcd) {
    TBcd bcd;
    Field->GetData({reinterpret_cast<uint8_t*>(&bcd), sizeof bcd});
    line += BcdToStr(bcd, FLocalFormat);
  } else if (kFloatTypes.Contains(t) || t == ftExtended) {
    line += ExactFloatText(Field->AsFloat(), FLocalFormat);
  } else if (t == ftDate) {
    line += FormatDateTime(FLocalFormat.ShortDateFormat, Field->AsDateTime(), FLocalFormat);
  } else if (t == ftTime) {
    line += TimeText(Field->AsDateTime(), FLocalFormat);
  } else if (t == ftDateTime) {
    TDateTime v = Field->AsDateTime();
    line += FormatDateTime(FLocalFormat.ShortDateFormat, v, FLocalFormat);
    int h, n, s, ms;
    DecodeTime(v, h, n, s, ms);
    if (h || n || s || ms) {
      line += ' ';
      line += TimeText(v, FLocalFormat);
    }
  } else {
    line += Field->AsString();
  }
}

void TzylCustomCSVStreamFormat::WriteRecords(TzylCustomMemTable& Table) {
  const bool placeholders = FsfPlaceHolders.Contains(sfSavePlaceholders);
  const TFields& fields = Table.Fields();
  const char q = FCSVQuote;
  auto quoteTo = [q](std::string& line, std::string_view v) {
    if (q)
      CsvAppendQuoted(line, v, q);
    else
      line.append(v);
  };
  if (!FsfNoHeader.Contains(sfSaveNoHeader)) {
    std::string line;
    bool first = true;
    for (int i = 0; i < fields.Count(); ++i) {
      if (SaveFields[static_cast<size_t>(i)] < 0 && !placeholders) continue;
      if (!first) line += FCSVFieldDelimiter;
      first = false;
      quoteTo(line, FUseFieldDisplayName ? fields[i]->DisplayName() : fields[i]->FieldName());
    }
    if (FCSVRecordDelimiter) line += FCSVRecordDelimiter;
    WriteLine(line);
  }
  if (!FsfData.Contains(sfSaveData)) return;
  const bool quoteOnlyStrings = FsfQuoteOnlyStrings.Contains(sfSaveQuoteOnlyStrings);
  std::string line, text;
  WalkSaveRecords(Table, [&] {
    line.clear();
    bool first = true;
    for (int i = 0; i < fields.Count(); ++i) {
      bool saved = SaveFields[static_cast<size_t>(i)] >= 0;
      if (!saved && !placeholders) continue;
      if (!first) line += FCSVFieldDelimiter;
      first = false;
      if (!saved) continue;
      TField* f = fields[i];
      if (Table.OnSaveField()) Table.OnSaveField()(&Table, i, f);
      bool null = f->IsNull();
      text.clear();
      if (!null) AppendValueText(text, f);
      if (FOnFormatSaveField) FOnFormatSaveField(this, f, null, text);
      if (null) continue;
      TFieldType t = f->DataType();
      if (!quoteOnlyStrings || kStringTypes.Contains(t) || ftBlobTypes.Contains(t))
        quoteTo(line, text);
      else
        line += text;
    }
    if (FCSVRecordDelimiter) line += FCSVRecordDelimiter;
    WriteLine(line);
  });
}
