// The tagged-value codec of the binary stream format: a buffered writer and reader of
// typed values over a stream.
//
// Byte grammar (multi-byte numbers little-endian):
//   value   = tag payload
//   0x00 end of list              (no payload)
//   0x01 list start               (no payload)
//   0x02 int8    1 byte signed    0x03 int16  2 bytes signed    0x04 int32  4 bytes signed
//   0x05 extended float 10 bytes: 64-bit significand with explicit integer bit, then
//        15-bit exponent (bias 16383) and the sign bit in the last two bytes
//   0x06 short string  1 length byte, then that many bytes (ASCII)
//   0x08 false    0x09 true       (no payload)
//   0x0C long string   4-byte length, then that many bytes (ASCII)
//   0x12 UTF-16 string 4-byte count of 16-bit units, then 2 x count bytes
//   0x13 int64   8 bytes          (read where a float is expected)
//   0x14 UTF-8 string  4-byte byte count, then the bytes
//   0x15 double  8 bytes IEEE     (read where a float is expected)
//   raw     = bytes written without a tag (the signature, byte values, time stamps)
// Writing picks the smallest integer tag; floats are always 0x05; a string goes as 0x06/0x0C
// when it is ASCII and its UTF-8 form is shorter than its UTF-16 form, as 0x14 when it is
// not ASCII but still shorter in UTF-8, else (the empty string included) as 0x12.
// Reading is outside input: a length is checked against the bytes left in the stream before
// anything is allocated for it; an unexpected tag raises EReadError "Invalid property
// value", the end of the stream EReadError "Stream read error".
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/Streams.h"

enum TzylValueTag : uint8_t {
  vaNull = 0x00,
  vaList = 0x01,
  vaInt8 = 0x02,
  vaInt16 = 0x03,
  vaInt32 = 0x04,
  vaExtended = 0x05,
  vaString = 0x06,
  vaFalse = 0x08,
  vaTrue = 0x09,
  vaLString = 0x0C,
  vaWString = 0x12,
  vaInt64 = 0x13,
  vaUTF8String = 0x14,
  vaDouble = 0x15,
};

// An 80-bit extended float as its 10 stored bytes.
struct TzylExtendedBytes {
  uint8_t Bytes[10];
};

class TzylTaggedWriter {
 public:
  // Writes to Stream at its position through a buffer of BufferSize bytes.
  TzylTaggedWriter(TStream& Stream, int BufferSize);
  // Flushes what is buffered (errors are lost here: call FlushBuffer first).
  ~TzylTaggedWriter();
  TzylTaggedWriter(const TzylTaggedWriter&) = delete;
  TzylTaggedWriter& operator=(const TzylTaggedWriter&) = delete;

  void WriteRaw(const void* Data, size_t Count) {
    if (Count == 0) return;
    if (Count <= FBuf.size() - FUsed) {  // the common case: room in the buffer
      std::memcpy(FBuf.data() + FUsed, Data, Count);
      FUsed += Count;
      return;
    }
    WriteRawSlow(Data, Count);
  }
  void WriteListBegin() { WriteByte(vaList); }
  void WriteListEnd() { WriteByte(vaNull); }
  void WriteInteger(int64_t Value);  // within the 32-bit range; wider values go as floats
  void WriteBoolean(bool Value) { WriteByte(Value ? vaTrue : vaFalse); }
  void WriteFloat(const TzylExtendedBytes& Value);
  void WriteFloat(double Value);
  // Text in UTF-8.
  void WriteString(std::string_view Value);
  // Writes the buffer to the stream.
  void FlushBuffer();

 private:
  void WriteByte(uint8_t b) {
    if (FUsed == FBuf.size()) FlushBuffer();
    FBuf[FUsed++] = b;
  }
  void WriteRawSlow(const void* Data, size_t Count);
  TStream& FStream;
  std::vector<uint8_t> FBuf;
  size_t FUsed = 0;
};

class TzylTaggedReader {
 public:
  // Reads from Stream at its position up to its size through a buffer of BufferSize bytes.
  TzylTaggedReader(TStream& Stream, int BufferSize);
  // Gives back the buffered bytes not read, so the stream stands right after the last value.
  ~TzylTaggedReader();
  TzylTaggedReader(const TzylTaggedReader&) = delete;
  TzylTaggedReader& operator=(const TzylTaggedReader&) = delete;

  // Bytes left: buffered plus not yet read from the stream.
  int64_t Remaining() const { return static_cast<int64_t>(FSize - FPos) + FStreamLeft; }
  // Position in the stream of the next byte.
  int64_t Position() const { return FStreamPos - static_cast<int64_t>(FSize - FPos); }

  void ReadRaw(void* Data, size_t Count) {
    if (Count == 0) return;
    if (Count <= FSize - FPos) {  // the common case: the bytes are buffered
      std::memcpy(Data, FBuf.data() + FPos, Count);
      FPos += Count;
      return;
    }
    ReadRawSlow(Data, Count);
  }
  // In-place decoding (bulk loads): the buffered bytes not read yet, and Consume to take
  // Count of them (at most Buffered()). Prefetch keeps the unread bytes and reads more from
  // the stream until at least Count are buffered, as far as the stream and the buffer allow.
  const uint8_t* BufferedData() const { return FBuf.data() + FPos; }
  size_t Buffered() const { return FSize - FPos; }
  void Consume(size_t Count) { FPos += Count; }
  void Prefetch(size_t Count) {
    if (FSize - FPos < Count && FStreamLeft > 0) PrefetchSlow(Count);
  }
  TzylValueTag PeekTag() {
    if (FPos == FSize) Fill();
    return static_cast<TzylValueTag>(FBuf[FPos]);
  }
  TzylValueTag ReadTag() { return static_cast<TzylValueTag>(ReadByte()); }
  void ReadListBegin();
  void ReadListEnd();
  // Whether the next value is the end of a list; it is consumed when it is.
  bool EndOfList() {
    if (PeekTag() != vaNull) return false;
    ++FPos;
    return true;
  }
  int32_t ReadInteger();
  bool ReadBoolean();
  TzylExtendedBytes ReadFloat();
  double ReadDouble();
  // Text in UTF-8; invalid sequences become U+FFFD.
  std::string ReadString();
  // The same into Out, whose storage is reused (bulk reads).
  void ReadString(std::string& Out);
  // Consumes one value of any tag but a list; a list raises "Invalid property value".
  void SkipValue();
  // A count of bytes about to be read: raises "Stream read error" when fewer are left.
  void CheckAvailable(uint64_t Count) const;

  [[noreturn]] static void RaiseInvalidValue();
  [[noreturn]] static void RaiseReadError();

 private:
  uint8_t ReadByte() {
    if (FPos == FSize) Fill();
    return FBuf[FPos++];
  }
  void Fill();
  void PrefetchSlow(size_t Count);
  void ReadRawSlow(void* Data, size_t Count);
  uint32_t ReadU32();
  TStream& FStream;
  std::vector<uint8_t> FBuf;
  size_t FPos = 0, FSize = 0;
  int64_t FStreamPos = 0, FStreamLeft = 0;
};

// Extended float conversions: exact from a double and from a 64-bit integer, nearest from a
// currency value scaled by 10000; back to the nearest double, and to the nearest whole
// number of 1/Scale (halves away from zero; out of the 64-bit range "Invalid property value").
// Whether the bytes are plain ASCII (no byte at or above 0x80), looked at eight at a time.
bool zylIsAscii(const void* Data, size_t Count);

TzylExtendedBytes zylExtendedFromDouble(double Value);
TzylExtendedBytes zylExtendedFromInt64(int64_t Value);
TzylExtendedBytes zylExtendedFromCurrency(int64_t Scaled);
double zylExtendedToDouble(const TzylExtendedBytes& Value);
int64_t zylExtendedToScaled(const TzylExtendedBytes& Value, int64_t Scale);
