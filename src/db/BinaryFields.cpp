// Byte and blob fields.
//   TBytesField     Size bytes, as given (shorter values are zero-padded)
//   TVarBytesField  Size + 2 bytes: uint16 length n (n <= Size), then n bytes
//   TBlobField and its kinds: no native buffer; the contents go through the dataset's
//                   blob streams (TWideMemoField holds UTF-16LE bytes)
#include <algorithm>

#include "db/DataSet.h"
#include "db/Fields.h"
#include "db/Utf16Bytes.h"
#include "rtl/TextEncoding.h"

using namespace zyl;

namespace {

// "(Blob)" for an empty blob, "(BLOB)" for one that holds a value: the classic cell text.
std::string ClassDescription(const std::string& kind, bool isNull) {
  return "(" + (isNull ? kind : UpperCase(kind)) + ")";
}

// Collects a whole stream wherever its position stands: the buffer is sized first, then the stream
// is rewound. An empty stream skips the read and gives an empty vector.
std::vector<uint8_t> ReadAll(TStream& s) {
  std::vector<uint8_t> bytes(static_cast<size_t>(s.Size()));
  s.SetPosition(0);
  if (!bytes.empty()) s.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return bytes;
}

}  // namespace

// ---- TBinaryField

TBinaryField::TBinaryField(TComponent* AOwner) : TField(AOwner) {}

// Copies bytes to characters one for one, with no character set conversion. AsBytes is virtual, so
// a TVarBytesField gives only its n content bytes here, without the length prefix.
std::string TBinaryField::AsString() const {
  std::vector<uint8_t> b = AsBytes();
  return std::string(b.begin(), b.end());
}

void TBinaryField::SetAsString(const std::string& v) {
  SetAsBytes(std::vector<uint8_t>(v.begin(), v.end()));
}

// A null field gives an empty vector. Otherwise the whole native buffer comes back, zero padding
// included: 3 bytes stored in a field of Size 16 read back as 16.
std::vector<uint8_t> TBinaryField::AsBytes() const {
  std::vector<uint8_t> buf;
  if (!ReadNative(buf)) return {};
  return buf;
}

// The buffer always has the full DataSize, so with Size 16 a 3-byte value gets 13 zero bytes
// behind it and a 20-byte value keeps its first 16 bytes, without an error.
void TBinaryField::SetAsBytes(const std::vector<uint8_t>& v) {
  std::vector<uint8_t> buf(static_cast<size_t>(DataSize()), 0);
  std::copy_n(v.begin(), std::min(v.size(), buf.size()), buf.begin());
  SetData(buf);
}

// Null is tested first because AsBytes returns an empty vector for it, which would lose the
// difference between null and an empty value.
Variant TBinaryField::GetAsVariant() const {
  if (IsNull()) return Null();
  return Variant::FromBytes(AsBytes());
}

void TBinaryField::SetVarValue(const Variant& v) {
  SetAsBytes(v.AsBytes());
}

std::string TBinaryField::GetText(bool DisplayText) const {
  return ClassDescription(FDataType == ftVarBytes ? "VarBytes" : "Bytes", IsNull());
}

TBytesField::TBytesField(TComponent* AOwner) : TBinaryField(AOwner) {
  SetDataType(ftBytes);
  FSize = 16;
}

// With the default Size of 16, DataSize reports 18, as the length prefix takes two bytes more.
TVarBytesField::TVarBytesField(TComponent* AOwner) : TBinaryField(AOwner) {
  SetDataType(ftVarBytes);
  FSize = 16;
}

std::vector<uint8_t> TVarBytesField::AsBytes() const {
  std::vector<uint8_t> buf;
  if (!ReadNative(buf)) return {};
  // The length is stored low byte first and is capped at the bytes that follow it, so a wrong
  // prefix cannot read past the buffer: bytes 05 01 mean 261, which an 18-byte buffer cuts to 16.
  // The buffer must hold at least the two prefix bytes.
  size_t n = std::min<size_t>(buf[0] | (buf[1] << 8), buf.size() - 2);
  return std::vector<uint8_t>(buf.begin() + 2, buf.begin() + 2 + static_cast<ptrdiff_t>(n));
}

void TVarBytesField::SetAsBytes(const std::vector<uint8_t>& v) {
  std::vector<uint8_t> buf(static_cast<size_t>(DataSize()), 0);
  // Bounded by the room behind the prefix and by what 16 bits can express. A length of 300 is
  // stored as 2C 01; a 20-byte value in a field of Size 16 is cut to 16.
  size_t n = std::min(v.size(), std::min<size_t>(buf.size() - 2, 0xFFFF));
  buf[0] = static_cast<uint8_t>(n & 0xFF);
  buf[1] = static_cast<uint8_t>(n >> 8);
  std::copy_n(v.begin(), n, buf.begin() + 2);
  SetData(buf);
}

// ---- TBlobField

TBlobField::TBlobField(TComponent* AOwner) : TField(AOwner) {
  SetDataType(ftBlob);
}
TMemoField::TMemoField(TComponent* AOwner) : TBlobField(AOwner) {
  SetDataType(ftMemo);
}
TWideMemoField::TWideMemoField(TComponent* AOwner) : TMemoField(AOwner) {
  // Base constructors run first and set ftBlob, then ftMemo; this last call decides the final
  // type.
  SetDataType(ftWideMemo);
}
TGraphicField::TGraphicField(TComponent* AOwner) : TBlobField(AOwner) {
  SetDataType(ftGraphic);
}

int64_t TBlobField::BlobSize() const {
  CheckDataSet();
  // The cast is needed because CreateBlobStream takes a non-const field; the stream is opened for
  // reading only. Without a stream the size counts as 0.
  std::unique_ptr<TStream> s = FDataSet->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
  return s ? s->Size() : 0;
}

std::vector<uint8_t> TBlobField::AsBytes() const {
  CheckDataSet();
  std::unique_ptr<TStream> s = FDataSet->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
  return s ? ReadAll(*s) : std::vector<uint8_t>();
}

// The stream commits the new contents when it is destroyed, at the end of the call.
void TBlobField::SetAsBytes(const std::vector<uint8_t>& v) {
  CheckDataSet();
  std::unique_ptr<TStream> s = FDataSet->CreateBlobStream(this, bmWrite);
  // An empty vector writes nothing, so the stream closes as it does in Clear and the blob becomes
  // null.
  if (s && !v.empty()) s->WriteBuffer(v.data(), static_cast<int64_t>(v.size()));
}

// A write stream closed without writing leaves the blob null.
void TBlobField::Clear() {
  CheckDataSet();
  // The returned stream is discarded, so it is destroyed, and the blob cleared, at the end of this
  // statement.
  FDataSet->CreateBlobStream(this, bmWrite);
}

std::string TBlobField::AsString() const {
  std::vector<uint8_t> b = AsBytes();
  return std::string(b.begin(), b.end());
}

void TBlobField::SetAsString(const std::string& v) {
  SetAsBytes(std::vector<uint8_t>(v.begin(), v.end()));
}

void TBlobField::LoadFromStream(TStream& s) {
  CheckDataSet();
  std::unique_ptr<TStream> blob = FDataSet->CreateBlobStream(this, bmWrite);
  if (blob) blob->CopyFrom(s, 0);
}

void TBlobField::SaveToStream(TStream& s) const {
  CheckDataSet();
  std::unique_ptr<TStream> blob = FDataSet->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
  // A missing or empty blob leaves the target stream untouched.
  if (blob && blob->Size() > 0) s.CopyFrom(*blob, 0);
}

void TBlobField::LoadFromFile(const std::string& fileName) {
  TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f);
}

void TBlobField::SaveToFile(const std::string& fileName) const {
  // The file is created before the blob is read, so an empty blob still leaves an empty file.
  TFileStream f(fileName, fmCreate);
  SaveToStream(f);
}

namespace {
// Tells which blobs GetAsVariant hands out as strings instead of byte arrays. It goes by the data
// type, not the class, since SetBlobType can change the type of an existing field.
bool IsTextBlob(TFieldType t) {
  return t == ftMemo || t == ftFmtMemo || t == ftWideMemo || t == ftOraClob;
}
}  // namespace

Variant TBlobField::GetAsVariant() const {
  if (IsNull()) return Null();
  if (IsTextBlob(FDataType)) return Variant(AsString());
  return Variant::FromBytes(AsBytes());
}

void TBlobField::SetVarValue(const Variant& v) {
  // The kind of the variant decides, not the field type. Strings go through the virtual
  // SetAsString, so a wide memo converts them to UTF-16; bytes are stored as they are.
  if (VarIsStr(v))
    SetAsString(v.AsString());
  else
    SetAsBytes(v.AsBytes());
}

std::string TBlobField::GetText(bool DisplayText) const {
  return ClassDescription(FDataType == ftGraphic ? "Graphic" : "Blob", IsNull());
}

// Memo text is the value when edited and the classic class description when displayed.
std::string TMemoField::GetText(bool DisplayText) const {
  if (!DisplayText) return AsString();
  return ClassDescription(FDataType == ftWideMemo ? "WideMemo" : "Memo", IsNull());
}

std::string TWideMemoField::AsString() const {
  std::vector<uint8_t> b = AsBytes();
  // Two bytes make one UTF-16 unit, so an odd last byte is dropped: 5 bytes give 2 units.
  return Utf16ToWtf8(Utf16FromBytes(b.data(), b.size() / 2, false));
}

void TWideMemoField::SetAsString(const std::string& v) {
  std::u16string w = Wtf8ToUtf16(v);
  // The size follows the UTF-16 units, not the characters: a character above U+FFFF takes two
  // units, so 4 bytes. An empty string gives an empty vector, which leaves the blob null.
  std::vector<uint8_t> b(w.size() * 2);
  Utf16ToBytes(w, b.data());
  SetAsBytes(b);
}
