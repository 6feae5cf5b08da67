// A process killed at any instant of a persistent save leaves a loadable file holding
// either the old or the new data.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "FormatsFixture.h"

namespace {
namespace fs = std::filesystem;

std::unique_ptr<TzylMemTable> PersistentTable(TzylCSVStreamFormat& f, const std::string& file) {
  auto t = std::make_unique<TzylMemTable>();
  t->FieldDefs().Add("N", ftInteger);
  t->FieldDefs().Add("Text", ftString, 40);
  t->SetPersistentFormat(&f);
  t->SetPersistentFile(file);
  t->SetPersistentBackup(true);
  t->SetPersistentBackupExt(".bak");
  t->SetPersistent(true);
  return t;
}

// Saves forever: each round loads the file, adds 200 records numbered on, and closes.
[[noreturn]] void SaveForever(const std::string& file) {
  TzylCSVStreamFormat f;
  auto t = PersistentTable(f, file);
  for (;;) {
    t->Open();
    int n = t->RecordCount();
    for (int i = 0; i < 200; ++i, ++n) t->AppendRecord({n + 1, std::string(30, 'a' + n % 26)});
    t->Close();
  }
}

// The file's records are numbered 1..k in order; returns k.
int CheckFile(const std::string& file) {
  TzylCSVStreamFormat f;
  auto t = PersistentTable(f, file);
  t->Open();
  int k = 0;
  for (t->First(); !t->Eof(); t->Next()) {
    EXPECT_EQ(t->FieldByName("N")->AsInteger(), ++k);
    EXPECT_EQ(t->FieldByName("Text")->AsString(), std::string(30, 'a' + (k - 1) % 26));
  }
  t->SetPersistent(false);
  return k;
}
}  // namespace

TEST(PersistentCrash, KilledSavesLeaveOldOrNewData) {
  const fs::path dir = fs::temp_directory_path() / ("zylcrash-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string file = (dir / "data.csv").string();
  std::mt19937 rng(12345);
  int last = 0;
  for (int round = 0; round < 25; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) SaveForever(file);
    ::usleep(20000 + rng() % 60000);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    if (!fs::exists(file)) {
      EXPECT_EQ(last, 0) << "the file vanished after round " << round;
      continue;
    }
    int k = CheckFile(file);
    EXPECT_GE(k, last) << "round " << round;
    EXPECT_EQ(k % 200, 0);
    last = k;
    if (last > 6000) {
      fs::remove(file);  // keep the saves short
      last = 0;
    }
  }
  fs::remove_all(dir);
}
