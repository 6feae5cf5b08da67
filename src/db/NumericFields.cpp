// Numeric fields.
//   integers   TIntegerField, TAutoIncField, TShortintField, TByteField: int32 (4 bytes);
//              TSmallintField int16, TWordField uint16 (2 bytes); TLongWordField uint32;
//              TLargeintField int64 (8 bytes)
//   floats     TFloatField, TCurrencyField, TSingleField: IEEE double (8 bytes);
//              TExtendedField: 80-bit extended (10 bytes)
//   decimals   TBCDField, TFMTBCDField: the 34-byte TBcd record
#include <cmath>
#include <limits>

#include "db/DBConsts.h"
#include "db/DataSet.h"
#include "db/Fields.h"
#include "rtl/Extended.h"
#include "rtl/FMTBcd.h"
#include "rtl/Format.h"

using namespace zyl;

namespace {

constexpr double kInt32Min = std::numeric_limits<int32_t>::min();
constexpr double kInt32Max = std::numeric_limits<int32_t>::max();
constexpr double kInt64Min = -9223372036854775808.0;
constexpr double kInt64Max = 9223372036854775807.0;
constexpr double kCurrencyMax = 922337203685477.5807;

// The format a numeric field's text uses: the display format for display text and
// whenever there is no edit format.
const std::string& TextFormat(bool display, const std::string& displayFmt,
                              const std::string& editFmt) {
  return display || editFmt.empty() ? displayFmt : editFmt;
}

bool IsIntegerKind(TVarType t) {
  switch (t) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varUInt64:
    case varBoolean: return true;
    default: return false;
  }
}

}  // namespace

TNumericField::TNumericField(TComponent* AOwner) : TField(AOwner) {
  FAlignment = taRightJustify;
}

void TNumericField::AssignProperties(const TField& source) {
  TField::AssignProperties(source);
  if (auto* n = dynamic_cast<const TNumericField*>(&source)) {
    FDisplayFormat = n->FDisplayFormat;
    FEditFormat = n->FEditFormat;
  }
}

// ---- integers

TIntegerField::TIntegerField(TComponent* AOwner)
    : TNumericField(AOwner),
      FMinRange(std::numeric_limits<int32_t>::min()),
      FMaxRange(std::numeric_limits<int32_t>::max()) {
  SetDataType(ftInteger);
}

TSmallintField::TSmallintField(TComponent* AOwner) : TIntegerField(AOwner) {
  SetDataType(ftSmallint);
  FMinRange = std::numeric_limits<int16_t>::min();
  FMaxRange = std::numeric_limits<int16_t>::max();
}

TWordField::TWordField(TComponent* AOwner) : TSmallintField(AOwner) {
  SetDataType(ftWord);
  FMinRange = 0;
  FMaxRange = std::numeric_limits<uint16_t>::max();
}

TShortintField::TShortintField(TComponent* AOwner) : TIntegerField(AOwner) {
  SetDataType(ftShortint);
  FMinRange = -128;
  FMaxRange = 127;
}

TByteField::TByteField(TComponent* AOwner) : TIntegerField(AOwner) {
  SetDataType(ftByte);
  FMinRange = 0;
  FMaxRange = std::numeric_limits<uint8_t>::max();
}

TAutoIncField::TAutoIncField(TComponent* AOwner) : TIntegerField(AOwner) {
  SetDataType(ftAutoInc);
}

TLongWordField::TLongWordField(TComponent* AOwner) : TIntegerField(AOwner) {
  SetDataType(ftLongWord);
  FMinRange = 0;
  FMaxRange = std::numeric_limits<uint32_t>::max();
}

TLargeintField::TLargeintField(TComponent* AOwner) : TIntegerField(AOwner) {
  SetDataType(ftLargeint);
  FMinRange = std::numeric_limits<int64_t>::min();
  FMaxRange = std::numeric_limits<int64_t>::max();
}

bool TIntegerField::ReadInt(int64_t& v) const {
  int32_t x;
  if (!ReadScalar(x)) return false;
  v = x;
  return true;
}
void TIntegerField::WriteInt(int64_t v) {
  WriteScalar(static_cast<int32_t>(v));
}

bool TSmallintField::ReadInt(int64_t& v) const {
  int16_t x;
  if (!ReadScalar(x)) return false;
  v = x;
  return true;
}
void TSmallintField::WriteInt(int64_t v) {
  WriteScalar(static_cast<int16_t>(v));
}

bool TWordField::ReadInt(int64_t& v) const {
  uint16_t x;
  if (!ReadScalar(x)) return false;
  v = x;
  return true;
}
void TWordField::WriteInt(int64_t v) {
  WriteScalar(static_cast<uint16_t>(v));
}

bool TLongWordField::ReadInt(int64_t& v) const {
  uint32_t x;
  if (!ReadScalar(x)) return false;
  v = x;
  return true;
}
void TLongWordField::WriteInt(int64_t v) {
  WriteScalar(static_cast<uint32_t>(v));
}

bool TLargeintField::ReadInt(int64_t& v) const {
  return ReadScalar(v);
}
void TLargeintField::WriteInt(int64_t v) {
  WriteScalar(v);
}

// MinValue and MaxValue both 0 mean the limits of the stored type.
void TIntegerField::CheckRange(int64_t v) const {
  bool bounded = FMinValue != 0 || FMaxValue != 0;
  int64_t lo = bounded ? FMinValue : FMinRange, hi = bounded ? FMaxValue : FMaxRange;
  if (v < lo || v > hi)
    RangeError(static_cast<double>(v), static_cast<double>(lo), static_cast<double>(hi));
}

int64_t TIntegerField::AsLargeInt() const {
  int64_t v = 0;
  return ReadInt(v) ? v : 0;
}

void TIntegerField::SetAsLargeInt(int64_t v) {
  CheckRange(v);
  WriteInt(v);
}

int32_t TIntegerField::AsInteger() const {
  int64_t v = AsLargeInt();
  if (v < kInt32Min || v > kInt32Max) RangeError(static_cast<double>(v), kInt32Min, kInt32Max);
  return static_cast<int32_t>(v);
}

void TIntegerField::SetAsInteger(int32_t v) {
  SetAsLargeInt(v);
}
double TIntegerField::AsFloat() const {
  return static_cast<double>(AsLargeInt());
}

void TIntegerField::SetAsFloat(double v) {
  bool bounded = FMinValue != 0 || FMaxValue != 0;
  double lo = static_cast<double>(bounded ? FMinValue : FMinRange);
  double hi = static_cast<double>(bounded ? FMaxValue : FMaxRange);
  SetAsLargeInt(FloatToInt(v, lo, hi));
}

bool TIntegerField::AsBoolean() const {
  return AsLargeInt() != 0;
}
void TIntegerField::SetAsBoolean(bool v) {
  SetAsLargeInt(v ? 1 : 0);
}

std::string TIntegerField::AsString() const {
  int64_t v;
  return ReadInt(v) ? IntToStr(v) : std::string();
}

void TIntegerField::SetAsString(const std::string& v) {
  if (v.empty()) return Clear();
  int64_t x;
  if (!TryStrToInt64(v, x)) throw EConvertError(Format(SInvalidIntegerValue, {v, DisplayName()}));
  SetAsLargeInt(x);
}

std::string TIntegerField::GetText(bool DisplayText) const {
  int64_t v;
  if (!ReadInt(v)) return {};
  const std::string& fmt = TextFormat(DisplayText, FDisplayFormat, FEditFormat);
  return fmt.empty() ? IntToStr(v) : FormatFloat(fmt, static_cast<double>(v));
}

Variant TIntegerField::GetAsVariant() const {
  int64_t v;
  if (!ReadInt(v)) return Null();
  return Variant(static_cast<int>(v));
}

Variant TLongWordField::GetAsVariant() const {
  int64_t v;
  if (!ReadInt(v)) return Null();
  return Variant::FromUInt32(static_cast<uint32_t>(v));
}

Variant TLargeintField::GetAsVariant() const {
  int64_t v;
  if (!ReadInt(v)) return Null();
  return Variant(static_cast<long long>(v));
}

void TIntegerField::SetVarValue(const Variant& v) {
  if (VarIsStr(v))
    SetAsString(v.AsString());
  else if (IsIntegerKind(VarType(v)))
    SetAsLargeInt(v.AsInt64());
  else
    SetAsFloat(v.AsDouble());
}

// ---- floats

TFloatField::TFloatField(TComponent* AOwner) : TNumericField(AOwner) {
  SetDataType(ftFloat);
}

TCurrencyField::TCurrencyField(TComponent* AOwner) : TFloatField(AOwner) {
  SetDataType(ftCurrency);
  FCurrency = true;
}

TSingleField::TSingleField(TComponent* AOwner) : TFloatField(AOwner) {
  SetDataType(ftSingle);
  FPrecision = 7;
}

TExtendedField::TExtendedField(TComponent* AOwner) : TFloatField(AOwner) {
  SetDataType(ftExtended);
}

bool TFloatField::ReadFloat(double& v) const {
  return ReadScalar(v);
}
void TFloatField::WriteFloat(double v) {
  WriteScalar(v);
}
void TSingleField::WriteFloat(double v) {
  WriteScalar(static_cast<double>(static_cast<float>(v)));
}

bool TExtendedField::ReadFloat(double& v) const {
  std::array<uint8_t, 10> bytes{};
  if (!GetData(bytes)) return false;
  v = ExtendedToDouble(bytes.data());
  return true;
}

void TExtendedField::WriteFloat(double v) {
  std::array<uint8_t, 10> bytes{};
  DoubleToExtended(v, bytes.data());
  SetData(bytes);
}

double TFloatField::AsFloat() const {
  double v = 0;
  return ReadFloat(v) ? v : 0;
}

void TFloatField::SetAsFloat(double v) {
  if ((FMinValue != 0 || FMaxValue != 0) && !(v >= FMinValue && v <= FMaxValue))
    RangeError(v, FMinValue, FMaxValue);
  WriteFloat(v);
}

int32_t TFloatField::AsInteger() const {
  return static_cast<int32_t>(FloatToInt(AsFloat(), kInt32Min, kInt32Max));
}
void TFloatField::SetAsInteger(int32_t v) {
  SetAsFloat(v);
}
int64_t TFloatField::AsLargeInt() const {
  return FloatToInt(AsFloat(), kInt64Min, kInt64Max);
}
void TFloatField::SetAsLargeInt(int64_t v) {
  SetAsFloat(static_cast<double>(v));
}
::Currency TFloatField::AsCurrency() const {
  return TField::AsCurrency();
}
void TFloatField::SetAsCurrency(::Currency v) {
  SetAsFloat(v.ToDouble());
}

std::string TFloatField::AsString() const {
  double v;
  if (!ReadFloat(v)) return {};
  return FloatToStrF(v, ffGeneral, FDataType == ftSingle ? 7 : 15, 0);
}

void TFloatField::SetAsString(const std::string& v) {
  if (v.empty()) return Clear();
  double d;
  if (!TryStrToFloat(v, d)) throw EConvertError(Format(SInvalidFloatValue, {v, DisplayName()}));
  SetAsFloat(d);
}

// Without a format: general with Precision digits, or for currency fields the currency
// format (display) and fixed notation (edit) with the settings' currency decimals.
std::string TFloatField::GetText(bool DisplayText) const {
  double v;
  if (!ReadFloat(v)) return {};
  const std::string& fmt = TextFormat(DisplayText, FDisplayFormat, FEditFormat);
  if (!fmt.empty()) return FormatFloat(fmt, v);
  if (FCurrency)
    return FloatToStrF(v, DisplayText ? ffCurrency : ffFixed, FPrecision,
                       FormatSettings.CurrencyDecimals);
  return FloatToStrF(v, ffGeneral, FPrecision, 0);
}

Variant TFloatField::GetAsVariant() const {
  double v;
  if (!ReadFloat(v)) return Null();
  return Variant(v);
}

Variant TSingleField::GetAsVariant() const {
  double v;
  if (!ReadFloat(v)) return Null();
  return Variant::FromSingle(static_cast<float>(v));
}

void TFloatField::SetVarValue(const Variant& v) {
  if (VarIsStr(v))
    SetAsString(v.AsString());
  else
    SetAsFloat(v.AsDouble());
}

void TFloatField::AssignProperties(const TField& source) {
  TNumericField::AssignProperties(source);
  if (auto* f = dynamic_cast<const TFloatField*>(&source)) {
    FCurrency = f->FCurrency;
    FPrecision = f->FPrecision;
    FMinValue = f->FMinValue;
    FMaxValue = f->FMaxValue;
  }
}

// ---- BCD
// ftBCD values pass through Currency, rounded to Size decimal places (1 to 4; 4 when Size
// says none). ftFMTBcd keeps the decimal digits of text exactly.

TBCDField::TBCDField(TComponent* AOwner) : TNumericField(AOwner) {
  SetDataType(ftBCD);
  FSize = 4;
}

TFMTBCDField::TFMTBCDField(TComponent* AOwner) : TBCDField(AOwner) {
  SetDataType(ftFMTBcd);
}

::Currency TBCDField::AsCurrency() const {
  TBcd b;
  if (!ReadScalar(b)) return {};
  ::Currency c;
  if (!BCDToCurr(b, c)) RangeError(BcdToDouble(b), -kCurrencyMax, kCurrencyMax);
  return c;
}

void TBCDField::SetAsCurrency(::Currency v) {
  int places = FSize >= 1 && FSize <= 4 ? FSize : 4;
  TBcd b;
  if (!CurrToBCD(v, b, 32, places)) RangeError(v.ToDouble(), -kCurrencyMax, kCurrencyMax);
  WriteScalar(b);
}

std::string TBCDField::AsString() const {
  TBcd b;
  return ReadScalar(b) ? BcdToStr(b) : std::string();
}

void TBCDField::SetAsString(const std::string& v) {
  if (v.empty()) return Clear();
  if (FDataType == ftFMTBcd) {
    TBcd b;
    if (!TryStrToBcd(v, b)) throw EConvertError(Format(SInvalidFloatValue, {v, DisplayName()}));
    return WriteScalar(b);
  }
  ::Currency c;
  if (!TryStrToCurr(v, c)) throw EConvertError(Format(SInvalidFloatValue, {v, DisplayName()}));
  SetAsCurrency(c);
}

double TBCDField::AsFloat() const {
  TBcd b;
  return ReadScalar(b) ? BcdToDouble(b) : 0;
}

void TBCDField::SetAsFloat(double v) {
  if (FDataType == ftFMTBcd) return WriteScalar(DoubleToBcd(v));
  if (!(v >= -kCurrencyMax && v <= kCurrencyMax)) RangeError(v, -kCurrencyMax, kCurrencyMax);
  SetAsCurrency(::Currency::FromDouble(v));
}

int32_t TBCDField::AsInteger() const {
  return static_cast<int32_t>(FloatToInt(AsFloat(), kInt32Min, kInt32Max));
}
void TBCDField::SetAsInteger(int32_t v) {
  SetAsLargeInt(v);
}
int64_t TBCDField::AsLargeInt() const {
  return FloatToInt(AsFloat(), kInt64Min, kInt64Max);
}

void TBCDField::SetAsLargeInt(int64_t v) {
  if (FDataType == ftFMTBcd)
    return WriteScalar(StrToBcd(IntToStr(v), TFormatSettings::Invariant()));
  constexpr int64_t kMaxWhole = 922337203685477;
  if (v < -kMaxWhole || v > kMaxWhole)
    RangeError(static_cast<double>(v), -kCurrencyMax, kCurrencyMax);
  SetAsCurrency(::Currency::FromInt64(v));
}

std::string TBCDField::GetText(bool DisplayText) const {
  TBcd b;
  if (!ReadScalar(b)) return {};
  const std::string& fmt = TextFormat(DisplayText, FDisplayFormat, FEditFormat);
  if (!fmt.empty()) return FormatFloat(fmt, BcdToDouble(b));
  ::Currency c;
  if (FCurrency && BCDToCurr(b, c))
    return CurrToStrF(c, DisplayText ? ffCurrency : ffFixed, FormatSettings.CurrencyDecimals);
  return BcdToStr(b);
}

// A currency while the value fits one exactly; an FMT BCD with more places is a double.
Variant TBCDField::GetAsVariant() const {
  TBcd b;
  if (!ReadScalar(b)) return Null();
  ::Currency c;
  if ((b.SignSpecialPlaces & 0x3F) <= 4 && BCDToCurr(b, c)) return Variant(c);
  return Variant(BcdToDouble(b));
}

void TBCDField::SetVarValue(const Variant& v) {
  TVarType t = VarType(v);
  if (t == varString)
    SetAsString(v.AsString());
  else if (t == varCurrency)
    SetAsCurrency(v.AsCurrency());
  else if (IsIntegerKind(t))
    SetAsLargeInt(v.AsInt64());
  else
    SetAsFloat(v.AsDouble());
}
