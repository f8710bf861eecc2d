// Fixtures for the Wine tests of the form contents (see forms_support.h).
#include "forms_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "forms.h"

std::vector<ReceivedMessage> Received;
NcDestroyState RecorderNcDestroy;
FontCalls FontCallCount;
int FailCreateFontCalls = 0;
int FailRecordAllocations = 0;
int PassReAllocations = 0;
int FailReAllocations = 0;
std::vector<void*> FreedBlocks;
std::vector<void*> LiveBlocks;
std::vector<ReceivedMessage> SentMessages;

namespace {

constexpr char TestFormClass[] = "FormsTestForm";
// Where the recorder keeps the procedure it replaced.
constexpr char RecorderPrevProperty[] = "FORMS_TEST_PREV";
// The test form's creation parameters, while it is being created.
constexpr char ParamsProperty[] = "FORMS_TEST_PARAMS";

struct TestFormParams {
  const std::function<void(HWND)>* OnCreate;
  const std::function<void(HWND)>* OnChildCreated;
};

LRESULT CALLBACK TestFormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    const auto* params = static_cast<const TestFormParams*>(create->lpCreateParams);
    SetPropA(window, ParamsProperty, const_cast<TestFormParams*>(params));
    void* record = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(WindowRecord));
    SetPropA(window, RecordProperty, record);
    SetTagProperty(window, "");
    SetTagProperty2(window, "");
    if (*params->OnCreate) (*params->OnCreate)(window);
    // The parameters live only as long as the creation.
    RemovePropA(window, ParamsProperty);
  } else if (message == WM_PARENTNOTIFY && LOWORD(wParam) == WM_CREATE) {
    const auto* params = static_cast<const TestFormParams*>(GetPropA(window, ParamsProperty));
    if (params != nullptr && *params->OnChildCreated) {
      (*params->OnChildCreated)(reinterpret_cast<HWND>(lParam));
    }
  } else if (message == WM_DESTROY) {
    if (void* record = GetPropA(window, RecordProperty)) {
      HeapFree(GetProcessHeap(), 0, record);
      ReleaseTagProperties(window);
      RemovePropA(window, RecordProperty);
    }
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterTestFormClass() {
  static const bool registered = [] {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = TestFormProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = TestFormClass;
    return RegisterClassA(&windowClass) != 0;
  }();
  ASSERT_TRUE(registered);
}

std::string Describe(const ReceivedMessage& m) {
  std::ostringstream out;
  out << "{window " << m.Window << ", message 0x" << std::hex << m.Message << ", wParam 0x"
      << m.WParam << ", lParam 0x" << static_cast<unsigned long>(m.LParam) << "}";
  return out.str();
}

// --- Counting and failing replacements of imported functions ---

decltype(&GetDC) RealGetDC;
decltype(&ReleaseDC) RealReleaseDC;
decltype(&GetDeviceCaps) RealGetDeviceCaps;
decltype(&EnumFontFamiliesA) RealEnumFontFamiliesA;
decltype(&CreateFontA) RealCreateFontA;
decltype(&HeapAlloc) RealHeapAlloc;
decltype(&HeapReAlloc) RealHeapReAlloc;
decltype(&HeapFree) RealHeapFree;

HDC WINAPI CountingGetDC(HWND window) {
  ++FontCallCount.GetDC;
  return RealGetDC(window);
}

int WINAPI CountingReleaseDC(HWND window, HDC dc) {
  ++FontCallCount.ReleaseDC;
  return RealReleaseDC(window, dc);
}

int WINAPI CountingGetDeviceCaps(HDC dc, int index) {
  ++FontCallCount.GetDeviceCaps;
  return RealGetDeviceCaps(dc, index);
}

int WINAPI CountingEnumFontFamiliesA(HDC dc, LPCSTR face, FONTENUMPROCA callback, LPARAM data) {
  ++FontCallCount.EnumFontFamiliesA;
  return RealEnumFontFamiliesA(dc, face, callback, data);
}

HFONT WINAPI CountingCreateFontA(int height, int width, int escapement, int orientation, int weight,
                                 DWORD italic, DWORD underline, DWORD strikeOut, DWORD charset,
                                 DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                                 DWORD pitchAndFamily, LPCSTR face) {
  ++FontCallCount.CreateFontA;
  if (FailCreateFontCalls > 0) {
    --FailCreateFontCalls;
    return nullptr;
  }
  return RealCreateFontA(height, width, escapement, orientation, weight, italic, underline,
                         strikeOut, charset, outPrecision, clipPrecision, quality, pitchAndFamily,
                         face);
}

LPVOID WINAPI FaultyHeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
  if (FailRecordAllocations > 0 && bytes == sizeof(WindowRecord) &&
      (flags & HEAP_ZERO_MEMORY) != 0) {
    --FailRecordAllocations;
    return nullptr;
  }
  void* block = RealHeapAlloc(heap, flags, bytes);
  if (block != nullptr && heap == GetProcessHeap()) LiveBlocks.push_back(block);
  return block;
}

LPVOID WINAPI FaultyHeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes) {
  if (PassReAllocations > 0) {
    --PassReAllocations;
  } else if (FailReAllocations > 0) {
    --FailReAllocations;
    return nullptr;
  }
  return RealHeapReAlloc(heap, flags, block, bytes);
}

BOOL WINAPI WatchedHeapFree(HANDLE heap, DWORD flags, LPVOID block) {
  FreedBlocks.push_back(block);
  LiveBlocks.erase(std::remove(LiveBlocks.begin(), LiveBlocks.end(), block), LiveBlocks.end());
  return RealHeapFree(heap, flags, block);
}

LRESULT CALLBACK WatchSentMessage(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    SentMessages.push_back({sent->hwnd, sent->message, sent->wParam, sent->lParam});
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

template <typename F>
void KeepOriginal(F* target, const ImportHook& patch) {
  *target = reinterpret_cast<F>(const_cast<void*>(patch.Original()));
}

}  // namespace

HWND CreateTestForm(const std::function<void(HWND)>& onCreate,
                    const std::function<void(HWND)>& onChildCreated) {
  RegisterTestFormClass();
  TestFormParams params{&onCreate, &onChildCreated};
  return CreateWindowExA(0, TestFormClass, "", WS_POPUP, 0, 0, 342, 245, nullptr, nullptr,
                         GetModuleHandleA(nullptr), &params);
}

HWND CreateChild(const char* className, HWND parent, DWORD extraStyle, int id, const char* text) {
  return CreateWindowExA(0, className, text, WS_CHILD | WS_VISIBLE | extraStyle, 0, 0, 100, 20,
                         parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                         GetModuleHandleA(nullptr), nullptr);
}

WindowRecord* SubclassControl(HWND control, bool withRecorder) {
  if (withRecorder) {
    const LONG_PTR classProc =
        SetWindowLongPtrA(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RecorderProc));
    SetPropA(control, RecorderPrevProperty, reinterpret_cast<HANDLE>(classProc));
  }
  auto* record = static_cast<WindowRecord*>(
      HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(WindowRecord)));
  SetPropA(control, RecordProperty, record);
  record->PrevWindowProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ControlSubclassProc)));
  record->WindowHandle = control;
  SetTagProperty(control, "");
  SetTagProperty2(control, "");
  return record;
}

LRESULT CALLBACK RecorderProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Received.push_back({window, message, wParam, lParam});
  const auto classProc = reinterpret_cast<WNDPROC>(GetPropA(window, RecorderPrevProperty));
  if (message == RecorderAnsweredMessage) return RecorderAnswer;
  if (message == WM_NCDESTROY) {
    RecorderNcDestroy = {
        true, GetPropA(window, RecordProperty) != nullptr, GetPropA(window, TagProperty) != nullptr,
        GetPropA(window, TagProperty2) != nullptr, GetWindowLongPtrA(window, GWLP_WNDPROC)};
    RemovePropA(window, RecorderPrevProperty);
  }
  return CallWindowProcA(classProc, window, message, wParam, lParam);
}

void ExpectMessages(const std::vector<ReceivedMessage>& expected,
                    const std::vector<ReceivedMessage>& received) {
  std::ostringstream all;
  for (const ReceivedMessage& m : received) all << "  " << Describe(m) << "\n";
  const std::size_t common = std::min(expected.size(), received.size());
  for (std::size_t i = 0; i < common; ++i) {
    const ReceivedMessage& e = expected[i];
    const ReceivedMessage& r = received[i];
    if (e.Window != r.Window || e.Message != r.Message || e.WParam != r.WParam ||
        e.LParam != r.LParam) {
      ADD_FAILURE() << "message " << i << ": expected " << Describe(e) << ", received "
                    << Describe(r) << "\nreceived:\n"
                    << all.str();
      return;
    }
  }
  EXPECT_EQ(expected.size(), received.size()) << "received:\n" << all.str();
}

FontCallCounter::FontCallCounter()
    : getDC_("user32.dll", "GetDC", reinterpret_cast<void*>(CountingGetDC)),
      releaseDC_("user32.dll", "ReleaseDC", reinterpret_cast<void*>(CountingReleaseDC)),
      getDeviceCaps_("gdi32.dll", "GetDeviceCaps", reinterpret_cast<void*>(CountingGetDeviceCaps)),
      enumFontFamilies_("gdi32.dll", "EnumFontFamiliesA",
                        reinterpret_cast<void*>(CountingEnumFontFamiliesA)),
      createFont_("gdi32.dll", "CreateFontA", reinterpret_cast<void*>(CountingCreateFontA)) {
  KeepOriginal(&RealGetDC, getDC_);
  KeepOriginal(&RealReleaseDC, releaseDC_);
  KeepOriginal(&RealGetDeviceCaps, getDeviceCaps_);
  KeepOriginal(&RealEnumFontFamiliesA, enumFontFamilies_);
  KeepOriginal(&RealCreateFontA, createFont_);
  FontCallCount = {};
  FailCreateFontCalls = 0;
}

bool FontCallCounter::Installed() const {
  return getDC_.Installed() && releaseDC_.Installed() && getDeviceCaps_.Installed() &&
         enumFontFamilies_.Installed() && createFont_.Installed();
}

HeapWatch::HeapWatch()
    : alloc_("kernel32.dll", "HeapAlloc", reinterpret_cast<void*>(FaultyHeapAlloc)),
      reAlloc_("kernel32.dll", "HeapReAlloc", reinterpret_cast<void*>(FaultyHeapReAlloc)),
      free_("kernel32.dll", "HeapFree", reinterpret_cast<void*>(WatchedHeapFree)) {
  KeepOriginal(&RealHeapAlloc, alloc_);
  KeepOriginal(&RealHeapReAlloc, reAlloc_);
  KeepOriginal(&RealHeapFree, free_);
  FailRecordAllocations = 0;
  PassReAllocations = 0;
  FailReAllocations = 0;
  FreedBlocks.clear();
  LiveBlocks.clear();
}

bool HeapWatch::Installed() const {
  return alloc_.Installed() && reAlloc_.Installed() && free_.Installed();
}

bool WasFreed(const void* block) {
  return std::find(FreedBlocks.begin(), FreedBlocks.end(), block) != FreedBlocks.end();
}

SentMessageWatch::SentMessageWatch() {
  SentMessages.clear();
  hook_ = SetWindowsHookExA(WH_CALLWNDPROC, WatchSentMessage, nullptr, GetCurrentThreadId());
}

SentMessageWatch::~SentMessageWatch() {
  if (hook_ != nullptr) UnhookWindowsHookEx(hook_);
}

std::vector<ReceivedMessage> MessagesTo(HWND window, const std::vector<ReceivedMessage>& all) {
  std::vector<ReceivedMessage> to;
  for (const ReceivedMessage& m : all) {
    if (m.Window == window) to.push_back(m);
  }
  return to;
}
