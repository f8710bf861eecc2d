// Message recording by subclassing and by a hook (see message_log.h).
#include "message_log.h"

#include <algorithm>

namespace {

MessageLog* ActiveLog = nullptr;
SentMessageLog* ActiveSentLog = nullptr;

// Where a watched window keeps the procedure its recorder passes messages on to.
constexpr char PreviousProperty[] = "MESSAGE_LOG_PREVIOUS";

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

std::vector<MessageRow> RowsTo(HWND window, const std::vector<MessageRow>& rows) {
  std::vector<MessageRow> to;
  for (const MessageRow& row : rows) {
    if (row.Window == window) to.push_back(row);
  }
  return to;
}

MessageLog::MessageLog() : MessageLog(true, {}) {}

MessageLog::MessageLog(std::initializer_list<UINT> recorded) : MessageLog(false, recorded) {}

MessageLog::MessageLog(bool recordAll, std::initializer_list<UINT> recorded)
    : recordAll_(recordAll), recorded_(recorded) {
  // Recorders find their log through one pointer: a second log would take the first one's rows.
  if (ActiveLog != nullptr) {
    ADD_FAILURE() << "one MessageLog at a time: another is alive in this test; this one watches "
                     "and records nothing";
    return;
  }
  ActiveLog = this;
}

MessageLog::~MessageLog() {
  if (ActiveLog != this) return;  // a refused second log watched nothing
  for (HWND window : watched_) {
    if (IsWindow(window) &&
        GetWindowLongPtrA(window, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&Recorder)) {
      SetWindowLongPtrA(window, GWLP_WNDPROC,
                        reinterpret_cast<LONG_PTR>(RemovePropA(window, PreviousProperty)));
    }
  }
  ActiveLog = nullptr;
}

void MessageLog::Watch(HWND window) {
  if (ActiveLog != this) return;
  // A recorder stays with its window after its log (see message_log.h); a second one beneath the
  // same property would pass each message to itself for ever.
  if (GetPropA(window, PreviousProperty) != nullptr) {
    ADD_FAILURE() << "a window is watched once: "
                  << DescribeHandle(reinterpret_cast<std::uintptr_t>(window))
                  << " has a recorder already, from this log or an earlier one";
    return;
  }
  const LONG_PTR previous =
      SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Recorder));
  SetPropA(window, PreviousProperty, reinterpret_cast<HANDLE>(previous));
  watched_.push_back(window);
}

bool MessageLog::Records(UINT message) const {
  return recordAll_ || std::find(recorded_.begin(), recorded_.end(), message) != recorded_.end();
}

LRESULT CALLBACK MessageLog::Recorder(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto previous = reinterpret_cast<WNDPROC>(GetPropA(window, PreviousProperty));
  // The property goes with the window's last message.
  if (message == WM_NCDESTROY) RemovePropA(window, PreviousProperty);
  if (MessageLog* log = ActiveLog) {
    if (log->Records(message)) log->Rows.push_back({window, message, wParam, lParam});
    LRESULT answer = 0;
    if (log->Intercept && log->Intercept(window, message, wParam, lParam, &answer)) return answer;
  }
  return CallWindowProcA(previous, window, message, wParam, lParam);
}

SentMessageLog::SentMessageLog() {
  if (ActiveSentLog != nullptr) {
    ADD_FAILURE() << "one SentMessageLog at a time: another is alive in this test; this one "
                     "records nothing";
    return;
  }
  ActiveSentLog = this;
  hook_ = SetWindowsHookExA(WH_CALLWNDPROC, &Hook, nullptr, GetCurrentThreadId());
}

SentMessageLog::~SentMessageLog() {
  if (ActiveSentLog != this) return;
  if (hook_ != nullptr) UnhookWindowsHookEx(hook_);
  ActiveSentLog = nullptr;
}

LRESULT CALLBACK SentMessageLog::Hook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION && ActiveSentLog != nullptr) {
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    ActiveSentLog->Rows.push_back({sent->hwnd, sent->message, sent->wParam, sent->lParam});
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}
