// Threads, errors and exceptions: tables attached to one store used from two threads,
// and the exceptions the library raises.
#include <zylMemTableLib.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "Check.h"

int main() {
  // [threads]
  TzylMemTable writer;  // owns the store
  writer.FieldDefs().Add("N", ftInteger);
  writer.SetAttachMaxCount(2);  // room for one more table on this store
  writer.Open();

  TzylMemTable reader;  // a second cursor over the same records
  reader.SetAttachedTo(&writer);
  reader.Open();

  std::thread producer([&writer] {  // one thread per table
    for (int i = 1; i <= 1000; ++i) writer.AppendRecord({i});
  });
  for (int pass = 0; pass < 20; ++pass) {
    reader.Lock();  // hold the store: no post from the other thread during the walk
    struct UnlockOnExit {
      TzylMemTable& t;
      ~UnlockOnExit() { t.Unlock(); }
    } unlock{reader};
    int seen = 0;
    for (reader.First(); !reader.Eof(); reader.Next()) ++seen;
    Check(seen == reader.RecordCount(), "a consistent walk");
  }
  producer.join();
  reader.Refresh();
  Check(reader.RecordCount() == 1000, "the reader sees every record");
  // [/threads]

  // [errors]
  try {
    reader.FieldByName("Missing");
    Check(false, "unreachable");
  } catch (const EDatabaseError& e) {  // every error is an Exception (a std::exception)
    Check(e.Message() == "Field 'Missing' not found", e.Message());
  }

  try {
    reader.SetFilter("N >");  // not a valid filter text
    Check(false, "unreachable");
  } catch (const std::exception& e) {  // what() is the message too
    Check(std::string(e.what()) == "Expected an expression at position 4", e.what());
  }

  try {
    reader.Edit();  // allowed: editing through the reader posts into the shared store
    reader.FieldByName("N")->SetAsString("many");  // not a number
  } catch (const EConvertError& e) {
    Check(e.Message() == "'many' is not a valid integer value for field 'N'", e.Message());
    reader.Cancel();  // the record and the table are unchanged
  }
  reader.First();
  Check(reader.FieldByName("N")->AsInteger() == 1, "unchanged");
  // [/errors]

  // [integrity]
  std::vector<std::string> broken = writer.CheckIntegrity();  // the store and both tables
  for (const std::string& line : broken) std::fprintf(stderr, "%s\n", line.c_str());
  Check(broken.empty(), "every invariant holds");
  // [/integrity]
  return 0;
}
