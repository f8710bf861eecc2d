// Closing a form: CloseForm, and handing a modal form's parent back, which the form's WM_CLOSE
// does too.
#include "close_form.h"

#include <type_traits>

#include "app_records.h"

static_assert(std::is_same_v<FormHandle, HWND>, "CloseForm's portable declaration names HWND");

void ReturnToModalParent(HWND parent) {
  // Without a parent there is nothing to give back, and SetActiveWindow(NULL) would deactivate
  // whichever other window of this thread is active.
  if (parent == nullptr) return;
  EnableWindow(parent, TRUE);
  SetActiveWindow(parent);
}

void CloseForm(HWND form, std::int32_t closeCode) {
  if (!IsWindow(form)) return;
  // Before the form goes, so that activation returns to the parent, not to another program.
  if (const WindowRecord* record = FindWindowRecord(form); record != nullptr && record->IsModal) {
    ReturnToModalParent(record->ModalParent);
  }
  DestroyWindow(form);
  // Only now: during the form's WM_DESTROY the earlier close code still stands.
  FormCloseCode = closeCode;
}
