// Re-entrant critical section and its scope guard.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

// Process-wide memory barriers (see TCriticalSection::Release).
namespace zylsync {
// True when the system can force a full memory barrier on every running thread of the
// process; asked once, the answer holds for the process's life.
bool RegisterProcessBarrier();
inline bool ProcessBarrierAvailable() {
  static const bool available = RegisterProcessBarrier();
  return available;
}
// Forces a full memory barrier on every running thread of the process; false when it
// could not (a child process after fork is not registered until it asks again).
bool ProcessBarrier();
// Sleeps while AWord holds AValue (the kernel compares and queues in one step), or until
// woken; may return early. Wakes one thread sleeping on AWord. Both are system calls with
// no check of waiters in between, which the lock's release relies on (available only).
void SleepWhile(const std::atomic<int>& AWord, int AValue);
void WakeOne(const std::atomic<int>& AWord);
}  // namespace zylsync

// A re-entrant lock. A thread that holds it enters again by counting alone, so the
// nested acquisitions of a store's operations cost no atomic operation; a free lock is
// taken with one compare-exchange, inline, and only a contended lock waits (a short spin,
// then a futex wait through the atomic word).
// Giving it back is a plain store where the system offers process-wide barriers: a thread
// about to sleep counts itself in FSleepers and then forces a barrier on every running
// thread, so that a holder's release either has its store of kFree seen by the sleeper or
// sees the sleeper's count and wakes it. Elsewhere the release is one exchange, and a
// waiter marks the word kContended instead.
//  1. FOwner is the holding thread, or none; only the holder writes it.
//  2. FDepth counts the holder's entries; FState is not kFree while FDepth > 0.
//  3. FState: kFree, kHeld, kContended (a thread may wait on it; only without process
//     barriers).
//  4. FSleepers counts the threads between deciding to sleep and having the lock (only
//     with process barriers).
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
    if (zylsync::ProcessBarrierAvailable()) {
      FState.store(kFree, std::memory_order_release);
      // Only the compiler is kept from reading FSleepers before the store; the processor
      // may still do so, and a sleeper's process barrier settles that case (point 4).
      std::atomic_signal_fence(std::memory_order_seq_cst);
      if (FSleepers.load(std::memory_order_relaxed) != 0) zylsync::WakeOne(FState);
      return;
    }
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
    if (zylsync::ProcessBarrierAvailable()) {
      SleepUntilTaken();
      return;
    }
    // Whoever takes it from here on marks it contended, so that its release wakes a waiter.
    while (FState.exchange(kContended, std::memory_order_acquire) != kFree)
      FState.wait(kContended, std::memory_order_relaxed);
  }
  // With process barriers: counted as a sleeper, each attempt first forces the barrier.
  // After it, a release that read FSleepers before our count was visible has its store
  // of kFree visible too (the barrier drained it), so the attempt sees the lock free;
  // any later release sees the count and makes the wake call, which either finds us
  // asleep or comes before the kernel's check of the word, which then reads kFree.
  // Without the barrier at hand the thread does not sleep: it yields and tries again.
  void SleepUntilTaken() {
    FSleepers.fetch_add(1, std::memory_order_seq_cst);
    for (;;) {
      const bool fenced = zylsync::ProcessBarrier();
      int expected = kFree;
      if (FState.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                         std::memory_order_relaxed))
        break;
      if (fenced)
        zylsync::SleepWhile(FState, kHeld);
      else
        std::this_thread::yield();
    }
    FSleepers.fetch_sub(1, std::memory_order_relaxed);
  }

  std::atomic<int> FState{kFree};
  std::atomic<int> FSleepers{0};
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
