// Start-up floor: the least program that does the platform work the uninstaller cannot avoid,
// started the way the uninstaller is (its own entry, no C runtime start-up). It initialises COM,
// creates a hidden pop-up window that destroys itself while being created, lets the destruction
// end the message loop, and releases COM. Nothing else: no registry, no files, no controls. The
// uninstaller's start-up is measured against this.
#include <windows.h>
#include <objbase.h>

namespace {

constexpr char kClassName[] = "BenchFloor";

LRESULT CALLBACK FloorWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      // As the uninstaller does: the window is gone before CreateWindowExA returns.
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace

extern "C" __attribute__((force_align_arg_pointer)) void WINAPI BenchFloorEntry() {
  CoInitialize(nullptr);
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = FloorWindowProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = kClassName;
  RegisterClassA(&windowClass);
  CreateWindowExA(0, kClassName, "", WS_POPUP, 0, 0, 342, 245, nullptr, nullptr, instance, nullptr);
  MSG message = {};
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  CoUninitialize();
  ExitProcess(static_cast<UINT>(message.wParam));
}
