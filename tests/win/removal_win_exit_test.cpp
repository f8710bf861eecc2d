// The binding's ExitProcess: the process ends there, with the code given. The removal calls it
// only when the system reports its heap or environment damaged, which no other test can bring
// about, so each case runs in a child process of its own (a GoogleTest death test).
#include <gtest/gtest.h>

#include "platform.h"

namespace {

TEST(ExitProcessBinding, EndsTheProcessWithTheCodeGiven) {
  for (const std::uint32_t code : {255u, 1u}) {
    SCOPED_TRACE(code);
    EXPECT_EXIT(platform::ExitProcess(code), testing::ExitedWithCode(static_cast<int>(code)), "");
  }
}

}  // namespace
