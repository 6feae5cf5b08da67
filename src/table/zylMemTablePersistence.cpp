// Persistence on the table's side: the save and load drivers that run a stream format's
// steps, files and streams, CommaText, AllData, the persistent file with its atomic
// replace, and the form data kept until the table opens.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "table/zylMemTable.h"

using namespace zyl;

namespace {
constexpr const char* SzylNoFormat = "No format specified.";

TzylStreamFormatIntf* CheckFormat(TzylStreamFormatIntf* Format) {
  if (!Format) throw EMemTableError(SzylNoFormat);
  return Format;
}

// The name with its extension (from the last dot after the last slash) replaced.
std::string ChangeFileExt(const std::string& name, const std::string& ext) {
  size_t slash = name.find_last_of('/');
  size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name + ext;
  return name.substr(0, dot) + ext;
}

std::string FolderOf(const std::string& name) {
  size_t slash = name.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : name.substr(0, slash);
}

[[noreturn]] void RaiseFileError(const char* what, const std::string& name) {
  throw EFCreateError(std::string(what) + " " + name + ": " + std::strerror(errno));
}

// Flushes a file (or folder) to disk.
void SyncPath(const std::string& name, bool folder) {
  int fd = ::open(name.c_str(), (folder ? O_DIRECTORY : 0) | O_RDONLY | O_CLOEXEC);
  if (fd < 0) RaiseFileError("Cannot open", name);
  int rc = ::fsync(fd);
  ::close(fd);
  if (rc != 0) RaiseFileError("Cannot flush", name);
}

// Copies a file byte for byte (for a backup where a hard link is not possible).
void CopyFile(const std::string& from, const std::string& to) {
  TFileStream in(from, fmOpenRead | fmShareDenyNone);
  TFileStream out(to, fmCreate);
  out.CopyFrom(in, 0);
}
}  // namespace

void TzylCustomMemTable::SetFormatRef(TzylStreamFormatIntf*& Ref, TzylStreamFormatIntf* Value) {
  if (Ref == Value) return;
  Ref = Value;
  if (Value) Value->FreeNotification(this);
}

void TzylCustomMemTable::ForgetFormat(TComponent* AComponent) {
  for (TzylStreamFormatIntf** ref :
       {&FDefaultFormat, &FCommaTextFormat, &FPersistentFormat, &FFormFormat, &FAllDataFormat})
    if (*ref == AComponent) *ref = nullptr;
}

void TzylCustomMemTable::SetMasterLinkInUse(bool v) {
  if (!FDetailIndex) return;
  SwitchToIndex(v ? FDetailIndex : FDetailIndex->Base());
  FMasterLinkUsed = v;
}

void TzylCustomMemTable::SetRangeInUse(bool v) {
  if (FRangeIndex) SwitchToIndex(v ? FRangeIndex : FRangeIndex->Base());
}

void TzylCustomMemTable::RebuildAllIndexes() {
  TzylStoreLock lock(FCommon);
  FCommon->NotifyTables(mtseIndexesDirty, nullptr);
  FCommon->NotifyTables(mtseRebuildDirty, nullptr);
}

// ---- drivers

void TzylCustomMemTable::InternalSaveToStreamViaFormat(TStream& Stream,
                                                       TzylStreamFormatIntf* Format) {
  CheckFormat(Format);
  struct EndRun {
    TzylStreamFormatIntf* f;
    ~EndRun() { f->EndRun(); }
  } end{Format};
  Format->BeginRun(Stream);
  Format->PrepareSave(*this);
  try {
    Format->RunSave(*this);
  } catch (...) {
    Format->FinishSave(*this);
    throw;
  }
  Format->FinishSave(*this);
}

void TzylCustomMemTable::InternalLoadFromStreamViaFormat(TStream& Stream,
                                                         TzylStreamFormatIntf* Format) {
  CheckFormat(Format);
  struct EndRun {
    TzylStreamFormatIntf* f;
    ~EndRun() { f->EndRun(); }
  } end{Format};
  Format->BeginRun(Stream);
  try {
    Format->PrepareLoad(*this);
    Format->RunLoad(*this);
  } catch (...) {
    Format->FinishLoad(*this);
    throw;
  }
  Format->FinishLoad(*this);
}

void TzylCustomMemTable::SaveToStreamViaFormat(TStream& Stream, TzylStreamFormatIntf* Format) {
  CheckActive();
  if (FOnSave) FOnSave(this, mtstStream, &Stream);
  InternalSaveToStreamViaFormat(Stream, Format);
}

void TzylCustomMemTable::SaveToFileViaFormat(const std::string& FileName,
                                             TzylStreamFormatIntf* Format) {
  CheckActive();
  CheckFormat(Format);
  struct stat st {};
  bool append = Format->AppendFlags().Contains(sfSaveAppend) && ::stat(FileName.c_str(), &st) == 0;
  std::unique_ptr<TFileStream> file =
      append ? std::make_unique<TFileStream>(FileName, fmOpenReadWrite | fmShareDenyWrite)
             : std::make_unique<TFileStream>(FileName, fmCreate);
  if (append) file->Seek(0, soEnd);
  if (FOnSave) FOnSave(this, mtstFile, file.get());
  InternalSaveToStreamViaFormat(*file, Format);
}

void TzylCustomMemTable::LoadFromStreamViaFormat(TStream& Stream, TzylStreamFormatIntf* Format) {
  if (FOnLoad) FOnLoad(this, mtstStream, &Stream);
  InternalLoadFromStreamViaFormat(Stream, Format);
}

void TzylCustomMemTable::LoadFromFileViaFormat(const std::string& FileName,
                                               TzylStreamFormatIntf* Format) {
  TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
  if (FOnLoad) FOnLoad(this, mtstFile, &file);
  InternalLoadFromStreamViaFormat(file, Format);
}

// ---- CommaText and AllData

std::string TzylCustomMemTable::CommaText() {
  // The formats write UTF-8, which is also this system's single-byte code page.
  TStringStream s;
  SaveToStreamViaFormat(s, FCommaTextFormat);
  return s.DataString();
}

void TzylCustomMemTable::SetCommaText(const std::string& Value) {
  EmptyTable();
  TStringStream s(Value);
  s.SetPosition(0);
  LoadFromStreamViaFormat(s, FCommaTextFormat);
}

Variant TzylCustomMemTable::AllData() {
  if (!Active()) return Variant();
  TMemoryStream s;
  SaveToStreamViaFormat(s, FAllDataFormat);
  try {
    return Variant::FromBytes(std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size()));
  } catch (const std::bad_alloc&) {
    return Variant();
  }
}

void TzylCustomMemTable::SetAllData(const Variant& Value) {
  if (VarIsEmpty(Value) || VarIsNull(Value) || !VarIsArray(Value)) return;
  if (Value.VType() != (varArray | varByte)) return;
  std::vector<uint8_t> bytes = Value.AsBytes();
  TMemoryStream s;
  s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  EmptyTable();
  s.SetPosition(0);
  LoadFromStreamViaFormat(s, FAllDataFormat);
}

// ---- the persistent file

bool TzylCustomMemTable::Exists() const {
  struct stat st {};
  return !FPersistentFile.empty() && ::stat(FPersistentFile.c_str(), &st) == 0;
}

// The new data goes to a temporary file that is flushed to disk before it replaces the
// old file by a rename, and the folder is flushed after it: a crash at any instant leaves
// PersistentFile with either the old or the new data. The backup is a hard link to (or a
// copy of) the old file made before the replace.
void TzylCustomMemTable::SavePersistent() {
  if (!Active() || FPersistentSaved || ComponentState().Contains(csDesigning) || !FPersistent ||
      FPersistentFile.empty() || !FPersistentFormat)
    return;
  const std::string temp = ChangeFileExt(FPersistentFile, ".$$$");
  try {
    SaveToFileViaFormat(temp, FPersistentFormat);
    SyncPath(temp, false);
  } catch (...) {
    ::unlink(temp.c_str());  // the old file stays as it was
    throw;
  }
  if (FPersistentBackup && Exists()) {
    const std::string backup = ChangeFileExt(FPersistentFile, FPersistentBackupExt);
    if (backup != FPersistentFile) {
      ::unlink(backup.c_str());
      if (::link(FPersistentFile.c_str(), backup.c_str()) != 0) CopyFile(FPersistentFile, backup);
    }
  }
  if (::rename(temp.c_str(), FPersistentFile.c_str()) != 0)
    RaiseFileError("Cannot rename to", FPersistentFile);
  SyncPath(FolderOf(FPersistentFile), true);
  FPersistentSaved = true;
}

void TzylCustomMemTable::LoadPersistent() {
  struct ClearSaved {
    bool& saved;
    ~ClearSaved() { saved = false; }
  } clear{FPersistentSaved};
  if (!FPersistent || FPersistentFile.empty() || !Exists()) return;
  {
    TRestoreOnExit<bool> persistent(FPersistent, false);
    LoadFromFileViaFormat(FPersistentFile, FPersistentFormat);
  }
  First();
}

// ---- form data

void TzylCustomMemTable::ReadFormData(TStream& Stream) {
  FTempDataStorage = std::make_unique<TMemoryStream>();
  FTempDataStorage->CopyFrom(Stream, 0);
}

void TzylCustomMemTable::WriteFormData(TStream& Stream) {
  if (Active()) InternalSaveToStreamViaFormat(Stream, FFormFormat);
}

void TzylCustomMemTable::LoadKeptData() {
  if (std::unique_ptr<TMemoryStream> kept = std::move(FTempDataStorage)) {
    if (FStoreDataOnForm) {
      kept->SetPosition(0);
      LoadFromStreamViaFormat(*kept, FFormFormat);
    }
  }
  LoadPersistent();
}
