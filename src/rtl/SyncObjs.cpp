// Process-wide memory barriers for TCriticalSection: Linux's membarrier, registered for
// the expedited private form (an interrupt to each processor running a thread of the
// process); none elsewhere, and none when the kernel refuses.
#include "rtl/SyncObjs.h"

#if defined(__linux__)
#include <linux/futex.h>
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace zylsync {

#if defined(__linux__) && defined(SYS_membarrier)
namespace {
long Membarrier(int ACommand) {
  return syscall(SYS_membarrier, ACommand, 0, 0);
}
}  // namespace

bool RegisterProcessBarrier() {
  const long commands = Membarrier(MEMBARRIER_CMD_QUERY);
  if (commands < 0 || !(commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED)) return false;
  return Membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
}

bool ProcessBarrier() {
  if (Membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0) return true;
  // A child made by fork starts unregistered: it registers on first need.
  return Membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0 &&
         Membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0;
}

// The futex word is the atomic's own int (same size, lock-free, no other state).
static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free);

void SleepWhile(const std::atomic<int>& AWord, int AValue) {
  syscall(SYS_futex, &AWord, FUTEX_WAIT_PRIVATE, AValue, nullptr, nullptr, 0);
}

void WakeOne(const std::atomic<int>& AWord) {
  syscall(SYS_futex, &AWord, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}
#else
bool RegisterProcessBarrier() {
  return false;
}
bool ProcessBarrier() {
  return false;
}
// Never called without process barriers.
void SleepWhile(const std::atomic<int>&, int) {}
void WakeOne(const std::atomic<int>&) {}
#endif

}  // namespace zylsync
