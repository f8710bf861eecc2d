// Records the messages that reach chosen windows, in order, by subclassing them (the Wine way of
// testing window procedures): each row says which window got which message with which
// parameters. A log can also answer a message itself instead of passing it on.
#pragma once

#include <windows.h>

#include <functional>
#include <initializer_list>
#include <map>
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

// One log may be alive at a time.
class MessageLog {
 public:
  // Only these messages are recorded; every message still passes through Intercept.
  explicit MessageLog(std::initializer_list<UINT> recorded);
  ~MessageLog();
  MessageLog(const MessageLog&) = delete;
  MessageLog& operator=(const MessageLog&) = delete;

  // Starts recording the window's messages; it keeps its procedure behind the recorder.
  void Watch(HWND window);

  std::vector<MessageRow> Rows;
  // Runs on every message to a watched window once it is recorded, before it is passed on.
  // Answer true, with *answer set, to answer the message without passing it on.
  std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT* answer)> Intercept;

 private:
  static LRESULT CALLBACK Recorder(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  std::vector<UINT> recorded_;
  std::map<HWND, WNDPROC> previous_;
};
