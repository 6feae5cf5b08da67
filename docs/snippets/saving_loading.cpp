// Saving and loading: CSV and binary formats, the persistent file, and compression.
#include <zylMemTableLib.h>

#include <filesystem>
#include <string>

#include "Check.h"

using namespace zyl;

namespace {
// ID integer, Name string 20, Amount currency.
void Define(TzylMemTable& t) {
  t.FieldDefs().Add("ID", ftInteger);
  t.FieldDefs().Add("Name", ftString, 20);
  t.FieldDefs().Add("Amount", ftCurrency);
}

// The definitions and three records.
void Fill(TzylMemTable& t) {
  Define(t);
  t.Open();
  t.AppendRecord({1, "Ann", 12.5});
  t.AppendRecord({2, "Bob, Jr.", -3});
  t.AppendRecord({3, "Cleo", Null()});
}
}  // namespace

int main() {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "zyl_guide_saving";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);

  // [csv]
  TzylMemTable people;
  Fill(people);
  TzylCSVStreamFormat csv;  // a format component: the table refers to it, never owns it
  people.SetDefaultFormat(&csv);
  TStringStream text;
  people.SaveToStream(text);  // a definition line, then one line per record
  Check(text.DataString().find("\"Bob, Jr.\"") != std::string::npos, "quoted where needed");

  TzylMemTable copy;  // no definitions: the stream's definition lays it out
  copy.SetDefaultFormat(&csv);
  text.SetPosition(0);
  copy.LoadFromStream(text);
  Check(copy.RecordCount() == 3 && copy.FieldByName("Name")->AsString() == "Ann", "read back");
  // [/csv]

  // [binary]
  TzylBinaryStreamFormat binary;
  binary.SetsfIndexDef({sfSaveIndexDef, sfLoadIndexDef});  // index definitions travel too
  people.IndexDefs().Add("ByName", "Name", TIndexOptions{ixCaseInsensitive});
  const std::string file = (dir / "people.bin").string();
  people.SaveToFileViaFormat(file, &binary);

  TzylMemTable fromFile;
  fromFile.LoadFromFileViaFormat(file, &binary);
  fromFile.SetIndexName("ByName");
  fromFile.Last();
  Check(fromFile.FieldByName("Name")->AsString() == "Cleo", "the index came along");
  Check(fromFile.FieldByName("Amount")->IsNull(), "nulls stay null");
  // [/binary]

  // [persistent]
  const std::string keep = (dir / "keep.bin").string();
  {
    TzylMemTable stored;
    stored.SetPersistentFormat(&binary);
    stored.SetPersistentFile(keep);
    stored.SetPersistent(true);
    Fill(stored);    // no file yet: opens empty, then gets three records
    stored.Close();  // writes keep.bin through a temporary file, then renames it
  }
  TzylMemTable again;
  again.SetPersistentFormat(&binary);
  again.SetPersistentFile(keep);
  again.SetPersistent(true);
  Define(again);
  again.Open();  // the records come from keep.bin
  Check(again.RecordCount() == 3, "the records survived");
  again.Close();  // and written again
  // [/persistent]

  // [compression]
  TzylBinaryStreamFormat packed;
  packed.SetOnCompress([](TDataSet*, TStream& plain, TStream& out) {
    CompressStreamWithCRC(plain, out);  // LZH with a size and CRC-32 check
  });
  packed.SetOnDeCompress([](TDataSet*, TStream& stored, TStream& plain) {
    DecompressStreamWithCRC(stored, plain);  // raises on damaged bytes
  });
  TMemoryStream bytes;
  people.SaveToStreamViaFormat(bytes, &packed);
  TzylMemTable unpacked;
  bytes.SetPosition(0);
  unpacked.LoadFromStreamViaFormat(bytes, &packed);
  Check(unpacked.RecordCount() == 3, "packed and unpacked");
  // [/compression]

  std::filesystem::remove_all(dir);
  return 0;
}
