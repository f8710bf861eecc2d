// Showing the form: its window class, its place and shape, the modal loop and what ends it,
// the pre-translation hook, CloseForm, and the run as AppMain makes it.
#include <climits>
#include <cstdint>
#include <string>

#include "app_fixture.h"
#include "call_log.h"
#include "message_log.h"

namespace {

using ShowFormTest = AppShellTest;

// Windows leaves the range that starts at WM_APP to applications, so no system control or class
// gives this number a meaning of its own.
constexpr UINT ProbeMessage = WM_APP;

// "CORELDRAWZentrova_卸载程序_YFM" in code page 936, spelled out here rather than taken from the
// program, so that a changed byte in the program's constant shows.
constexpr char ExpectedClassName[] = "CORELDRAWZentrova_\xD0\xB6\xD4\xD8\xB3\xCC\xD0\xF2_YFM";

// Answers the probe message on windows of the test class with the given action.
void OnProbe(std::function<void(HWND probe, WPARAM)> action) {
  // The action is copied into the handler, which outlives this call. Whatever the action itself
  // captured by reference must still exist when the probe message arrives.
  TestWindowHandler = [action](HWND window, UINT message, WPARAM wParam, LPARAM, LRESULT* answer) {
    if (message != ProbeMessage) return false;
    action(window, wParam);
    *answer = 0;
    return true;
  };
}

TEST_F(ShowFormTest, RegistersTheClassOnceWithArrowCursorButtonFaceBackgroundAndNoIcon) {
  // No window of the class is left from earlier tests, so it can be taken away and made anew.
  UnregisterClassA(FormClassName, AppInstance);
  // The log is opened before the first form is made, so both creations are counted. The single
  // RegisterClassExA call shows that the second form reuses the class.
  CallLog log({Hooked::RegisterClassExA});
  WindowGuard first(MakeForm());
  WindowGuard second(MakeForm());
  EXPECT_EQ(1u, log.Of("RegisterClassExA").size());

  WNDCLASSEXA info{};
  info.cbSize = sizeof info;
  // The lookup uses the spelled-out name, so it fails if the program registers any other bytes. It
  // asserts because the field checks below mean nothing without a filled structure.
  ASSERT_NE(GetClassInfoExA(AppInstance, ExpectedClassName, &info), 0);
  // 11 is CS_VREDRAW (1) + CS_HREDRAW (2) + CS_DBLCLKS (8).
  EXPECT_EQ(11u, info.style);
  EXPECT_EQ(&FormWindowProc, info.lpfnWndProc);
  EXPECT_EQ(0, info.cbClsExtra);
  EXPECT_EQ(0, info.cbWndExtra);
  EXPECT_EQ(AppInstance, info.hInstance);
  EXPECT_EQ(nullptr, info.hIcon) << "no icon group 32512 among the resources";
  EXPECT_EQ(nullptr, info.hIconSm);
  EXPECT_EQ(LoadCursorA(nullptr, IDC_ARROW), info.hCursor);
  // Windows accepts a system colour index plus one in place of a brush, so 16 stands for
  // COLOR_BTNFACE (15).
  EXPECT_EQ(reinterpret_cast<HBRUSH>(16), info.hbrBackground);
  EXPECT_EQ(nullptr, info.lpszMenuName);
  char name[64] = {};
  GetClassNameA(first.get(), name, sizeof name);
  EXPECT_EQ(std::string(ExpectedClassName), std::string(name));
}

// The origin is (screen - form) / 2 with C++ integer division. For 301 and 342 that is -41 / 2 =
// -20, where rounding down would give -21. For 244 and 245 it is -1 / 2 = 0, which an arithmetic
// right shift would turn into -1.
TEST_F(ShowFormTest, CentringTruncatesTowardZero) {
  const struct {
    int Screen, Form, Origin;
  } rows[] = {
      {301, 342, -20},  {300, 342, -21}, {341, 342, 0},   {342, 342, 0},   {343, 342, 0},
      {1024, 342, 341}, {0, 342, -171},  {768, 245, 261}, {100, 245, -72}, {244, 245, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("screen " + std::to_string(row.Screen) + ", form " + std::to_string(row.Form));
    EXPECT_EQ(row.Origin, CentredOrigin(row.Screen, row.Form));
  }
}

TEST_F(ShowFormTest, AnyModalFlagButOneAnswersTheHiddenCentredFormAtOnce) {
  // Only the exact value 1 asks for a modal run. The nonzero values 2, -1 and INT_MIN show that
  // the flag is not tested for mere truth.
  for (std::int32_t modal : {0, 2, -1, INT_MIN}) {
    SCOPED_TRACE("modal flag " + std::to_string(modal));
    WindowGuard parent(CreateTestWindow(nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE));
    void* createParams = nullptr;
    StubCreationHandler = [&createParams](HWND, void* params) {
      createParams = params;
      return 0;
    };
    // An arbitrary code that must survive the call: the path without a loop neither reports the
    // stored close code nor resets it.
    FormCloseCode = 37;
    // Left on the queue by a call that runs no loop.
    PostThreadMessageA(GetCurrentThreadId(), ProbeMessage, 0, 0);

    // For a form that is not modal, the integer answered is the window handle, and the guard takes
    // it over. A modal call answers the close code through the same return type.
    WindowGuard form(reinterpret_cast<HWND>(ShowYFMForm(parent.get(), modal, 0x1234)));

    ASSERT_TRUE(IsWindow(form.get()));
    EXPECT_TRUE(MessageWaiting(ProbeMessage)) << "no message loop ran";
    EXPECT_EQ(37, FormCloseCode);
    EXPECT_EQ(reinterpret_cast<void*>(0x1234), createParams);
    const WindowRecord* record = FindWindowRecord(form.get());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(0, record->IsModal);
    EXPECT_EQ(nullptr, record->ModalParent);
    EXPECT_TRUE(IsWindowEnabled(parent.get()));
    EXPECT_EQ(parent.get(), GetWindow(form.get(), GW_OWNER));
    // Windows adds WS_CLIPSIBLINGS to a popup by itself, so that bit is masked out. The exact
    // match with WS_POPUP also proves that WS_VISIBLE is not set.
    EXPECT_EQ(static_cast<DWORD>(WS_POPUP),
              static_cast<DWORD>(GetWindowLongA(form.get(), GWL_STYLE)) & ~WS_CLIPSIBLINGS);
    EXPECT_EQ(0, GetWindowLongA(form.get(), GWL_EXSTYLE));
    EXPECT_EQ(0, GetWindowTextLengthA(form.get()));
    RECT rect{};
    GetWindowRect(form.get(), &rect);
    const int x = CentredOrigin(GetSystemMetrics(SM_CXSCREEN), 342);
    const int y = CentredOrigin(GetSystemMetrics(SM_CYSCREEN), 245);
    EXPECT_EQ(x, rect.left);
    EXPECT_EQ(y, rect.top);
    EXPECT_EQ(342, rect.right - rect.left);
    EXPECT_EQ(245, rect.bottom - rect.top);
    // The probe is still queued because no loop took it. Left there, it would satisfy the next
    // pass's check even if that pass had run a loop.
    DrainQueue();
  }
}

TEST_F(ShowFormTest, AModalFormDisablesItsParentUntilClosedAndAnswersTheCloseCode) {
  WindowGuard parent(CreateTestWindow(nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE));
  WindowGuard probe(CreateTestWindow(nullptr));
  HWND form = nullptr;
  StubCreationHandler = [&](HWND created, void*) {
    form = created;
    // Posted while the form is being created, the probe already waits when the loop starts. Its
    // action is what closes the form here; without it the modal call would not return.
    PostMessageA(probe.get(), ProbeMessage, 0, 0);
    return 0;
  };
  // Each field starts at the opposite of what is expected later, so a value that was never
  // recorded cannot pass as a correct one.
  struct {
    bool Ran = false;
    BOOL ParentEnabled = TRUE;
    BOOL FormVisible = TRUE;
    std::int32_t IsModal = 0;
    HWND ModalParent = nullptr;
  } during;
  OnProbe([&](HWND, WPARAM) {
    during.Ran = true;
    during.ParentEnabled = IsWindowEnabled(parent.get());
    during.FormVisible = IsWindowVisible(form);
    if (const WindowRecord* record = FindWindowRecord(form)) {
      during.IsModal = record->IsModal;
      during.ModalParent = record->ModalParent;
    }
    // This must come last in the action, since closing destroys the form and its record and gives
    // the parent back, which is the very state being sampled above.
    CloseForm(form, 5);
  });

  const INT_PTR result = ShowYFMForm(parent.get(), 1, 0);

  EXPECT_EQ(5, result);
  // The modal call hands the code out and sets the variable back to zero, so one run's code does
  // not leak into the next.
  EXPECT_EQ(0, FormCloseCode);
  ASSERT_TRUE(during.Ran);
  EXPECT_FALSE(during.ParentEnabled);
  EXPECT_FALSE(during.FormVisible);
  EXPECT_EQ(1, during.IsModal);
  EXPECT_EQ(parent.get(), during.ModalParent);
  EXPECT_FALSE(IsWindow(form));
  EXPECT_TRUE(IsWindowEnabled(parent.get()));
  EXPECT_EQ(parent.get(), GetActiveWindow());
  // A quit message left on the thread's queue would end the next loop run by this thread, so the
  // loop has to consume the one its own form posted.
  EXPECT_FALSE(TakeQuitMessage()) << "the loop ended on the quit message";
}

TEST_F(ShowFormTest, AFormClosingItselfInCreationEndsTheLoopAtOnceWithItsCode) {
  const struct {
    const char* Name;
    bool WithParent;
  } rows[] = {{"no parent (the program's own run)", false}, {"with a parent", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    WindowGuard parent(row.WithParent ? CreateTestWindow(nullptr) : nullptr);
    StubCreationHandler = [](HWND form, void*) {
      // The form is destroyed inside its own WM_CREATE, before any loop can start. The result then
      // rests on the stored code, and the loop ends on the quit message already posted.
      CloseForm(form, 1);
      return 0;
    };
    FormCloseCode = 0;

    const INT_PTR result = ShowYFMForm(parent.get(), 1, 0);

    EXPECT_EQ(1, result);
    EXPECT_EQ(0, FormCloseCode);
    EXPECT_EQ(1, StubCreationHandlerCalls);
    // The counter is shared across rows, so it goes back to zero for the next row to expect
    // exactly 1 again.
    StubCreationHandlerCalls = 0;
    EXPECT_FALSE(TakeQuitMessage()) << "the loop ended on the quit message";
    if (row.WithParent) {
      EXPECT_TRUE(IsWindowEnabled(parent.get())) << "a parent is never left disabled";
    }
  }
}

TEST_F(ShowFormTest, AMessageArrivingAfterTheFormIsGoneIsDroppedNotDispatched) {
  WindowGuard probe(CreateTestWindow(nullptr));
  int probesDispatched = 0;
  OnProbe([&probesDispatched](HWND, WPARAM) { ++probesDispatched; });
  StubCreationHandler = [&probe](HWND form, void*) {
    // Queued ahead of the quit message that the form's destruction posts.
    PostMessageA(probe.get(), ProbeMessage, 0, 0);
    CloseForm(form, 1);
    return 0;
  };

  EXPECT_EQ(1, ShowYFMForm(nullptr, 1, 0));

  EXPECT_EQ(0, probesDispatched);
  EXPECT_FALSE(MessageWaiting(ProbeMessage)) << "the loop took the message and dropped it";
  // Unlike the runs where the queue holds nothing else, the loop here stops at the probe: it
  // fetches it, finds the form gone and leaves. The quit message stays behind, and this check also
  // removes it.
  EXPECT_TRUE(TakeQuitMessage()) << "the loop ended before it reached the quit message";
}

// Makes window creation fail before the window exists: no WM_CREATE reaches the form.
LRESULT CALLBACK RefuseCreation(int code, WPARAM wParam, LPARAM lParam) {
  // A nonzero answer to HCBT_CREATEWND from a WH_CBT hook makes CreateWindowEx return null. This
  // refuses every window made on the thread while the hook is installed.
  if (code == HCBT_CREATEWND) return 1;
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Kept at namespace scope because a plain window procedure has no captures through which to report
// its count.
int DestroyMessagesSeen = 0;

LRESULT CALLBACK FailsItsCreation(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Answering -1 to WM_CREATE makes the system take the window away and CreateWindowEx return
  // null.
  if (message == WM_CREATE) return -1;
  if (message == WM_DESTROY) ++DestroyMessagesSeen;
  return DefWindowProcA(window, message, wParam, lParam);
}

// Whether the system sends WM_DESTROY to a window whose WM_CREATE answers -1 before it takes the
// window away. Windows does; Wine 8 sends it WM_NCDESTROY only.
bool SystemSendsWmDestroyAfterAFailedCreation() {
  // The static initialiser runs once per process, so the trial class is registered and tried a
  // single time and later calls reuse the answer.
  static const bool sends = [] {
    WNDCLASSA probe{};
    probe.lpfnWndProc = FailsItsCreation;
    probe.hInstance = GetModuleHandleA(nullptr);
    probe.lpszClassName = "FailsItsCreation";
    EXPECT_NE(RegisterClassA(&probe), 0);
    DestroyMessagesSeen = 0;
    EXPECT_EQ(nullptr, CreateWindowExA(0, probe.lpszClassName, nullptr, WS_POPUP, 0, 0, 10, 10,
                                       nullptr, nullptr, probe.hInstance, nullptr));
    UnregisterClassA(probe.lpszClassName, probe.hInstance);
    return DestroyMessagesSeen > 0;
  }();
  return sends;
}

// A form refused before its WM_CREATE posts no quit message, and no loop runs. One whose WM_CREATE
// answers -1 posts it from its WM_DESTROY step where the system sends that message, and then the
// loop runs and ends at its first message, which comes before the quit message and is dropped;
// where the system does not, nothing posts it and no loop runs either.
TEST_F(ShowFormTest, AFormThatCouldNotBeCreatedNeverLeavesTheCallerWaiting) {
  const bool destroyed = SystemSendsWmDestroyAfterAFailedCreation();
  SCOPED_TRACE(destroyed ? "the system sends WM_DESTROY after a failed creation"
                         : "the system sends no WM_DESTROY after a failed creation");
  enum class Failure { Refused, CreationHandlerFails, NoMemoryForRecord };
  const struct {
    const char* Name;
    Failure How;
    bool QuitPosted;
  } rows[] = {
      {"creation refused before WM_CREATE", Failure::Refused, false},
      {"creation handler answers -1", Failure::CreationHandlerFails, destroyed},
      {"no memory for the form's record", Failure::NoMemoryForRecord, destroyed},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    WindowGuard parent(CreateTestWindow(nullptr));
    HHOOK hook = nullptr;
    std::unique_ptr<CallLog> log;
    switch (row.How) {
      case Failure::Refused:
        // The hook goes in only after the parent exists, because it would refuse the parent as
        // well.
        hook = SetWindowsHookExA(WH_CBT, RefuseCreation, nullptr, GetCurrentThreadId());
        ASSERT_NE(hook, nullptr);
        break;
      case Failure::CreationHandlerFails:
        StubCreationHandler = [](HWND, void*) { return -1; };
        break;
      case Failure::NoMemoryForRecord:
        // The log is held by pointer so that the forced allocation failure outlasts this switch
        // and can be ended at a chosen point after the call.
        log = std::make_unique<CallLog>(std::initializer_list<Hooked>{Hooked::HeapAlloc});
        // Only requests of exactly the record's size fail; other heap allocations made during the
        // creation go through.
        log->FailHeapAlloc = [](SIZE_T size) { return size == sizeof(WindowRecord); };
        break;
    }
    // Nothing closes the form in these rows, so no new code is stored. The call must answer this 6
    // and then clear it.
    FormCloseCode = 6;
    // This message tells whether a loop ran: a loop fetches it first and drops it because there is
    // no form, while without a loop it stays on the queue.
    PostThreadMessageA(GetCurrentThreadId(), ProbeMessage, 0, 0);
    // The counter runs on from row to row, so the check compares the difference: 1 where a quit
    // message is expected, 0 otherwise.
    const std::uint32_t quitsBefore = FormQuitsPosted;

    const INT_PTR result = ShowYFMForm(parent.get(), 1, 0);

    // The hook and the failing allocator are removed before the checks, so that neither disturbs
    // the checks or the next row's windows.
    if (hook != nullptr) UnhookWindowsHookEx(hook);
    log.reset();
    StubCreationHandler = nullptr;
    EXPECT_EQ(6, result) << "the close code stored last";
    EXPECT_EQ(0, FormCloseCode);
    EXPECT_TRUE(IsWindowEnabled(parent.get()));
    EXPECT_EQ(row.QuitPosted ? 1u : 0u, FormQuitsPosted - quitsBefore);
    EXPECT_EQ(!row.QuitPosted, MessageWaiting(ProbeMessage))
        << "a loop runs exactly when a quit message is on its way";
    EXPECT_EQ(row.QuitPosted, TakeQuitMessage());
    DrainQueue();
  }
}

TEST_F(ShowFormTest, TheLoopOffersEachMessageToTheFocusFirstAndDropsWhatItConsumes) {
  WindowGuard focus(CreateTestWindow(nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE));
  WindowGuard probe(CreateTestWindow(nullptr));
  HWND form = nullptr;
  std::vector<WPARAM> offered, dispatched;
  bool offeredTheLoopsOwnMessage = true;
  // One handler serves both windows. Probe 1 is offered to the focus window, which answers 1, so
  // it goes no further. Probe 2 is offered, gets 0, is dispatched to the probe window and closes
  // the form with 3.
  TestWindowHandler = [&](HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                          LRESULT* answer) {
    if (window == focus.get() && message == PreTranslateMsg) {
      const MSG* fetched = reinterpret_cast<const MSG*>(lParam);
      if (wParam != 0) offeredTheLoopsOwnMessage = false;
      // The loop may fetch other messages too, such as paint requests, and offers them as well.
      // Only probes for the probe window are recorded, which keeps the expected lists exact.
      if (fetched->message == ProbeMessage && fetched->hwnd == probe.get()) {
        offered.push_back(fetched->wParam);
      }
      *answer = fetched->message == ProbeMessage && fetched->wParam == 1 ? 1 : 0;
      return true;
    }
    if (window == probe.get() && message == ProbeMessage) {
      dispatched.push_back(wParam);
      if (wParam == 2) CloseForm(form, 3);
      *answer = 0;
      return true;
    }
    return false;
  };
  bool focusTaken = false;
  StubCreationHandler = [&](HWND created, void*) {
    form = created;
    // After the form's controls have had the focus.
    SetFocus(focus.get());
    // GoogleTest's ASSERT macros need a function that returns void, and this handler returns int,
    // so the outcome is kept and asserted after the loop.
    focusTaken = GetFocus() == focus.get();
    PostMessageA(probe.get(), ProbeMessage, 1, 0);  // consumed by the focus window
    PostMessageA(probe.get(), ProbeMessage, 2, 0);  // dispatched: closes the form
    return 0;
  };

  EXPECT_EQ(3, ShowYFMForm(nullptr, 1, 0));

  ASSERT_TRUE(focusTaken);
  EXPECT_EQ((std::vector<WPARAM>{1, 2}), offered);
  EXPECT_EQ((std::vector<WPARAM>{2}), dispatched);
  EXPECT_TRUE(offeredTheLoopsOwnMessage);
}

TEST_F(ShowFormTest, TheLoopLetsTheActiveWindowTakeItsDialogKeysBeforeDispatching) {
  WindowGuard active(CreateTestWindow(nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE));
  HWND edit = CreateChild(active.get(), "Edit", WS_TABSTOP);
  HWND button = CreateChild(active.get(), "Button", WS_TABSTOP);
  WindowGuard probe(CreateTestWindow(nullptr));
  NameHandle(edit, "edit");
  MessageLog messages({WM_KEYDOWN});
  messages.Watch(edit);
  HWND form = nullptr;
  HWND activeDuringLoop = nullptr, focusDuringLoop = nullptr;
  // Focus and activation are read while the loop still runs, before closing the form can change
  // either.
  OnProbe([&](HWND, WPARAM) {
    activeDuringLoop = GetActiveWindow();
    focusDuringLoop = GetFocus();
    CloseForm(form, 1);
  });
  StubCreationHandler = [&](HWND created, void*) {
    form = created;
    SetFocus(edit);  // makes its window the active one
    // Posted messages come out in order, so the tab key is handled before the probe looks. The
    // button is the next child with WS_TABSTOP, hence the place where the focus should land.
    PostMessageA(edit, WM_KEYDOWN, VK_TAB, 0);
    PostMessageA(probe.get(), ProbeMessage, 0, 0);
    return 0;
  };

  EXPECT_EQ(1, ShowYFMForm(nullptr, 1, 0));

  // The tab key moved the focus within the active window and never reached the edit as a key.
  EXPECT_EQ(active.get(), activeDuringLoop);
  EXPECT_EQ(button, focusDuringLoop);
  EXPECT_SEQUENCE(messages.Rows, std::vector<MessageRow>{});
}

TEST_F(ShowFormTest, PreTranslateHookAnswersWhatTheFocusAnswersAndZeroWithoutFocus) {
  WindowGuard focus(CreateTestWindow(nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE));
  MSG message{};
  const MSG* offered = nullptr;
  TestWindowHandler = [&](HWND, UINT number, WPARAM, LPARAM lParam, LRESULT* answer) {
    if (number != PreTranslateMsg) return false;
    offered = reinterpret_cast<const MSG*>(lParam);
    *answer = 7;
    return true;
  };
  const struct {
    const char* Name;
    HWND Focus;
    LRESULT Answer;
  } rows[] = {{"focus on a window answering 7", focus.get(), 7}, {"no focus", nullptr, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    // Cleared for each row; otherwise the row without focus would still see the pointer recorded
    // by the row before it.
    offered = nullptr;
    SetFocus(row.Focus);
    ASSERT_EQ(row.Focus, GetFocus());
    // An answer of 7 rather than 1 shows that the focus window's result is passed on unchanged,
    // not reduced to true or false.
    EXPECT_EQ(row.Answer, PreTranslateHook(&message));
    // Comparing addresses shows that the focus window receives the caller's own MSG and not a
    // copy.
    EXPECT_EQ(row.Focus != nullptr ? &message : nullptr, offered);
  }
}

TEST_F(ShowFormTest, CloseFormOnAHandleThatIsNoWindowChangesNothing) {
  HWND destroyed = MakeForm();
  DestroyWindow(destroyed);
  // Destroying the form posts a quit message although no loop is running, so it is cleared here.
  DrainQueue();
  const struct {
    const char* Name;
    HWND Form;
  } rows[] = {{"destroyed form", destroyed}, {"null handle", nullptr}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    // A value other than the 7 passed below, so a code recorded for a handle that is no window
    // would show.
    FormCloseCode = 42;
    CallLog log({Hooked::DestroyWindow, Hooked::EnableWindow, Hooked::SetActiveWindow});
    CloseForm(row.Form, 7);
    EXPECT_EQ(42, FormCloseCode);
    EXPECT_SEQUENCE(log.Calls, std::vector<Call>{});
  }
}

TEST_F(ShowFormTest, CloseFormGivesAModalParentBackBeforeDestroyingAndRecordsTheCodeAfter) {
  WindowGuard parent(CreateTestWindow(nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE));
  WindowGuard bystander(CreateTestWindow(nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE));
  NameHandle(parent.get(), "parent");
  NameHandle(bystander.get(), "bystander");
  const struct {
    const char* Name;
    std::int32_t IsModal;
    bool ParentStored;
    bool ParentEnabledAfter;
  } rows[] = {
      {"modal with a parent: parent enabled and activated", 1, true, true},
      {"not modal: a stored parent stays disabled", 0, true, false},
      {"modal without a parent: no other window touched", 1, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    HWND form = MakeForm();
    NameHandle(form, "form");
    WindowRecord* record = FindWindowRecord(form);
    ASSERT_NE(record, nullptr);
    record->IsModal = row.IsModal;
    record->ModalParent = row.ParentStored ? parent.get() : nullptr;
    // Every row starts with the parent disabled and the bystander active, so any change seen
    // afterwards comes from CloseForm.
    EnableWindow(parent.get(), FALSE);
    SetActiveWindow(bystander.get());
    ASSERT_EQ(bystander.get(), GetActiveWindow());
    FormCloseCode = 2;
    std::int32_t codeDuringDestroy = -1;
    MessageLog messages({});
    messages.Watch(form);
    // Samples the stored code in the middle of destruction. It must still be the old 2, as 9 is
    // recorded only once DestroyWindow has returned. The handler answers false so that the form
    // still processes the message itself.
    messages.Intercept = [&codeDuringDestroy](HWND, UINT message, WPARAM, LPARAM, LRESULT*) {
      if (message == WM_DESTROY) codeDuringDestroy = FormCloseCode;
      return false;
    };
    // Opened after the setup, whose own EnableWindow and SetActiveWindow calls would otherwise
    // appear in the list.
    CallLog log({Hooked::DestroyWindow, Hooked::EnableWindow, Hooked::SetActiveWindow});

    CloseForm(form, 9);

    std::vector<Call> expected;
    // The parent is enabled before it is activated, and both come before the destruction. When an
    // active window goes away Windows picks another to activate, and a disabled parent would be
    // passed over.
    if (row.ParentEnabledAfter) {
      expected.push_back(MakeCall("EnableWindow", parent.get(), TRUE));
      expected.push_back(MakeCall("SetActiveWindow", parent.get()));
    }
    expected.push_back(MakeCall("DestroyWindow", form));
    EXPECT_SEQUENCE(log.Calls, expected);
    EXPECT_FALSE(IsWindow(form));
    EXPECT_EQ(2, codeDuringDestroy);
    EXPECT_EQ(9, FormCloseCode);
    EXPECT_EQ(row.ParentEnabledAfter, IsWindowEnabled(parent.get()) != FALSE);
    EXPECT_EQ(row.ParentEnabledAfter ? parent.get() : bystander.get(), GetActiveWindow());
    DrainQueue();
  }
}

TEST_F(ShowFormTest, AppMainRunsTheFormOnceAndAnswersZeroWhateverCodeClosedIt) {
  for (std::int32_t closeCode : {1, 9}) {
    SCOPED_TRACE("closed with " + std::to_string(closeCode));
    // These globals are set to wrong values first, so the checks below prove that AppMain fills
    // them in itself.
    Picture1Id = 0;
    AppInstance = nullptr;
    StubCreationHandlerCalls = 0;
    // Starts non-null so that the null seen later must have come from the creation call.
    void* createParams = reinterpret_cast<void*>(1);
    StubCreationHandler = [&](HWND form, void* params) {
      createParams = params;
      CloseForm(form, closeCode);
      return 0;
    };

    // The close code ends inside AppMain: closing with 9 gives the same 0 as closing with 1.
    EXPECT_EQ(0, AppMain(GetModuleHandleA(nullptr), nullptr, "", SW_SHOWDEFAULT));

    EXPECT_EQ(1, StubCreationHandlerCalls);
    EXPECT_EQ(nullptr, createParams);
    EXPECT_EQ(1000, Picture1Id);
    EXPECT_EQ(GetModuleHandleA(nullptr), AppInstance);
    EXPECT_EQ(0, FormCloseCode);
  }
}

TEST_F(ShowFormTest, TheCommandLineTailFollowsTheProgramNameAndItsBlanks) {
  // An unquoted name ends at the first blank, a quoted one at its closing quote, even with no
  // blank after it. Blanks before the tail are skipped but those inside it stay, as in "a b". A
  // line that starts with blanks has an empty name, so the rest is all tail.
  const struct {
    const char* Line;
    const char* Tail;
  } rows[] = {
      {"prog.exe", ""},
      {"prog.exe a b", "a b"},
      {"prog.exe   \t a", "a"},
      {"\"C:\\Program Files\\prog.exe\" /x", "/x"},
      {"\"C:\\Program Files\\prog.exe\"", ""},
      {"\"quoted\"next word", "next word"},
      {"\"unclosed quote runs to the end", ""},
      {"\"\" after empty quotes", "after empty quotes"},
      {"", ""},
      {"  leading blank", "leading blank"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string("command line [") + row.Line + "]");
    EXPECT_EQ(std::string(row.Tail), std::string(CommandLineTail(row.Line)));
  }
}

}  // namespace
