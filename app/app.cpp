// Application shell. (Being written: placeholder so the tree builds.)
#include "app.h"

std::int32_t Picture1Id = 0;
HINSTANCE AppInstance = nullptr;
std::int32_t FormCloseCode = 0;

void CloseForm(HWND form, std::int32_t closeCode) {
  if (!IsWindow(form)) return;
  DestroyWindow(form);
  FormCloseCode = closeCode;
}

[[noreturn]] void ProcessStart() {
  ExitProcess(0);
}
