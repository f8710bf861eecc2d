// Window records and tag texts: attaching, looking up and tearing down a record, the two tag
// setters and their release.
#include "app_records.h"

namespace {

void SetTag(HWND window, const char* property, std::string_view text) {
  if (!IsWindow(window)) return;
  HANDLE heap = GetProcessHeap();
  if (void* old = GetPropA(window, property)) HeapFree(heap, 0, old);
  // The stored text always ends with exactly one NUL of its own: add one unless it has it.
  std::size_t size = text.size();
  if (size == 0 || text.back() != '\0') ++size;
  auto* block = static_cast<char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, size));
  if (block != nullptr) {
    for (std::size_t i = 0; i < text.size() && text[i] != '\0'; ++i) block[i] = text[i];
  }
  // Set even when the allocation failed, so the property never names the block freed above.
  SetPropA(window, property, block);
}

void ReleaseTag(HWND window, const char* property) {
  if (void* block = GetPropA(window, property)) {
    HeapFree(GetProcessHeap(), 0, block);
    RemovePropA(window, property);
  }
}

}  // namespace

WindowRecord* AttachWindowRecord(HWND window) {
  auto* record = static_cast<WindowRecord*>(
      HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(WindowRecord)));
  if (record != nullptr) SetPropA(window, RecordProperty, record);
  return record;
}

WindowRecord* FindWindowRecord(HWND window) {
  return static_cast<WindowRecord*>(GetPropA(window, RecordProperty));
}

void FreeWindowRecord(WindowRecord* record) {
  if (record->BackBrush != nullptr) DeleteObject(record->BackBrush);
  if (record->AcceleratorTable != nullptr) DestroyAcceleratorTable(record->AcceleratorTable);
  HeapFree(GetProcessHeap(), 0, record);
}

void SetTagProperty(HWND window, std::string_view text) {
  SetTag(window, TagProperty, text);
}

void SetTagProperty2(HWND window, std::string_view text) {
  SetTag(window, TagProperty2, text);
}

void ReleaseTagProperties(HWND window) {
  ReleaseTag(window, TagProperty);
  ReleaseTag(window, TagProperty2);
}
