// The form's creation and destruction steps: the record and tags it starts with, what the
// creation handler's answer does, and what its WM_DESTROY releases, removes and posts.
#include <string>
#include <utility>

#include "app_fixture.h"
#include "call_log.h"
#include "message_log.h"

namespace {

using FormLifecycleTest = AppShellTest;

// The stub handler copies what it can see while the form is still being created, because the
// record and the tags could change before ShowYFMForm returns. The checks afterwards compare that
// copy with the logged allocation and with the record the finished form still has.
TEST_F(FormLifecycleTest, TheCreationHandlerFindsAFreshRecordTwoEmptyTagsAndTheUserData) {
  struct Seen {
    const WindowRecord* Record = nullptr;
    // Starts at a value the record must not show, as does the parent handle below. The expected 0
    // and null can therefore only come from a record that was really read.
    std::int32_t IsModal = -1;
    HWND ModalParent = reinterpret_cast<HWND>(1);
    std::string Tag, Tag2;
    void* CreateParams = nullptr;
  } seen;
  StubCreationHandler = [&seen](HWND form, void* createParams) {
    seen.Record = FindWindowRecord(form);
    if (seen.Record != nullptr) {
      seen.IsModal = seen.Record->IsModal;
      seen.ModalParent = seen.Record->ModalParent;
    }
    for (auto [property, text] :
         {std::pair{"FF_TAGPROPERTY", &seen.Tag}, std::pair{"FF_TAGPROPERTY2", &seen.Tag2}}) {
      if (auto* block = static_cast<const char*>(GetPropA(form, property))) {
        // The length comes from the heap block and not from a terminator. A one-byte block holding
        // zero gives a string of one NUL, while a missing property leaves the string empty, so the
        // two cases stay apart.
        text->assign(block, HeapSize(GetProcessHeap(), 0, block));
      }
    }
    seen.CreateParams = createParams;
    return 0;
  };
  // Has to be set up before the form is made, since the first logged allocation is expected to be
  // the record's.
  CallLog log({Hooked::HeapAlloc});

  WindowGuard form(reinterpret_cast<HWND>(ShowYFMForm(nullptr, 0, 0x5A5A)));

  EXPECT_EQ(1, StubCreationHandlerCalls);
  ASSERT_NE(seen.Record, nullptr);
  EXPECT_EQ(FindWindowRecord(form.get()), seen.Record);
  ASSERT_GE(log.Calls.size(), 1u);
  EXPECT_EQ(MakeCall("HeapAlloc", GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(WindowRecord)),
            log.Calls[0])
      << "the record is the first block, zero-filled";
  // Ties the logged block to the record: the address the allocation returned is the one the
  // handler found through the window.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(seen.Record), log.Calls[0].Result);
  EXPECT_EQ(0, seen.IsModal);
  EXPECT_EQ(nullptr, seen.ModalParent);
  EXPECT_EQ(std::string(1, '\0'), seen.Tag);
  EXPECT_EQ(std::string(1, '\0'), seen.Tag2);
  EXPECT_EQ(reinterpret_cast<void*>(0x5A5A), seen.CreateParams);
}

TEST_F(FormLifecycleTest, TheCreationHandlersAnswerDecidesWhetherTheDefaultProcessingRuns) {
  const struct {
    const char* Name;
    std::int32_t Answer;
    bool DefaultRuns;
    bool FormCreated;
  } rows[] = {
      {"0: default processing, form created", 0, true, true},
      {"5: answered as it is, form created", 5, false, true},
      {"-1: answered as it is, creation fails", -1, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    // The lambda holds the row by reference, which is enough because the form is created within
    // the same pass of the loop.
    StubCreationHandler = [&row](HWND, void*) { return row.Answer; };
    CallLog log({Hooked::DefWindowProcA});
    WindowGuard form(MakeForm());
    bool defaultCreate = false;
    for (const Call& call : log.Of("DefWindowProcA")) {
      // Creation brings other messages to DefWindowProcA too, so only a call whose second argument
      // is WM_CREATE counts.
      if (call.Args[1] == WM_CREATE) defaultCreate = true;
    }
    EXPECT_EQ(row.DefaultRuns, defaultCreate);
    // An answer of -1 to WM_CREATE makes Windows destroy the window and creation return null, for
    // which IsWindow is false. An answer of 5 skips the default processing but still leaves a
    // form.
    EXPECT_EQ(row.FormCreated, IsWindow(form.get()) != FALSE);
  }
}

TEST_F(FormLifecycleTest, WithoutMemoryForTheRecordCreationFailsBeforeTheCreationHandler) {
  CallLog log({Hooked::HeapAlloc});
  // Only a request of exactly the record's size fails. Other allocations during creation go
  // through, so the failure can be put down to the record alone.
  log.FailHeapAlloc = [](SIZE_T size) { return size == sizeof(WindowRecord); };
  HWND form = MakeForm();
  EXPECT_EQ(nullptr, form);
  EXPECT_EQ(0, StubCreationHandlerCalls);
  ASSERT_GE(log.Calls.size(), 1u);
  EXPECT_EQ(MakeCall("HeapAlloc", GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(WindowRecord)),
            log.Calls[0]);
}

// WM_DESTROY is sent by hand, so the window outlives it and its properties can still be asked for
// afterwards. The log then holds the releases of this one step.
TEST_F(FormLifecycleTest, DestroyReleasesRecordBrushAcceleratorsAndTagsAndPostsTheQuit) {
  WindowGuard form(MakeForm());
  WindowRecord* record = FindWindowRecord(form.get());
  ASSERT_NE(record, nullptr);
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  ACCEL accel{FVIRTKEY, 'A', 1};
  HACCEL table = CreateAcceleratorTableA(&accel, 1);
  // Both handles are put straight into the record, so that the destroy step has a live brush and a
  // live table to release.
  record->BackBrush = brush;
  record->AcceleratorTable = table;
  // The tag blocks are read now because their properties are gone after the message, and the
  // expected HeapFree calls need the addresses.
  void* tag = GetPropA(form.get(), "FF_TAGPROPERTY");
  void* tag2 = GetPropA(form.get(), "FF_TAGPROPERTY2");
  NameHandle(record, "record");
  NameHandle(brush, "brush");
  NameHandle(tag, "tag block");
  NameHandle(tag2, "tag2 block");
  NameHandle(GetProcessHeap(), "process heap");
  // Only the difference counts, so quits posted earlier do not disturb the check.
  const std::uint32_t quitsBefore = FormQuitsPosted;

  // The form's own step alone; its controls are not part of it.
  CallLog log({Hooked::HeapFree, Hooked::DeleteObject, Hooked::DefWindowProcA});
  EXPECT_EQ(0, SendMessageA(form.get(), WM_DESTROY, 0, 0));

  // The order is part of the promise: the brush goes while the record that holds its handle still
  // exists, then the record, then the two tags. DefWindowProcA is hooked but absent here, so the
  // form must answer WM_DESTROY without the default processing.
  EXPECT_SEQUENCE(log.Calls, (std::vector<Call>{
                                 MakeCall("DeleteObject", brush),
                                 MakeCall("HeapFree", GetProcessHeap(), 0, record),
                                 MakeCall("HeapFree", GetProcessHeap(), 0, tag),
                                 MakeCall("HeapFree", GetProcessHeap(), 0, tag2),
                             }));
  EXPECT_EQ(0u, GetObjectType(brush)) << "the brush is deleted";
  // Destroying the table is not among the hooked calls, so it is checked by its effect. With no
  // destination the function returns the number of entries, which would be 1 while the table
  // lived.
  EXPECT_EQ(0, CopyAcceleratorTableA(table, nullptr, 0)) << "the accelerator table is destroyed";
  EXPECT_EQ(nullptr, GetPropA(form.get(), "FF_PTR"));
  EXPECT_EQ(nullptr, GetPropA(form.get(), "FF_TAGPROPERTY"));
  EXPECT_EQ(nullptr, GetPropA(form.get(), "FF_TAGPROPERTY2"));
  EXPECT_TRUE(TakeQuitMessage());
  EXPECT_EQ(quitsBefore + 1, FormQuitsPosted);
}

// WM_NCDESTROY is the last message a window gets, so a property still present then would never be
// removed by the form. The flag tells three nulls that were read from three that were never filled
// in.
TEST_F(FormLifecycleTest, AfterTheRealDestructionNoPropertyIsLeftByWmNcDestroy) {
  HWND form = MakeForm();
  struct {
    bool Checked = false;
    HANDLE Record = nullptr, Tag = nullptr, Tag2 = nullptr;
  } left;
  MessageLog messages({});
  messages.Watch(form);
  messages.Intercept = [&left](HWND window, UINT message, WPARAM, LPARAM, LRESULT*) {
    if (message == WM_NCDESTROY) {
      left.Checked = true;
      left.Record = GetPropA(window, "FF_PTR");
      left.Tag = GetPropA(window, "FF_TAGPROPERTY");
      left.Tag2 = GetPropA(window, "FF_TAGPROPERTY2");
    }
    return false;
  };
  CloseForm(form, 1);
  ASSERT_TRUE(left.Checked);
  EXPECT_EQ(nullptr, left.Record);
  EXPECT_EQ(nullptr, left.Tag);
  EXPECT_EQ(nullptr, left.Tag2);
}

BOOL CALLBACK FindRecordProperty(HWND, LPSTR name, HANDLE, ULONG_PTR found) {
  // A property may be named by an atom, in which case the name is a small number and not a pointer
  // to text. The first test keeps lstrcmpA from reading through it. The flag is only ever set
  // here, so the caller has to clear it first.
  if (!IS_INTRESOURCE(name) && lstrcmpA(name, "FF_PTR") == 0)
    *reinterpret_cast<bool*>(found) = true;
  return TRUE;
}

// GetPropA answers null both for a missing property and for one that holds null. The test
// therefore lists the properties by name to see whether FF_PTR is really gone.
TEST_F(FormLifecycleTest, DestroyWithoutARecordStillRemovesThePropertyAndPostsTheQuit) {
  HWND form = MakeForm();
  // The record goes, the property stays with a null value: the lookup now finds no record.
  HeapFree(GetProcessHeap(), 0, FindWindowRecord(form));
  SetPropA(form, "FF_PTR", nullptr);

  // Starts as true and is cleared just before the listing, so the test also fails if WM_NCDESTROY
  // is never seen.
  bool propertyListed = true;
  MessageLog messages({});
  messages.Watch(form);
  messages.Intercept = [&propertyListed](HWND window, UINT message, WPARAM, LPARAM, LRESULT*) {
    if (message == WM_NCDESTROY) {
      propertyListed = false;
      EnumPropsExA(window, FindRecordProperty, reinterpret_cast<LPARAM>(&propertyListed));
    }
    return false;
  };
  DestroyWindow(form);

  EXPECT_FALSE(propertyListed) << "FF_PTR is removed also when it held no record";
  EXPECT_TRUE(TakeQuitMessage());
}

// Windows sends WM_DESTROY to a parent before its children. A child's handler that looks up the
// form's record at that point must find nothing, and not a pointer to freed memory.
TEST_F(FormLifecycleTest, TheFormIsDestroyedBeforeItsChildrenAndHasLetGoOfItsRecordByThen) {
  HWND form = MakeForm();
  HWND child = CreateChild(form, "Static");
  HWND grandchild = CreateChild(child, "Static");
  NameHandle(form, "form");
  NameHandle(child, "child");
  NameHandle(grandchild, "grandchild");

  // A non-null start value, so that the final null proves the child's WM_DESTROY was seen and the
  // property was read.
  HANDLE formRecordSeenByChild = reinterpret_cast<HANDLE>(1);
  MessageLog messages({WM_DESTROY});
  messages.Watch(form);
  messages.Watch(child);
  messages.Watch(grandchild);
  messages.Intercept = [&](HWND window, UINT message, WPARAM, LPARAM, LRESULT*) {
    if (window == child && message == WM_DESTROY) {
      formRecordSeenByChild = GetPropA(form, "FF_PTR");
    }
    return false;
  };
  CloseForm(form, 1);

  EXPECT_SEQUENCE(messages.Rows, (std::vector<MessageRow>{
                                     {form, WM_DESTROY, 0, 0},
                                     {child, WM_DESTROY, 0, 0},
                                     {grandchild, WM_DESTROY, 0, 0},
                                 }));
  EXPECT_EQ(nullptr, formRecordSeenByChild);
}

}  // namespace
