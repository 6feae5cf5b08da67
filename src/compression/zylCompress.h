// Whole-stream compression with the LZH codec, in two containers.
//
//   bare container   := size:int32le lzh
//   CRC container    := "@LHC" size:int32le crc:uint32le lzh
// size is the number of uncompressed bytes, crc the CRC-32 of them (reflected, polynomial
// 0xEDB88320, initial value and final complement 0xFFFFFFFF) and lzh the bit stream of
// compression/lzh.h, up to the end of the stream.
#pragma once

#include <cstdint>

#include "compression/lzh.h"
#include "rtl/Streams.h"

inline constexpr const char* SNotLZHCompressed = "Not LZH Compressed !";
inline constexpr const char* SLZHSizeMismatch = "Decompression Error: Size Mismatch !";
inline constexpr const char* SLZHCRCError = "CRC Decompression Error !";

// Computes the CRC-32 of streams.
class TCRC32 {
 public:
  TCRC32();

  // CRC-32 of the whole of Stream, read from position 0; Stream's position is restored.
  // Raises ERangeError when the size or position does not fit in 32 signed bits.
  int32_t CalcCRC32(TStream& Stream);

 private:
  uint32_t fCRC32Table[256];
};

// Each routine below reads the whole of Source from position 0 and writes Destination from
// position 0 without truncating it, so Destination should be empty.

// Writes the bare container of Source. Raises ERangeError for sources of 2 GB or more.
void CompressStream(TStream& Source, TStream& Destination);
// Decodes a bare container: at least the stated number of bytes, unchecked (damaged input
// gives damaged output). Raises EReadError when Source has no size.
void DecompressStream(TStream& Source, TStream& Destination);
// Writes the CRC container of Source. Raises ERangeError for sources of 2 GB or more.
void CompressStreamWithCRC(TStream& Source, TStream& Destination);
// Decodes a CRC container. Raises EReadError for a short header, Exception with
// SNotLZHCompressed, SLZHSizeMismatch (also when the bits run out well before the stated
// size) or SLZHCRCError for damaged input.
void DecompressStreamWithCRC(TStream& Source, TStream& Destination);
