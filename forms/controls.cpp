// The form's one control, Picture1: a static bitmap control covering the whole form and holding
// the banner. It is created, subclassed, given its font and picture, and handed the first focus.
#include "forms.h"

#include "app_records.h"

void CreateFormControls(HWND form) {
  HWND picture = CreateWindowExA(
      0, "Static", "", Picture1Style, 0, 0, Picture1Width, Picture1Height, form,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(Picture1Id)), AppInstance, nullptr);

  // Without a record the control keeps its own procedure and gets nothing else.
  WindowRecord* record = AttachWindowRecord(picture);
  if (record == nullptr) return;

  // From here on every message to the control, those sent below too, passes through the
  // subclass procedure.
  record->PrevWindowProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(picture, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ControlSubclassProc)));

  record->FontHandle = GetSpecFont("");
  if (record->FontHandle != nullptr) {
    SendMessageA(picture, WM_SETFONT, reinterpret_cast<WPARAM>(record->FontHandle), 1);
  }
  record->WindowHandle = picture;
  SetTagProperty(picture, "");
  SetTagProperty2(picture, "");
  record->UseCustomColours = 0;

  // Loaded at the client size, so a control of another size gets the banner scaled to fit. A
  // shared image: never released.
  RECT client = {};
  GetClientRect(picture, &client);
  HANDLE banner = LoadImageA(AppInstance, Picture1Resource, IMAGE_BITMAP, client.right,
                             client.bottom, LR_SHARED);
  SendMessageA(picture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(banner));

  HWND first = GetDlgItem(form, Picture1Id);
  if (IsWindowEnabled(first)) {
    SetFocus(first);
  } else {
    SetFocus(GetNextDlgTabItem(form, first, FALSE));
  }
}
