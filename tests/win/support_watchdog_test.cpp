// The watchdog of every Win32 test program (support/test_main.cpp): a test that runs past the
// limit stops its program, named. Disabled, so that it runs only where CTest asks for it with a
// limit of one second (support_watchdog_names_a_hung_test).
#include <gtest/gtest.h>
#include <windows.h>

namespace {

TEST(Watchdog, DISABLED_HangsPastTheLimit) {
  Sleep(INFINITE);
}

}  // namespace
