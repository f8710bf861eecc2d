// ControlSubclassProc on real "Static" and "Edit" controls: what reaches the previous procedure,
// the selection and LastFocusedControl on WM_SETFOCUS, and the clean-up on WM_DESTROY.
#include <gtest/gtest.h>

#include <string>

#include "forms.h"
#include "call_log.h"
#include "form_fixture.h"
#include "message_log.h"
#include "test_windows.h"
#include "app_records.h"

namespace {

const char* const ControlClasses[] = {"Static", "Edit"};

WindowRecord* RecordOf(HWND window) {
  return FindWindowRecord(window);
}

TEST(ControlSubclassProc, PassesEveryMessageOnUnchanged) {
  for (const char* className : ControlClasses) {
    SCOPED_TRACE(className);
    MessageLog log;
    AnswerTestMessage(log);
    WindowGuard form(CreateTestForm({}));
    HWND control = CreateChild(form.get(), className, 0, 1, "hello");
    NameHandle(control, "control");
    log.Watch(control);
    SubclassControl(control);
    MSG pending = {};
    struct Row {
      UINT Message;
      WPARAM WParam;
      LPARAM LParam;
      LRESULT Answer;  // what the class (or the recorder) answers
    };
    const Row rows[] = {
        {TestMessage, 1, 2, TestMessageAnswer},
        {WM_USER + 3, 0xFFFFFFFF, static_cast<LPARAM>(0x80000000), 0},
        {WM_KEYUP, VK_SHIFT, static_cast<LPARAM>(0xC02A0001), 0},
        {WM_MOUSEMOVE, MK_SHIFT, MAKELPARAM(7, 9), 0},
        {WM_NULL, 0, 0, 0},
        {WM_GETTEXTLENGTH, 0, 0, 5},
        // The loop's offer of a message: neither class knows it, so the loop goes on with it.
        {PreTranslateMsg, 0, reinterpret_cast<LPARAM>(&pending), 0},
    };
    std::vector<MessageRow> expected;
    log.Rows.clear();
    for (const Row& row : rows) {
      SCOPED_TRACE(testing::Message() << "message 0x" << std::hex << row.Message);
      EXPECT_EQ(row.Answer, SendMessageA(control, row.Message, row.WParam, row.LParam));
      expected.push_back({control, row.Message, row.WParam, row.LParam});
    }
    EXPECT_SEQUENCE(log.Rows, expected);
  }
}

TEST(ControlSubclassProc, SetsTheSelectionOnFocus) {
  struct Row {
    const char* ClassName;
    std::int32_t SelectAllOnFocus;
    WPARAM SelWParam;
    LPARAM SelLParam;
  };
  const Row rows[] = {
      {"Static", 0, static_cast<WPARAM>(-1), 0},
      {"Static", 1, 0, -1},
      {"Edit", 0, static_cast<WPARAM>(-1), 0},
      {"Edit", 1, 0, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message()
                 << row.ClassName << ", SelectAllOnFocus " << row.SelectAllOnFocus);
    MessageLog log;
    WindowGuard form(CreateTestForm({}));
    HWND other = CreateChild(form.get(), "Static", 0, 2);
    HWND control = CreateChild(form.get(), row.ClassName, 0, 1, "hello world");
    NameHandle(other, "other");
    NameHandle(control, "control");
    log.Watch(control);
    WindowRecord* record = SubclassControl(control);
    record->SelectAllOnFocus = row.SelectAllOnFocus;
    SendMessageA(control, EM_SETSEL, 2, 4);  // a selection for EM_SETSEL to change

    log.Rows.clear();
    EXPECT_EQ(0, SendMessageA(control, WM_SETFOCUS, reinterpret_cast<WPARAM>(other), 0));
    EXPECT_SEQUENCE(log.Rows, (std::vector<MessageRow>{
                                  {control, EM_SETSEL, row.SelWParam, row.SelLParam},
                                  {control, WM_SETFOCUS, reinterpret_cast<WPARAM>(other), 0}}));
    EXPECT_EQ(control, RecordOf(form.get())->LastFocusedControl);

    if (std::string(row.ClassName) == "Edit") {
      DWORD start = 0;
      DWORD end = 0;
      SendMessageA(control, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                   reinterpret_cast<LPARAM>(&end));
      if (row.SelectAllOnFocus != 0) {
        EXPECT_EQ(0u, start);
        EXPECT_EQ(11u, end);
      } else {
        EXPECT_EQ(start, end) << "the selection is removed";
      }
    }
  }
}

// The control records itself in its form's record: the parent's, or the grandparent's when the
// parent is a child window itself; deeper nesting is not looked through.
TEST(ControlSubclassProc, RecordsTheFocusInItsFormsRecord) {
  struct Row {
    const char* Case;
    int Containers;
    int RecordedAt;  // 0: the form, 1: the outer container
  };
  const Row rows[] = {
      {"on the form", 0, 0},
      {"in a container", 1, 0},
      {"in a container in a container", 2, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Case);
    WindowGuard form(CreateTestForm({}));
    HWND levels[3] = {form.get(), nullptr, nullptr};
    HWND parent = form.get();
    for (int i = 1; i <= row.Containers; ++i) {
      parent = CreateChild(parent, "Static", 0, 10 + i);
      // Every container has a record of its own, so the test sees which one is chosen.
      SetPropA(parent, ::RecordProperty,
               HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(WindowRecord)));
      levels[i] = parent;
    }
    HWND control = CreateChild(parent, "Edit", 0, 1);
    SubclassControl(control);

    SetFocus(control);
    EXPECT_EQ(control, GetFocus());
    for (int i = 0; i <= row.Containers; ++i) {
      SCOPED_TRACE(testing::Message() << "level " << i);
      EXPECT_EQ(i == row.RecordedAt ? control : nullptr, RecordOf(levels[i])->LastFocusedControl);
    }
    for (int i = 1; i <= row.Containers; ++i) {
      HeapFree(GetProcessHeap(), 0, RemovePropA(levels[i], ::RecordProperty));
    }
  }
}

TEST(ControlSubclassProc, FollowsTheFocusBetweenControls) {
  WindowGuard form(CreateTestForm({}));
  HWND first = CreateChild(form.get(), "Edit", WS_TABSTOP, 1);
  HWND second = CreateChild(form.get(), "Static", WS_TABSTOP | SS_NOTIFY, 2);
  SubclassControl(first);
  SubclassControl(second);
  const HWND order[] = {first, second, first};
  for (HWND target : order) {
    SetFocus(target);
    EXPECT_EQ(target, RecordOf(form.get())->LastFocusedControl);
  }
}

// WM_DESTROY frees the record, its brush and the tag blocks, removes the properties, puts the
// previous procedure back and passes the message on to it; the font is left alone.
TEST(ControlSubclassProc, ReleasesTheControlsRecordOnDestroy) {
  struct Row {
    const char* ClassName;
    bool Tag;
    bool Tag2;
  };
  const Row rows[] = {
      {"Static", true, true},  {"Edit", true, true},   {"Static", false, true},
      {"Static", true, false}, {"Edit", false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message()
                 << row.ClassName << ", tag " << row.Tag << ", tag2 " << row.Tag2);
    MessageLog log;
    WindowGuard form(CreateTestForm({}));
    HWND control = CreateChild(form.get(), row.ClassName, 0, 1);
    NameHandle(control, "control");
    log.Watch(control);
    WindowRecord* record = SubclassControl(control);
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    record->BackBrush = brush;
    HFONT font = CreateFontA(-12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "DejaVu Sans");
    record->FontHandle = font;
    SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    void* tag = GetPropA(control, TagProperty);
    void* tag2 = GetPropA(control, TagProperty2);
    ASSERT_NE(nullptr, tag);
    ASSERT_NE(nullptr, tag2);
    // An absent block is a null property value, as a failed tag allocation leaves it.
    if (!row.Tag) HeapFree(GetProcessHeap(), 0, RemovePropA(control, TagProperty));
    if (!row.Tag2) HeapFree(GetProcessHeap(), 0, RemovePropA(control, TagProperty2));

    CallLog heap({Hooked::HeapFree});
    log.Rows.clear();
    EXPECT_EQ(0, SendMessageA(control, WM_DESTROY, 0x11, 0x22));

    EXPECT_SEQUENCE(log.Rows, (std::vector<MessageRow>{{control, WM_DESTROY, 0x11, 0x22}}));
    EXPECT_EQ(nullptr, GetPropA(control, ::RecordProperty));
    EXPECT_EQ(nullptr, GetPropA(control, TagProperty));
    EXPECT_EQ(nullptr, GetPropA(control, TagProperty2));
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(MessageLog::Procedure()),
              GetWindowLongPtrA(control, GWLP_WNDPROC));
    EXPECT_TRUE(heap.Freed(record));
    EXPECT_EQ(row.Tag, heap.Freed(tag));
    EXPECT_EQ(row.Tag2, heap.Freed(tag2));
    EXPECT_FALSE(heap.Freed(nullptr));
    EXPECT_EQ(0u, GetObjectType(brush)) << "the brush is deleted";
    LOGFONTA described = {};
    EXPECT_EQ(static_cast<int>(sizeof described), GetObjectA(font, sizeof described, &described))
        << "the font is still valid";
    EXPECT_EQ(-12, described.lfHeight);
    DeleteObject(font);
  }
}

// Destroyed with its form: the previous procedure is back before WM_NCDESTROY, which finds no
// properties; on a control subclassed straight over its class, that is the class procedure.
TEST(ControlSubclassProc, IsGoneWhenTheControlIsDestroyed) {
  for (const char* className : ControlClasses) {
    SCOPED_TRACE(className);
    MessageLog log;
    // What the recorder saw of its window when WM_NCDESTROY arrived.
    struct {
      bool Seen;
      bool HasRecord;
      bool HasTag;
      bool HasTag2;
      LONG_PTR WindowProc;
    } ncDestroy = {};
    log.Intercept = [&ncDestroy](HWND window, UINT message, WPARAM, LPARAM, LRESULT*) {
      if (message == WM_NCDESTROY) {
        ncDestroy = {true, GetPropA(window, ::RecordProperty) != nullptr,
                     GetPropA(window, TagProperty) != nullptr,
                     GetPropA(window, TagProperty2) != nullptr,
                     GetWindowLongPtrA(window, GWLP_WNDPROC)};
      }
      return false;
    };
    HWND form = CreateTestForm({});
    HWND recorded = CreateChild(form, className, 0, 1);
    log.Watch(recorded);
    SubclassControl(recorded);
    HWND plain = CreateChild(form, className, 0, 2);
    const LONG_PTR classProc = GetClassLongPtrA(plain, GCLP_WNDPROC);
    WindowRecord* plainRecord = SubclassControl(plain);
    EXPECT_EQ(classProc, reinterpret_cast<LONG_PTR>(plainRecord->PrevWindowProc));
    EXPECT_EQ(0, SendMessageA(plain, WM_DESTROY, 0, 0));
    EXPECT_EQ(classProc, GetWindowLongPtrA(plain, GWLP_WNDPROC)) << "the class procedure is back";

    log.Rows.clear();
    DestroyWindow(form);
    EXPECT_SEQUENCE(log.Rows, (std::vector<MessageRow>{{recorded, WM_DESTROY, 0, 0},
                                                       {recorded, WM_NCDESTROY, 0, 0}}));
    EXPECT_TRUE(ncDestroy.Seen);
    EXPECT_FALSE(ncDestroy.HasRecord);
    EXPECT_FALSE(ncDestroy.HasTag);
    EXPECT_FALSE(ncDestroy.HasTag2);
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(MessageLog::Procedure()), ncDestroy.WindowProc);
  }
}

// Without a record there is nothing to release and no previous procedure: WM_DESTROY is answered
// 0 and goes nowhere, and any other message gets the default processing.
TEST(ControlSubclassProc, TakesTheDefaultPathWithoutARecord) {
  MessageLog log;
  AnswerTestMessage(log);
  WindowGuard form(CreateTestForm({}));
  HWND control = CreateChild(form.get(), "Static", 0, 1, "hello");
  log.Watch(control);
  SubclassControl(control);
  HeapFree(GetProcessHeap(), 0, RemovePropA(control, ::RecordProperty));

  log.Rows.clear();
  EXPECT_EQ(0, SendMessageA(control, WM_DESTROY, 0, 0));
  EXPECT_EQ(5, SendMessageA(control, WM_GETTEXTLENGTH, 0, 0));
  EXPECT_EQ(0, SendMessageA(control, TestMessage, 0, 0));
  EXPECT_TRUE(log.Rows.empty());
  EXPECT_EQ(reinterpret_cast<LONG_PTR>(ControlSubclassProc),
            GetWindowLongPtrA(control, GWLP_WNDPROC));
  EXPECT_NE(nullptr, GetPropA(control, TagProperty)) << "the tags are left alone";
  ReleaseTagProperties(control);
}

}  // namespace
