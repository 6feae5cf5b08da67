// TLZH: the LZHUF codec, a headerless bit stream.
//
// Bit stream grammar (bits most significant first, last byte padded with zero bits):
//   stream   := symbol*                      until the decoder has produced TextSize bytes
//   symbol   := huffcode(c)                  c < 256: the literal byte c
//             | huffcode(c) position         c = 253 + length, length 3..60
//   position := prefix(d >> 6) bits6(d & 63) the match starts d + 1 bytes behind the cursor
// huffcode is an adaptive Huffman code over 314 symbols, rebuilt when the root count reaches
// 0x8000; prefix is a fixed canonical code of 3 to 8 bits. The ring of 4096 bytes starts as
// 4036 blanks followed by zero bytes, with the cursor at 4036.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "rtl/Exceptions.h"
#include "rtl/Streams.h"

ZYL_DECLARE_EXCEPTION(ElzhException, Exception);

inline constexpr const char* SLZHNoMemory = "LZH : Cannot get memory for dictionary tables";

// Data source: fills DTA with up to NBytes bytes and reports the count (0 = end of input).
using TReadProc = std::function<void(void* DTA, uint16_t NBytes, uint16_t& Bytes_Got)>;
// Data sink: takes NBytes bytes from DTA and reports the count taken.
using TWriteProc = std::function<void(void* DTA, uint16_t NBytes, uint16_t& Bytes_Put)>;

class TLZH {
 public:
  TLZH();
  ~TLZH();
  TLZH(const TLZH&) = delete;
  TLZH& operator=(const TLZH&) = delete;

  // Compresses everything GetBytes delivers, handing the bits to PutBytes a byte at a time.
  // Bytes_Written receives the number of input bytes consumed. Raises ElzhException.
  void LZHPack(int32_t& Bytes_Written, const TReadProc& GetBytes, const TWriteProc& PutBytes);
  // Decodes symbols until at least TextSize bytes went to PutBytes (a last match is copied
  // whole). Missing input reads as zero bits; corrupt input is not detected.
  void LZHUnpack(int32_t TextSize, const TReadProc& GetBytes, const TWriteProc& PutBytes);

  // Reads min(NBytes, bytes left) bytes of StreamIn into DTA.
  void GetBlockStream(void* DTA, uint16_t NBytes, uint16_t& Bytes_Got);
  // Writes NBytes bytes of DTA to StreamOut; raises EWriteError when the stream refuses them.
  void PutBlockStream(void* DTA, uint16_t NBytes, uint16_t& Bytes_Put);

  // Streams of GetBlockStream / PutBlockStream; not owned.
  TStream* StreamIn = nullptr;
  TStream* StreamOut = nullptr;

 private:
  class TStreamBuffers;
  class TBufferedCall;

  // While a pack or unpack runs, the stream callbacks go through these buffers, so the
  // byte-at-a-time callbacks do not cost a stream call each.
  std::unique_ptr<TStreamBuffers> FBuffers;
};
