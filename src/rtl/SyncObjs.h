// Re-entrant critical section and its scope guard.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

// A re-entrant lock. A thread that holds it enters again by counting alone, so the
// nested acquisitions of a store's operations cost no atomic operation.
//  1. FOwner is the holding thread, or none; only the holder writes it.
//  2. FDepth counts the holder's entries; the mutex is held while FDepth > 0.
class TCriticalSection {
 public:
  TCriticalSection() = default;
  TCriticalSection(const TCriticalSection&) = delete;
  TCriticalSection& operator=(const TCriticalSection&) = delete;

  // Blocks until the calling thread holds the section; a holder may enter again.
  void Acquire() {
    std::thread::id me = std::this_thread::get_id();
    if (FOwner.load(std::memory_order_relaxed) == me) {
      ++FDepth;
      return;
    }
    FMutex.lock();
    FOwner.store(me, std::memory_order_relaxed);
    FDepth = 1;
  }
  // Leaves once; the section is free when every Acquire has been matched.
  void Release() {
    if (--FDepth > 0) return;
    FOwner.store(std::thread::id(), std::memory_order_relaxed);
    FMutex.unlock();
  }
  void Enter() { Acquire(); }
  void Leave() { Release(); }
  // Enters without blocking; true when entered.
  bool TryEnter() {
    std::thread::id me = std::this_thread::get_id();
    if (FOwner.load(std::memory_order_relaxed) == me) {
      ++FDepth;
      return true;
    }
    if (!FMutex.try_lock()) return false;
    FOwner.store(me, std::memory_order_relaxed);
    FDepth = 1;
    return true;
  }

 private:
  std::mutex FMutex;
  std::atomic<std::thread::id> FOwner{};
  int FDepth = 0;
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
