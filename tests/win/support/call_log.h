// Records chosen system calls made by the code under test, in order, through ImportHook, and can
// make HeapAlloc, HeapReAlloc and CreateFontA fail: the one system-call recorder and heap fault
// injector of the Win32 tests. Used where a call leaves no trace a test could see afterwards:
// whether DefWindowProcA was reached, which brush was deleted, which blocks were allocated and
// freed, how often the system was asked for a font.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "import_hook.h"
#include "sequence.h"

struct Call {
  std::string Function;
  std::uintptr_t Args[4];  // unused ones are 0
  std::uintptr_t Result;   // not compared
};

bool operator==(const Call& a, const Call& b);
std::ostream& operator<<(std::ostream& out, const Call& call);

// A call as the tests write it: the function's name and its arguments, handles and numbers alike.
template <typename... Values>
Call MakeCall(const char* function, Values... values) {
  Call call{function, {}, 0};
  const std::uintptr_t given[] = {(std::uintptr_t)(values)..., 0};
  for (std::size_t i = 0; i < sizeof...(Values); ++i) call.Args[i] = given[i];
  return call;
}

enum class Hooked {
  DefWindowProcA,
  DestroyWindow,
  EnableWindow,
  SetActiveWindow,
  ShowWindow,
  SetFocus,
  RegisterClassExA,
  DeleteObject,
  HeapAlloc,  // only calls on the process heap are recorded
  HeapReAlloc,
  HeapFree,
  GetDC,
  ReleaseDC,
  GetDeviceCaps,
  EnumFontFamiliesA,
  CreateFontA,  // recorded with its height, width, escapement and orientation only
};

// One log may be alive at a time: a second one fails the test and records nothing. Calls are
// recorded while the log lives.
class CallLog {
 public:
  explicit CallLog(std::initializer_list<Hooked> functions);
  ~CallLog();
  CallLog(const CallLog&) = delete;
  CallLog& operator=(const CallLog&) = delete;

  // The recorded calls of one function, in order.
  std::vector<Call> Of(const std::string& function) const;
  std::size_t Count(const std::string& function) const { return Of(function).size(); }
  // Whether a recorded HeapFree was given the block.
  bool Freed(const void* block) const;
  // The blocks that recorded HeapAlloc calls gave out and no recorded HeapFree has freed since,
  // where recorded HeapReAlloc calls moved them. Without HeapReAlloc in the log, a moved block is
  // lost from sight: hook it wherever the code under test may call it.
  std::vector<void*> LiveBlocks() const;

  std::vector<Call> Calls;
  // While set, a process-heap HeapAlloc for which it answers true fails (answers null).
  std::function<bool(SIZE_T size)> FailHeapAlloc;
  // While set, a process-heap HeapReAlloc for which it answers true fails (answers null).
  std::function<bool()> FailHeapReAlloc;
  // While set, a CreateFontA for which it answers true fails (answers null, creates nothing).
  std::function<bool()> FailCreateFontA;

 private:
  std::vector<std::unique_ptr<ImportHook>> hooks_;
};
