// Replaces one imported function in this test program's own import table for the life of a
// guard, so a test can watch (or make fail) the system calls that the code under test makes.
//
// The code under test is linked into the test program, so its calls go through the same import
// table; calls the system makes internally are not seen.
#pragma once

#include <windows.h>

#include <vector>

class ImportHook {
 public:
  // Points every import slot of `function` from `dll` at `replacement`. Installed() tells whether
  // any slot was found.
  ImportHook(const char* dll, const char* function, const void* replacement);
  ~ImportHook();
  ImportHook(const ImportHook&) = delete;
  ImportHook& operator=(const ImportHook&) = delete;

  bool Installed() const { return !slots_.empty(); }
  // The function the slots held before: what the replacement calls to pass a call on.
  const void* Original() const { return original_; }

 private:
  std::vector<const void**> slots_;
  const void* original_ = nullptr;
};
