// GuardedPlatformCall: one platform file call made with the system's error boxes suppressed and
// judged by the last-error code it leaves, as the removal's searches and deletions are made.
// Portable, over platform.h.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform.h"

// Result of one platform file call made through GuardedPlatformCall.
template <typename Result>
struct GuardedResult {
  Result Value;
  bool Failed;         // the thread's last-error code was non-zero after the call
  std::uint32_t Code;  // that code
};

// The process-wide lock of GuardedPlatformCall: one guarded call at a time, so that one call's
// restoring of the error mode cannot undo the mode another is running under. It orders guarded
// calls among themselves only; code that sets the error mode outside them is not held by it. The
// programs have one thread, so it is never contended.
inline std::atomic_flag GuardedCallLock = ATOMIC_FLAG_INIT;

// Takes GuardedCallLock when made, and releases it when it goes.
struct AutoReleaseGuardedCallLock {
  AutoReleaseGuardedCallLock() {
    while (GuardedCallLock.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~AutoReleaseGuardedCallLock() { GuardedCallLock.clear(std::memory_order_release); }
  AutoReleaseGuardedCallLock(const AutoReleaseGuardedCallLock&) = delete;
  AutoReleaseGuardedCallLock& operator=(const AutoReleaseGuardedCallLock&) = delete;
};

// Makes one platform file call with critical-error and open-file boxes suppressed, and reports it
// as failed exactly when it left a non-zero last-error code (the call's own answer is the
// caller's to weigh). Calls are serialised process-wide because the error mode
// they change is process-wide; the previous mode is restored before the next call can begin.
template <typename Call>
auto GuardedPlatformCall(Call call) -> GuardedResult<decltype(call())> {
  AutoReleaseGuardedCallLock lock;
  const std::uint32_t previousMode =
      platform::SetErrorMode(platform::kSemFailCriticalErrors | platform::kSemNoOpenFileErrorBox);
  platform::SetLastError(0);
  auto value = call();
  const std::uint32_t code = platform::GetLastError();
  platform::SetErrorMode(previousMode);
  return {value, code != 0, code};
}
