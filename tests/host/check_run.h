// The host tests' run of the check program: RunCheck with a command line on the in-memory machine
// as it is now, and what it wrote to each standard handle and to the console.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fake_platform.h"
#include "plugin_check.h"

struct CheckRun {
  std::uint32_t exitCode;
  std::string out;  // what a redirected standard output received
  std::string err;
  std::u16string console;  // what the console shows
};

inline CheckRun Check(std::string_view commandLine) {
  fake::Fake().standardOutput.clear();
  fake::Fake().standardError.clear();
  fake::Fake().console.clear();
  auto output = std::make_unique<CheckOutput>();
  const std::uint32_t code = RunCheck(commandLine, output.get());
  return {code, fake::Fake().standardOutput, fake::Fake().standardError, fake::Fake().console};
}
