/*
 * Implements byte streams over memory and over files behind one interface. The base class builds
 * sizing, exact-length transfers and copying from Seek, Read and Write, which the memory and file
 * classes supply. Read and Write may return less than asked; ReadBuffer and WriteBuffer turn such
 * a shortfall into an exception. A memory stream loads from and saves to files through a temporary
 * TFileStream.
 */
#include "rtl/Streams.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "rtl/Exceptions.h"

// Measures by seeking to the end and then returns to the former position, so it needs a seekable
// stream.
int64_t TStream::Size() {
  int64_t pos = Seek(0, soCurrent);
  int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  // Bytes that did arrive before the error stay consumed, and the position is not rewound.
  if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  // A count of zero means the whole source from its start, not "nothing". The destination is
  // written from its current position in either case.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  constexpr int64_t kChunk = int64_t{64} * 1024;
  // The extra byte keeps the buffer from being empty when the source is.
  std::vector<uint8_t> buf(static_cast<size_t>(std::min(count, kChunk)) + 1);
  int64_t left = count;
  while (left > 0) {
    int64_t n = std::min(left, kChunk);
    source.ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    left -= n;
  }
  return count;
}

// ---- TMemoryStream

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  // The position may lie beyond the end after a Seek, and then there is nothing to read.
  if (count <= 0 || FPosition >= Size()) return 0;
  int64_t n = std::min(count, Size() - FPosition);
  std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  int64_t end = FPosition + count;
  // When the position lies past the end, the gap becomes part of the data: size 3, position 5 and
  // 2 bytes written give size 7.
  if (end > Size()) {
    // Growing at least twofold keeps many small appends from copying the buffer each time.
    if (static_cast<size_t>(end) > FData.capacity())
      FData.reserve(std::max(static_cast<size_t>(end), FData.capacity() * 2));
    FData.resize(static_cast<size_t>(end));
  }
  std::memcpy(FData.data() + FPosition, buffer, static_cast<size_t>(count));
  FPosition = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case soBeginning: FPosition = offset; break;
    case soCurrent: FPosition += offset; break;
    case soEnd: FPosition = Size() + offset; break;
  }
  // A target before the start is clamped to 0, while one past the end is kept so that a later
  // Write can extend the data.
  if (FPosition < 0) FPosition = 0;
  return FPosition;
}

void TMemoryStream::SetSize(int64_t size) {
  FData.resize(static_cast<size_t>(std::max<int64_t>(size, 0)));
  if (FPosition > size) FPosition = size;
}

void TMemoryStream::Clear() {
  FData.clear();
  FData.shrink_to_fit();
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
  source.SetPosition(0);
  int64_t n = source.Size();
  // The buffer must have its full size first, because the bytes are read straight into it. The old
  // content is replaced and reading starts at 0 afterwards.
  SetSize(n);
  FPosition = 0;
  if (n) source.ReadBuffer(FData.data(), n);
}

void TMemoryStream::SaveToStream(TStream& dest) {
  // Writes the whole content whatever FPosition is, and leaves it unchanged.
  if (!FData.empty()) dest.WriteBuffer(FData.data(), Size());
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f);
}

void TMemoryStream::SaveToFile(const std::string& fileName) {
  TFileStream f(fileName, fmCreate);
  SaveToStream(f);
}

// ---- TFileStream

TFileStream::TFileStream(const std::string& fileName, uint16_t mode) : FFileName(fileName) {
  // fmCreate is compared as a whole value, before the mode is split into access and share bits.
  // This branch takes no lock.
  if (mode == fmCreate) {
    FHandle = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (FHandle < 0)
      throw EFCreateError("Cannot create file \"" + fileName + "\". " + std::strerror(errno));
    return;
  }
  int access = mode & 0x3;
  int flags = access == fmOpenWrite ? O_WRONLY : access == fmOpenReadWrite ? O_RDWR : O_RDONLY;
  FHandle = ::open(fileName.c_str(), flags | O_CLOEXEC);
  if (FHandle < 0)
    throw EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(errno));
  int share = mode & 0xF0;
  if (share == fmShareDenyWrite || share == fmShareExclusive) {
    // Readers that deny writing share a lock, so several can coexist; a writer or an exclusive
    // opener needs it alone. flock is advisory, so it only affects openers that also request a
    // lock. LOCK_NB makes a conflict fail at once instead of waiting.
    int lock = share == fmShareExclusive || access != fmOpenRead ? LOCK_EX : LOCK_SH;
    if (::flock(FHandle, lock | LOCK_NB) != 0) {
      ::close(FHandle);
      // The destructor does not run when a constructor throws, so the handle is closed here.
      FHandle = -1;
      throw EFOpenError(
          "Cannot open file \"" + fileName +
          "\". The process cannot access the file because it is being used by another process");
    }
  }
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  int64_t total = 0;
  auto* p = static_cast<uint8_t*>(buffer);
  // One read call may deliver only part of the request, so it repeats until the count is met, the
  // file ends or an error occurs. A call interrupted by a signal is retried. Errors show only as a
  // short total.
  while (total < count) {
    ssize_t n = ::read(FHandle, p + total, static_cast<size_t>(count - total));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    total += n;
  }
  return total;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  int64_t total = 0;
  const auto* p = static_cast<const uint8_t*>(buffer);
  while (total < count) {
    ssize_t n = ::write(FHandle, p + total, static_cast<size_t>(count - total));
    if (n < 0 && errno == EINTR) continue;
    // Stopping on zero as well as on errors keeps the loop from spinning without progress.
    if (n <= 0) break;
    total += n;
  }
  return total;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(FHandle, offset, whence);
  return r < 0 ? -1 : r;
}

void TFileStream::SetSize(int64_t size) {
  if (::ftruncate(FHandle, size) != 0) throw EStreamError("Stream write error");
  // Truncating does not move the file offset, so after shrinking it is pulled back to the new end;
  // otherwise the next write would leave a gap.
  if (Position() > size) Seek(size, soBeginning);
}

// ---- TStringStream

TStringStream::TStringStream(const std::string& data) {
  FData.assign(data.begin(), data.end());
}

std::string TStringStream::DataString() const {
  // Copies all the data, independent of the read position.
  return std::string(FData.begin(), FData.end());
}

std::string TStringStream::ReadString(int64_t count) {
  // Size 5, position 3 and count 10 give 2 bytes. Past the end the remainder is negative and
  // becomes 0. The count is in bytes, so it can split a multi-byte character.
  count = std::max<int64_t>(0, std::min(count, Size() - FPosition));
  std::string s(reinterpret_cast<const char*>(FData.data()) + FPosition,
                static_cast<size_t>(count));
  FPosition += count;
  return s;
}
