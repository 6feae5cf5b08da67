// Date and time fields: dates, times, date-times and SQL time stamps.
// Included by db/Fields.h, which defines their base class TField.
#pragma once

#include "db/Fields.h"

// ---- dates and times

class TDateTimeField : public TField {
 public:
  explicit TDateTimeField(TComponent* AOwner);
  // Must equal the size of the scalar that ReadDateTime and WriteDateTime transfer, here a double.
  int DataSize() const override { return 8; }
  const std::string& DisplayFormat() const { return FDisplayFormat; }
  void SetDisplayFormat(const std::string& v) { FDisplayFormat = v; }
  std::string AsString() const override;
  // An empty string clears the field instead of being parsed.
  void SetAsString(const std::string& v) override;
  double AsFloat() const override;
  void SetAsFloat(double v) override;
  TDateTime AsDateTime() const override;
  void SetAsDateTime(TDateTime v) override;
  // Copies the display format only when source is also a TDateTimeField.
  void AssignProperties(const TField& source) override;

 protected:
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& v) override;
  std::string GetText(bool DisplayText) const override;
  // Returns false when there is no value to read; AsDateTime then gives 0, GetText an empty string
  // and GetAsVariant Null. The other accessors reach the stored data through this and
  // WriteDateTime, so a new storage format overrides just these two and DataSize.
  virtual bool ReadDateTime(TDateTime& v) const;
  virtual void WriteDateTime(TDateTime v);
  std::string FDisplayFormat;
};

// Drops the time of day on writing, so 18:30 on some day reads back as midnight of that day.
class TDateField : public TDateTimeField {
 public:
  explicit TDateField(TComponent* AOwner);
  int DataSize() const override { return 4; }

 protected:
  bool ReadDateTime(TDateTime& v) const override;
  void WriteDateTime(TDateTime v) override;
};

// Drops the date on writing: 18:00 on any day is stored as 64 800 000 and read back on day
// DateDelta.
class TTimeField : public TDateTimeField {
 public:
  explicit TTimeField(TComponent* AOwner);
  int DataSize() const override { return 4; }

 protected:
  bool ReadDateTime(TDateTime& v) const override;
  void WriteDateTime(TDateTime v) override;
};

class TSQLTimeStampField : public TDateTimeField {
 public:
  explicit TSQLTimeStampField(TComponent* AOwner);
  int DataSize() const override { return 16; }

 protected:
  bool ReadDateTime(TDateTime& v) const override;
  void WriteDateTime(TDateTime v) override;
};

class TSQLTimeStampOffsetField : public TDateTimeField {
 public:
  explicit TSQLTimeStampOffsetField(TComponent* AOwner);
  int DataSize() const override { return 20; }

 protected:
  bool ReadDateTime(TDateTime& v) const override;
  void WriteDateTime(TDateTime v) override;
};
