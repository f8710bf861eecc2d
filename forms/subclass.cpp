// The subclass procedure installed on every control of a form. It passes every message on
// unchanged to the control's previous procedure, keeps the form's LastFocusedControl up to date
// and, on WM_DESTROY, releases what the control's record owns and gives the control its procedure
// back.
#include "forms.h"

#include "app_records.h"

namespace {

// The form a control belongs to: its parent, or the parent's parent when the control sits in a
// container. Only one level of nesting is looked through.
HWND OwningForm(HWND control) {
  HWND parent = GetParent(control);
  if ((GetWindowLongA(parent, GWL_STYLE) & WS_CHILD) != 0) parent = GetParent(parent);
  return parent;
}

LRESULT ReleaseControl(HWND control, WindowRecord* record, WPARAM wParam, LPARAM lParam) {
  const WNDPROC previous = record->PrevWindowProc;
  FreeWindowRecord(record);
  RemovePropA(control, RecordProperty);
  ReleaseTagProperties(control);
  // The font is the font cache's, not the control's: it is left alone.
  SetWindowLongPtrA(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
  CallWindowProcA(previous, control, WM_DESTROY, wParam, lParam);
  return 0;
}

}  // namespace

LRESULT CALLBACK ControlSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowRecord* record = window != nullptr ? FindWindowRecord(window) : nullptr;
  switch (message) {
    case WM_DESTROY:
      // Without a record there is nothing to release and no procedure to pass the message to.
      return record != nullptr ? ReleaseControl(window, record, wParam, lParam) : 0;
    case WM_SETFOCUS:
      if (record != nullptr) {
        // Classes that do not know EM_SETSEL (a static control) ignore it.
        if (record->SelectAllOnFocus != 0) {
          SendMessageA(window, EM_SETSEL, 0, -1);
        } else {
          SendMessageA(window, EM_SETSEL, static_cast<WPARAM>(-1), 0);
        }
      }
      if (WindowRecord* form = FindWindowRecord(OwningForm(window))) {
        form->LastFocusedControl = window;
      }
      break;
    default:
      break;
  }
  // The procedure removes itself when it frees the record, so a missing record means it was
  // taken away behind its back; the default processing is then the only safe answer.
  if (record == nullptr) return DefWindowProcA(window, message, wParam, lParam);
  return CallWindowProcA(record->PrevWindowProc, window, message, wParam, lParam);
}
