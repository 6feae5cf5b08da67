// The tagged-value writer and reader (byte grammar in zylTaggedValues.h).
#include "formats/zylTaggedValues.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "rtl/Exceptions.h"
#include "rtl/Extended.h"
#include "rtl/TextEncoding.h"
#include "storage/zylMove.h"

using namespace zyl;

namespace {
// The floor holds for zero or negative requests too, so the buffer is never empty. WriteByte
// stores a byte right after a flush and WriteRawSlow loops until its data is placed; neither would
// work with a buffer of no bytes.
constexpr int kMinBuffer = 16384;

size_t BufferBytes(int size) {
  return static_cast<size_t>(size < kMinBuffer ? kMinBuffer : size);
}

// Pure ASCII input is handed back untouched. The first byte at or above 0x80 makes the whole text
// be decoded and appended again from the start, so a malformed sequence is replaced while sound
// text comes out the same.
std::string ValidUtf8(std::string bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (static_cast<uint8_t>(bytes[i]) < 0x80) continue;
    std::string out;
    out.reserve(bytes.size());
    for (size_t j = 0; j < bytes.size();) Utf8Append(out, Utf8Next(bytes, j));
    return out;
  }
  return bytes;
}

#if LDBL_MANT_DIG == 64
// Only ten bytes of a long double carry the value here; its size in memory is larger, so sizeof
// must not be used for these copies.
long double ToLong(const TzylExtendedBytes& e) {
  long double v = 0;
  std::memcpy(&v, e.Bytes, 10);
  return v;
}
TzylExtendedBytes FromLong(long double v) {
  TzylExtendedBytes e{};
  std::memcpy(e.Bytes, &v, 10);
  return e;
}
#endif

}  // namespace

// ORs all bytes together and tests the top bits once at the end, so the time taken does not depend
// on where a non-ASCII byte stands. The memcpy lets Data start at any alignment. No bytes at all
// count as ASCII.
bool zylIsAscii(const void* Data, size_t Count) {
  const auto* p = static_cast<const uint8_t*>(Data);
  uint64_t any = 0;
  size_t i = 0;
  for (uint64_t w = 0; i + 8 <= Count; i += 8) {
    std::memcpy(&w, p + i, 8);
    any |= w;
  }
  for (; i < Count; ++i) any |= p[i];
  return (any & 0x8080808080808080ull) == 0;
}

// A 64-bit significand holds each int64_t exactly. The other branch goes through double, which
// holds whole numbers exactly up to 2^53.
TzylExtendedBytes zylExtendedFromInt64(int64_t v) {
#if LDBL_MANT_DIG == 64
  return FromLong(static_cast<long double>(v));
#else
  return zylExtendedFromDouble(static_cast<double>(v));
#endif
}

TzylExtendedBytes zylExtendedFromDouble(double Value) {
  TzylExtendedBytes e{};
  DoubleToExtended(Value, e.Bytes);
  return e;
}

TzylExtendedBytes zylExtendedFromCurrency(int64_t Scaled) {
#if LDBL_MANT_DIG == 64
  return FromLong(static_cast<long double>(Scaled) / 10000.0L);
#else
  return zylExtendedFromDouble(static_cast<double>(Scaled) / 10000.0);
#endif
}

double zylExtendedToDouble(const TzylExtendedBytes& Value) {
  return ExtendedToDouble(Value.Bytes);
}

// Multiplies first and rounds after, so 1.23456 with Scale 10000 becomes 12345.6 and then 12346.
int64_t zylExtendedToScaled(const TzylExtendedBytes& Value, int64_t Scale) {
#if LDBL_MANT_DIG == 64
  long double v = std::roundl(ToLong(Value) * static_cast<long double>(Scale));
  // Written as a negated range test so that a NaN, for which both comparisons are false, raises as
  // well. The upper bound is exclusive because 2^63 itself does not fit, and casting an
  // out-of-range value is undefined.
  if (!(v >= -9223372036854775808.0L && v < 9223372036854775808.0L))
    TzylTaggedReader::RaiseInvalidValue();
  return static_cast<int64_t>(v);
#else
  double v = std::round(zylExtendedToDouble(Value) * static_cast<double>(Scale));
  if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0))
    TzylTaggedReader::RaiseInvalidValue();
  return static_cast<int64_t>(v);
#endif
}

// ---- writer

TzylTaggedWriter::TzylTaggedWriter(TStream& Stream, int BufferSize)
    : FStream(Stream), FBuf(BufferBytes(BufferSize)) {}

TzylTaggedWriter::~TzylTaggedWriter() {
  try {
    // An exception must not leave a destructor, so a failed last write is swallowed.
    FlushBuffer();
  } catch (...) {
  }
}

void TzylTaggedWriter::FlushBuffer() {
  if (FUsed == 0) return;
  // The count is cleared before the write. If WriteBuffer throws, these bytes are dropped and the
  // destructor does not try to write them a second time.
  size_t n = std::exchange(FUsed, 0);
  FStream.WriteBuffer(FBuf.data(), static_cast<int64_t>(n));
}

// Tops up the buffer and flushes only when it is full, so data of any length passes through in
// pieces. With 16380 of 16384 bytes used, 10 bytes go in as 4, a flush, then 6.
void TzylTaggedWriter::WriteRawSlow(const void* Data, size_t Count) {
  auto* p = static_cast<const uint8_t*>(Data);
  while (Count > 0) {
    if (FUsed == FBuf.size()) FlushBuffer();
    size_t n = std::min(Count, FBuf.size() - FUsed);
    std::memcpy(FBuf.data() + FUsed, p, n);
    FUsed += n;
    p += n;
    Count -= n;
  }
}

// Tries the narrowest form first. 200 does not fit a signed byte, so it is written as 03 C8 00.
// The last form casts to 32 bits without a check, so the caller must keep the value in range.
void TzylTaggedWriter::WriteInteger(int64_t Value) {
  uint8_t b[5];
  if (Value >= -128 && Value <= 127) {
    b[0] = vaInt8;
    b[1] = static_cast<uint8_t>(Value);
    return WriteRaw(b, 2);
  }
  if (Value >= -32768 && Value <= 32767) {
    b[0] = vaInt16;
    StoreI16(b + 1, static_cast<int16_t>(Value));
    return WriteRaw(b, 3);
  }
  b[0] = vaInt32;
  StoreI32(b + 1, static_cast<int32_t>(Value));
  WriteRaw(b, 5);
}

void TzylTaggedWriter::WriteFloat(const TzylExtendedBytes& Value) {
  WriteByte(vaExtended);
  WriteRaw(Value.Bytes, 10);
}

void TzylTaggedWriter::WriteFloat(double Value) {
  WriteFloat(zylExtendedFromDouble(Value));
}

// One pass finds whether the text is ASCII and how many UTF-16 units it would take; both decide
// the tag.
void TzylTaggedWriter::WriteString(std::string_view Value) {
  bool ascii = true;
  size_t units = 0;
  for (size_t i = 0; i < Value.size(); ++i) {
    auto c = static_cast<uint8_t>(Value[i]);
    if (c >= 0x80) ascii = false;
    // A UTF-16 unit per lead byte; two for a four-byte sequence.
    if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
  }
  uint8_t head[5];
  // A tie goes to UTF-16. "é" has 2 bytes and 1 unit, 2 >= 2, so it is written wide; "né" has 3
  // bytes and 2 units, 3 < 4, so it stays UTF-8.
  if (!ascii && Value.size() >= 2 * units) {
    std::u16string wide = Wtf8ToUtf16(Value);
    head[0] = vaWString;
    StoreU32(head + 1, static_cast<uint32_t>(wide.size()));
    WriteRaw(head, 5);
    for (char16_t u : wide) {
      uint8_t b[2];
      StoreU16(b, u);
      WriteRaw(b, 2);
    }
    return;
  }
  // Needs its own case: an empty text counts as ASCII and would otherwise get the short string
  // tag.
  if (Value.empty()) {
    head[0] = vaWString;
    StoreU32(head + 1, 0);
    return WriteRaw(head, 5);
  }
  // Only ASCII up to 255 bytes fits the one-byte length. Non-ASCII text gets a four-byte length
  // however short it is.
  if (ascii && Value.size() <= 255) {
    head[0] = vaString;
    head[1] = static_cast<uint8_t>(Value.size());
    WriteRaw(head, 2);
  } else {
    head[0] = ascii ? vaLString : vaUTF8String;
    StoreU32(head + 1, static_cast<uint32_t>(Value.size()));
    WriteRaw(head, 5);
  }
  WriteRaw(Value.data(), Value.size());
}

// ---- reader

TzylTaggedReader::TzylTaggedReader(TStream& Stream, int BufferSize)
    : FStream(Stream), FBuf(BufferBytes(BufferSize)) {
  // The size is taken once, here; bytes added to the stream later are not seen. A position past
  // the end gives zero bytes left, not a negative count.
  FStreamPos = Stream.Position();
  FStreamLeft = std::max<int64_t>(0, Stream.Size() - FStreamPos);
}

TzylTaggedReader::~TzylTaggedReader() {
  try {
    // Fill and PrefetchSlow read ahead of what was asked for, so the stream is moved back by the
    // unread part.
    if (FPos < FSize) FStream.Seek(-static_cast<int64_t>(FSize - FPos), soCurrent);
  } catch (...) {
  }
}

void TzylTaggedReader::RaiseInvalidValue() {
  throw EReadError("Invalid property value");
}

void TzylTaggedReader::RaiseReadError() {
  throw EReadError("Stream read error");
}

// Overwrites the buffer from its start, so it may be called only when FPos has reached FSize.
void TzylTaggedReader::Fill() {
  if (FStreamLeft <= 0) RaiseReadError();
  int64_t want = std::min<int64_t>(FStreamLeft, static_cast<int64_t>(FBuf.size()));
  int64_t n = FStream.Read(FBuf.data(), want);
  if (n <= 0) RaiseReadError();
  FPos = 0;
  FSize = static_cast<size_t>(n);
  FStreamPos += n;
  FStreamLeft -= n;
}

// Moves the unread bytes to the front and reads once behind them. A Count larger than the buffer
// can never be met, so nothing is moved. FSize is set before the read, so the kept bytes stay
// readable if it yields nothing.
void TzylTaggedReader::PrefetchSlow(size_t Count) {
  const size_t kept = FSize - FPos;
  if (Count > FBuf.size()) return;
  std::memmove(FBuf.data(), FBuf.data() + FPos, kept);
  FPos = 0;
  FSize = kept;
  const int64_t want = std::min<int64_t>(FStreamLeft, static_cast<int64_t>(FBuf.size() - kept));
  const int64_t n = FStream.Read(FBuf.data() + kept, want);
  if (n <= 0) return;  // the reads that need the bytes raise the error
  FSize += static_cast<size_t>(n);
  FStreamPos += n;
  FStreamLeft -= n;
}

void TzylTaggedReader::CheckAvailable(uint64_t Count) const {
  if (Count > static_cast<uint64_t>(Remaining())) RaiseReadError();
}

void TzylTaggedReader::ReadRawSlow(void* Data, size_t Count) {
  // Checked before the first copy, so a request that is too long raises without consuming
  // anything.
  CheckAvailable(Count);
  auto* p = static_cast<uint8_t*>(Data);
  while (Count > 0) {
    if (FPos == FSize) Fill();
    size_t n = std::min(Count, FSize - FPos);
    std::memcpy(p, FBuf.data() + FPos, n);
    FPos += n;
    p += n;
    Count -= n;
  }
}

uint32_t TzylTaggedReader::ReadU32() {
  uint8_t b[4];
  ReadRaw(b, 4);
  return LoadU32(b);
}

void TzylTaggedReader::ReadListBegin() {
  // The tag is consumed even when it is the wrong one, so a caller cannot retry at the same
  // position.
  if (ReadTag() != vaList) RaiseInvalidValue();
}

void TzylTaggedReader::ReadListEnd() {
  if (ReadTag() != vaNull) RaiseInvalidValue();
}

int32_t TzylTaggedReader::ReadInteger() {
  uint8_t b[4];
  switch (ReadTag()) {
    case vaInt8: ReadRaw(b, 1); return static_cast<int8_t>(b[0]);
    case vaInt16: ReadRaw(b, 2); return LoadI16(b);
    case vaInt32: ReadRaw(b, 4); return LoadI32(b);
    default: RaiseInvalidValue();
  }
}

bool TzylTaggedReader::ReadBoolean() {
  switch (ReadTag()) {
    case vaFalse: return false;
    case vaTrue: return true;
    default: RaiseInvalidValue();
  }
}

// Integer tags are accepted too and widened to the extended form.
TzylExtendedBytes TzylTaggedReader::ReadFloat() {
  uint8_t b[8];
  TzylExtendedBytes e{};
  switch (ReadTag()) {
    case vaExtended: ReadRaw(e.Bytes, 10); return e;
    case vaDouble: ReadRaw(b, 8); return zylExtendedFromDouble(LoadF64(b));
    case vaInt64: ReadRaw(b, 8); return zylExtendedFromInt64(LoadI64(b));
    case vaInt8: ReadRaw(b, 1); return zylExtendedFromInt64(static_cast<int8_t>(b[0]));
    case vaInt16: ReadRaw(b, 2); return zylExtendedFromInt64(LoadI16(b));
    case vaInt32: ReadRaw(b, 4); return zylExtendedFromInt64(LoadI32(b));
    default: RaiseInvalidValue();
  }
}

double TzylTaggedReader::ReadDouble() {
  // A normal double comes back unchanged through the extended form: it is taken as it is.
  if (PeekTag() == vaDouble) {
    uint8_t b[8];
    ++FPos;
    ReadRaw(b, 8);
    const double v = LoadF64(b);
    // Zeros, subnormals, infinities and NaNs take the conversion both ways, so they give what the
    // general path below would give.
    if (std::isnormal(v)) return v;
    return zylExtendedToDouble(zylExtendedFromDouble(v));
  }
  return zylExtendedToDouble(ReadFloat());
}

std::string TzylTaggedReader::ReadString() {
  std::string s;
  ReadString(s);
  return s;
}

void TzylTaggedReader::ReadString(std::string& Out) {
  uint8_t b[1];
  uint32_t n = 0;
  switch (ReadTag()) {
    case vaString:
      ReadRaw(b, 1);
      n = b[0];
      break;
    case vaLString:
    case vaUTF8String: n = ReadU32(); break;
    case vaWString: {
      n = ReadU32();
      // The product is formed in 64 bits: a count of 0x80000000 would wrap to 0 in 32 bits and
      // pass the check.
      CheckAvailable(2ull * n);
      std::u16string wide(n, u'\0');
      for (char16_t& u : wide) {
        uint8_t w[2];
        ReadRaw(w, 2);
        u = LoadU16(w);
      }
      Out = Utf16ToWtf8(wide);
      return;
    }
    default: RaiseInvalidValue();
  }
  CheckAvailable(n);
  Out.resize(n);
  ReadRaw(Out.data(), n);
  // Applies to the ASCII tags as well, since the tag does not prove what the bytes hold.
  if (!zylIsAscii(Out.data(), Out.size())) Out = ValidUtf8(std::move(Out));
}

// Skips by reading, so payload lengths stay defined in the read methods. An end-of-list tag also
// raises, and as the tag is only peeked at, it stays unread.
void TzylTaggedReader::SkipValue() {
  switch (PeekTag()) {
    case vaFalse:
    case vaTrue: ++FPos; return;
    case vaInt8:
    case vaInt16:
    case vaInt32: ReadInteger(); return;
    case vaExtended:
    case vaDouble:
    case vaInt64: ReadFloat(); return;
    case vaString:
    case vaLString:
    case vaUTF8String:
    case vaWString: ReadString(); return;
    default: RaiseInvalidValue();
  }
}
