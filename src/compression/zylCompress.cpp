#include "compression/zylCompress.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "rtl/Exceptions.h"

namespace {

constexpr uint8_t kMagic[4] = {0x40, 0x4C, 0x48, 0x43};  // "@LHC"
constexpr int64_t kCRCChunk = 10240;
// A valid bit stream never makes the decoder read more than two bytes past its end (the bit
// buffer holds 16 bits); beyond this many the decoder would only be decoding zero bits.
constexpr int kMaxReadsPastEnd = 8;

void CheckInt32(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) throw ERangeError("Range check error");
}

void WriteInt32(TStream& s, uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                        static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  s.WriteBuffer(b, 4);
}

uint32_t ReadUInt32(TStream& s) {
  uint8_t b[4];
  s.ReadBuffer(b, 4);
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

// Puts a stream back where it was on every exit.
class TPositionKeeper {
 public:
  explicit TPositionKeeper(TStream& s) : FStream(s), FPosition(s.Position()) {}
  ~TPositionKeeper() {
    try {
      FStream.SetPosition(FPosition);
    } catch (...) {
      // A stream that cannot seek back has already failed the read it was kept for.
    }
  }
  TPositionKeeper(const TPositionKeeper&) = delete;
  TPositionKeeper& operator=(const TPositionKeeper&) = delete;

 private:
  TStream& FStream;
  int64_t FPosition;
};

// The codec over Source and Destination, both from position 0.
class TStreamCodec {
 public:
  TStreamCodec(TStream& Source, TStream& Destination) {
    Source.SetPosition(0);
    Destination.SetPosition(0);
    FLZH.StreamIn = &Source;
    FLZH.StreamOut = &Destination;
  }

  void Pack() {
    int32_t written = 0;
    FLZH.LZHPack(written, Reader(), Writer());
  }

  void Unpack(int32_t size) { FLZH.LZHUnpack(size, Reader(), Writer()); }

  // Unpacks, failing with the size message once the input is exhausted well before the
  // stated size, instead of decoding zero bits up to it.
  void UnpackChecked(int32_t size) {
    int pastEnd = 0;
    FLZH.LZHUnpack(
        size,
        [this, &pastEnd](void* DTA, uint16_t NBytes, uint16_t& Bytes_Got) {
          FLZH.GetBlockStream(DTA, NBytes, Bytes_Got);
          if (Bytes_Got == 0 && ++pastEnd > kMaxReadsPastEnd) throw Exception(SLZHSizeMismatch);
        },
        Writer());
  }

 private:
  TReadProc Reader() {
    return [this](void* DTA, uint16_t NBytes, uint16_t& Bytes_Got) {
      FLZH.GetBlockStream(DTA, NBytes, Bytes_Got);
    };
  }
  TWriteProc Writer() {
    return [this](void* DTA, uint16_t NBytes, uint16_t& Bytes_Put) {
      FLZH.PutBlockStream(DTA, NBytes, Bytes_Put);
    };
  }

  TLZH FLZH;
};

}  // namespace

TCRC32::TCRC32() {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    fCRC32Table[i] = c;
  }
}

int32_t TCRC32::CalcCRC32(TStream& Stream) {
  const int64_t size = Stream.Size();
  CheckInt32(size);
  CheckInt32(Stream.Position());
  TPositionKeeper keep(Stream);
  Stream.SetPosition(0);
  std::vector<uint8_t> buf(static_cast<size_t>(std::min(size, kCRCChunk)));
  uint32_t crc = 0xFFFFFFFFu;
  for (int64_t left = size; left > 0;) {
    const int64_t n = std::min(left, kCRCChunk);
    Stream.ReadBuffer(buf.data(), n);
    for (int64_t i = 0; i < n; ++i) crc = fCRC32Table[(crc ^ buf[i]) & 0xFF] ^ (crc >> 8);
    left -= n;
  }
  return static_cast<int32_t>(~crc);
}

void CompressStream(TStream& Source, TStream& Destination) {
  const int64_t size = Source.Size();
  CheckInt32(size);
  TStreamCodec codec(Source, Destination);
  WriteInt32(Destination, static_cast<uint32_t>(size));
  codec.Pack();
}

void DecompressStream(TStream& Source, TStream& Destination) {
  TStreamCodec codec(Source, Destination);
  const auto size = static_cast<int32_t>(ReadUInt32(Source));
  codec.Unpack(size);
}

void CompressStreamWithCRC(TStream& Source, TStream& Destination) {
  const int64_t size = Source.Size();
  CheckInt32(size);
  const int32_t crc = TCRC32().CalcCRC32(Source);
  TStreamCodec codec(Source, Destination);
  Destination.WriteBuffer(kMagic, 4);
  WriteInt32(Destination, static_cast<uint32_t>(size));
  WriteInt32(Destination, static_cast<uint32_t>(crc));
  codec.Pack();
}

void DecompressStreamWithCRC(TStream& Source, TStream& Destination) {
  TStreamCodec codec(Source, Destination);
  uint8_t magic[4];
  Source.ReadBuffer(magic, 4);
  const auto size = static_cast<int32_t>(ReadUInt32(Source));
  const auto crc = static_cast<int32_t>(ReadUInt32(Source));
  if (std::memcmp(magic, kMagic, 4) != 0) throw Exception(SNotLZHCompressed);
  codec.UnpackChecked(size);
  if (Destination.Size() != size) throw Exception(SLZHSizeMismatch);
  if (TCRC32().CalcCRC32(Destination) != crc) throw Exception(SLZHCRCError);
}
