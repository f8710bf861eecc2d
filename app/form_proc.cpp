// The form's window procedure: its creation and destruction, the close command, handing the
// focus back to its last control, and the colours of its controls with their refresh.
#include "form_proc.h"

#include <cstring>

#include "app_records.h"
#include "forms.h"
#include "removal.h"

std::uint32_t FormQuitsPosted = 0;

namespace {

LRESULT OnCreate(HWND form, WPARAM wParam, LPARAM lParam) {
  if (AttachWindowRecord(form) == nullptr) return -1;
  SetTagProperty(form, {});
  SetTagProperty2(form, {});

  CreateFormControls(form);

  // The creation handler: the plug-in removal, which closes the form itself before it returns.
  const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
  const std::int32_t result = RemovePluginFiles(form, create->lpCreateParams);
  if (result != 0) return result;
  return DefWindowProcA(form, WM_CREATE, wParam, lParam);
}

LRESULT OnDestroy(HWND form, WindowRecord* record) {
  if (record != nullptr) {
    FreeWindowRecord(record);
    ReleaseTagProperties(form);
  }
  RemovePropA(form, RecordProperty);
  // Any form's destruction ends the application's message loop.
  PostQuitMessage(0);
  ++FormQuitsPosted;
  return 0;
}

// A modal form gives its parent back and hides; DefWindowProcA then destroys it.
void OnClose(const WindowRecord* record, HWND form) {
  if (record == nullptr || record->IsModal == 0) return;
  ReturnToModalParent(record->ModalParent);
  ShowWindow(form, SW_HIDE);
}

COLORREF ResolveColour(std::int32_t isSystem, std::uint32_t value) {
  return isSystem != 0 ? GetSysColor(static_cast<int>(value)) : static_cast<COLORREF>(value);
}

bool IsEditClass(HWND window) {
  // A null window has no class name: the name reads empty.
  char name[MAX_PATH] = {};
  const int length = GetClassNameA(window, name, sizeof name);
  if (length <= 0) return false;
  CharUpperBuffA(name, static_cast<DWORD>(length));
  return length == 4 && std::memcmp(name, "EDIT", 4) == 0;
}

// Answers a control-colour message from the record of the control, or failing that of the
// focused window; answers false when neither has custom colours and the default should answer.
bool AnswerControlColour(HDC dc, HWND control, HBRUSH* brush) {
  const WindowRecord* record = FindWindowRecord(control);
  if (record == nullptr) record = FindWindowRecord(GetFocus());
  if (record == nullptr || record->UseCustomColours == 0) return false;

  SetTextColor(dc, record->TextColour);
  SetBkColor(dc, ResolveColour(record->BackColourIsSystem, record->BackColourValue));
  // The class is the record's own window's; the enabled test is on the control that asked.
  if (IsEditClass(record->WindowHandle)) {
    SetBkMode(dc, OPAQUE);
    *brush = record->BackBrush;
    if (IsWindowEnabled(control) == 0) {
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      *brush = GetSysColorBrush(COLOR_BTNFACE);  // a system brush: never deleted
    }
  } else {
    SetBkMode(dc, TRANSPARENT);
    *brush = record->BackBrush;
  }
  return true;
}

}  // namespace

LRESULT CALLBACK FormWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowRecord* record = nullptr;
  if (window != nullptr && message != WM_CREATE) record = FindWindowRecord(window);

  switch (message) {
    case WM_CREATE:
      return OnCreate(window, wParam, lParam);
    case WM_DESTROY:
      return OnDestroy(window, record);
    case WM_SYSCOMMAND:
      // The low four bits of a system command are the system's own.
      if ((wParam & ~static_cast<WPARAM>(0xF)) == SC_CLOSE) {
        // The form may be gone when this returns: touch neither it nor its record afterwards.
        SendMessageA(window, WM_CLOSE, wParam, lParam);
        return 0;
      }
      break;
    case WM_SETFOCUS:
      // A null control takes the focus away from every window, as the form has none to offer.
      if (record != nullptr) SetFocus(record->LastFocusedControl);
      break;
    case WM_SYSCOLORCHANGE:
    case WM_THEMECHANGED:
      EnumChildWindows(window, RefreshColoursCallback, 0);
      break;
    case WM_CLOSE:
      OnClose(record, window);
      break;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC: {
      HBRUSH brush = nullptr;
      if (AnswerControlColour(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam),
                              &brush)) {
        return reinterpret_cast<LRESULT>(brush);
      }
      break;
    }
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

BOOL CALLBACK RefreshColoursCallback(HWND window, LPARAM) {
  WindowRecord* record = FindWindowRecord(window);
  if (record == nullptr || record->UseCustomColours == 0) return TRUE;
  if (record->BackBrush != nullptr) DeleteObject(record->BackBrush);
  record->TextColour = ResolveColour(record->TextColourIsSystem, record->TextColourValue);
  record->BackBrush =
      CreateSolidBrush(ResolveColour(record->BackColourIsSystem, record->BackColourValue));
  return TRUE;
}
