// The entry of every Win32 test program: GoogleTest with a watchdog on each test.
//
// Many of these tests run a real modal message loop. A fault that loses the quit message would
// leave such a loop waiting for ever, and CTest would only see the whole program time out minutes
// later, with no name. The watchdog ends the program within seconds instead, naming the test.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sequence.h"

namespace {

// Handle values come back in later tests as other windows: names given in one test end with it.
class HandleNamesReset : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo&) override { ForgetHandleNames(); }
};

// Generous: the slowest of these tests takes well under a second.
constexpr DWORD kDefaultLimitMs = 15000;

class Watchdog : public testing::EmptyTestEventListener {
 public:
  explicit Watchdog(DWORD limitMs)
      : limitMs_(limitMs),
        armed_(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
        finished_(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {
    CloseHandle(CreateThread(nullptr, 0, Watch, this, 0, nullptr));
  }

  void OnTestStart(const testing::TestInfo& test) override {
    name_ = std::string(test.test_suite_name()) + "." + test.name();
    SetEvent(armed_);
  }

  void OnTestEnd(const testing::TestInfo&) override { SetEvent(finished_); }

 private:
  static DWORD WINAPI Watch(void* self) {
    auto* watchdog = static_cast<Watchdog*>(self);
    for (;;) {
      WaitForSingleObject(watchdog->armed_, INFINITE);
      if (WaitForSingleObject(watchdog->finished_, watchdog->limitMs_) == WAIT_OBJECT_0) continue;
      std::fprintf(stderr, "\n[  TIMEOUT ] %s did not finish within %lu s; stopping the program\n",
                   watchdog->name_.c_str(), watchdog->limitMs_ / 1000);
      std::fflush(stderr);
      std::fflush(stdout);
      TerminateProcess(GetCurrentProcess(), 3);
    }
  }

  DWORD limitMs_;
  HANDLE armed_;
  HANDLE finished_;
  std::string name_;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  DWORD limitMs = kDefaultLimitMs;
  if (const char* seconds = std::getenv("UNINSTALLER_TEST_TIME_LIMIT")) {
    limitMs = static_cast<DWORD>(std::atoi(seconds)) * 1000;
  }
  // GoogleTest owns and deletes the listener.
  testing::UnitTest::GetInstance()->listeners().Append(new Watchdog(limitMs));
  testing::UnitTest::GetInstance()->listeners().Append(new HandleNamesReset);
  return RUN_ALL_TESTS();
}
