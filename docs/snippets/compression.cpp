// Compression: the LZH codec over streams, bare or with a CRC check.
#include <zylMemTableLib.h>

#include <cstdint>
#include <string>

#include "Check.h"

int main() {
  // [pack]
  std::string text;
  for (int i = 0; i < 200; ++i) text += "a record of the table, line " + std::to_string(i) + "\n";

  TStringStream original(text);
  TMemoryStream packed;
  CompressStreamWithCRC(original, packed);  // "@LHC", size, CRC-32, then the LZH bits
  Check(packed.Size() < original.Size() / 2, "repetitive text packs well");

  TStringStream unpacked;
  DecompressStreamWithCRC(packed, unpacked);  // checks size and CRC
  Check(unpacked.DataString() == text, "the same bytes again");
  // [/pack]

  // [damage]
  packed.Memory()[packed.Size() - 1] ^= 0x55;  // damage the last byte
  try {
    TStringStream out;
    DecompressStreamWithCRC(packed, out);
    Check(false, "damage is found");
  } catch (const Exception& e) {
    Check(e.Message() == "CRC Decompression Error !" ||
              e.Message() == "Decompression Error: Size Mismatch !",
          e.Message());
  }
  // [/damage]

  // [crc]
  TStringStream digits("123456789");
  TCRC32 crc;
  Check(static_cast<uint32_t>(crc.CalcCRC32(digits)) == 0xCBF43926u, "CRC-32's check value");
  // [/crc]
  return 0;
}
