// The CSV format: properties, settings, and saving (grammar in the header).
#include "formats/zylMemCSVStreamFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "db/Fields.h"
#include "formats/zylCSVText.h"
#include "rtl/FMTBcd.h"
#include "storage/zylMove.h"
#include "storage/zylRecordCodec.h"

using namespace zyl;

namespace {
// The 24-byte buffer holds the longest 64-bit value, 20 characters for the smallest signed one, so
// the conversion can't run out of room and its error code needs no check.
template <typename T>
void AppendInteger(std::string& out, T v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

// Types written as escaped text. The same set decides which general-path values are still quoted
// under sfSaveQuoteOnlyStrings.
constexpr TFieldTypes kStringTypes{ftString,  ftMemo, ftFmtMemo,       ftFixedChar, ftWideString,
                                   ftOraClob, ftGuid, ftFixedWideChar, ftWideMemo,  ftOraInterval};
constexpr TFieldTypes kByteTypes{ftBytes,      ftVarBytes, ftBlob,        ftGraphic,
                                 ftParadoxOle, ftDBaseOle, ftTypedBinary, ftOraBlob};
constexpr TFieldTypes kFloatTypes{ftFloat, ftCurrency, ftBCD, ftFMTBcd, ftSingle};

// Appends the text of a float that reads back as the same value: the general format
// with 15 significant digits when they suffice, else with the few more the value needs
// (the shortest digits that read back, written as the general format writes them).
void AppendExactFloat(std::string& out, double v, const TFormatSettings& fs) {
  // Infinities and NaN must leave here: to_chars gives them no exponent part, and the digit
  // parsing below relies on finding an 'e'.
  if (!std::isfinite(v)) {
    out += FloatToStrF(v, ffGeneral, 15, 0, fs);
    return;
  }
  // Negative zero compares equal to 0 too, so it is also written as a plain 0.
  if (v == 0) {
    out += '0';
    return;
  }
  if (std::fabs(v) < std::numeric_limits<double>::min()) {
    // Subnormal: fewer significant bits than 15 digits, so the two forms may differ.
    std::string general = FloatToStrF(v, ffGeneral, 15, 0, fs);
    double back;
    // The 15-digit text is kept only if it parses back to exactly v; otherwise 17 digits are
    // written.
    out += TryStrToFloat(general, back, fs) && back == v ? general
                                                         : FloatToStrF(v, ffGeneral, 17, 0, fs);
    return;
  }
  char buf[64];
  // Without a precision argument, to_chars yields the shortest digits that read back exactly, at
  // most 17 for a double. The sign is taken off here and put back before the layout is chosen.
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
  const size_t e = text.find('e');
  char digits[32];
  int n = 0;
  // Collects the bare digits and drops trailing zeros. For 1234.5 the text is 1.2345e+03, giving
  // digits 12345, n = 5, exp10 = 3 and exponent = 4.
  for (char c : text.substr(0, e))
    if (c != '.') digits[n++] = c;
  while (n > 1 && digits[n - 1] == '0') --n;
  int exp10 = 0;
  std::string_view ex = text.substr(e + 1);
  // Parsing starts after the sign because from_chars rejects a leading '+'; a minus is applied on
  // the next line.
  std::from_chars(ex.data() + 1, ex.data() + ex.size(), exp10);
  if (ex[0] == '-') exp10 = -exp10;
  const int exponent = exp10 + 1;  // digits before the decimal point
  const int precision = std::max(15, n);
  if (v < 0) out += '-';
  // Picks between plain and E notation. 1e14 has exponent 15 and is written out in full, while
  // 1e15 has 16, above the precision of 15, and becomes 1E15. At the small end 0.00001 has
  // exponent -4 and stays plain, while 0.000001 has -5 and becomes 1E-6.
  if (exponent > precision || exponent < -4) {
    out += digits[0];
    if (n > 1) {
      out += fs.DecimalSeparator;
      out.append(digits + 1, static_cast<size_t>(n - 1));
    }
    out += 'E';
    AppendInteger(out, exp10);
  } else if (exponent <= 0) {
    // Values below 1 need -exponent zeros after the separator: 0.05 has digit 5 and exponent -1,
    // so one zero goes in before it.
    out += '0';
    out += fs.DecimalSeparator;
    out.append(static_cast<size_t>(-exponent), '0');
    out.append(digits, static_cast<size_t>(n));
  } else if (n <= exponent) {
    // Whole numbers get back the zeros stripped above: 1200 has digits 12 and exponent 4, so two
    // zeros are added.
    out.append(digits, static_cast<size_t>(n));
    out.append(static_cast<size_t>(exponent - n), '0');
  } else {
    // The separator falls inside the digits: 12345 with exponent 4 splits into 1234 and 5.
    out.append(digits, static_cast<size_t>(exponent));
    out += fs.DecimalSeparator;
    out.append(digits + exponent, static_cast<size_t>(n - exponent));
  }
}

std::string ExactFloatText(double v, const TFormatSettings& fs) {
  std::string out;
  AppendExactFloat(out, v, fs);
  return out;
}

// The long time format; milliseconds, when there are any, follow the seconds, so that a
// time reads back exactly.
std::string TimeText(TDateTime t, const TFormatSettings& fs) {
  int h, n, s, ms;
  DecodeTime(t, h, n, s, ms);
  if (ms == 0) return FormatDateTime(fs.LongTimeFormat, t, fs);
  std::string format = fs.LongTimeFormat;
  // Puts the milliseconds directly after the seconds, so HH:nn:ss becomes HH:nn:ss.zzz and
  // anything behind the seconds stays behind them. A format without a two-letter seconds part gets
  // them at its end.
  size_t sec = format.find("ss");
  if (sec == std::string::npos) sec = format.find("SS");
  if (sec == std::string::npos)
    format += ".zzz";
  else
    format.insert(sec + 2, ".zzz");
  return FormatDateTime(format, t, fs);
}

// Field types whose values are written from the field's native buffer, sparing the
// text conversions of the general path.
enum TFastKind { fkGeneral, fkInt16, fkUInt16, fkInt32, fkInt64, fkDouble, fkText };

// The kind chosen here must match the native layout that writeFast loads in WriteRecords. A type
// not listed, such as ftSingle, the dates or the BCD types, takes the general path through
// AppendValueText.
TFastKind FastKindOf(const TField* f) {
  switch (f->DataType()) {
    case ftSmallint: return fkInt16;
    case ftWord: return fkUInt16;
    case ftInteger:
    case ftAutoInc: return fkInt32;
    case ftLargeint: return fkInt64;
    case ftFloat:
    case ftCurrency: return fkDouble;
    case ftString: return fkText;
    default: return fkGeneral;
  }
}

// Quotes the label, mask and default inside a field line. These inner quotes are double quotes
// whatever CSVQuote is, as the grammar in the header lays down.
void AppendDefQuoted(std::string& out, const std::string& v) {
  CsvAppendQuoted(out, v, '"');
}
}  // namespace

TzylCustomCSVStreamFormat::TzylCustomCSVStreamFormat(TComponent* AOwner)
    : TzylCustomStreamFormat(AOwner), FLocalFormat(FFormatSettings) {}

// Defined here because the header only forward-declares TzylStraightPlan, and destroying the
// FPlans vector needs the complete type.
TzylCustomCSVStreamFormat::~TzylCustomCSVStreamFormat() = default;

// A source of another format fails the cast and passes on only what the base class copies.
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
  // Starting again from FFormatSettings drops the neutral values of an earlier run, so switching
  // between local and neutral saves leaves nothing behind.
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
  // Refused before the base class prepares anything, since the CSV grammar has no place for
  // deltas.
  if (FsfDeltas.Contains(sfSaveDeltas))
    throw EMemTableError("Saving deltas is supported only in binary format.");
  TzylCustomStreamFormat::PrepareSave(Table);
  UseSettings(FsfLocalFormat.Contains(sfSaveLocalFormat));
}

// Lines are gathered and written in blocks; FlushOutput writes what is gathered.
void TzylCustomCSVStreamFormat::WriteLine(const std::string& Text) {
  // The text may not reach the stream until a later flush, so code that writes to FWorkStream
  // directly must call FlushOutput first to keep the order.
  FOutput += Text;
  FOutput += "\r\n";
  if (FOutput.size() >= kOutputBlock) FlushOutput();
}

void TzylCustomCSVStreamFormat::FlushOutput() {
  if (FOutput.empty()) return;
  FWorkStream->WriteBuffer(FOutput.data(), static_cast<int64_t>(FOutput.size()));
  FOutput.clear();
}

// Brackets the base class's run so that the gathered output starts empty and its last, partly
// filled block is written at the end.
void TzylCustomCSVStreamFormat::RunSave(TzylCustomMemTable& Table) {
  FOutput.clear();
  try {
    TzylCustomStreamFormat::RunSave(Table);
  } catch (...) {
    // Drops what is still gathered so that it can't leak into a later save. Blocks already flushed
    // stay in the stream.
    FOutput.clear();
    throw;
  }
  FlushOutput();
  // Swapping with an empty string gives the block's memory back, which clear() need not do.
  std::string().swap(FOutput);
}

void TzylCustomCSVStreamFormat::ListTableFieldNames(TzylCustomMemTable& Table, TStrings& List,
                                                    bool UseDisplayNames) {
  List.Clear();
  for (TField* f : Table.Fields()) List.Add(UseDisplayNames ? f->DisplayName() : f->FieldName());
}

void TzylCustomCSVStreamFormat::WriteDefinition(TzylCustomMemTable& Table) {
  if (!FsfDef.Contains(sfSaveDef)) return;
  const char d = FCSVFieldDelimiter;
  // Definition lines stay quoted even when CSVQuote is 0 and values are written bare; the double
  // quote then stands in.
  auto marker = [&](const char* text) {
    std::string line;
    CsvAppendQuoted(line, text, FCSVQuote ? FCSVQuote : '"');
    return line;
  };
  auto endLine = [&](std::string line) {
    if (FCSVRecordDelimiter) line += FCSVRecordDelimiter;
    WriteLine(line);
  };
  // With the default characters this line reads "@@FILE VERSION@@","251", with the record
  // delimiter, also a comma, at its end.
  endLine(marker("@@FILE VERSION@@") + d + marker("251"));
  endLine(marker("@@TABLEDEF START@@"));
  const bool placeholders = FsfPlaceHolders.Contains(sfSavePlaceholders);
  for (int i = 0; i < Table.Fields().Count(); ++i) {
    // A negative SaveFields entry marks a field that isn't saved. The header and record loops use
    // the same test, so the definition describes the same columns they write.
    if (SaveFields[static_cast<size_t>(i)] < 0 && !placeholders) continue;
    const TField* f = Table.Fields()[i];
    std::string def =
        f->FieldName() + "=" + FieldTypeName(f->DataType()) + "," + IntToStr(f->Size()) + ",";
    AppendDefQuoted(def, f->DisplayName());
    def += ",";
    AppendDefQuoted(def, f->EditMask());
    def += "," + IntToStr(f->DisplayWidth());
    // These flags appear only when set, so the position of the kind and default after them varies
    // from line to line.
    if (f->Required()) def += ",REQ";
    if (f->ReadOnly()) def += ",RO";
    if (!f->Visible()) def += ",INV";
    def += ",";
    // Without sfSaveFieldKind every field is described as Data, whatever its real kind.
    def += FsfFieldKind.Contains(sfSaveFieldKind) ? FieldKindName(f->FieldKind()) : "Data";
    def += ",";
    AppendDefQuoted(def, f->DefaultExpression());
    std::string line;
    // The finished field line is quoted once more as a single value, so with the default quote a
    // label "Code" inside it comes out as ""Code"".
    CsvAppendQuoted(line, def, FCSVQuote ? FCSVQuote : '"');
    endLine(line);
  }
  if (FsfIndexDef.Contains(sfSaveIndexDef)) {
    endLine(marker("@@INDEXDEF START@@"));
    const char q = FCSVQuote ? FCSVQuote : '"';
    for (int i = 0; i < Table.IndexDefs().Count(); ++i) {
      const TIndexDef* idx = Table.IndexDefs().Items(i);
      std::string def = idx->Name() + "=";
      // Unlike the inner parts of a field line, these use the quote character in force.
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

// Expects a field that isn't null; WriteRecords checks that first. It adds the bare text, and the
// caller decides about quoting.
void TzylCustomCSVStreamFormat::AppendValueText(std::string& line, TField* Field) {
  const TFieldType t = Field->DataType();
  if (kStringTypes.Contains(t)) {
    CsvAppendEscaped(line, Field->AsString(), FEscapeChar);
  } else if (kByteTypes.Contains(t)) {
    std::vector<uint8_t> bytes = Field->AsBytes();
    CsvAppendEncoded6(line, bytes);
  } else if (t == ftBoolean) {
    // The texts are the configurable ones, True and False by default.
    line += Field->AsBoolean() ? FCSVTrueString : FCSVFalseString;
  } else if (t == ftBCD || t == ftFMTBcd) {
    // Must come before the float branch, whose set also holds both BCD types. Reading the BCD
    // itself keeps decimal digits that a double would round away.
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
    // A time of exactly midnight is left out, so such a value is written as its date alone.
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
  // With CSVQuote 0 the value goes in as it is, without quotes.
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
  // The header above doesn't depend on this flag, so a save without data can still write the
  // column names.
  if (!FsfData.Contains(sfSaveData)) return;
  const bool quoteOnlyStrings = FsfQuoteOnlyStrings.Contains(sfSaveQuoteOnlyStrings);
  // Record lines go straight into the output block.
  std::string& line = FOutput;
  std::string text;
  std::vector<TFastKind> kinds;
  size_t bufferSize = 0;
  for (TField* f : fields) {
    // An OnFormatSaveField handler must see each value's text, so setting one sends every field
    // down the general path.
    kinds.push_back(FOnFormatSaveField ? fkGeneral : FastKindOf(f));
    bufferSize = std::max(bufferSize, static_cast<size_t>(f->DataSize()));
  }
  // One buffer, sized for the largest field, serves all fast fields; the extra byte keeps it from
  // being empty.
  std::vector<uint8_t> native(bufferSize + 1);
  // Fast fields are read straight from the record being saved (the store is locked for the
  // run), as the field's GetData would read them.
  TzylRecordCodec codec(*Table.Common());
  // Writes the value of a fast field; false when it is null.
  auto writeFast = [&](TField* f, TFastKind kind) {
    std::span<uint8_t> buf(native.data(), static_cast<size_t>(f->DataSize()));
    // Clears what the previous field or record left, since the text is taken up to the first NUL
    // and old characters could otherwise trail a shorter value.
    if (kind == fkText) std::fill(buf.begin(), buf.end(), uint8_t{0});
    if (!codec.Read(Table.OverrideActiveRecordBuffer(), f, buf, &Table)) return false;
    const uint8_t* p = native.data();
    std::string_view plain;
    switch (kind) {
      case fkInt16: text.clear(), AppendInteger(text, LoadI16(p)); break;
      case fkUInt16: text.clear(), AppendInteger(text, LoadU16(p)); break;
      case fkInt32: text.clear(), AppendInteger(text, LoadI32(p)); break;
      case fkInt64: text.clear(), AppendInteger(text, LoadI64(p)); break;
      case fkDouble: text.clear(), AppendExactFloat(text, LoadF64(p), FLocalFormat); break;
      default: {
        const char* c = reinterpret_cast<const char*>(p);
        // A value that fills the whole buffer has no NUL; find then returns the end and the full
        // length is used.
        plain = std::string_view(c, std::find(c, c + buf.size(), '\0') - c);
        text.clear();
        CsvAppendEscaped(text, plain, FEscapeChar);
      }
    }
    if (kind == fkText || !quoteOnlyStrings)
      quoteTo(line, text);
    else
      line += text;
    return true;
  };
  WalkSaveRecords(Table, [&] {
    bool first = true;
    for (int i = 0; i < fields.Count(); ++i) {
      bool saved = SaveFields[static_cast<size_t>(i)] >= 0;
      if (!saved && !placeholders) continue;
      if (!first) line += FCSVFieldDelimiter;
      first = false;
      // A placeholder column contributes its delimiter but no value, which keeps later columns in
      // position and reads as null.
      if (!saved) continue;
      TField* f = fields[i];
      if (Table.OnSaveField()) Table.OnSaveField()(&Table, i, f);
      if (TFastKind kind = kinds[static_cast<size_t>(i)]; kind != fkGeneral) {
        // The result can be ignored: for a null nothing was added, and an empty unquoted column is
        // how null is written.
        writeFast(f, kind);
        continue;
      }
      bool null = f->IsNull();
      text.clear();
      if (!null) AppendValueText(text, f);
      // The handler may change both the text and the null flag, so it can supply a value for a
      // null field or suppress an existing one.
      if (FOnFormatSaveField) FOnFormatSaveField(this, f, null, text);
      // Skips quoting too: with quotes in use, an empty string is written as a quoted pair and so
      // stays distinct from null.
      if (null) continue;
      TFieldType t = f->DataType();
      if (!quoteOnlyStrings || kStringTypes.Contains(t) || ftBlobTypes.Contains(t))
        quoteTo(line, text);
      else
        line += text;
    }
    if (FCSVRecordDelimiter) line += FCSVRecordDelimiter;
    // Ends the record by hand rather than through WriteLine, because line is FOutput itself and
    // WriteLine would append the whole block to itself.
    line += "\r\n";
    // Checked between records, so a block may exceed kOutputBlock by up to the length of the last
    // record.
    if (line.size() >= kOutputBlock) FlushOutput();
  });
}
