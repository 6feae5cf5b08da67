// Re-entrant critical section and its scope guard.
#pragma once

#include <mutex>

class TCriticalSection {
 public:
  TCriticalSection() = default;
  TCriticalSection(const TCriticalSection&) = delete;
  TCriticalSection& operator=(const TCriticalSection&) = delete;

  // Blocks until the calling thread holds the section; a holder may enter again.
  void Acquire() { FMutex.lock(); }
  // Leaves once; the section is free when every Acquire has been matched.
  void Release() { FMutex.unlock(); }
  void Enter() { Acquire(); }
  void Leave() { Release(); }
  // Enters without blocking; true when entered.
  bool TryEnter() { return FMutex.try_lock(); }

 private:
  std::recursive_mutex FMutex;
};

// Holds a critical section for its scope. A null section means "no locking" (a store that
// is used from one thread only), so callers need no second code path.
class TCriticalSectionGuard {
 public:
  explicit TCriticalSectionGuard(TCriticalSection* cs) : FSection(cs) {
    if (FSection) FSection->Acquire();
  }
  explicit TCriticalSectionGuard(TCriticalSection& cs) : TCriticalSectionGuard(&cs) {}
  TCriticalSectionGuard(const TCriticalSectionGuard&) = delete;
  TCriticalSectionGuard& operator=(const TCriticalSectionGuard&) = delete;
  ~TCriticalSectionGuard() {
    if (FSection) FSection->Release();
  }

 private:
  TCriticalSection* FSection;
};
