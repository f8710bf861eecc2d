// ControlSubclassProc on real "Static" and "Edit" controls: what reaches the previous procedure,
// the selection and LastFocusedControl on WM_SETFOCUS, and the clean-up on WM_DESTROY.
#include <gtest/gtest.h>

#include <string>

#include "app.h"
#include "forms.h"
#include "forms_support.h"
#include "window_record.h"

namespace {

const char* const ControlClasses[] = {"Static", "Edit"};

WindowRecord* RecordOf(HWND window) {
  return FindWindowRecord(window);
}

TEST(ControlSubclassProc, PassesEveryMessageOnUnchanged) {
  for (const char* className : ControlClasses) {
    SCOPED_TRACE(className);
    WindowGuard form(CreateTestForm({}));
    HWND control = CreateChild(className, form.Handle, 0, 1, "hello");
    SubclassControl(control, true);
    MSG pending = {};
    struct Row {
      UINT Message;
      WPARAM WParam;
      LPARAM LParam;
      LRESULT Answer;  // what the class (or the recorder) answers
    };
    const Row rows[] = {
        {RecorderAnsweredMessage, 1, 2, RecorderAnswer},
        {WM_USER + 3, 0xFFFFFFFF, static_cast<LPARAM>(0x80000000), 0},
        {WM_KEYUP, VK_SHIFT, static_cast<LPARAM>(0xC02A0001), 0},
        {WM_MOUSEMOVE, MK_SHIFT, MAKELPARAM(7, 9), 0},
        {WM_NULL, 0, 0, 0},
        {WM_GETTEXTLENGTH, 0, 0, 5},
        // The loop's offer of a message: neither class knows it, so the loop goes on with it.
        {PreTranslateMsg, 0, reinterpret_cast<LPARAM>(&pending), 0},
    };
    std::vector<ReceivedMessage> expected;
    Received.clear();
    for (const Row& row : rows) {
      SCOPED_TRACE(testing::Message() << "message 0x" << std::hex << row.Message);
      EXPECT_EQ(row.Answer, SendMessageA(control, row.Message, row.WParam, row.LParam));
      expected.push_back({control, row.Message, row.WParam, row.LParam});
    }
    ExpectMessages(expected, Received);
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
    WindowGuard form(CreateTestForm({}));
    HWND other = CreateChild("Static", form.Handle, 0, 2);
    HWND control = CreateChild(row.ClassName, form.Handle, 0, 1, "hello world");
    WindowRecord* record = SubclassControl(control, true);
    record->SelectAllOnFocus = row.SelectAllOnFocus;
    SendMessageA(control, EM_SETSEL, 2, 4);  // a selection for EM_SETSEL to change

    Received.clear();
    EXPECT_EQ(0, SendMessageA(control, WM_SETFOCUS, reinterpret_cast<WPARAM>(other), 0));
    ExpectMessages({{control, EM_SETSEL, row.SelWParam, row.SelLParam},
                    {control, WM_SETFOCUS, reinterpret_cast<WPARAM>(other), 0}},
                   Received);
    EXPECT_EQ(control, RecordOf(form.Handle)->LastFocusedControl);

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
    HWND levels[3] = {form.Handle, nullptr, nullptr};
    HWND parent = form.Handle;
    for (int i = 1; i <= row.Containers; ++i) {
      parent = CreateChild("Static", parent, 0, 10 + i);
      // Every container has a record of its own, so the test sees which one is chosen.
      SetPropA(parent, ::RecordProperty,
               HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(WindowRecord)));
      levels[i] = parent;
    }
    HWND control = CreateChild("Edit", parent, 0, 1);
    SubclassControl(control, false);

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
  HWND first = CreateChild("Edit", form.Handle, WS_TABSTOP, 1);
  HWND second = CreateChild("Static", form.Handle, WS_TABSTOP | SS_NOTIFY, 2);
  SubclassControl(first, false);
  SubclassControl(second, false);
  const HWND order[] = {first, second, first};
  for (HWND target : order) {
    SetFocus(target);
    EXPECT_EQ(target, RecordOf(form.Handle)->LastFocusedControl);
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
    WindowGuard form(CreateTestForm({}));
    HWND control = CreateChild(row.ClassName, form.Handle, 0, 1);
    WindowRecord* record = SubclassControl(control, true);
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

    HeapWatch heap;
    ASSERT_TRUE(heap.Installed());
    Received.clear();
    EXPECT_EQ(0, SendMessageA(control, WM_DESTROY, 0x11, 0x22));

    ExpectMessages({{control, WM_DESTROY, 0x11, 0x22}}, Received);
    EXPECT_EQ(nullptr, GetPropA(control, ::RecordProperty));
    EXPECT_EQ(nullptr, GetPropA(control, TagProperty));
    EXPECT_EQ(nullptr, GetPropA(control, TagProperty2));
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(RecorderProc), GetWindowLongPtrA(control, GWLP_WNDPROC));
    EXPECT_TRUE(WasFreed(record));
    EXPECT_EQ(row.Tag, WasFreed(tag));
    EXPECT_EQ(row.Tag2, WasFreed(tag2));
    EXPECT_FALSE(WasFreed(nullptr));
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
    HWND form = CreateTestForm({});
    HWND recorded = CreateChild(className, form, 0, 1);
    SubclassControl(recorded, true);
    HWND plain = CreateChild(className, form, 0, 2);
    const LONG_PTR classProc = GetClassLongPtrA(plain, GCLP_WNDPROC);
    WindowRecord* plainRecord = SubclassControl(plain, false);
    EXPECT_EQ(classProc, reinterpret_cast<LONG_PTR>(plainRecord->PrevWindowProc));
    EXPECT_EQ(0, SendMessageA(plain, WM_DESTROY, 0, 0));
    EXPECT_EQ(classProc, GetWindowLongPtrA(plain, GWLP_WNDPROC)) << "the class procedure is back";

    Received.clear();
    RecorderNcDestroy = {};
    DestroyWindow(form);
    ASSERT_GE(Received.size(), 2u);
    EXPECT_EQ(static_cast<UINT>(WM_DESTROY), Received.front().Message);
    EXPECT_EQ(static_cast<UINT>(WM_NCDESTROY), Received.back().Message);
    EXPECT_TRUE(RecorderNcDestroy.Seen);
    EXPECT_FALSE(RecorderNcDestroy.HasRecord);
    EXPECT_FALSE(RecorderNcDestroy.HasTag);
    EXPECT_FALSE(RecorderNcDestroy.HasTag2);
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(RecorderProc), RecorderNcDestroy.WindowProc);
  }
}

// Without a record there is nothing to release and no previous procedure: WM_DESTROY is answered
// 0 and goes nowhere, and any other message gets the default processing.
TEST(ControlSubclassProc, TakesTheDefaultPathWithoutARecord) {
  WindowGuard form(CreateTestForm({}));
  HWND control = CreateChild("Static", form.Handle, 0, 1, "hello");
  SubclassControl(control, true);
  HeapFree(GetProcessHeap(), 0, RemovePropA(control, ::RecordProperty));

  Received.clear();
  EXPECT_EQ(0, SendMessageA(control, WM_DESTROY, 0, 0));
  EXPECT_EQ(5, SendMessageA(control, WM_GETTEXTLENGTH, 0, 0));
  EXPECT_EQ(0, SendMessageA(control, RecorderAnsweredMessage, 0, 0));
  EXPECT_TRUE(Received.empty());
  EXPECT_EQ(reinterpret_cast<LONG_PTR>(ControlSubclassProc),
            GetWindowLongPtrA(control, GWLP_WNDPROC));
  EXPECT_NE(nullptr, GetPropA(control, TagProperty)) << "the tags are left alone";
  ReleaseTagProperties(control);
}

}  // namespace
