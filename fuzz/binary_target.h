// Entry point of the binary load fuzzer: loads the input as a binary stream into a table
// with definitions and into an empty table laid out from the stream. The libFuzzer program
// calls it with generated inputs; the format tests replay the seed corpus
// (fuzz/corpus/binary/) through it. It returns 0, and aborts when a property does not hold.
//
// Input: byte 0 selects options, the rest is the stream. Bit 0 reads the definitions, bit 1
// expects the data type header, bit 2 loads into a versioning table, bit 3 reads the stream
// through the CRC container, bit 4 limits the load to 3 records, bit 5 leaves blobs out.
#pragma once

#include "compression/zylCompress.h"
#include "formats/zylMemBinaryStreamFormat.h"
#include "fuzz/csv_target.h"

namespace zylfuzz {
// The fuzz table with a field of every kind of binary value.
inline void DefineBinaryTable(TzylMemTable& t) {
  DefineCsvTable(t);
  t.FieldDefs().Add("Cash", ftCurrency);
  t.FieldDefs().Add("Raw", ftVarBytes, 8);
  t.FieldDefs().Add("Stamp", ftTimeStamp);
  t.FieldDefs().Add("Ext", ftExtended);
}

inline void SetBinaryOptions(TzylBinaryStreamFormat& f, TzylMemTable& t, uint8_t opts) {
  f.SetsfDef(opts & 1 ? TzylStreamFlagsDef{sfSaveDef, sfLoadDef} : TzylStreamFlagsDef{sfSaveDef});
  f.SetsfDataTypeHeader(
      opts & 2 ? TzylStreamFlagDataTypeHeaders{sfSaveDataTypeHeader, sfLoadDataTypeHeader}
               : TzylStreamFlagDataTypeHeaders{sfSaveDataTypeHeader});
  if (opts & 4) {
    t.SetEnableVersioning(true);
    t.SetVersioningMode(mtvmAllSinceCheckPoint);
    f.SetsfDeltas({sfSaveDeltas, sfLoadDeltas});
  }
  if (opts & 8) {
    f.SetOnCompress([](TDataSet*, TStream& in, TStream& out) { CompressStreamWithCRC(in, out); });
    f.SetOnDeCompress(
        [](TDataSet*, TStream& in, TStream& out) { DecompressStreamWithCRC(in, out); });
  }
  if (opts & 16) t.SetLoadLimit(3);
  if (opts & 32) f.SetsfBlobs({sfSaveBlobs});
}
}  // namespace zylfuzz

inline int FuzzBinaryLoad(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t opts = data[0];
  const std::string bytes = zylfuzz::TextOf(data, size, 1);
  for (bool defined : {true, false}) {
    TzylMemTable t;
    if (defined) {
      zylfuzz::DefineBinaryTable(t);
      t.Open();
    }
    TzylBinaryStreamFormat f;
    zylfuzz::SetBinaryOptions(f, t, opts);
    TStringStream s(bytes);
    try {
      t.LoadFromStreamViaFormat(s, &f);
    } catch (const Exception&) {
    }
    zylfuzz::CheckUsable(t);
  }
  return 0;
}
