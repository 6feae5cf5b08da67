// Re-entrant critical section and its scope guard.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

// A re-entrant lock. A thread that holds it enters again by counting alone, so the
// nested acquisitions of a store's operations cost no atomic operation; a free lock is
// taken with one compare-exchange and given back with one exchange, inline, and only a
// contended lock waits (a short spin, then a futex wait through the atomic word).
//  1. FOwner is the holding thread, or none; only the holder writes it.
//  2. FDepth counts the holder's entries; FState is not kFree while FDepth > 0.
//  3. FState: kFree, kHeld (no thread waits), kContended (a thread may wait on it).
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
    int expected = kFree;
    if (!FState.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                        std::memory_order_relaxed))
      AcquireContended();
    FOwner.store(me, std::memory_order_relaxed);
    FDepth = 1;
  }
  // Leaves once; the section is free when every Acquire has been matched.
  void Release() {
    if (--FDepth > 0) return;
    FOwner.store(std::thread::id(), std::memory_order_relaxed);
    if (FState.exchange(kFree, std::memory_order_release) == kContended) FState.notify_one();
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
    int expected = kFree;
    if (!FState.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                        std::memory_order_relaxed))
      return false;
    FOwner.store(me, std::memory_order_relaxed);
    FDepth = 1;
    return true;
  }

 private:
  enum : int { kFree = 0, kHeld = 1, kContended = 2 };

  // The lock was taken: spins briefly, then marks it contended and sleeps until it is
  // handed back. Leaves with FState kContended or kHeld, owned by this thread.
  void AcquireContended() {
    for (int spin = 0; spin < 64; ++spin) {
      int expected = kFree;
      if (FState.load(std::memory_order_relaxed) == kFree &&
          FState.compare_exchange_weak(expected, kHeld, std::memory_order_acquire,
                                       std::memory_order_relaxed))
        return;
      std::this_thread::yield();
    }
    // Whoever takes it from here on marks it contended, so that its release wakes a waiter.
    while (FState.exchange(kContended, std::memory_order_acquire) != kFree)
      FState.wait(kContended, std::memory_order_relaxed);
  }

  std::atomic<int> FState{kFree};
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
