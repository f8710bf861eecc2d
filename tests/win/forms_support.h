// Fixtures for the Wine tests of the form contents: a test form that carries a record like the
// real one, a recorder subclassed beneath a control to see what reaches its previous procedure,
// counters and fault injection on the system calls of font creation and heap use (by patching the
// test program's import table), and small window guards.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "import_hook.h"
#include "window_record.h"

// --- Windows ---

// Destroys the window, if it still exists, when the guard goes.
struct WindowGuard {
  HWND Handle = nullptr;

  explicit WindowGuard(HWND window) : Handle(window) {}
  WindowGuard(const WindowGuard&) = delete;
  WindowGuard& operator=(const WindowGuard&) = delete;
  ~WindowGuard() {
    if (Handle != nullptr && IsWindow(Handle)) DestroyWindow(Handle);
  }
};

// A hidden WS_POPUP window of the form's size standing in for the form: on WM_CREATE it
// attaches a zero-filled record under "FF_PTR" and sets both tags, then runs onCreate; on
// WM_DESTROY it releases them again, as the real form does. onChildCreated runs for each child as
// soon as the child exists (on WM_PARENTNOTIFY), while its creator is still inside CreateWindowExA.
HWND CreateTestForm(const std::function<void(HWND form)>& onCreate,
                    const std::function<void(HWND child)>& onChildCreated = {});

// A visible child window of the given class.
HWND CreateChild(const char* className, HWND parent, DWORD extraStyle = 0, int id = 0,
                 const char* text = "");

// Subclasses the control the way CreateFormControls does: a zero-filled record under "FF_PTR",
// ControlSubclassProc installed with the previous procedure in PrevWindowProc, both tags set.
// With a recorder, the recorder is installed first, so it is the previous procedure.
WindowRecord* SubclassControl(HWND control, bool withRecorder);

// --- What the previous procedure receives ---

struct ReceivedMessage {
  HWND Window;
  UINT Message;
  WPARAM WParam;
  LPARAM LParam;
};

// Everything the recorder has received, in order.
extern std::vector<ReceivedMessage> Received;
// The recorder answers this message itself, with RecorderAnswer; everything else goes on to the
// class procedure.
inline constexpr UINT RecorderAnsweredMessage = WM_APP + 7;
inline constexpr LRESULT RecorderAnswer = 0x5EC0;

// What the recorder saw of its window when WM_NCDESTROY arrived.
struct NcDestroyState {
  bool Seen;
  bool HasRecord;
  bool HasTag;
  bool HasTag2;
  LONG_PTR WindowProc;
};
extern NcDestroyState RecorderNcDestroy;

LRESULT CALLBACK RecorderProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Compares the received messages with the expected ones; on a difference it names the first one
// and prints the whole received sequence.
void ExpectMessages(const std::vector<ReceivedMessage>& expected,
                    const std::vector<ReceivedMessage>& received);

// Every message sent to a window of this thread while a SentMessageWatch lives, as it arrives
// (before any window procedure sees it).
extern std::vector<ReceivedMessage> SentMessages;

class SentMessageWatch {
 public:
  SentMessageWatch();
  SentMessageWatch(const SentMessageWatch&) = delete;
  SentMessageWatch& operator=(const SentMessageWatch&) = delete;
  ~SentMessageWatch();
  bool Installed() const { return hook_ != nullptr; }

 private:
  HHOOK hook_ = nullptr;
};

// The messages of the list that went to the window.
std::vector<ReceivedMessage> MessagesTo(HWND window, const std::vector<ReceivedMessage>& all);

// --- Imported functions ---

// Calls made by font creation, counted while a FontCallCounter lives.
struct FontCalls {
  int GetDC;
  int ReleaseDC;
  int GetDeviceCaps;
  int EnumFontFamiliesA;
  int CreateFontA;

  int Total() const { return GetDC + ReleaseDC + GetDeviceCaps + EnumFontFamiliesA + CreateFontA; }
};
extern FontCalls FontCallCount;
// How many of the next CreateFontA calls fail (answer null without creating anything).
extern int FailCreateFontCalls;

class FontCallCounter {
 public:
  FontCallCounter();
  FontCallCounter(const FontCallCounter&) = delete;
  FontCallCounter& operator=(const FontCallCounter&) = delete;
  bool Installed() const;

 private:
  ImportHook getDC_;
  ImportHook releaseDC_;
  ImportHook getDeviceCaps_;
  ImportHook enumFontFamilies_;
  ImportHook createFont_;
};

// Heap faults, allocations and frees, while a HeapWatch lives.
// How many of the next HeapAlloc calls for a zero-filled WindowRecord fail.
extern int FailRecordAllocations;
// How many HeapReAlloc calls succeed before FailReAllocations of them fail.
extern int PassReAllocations;
// How many HeapReAlloc calls fail once PassReAllocations are through.
extern int FailReAllocations;
// Every block passed to HeapFree.
extern std::vector<void*> FreedBlocks;
// The blocks HeapAlloc gave out on the process heap that have not been freed since.
extern std::vector<void*> LiveBlocks;

class HeapWatch {
 public:
  HeapWatch();
  HeapWatch(const HeapWatch&) = delete;
  HeapWatch& operator=(const HeapWatch&) = delete;
  bool Installed() const;

 private:
  ImportHook alloc_;
  ImportHook reAlloc_;
  ImportHook free_;
};

bool WasFreed(const void* block);
