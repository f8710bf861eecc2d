// The form YFM: its window class, its creation centred on the screen, its modal message loop and
// the pre-translation hook of that loop. Closing the form is the records layer's (CloseForm).
#include "show_form.h"

#include "app_records.h"
#include "form_proc.h"
#include "forms.h"

namespace {

void RegisterFormClass(const char* className) {
  WNDCLASSEXA formClass{};
  formClass.cbSize = sizeof formClass;
  formClass.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
  formClass.lpfnWndProc = FormWindowProc;
  formClass.cbClsExtra = 0;
  formClass.cbWndExtra = 0;
  formClass.hInstance = AppInstance;
  // There is no icon group 32512 among the resources, so both icons come back null.
  formClass.hIcon = LoadIconA(AppInstance, MAKEINTRESOURCEA(32512));
  formClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  formClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  formClass.lpszMenuName = nullptr;
  formClass.lpszClassName = className;
  formClass.hIconSm = LoadIconA(AppInstance, MAKEINTRESOURCEA(32512));
  RegisterClassExA(&formClass);
}

std::int32_t TakeCloseCode() {
  const std::int32_t code = FormCloseCode;
  FormCloseCode = 0;
  return code;
}

}  // namespace

INT_PTR ShowYFMForm(HWND parent, std::int32_t modal, INT_PTR userData) {
  char className[MAX_PATH];
  lstrcpynA(className, FormClassName, sizeof className);

  WNDCLASSEXA existing{};
  existing.cbSize = sizeof existing;
  if (GetClassInfoExA(AppInstance, className, &existing) == 0) RegisterFormClass(className);

  // The form is exactly the size of its one control, the banner picture.
  const int x = CentredOrigin(GetSystemMetrics(SM_CXSCREEN), Picture1Width);
  const int y = CentredOrigin(GetSystemMetrics(SM_CYSCREEN), Picture1Height);

  // The circle between this routine and the form's procedure (form_proc.cpp) starts here: the
  // system calls FormWindowProc inside this call (WM_CREATE, and with it the removal, which
  // destroys the form again) and inside the loop's DispatchMessageA below; the procedure answers
  // back only through the quit message its WM_DESTROY posts and counts in FormQuitsPosted, which
  // ends the loop. Neither file calls a routine of the other's in return.
  const std::uint32_t quitsBefore = FormQuitsPosted;
  HWND form = CreateWindowExA(0, className, nullptr, WS_POPUP, x, y, Picture1Width, Picture1Height,
                              parent, nullptr, AppInstance, reinterpret_cast<void*>(userData));

  if (modal != 1) return reinterpret_cast<INT_PTR>(form);

  // A form that never got as far as its WM_DESTROY posts no quit message, and the loop below
  // would then wait for whatever message happened to come next.
  if (!IsWindow(form) && FormQuitsPosted == quitsBefore) return TakeCloseCode();

  if (WindowRecord* record = FindWindowRecord(form)) {
    record->IsModal = 1;
    record->ModalParent = parent;
  }
  // A form that closed itself while being created can no longer enable its parent again.
  if (parent != nullptr && IsWindow(form)) EnableWindow(parent, FALSE);
  ShowWindow(form, SW_HIDE);
  UpdateWindow(form);

  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) != 0) {
    // Whatever arrives once the form is gone belongs to no one here: drop it and stop.
    if (!IsWindow(form)) break;
    if (PreTranslateHook(&message) != 0) continue;
    if (IsDialogMessageA(GetActiveWindow(), &message) != 0) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return TakeCloseCode();
}

LRESULT PreTranslateHook(MSG* message) {
  // With no focus window this goes to a null handle, which answers 0.
  return SendMessageA(GetFocus(), PreTranslateMsg, 0, reinterpret_cast<LPARAM>(message));
}
