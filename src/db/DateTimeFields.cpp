// Date and time fields.
//   TDateTimeField            8 bytes: double, day number x 86 400 000 + milliseconds of day
//   TDateField                4 bytes: int32 day number (day 1 = 0001-01-01)
//   TTimeField                4 bytes: int32 milliseconds since midnight
//   TSQLTimeStampField        16 bytes: TSQLTimeStamp
//   TSQLTimeStampOffsetField  20 bytes: TSQLTimeStampOffset (written with zone +00:00)
#include "db/DataSet.h"
#include "db/Fields.h"
#include "rtl/SqlTimSt.h"

using namespace zyl;

TDateTimeField::TDateTimeField(TComponent* AOwner) : TField(AOwner) {
  SetDataType(ftDateTime);
}
TDateField::TDateField(TComponent* AOwner) : TDateTimeField(AOwner) {
  SetDataType(ftDate);
}
TTimeField::TTimeField(TComponent* AOwner) : TDateTimeField(AOwner) {
  SetDataType(ftTime);
}
TSQLTimeStampField::TSQLTimeStampField(TComponent* AOwner) : TDateTimeField(AOwner) {
  SetDataType(ftTimeStamp);
}
TSQLTimeStampOffsetField::TSQLTimeStampOffsetField(TComponent* AOwner) : TDateTimeField(AOwner) {
  SetDataType(ftTimeStampOffset);
}

bool TDateTimeField::ReadDateTime(TDateTime& v) const {
  double msecs;
  if (!ReadScalar(msecs)) return false;
  v = MSecsToDateTime(msecs);
  return true;
}
void TDateTimeField::WriteDateTime(TDateTime v) {
  WriteScalar(DateTimeToMSecs(v));
}

bool TDateField::ReadDateTime(TDateTime& v) const {
  int32_t day;
  if (!ReadScalar(day)) return false;
  v = TimeStampToDateTime(TTimeStamp{0, day});
  return true;
}
void TDateField::WriteDateTime(TDateTime v) {
  WriteScalar(DateTimeToTimeStamp(v).Date);
}

bool TTimeField::ReadDateTime(TDateTime& v) const {
  int32_t msecs;
  if (!ReadScalar(msecs)) return false;
  v = TimeStampToDateTime(TTimeStamp{msecs, DateDelta});
  return true;
}
void TTimeField::WriteDateTime(TDateTime v) {
  WriteScalar(DateTimeToTimeStamp(v).Time);
}

bool TSQLTimeStampField::ReadDateTime(TDateTime& v) const {
  TSQLTimeStamp ts;
  if (!ReadScalar(ts)) return false;
  v = SQLTimeStampToDateTime(ts);
  return true;
}
void TSQLTimeStampField::WriteDateTime(TDateTime v) {
  WriteScalar(DateTimeToSQLTimeStamp(v));
}

bool TSQLTimeStampOffsetField::ReadDateTime(TDateTime& v) const {
  TSQLTimeStampOffset ts;
  if (!ReadScalar(ts)) return false;
  v = SQLTimeStampOffsetToDateTime(ts);
  return true;
}
void TSQLTimeStampOffsetField::WriteDateTime(TDateTime v) {
  WriteScalar(DateTimeToSQLTimeStampOffset(v));
}

TDateTime TDateTimeField::AsDateTime() const {
  TDateTime v = 0;
  return ReadDateTime(v) ? v : 0;
}
void TDateTimeField::SetAsDateTime(TDateTime v) {
  WriteDateTime(v);
}
double TDateTimeField::AsFloat() const {
  return AsDateTime();
}
void TDateTimeField::SetAsFloat(double v) {
  SetAsDateTime(v);
}
std::string TDateTimeField::AsString() const {
  return GetText(false);
}

// Parsed as the type asks: a date, a time, or a date with an optional time.
void TDateTimeField::SetAsString(const std::string& v) {
  if (v.empty()) return Clear();
  switch (FDataType) {
    case ftDate: return SetAsDateTime(StrToDate(v));
    case ftTime: return SetAsDateTime(StrToTime(v));
    default: return SetAsDateTime(StrToDateTime(v));
  }
}

// DisplayFormat applies to display text; otherwise dates show the short date format,
// times the long time format, and the others the date followed by any time of day.
std::string TDateTimeField::GetText(bool DisplayText) const {
  TDateTime v;
  if (!ReadDateTime(v)) return {};
  if (DisplayText && !FDisplayFormat.empty()) return FormatDateTime(FDisplayFormat, v);
  switch (FDataType) {
    case ftDate: return FormatDateTime(FormatSettings.ShortDateFormat, v);
    case ftTime: return FormatDateTime(FormatSettings.LongTimeFormat, v);
    default: return DateTimeToStr(v);
  }
}

Variant TDateTimeField::GetAsVariant() const {
  TDateTime v;
  if (!ReadDateTime(v)) return Null();
  return Variant::FromDateTime(v);
}

void TDateTimeField::SetVarValue(const Variant& v) {
  if (VarIsStr(v))
    SetAsString(v.AsString());
  else
    SetAsDateTime(v.AsDateTime());
}

void TDateTimeField::AssignProperties(const TField& source) {
  TField::AssignProperties(source);
  if (auto* d = dynamic_cast<const TDateTimeField*>(&source)) FDisplayFormat = d->FDisplayFormat;
}
