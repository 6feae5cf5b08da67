// Entry points of the compression fuzzers. The libFuzzer programs call them with generated
// inputs; the compression tests replay the seed corpus (fuzz/corpus/<name>/) through them.
// Each returns 0 and aborts when a property of the decoders does not hold.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "compression/zylCompress.h"
#include "fuzz/FuzzCheck.h"
#include "rtl/Exceptions.h"
#include "rtl/Streams.h"

namespace zylfuzz {

inline int32_t LoadInt32(const uint8_t* p) {
  return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) |
                              (static_cast<uint32_t>(p[3]) << 24));
}

inline void Load(TMemoryStream& s, const uint8_t* data, size_t size) {
  s.WriteBuffer(data, static_cast<int64_t>(size));
}

// The bare container decodes whatever size it states; claims are kept below this so that a
// run measures decoding rather than the size of its output.
inline constexpr int32_t kMaxBareSize = 1 << 13;

}  // namespace zylfuzz

// A CRC container either fails with one of its messages (a read error for a short header) or
// yields exactly the stated number of bytes with the stated CRC.
inline int FuzzDecompressWithCRC(const uint8_t* data, size_t size) {
  TMemoryStream src;
  TMemoryStream dst;
  zylfuzz::Load(src, data, size);
  try {
    DecompressStreamWithCRC(src, dst);
  } catch (const EReadError&) {
    ZYL_FUZZ_CHECK(size < 12);
    return 0;
  } catch (const Exception& e) {
    const std::string& m = e.Message();
    ZYL_FUZZ_CHECK(m == SNotLZHCompressed || m == SLZHSizeMismatch || m == SLZHCRCError);
    return 0;
  }
  ZYL_FUZZ_CHECK(size >= 12 && std::memcmp(data, "@LHC", 4) == 0);
  ZYL_FUZZ_CHECK(dst.Size() == zylfuzz::LoadInt32(data + 4));
  ZYL_FUZZ_CHECK(TCRC32().CalcCRC32(dst) == zylfuzz::LoadInt32(data + 8));
  return 0;
}

// A bare container yields its stated size, or up to one match more, whatever its bits.
inline int FuzzDecompressBare(const uint8_t* data, size_t size) {
  std::vector<uint8_t> input(data, data + size);
  int32_t stated = 0;
  if (size >= 4) {
    stated = zylfuzz::LoadInt32(data);
    if (stated > zylfuzz::kMaxBareSize) stated %= zylfuzz::kMaxBareSize;
    for (int k = 0; k < 4; ++k)
      input[k] = static_cast<uint8_t>(static_cast<uint32_t>(stated) >> (8 * k));
  }
  TMemoryStream src;
  TMemoryStream dst;
  zylfuzz::Load(src, input.data(), input.size());
  try {
    DecompressStream(src, dst);
  } catch (const EReadError&) {
    ZYL_FUZZ_CHECK(size < 4);
    return 0;
  }
  ZYL_FUZZ_CHECK(size >= 4);
  if (stated <= 0) {
    ZYL_FUZZ_CHECK(dst.Size() == 0);
  } else {
    ZYL_FUZZ_CHECK(dst.Size() >= stated && dst.Size() <= stated + 59);
  }
  return 0;
}

// Any bytes come back unchanged through both containers.
inline int FuzzRoundTrip(const uint8_t* data, size_t size) {
  TMemoryStream src;
  zylfuzz::Load(src, data, size);
  using TCodec = void (*)(TStream&, TStream&);
  const TCodec pairs[2][2] = {{CompressStream, DecompressStream},
                              {CompressStreamWithCRC, DecompressStreamWithCRC}};
  for (const auto& pair : pairs) {
    TMemoryStream packed;
    TMemoryStream unpacked;
    pair[0](src, packed);
    pair[1](packed, unpacked);
    ZYL_FUZZ_CHECK(unpacked.Size() == static_cast<int64_t>(size));
    ZYL_FUZZ_CHECK(size == 0 || std::memcmp(unpacked.Memory(), data, size) == 0);
  }
  return 0;
}
