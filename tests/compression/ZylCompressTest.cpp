#include "compression/zylCompress.h"

#include <gtest/gtest.h>

#include <typeinfo>

#include "compression/LzhReference.h"
#include "compression/TestData.h"
#include "rtl/Exceptions.h"

using lzhtest::Bytes;

namespace {

Bytes Contents(TMemoryStream& s) {
  return Bytes(s.Memory(), s.Memory() + s.Size());
}

void Fill(TMemoryStream& s, const Bytes& b) {
  s.SetSize(0);
  s.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
}

using TCodec = void (*)(TStream&, TStream&);

Bytes Apply(TCodec codec, const Bytes& in, int64_t sourcePosition = 0) {
  TMemoryStream src;
  TMemoryStream dst;
  Fill(src, in);
  src.SetPosition(sourcePosition);
  codec(src, dst);
  return Contents(dst);
}

// The message of the general exception the CRC container raises, or "" when it succeeds.
std::string CRCFailure(const Bytes& container) {
  try {
    Apply(DecompressStreamWithCRC, container);
  } catch (const Exception& e) {
    EXPECT_EQ(typeid(e), typeid(Exception)) << e.Message();
    return e.Message();
  }
  return "";
}

uint32_t BitwiseCRC(const Bytes& b) {
  uint32_t crc = 0xFFFFFFFF;
  for (uint8_t c : b) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
  }
  return ~crc;
}

TEST(CRC32Test, StandardValuesOverTheWholeStreamKeepingItsPosition) {
  const Bytes large = lzhtest::Random(25000, 11);  // several read chunks
  const struct {
    Bytes Input;
    uint32_t Crc;
  } cases[] = {
      {{}, 0},
      {lzhtest::FromText("123456789"), 0xCBF43926},
      {lzhtest::FromText("abc"), 0x352441C2},
      {large, BitwiseCRC(large)},
  };
  TCRC32 crc;
  for (const auto& c : cases) {
    TMemoryStream s;
    Fill(s, c.Input);
    s.SetPosition(static_cast<int64_t>(c.Input.size() / 2));
    EXPECT_EQ(crc.CalcCRC32(s), static_cast<int32_t>(c.Crc));
    EXPECT_EQ(s.Position(), static_cast<int64_t>(c.Input.size() / 2));
  }
}

// A stream that claims 3 GB without holding them.
class THugeStream : public TStream {
 public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t count) override { return count; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    FPos = origin == soEnd ? Size() + offset : origin == soCurrent ? FPos + offset : offset;
    return FPos;
  }
  int64_t Size() override { return int64_t{3} << 30; }
  void SetSize(int64_t) override {}

 private:
  int64_t FPos = 0;
};

TEST(CompressTest, StreamsOf2GBOrMoreAreRefusedWithARangeError) {
  THugeStream huge;
  TMemoryStream dst;
  EXPECT_THROW(TCRC32().CalcCRC32(huge), ERangeError);
  EXPECT_THROW(CompressStream(huge, dst), ERangeError);
  EXPECT_THROW(CompressStreamWithCRC(huge, dst), ERangeError);
  EXPECT_EQ(dst.Size(), 0);
}

TEST(CompressTest, ContainersOfSmallInputsAreByteExact) {
  EXPECT_EQ(Apply(CompressStreamWithCRC, lzhtest::FromText("abc")),
            (Bytes{0x40, 0x4C, 0x48, 0x43, 0x03, 0x00, 0x00, 0x00, 0xC2, 0x41, 0x24, 0x35, 0xF6,
                   0xFB, 0xBD, 0xE0}));
  EXPECT_EQ(Apply(CompressStream, Bytes(100, 'A')),
            (Bytes{0x64, 0x00, 0x00, 0x00, 0xE6, 0xF3, 0x40, 0x16, 0x00, 0x00}));
  // An empty source: a zero size, then the one literal the encoder codes for empty input.
  EXPECT_EQ(Apply(CompressStream, {}), (Bytes{0x00, 0x00, 0x00, 0x00, 0xC6, 0x00}));
  EXPECT_EQ(Apply(CompressStreamWithCRC, {}),
            (Bytes{0x40, 0x4C, 0x48, 0x43, 0, 0, 0, 0, 0, 0, 0, 0, 0xC6, 0x00}));
  EXPECT_TRUE(Apply(DecompressStream, Apply(CompressStream, {})).empty());
  EXPECT_TRUE(Apply(DecompressStreamWithCRC, Apply(CompressStreamWithCRC, {})).empty());
}

TEST(CompressTest, BothContainersRoundTripTheWholeSourceWhereverItIsPositioned) {
  const Bytes inputs[] = {lzhtest::FromText("abc"), lzhtest::EnglishLike(50000, 12),
                          lzhtest::Random(20000, 13)};
  for (const Bytes& in : inputs) {
    const int64_t middle = static_cast<int64_t>(in.size() / 2);
    const Bytes bare = Apply(CompressStream, in, middle);
    const Bytes crc = Apply(CompressStreamWithCRC, in, middle);
    EXPECT_EQ(Apply(DecompressStream, bare), in);
    EXPECT_EQ(Apply(DecompressStreamWithCRC, crc), in);
    // Both carry the same bits after their headers, which a plain decoder reads back.
    ASSERT_EQ(crc.size(), bare.size() + 8);
    EXPECT_TRUE(std::equal(bare.begin() + 4, bare.end(), crc.begin() + 12));
    EXPECT_EQ(lzhref::Decode(Bytes(bare.begin() + 4, bare.end()), in.size()).Data, in);
  }
}

TEST(CompressTest, DamagedCRCContainersFailWithTheirMessages) {
  const Bytes in = lzhtest::EnglishLike(3000, 14);
  const Bytes good = Apply(CompressStreamWithCRC, in);

  Bytes magic = good;
  magic[2] = 'X';
  EXPECT_EQ(CRCFailure(magic), SNotLZHCompressed);
  for (size_t cut = 0; cut < 12; ++cut)
    EXPECT_THROW(Apply(DecompressStreamWithCRC, Bytes(good.begin(), good.begin() + cut)),
                 EReadError);

  auto withSize = [&](uint32_t size) {
    Bytes b = good;
    for (int k = 0; k < 4; ++k) b[4 + k] = static_cast<uint8_t>(size >> (8 * k));
    return b;
  };
  const std::string either[] = {SLZHSizeMismatch, SLZHCRCError};
  // One byte more may well be decoded from the padding bits: then only the CRC tells.
  const std::string oneMore = CRCFailure(withSize(static_cast<uint32_t>(in.size() + 1)));
  EXPECT_TRUE(oneMore == either[0] || oneMore == either[1]) << oneMore;
  EXPECT_EQ(CRCFailure(withSize(static_cast<uint32_t>(in.size() + 1000))), SLZHSizeMismatch);
  EXPECT_EQ(CRCFailure(withSize(0xFFFFFFFF)), SLZHSizeMismatch);
  // A huge stated size over few bits fails once the bits run out, without producing it.
  EXPECT_EQ(CRCFailure(withSize(0x7FFFFFFF)), SLZHSizeMismatch);

  // Whatever is cut off or flipped, damage is reported, never decoded as good data.
  for (size_t cut = 12; cut < good.size(); ++cut) {
    SCOPED_TRACE(cut);
    EXPECT_NE(CRCFailure(Bytes(good.begin(), good.begin() + cut)), "");
  }
  for (size_t at = 8; at < good.size(); ++at) {
    SCOPED_TRACE(at);
    Bytes flipped = good;
    // The top bit of the last byte is always a coded bit; the rest may be padding.
    flipped[at] ^= at + 1 == good.size() ? 0x80 : 0x10;
    const std::string msg = CRCFailure(flipped);
    EXPECT_TRUE(msg == either[0] || msg == either[1]) << msg;
  }
}

// A destination that refuses to grow past a limit.
class TLimitedStream : public TMemoryStream {
 public:
  explicit TLimitedStream(int64_t limit) : FLimit(limit) {}
  int64_t Write(const void* buffer, int64_t count) override {
    return Position() + count > FLimit ? 0 : TMemoryStream::Write(buffer, count);
  }

 private:
  int64_t FLimit;
};

TEST(CompressTest, BareContainerDecodesUncheckedAndStreamsItsOutput) {
  // No bits at all: the stated size is still produced, from zero bits.
  TMemoryStream src;
  Fill(src, {0x40, 0x42, 0x0F, 0x00});  // 1 000 000
  TMemoryStream dst;
  DecompressStream(src, dst);
  EXPECT_GE(dst.Size(), 1000000);
  EXPECT_LE(dst.Size(), 1000000 + 59);

  // The output grows as it is decoded: a 2 GB claim meets the sink's limit, not a huge
  // allocation made up front.
  Fill(src, {0xFF, 0xFF, 0xFF, 0x7F, 0x12, 0x34});
  TLimitedStream limited(1 << 20);
  EXPECT_THROW(DecompressStream(src, limited), EWriteError);
  EXPECT_LE(limited.Size(), 1 << 20);

  EXPECT_THROW(Apply(DecompressStream, {1, 2, 3}), EReadError);
}

}  // namespace
