// The form's window procedure: its creation and destruction.
#include "app.h"
#include "forms.h"
#include "removal.h"
#include "window_record.h"

std::uint32_t FormQuitsPosted = 0;

namespace {

LRESULT OnCreate(HWND form, WPARAM wParam, LPARAM lParam) {
  auto* record = static_cast<WindowRecord*>(
      HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(WindowRecord)));
  if (record == nullptr) return -1;
  SetPropA(form, RecordProperty, record);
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
    if (record->BackBrush != nullptr) DeleteObject(record->BackBrush);
    if (record->AcceleratorTable != nullptr) DestroyAcceleratorTable(record->AcceleratorTable);
    HeapFree(GetProcessHeap(), 0, record);
    ReleaseTagProperties(form);
  }
  RemovePropA(form, RecordProperty);
  // Any form's destruction ends the application's message loop.
  PostQuitMessage(0);
  ++FormQuitsPosted;
  return 0;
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
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}
