// What the Wine tests of the form contents need beyond the shared helpers: a test form that
// carries a record like the real one, and a control subclassed the way CreateFormControls does it.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>

#include "app_records.h"

// A hidden WS_POPUP window of the form's size standing in for the form, named "form" in test
// output: on WM_CREATE it attaches a zero-filled record under "FF_PTR" and sets both tags, then
// runs onCreate; on WM_DESTROY it releases them again, as the real form does. onChildCreated runs
// for each child as soon as the child exists (on WM_PARENTNOTIFY), while its creator is still
// inside CreateWindowExA.
HWND CreateTestForm(const std::function<void(HWND form)>& onCreate,
                    const std::function<void(HWND child)>& onChildCreated = {});

// Subclasses the control the way CreateFormControls does: a zero-filled record under "FF_PTR",
// ControlSubclassProc installed with the previous procedure in PrevWindowProc, both tags set. A
// MessageLog watching the control beforehand sees what reaches the previous procedure.
WindowRecord* SubclassControl(HWND control);

// A message no control class knows, for a MessageLog to answer itself (see AnswerTestMessage):
// its answer shows that a message reached the previous procedure and came back unchanged.
inline constexpr UINT TestMessage = WM_APP + 7;
inline constexpr LRESULT TestMessageAnswer = 0x5EC0;

class MessageLog;
// Makes the log answer TestMessage with TestMessageAnswer.
void AnswerTestMessage(MessageLog& log);
