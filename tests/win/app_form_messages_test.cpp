// The form's handling of the close command, the focus, closing, and its controls' colours with
// their refresh. Each message is sent to a real form with real child controls; what the form
// passed on to DefWindowProcA is read from the call log.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "app_fixture.h"
#include "call_log.h"
#include "message_log.h"

namespace {

// The DefWindowProcA calls made for one message number.
std::vector<Call> DefaultCallsFor(const CallLog& log, UINT message) {
  std::vector<Call> calls;
  for (const Call& call : log.Of("DefWindowProcA")) {
    // The second argument of DefWindowProcA is the message number. The matches keep the order in
    // which they were made.
    if (call.Args[1] == message) calls.push_back(call);
  }
  return calls;
}

// Gives each test a fresh form, made once the shell fixture is ready and destroyed before that
// fixture is taken down.
class FormMessagesTest : public AppShellTest {
 protected:
  void SetUp() override {
    AppShellTest::SetUp();
    form_ = MakeForm();
    ASSERT_NE(form_, nullptr);
    NameHandle(form_, "form");
  }
  void TearDown() override {
    // A test may have destroyed the form itself, as the modal loop test does, so the handle is
    // checked first.
    if (IsWindow(form_)) DestroyWindow(form_);
    AppShellTest::TearDown();
  }
  // Usable only while the form exists and carries its record, as the lookup's result is
  // dereferenced unchecked. Tests that take FF_PTR off keep their own pointer instead.
  WindowRecord& FormRecord() { return *FindWindowRecord(form_); }

  HWND form_ = nullptr;
};

// Windows uses the low four bits of a system command itself, so they must be masked off before
// comparing. SC_CLOSE is 0xF060: with 0xF set it is 0xF06F, which masks back to 0xF060 and closes,
// whereas adding 0x10 gives 0xF070, another command.
TEST_F(FormMessagesTest, TheCloseCommandWhateverItsLowBitsBecomesWmCloseAndNothingElseDoes) {
  const struct {
    const char* Name;
    WPARAM Command;
    bool Closes;
  } rows[] = {
      {"SC_CLOSE", SC_CLOSE, true},
      {"SC_CLOSE | 1", SC_CLOSE | 1, true},
      {"SC_CLOSE | 0xF", SC_CLOSE | 0xF, true},
      {"SC_CLOSE + 0x10 is another command", SC_CLOSE + 0x10, false},
      {"SC_MINIMIZE", SC_MINIMIZE, false},
      {"SC_MAXIMIZE", SC_MAXIMIZE, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    HWND form = MakeForm();
    WindowGuard guard(form);
    NameHandle(form, "form");
    const LPARAM point = MAKELPARAM(12, 34);
    MessageLog messages({WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY});
    messages.Watch(form);
    CallLog log({Hooked::DefWindowProcA});

    const LRESULT answer = SendMessageA(form, WM_SYSCOMMAND, row.Command, point);

    std::vector<MessageRow> expected = {{form, WM_SYSCOMMAND, row.Command, point}};
    std::vector<Call> expectedDefault;
    if (row.Closes) {
      // The WM_CLOSE carries the command's own wParam and lParam, low bits included, and not
      // zeros. The WM_DESTROY after it shows that the close went through to the end.
      expected.push_back({form, WM_CLOSE, row.Command, point});
      expected.push_back({form, WM_DESTROY, 0, 0});
      // Checked for closing rows only. In the others the answer is whatever the default processing
      // returns.
      EXPECT_EQ(0, answer);
    } else {
      expectedDefault.push_back(
          MakeCall("DefWindowProcA", form, WM_SYSCOMMAND, row.Command, point));
    }
    EXPECT_SEQUENCE(messages.Rows, expected);
    // For a closing row this list must be empty: the default processing of SC_CLOSE would send a
    // WM_CLOSE of its own, on top of the form's.
    EXPECT_SEQUENCE(DefaultCallsFor(log, WM_SYSCOMMAND), expectedDefault);
    EXPECT_EQ(row.Closes, IsWindow(form) == FALSE);
    // A destroyed form has posted a quit, which must not stay in the queue for the next row.
    DrainQueue();
  }
}

TEST_F(FormMessagesTest, FocusOnTheFormGoesToItsLastControlOrNowhere) {
  // Both on the form, so that moving the focus between them never activates anything anew.
  HWND elsewhere = CreateChild(form_, "Button");
  HWND edit = CreateChild(form_, "Edit");
  NameHandle(edit, "edit");
  NameHandle(elsewhere, "elsewhere");
  // A null LastFocused means two different things here. With a record the form still calls
  // SetFocus, and null takes the focus away from every window; without a record it makes no such
  // call, and the focus stays on the other control.
  const struct {
    const char* Name;
    bool HasRecord;
    HWND LastFocused;
    HWND FocusAfter;
  } rows[] = {
      {"last control", true, edit, edit},
      {"no control had the focus yet: focus taken away", true, nullptr, nullptr},
      {"no record: the focus stays where it was", false, nullptr, elsewhere},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    WindowRecord* record = FindWindowRecord(form_);
    record->LastFocusedControl = row.LastFocused;
    // Only the property is taken off. The record itself stays allocated, because it is put back at
    // the end of the row.
    if (!row.HasRecord) RemovePropA(form_, "FF_PTR");
    // Done before the log starts, so that the only SetFocus calls recorded are the form's own.
    SetFocus(elsewhere);
    ASSERT_EQ(elsewhere, GetFocus());
    CallLog log({Hooked::DefWindowProcA, Hooked::SetFocus});

    SendMessageA(form_, WM_SETFOCUS, 0, 0);

    EXPECT_EQ(row.FocusAfter, GetFocus());
    std::vector<Call> expectedFocus;
    if (row.HasRecord) expectedFocus.push_back(MakeCall("SetFocus", row.LastFocused));
    EXPECT_SEQUENCE(log.Of("SetFocus"), expectedFocus);
    // The default processing gets the message in all three rows, whether or not the focus was
    // moved.
    EXPECT_SEQUENCE(DefaultCallsFor(log, WM_SETFOCUS),
                    std::vector<Call>{MakeCall("DefWindowProcA", form_, WM_SETFOCUS, 0, 0)});
    // Puts the record back, so that the next row's lookup finds it and the form's destruction can
    // free it.
    if (!row.HasRecord) SetPropA(form_, "FF_PTR", record);
  }
}

// The modal state is written straight into the record, with no modal loop running, so each row
// sees just what WM_CLOSE does. Parent and bystander are shared by the rows, and their state is
// set anew in each.
TEST_F(FormMessagesTest, ClosingHidesAModalFormAndGivesItsParentBackBeforeItIsDestroyed) {
  WindowGuard parent(CreateTestWindow(nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE));
  WindowGuard bystander(CreateTestWindow(nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE));
  NameHandle(parent.get(), "parent");
  NameHandle(bystander.get(), "bystander");
  enum class Parent { None, Stored };
  const struct {
    const char* Name;
    bool HasRecord;
    std::int32_t IsModal;
    Parent ModalParent;
  } rows[] = {
      {"modal with a parent", true, 1, Parent::Stored},
      {"modal without a parent: no other window touched", true, 1, Parent::None},
      {"not modal: straight to the default, stored parent untouched", true, 0, Parent::Stored},
      {"no record: straight to the default", false, 0, Parent::None},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    HWND form = MakeForm();
    NameHandle(form, "form");
    WindowRecord* record = FindWindowRecord(form);
    record->IsModal = row.IsModal;
    record->ModalParent = row.ModalParent == Parent::Stored ? parent.get() : nullptr;
    if (!row.HasRecord) {
      RemovePropA(form, "FF_PTR");
      // With its property gone the form can no longer find the record to free it, so the test
      // does.
      HeapFree(GetProcessHeap(), 0, record);
    }
    // The form has to be visible, since hiding a hidden window sends no WM_SHOWWINDOW. SW_SHOWNA
    // shows it without activating it.
    ShowWindow(form, SW_SHOWNA);
    // The parent starts disabled and the bystander active. A parent given back then shows as
    // enabled and active, and one left alone as still disabled with the bystander still active.
    EnableWindow(parent.get(), FALSE);
    SetActiveWindow(bystander.get());
    ASSERT_EQ(bystander.get(), GetActiveWindow());
    MessageLog messages({WM_SHOWWINDOW, WM_DESTROY});
    messages.Watch(form);
    // Starts after the setup above, whose own EnableWindow, SetActiveWindow and ShowWindow calls
    // must not be counted.
    CallLog log({Hooked::DefWindowProcA, Hooked::EnableWindow, Hooked::SetActiveWindow,
                 Hooked::ShowWindow});

    SendMessageA(form, WM_CLOSE, 0, 0);

    const bool givesBack = row.IsModal != 0 && row.ModalParent == Parent::Stored;
    const bool hides = row.IsModal != 0;
    std::vector<Call> expectedCalls;
    // The parent is enabled, then activated, and only then is the form hidden. When an active
    // window is hidden first, Windows picks the next one to activate, and that need not be the
    // parent.
    if (givesBack) {
      expectedCalls.push_back(MakeCall("EnableWindow", parent.get(), TRUE));
      expectedCalls.push_back(MakeCall("SetActiveWindow", parent.get()));
    }
    if (hides) expectedCalls.push_back(MakeCall("ShowWindow", form, SW_HIDE));
    expectedCalls.push_back(MakeCall("DefWindowProcA", form, WM_CLOSE, 0, 0));
    std::vector<Call> calls;
    for (const Call& call : log.Calls) {
      // Keeps each call to the other hooked functions but drops the DefWindowProcA calls for
      // messages other than WM_CLOSE, such as those that hiding and destroying bring along. The
      // order is unchanged.
      if (call.Function != "DefWindowProcA" || call.Args[1] == WM_CLOSE) calls.push_back(call);
    }
    EXPECT_SEQUENCE(calls, expectedCalls);

    std::vector<MessageRow> expectedMessages;
    // FALSE says the window is being hidden, and the zero lParam that a ShowWindow call caused it.
    // The rows that are not modal expect no such message, only the destruction.
    if (hides) expectedMessages.push_back({form, WM_SHOWWINDOW, FALSE, 0});
    expectedMessages.push_back({form, WM_DESTROY, 0, 0});
    EXPECT_SEQUENCE(messages.Rows, expectedMessages);
    EXPECT_FALSE(IsWindow(form));
    EXPECT_EQ(givesBack, IsWindowEnabled(parent.get()) != FALSE);
    EXPECT_EQ(givesBack ? parent.get() : bystander.get(), GetActiveWindow());
    DrainQueue();
  }
}

// Runs the modal loop for real: the form is closed by a message that is already waiting when the
// loop starts, and ShowYFMForm must come back with the stored close code.
TEST_F(FormMessagesTest, ClosingARunningModalFormWithoutParentEndsItsLoopWithTheLastCode) {
  // The fixture's form is not needed here. Destroying it posts a quit, which is drained before the
  // modal form is run so that it cannot be taken for that form's own.
  DestroyWindow(form_);
  DrainQueue();
  WindowGuard bystander(CreateTestWindow(nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE));
  HWND form = nullptr;
  StubCreationHandler = [&form](HWND created, void*) {
    form = created;
    // Posted and not sent, because the handler runs while the form is still being created. The
    // message waits in the queue until the loop fetches it.
    PostMessageA(created, WM_CLOSE, 0, 0);
    return 0;
  };
  // Set beforehand to a value the call can only return by reading it. Afterwards the variable must
  // be back at 0, so the code does not carry over to a later run.
  FormCloseCode = 4;
  CallLog log({Hooked::EnableWindow, Hooked::SetActiveWindow, Hooked::ShowWindow});

  EXPECT_EQ(4, ShowYFMForm(nullptr, 1, 0));

  EXPECT_EQ(0, FormCloseCode);
  EXPECT_FALSE(IsWindow(form));
  NameHandle(form, "form");
  // No EnableWindow and no SetActiveWindow may appear: without a parent there is no window to give
  // back, and the bystander is not to be used in its place.
  EXPECT_SEQUENCE(log.Calls, (std::vector<Call>{
                                 MakeCall("ShowWindow", form, SW_HIDE),  // the loop's own
                                 MakeCall("ShowWindow", form, SW_HIDE),  // on WM_CLOSE
                             }));
  EXPECT_TRUE(IsWindowEnabled(bystander.get()));
  EXPECT_TRUE(IsWindowVisible(bystander.get()));
}

// A child control with a record that the test owns (and takes off again before it goes).
struct RecordedChild {
  HWND Window = nullptr;
  WindowRecord Record{};
};

// Adds to the form children whose records belong to the test, and a memory DC for the colour
// messages to work on. The order of the teardown matters: records come off the windows first, then
// the windows go, then their classes.
class ControlColoursTest : public FormMessagesTest {
 protected:
  void SetUp() override {
    FormMessagesTest::SetUp();
    for (const char* name : LocalClasses) RegisterLocalClass(name);
    dc_ = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc_, nullptr);
  }
  void TearDown() override {
    for (auto& child : children_) {
      // The record is part of the test's own object and not a heap block, so the window must not
      // lead to it any more while it is being destroyed.
      RemovePropA(child->Window, "FF_PTR");
      if (child->Record.BackBrush != nullptr) DeleteObject(child->Record.BackBrush);
    }
    // Takes the remaining children with it. This has to come before the classes are unregistered,
    // as that fails while a window of the class exists. The base teardown then finds no form left
    // to destroy.
    if (IsWindow(form_)) DestroyWindow(form_);
    DeleteDC(dc_);
    for (const char* name : LocalClasses) UnregisterClassA(name, GetModuleHandleA(nullptr));
    FormMessagesTest::TearDown();
  }

  // Names that come close to "EDIT": longer ones that hold it, and four-byte ones that differ from
  // it in one byte, first or last, so that only comparing every byte tells them apart.
  static constexpr const char* LocalClasses[] = {"EditX", "XEdit", "EDIX", "XDIT"};

  // A class that is not there would only show later, as a colour that does not match.
  static void RegisterLocalClass(const char* name) {
    WNDCLASSA local{};
    local.lpfnWndProc = DefWindowProcA;
    local.hInstance = GetModuleHandleA(nullptr);
    local.lpszClassName = name;
    // RegisterClassA returns 0 on failure, for instance when the name is already registered for
    // this module.
    ASSERT_NE(RegisterClassA(&local), 0) << name << ": error " << GetLastError();
  }

  // A child of `parent` with a record of custom colours: text colour, background as a COLORREF
  // or a system colour index, and a brush of its own.
  WindowRecord& AddChild(HWND parent, const char* className, const char* name, COLORREF text,
                         bool backIsSystem, std::uint32_t back) {
    // Each child has its own allocation, because the window property points at the record inside
    // it and callers hold references to it. Growing the vector moves only the pointers, not the
    // records.
    children_.push_back(std::make_unique<RecordedChild>());
    RecordedChild& child = *children_.back();
    child.Window = CreateChild(parent, className);
    NameHandle(child.Window, name);
    WindowRecord& record = child.Record;
    record.WindowHandle = child.Window;
    record.UseCustomColours = 1;
    record.TextColour = text;
    // Differs on purpose from the text colour, so that code taking the wrong field when a colour
    // is asked for gives a visibly wrong result.
    record.TextColourValue = RGB(99, 99, 99);  // only a refresh reads it
    // Decides how the next field is read: with 1 it is an index such as COLOR_HIGHLIGHT, with 0 a
    // ready COLORREF.
    record.BackColourIsSystem = backIsSystem ? 1 : 0;
    record.BackColourValue = back;
    // Its colour is unrelated to the background colour. An answer can thus be recognised as this
    // very brush, and a renewed brush as a new one.
    record.BackBrush = CreateSolidBrush(RGB(7, 7, 7));
    NameHandle(record.BackBrush, std::string(name) + " brush");
    SetPropA(child.Window, "FF_PTR", &record);
    return record;
  }

  HDC dc_ = nullptr;
  std::vector<std::unique_ptr<RecordedChild>> children_;
};

// Sends the colour messages to the form directly, with the test's own DC, so nothing has to be
// painted and message and control can be combined freely. Each row names the record that should
// answer, the expected background and mode, and whether the default processing answers instead.
TEST_F(ControlColoursTest, ColoursComeFromTheControlsRecordOrTheFocusedWindowsOrTheDefault) {
  WindowRecord& edit = AddChild(form_, "Edit", "edit", RGB(10, 20, 30), false, RGB(40, 50, 60));
  WindowRecord& stat = AddChild(form_, "Static", "static", RGB(1, 2, 3), true, COLOR_HIGHLIGHT);
  WindowRecord& button = AddChild(form_, "Button", "button", RGB(4, 5, 6), false, RGB(70, 80, 90));
  WindowRecord& editX = AddChild(form_, "EditX", "EditX", RGB(11, 0, 0), false, RGB(0, 11, 0));
  WindowRecord& xEdit = AddChild(form_, "XEdit", "XEdit", RGB(12, 0, 0), false, RGB(0, 12, 0));
  WindowRecord& edix = AddChild(form_, "EDIX", "EDIX", RGB(21, 0, 0), false, RGB(0, 21, 0));
  WindowRecord& xdit = AddChild(form_, "XDIT", "XDIT", RGB(22, 0, 0), false, RGB(0, 22, 0));
  WindowRecord& plain = AddChild(form_, "Button", "plain button", RGB(13, 0, 0), false, 0);
  // A record that exists but has its custom colours switched off. It leads to the default
  // processing, even when the focused control has colours to offer.
  plain.UseCustomColours = 0;
  HWND bare = CreateChild(form_, "Static");  // no record
  HWND bareDisabled = CreateChild(form_, "Static", WS_DISABLED);
  HWND bareFocus = CreateChild(form_, "Edit");
  NameHandle(bare, "bare static");
  NameHandle(bareDisabled, "bare disabled static");
  NameHandle(bareFocus, "bare edit");
  WindowRecord& formRecord = FormRecord();
  formRecord.UseCustomColours = 1;
  formRecord.TextColour = RGB(14, 15, 16);
  formRecord.BackColourValue = RGB(17, 18, 19);
  formRecord.BackBrush = CreateSolidBrush(RGB(17, 18, 19));  // the form's WM_DESTROY frees it

  const COLORREF btnFace = GetSysColor(COLOR_BTNFACE);
  // Owned by Windows and shared by the whole process, so neither the form nor the test may delete
  // it.
  HBRUSH btnFaceBrush = GetSysColorBrush(COLOR_BTNFACE);
  NameHandle(btnFaceBrush, "COLOR_BTNFACE brush");
  enum class Answer { Default, RecordBrush, BtnFaceBrush };
  // Which record answers and whether the control is enabled are separate questions. For the bare
  // disabled static, the focused edit's record supplies the text colour, yet it is the static that
  // is tested, so the answer is the button face brush although the edit is enabled.
  const struct {
    const char* Name;
    UINT Message;
    HWND Control;
    HWND Focus;
    bool Disabled;  // the control is disabled for this row
    Answer Kind;
    const WindowRecord* From;  // the record whose colours answer
    COLORREF Back;
    int Mode;
  } rows[] = {
      {"edit: opaque, its brush", WM_CTLCOLOREDIT, edit.WindowHandle, nullptr, false,
       Answer::RecordBrush, &edit, RGB(40, 50, 60), OPAQUE},
      {"disabled edit: button face", WM_CTLCOLOREDIT, edit.WindowHandle, nullptr, true,
       Answer::BtnFaceBrush, &edit, btnFace, OPAQUE},
      {"static with a system background: transparent", WM_CTLCOLORSTATIC, stat.WindowHandle,
       nullptr, false, Answer::RecordBrush, &stat, GetSysColor(COLOR_HIGHLIGHT), TRANSPARENT},
      {"disabled static: still its own brush", WM_CTLCOLORSTATIC, stat.WindowHandle, nullptr, true,
       Answer::RecordBrush, &stat, GetSysColor(COLOR_HIGHLIGHT), TRANSPARENT},
      {"button: transparent", WM_CTLCOLORBTN, button.WindowHandle, nullptr, false,
       Answer::RecordBrush, &button, RGB(70, 80, 90), TRANSPARENT},
      {"class name only begins with EDIT", WM_CTLCOLORLISTBOX, editX.WindowHandle, nullptr, false,
       Answer::RecordBrush, &editX, RGB(0, 11, 0), TRANSPARENT},
      {"class name only ends with EDIT", WM_CTLCOLOREDIT, xEdit.WindowHandle, nullptr, false,
       Answer::RecordBrush, &xEdit, RGB(0, 12, 0), TRANSPARENT},
      {"four bytes, the last not EDIT's", WM_CTLCOLOREDIT, edix.WindowHandle, nullptr, false,
       Answer::RecordBrush, &edix, RGB(0, 21, 0), TRANSPARENT},
      {"four bytes, the first not EDIT's", WM_CTLCOLOREDIT, xdit.WindowHandle, nullptr, false,
       Answer::RecordBrush, &xdit, RGB(0, 22, 0), TRANSPARENT},
      {"the form's own record: no class name", WM_CTLCOLORSTATIC, form_, nullptr, false,
       Answer::RecordBrush, &formRecord, RGB(17, 18, 19), TRANSPARENT},
      {"record without custom colours: default, focus not asked", WM_CTLCOLORBTN,
       plain.WindowHandle, edit.WindowHandle, false, Answer::Default, nullptr, 0, 0},
      {"no record: the focused edit's record stands in", WM_CTLCOLORSTATIC, bare, edit.WindowHandle,
       false, Answer::RecordBrush, &edit, RGB(40, 50, 60), OPAQUE},
      {"no record, disabled: enabled test on the control itself", WM_CTLCOLORSTATIC, bareDisabled,
       edit.WindowHandle, true, Answer::BtnFaceBrush, &edit, btnFace, OPAQUE},
      {"no record: the focused static's record stands in", WM_CTLCOLOREDIT, bareFocus,
       stat.WindowHandle, false, Answer::RecordBrush, &stat, GetSysColor(COLOR_HIGHLIGHT),
       TRANSPARENT},
      {"no record, focus without record: default", WM_CTLCOLORSTATIC, bare, bareFocus, false,
       Answer::Default, nullptr, 0, 0},
      {"no record, no focus: default", WM_CTLCOLORSTATIC, bare, nullptr, false, Answer::Default,
       nullptr, 0, 0},
      {"WM_CTLCOLORDLG is not handled", WM_CTLCOLORDLG, edit.WindowHandle, nullptr, false,
       Answer::Default, nullptr, 0, 0},
      {"WM_CTLCOLORMSGBOX is not handled", WM_CTLCOLORMSGBOX, stat.WindowHandle, nullptr, false,
       Answer::Default, nullptr, 0, 0},
      {"WM_CTLCOLORSCROLLBAR is not handled", WM_CTLCOLORSCROLLBAR, button.WindowHandle, nullptr,
       false, Answer::Default, nullptr, 0, 0},
  };
  const COLORREF textBefore = RGB(255, 0, 255), backBefore = RGB(0, 255, 255);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    // Rows with no record on the control depend on which window has the focus, and a null here
    // takes it away altogether.
    SetFocus(row.Focus);
    ASSERT_EQ(row.Focus, GetFocus());
    if (row.Disabled) EnableWindow(row.Control, FALSE);
    // None of the rows expects these two colours, so a handler that leaves the DC as it was is
    // noticed.
    SetTextColor(dc_, textBefore);
    SetBkColor(dc_, backBefore);
    // Set to the opposite of what the row expects, for the same reason: a DC starts out OPAQUE,
    // and an edit's row would otherwise pass without the mode being set.
    SetBkMode(dc_, row.Mode == OPAQUE ? TRANSPARENT : OPAQUE);
    CallLog log({Hooked::DefWindowProcA});

    const LRESULT answer = SendMessageA(form_, row.Message, reinterpret_cast<WPARAM>(dc_),
                                        reinterpret_cast<LPARAM>(row.Control));

    const std::vector<Call> defaults = DefaultCallsFor(log, row.Message);
    if (row.Kind == Answer::Default) {
      // The default rows demand exactly one call, with the arguments unchanged, and that the form
      // returns its result as its own answer.
      ASSERT_EQ(1u, defaults.size());
      EXPECT_EQ(MakeCall("DefWindowProcA", form_, row.Message, dc_, row.Control), defaults[0]);
      EXPECT_EQ(defaults[0].Result, static_cast<std::uintptr_t>(answer));
    } else {
      // When a record answers, the default processing must not run as well.
      EXPECT_SEQUENCE(defaults, std::vector<Call>{});
      HBRUSH expected = row.Kind == Answer::BtnFaceBrush ? btnFaceBrush : row.From->BackBrush;
      EXPECT_EQ(DescribeHandle(reinterpret_cast<LRESULT>(expected)), DescribeHandle(answer));
      EXPECT_EQ(row.From->TextColour, GetTextColor(dc_));
      EXPECT_EQ(row.Back, GetBkColor(dc_));
      EXPECT_EQ(row.Mode, GetBkMode(dc_));
    }
    // The edit and the static are used again by later rows, which count on them being enabled.
    if (row.Disabled) EnableWindow(row.Control, TRUE);
  }
  EXPECT_NE(GetObjectType(btnFaceBrush), 0u) << "the system brush is never deleted";
}

// Covers the whole walk below the form: direct children, a child of a child, each mix of system
// and fixed colours, and three records that must stay as they are. Both messages are expected to
// have the same effect, so the same scene is built anew for each.
TEST_F(ControlColoursTest, ARefreshRenewsTheColoursOfEveryDescendantWithCustomColoursOnly) {
  for (UINT message : {WM_SYSCOLORCHANGE, WM_THEMECHANGED}) {
    SCOPED_TRACE(DescribeMessage(message));
    // The text colour passed here is 0, a stale value. The refresh has to replace it with the one
    // resolved from the value field, here the current COLOR_GRAYTEXT.
    WindowRecord& stat = AddChild(form_, "Static", "static", 0, true, COLOR_HIGHLIGHT);
    stat.TextColourIsSystem = 1;
    stat.TextColourValue = COLOR_GRAYTEXT;
    WindowRecord& edit = AddChild(form_, "Edit", "edit", 0, false, RGB(40, 50, 60));
    edit.TextColourValue = RGB(10, 20, 30);
    // Has no record of its own, so the grandchild is reached only if the walk goes on below
    // windows without one.
    HWND container = CreateTestWindow(form_, WS_VISIBLE);
    NameHandle(container, "container");
    WindowRecord& grandchild = AddChild(container, "Static", "grandchild", 0, false, RGB(1, 1, 1));
    grandchild.TextColourValue = RGB(2, 2, 2);
    DeleteObject(grandchild.BackBrush);
    grandchild.BackBrush = nullptr;  // never refreshed before: nothing to delete
    // Each colour is resolved by its own flag: a COLORREF text on a system background, and the
    // other way round.
    WindowRecord& mixed = AddChild(form_, "Static", "mixed", 0, true, COLOR_WINDOW);
    mixed.TextColourValue = RGB(20, 30, 40);
    DeleteObject(mixed.BackBrush);
    mixed.BackBrush = nullptr;
    WindowRecord& mixed2 = AddChild(form_, "Static", "mixed2", 0, false, RGB(50, 60, 70));
    mixed2.TextColourIsSystem = 1;
    mixed2.TextColourValue = COLOR_HIGHLIGHTTEXT;
    DeleteObject(mixed2.BackBrush);
    mixed2.BackBrush = nullptr;
    WindowRecord& plain = AddChild(form_, "Button", "plain button", 0, false, RGB(3, 3, 3));
    plain.UseCustomColours = 0;
    DeleteObject(plain.BackBrush);
    // Without custom colours the record must not be touched, its brush included. A system brush
    // stands here, which the test must not delete either.
    plain.BackBrush = GetSysColorBrush(COLOR_WINDOW);
    NameHandle(plain.BackBrush, "COLOR_WINDOW brush");
    WindowGuard outsider(CreateTestWindow(nullptr));
    WindowRecord& other = AddChild(outsider.get(), "Static", "outsider's child", 0, false, 5);
    // The form has custom colours too, but the refresh is for its descendants. Its own record has
    // to come out unchanged.
    WindowRecord& formRecord = FormRecord();
    formRecord.UseCustomColours = 1;
    formRecord.BackColourValue = RGB(6, 6, 6);
    formRecord.BackBrush = CreateSolidBrush(RGB(6, 6, 6));

    // The refresh overwrites both handles in the records, so the old ones are kept to check that
    // they were deleted.
    const HBRUSH oldStatic = stat.BackBrush, oldEdit = edit.BackBrush;
    const WindowRecord plainBefore = plain, otherBefore = other, formBefore = formRecord;
    // Starts after the brushes above were deleted for the setup, so that only the refresh's own
    // deletions are listed.
    CallLog log({Hooked::DeleteObject, Hooked::DefWindowProcA});

    SendMessageA(form_, message, 0, 0);

    std::vector<Call> deleted = log.Of("DeleteObject");
    // Five records are renewed but only two brushes deleted: the grandchild and the two mixed
    // children had none, and for a null brush DeleteObject must not be called at all.
    std::vector<Call> expectedDeleted = {MakeCall("DeleteObject", oldStatic),
                                         MakeCall("DeleteObject", oldEdit)};
    // The order of the walk is the system's.
    auto byHandle = [](const Call& a, const Call& b) { return a.Args[0] < b.Args[0]; };
    // Both lists are sorted by handle, so the comparison does not depend on which child was
    // visited first.
    std::sort(deleted.begin(), deleted.end(), byHandle);
    std::sort(expectedDeleted.begin(), expectedDeleted.end(), byHandle);
    EXPECT_SEQUENCE(deleted, expectedDeleted);
    EXPECT_EQ(0u, GetObjectType(oldStatic));
    EXPECT_EQ(0u, GetObjectType(oldEdit));
    // The refresh does not replace the default processing; the message is still passed on, once.
    EXPECT_EQ(1u, DefaultCallsFor(log, message).size());

    const struct {
      const char* Name;
      const WindowRecord* Record;
      COLORREF Text, Back;
    } renewed[] = {
        {"static: system colours", &stat, GetSysColor(COLOR_GRAYTEXT),
         GetSysColor(COLOR_HIGHLIGHT)},
        {"edit: COLORREFs", &edit, RGB(10, 20, 30), RGB(40, 50, 60)},
        {"child of a child", &grandchild, RGB(2, 2, 2), RGB(1, 1, 1)},
        {"COLORREF text, system background", &mixed, RGB(20, 30, 40), GetSysColor(COLOR_WINDOW)},
        {"system text, COLORREF background", &mixed2, GetSysColor(COLOR_HIGHLIGHTTEXT),
         RGB(50, 60, 70)},
    };
    for (const auto& row : renewed) {
      SCOPED_TRACE(row.Name);
      EXPECT_EQ(row.Text, row.Record->TextColour);
      // The brush is read next, so a missing one ends the test here.
      ASSERT_NE(row.Record->BackBrush, nullptr);
      LOGBRUSH brush{};
      ASSERT_EQ(static_cast<int>(sizeof brush),
                GetObjectA(row.Record->BackBrush, sizeof brush, &brush));
      EXPECT_EQ(static_cast<UINT>(BS_SOLID), brush.lbStyle);
      // The colour is read out of the new brush itself. For the mixed child it must be the current
      // COLOR_WINDOW, while its text stays RGB(20, 30, 40).
      EXPECT_EQ(row.Back, brush.lbColor);
    }
    // Compares the whole record byte by byte with the copy taken before the message, so a change
    // to any field is found.
    EXPECT_EQ(0, std::memcmp(&plain, &plainBefore, sizeof plain)) << "no custom colours";
    EXPECT_EQ(0, std::memcmp(&other, &otherBefore, sizeof other)) << "not a descendant";
    EXPECT_EQ(0, std::memcmp(&formRecord, &formBefore, sizeof formRecord)) << "the form itself";
    EXPECT_NE(GetObjectType(plain.BackBrush), 0u);
    // With null here the cleanup below skips the brush.
    plain.BackBrush = nullptr;  // the system's: not the test's to delete

    // Fresh children for the next message.
    for (auto& child : children_) {
      // The same order as in the teardown: property, brush, window. The records are freed only by
      // the clear() after the loop, when no window refers to them any more.
      RemovePropA(child->Window, "FF_PTR");
      if (child->Record.BackBrush != nullptr) DeleteObject(child->Record.BackBrush);
      DestroyWindow(child->Window);
    }
    children_.clear();
    DestroyWindow(container);
    DeleteObject(formRecord.BackBrush);
    // Cleared after the deletion, because the form lives on and its WM_DESTROY deletes whatever
    // brush the record still holds.
    formRecord.BackBrush = nullptr;
    formRecord.UseCustomColours = 0;
  }
}

}  // namespace
