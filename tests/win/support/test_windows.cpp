// Test windows and queue helpers (see test_windows.h).
#include "test_windows.h"

#include <gtest/gtest.h>

std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)> TestWindowHandler;

namespace {

constexpr char TestClassName[] = "AppTestWindow";

LRESULT CALLBACK TestWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT answer = 0;
  if (TestWindowHandler && TestWindowHandler(window, message, wParam, lParam, &answer)) {
    return answer;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterTestClass() {
  static bool registered = false;
  if (registered) return;
  WNDCLASSEXA testClass{};
  testClass.cbSize = sizeof testClass;
  testClass.lpfnWndProc = TestWindowProc;
  testClass.hInstance = GetModuleHandleA(nullptr);
  testClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  testClass.lpszClassName = TestClassName;
  registered = RegisterClassExA(&testClass) != 0;
}

// A window the test needs and did not get fails the test here, naming the class, rather than
// later as some property of a null handle.
HWND Made(HWND window, const char* className) {
  if (window == nullptr) {
    ADD_FAILURE() << "could not create a window of class \"" << className << "\" (error "
                  << GetLastError() << ")";
  }
  return window;
}

}  // namespace

HWND CreateTestWindow(HWND parent, DWORD style) {
  RegisterTestClass();
  if (parent != nullptr) style |= WS_CHILD;
  return Made(CreateWindowExA(0, TestClassName, "test", style, 10, 10, 200, 150, parent, nullptr,
                              GetModuleHandleA(nullptr), nullptr),
              TestClassName);
}

HWND CreateChild(HWND parent, const char* className, DWORD extraStyle, int id, const char* text) {
  return Made(CreateWindowExA(0, className, text, WS_CHILD | WS_VISIBLE | extraStyle, 0, 0, 100, 20,
                              parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                              GetModuleHandleA(nullptr), nullptr),
              className);
}

bool TakeQuitMessage() {
  MSG message;
  return PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0;
}

void DrainQueue() {
  MSG message;
  // Bounded, and paint requests validated, as an invalid window would answer WM_PAINT forever.
  for (int i = 0; i < 10000 && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE) != 0; ++i) {
    if (message.message == WM_PAINT) ValidateRect(message.hwnd, nullptr);
  }
}

bool MessageWaiting(UINT message) {
  MSG found;
  // A pending quit message is answered whatever the filter says.
  return PeekMessageA(&found, nullptr, message, message, PM_NOREMOVE) != 0 &&
         found.message == message;
}
