// The fault-injection sweep that the removal's and the check's sweep tests share: every failable
// call of a run failing in turn, for one code, under each effect.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <string>

#include "fake_platform.h"

namespace fake {

// For each effect, and for k = 1, 2, ... until a run no longer reaches a k-th failable call (a
// failure can make a run longer): run(injection) sets up the machine, runs with the k-th call
// failing with code and answers the call that was hit (null when none); expect(effect), under a
// trace naming the call, holds the run to its promises. The sweep stops at the first run that
// breaks one and prints the platform calls of that run, with what describe() adds before them.
template <typename Run, typename Expect, typename Describe>
void SweepEveryCall(std::uint32_t code, std::uint64_t fewestCalls, Run run, Expect expect,
                    Describe describe) {
  for (Effect effect : {Effect::Fail, Effect::SucceedWithError}) {
    for (std::uint64_t k = 1;; ++k) {
      const Call* injected = run(AtCall(k, code, effect));
      if (injected == nullptr) {
        EXPECT_GT(k, fewestCalls) << "the run made too few calls to be a sweep";
        break;
      }
      SCOPED_TRACE("k=" + std::to_string(k) + " " + OpName(injected->op) +
                   (effect == Effect::Fail ? " failing" : " succeeding") + " with code " +
                   std::to_string(code));
      expect(effect);
      if (testing::Test::HasFailure()) {
        std::cerr << describe() << "Platform calls:\n" << Fake().LogText();
        return;
      }
    }
  }
}

}  // namespace fake
