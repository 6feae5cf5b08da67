// Text fields and the Boolean field.
//   TStringField      Size + 1 bytes: UTF-8 text of at most Size bytes, NUL-terminated
//   TWideStringField  2 x Size + 4 bytes: UTF-16 code units (at most Size), NUL-terminated
//   TBooleanField     2 bytes: 16-bit integer, zero false, 1 (any non-zero) true
#include <algorithm>
#include <cstring>

#include "db/DBConsts.h"
#include "db/DataSet.h"
#include "db/Fields.h"
#include "db/Utf16Bytes.h"
#include "rtl/Format.h"
#include "rtl/TextEncoding.h"

using namespace zyl;

// ---- TStringField

TStringField::TStringField(TComponent* AOwner) : TField(AOwner) {
  SetDataType(ftString);
  FSize = 20;
}

bool TStringField::ReadText(std::string& out) const {
  // Field values are short; the native buffer stays on the stack unless it is large.
  constexpr size_t kStackBytes = 512;
  size_t size = static_cast<size_t>(DataSize());
  std::vector<uint8_t> heap;
  uint8_t stack[kStackBytes];
  std::span<uint8_t> native = size <= kStackBytes
                                  ? std::span<uint8_t>(stack, size)
                                  : std::span<uint8_t>((heap.resize(size), heap.data()), size);
  std::memset(native.data(), 0, size);
  if (!GetData(native)) {
    out.clear();
    return false;
  }
  const void* end = std::memchr(native.data(), 0, size);
  out.assign(reinterpret_cast<const char*>(native.data()),
             end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - native.data()) : size);
  return true;
}

std::string TStringField::AsString() const {
  std::string s;
  ReadText(s);
  return s;
}

void TStringField::SetAsString(const std::string& v) {
  std::string_view text(v);
  size_t limit = static_cast<size_t>(std::max(FSize, 0));
  std::string cut;
  if (text.size() > limit) {
    cut = Utf8CutBytes(v, limit);
    text = cut;
  }
  constexpr size_t kStackBytes = 512;
  size_t size = static_cast<size_t>(DataSize());
  if (size <= kStackBytes) {
    uint8_t buf[kStackBytes];
    // The text, then zeros to the end of the native value (text.size() <= FSize < size).
    const size_t n = std::min(text.size(), size);
    if (n) std::memcpy(buf, text.data(), n);
    std::memset(buf + n, 0, size - n);
    SetData(std::span<const uint8_t>(buf, size));
    return;
  }
  std::vector<uint8_t> buf(size, 0);
  std::copy(text.begin(), text.end(), buf.begin());
  SetData(buf);
}

// Numbers, dates and Booleans are read from and written as text; a null field reads as
// the type's zero.
int32_t TStringField::AsInteger() const {
  return IsNull() ? 0 : StrToInt(AsString());
}
void TStringField::SetAsInteger(int32_t v) {
  SetAsString(IntToStr(v));
}
int64_t TStringField::AsLargeInt() const {
  return IsNull() ? 0 : StrToInt64(AsString());
}
void TStringField::SetAsLargeInt(int64_t v) {
  SetAsString(IntToStr(v));
}
double TStringField::AsFloat() const {
  return IsNull() ? 0 : StrToFloat(AsString());
}
void TStringField::SetAsFloat(double v) {
  SetAsString(FloatToStr(v));
}
TDateTime TStringField::AsDateTime() const {
  return IsNull() ? 0 : StrToDateTime(AsString());
}
void TStringField::SetAsDateTime(TDateTime v) {
  SetAsString(DateTimeToStr(v));
}

// The classic single-character Booleans: T, t, Y or y first is true; written as "T"/"F".
bool TStringField::AsBoolean() const {
  std::string s = AsString();
  return !s.empty() && (s[0] == 'T' || s[0] == 't' || s[0] == 'Y' || s[0] == 'y');
}
void TStringField::SetAsBoolean(bool v) {
  SetAsString(v ? "T" : "F");
}

std::vector<uint8_t> TStringField::AsBytes() const {
  std::string s = AsString();
  return std::vector<uint8_t>(s.begin(), s.end());
}
void TStringField::SetAsBytes(const std::vector<uint8_t>& v) {
  SetAsString(std::string(v.begin(), v.end()));
}

Variant TStringField::GetAsVariant() const {
  std::string s;
  if (!ReadText(s)) return Null();
  return Variant(std::move(s));
}

void TStringField::SetVarValue(const Variant& v) {
  SetAsString(v.AsString());
}

// ---- TWideStringField

TWideStringField::TWideStringField(TComponent* AOwner) : TStringField(AOwner) {
  SetDataType(ftWideString);
}

std::u16string TWideStringField::AsWideString() const {
  std::vector<uint8_t> buf;
  if (!ReadNative(buf)) return {};
  return Utf16FromBytes(buf.data(), buf.size() / 2, true);
}

void TWideStringField::SetAsWideString(const std::u16string& v) {
  size_t n = std::min(v.size(), static_cast<size_t>(std::max(FSize, 0)));
  // A cut between the halves of a surrogate pair would leave half a character.
  if (n > 0 && n < v.size() && v[n - 1] >= 0xD800 && v[n - 1] <= 0xDBFF) --n;
  std::vector<uint8_t> buf(static_cast<size_t>(DataSize()), 0);
  Utf16ToBytes(std::u16string_view{v}.substr(0, n), buf.data());
  SetData(buf);
}

std::string TWideStringField::AsString() const {
  return Utf16ToWtf8(AsWideString());
}

bool TWideStringField::ReadText(std::string& out) const {
  std::vector<uint8_t> buf;
  if (!ReadNative(buf)) {
    out.clear();
    return false;
  }
  out = Utf16ToWtf8(Utf16FromBytes(buf.data(), buf.size() / 2, true));
  return true;
}
void TWideStringField::SetAsString(const std::string& v) {
  SetAsWideString(Wtf8ToUtf16(v));
}

// ---- TGuidField, TIntervalField

TGuidField::TGuidField(TComponent* AOwner) : TStringField(AOwner) {
  SetDataType(ftGuid);
  FSize = 38;
}

void TGuidField::SetSize(int) {
  TStringField::SetSize(38);
}

TIntervalField::TIntervalField(TComponent* AOwner) : TStringField(AOwner) {
  SetDataType(ftOraInterval);
  FSize = 20;
}

// ---- TBooleanField

TBooleanField::TBooleanField(TComponent* AOwner) : TField(AOwner) {
  SetDataType(ftBoolean);
}

void TBooleanField::SetDisplayValues(const std::string& v) {
  FDisplayValues = v;
  if (v.empty()) {
    FTrueText = "True";
    FFalseText = "False";
    return;
  }
  size_t p = v.find(';');
  FTrueText = v.substr(0, p);
  FFalseText = p == std::string::npos ? std::string() : v.substr(p + 1);
}

bool TBooleanField::AsBoolean() const {
  int16_t v = 0;
  return ReadScalar(v) && v != 0;
}

void TBooleanField::SetAsBoolean(bool v) {
  WriteScalar<int16_t>(v ? 1 : 0);
}

std::string TBooleanField::AsString() const {
  int16_t v = 0;
  if (!ReadScalar(v)) return {};
  return v != 0 ? FTrueText : FFalseText;
}

// Text matches a display value when it is a prefix of it, in any ASCII case; the false
// text is tried first. Empty text takes the value whose display text is empty, else null.
void TBooleanField::SetAsString(const std::string& v) {
  auto matches = [&](const std::string& text) {
    return v.size() <= text.size() && SameText(text.substr(0, v.size()), v);
  };
  if (v.empty()) {
    if (FFalseText.empty())
      SetAsBoolean(false);
    else if (FTrueText.empty())
      SetAsBoolean(true);
    else
      Clear();
  } else if (matches(FFalseText)) {
    SetAsBoolean(false);
  } else if (matches(FTrueText)) {
    SetAsBoolean(true);
  } else {
    DatabaseError(Format(SInvalidBoolValue, {v, DisplayName()}), FDataSet);
  }
}

int32_t TBooleanField::AsInteger() const {
  return AsBoolean() ? 1 : 0;
}
void TBooleanField::SetAsInteger(int32_t v) {
  SetAsBoolean(v != 0);
}

Variant TBooleanField::GetAsVariant() const {
  int16_t v = 0;
  if (!ReadScalar(v)) return Null();
  return Variant(v != 0);
}

void TBooleanField::SetVarValue(const Variant& v) {
  SetAsBoolean(v.AsBoolean());
}
