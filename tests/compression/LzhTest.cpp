#include "compression/lzh.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "compression/LzhReference.h"
#include "compression/TestData.h"

using lzhtest::Bytes;

namespace {

struct TPacked {
  Bytes Bits;
  int32_t Written = -1;
};

// Packs through caller callbacks, checking that bytes travel one at a time.
TPacked Pack(const Bytes& in, TLZH& lzh) {
  TPacked out;
  size_t pos = 0;
  lzh.LZHPack(
      out.Written,
      [&](void* DTA, uint16_t NBytes, uint16_t& Bytes_Got) {
        EXPECT_EQ(NBytes, 1);
        Bytes_Got = 0;
        if (pos < in.size()) {
          *static_cast<uint8_t*>(DTA) = in[pos++];
          Bytes_Got = 1;
        }
      },
      [&](void* DTA, uint16_t NBytes, uint16_t& Bytes_Put) {
        EXPECT_EQ(NBytes, 1);
        out.Bits.push_back(*static_cast<uint8_t*>(DTA));
        Bytes_Put = NBytes;
      });
  return out;
}

TPacked Pack(const Bytes& in) {
  TLZH lzh;
  return Pack(in, lzh);
}

struct TUnpacked {
  Bytes Data;
  size_t Reads = 0;
};

TUnpacked Unpack(const Bytes& bits, int32_t size) {
  TLZH lzh;
  TUnpacked out;
  lzh.LZHUnpack(
      size,
      [&](void* DTA, uint16_t NBytes, uint16_t& Bytes_Got) {
        Bytes_Got = 0;
        if (out.Reads < bits.size()) {
          *static_cast<uint8_t*>(DTA) = bits[out.Reads];
          Bytes_Got = 1;
        }
        ++out.Reads;
      },
      [&](void* DTA, uint16_t NBytes, uint16_t& Bytes_Put) {
        out.Data.push_back(*static_cast<uint8_t*>(DTA));
        Bytes_Put = NBytes;
      });
  return out;
}

Bytes Repeat(const Bytes& b, size_t times) {
  Bytes r;
  for (size_t i = 0; i < times; ++i) r.insert(r.end(), b.begin(), b.end());
  return r;
}

TEST(LZHTest, RoundTripsAndDecodesWithTheReferenceDecoder) {
  Bytes blanks =
      lzhtest::FromText(std::string(300, ' ') + "after the blanks" + std::string(70, ' ') + "x  y");
  Bytes allValues;
  for (int k = 0; k < 3; ++k)
    for (int c = 0; c < 256; ++c) allValues.push_back(static_cast<uint8_t>(c));
  const struct {
    const char* Name;
    Bytes Input;
  } cases[] = {
      {"empty", {}},
      {"one byte", {'z'}},
      {"100 A", Bytes(100, 'A')},
      {"exactly the look-ahead", lzhtest::EnglishLike(60, 1)},
      {"ring plus look-ahead", lzhtest::EnglishLike(4096 + 60, 2)},
      {"starts with blanks", blanks},
      {"every byte value", allValues},
      {"long run", Bytes(50000, 0)},
      {"period longer than the ring", Repeat(lzhtest::Random(5000, 3, 200), 4)},
      {"random bytes, tree rebuilt twice", lzhtest::Random(70000, 4)},
      {"four-letter alphabet", lzhtest::Random(40000, 5, 4)},
      {"English-like text", lzhtest::EnglishLike(300000, 6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto size = static_cast<int32_t>(c.Input.size());
    const TPacked packed = Pack(c.Input);
    EXPECT_EQ(packed.Written, size);

    const lzhref::TResult ref = lzhref::Decode(packed.Bits, c.Input.size());
    EXPECT_EQ(ref.Data, c.Input);
    // The stream ends with the last code, padded to a byte and no further.
    if (size > 0) {
      EXPECT_EQ((ref.BitsConsumed + 7) / 8, packed.Bits.size());
    }

    const TUnpacked unpacked = Unpack(packed.Bits, size);
    EXPECT_EQ(unpacked.Data, c.Input);
    // The 16-bit input buffer reads at most two bytes ahead: the CRC container relies on it
    // to tell a stream that ran out from one that ends normally.
    EXPECT_LE(unpacked.Reads, packed.Bits.size() + 2);
  }
}

TEST(LZHTest, CodesFollowTheInitialTreeMostSignificantBitFirst) {
  // Symbol 'a' (97) starts as leaf 97 under nodes 362, 495, 561, 594, 611, 619, 623, 625 and
  // the root: the code reads 111101101 from the root down.
  const TPacked packed = Pack(lzhtest::FromText("a"));
  ASSERT_GE(packed.Bits.size(), 2u);
  EXPECT_EQ(packed.Bits[0], 0xF6);
  EXPECT_EQ(packed.Bits[1] & 0x80, 0x80);
}

TEST(LZHTest, EmptyInputCodesOneLiteralAndEmptyOutputReadsNothing) {
  const TPacked packed = Pack({});
  EXPECT_EQ(packed.Written, 0);
  // The one literal is the ring byte at the start position, which the first read left alone.
  EXPECT_EQ(lzhref::Decode(packed.Bits, 1).Data, Bytes{0});
  EXPECT_EQ(packed.Bits.size(), 2u);

  const TUnpacked none = Unpack(packed.Bits, 0);
  EXPECT_TRUE(none.Data.empty());
  EXPECT_EQ(none.Reads, 0u);
  EXPECT_TRUE(Unpack({}, -5).Data.empty());
}

TEST(LZHTest, DamagedInputStaysInBoundsAndDecodesLikeTheReference) {
  const Bytes valid = Pack(lzhtest::EnglishLike(5000, 7)).Bits;
  Bytes flipped = valid;
  for (size_t i = 3; i < flipped.size(); i += 97) flipped[i] ^= 0x5A;
  const struct {
    const char* Name;
    Bytes Bits;
    int32_t Size;
  } cases[] = {
      {"no input: zero bits", {}, 20000},
      {"all one bits", Bytes(3000, 0xFF), 20000},
      {"random bits", lzhtest::Random(3000, 8), 20000},
      {"flipped bytes", flipped, 5000},
      {"cut in half", Bytes(valid.begin(), valid.begin() + valid.size() / 2), 5000},
      {"stated size too large", valid, 9000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TUnpacked out = Unpack(c.Bits, c.Size);
    // A last match is copied whole, so the output may overshoot by at most 59 bytes.
    EXPECT_GE(out.Data.size(), static_cast<size_t>(c.Size));
    EXPECT_LE(out.Data.size(), static_cast<size_t>(c.Size) + 59);
    EXPECT_EQ(out.Data, lzhref::Decode(c.Bits, static_cast<size_t>(c.Size)).Data);
  }
}

TEST(LZHTest, StreamCallbacksServeExactlyWhatTheCodecConsumed) {
  const Bytes input = lzhtest::EnglishLike(100000, 9);
  TMemoryStream source;
  source.WriteBuffer(input.data(), static_cast<int64_t>(input.size()));
  source.SetPosition(0);
  TMemoryStream packed;
  TLZH lzh;
  lzh.StreamIn = &source;
  lzh.StreamOut = &packed;
  const TReadProc get = [&](void* DTA, uint16_t NBytes, uint16_t& Bytes_Got) {
    lzh.GetBlockStream(DTA, NBytes, Bytes_Got);
  };
  size_t reads = 0;
  const TReadProc countingGet = [&](void* DTA, uint16_t NBytes, uint16_t& Bytes_Got) {
    lzh.GetBlockStream(DTA, NBytes, Bytes_Got);
    reads += Bytes_Got;
  };
  const TWriteProc put = [&](void* DTA, uint16_t NBytes, uint16_t& Bytes_Put) {
    lzh.PutBlockStream(DTA, NBytes, Bytes_Put);
  };
  int32_t written = 0;
  lzh.LZHPack(written, get, put);
  EXPECT_EQ(written, static_cast<int32_t>(input.size()));
  EXPECT_EQ(Bytes(packed.Memory(), packed.Memory() + packed.Size()), Pack(input).Bits);

  // Decoding stops short of the end of its input: the stream is left right after the last
  // byte the decoder took, and everything decoded is in the output stream.
  packed.WriteBuffer("trailer", 7);
  packed.SetPosition(0);
  TMemoryStream unpacked;
  lzh.StreamIn = &packed;
  lzh.StreamOut = &unpacked;
  lzh.LZHUnpack(static_cast<int32_t>(input.size()), countingGet, put);
  EXPECT_EQ(packed.Position(), static_cast<int64_t>(reads));
  EXPECT_EQ(Bytes(unpacked.Memory(), unpacked.Memory() + unpacked.Size()), input);

  // Outside a call the callbacks go straight to the streams.
  packed.SetPosition(packed.Size() - 3);
  uint8_t buf[8];
  uint16_t got = 0;
  lzh.GetBlockStream(buf, 8, got);
  EXPECT_EQ(got, 3);
  lzh.GetBlockStream(buf, 8, got);
  EXPECT_EQ(got, 0);
  uint16_t put1 = 0;
  lzh.PutBlockStream(buf, 2, put1);
  EXPECT_EQ(put1, 2);
  EXPECT_EQ(unpacked.Size(), static_cast<int64_t>(input.size()) + 2);
}

TEST(LZHTest, FailingCallbackPropagatesAndLeavesTheCodecUsable) {
  TLZH lzh;
  int32_t written = 0;
  size_t calls = 0;
  const TWriteProc discard = [](void*, uint16_t NBytes, uint16_t& Bytes_Put) {
    Bytes_Put = NBytes;
  };
  EXPECT_THROW(lzh.LZHPack(
                   written,
                   [&](void* DTA, uint16_t, uint16_t& Bytes_Got) {
                     if (++calls > 1000) throw std::runtime_error("source failed");
                     *static_cast<uint8_t*>(DTA) = 'q';
                     Bytes_Got = 1;
                   },
                   discard),
               std::runtime_error);
  EXPECT_EQ(lzhref::Decode(Pack(Bytes(5000, 'q'), lzh).Bits, 5000).Data, Bytes(5000, 'q'));
}

}  // namespace
