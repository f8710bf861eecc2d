// The entry of every Win32 test program: GoogleTest with a watchdog on each test.
//
// Many of these tests run a real modal message loop. A fault that loses the quit message would
// leave such a loop waiting for ever, and CTest would only see the whole program time out minutes
// later, with no name. The watchdog ends the program within seconds instead, naming the test.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "sequence.h"

namespace {

// Handle values come back in later tests as other windows: names given in one test end with it.
class HandleNamesReset : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo&) override { ForgetHandleNames(); }
};

// Generous: the slowest of these tests takes well under a second.
constexpr DWORD kDefaultLimitMs = 15000;

// Ends the program when one test has run longer than the limit, naming the test. The thread
// that watches reads the listener's own state, so it must end before the listener does:
// GoogleTest deletes its listeners when the program exits, and main() calls Stop() before it
// returns. (A thread still reading a deleted watchdog crashed programs whose every test had
// passed, twice in a hundred runs under Wine 10.) Each wake-up reads the running test's start
// under the lock, so a thread that falls behind the tests never times the wrong one.
class Watchdog : public testing::EmptyTestEventListener {
 public:
  explicit Watchdog(DWORD limitMs)
      : limitMs_(limitMs),
        changed_(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
        stop_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
    // Started once every member it reads is made.
    thread_ = CreateThread(nullptr, 0, Watch, this, 0, nullptr);
  }

  // Ends the watching thread and waits until it has ended.
  void Stop() {
    SetEvent(stop_);
    WaitForSingleObject(thread_, INFINITE);
  }

  void OnTestStart(const testing::TestInfo& test) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      name_ = std::string(test.test_suite_name()) + "." + test.name();
      started_ = GetTickCount();
      running_ = true;
    }
    SetEvent(changed_);
  }

  void OnTestEnd(const testing::TestInfo&) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      running_ = false;
    }
    SetEvent(changed_);
  }

 private:
  static DWORD WINAPI Watch(void* self) {
    auto* watchdog = static_cast<Watchdog*>(self);
    const HANDLE events[] = {watchdog->stop_, watchdog->changed_};
    for (;;) {
      DWORD wait = INFINITE;
      {
        std::lock_guard<std::mutex> lock(watchdog->mutex_);
        if (watchdog->running_) {
          const DWORD ran = GetTickCount() - watchdog->started_;
          if (ran >= watchdog->limitMs_) {
            std::fprintf(stderr,
                         "\n[  TIMEOUT ] %s did not finish within %lu s; stopping the program\n",
                         watchdog->name_.c_str(), watchdog->limitMs_ / 1000);
            std::fflush(stderr);
            std::fflush(stdout);
            TerminateProcess(GetCurrentProcess(), 3);
          }
          wait = watchdog->limitMs_ - ran;
        }
      }
      const DWORD woke = WaitForMultipleObjects(2, events, FALSE, wait);
      if (woke == WAIT_OBJECT_0 || woke == WAIT_FAILED) return 0;
    }
  }

  const DWORD limitMs_;
  const HANDLE changed_;  // a test started or ended
  const HANDLE stop_;
  HANDLE thread_ = nullptr;
  std::mutex mutex_;  // guards the running test's name, start and whether one runs
  std::string name_;
  DWORD started_ = 0;  // GetTickCount(): differences are right across its wrap
  bool running_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  DWORD limitMs = kDefaultLimitMs;
  if (const char* seconds = std::getenv("UNINSTALLER_TEST_TIME_LIMIT")) {
    limitMs = static_cast<DWORD>(std::atoi(seconds)) * 1000;
  }
  // GoogleTest owns and deletes the listeners, when the program exits.
  auto* watchdog = new Watchdog(limitMs);
  testing::UnitTest::GetInstance()->listeners().Append(watchdog);
  testing::UnitTest::GetInstance()->listeners().Append(new HandleNamesReset);
  const int result = RUN_ALL_TESTS();
  watchdog->Stop();
  return result;
}
