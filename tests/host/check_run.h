// The host tests' run of the check program: RunCheck with a command line on the in-memory machine
// as it is now, and what it wrote to each standard handle.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fake_platform.h"
#include "plugin_check.h"

struct CheckRun {
  std::uint32_t exitCode;
  std::string out;
  std::string err;
};

inline CheckRun Check(std::string_view commandLine) {
  fake::Fake().standardOutput.clear();
  fake::Fake().standardError.clear();
  auto output = std::make_unique<CheckOutput>();
  const std::uint32_t code = RunCheck(commandLine, output.get());
  return {code, fake::Fake().standardOutput, fake::Fake().standardError};
}
