// CreateFormControls on a test form that survives its creation: Picture1's creation values, its
// record and subclass procedure, the banner at the control's client size, and the first focus.
#include <gtest/gtest.h>

#include "forms.h"
#include "call_log.h"
#include "form_fixture.h"
#include "message_log.h"
#include "test_windows.h"
#include "app_records.h"

namespace {

constexpr int Picture1ControlId = 1000;

SIZE BitmapSize(HANDLE bitmap) {
  BITMAP described = {};
  EXPECT_EQ(static_cast<int>(sizeof described), GetObjectA(bitmap, sizeof described, &described));
  return {described.bmWidth, described.bmHeight};
}

class Picture1 : public testing::Test {
 protected:
  void SetUp() override {
    AppInstance = GetModuleHandleA(nullptr);
    Picture1Id = Picture1ControlId;
    ResetFontCache();
  }
  void TearDown() override { ReleaseFontCache(); }
};

TEST_F(Picture1, IsAFullFormSubclassedStaticWithTheBannerAndTheFocus) {
  std::vector<MessageRow> sent;
  HWND created = nullptr;
  {
    SentMessageLog watch;
    ASSERT_TRUE(watch.Installed());
    created = CreateTestForm(CreateFormControls);
    sent = watch.Rows;
  }
  WindowGuard form(created);
  ASSERT_NE(nullptr, form.get());
  HWND picture = GetDlgItem(form.get(), Picture1ControlId);
  ASSERT_NE(nullptr, picture);

  EXPECT_EQ(form.get(), GetParent(picture));
  RECT bounds = {};
  GetWindowRect(picture, &bounds);
  MapWindowPoints(HWND_DESKTOP, form.get(), reinterpret_cast<POINT*>(&bounds), 2);
  EXPECT_EQ(0, bounds.left);
  EXPECT_EQ(0, bounds.top);
  EXPECT_EQ(342, bounds.right - bounds.left);
  EXPECT_EQ(245, bounds.bottom - bounds.top);
  EXPECT_EQ(Picture1ControlId, GetDlgCtrlID(picture));
  EXPECT_EQ(0x5601010E, GetWindowLongA(picture, GWL_STYLE));
  EXPECT_EQ(0, GetWindowLongA(picture, GWL_EXSTYLE));
  EXPECT_EQ(0, GetWindowTextLengthA(picture));
  char className[16] = {};
  GetClassNameA(picture, className, sizeof className);
  EXPECT_STREQ("Static", className);
  EXPECT_EQ(reinterpret_cast<LONG_PTR>(ControlSubclassProc),
            GetWindowLongPtrA(picture, GWLP_WNDPROC));

  const WindowRecord* record = FindWindowRecord(picture);
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(GetClassLongPtrA(picture, GCLP_WNDPROC),
            reinterpret_cast<LONG_PTR>(record->PrevWindowProc));
  EXPECT_EQ(picture, record->WindowHandle);
  EXPECT_EQ(nullptr, record->FontHandle);
  EXPECT_EQ(0, record->UseCustomColours);
  // Every other field stays zero.
  EXPECT_EQ(0, record->IsModal);
  EXPECT_EQ(nullptr, record->ModalParent);
  EXPECT_EQ(nullptr, record->BackBrush);
  EXPECT_EQ(nullptr, record->LastFocusedControl);
  EXPECT_EQ(0u, record->TextColour);
  EXPECT_EQ(0, record->SelectAllOnFocus);
  EXPECT_EQ(0, record->TextColourIsSystem);
  EXPECT_EQ(0, record->BackColourIsSystem);
  EXPECT_EQ(0u, record->TextColourValue);
  EXPECT_EQ(0u, record->BackColourValue);
  EXPECT_EQ(nullptr, record->AcceleratorTable);

  for (const char* property : {TagProperty, TagProperty2}) {
    SCOPED_TRACE(property);
    const auto* tag = static_cast<const char*>(GetPropA(picture, property));
    ASSERT_NE(nullptr, tag);
    EXPECT_EQ('\0', tag[0]);
  }

  // The empty font specification makes no font, so the control keeps the system font.
  EXPECT_EQ(0, SendMessageA(picture, WM_GETFONT, 0, 0));
  ASSERT_EQ(2u, FontCacheCount);
  EXPECT_EQ(0u, FontCacheSpecs[1].Length);
  EXPECT_EQ(nullptr, FontCacheHandles[1]);

  const auto banner =
      reinterpret_cast<HANDLE>(SendMessageA(picture, STM_GETIMAGE, IMAGE_BITMAP, 0));
  ASSERT_NE(nullptr, banner);
  const SIZE size = BitmapSize(banner);
  EXPECT_EQ(342, size.cx);
  EXPECT_EQ(245, size.cy);

  EXPECT_EQ(picture, GetFocus());
  EXPECT_EQ(picture, FindWindowRecord(form.get())->LastFocusedControl);

  // What the control was sent: no WM_SETFONT, the banner once, and the focus once, with the
  // selection message that a static control ignores.
  const std::vector<MessageRow> toPicture = RowsTo(picture, sent);
  int fonts = 0;
  int images = 0;
  int focuses = 0;
  for (std::size_t i = 0; i < toPicture.size(); ++i) {
    const MessageRow& m = toPicture[i];
    if (m.Message == WM_SETFONT) ++fonts;
    if (m.Message == STM_SETIMAGE) {
      ++images;
      EXPECT_EQ(static_cast<WPARAM>(IMAGE_BITMAP), m.WParam);
      EXPECT_EQ(reinterpret_cast<LPARAM>(banner), m.LParam);
    }
    if (m.Message == WM_SETFOCUS) {
      // Sent while WM_SETFOCUS is handled, so it arrives right after it.
      ASSERT_LT(i + 1, toPicture.size());
      EXPECT_EQ(static_cast<UINT>(EM_SETSEL), toPicture[i + 1].Message);
      EXPECT_EQ(static_cast<WPARAM>(-1), toPicture[i + 1].WParam);
      EXPECT_EQ(0, toPicture[i + 1].LParam);
      ++focuses;
    }
  }
  EXPECT_EQ(0, fonts);
  EXPECT_EQ(1, images);
  EXPECT_EQ(1, focuses);

  MSG pending = {};
  EXPECT_EQ(0, SendMessageA(picture, PreTranslateMsg, 0, reinterpret_cast<LPARAM>(&pending)));
}

// The banner is loaded at the control's client size, whatever that is when the picture is set.
TEST_F(Picture1, LoadsTheBannerAtTheClientSize) {
  struct Row {
    int Width;
    int Height;
  };
  const Row rows[] = {{342, 245}, {100, 50}, {400, 300}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.Width << " x " << row.Height);
    const auto resize = [&row](HWND child) {
      if (GetDlgCtrlID(child) == Picture1ControlId) {
        SetWindowPos(child, nullptr, 0, 0, row.Width, row.Height, SWP_NOMOVE | SWP_NOZORDER);
      }
    };
    WindowGuard form(CreateTestForm(CreateFormControls, resize));
    HWND picture = GetDlgItem(form.get(), Picture1ControlId);
    ASSERT_NE(nullptr, picture);
    const auto banner =
        reinterpret_cast<HANDLE>(SendMessageA(picture, STM_GETIMAGE, IMAGE_BITMAP, 0));
    ASSERT_NE(nullptr, banner);
    const SIZE size = BitmapSize(banner);
    EXPECT_EQ(row.Width, size.cx);
    EXPECT_EQ(row.Height, size.cy);
    RECT client = {};
    GetClientRect(picture, &client);
    EXPECT_EQ(row.Width, client.right);
    EXPECT_EQ(row.Height, client.bottom);
  }
}

// A disabled Picture1 cannot take the focus: it goes to the next tab stop after it.
TEST_F(Picture1, HandsTheFocusOnWhenDisabled) {
  HWND first = nullptr;
  const auto createControls = [&first](HWND form) {
    first = CreateChild(form, "Button", WS_TABSTOP, 1, "first");
    CreateChild(form, "Edit", WS_TABSTOP, 2, "second");
    CreateFormControls(form);
  };
  const auto disable = [](HWND child) {
    if (GetDlgCtrlID(child) == Picture1ControlId) EnableWindow(child, FALSE);
  };
  WindowGuard form(CreateTestForm(createControls, disable));
  HWND picture = GetDlgItem(form.get(), Picture1ControlId);
  ASSERT_NE(nullptr, picture);
  EXPECT_FALSE(IsWindowEnabled(picture));

  EXPECT_EQ(GetNextDlgTabItem(form.get(), picture, FALSE), GetFocus());
  EXPECT_EQ(first, GetFocus()) << "after the last tab stop the order wraps to the first";
  EXPECT_EQ(nullptr, FindWindowRecord(form.get())->LastFocusedControl)
      << "only subclassed controls record themselves";
}

TEST_F(Picture1, FocusComesBackToIt) {
  HWND other = nullptr;
  const auto createControls = [&other](HWND form) {
    other = CreateChild(form, "Edit", WS_TABSTOP, 2);
    CreateFormControls(form);
  };
  WindowGuard form(CreateTestForm(createControls));
  HWND picture = GetDlgItem(form.get(), Picture1ControlId);
  WindowRecord* formRecord = FindWindowRecord(form.get());
  ASSERT_EQ(picture, GetFocus());
  ASSERT_EQ(picture, formRecord->LastFocusedControl);

  formRecord->LastFocusedControl = nullptr;
  SetFocus(other);
  EXPECT_EQ(nullptr, formRecord->LastFocusedControl);
  SetFocus(picture);
  EXPECT_EQ(picture, formRecord->LastFocusedControl);
}

// Without a record the control stays as created: its own procedure, no properties, no font, no
// picture, and the focus is not moved.
TEST_F(Picture1, StopsAfterCreationWhenTheRecordCannotBeAllocated) {
  CallLog heap({Hooked::HeapAlloc});
  int failRecordAllocations = 0;
  heap.FailHeapAlloc = [&failRecordAllocations](SIZE_T size) {
    return size == sizeof(WindowRecord) && failRecordAllocations > 0 && failRecordAllocations-- > 0;
  };
  const auto createControls = [&failRecordAllocations](HWND form) {
    failRecordAllocations = 1;  // the form's own record is already there
    CreateFormControls(form);
  };
  WindowGuard form(CreateTestForm(createControls));
  EXPECT_EQ(0, failRecordAllocations) << "the allocation was attempted";
  HWND picture = GetDlgItem(form.get(), Picture1ControlId);
  ASSERT_NE(nullptr, picture);
  EXPECT_EQ(GetClassLongPtrA(picture, GCLP_WNDPROC), GetWindowLongPtrA(picture, GWLP_WNDPROC));
  EXPECT_EQ(nullptr, GetPropA(picture, ::RecordProperty));
  EXPECT_EQ(nullptr, GetPropA(picture, TagProperty));
  EXPECT_EQ(nullptr, GetPropA(picture, TagProperty2));
  EXPECT_EQ(1u, FontCacheCount) << "no font was asked for";
  EXPECT_EQ(0, SendMessageA(picture, STM_GETIMAGE, IMAGE_BITMAP, 0));
  EXPECT_NE(picture, GetFocus());
  EXPECT_EQ(nullptr, FindWindowRecord(form.get())->LastFocusedControl);
}

// Destroying the form destroys Picture1, whose record and tag blocks are freed with it.
TEST_F(Picture1, LeavesNothingBehindWhenTheFormGoes) {
  HWND form = CreateTestForm(CreateFormControls);
  HWND picture = GetDlgItem(form, Picture1ControlId);
  ASSERT_NE(nullptr, picture);
  const void* record = GetPropA(picture, ::RecordProperty);
  const void* tag = GetPropA(picture, TagProperty);
  const void* tag2 = GetPropA(picture, TagProperty2);
  ASSERT_NE(nullptr, record);

  CallLog heap({Hooked::HeapFree});
  EXPECT_TRUE(DestroyWindow(form));
  EXPECT_FALSE(IsWindow(picture));
  EXPECT_TRUE(heap.Freed(record));
  EXPECT_TRUE(heap.Freed(tag));
  EXPECT_TRUE(heap.Freed(tag2));
}

}  // namespace
