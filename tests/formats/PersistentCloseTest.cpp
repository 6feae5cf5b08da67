// A persistent table destroyed while open, whose file cannot be written any more: the save
// fails, and the table still closes and frees everything (the sanitizer build checks).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "formats/zylMemBinaryStreamFormat.h"
#include "table/zylMemTable.h"

TEST(PersistentClose, ATableWhoseFileCannotBeWrittenStillClosesWhenDestroyed) {
  char tmpl[] = "/tmp/zylpersistXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  TzylBinaryStreamFormat format;
  {
    TzylMemTable t;
    t.FieldDefs().Add("N", ftInteger);
    t.SetPersistentFormat(&format);
    t.SetPersistentFile(dir + "/gone/data.bin");
    t.SetPersistent(true);
    t.Open();
    t.AppendRecord({Variant(1)});
    // Closing raises, since the folder does not exist, and leaves the table open.
    EXPECT_THROW(t.Close(), Exception);
    EXPECT_TRUE(t.Active());
  }
  std::filesystem::remove_all(dir);
}
