// Message recording by subclassing (see message_log.h).
#include "message_log.h"

#include <algorithm>

namespace {

MessageLog* ActiveLog = nullptr;

}  // namespace

bool operator==(const MessageRow& a, const MessageRow& b) {
  return a.Window == b.Window && a.Message == b.Message && a.WParam == b.WParam &&
         a.LParam == b.LParam;
}

std::ostream& operator<<(std::ostream& out, const MessageRow& row) {
  return out << "{" << DescribeHandle(reinterpret_cast<std::uintptr_t>(row.Window)) << ", "
             << DescribeMessage(row.Message) << ", wParam "
             << DescribeHandle(static_cast<std::uintptr_t>(row.WParam)) << ", lParam "
             << DescribeHandle(static_cast<std::uintptr_t>(row.LParam)) << "}";
}

MessageLog::MessageLog(std::initializer_list<UINT> recorded) : recorded_(recorded) {
  ActiveLog = this;
}

MessageLog::~MessageLog() {
  for (const auto& [window, previous] : previous_) {
    if (IsWindow(window) &&
        GetWindowLongPtrA(window, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&Recorder)) {
      SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
    }
  }
  ActiveLog = nullptr;
}

void MessageLog::Watch(HWND window) {
  previous_[window] = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Recorder)));
}

LRESULT CALLBACK MessageLog::Recorder(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  MessageLog* log = ActiveLog;
  WNDPROC previous = log->previous_.at(window);
  LRESULT answer = 0;
  if (std::find(log->recorded_.begin(), log->recorded_.end(), message) != log->recorded_.end()) {
    log->Rows.push_back({window, message, wParam, lParam});
  }
  if (log->Intercept && log->Intercept(window, message, wParam, lParam, &answer)) return answer;
  return CallWindowProcA(previous, window, message, wParam, lParam);
}
