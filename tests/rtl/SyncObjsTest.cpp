#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "rtl/SyncObjs.h"

namespace {

bool OtherThreadCanEnter(TCriticalSection& cs) {
  bool entered = false;
  std::thread t([&] {
    entered = cs.TryEnter();
    if (entered) cs.Leave();
  });
  t.join();
  return entered;
}

}  // namespace

TEST(SyncObjs, ReentrantAndExclusive) {
  TCriticalSection cs;
  cs.Enter();
  EXPECT_TRUE(cs.TryEnter());  // the holder may enter again
  cs.Acquire();
  EXPECT_FALSE(OtherThreadCanEnter(cs));
  cs.Release();
  cs.Leave();
  EXPECT_FALSE(OtherThreadCanEnter(cs));  // still held once
  cs.Leave();
  EXPECT_TRUE(OtherThreadCanEnter(cs));
}

TEST(SyncObjs, GuardReleasesOnEveryExit) {
  TCriticalSection cs;
  try {
    TCriticalSectionGuard outer(cs);
    TCriticalSectionGuard inner(&cs);
    EXPECT_FALSE(OtherThreadCanEnter(cs));
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(OtherThreadCanEnter(cs));
  TCriticalSectionGuard none(nullptr);  // a store without locking
}

TEST(SyncObjs, SerialisesThreads) {
  TCriticalSection cs;
  int64_t counter = 0;
  auto work = [&] {
    for (int i = 0; i < 20000; ++i) {
      TCriticalSectionGuard g(cs);
      ++counter;
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(counter, 40000);
}

// A thread that finds the lock held past its spinning goes to sleep; the holder's release
// must wake it, and with several sleepers every one of them must get its turn.
TEST(SyncObjs, ReleaseWakesSleepingWaiters) {
  using namespace std::chrono_literals;
  TCriticalSection cs;
  std::atomic<int> entered{0};
  cs.Acquire();
  std::vector<std::thread> waiters;
  waiters.reserve(3);
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      TCriticalSectionGuard g(cs);
      std::this_thread::sleep_for(2ms);  // the others stay asleep meanwhile
      ++entered;
    });
  std::this_thread::sleep_for(50ms);  // long past every waiter's spinning
  EXPECT_EQ(entered, 0);
  cs.Release();
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(entered, 3);
  EXPECT_TRUE(OtherThreadCanEnter(cs));
}

// Holders that keep the lock long enough for others to sleep, and short turns in between:
// every handover, asleep or spinning, must happen (a lost wake-up hangs the test).
TEST(SyncObjs, HandsOverUnderContention) {
  using namespace std::chrono_literals;
  TCriticalSection cs;
  int64_t counter = 0;
  auto work = [&](int seed) {
    for (int i = 0; i < 400; ++i) {
      TCriticalSectionGuard g(cs);
      ++counter;
      if ((i + seed) % 50 == 0) std::this_thread::sleep_for(200us);
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(4);
  for (int k = 0; k < 4; ++k) threads.emplace_back(work, k * 7);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(counter, 1600);
}
