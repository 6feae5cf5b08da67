// Numeric fields: integers of every width, floats, currency, BCD and Booleans.
// Included by db/Fields.h, which defines their base class TField.
#pragma once

#include "db/Fields.h"

// ---- numbers

class TNumericField : public TField {
 public:
  explicit TNumericField(TComponent* AOwner);
  const std::string& DisplayFormat() const { return FDisplayFormat; }
  void SetDisplayFormat(const std::string& v) { FDisplayFormat = v; }
  const std::string& EditFormat() const { return FEditFormat; }
  void SetEditFormat(const std::string& v) { FEditFormat = v; }
  void AssignProperties(const TField& source) override;

 protected:
  std::string FDisplayFormat, FEditFormat;
};

// Integers held as 32-bit (ftInteger, ftAutoInc, ftShortint, ftByte) or 16-bit
// (ftSmallint, ftWord) values; MinValue/MaxValue of 0 and 0 mean "no range".
class TIntegerField : public TNumericField {
 public:
  explicit TIntegerField(TComponent* AOwner);
  int DataSize() const override { return 4; }
  int64_t MinValue() const { return FMinValue; }
  void SetMinValue(int64_t v) { FMinValue = v; }
  int64_t MaxValue() const { return FMaxValue; }
  void SetMaxValue(int64_t v) { FMaxValue = v; }
  std::string AsString() const override;
  void SetAsString(const std::string& v) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t v) override;
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t v) override;
  double AsFloat() const override;
  void SetAsFloat(double v) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool v) override;

 protected:
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& v) override;
  std::string GetText(bool DisplayText) const override;
  virtual bool ReadInt(int64_t& v) const;
  virtual void WriteInt(int64_t v);
  void CheckRange(int64_t v) const;
  int64_t FMinValue = 0, FMaxValue = 0;
  int64_t FMinRange, FMaxRange;  // limits of the type
};

class TSmallintField : public TIntegerField {
 public:
  explicit TSmallintField(TComponent* AOwner);
  int DataSize() const override { return 2; }

 protected:
  bool ReadInt(int64_t& v) const override;
  void WriteInt(int64_t v) override;
};

class TWordField : public TSmallintField {
 public:
  explicit TWordField(TComponent* AOwner);

 protected:
  bool ReadInt(int64_t& v) const override;
  void WriteInt(int64_t v) override;
};

class TShortintField : public TIntegerField {
 public:
  explicit TShortintField(TComponent* AOwner);
};

class TByteField : public TIntegerField {
 public:
  explicit TByteField(TComponent* AOwner);
};

class TAutoIncField : public TIntegerField {
 public:
  explicit TAutoIncField(TComponent* AOwner);
};

class TLongWordField : public TIntegerField {
 public:
  explicit TLongWordField(TComponent* AOwner);

 protected:
  bool ReadInt(int64_t& v) const override;
  void WriteInt(int64_t v) override;
  Variant GetAsVariant() const override;
};

class TLargeintField : public TIntegerField {
 public:
  explicit TLargeintField(TComponent* AOwner);
  int DataSize() const override { return 8; }

 protected:
  bool ReadInt(int64_t& v) const override;
  void WriteInt(int64_t v) override;
  Variant GetAsVariant() const override;
};

// Floating-point values (ftFloat, ftCurrency, ftSingle as 8-byte doubles;
// ftExtended as 10-byte extended). Precision is the significant digits of text (15).
class TFloatField : public TNumericField {
 public:
  explicit TFloatField(TComponent* AOwner);
  int DataSize() const override { return 8; }
  bool Currency() const { return FCurrency; }
  void SetCurrency(bool v) { FCurrency = v; }
  int Precision() const { return FPrecision; }
  void SetPrecision(int v) { FPrecision = v; }
  double MinValue() const { return FMinValue; }
  void SetMinValue(double v) { FMinValue = v; }
  double MaxValue() const { return FMaxValue; }
  void SetMaxValue(double v) { FMaxValue = v; }
  std::string AsString() const override;
  void SetAsString(const std::string& v) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t v) override;
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t v) override;
  double AsFloat() const override;
  void SetAsFloat(double v) override;
  ::Currency AsCurrency() const override;
  void SetAsCurrency(::Currency v) override;
  void AssignProperties(const TField& source) override;

 protected:
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& v) override;
  std::string GetText(bool DisplayText) const override;
  virtual bool ReadFloat(double& v) const;
  virtual void WriteFloat(double v);
  bool FCurrency = false;
  int FPrecision = 15;
  double FMinValue = 0, FMaxValue = 0;
};

class TCurrencyField : public TFloatField {
 public:
  explicit TCurrencyField(TComponent* AOwner);
};

// Values are rounded to single precision when written; text shows 7 significant digits.
class TSingleField : public TFloatField {
 public:
  explicit TSingleField(TComponent* AOwner);

 protected:
  Variant GetAsVariant() const override;
  void WriteFloat(double v) override;
};

class TExtendedField : public TFloatField {
 public:
  explicit TExtendedField(TComponent* AOwner);
  int DataSize() const override { return 10; }

 protected:
  bool ReadFloat(double& v) const override;
  void WriteFloat(double v) override;
};

// BCD values (ftBCD with Size = decimal places, ftFMTBcd), exact through Currency.
class TBCDField : public TNumericField {
 public:
  explicit TBCDField(TComponent* AOwner);
  int DataSize() const override { return 34; }
  int Precision() const { return FPrecision; }
  void SetPrecision(int v) { FPrecision = v; }
  bool Currency() const { return FCurrency; }
  void SetCurrency(bool v) { FCurrency = v; }
  std::string AsString() const override;
  void SetAsString(const std::string& v) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t v) override;
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t v) override;
  double AsFloat() const override;
  void SetAsFloat(double v) override;
  ::Currency AsCurrency() const override;
  void SetAsCurrency(::Currency v) override;

 protected:
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& v) override;
  std::string GetText(bool DisplayText) const override;
  int FPrecision = 0;
  bool FCurrency = false;
};

class TFMTBCDField : public TBCDField {
 public:
  explicit TFMTBCDField(TComponent* AOwner);
};

class TBooleanField : public TField {
 public:
  explicit TBooleanField(TComponent* AOwner);
  int DataSize() const override { return 2; }
  // "True;False" style pair of display texts.
  const std::string& DisplayValues() const { return FDisplayValues; }
  void SetDisplayValues(const std::string& v);
  std::string AsString() const override;
  void SetAsString(const std::string& v) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool v) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t v) override;

 protected:
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& v) override;
  std::string FDisplayValues, FTrueText = "True", FFalseText = "False";
};
