#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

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
