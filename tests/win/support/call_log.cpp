// System-call recording through the import table (see call_log.h).
#include "call_log.h"

#include <algorithm>
#include <cstring>

namespace {

CallLog* ActiveLog = nullptr;
// Set while a hook records, so that recording itself is never recorded.
bool Recording = false;

struct HookEntry {
  Hooked Which;
  const char* Dll;
  const char* Name;
  const void* Replacement;
  const void* Original;
};

LRESULT WINAPI HookDefWindowProcA(HWND, UINT, WPARAM, LPARAM);
BOOL WINAPI HookDestroyWindow(HWND);
BOOL WINAPI HookEnableWindow(HWND, BOOL);
HWND WINAPI HookSetActiveWindow(HWND);
BOOL WINAPI HookShowWindow(HWND, int);
HWND WINAPI HookSetFocus(HWND);
ATOM WINAPI HookRegisterClassExA(const WNDCLASSEXA*);
BOOL WINAPI HookDeleteObject(HGDIOBJ);
LPVOID WINAPI HookHeapAlloc(HANDLE, DWORD, SIZE_T);
LPVOID WINAPI HookHeapReAlloc(HANDLE, DWORD, LPVOID, SIZE_T);
BOOL WINAPI HookHeapFree(HANDLE, DWORD, LPVOID);
HDC WINAPI HookGetDC(HWND);
int WINAPI HookReleaseDC(HWND, HDC);
int WINAPI HookGetDeviceCaps(HDC, int);
int WINAPI HookEnumFontFamiliesA(HDC, LPCSTR, FONTENUMPROCA, LPARAM);
HFONT WINAPI HookCreateFontA(int, int, int, int, int, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                             DWORD, DWORD, LPCSTR);

HookEntry Entries[] = {
    {Hooked::DefWindowProcA, "user32.dll", "DefWindowProcA", (const void*)&HookDefWindowProcA,
     nullptr},
    {Hooked::DestroyWindow, "user32.dll", "DestroyWindow", (const void*)&HookDestroyWindow,
     nullptr},
    {Hooked::EnableWindow, "user32.dll", "EnableWindow", (const void*)&HookEnableWindow, nullptr},
    {Hooked::SetActiveWindow, "user32.dll", "SetActiveWindow", (const void*)&HookSetActiveWindow,
     nullptr},
    {Hooked::ShowWindow, "user32.dll", "ShowWindow", (const void*)&HookShowWindow, nullptr},
    {Hooked::SetFocus, "user32.dll", "SetFocus", (const void*)&HookSetFocus, nullptr},
    {Hooked::RegisterClassExA, "user32.dll", "RegisterClassExA", (const void*)&HookRegisterClassExA,
     nullptr},
    {Hooked::DeleteObject, "gdi32.dll", "DeleteObject", (const void*)&HookDeleteObject, nullptr},
    {Hooked::HeapAlloc, "kernel32.dll", "HeapAlloc", (const void*)&HookHeapAlloc, nullptr},
    {Hooked::HeapReAlloc, "kernel32.dll", "HeapReAlloc", (const void*)&HookHeapReAlloc, nullptr},
    {Hooked::HeapFree, "kernel32.dll", "HeapFree", (const void*)&HookHeapFree, nullptr},
    {Hooked::GetDC, "user32.dll", "GetDC", (const void*)&HookGetDC, nullptr},
    {Hooked::ReleaseDC, "user32.dll", "ReleaseDC", (const void*)&HookReleaseDC, nullptr},
    {Hooked::GetDeviceCaps, "gdi32.dll", "GetDeviceCaps", (const void*)&HookGetDeviceCaps, nullptr},
    {Hooked::EnumFontFamiliesA, "gdi32.dll", "EnumFontFamiliesA",
     (const void*)&HookEnumFontFamiliesA, nullptr},
    {Hooked::CreateFontA, "gdi32.dll", "CreateFontA", (const void*)&HookCreateFontA, nullptr},
};

const void* OriginalOf(Hooked which) {
  for (const HookEntry& entry : Entries) {
    if (entry.Which == which) return entry.Original;
  }
  return nullptr;
}

// Calls the real function and records the call when a log is active and not already recording.
template <typename Result, typename... Args>
Result Pass(Hooked which, const char* name, bool record, Args... args) {
  using Function = Result(WINAPI*)(Args...);
  auto original = reinterpret_cast<Function>(OriginalOf(which));
  const Result result = original(args...);
  if (record && ActiveLog != nullptr && !Recording) {
    Recording = true;
    Call call = MakeCall(name, args...);
    call.Result = (std::uintptr_t)(result);
    ActiveLog->Calls.push_back(call);
    Recording = false;
  }
  return result;
}

LRESULT WINAPI HookDefWindowProcA(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return Pass<LRESULT>(Hooked::DefWindowProcA, "DefWindowProcA", true, w, m, wp, lp);
}
BOOL WINAPI HookDestroyWindow(HWND w) {
  return Pass<BOOL>(Hooked::DestroyWindow, "DestroyWindow", true, w);
}
BOOL WINAPI HookEnableWindow(HWND w, BOOL enable) {
  return Pass<BOOL>(Hooked::EnableWindow, "EnableWindow", true, w, enable);
}
HWND WINAPI HookSetActiveWindow(HWND w) {
  return Pass<HWND>(Hooked::SetActiveWindow, "SetActiveWindow", true, w);
}
BOOL WINAPI HookShowWindow(HWND w, int show) {
  return Pass<BOOL>(Hooked::ShowWindow, "ShowWindow", true, w, show);
}
HWND WINAPI HookSetFocus(HWND w) {
  return Pass<HWND>(Hooked::SetFocus, "SetFocus", true, w);
}
ATOM WINAPI HookRegisterClassExA(const WNDCLASSEXA* c) {
  return Pass<ATOM>(Hooked::RegisterClassExA, "RegisterClassExA", true, c);
}
BOOL WINAPI HookDeleteObject(HGDIOBJ o) {
  return Pass<BOOL>(Hooked::DeleteObject, "DeleteObject", true, o);
}
LPVOID WINAPI HookHeapAlloc(HANDLE heap, DWORD flags, SIZE_T size) {
  const bool processHeap = heap == GetProcessHeap();
  if (processHeap && ActiveLog != nullptr && !Recording && ActiveLog->FailHeapAlloc &&
      ActiveLog->FailHeapAlloc(size)) {
    Recording = true;
    ActiveLog->Calls.push_back(MakeCall("HeapAlloc", heap, flags, size));
    Recording = false;
    return nullptr;
  }
  return Pass<LPVOID>(Hooked::HeapAlloc, "HeapAlloc", processHeap, heap, flags, size);
}
LPVOID WINAPI HookHeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T size) {
  const bool processHeap = heap == GetProcessHeap();
  if (processHeap && ActiveLog != nullptr && !Recording && ActiveLog->FailHeapReAlloc &&
      ActiveLog->FailHeapReAlloc()) {
    Recording = true;
    ActiveLog->Calls.push_back(MakeCall("HeapReAlloc", heap, flags, block, size));
    Recording = false;
    return nullptr;
  }
  return Pass<LPVOID>(Hooked::HeapReAlloc, "HeapReAlloc", processHeap, heap, flags, block, size);
}
BOOL WINAPI HookHeapFree(HANDLE heap, DWORD flags, LPVOID block) {
  return Pass<BOOL>(Hooked::HeapFree, "HeapFree", heap == GetProcessHeap(), heap, flags, block);
}
HDC WINAPI HookGetDC(HWND w) {
  return Pass<HDC>(Hooked::GetDC, "GetDC", true, w);
}
int WINAPI HookReleaseDC(HWND w, HDC dc) {
  return Pass<int>(Hooked::ReleaseDC, "ReleaseDC", true, w, dc);
}
int WINAPI HookGetDeviceCaps(HDC dc, int index) {
  return Pass<int>(Hooked::GetDeviceCaps, "GetDeviceCaps", true, dc, index);
}
int WINAPI HookEnumFontFamiliesA(HDC dc, LPCSTR face, FONTENUMPROCA callback, LPARAM data) {
  return Pass<int>(Hooked::EnumFontFamiliesA, "EnumFontFamiliesA", true, dc, face, callback, data);
}
HFONT WINAPI HookCreateFontA(int height, int width, int escapement, int orientation, int weight,
                             DWORD italic, DWORD underline, DWORD strikeOut, DWORD charset,
                             DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                             DWORD pitchAndFamily, LPCSTR face) {
  HFONT font = nullptr;
  if (ActiveLog == nullptr || !ActiveLog->FailCreateFontA || !ActiveLog->FailCreateFontA()) {
    using Function = decltype(&CreateFontA);
    font = reinterpret_cast<Function>(OriginalOf(Hooked::CreateFontA))(
        height, width, escapement, orientation, weight, italic, underline, strikeOut, charset,
        outPrecision, clipPrecision, quality, pitchAndFamily, face);
  }
  if (ActiveLog != nullptr && !Recording) {
    Recording = true;
    Call call = MakeCall("CreateFontA", height, width, escapement, orientation);
    call.Result = (std::uintptr_t)(font);
    ActiveLog->Calls.push_back(call);
    Recording = false;
  }
  return font;
}

}  // namespace

bool operator==(const Call& a, const Call& b) {
  return a.Function == b.Function && std::memcmp(a.Args, b.Args, sizeof a.Args) == 0;
}

std::ostream& operator<<(std::ostream& out, const Call& call) {
  out << call.Function << "(";
  int used = 4;
  while (used > 1 && call.Args[used - 1] == 0) --used;
  for (int i = 0; i < used; ++i) {
    if (i > 0) out << ", ";
    if (call.Function == "DefWindowProcA" && i == 1) {
      out << DescribeMessage(static_cast<UINT>(call.Args[i]));
    } else {
      out << DescribeHandle(call.Args[i]);
    }
  }
  return out << ") -> " << DescribeHandle(call.Result);
}

CallLog::CallLog(std::initializer_list<Hooked> functions) {
  // A second log would hook the first one's hooks: it would take them for the originals, and each
  // hook would then call itself.
  if (ActiveLog != nullptr) {
    ADD_FAILURE() << "one CallLog at a time: another is alive in this test; this one records "
                     "nothing (end the first, or hook everything the test needs in one)";
    return;
  }
  for (Hooked which : functions) {
    for (HookEntry& entry : Entries) {
      if (entry.Which != which) continue;
      auto hook = std::make_unique<ImportHook>(entry.Dll, entry.Name, entry.Replacement);
      if (!hook->Installed()) {
        ADD_FAILURE() << entry.Name << " is not imported by the test program";
        continue;
      }
      entry.Original = hook->Original();
      hooks_.push_back(std::move(hook));
    }
  }
  ActiveLog = this;
}

CallLog::~CallLog() {
  if (ActiveLog != this) return;  // a refused second log hooked nothing
  ActiveLog = nullptr;
  hooks_.clear();
}

std::vector<Call> CallLog::Of(const std::string& function) const {
  std::vector<Call> calls;
  for (const Call& call : Calls) {
    if (call.Function == function) calls.push_back(call);
  }
  return calls;
}

bool CallLog::Freed(const void* block) const {
  for (const Call& call : Calls) {
    if (call.Function == "HeapFree" && call.Args[2] == (std::uintptr_t)(block)) return true;
  }
  return false;
}

std::vector<void*> CallLog::LiveBlocks() const {
  std::vector<void*> live;
  const auto forget = [&live](std::uintptr_t block) {
    live.erase(std::remove(live.begin(), live.end(), (void*)(block)), live.end());
  };
  for (const Call& call : Calls) {
    if (call.Function == "HeapAlloc" && call.Result != 0) {
      live.push_back((void*)(call.Result));
    } else if (call.Function == "HeapReAlloc" && call.Result != 0) {
      // The block may have moved; a failed one stays where it was, still live.
      forget(call.Args[2]);
      live.push_back((void*)(call.Result));
    } else if (call.Function == "HeapFree") {
      forget(call.Args[2]);
    }
  }
  return live;
}
