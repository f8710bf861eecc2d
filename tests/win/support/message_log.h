// Records the messages that reach chosen windows, in order, by subclassing them (the Wine way of
// testing window procedures): each row says which window got which message with which
// parameters. A log can also answer a message itself instead of passing it on. Compare rows with
// EXPECT_SEQUENCE; windows named with NameHandle print by name.
#pragma once

#include <windows.h>

#include <functional>
#include <initializer_list>
#include <ostream>
#include <vector>

#include "sequence.h"

struct MessageRow {
  HWND Window;
  UINT Message;
  WPARAM WParam;
  LPARAM LParam;
};

bool operator==(const MessageRow& a, const MessageRow& b);
std::ostream& operator<<(std::ostream& out, const MessageRow& row);

// The rows of the list that went to the window.
std::vector<MessageRow> RowsTo(HWND window, const std::vector<MessageRow>& rows);

// One log may be alive at a time: a second one fails the test and records nothing. A watched
// window keeps its recorder after the log is gone (the recorder may sit beneath a later subclass,
// where it cannot be taken out); it then passes every message on without recording it. A window
// is watched once: watching it again fails the test.
class MessageLog {
 public:
  // Records every message.
  MessageLog();
  // Records only these messages; every message still passes through Intercept.
  explicit MessageLog(std::initializer_list<UINT> recorded);
  ~MessageLog();
  MessageLog(const MessageLog&) = delete;
  MessageLog& operator=(const MessageLog&) = delete;

  // Starts recording the window's messages; it keeps its procedure behind the recorder.
  void Watch(HWND window);
  // The recorder, as a watched window's procedure (or the procedure some subclass passes on to).
  static WNDPROC Procedure() { return &Recorder; }

  std::vector<MessageRow> Rows;
  // Runs on every message to a watched window once it is recorded, before it is passed on.
  // Answer true, with *answer set, to answer the message without passing it on.
  std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT* answer)> Intercept;

 private:
  MessageLog(bool recordAll, std::initializer_list<UINT> recorded);
  static LRESULT CALLBACK Recorder(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  bool Records(UINT message) const;

  bool recordAll_;
  std::vector<UINT> recorded_;
  std::vector<HWND> watched_;
};

// Every message sent to any window of this thread while the log lives, as it arrives (before any
// window procedure sees it), through a WH_CALLWNDPROC hook: for windows that cannot be subclassed
// in time, such as a control while its creator is still setting it up. One may be alive at a time:
// a second one fails the test and records nothing.
class SentMessageLog {
 public:
  SentMessageLog();
  ~SentMessageLog();
  SentMessageLog(const SentMessageLog&) = delete;
  SentMessageLog& operator=(const SentMessageLog&) = delete;
  bool Installed() const { return hook_ != nullptr; }

  std::vector<MessageRow> Rows;

 private:
  static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam);

  HHOOK hook_ = nullptr;
};
