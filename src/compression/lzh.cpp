#include "compression/lzh.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr int N = 4096;                      // ring size; positions are taken modulo N
constexpr int F = 60;                        // look-ahead, the longest match
constexpr int THRESHOLD = 2;                 // longer strings are coded as matches
constexpr int NIL = N;                       // no node in the match tree
constexpr int N_CHAR = 256 - THRESHOLD + F;  // literals and match lengths 3..60
constexpr int T = N_CHAR * 2 - 1;            // nodes of the Huffman tree
constexpr int R = T - 1;                     // its root
constexpr unsigned MAX_FREQ = 0x8000;        // root count that triggers a rebuild
constexpr int kBlanks = N - F;               // ring bytes pre-filled with blanks, and the start

// Canonical prefix code of the upper 6 bits of a match distance: 1 code of 3 bits, 3 of 4,
// 8 of 5, 12 of 6, 24 of 7 and 16 of 8, in ascending order of the upper bits.
struct TPositionCode {
  uint8_t EncLen[64];
  uint8_t EncCode[64];  // left-aligned in a byte
  uint8_t DecUpper[256];
  uint8_t DecLen[256];
};

constexpr TPositionCode MakePositionCode() {
  TPositionCode pc{};
  constexpr int kCodesOfLength[6] = {1, 3, 8, 12, 24, 16};  // lengths 3..8
  int upper = 0;
  int next = 0;
  for (int k = 0; k < 6; ++k) {
    const int bits = 3 + k;
    const int span = 1 << (8 - bits);
    for (int n = 0; n < kCodesOfLength[k]; ++n, ++upper) {
      pc.EncLen[upper] = static_cast<uint8_t>(bits);
      pc.EncCode[upper] = static_cast<uint8_t>(next);
      for (int b = next; b < next + span; ++b) {
        pc.DecUpper[b] = static_cast<uint8_t>(upper);
        pc.DecLen[b] = static_cast<uint8_t>(bits);
      }
      next += span;
    }
  }
  return pc;
}

constexpr TPositionCode kPosition = MakePositionCode();
static_assert(kPosition.EncCode[1] == 0x20 && kPosition.EncCode[3] == 0x40);
static_assert(kPosition.EncCode[63] == 0xFF && kPosition.EncLen[63] == 8);

// Adaptive Huffman code of the 314 symbols.
// Invariants:
//  1. freq[0..R] is ascending and freq[T] = 0xFFFF, so every upward scan stops in bounds.
//  2. son[i] >= T makes node i the leaf of symbol son[i] - T; otherwise the children of i are
//     the adjacent nodes son[i] and son[i] + 1.
//  3. prnt[s + T] is the leaf node of symbol s, prnt[i] the parent of node i, prnt[R] = 0;
//     node 0 always holds a leaf (the smallest count), so it is never a parent.
//  4. An internal count is the sum of its children and every leaf count is at least 1; with
//     the root count at most MAX_FREQ this makes the tree at most 22 levels deep.
struct THuffman {
  uint16_t freq[T + 1];
  uint16_t prnt[T + N_CHAR];
  uint16_t son[T];

  void Start() {
    for (int i = 0; i < N_CHAR; ++i) {
      freq[i] = 1;
      son[i] = static_cast<uint16_t>(i + T);
      prnt[i + T] = static_cast<uint16_t>(i);
    }
    for (int i = 0, j = N_CHAR; j <= R; i += 2, ++j) {
      freq[j] = static_cast<uint16_t>(freq[i] + freq[i + 1]);
      son[j] = static_cast<uint16_t>(i);
      prnt[i] = prnt[i + 1] = static_cast<uint16_t>(j);
    }
    freq[T] = 0xFFFF;
    prnt[R] = 0;
  }

  // Counts one more occurrence of symbol c, keeping invariant 1 by swapping subtrees.
  void Update(int c) {
    if (freq[R] == MAX_FREQ) Rebuild();
    int node = prnt[c + T];
    do {
      const unsigned k = ++freq[node];
      int l = node + 1;
      if (k > freq[l]) {
        while (k > freq[++l]) {
        }
        --l;
        freq[node] = freq[l];
        freq[l] = static_cast<uint16_t>(k);
        const int i = son[node];
        prnt[i] = static_cast<uint16_t>(l);
        if (i < T) prnt[i + 1] = static_cast<uint16_t>(l);
        const int j = son[l];
        son[l] = static_cast<uint16_t>(i);
        prnt[j] = static_cast<uint16_t>(node);
        if (j < T) prnt[j + 1] = static_cast<uint16_t>(node);
        son[node] = static_cast<uint16_t>(j);
        node = l;
      }
      node = prnt[node];
    } while (node != 0);
  }

  // Halves the leaf counts and rebuilds the internal nodes in count order.
  void Rebuild() {
    int j = 0;
    for (int i = 0; i < T; ++i) {
      if (son[i] >= T) {
        freq[j] = static_cast<uint16_t>((freq[i] + 1) / 2);
        son[j] = son[i];
        ++j;
      }
    }
    for (int i = 0, n = N_CHAR; n < T; i += 2, ++n) {
      const unsigned f = freq[i] + freq[i + 1];
      int k = n - 1;
      while (f < freq[k]) --k;
      ++k;
      const size_t moved = static_cast<size_t>(n - k);
      std::memmove(&freq[k + 1], &freq[k], moved * sizeof freq[0]);
      freq[k] = static_cast<uint16_t>(f);
      std::memmove(&son[k + 1], &son[k], moved * sizeof son[0]);
      son[k] = static_cast<uint16_t>(i);
    }
    for (int i = 0; i < T; ++i) {
      const int k = son[i];
      prnt[k] = static_cast<uint16_t>(i);
      if (k < T) prnt[k + 1] = static_cast<uint16_t>(i);
    }
  }
};

// Binary search trees of the ring positions, one per first byte, for the longest match.
// Invariants:
//  1. A position is in a tree exactly when dad[p] != NIL; the tree of first byte b hangs
//     at rson[N + 1 + b].
//  2. Within a tree, the strings of F bytes at the positions are ordered: smaller in lson.
//  3. text_buf[N + i] mirrors text_buf[i] for i < F - 1, so a string never wraps.
struct TMatchTree {
  // 8 spare bytes let CommonLength read whole words past the last string.
  uint8_t text_buf[N + F - 1 + 8];
  uint16_t lson[N + 1];
  uint16_t rson[N + 257];
  uint16_t dad[N + 1];
  int match_position = 0;
  int match_length = 0;

  // 1 + the number of equal bytes of a and b from their second byte on, at most F.
  static int CommonLength(const uint8_t* a, const uint8_t* b) {
    static_assert(std::endian::native == std::endian::little);
    for (int i = 1; i < F; i += 8) {
      uint64_t x;
      uint64_t y;
      std::memcpy(&x, a + i, 8);
      std::memcpy(&y, b + i, 8);
      if (x != y) return std::min(F, i + std::countr_zero(x ^ y) / 8);
    }
    return F;
  }

  void Init() {
    for (int i = N + 1; i <= N + 256; ++i) rson[i] = NIL;
    for (int i = 0; i < N; ++i) dad[i] = NIL;
  }

  // Inserts position r and leaves in match_length/match_position its longest match.
  void Insert(int r) {
    const uint8_t* key = &text_buf[r];
    int cmp = 1;
    int p = N + 1 + key[0];
    rson[r] = lson[r] = NIL;
    match_length = 0;
    for (;;) {
      uint16_t& child = cmp >= 0 ? rson[p] : lson[p];
      if (child == NIL) {
        child = static_cast<uint16_t>(r);
        dad[r] = static_cast<uint16_t>(p);
        return;
      }
      p = child;
      const uint8_t* other = &text_buf[p];
      const int i = CommonLength(key, other);
      cmp = i < F ? key[i] - other[i] : 0;
      if (i > THRESHOLD) {
        const int d = ((r - p) & (N - 1)) - 1;
        if (i > match_length) {
          match_position = d;
          match_length = i;
          if (i >= F) break;
        } else if (i == match_length && d < match_position) {
          match_position = d;
        }
      }
    }
    // A full-length match: r takes over p's place, p leaves the tree.
    dad[r] = dad[p];
    lson[r] = lson[p];
    rson[r] = rson[p];
    dad[lson[p]] = static_cast<uint16_t>(r);
    dad[rson[p]] = static_cast<uint16_t>(r);
    if (rson[dad[p]] == p) {
      rson[dad[p]] = static_cast<uint16_t>(r);
    } else {
      lson[dad[p]] = static_cast<uint16_t>(r);
    }
    dad[p] = NIL;
  }

  void Delete(int p) {
    if (dad[p] == NIL) return;
    int q;
    if (rson[p] == NIL) {
      q = lson[p];
    } else if (lson[p] == NIL) {
      q = rson[p];
    } else {
      q = lson[p];
      if (rson[q] != NIL) {
        do {
          q = rson[q];
        } while (rson[q] != NIL);
        rson[dad[q]] = lson[q];
        dad[lson[q]] = dad[q];
        lson[q] = lson[p];
        dad[lson[p]] = static_cast<uint16_t>(q);
      }
      rson[q] = rson[p];
      dad[rson[p]] = static_cast<uint16_t>(q);
    }
    dad[q] = dad[p];
    if (rson[dad[p]] == p) {
      rson[dad[p]] = static_cast<uint16_t>(q);
    } else {
      lson[dad[p]] = static_cast<uint16_t>(q);
    }
    dad[p] = NIL;
  }
};

struct TEncoderTables {
  THuffman Huff;
  TMatchTree Tree;
};

struct TDecoderTables {
  THuffman Huff;
  uint8_t Ring[N];
};

template <class Tables>
std::unique_ptr<Tables> AllocTables() {
  try {
    return std::make_unique<Tables>();
  } catch (const std::bad_alloc&) {
    throw ElzhException(SLZHNoMemory);
  }
}

// Writes bits most significant first, a byte at a time.
class TBitWriter {
 public:
  explicit TBitWriter(const TWriteProc& put) : FPut(put) {}

  // Appends the low len bits of code (len <= 32).
  void Put(uint32_t code, int len) {
    if (len > 16) {
      Put(code >> 16, len - 16);
      code &= 0xFFFF;
      len = 16;
    }
    FBuf = (FBuf << len) | code;
    FLen += len;
    while (FLen >= 8) {
      FLen -= 8;
      Byte(static_cast<uint8_t>(FBuf >> FLen));
    }
    FBuf &= (1u << FLen) - 1;
  }

  // Pads the last byte with zero bits.
  void Flush() {
    if (FLen > 0) Byte(static_cast<uint8_t>(FBuf << (8 - FLen)));
    FBuf = 0;
    FLen = 0;
  }

 private:
  void Byte(uint8_t b) {
    uint16_t put = 0;
    FPut(&b, 1, put);
  }

  const TWriteProc& FPut;
  uint32_t FBuf = 0;  // the FLen pending bits, right-aligned
  int FLen = 0;
};

// Reads bits most significant first; a source that delivers nothing supplies zero bits.
// Keeps at most 16 bits and refills only when 8 or fewer remain, so it never asks for a
// byte before the first bit is needed.
class TBitReader {
 public:
  explicit TBitReader(const TReadProc& get) : FGet(get) {}

  int Bit() {
    Fill();
    const int bit = FBuf >> 15;
    FBuf = static_cast<uint16_t>(FBuf << 1);
    --FLen;
    return bit;
  }

  int Byte() {
    Fill();
    const int byte = FBuf >> 8;
    FBuf = static_cast<uint16_t>(FBuf << 8);
    FLen -= 8;
    return byte;
  }

 private:
  void Fill() {
    while (FLen <= 8) {
      uint8_t b = 0;
      uint16_t got = 0;
      FGet(&b, 1, got);
      if (got == 0) b = 0;
      FBuf = static_cast<uint16_t>(FBuf | (b << (8 - FLen)));
      FLen += 8;
    }
  }

  const TReadProc& FGet;
  uint16_t FBuf = 0;
  int FLen = 0;
};

void EncodeChar(THuffman& h, TBitWriter& out, int c) {
  uint32_t code = 0;
  int len = 0;
  for (int k = h.prnt[c + T]; k != R; k = h.prnt[k]) {
    code |= static_cast<uint32_t>(k & 1) << len;
    ++len;
  }
  out.Put(code, len);
  h.Update(c);
}

void EncodePosition(TBitWriter& out, int d) {
  const int upper = d >> 6;
  out.Put(kPosition.EncCode[upper] >> (8 - kPosition.EncLen[upper]), kPosition.EncLen[upper]);
  out.Put(static_cast<uint32_t>(d & 0x3F), 6);
}

int DecodeChar(THuffman& h, TBitReader& in) {
  int c = h.son[R];
  while (c < T) c = h.son[c + in.Bit()];
  c -= T;
  h.Update(c);
  return c;
}

int DecodePosition(TBitReader& in) {
  int i = in.Byte();
  const int upper = kPosition.DecUpper[i];
  for (int j = kPosition.DecLen[i] - 2; j > 0; --j) i = (i << 1) + in.Bit();
  return (upper << 6) | (i & 0x3F);
}

bool ReadByte(const TReadProc& get, uint8_t& c) {
  uint16_t got = 0;
  get(&c, 1, got);
  return got != 0;
}

}  // namespace

// ---- stream buffering during a call

class TLZH::TStreamBuffers {
 public:
  static constexpr size_t kSize = size_t{32} * 1024;

  std::vector<uint8_t> In = std::vector<uint8_t>(kSize);
  std::vector<uint8_t> Out = std::vector<uint8_t>(kSize);
  size_t InPos = 0;
  size_t InEnd = 0;
  size_t OutLen = 0;

  void FlushOut(TStream* out) {
    if (OutLen == 0) return;
    const size_t n = OutLen;
    OutLen = 0;
    out->WriteBuffer(Out.data(), static_cast<int64_t>(n));
  }

  // Hands unread read-ahead back to the input stream and writes pending output.
  void Sync(TStream* in, TStream* out) {
    if (InEnd > InPos) {
      const int64_t unread = static_cast<int64_t>(InEnd - InPos);
      InPos = InEnd;
      in->Seek(-unread, soCurrent);
    }
    FlushOut(out);
  }
};

class TLZH::TBufferedCall {
 public:
  explicit TBufferedCall(TLZH& owner) : FOwner(owner), FActive(!owner.FBuffers) {
    if (FActive) FOwner.FBuffers = std::make_unique<TStreamBuffers>();
  }
  TBufferedCall(const TBufferedCall&) = delete;
  TBufferedCall& operator=(const TBufferedCall&) = delete;

  ~TBufferedCall() {
    if (!FActive) return;
    try {
      FOwner.FBuffers->Sync(FOwner.StreamIn, FOwner.StreamOut);
    } catch (...) {
      // Only reached while another exception leaves the call; that one is reported.
    }
    FOwner.FBuffers.reset();
  }

  // Completes the streams on a normal return, so a failing write is reported.
  void Finish() {
    if (FActive) FOwner.FBuffers->Sync(FOwner.StreamIn, FOwner.StreamOut);
  }

 private:
  TLZH& FOwner;
  bool FActive;
};

TLZH::TLZH() = default;
TLZH::~TLZH() = default;

void TLZH::GetBlockStream(void* DTA, uint16_t NBytes, uint16_t& Bytes_Got) {
  if (!FBuffers) {
    Bytes_Got = static_cast<uint16_t>(StreamIn->Read(DTA, NBytes));
    return;
  }
  TStreamBuffers& b = *FBuffers;
  auto* dst = static_cast<uint8_t*>(DTA);
  size_t done = 0;
  while (done < NBytes) {
    if (b.InPos == b.InEnd) {
      const int64_t n = StreamIn->Read(b.In.data(), static_cast<int64_t>(b.In.size()));
      b.InPos = 0;
      b.InEnd = n > 0 ? static_cast<size_t>(n) : 0;
      if (b.InEnd == 0) break;
    }
    const size_t n = std::min<size_t>(NBytes - done, b.InEnd - b.InPos);
    std::memcpy(dst + done, b.In.data() + b.InPos, n);
    b.InPos += n;
    done += n;
  }
  Bytes_Got = static_cast<uint16_t>(done);
}

void TLZH::PutBlockStream(void* DTA, uint16_t NBytes, uint16_t& Bytes_Put) {
  if (!FBuffers) {
    StreamOut->WriteBuffer(DTA, NBytes);
  } else {
    TStreamBuffers& b = *FBuffers;
    if (b.OutLen + NBytes > b.Out.size()) b.FlushOut(StreamOut);
    std::memcpy(b.Out.data() + b.OutLen, DTA, NBytes);
    b.OutLen += NBytes;
  }
  Bytes_Put = NBytes;
}

// ---- the codec

void TLZH::LZHPack(int32_t& Bytes_Written, const TReadProc& GetBytes, const TWriteProc& PutBytes) {
  TBufferedCall call(*this);
  const auto tables = AllocTables<TEncoderTables>();
  THuffman& huff = tables->Huff;
  TMatchTree& tree = tables->Tree;
  uint8_t* text = tree.text_buf;
  TBitWriter out(PutBytes);

  huff.Start();
  tree.Init();
  int s = 0;
  int r = kBlanks;
  std::memset(text, ' ', kBlanks);
  // The rest of the ring stays zero; it only steers which of equal matches is taken.
  int len = 0;
  for (uint8_t c; len < F && ReadByte(GetBytes, c); ++len) text[r + len] = c;
  int64_t textsize = len;  // callbacks may deliver more than 2 GB
  for (int i = 1; i <= F; ++i) tree.Insert(r - i);
  tree.Insert(r);

  // Even an empty input codes one literal, as every decoder of this format expects.
  do {
    if (tree.match_length > len) tree.match_length = len;
    if (tree.match_length <= THRESHOLD) {
      tree.match_length = 1;
      EncodeChar(huff, out, text[r]);
    } else {
      EncodeChar(huff, out, 255 - THRESHOLD + tree.match_length);
      EncodePosition(out, tree.match_position);
    }
    const int last_match_length = tree.match_length;
    int i = 0;
    uint8_t c;
    for (; i < last_match_length && ReadByte(GetBytes, c); ++i) {
      tree.Delete(s);
      text[s] = c;
      if (s < F - 1) text[s + N] = c;
      s = (s + 1) & (N - 1);
      r = (r + 1) & (N - 1);
      tree.Insert(r);
    }
    textsize += i;
    for (; i < last_match_length; ++i) {
      tree.Delete(s);
      s = (s + 1) & (N - 1);
      r = (r + 1) & (N - 1);
      if (--len) tree.Insert(r);
    }
  } while (len > 0);

  out.Flush();
  call.Finish();
  Bytes_Written = static_cast<int32_t>(textsize);
}

void TLZH::LZHUnpack(int32_t TextSize, const TReadProc& GetBytes, const TWriteProc& PutBytes) {
  TBufferedCall call(*this);
  const auto tables = AllocTables<TDecoderTables>();
  THuffman& huff = tables->Huff;
  uint8_t* ring = tables->Ring;
  TBitReader in(GetBytes);

  huff.Start();
  std::memset(ring, ' ', kBlanks);
  int r = kBlanks;
  auto emit = [&](uint8_t c) {
    uint16_t put = 0;
    PutBytes(&c, 1, put);
    ring[r] = c;
    r = (r + 1) & (N - 1);
  };
  for (int64_t count = 0; count < TextSize;) {
    const int c = DecodeChar(huff, in);
    if (c < 256) {
      emit(static_cast<uint8_t>(c));
      ++count;
    } else {
      // Positions are masked into the ring, so any distance stays inside it.
      const int from = (r - DecodePosition(in) - 1) & (N - 1);
      const int length = c - 255 + THRESHOLD;
      for (int k = 0; k < length; ++k) emit(ring[(from + k) & (N - 1)]);
      count += length;
    }
  }
  call.Finish();
}
