// Windows and queue helpers shared by the Wine tests: a guard that destroys a window, a plain
// test window class whose messages a test can answer, child windows, and draining the queue.
#pragma once

#include <windows.h>

#include <functional>

// Destroys the window when the guard goes, unless it is gone already.
class WindowGuard {
 public:
  explicit WindowGuard(HWND window = nullptr) : window_(window) {}
  ~WindowGuard() {
    if (window_ != nullptr && IsWindow(window_)) DestroyWindow(window_);
  }
  WindowGuard(const WindowGuard&) = delete;
  WindowGuard& operator=(const WindowGuard&) = delete;

  HWND get() const { return window_; }

 private:
  HWND window_;
};

// Messages to windows of the test class go here first; answer true with *answer set to answer
// them, false to let DefWindowProcA answer. The shell's test fixture (AppShellTest) empties it
// before and after each test.
extern std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT* answer)> TestWindowHandler;

// A window of the test class (top-level when parent is null). Both makers fail the test when the
// window cannot be made.
HWND CreateTestWindow(HWND parent, DWORD style = WS_OVERLAPPEDWINDOW);
// A visible child window of the given class, 100 x 20 at the parent's origin.
HWND CreateChild(HWND parent, const char* className, DWORD extraStyle = 0, int id = 0,
                 const char* text = "");

// Takes a pending quit message off the thread's queue; answers whether there was one.
bool TakeQuitMessage();
// Throws away every message waiting on the thread's queue, the quit message included.
void DrainQueue();
// Answers whether a message of that number is waiting on the thread's queue (it stays there).
bool MessageWaiting(UINT message);
