// The record every window carries, as it is attached, and its two tag texts: the blocks they are
// stored in, how a tag replaces the one before it, and what happens on a handle that is no window.
#include <string>
#include <string_view>

#include "app_fixture.h"
#include "call_log.h"

namespace {

using TagSetter = void (*)(HWND, std::string_view);

struct TagKind {
  const char* Name;
  TagSetter Set;
  const char* Property;
};

const TagKind TagKinds[] = {
    {"SetTagProperty", SetTagProperty, "FF_TAGPROPERTY"},
    {"SetTagProperty2", SetTagProperty2, "FF_TAGPROPERTY2"},
};

std::string BlockBytes(const void* block, std::size_t size) {
  return std::string(static_cast<const char*>(block), size);
}

using RecordTest = AppShellTest;

TEST_F(RecordTest, AttachingGivesTheWindowAZeroFilledProcessHeapRecordOrNothing) {
  const struct {
    const char* Name;
    bool AllocationFails;
  } rows[] = {{"allocated", false}, {"allocation refused: nothing attached", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    WindowGuard window(CreateTestWindow(nullptr));
    CallLog log({Hooked::HeapAlloc});
    if (row.AllocationFails) log.FailHeapAlloc = [](SIZE_T) { return true; };

    WindowRecord* record = AttachWindowRecord(window.get());

    EXPECT_SEQUENCE(log.Calls,
                    (std::vector<Call>{MakeCall("HeapAlloc", GetProcessHeap(), HEAP_ZERO_MEMORY,
                                                sizeof(WindowRecord))}));
    EXPECT_EQ(record, GetPropA(window.get(), "FF_PTR"));
    if (row.AllocationFails) {
      EXPECT_EQ(nullptr, record);
    } else {
      ASSERT_NE(record, nullptr);
      EXPECT_EQ(std::string(sizeof(WindowRecord), '\0'), BlockBytes(record, sizeof(WindowRecord)));
      HeapFree(GetProcessHeap(), 0, RemovePropA(window.get(), "FF_PTR"));
    }
  }
}

using TagTest = AppShellTest;

TEST_F(TagTest, StoresTheTextUpToItsFirstNulInABlockOfItsLengthPlusAnyMissingNul) {
  using namespace std::string_literals;
  struct Row {
    const char* Name;
    std::string Text;
    std::string Block;  // the whole block, its size included
  };
  const Row rows[] = {
      {"empty text: one NUL", ""s, "\0"s},
      {"plain text gets a NUL", "abc"s, "abc\0"s},
      {"text ending in NUL gets no second one", "abc\0"s, "abc\0"s},
      {"a lone NUL", "\0"s, "\0"s},
      {"inner NUL: full length plus one, zero after it", "ab\0cd"s, "ab\0\0\0\0"s},
      {"inner and final NUL", "ab\0cd\0"s, "ab\0\0\0\0"s},
      {"code page 936 bytes kept as they are", "\xD0\xB6\xD4\xD8"s, "\xD0\xB6\xD4\xD8\0"s},
      {"long text is not cut", std::string(300, 'x'), std::string(300, 'x') + "\0"s},
  };
  WindowGuard window(CreateTestWindow(nullptr));
  HANDLE heap = GetProcessHeap();
  for (const TagKind& kind : TagKinds) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(kind.Name) + ": " + row.Name);
      kind.Set(window.get(), row.Text);
      void* block = GetPropA(window.get(), kind.Property);
      ASSERT_NE(block, nullptr);
      EXPECT_TRUE(HeapValidate(heap, 0, block));
      ASSERT_EQ(row.Block.size(), HeapSize(heap, 0, block));
      EXPECT_EQ(row.Block, BlockBytes(block, row.Block.size()));
    }
  }
}

TEST_F(TagTest, SettingAgainFreesTheOldBlockBeforeAllocatingTheNewAndLeavesTheOtherTag) {
  WindowGuard window(CreateTestWindow(nullptr));
  NameHandle(GetProcessHeap(), "process heap");
  for (const TagKind& kind : TagKinds) {
    SCOPED_TRACE(kind.Name);
    const TagKind& other = &kind == &TagKinds[0] ? TagKinds[1] : TagKinds[0];
    other.Set(window.get(), "other");
    void* otherBlock = GetPropA(window.get(), other.Property);
    kind.Set(window.get(), "first");
    void* first = GetPropA(window.get(), kind.Property);
    NameHandle(first, "first block");

    CallLog log({Hooked::HeapAlloc, Hooked::HeapFree});
    kind.Set(window.get(), "second!");

    ASSERT_EQ(2u, log.Calls.size());
    void* second = reinterpret_cast<void*>(log.Calls[1].Result);
    NameHandle(second, "second block");
    EXPECT_SEQUENCE(log.Calls, (std::vector<Call>{
                                   MakeCall("HeapFree", GetProcessHeap(), 0, first),
                                   MakeCall("HeapAlloc", GetProcessHeap(), HEAP_ZERO_MEMORY, 8),
                               }));
    EXPECT_EQ(second, GetPropA(window.get(), kind.Property));
    EXPECT_EQ(std::string("second!", 8), BlockBytes(second, 8));
    EXPECT_EQ(otherBlock, GetPropA(window.get(), other.Property));
  }
}

TEST_F(TagTest, OnAHandleThatIsNoWindowNothingIsAllocatedFreedOrSet) {
  HWND destroyed = CreateTestWindow(nullptr);
  DestroyWindow(destroyed);
  const struct {
    const char* Name;
    HWND Window;
  } rows[] = {{"destroyed window", destroyed}, {"null handle", nullptr}};
  for (const TagKind& kind : TagKinds) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(kind.Name) + ": " + row.Name);
      CallLog log({Hooked::HeapAlloc, Hooked::HeapFree});
      kind.Set(row.Window, "text");
      EXPECT_SEQUENCE(log.Calls, std::vector<Call>{});
      EXPECT_EQ(nullptr, GetPropA(row.Window, kind.Property));
    }
  }
}

TEST_F(TagTest, WhenTheNewBlockCannotBeAllocatedThePropertyNoLongerNamesTheFreedOne) {
  WindowGuard window(CreateTestWindow(nullptr));
  for (const TagKind& kind : TagKinds) {
    SCOPED_TRACE(kind.Name);
    kind.Set(window.get(), "first");
    void* first = GetPropA(window.get(), kind.Property);
    NameHandle(first, "first block");

    CallLog log({Hooked::HeapAlloc, Hooked::HeapFree});
    log.FailHeapAlloc = [](SIZE_T) { return true; };
    kind.Set(window.get(), "second");

    EXPECT_SEQUENCE(log.Calls, (std::vector<Call>{
                                   MakeCall("HeapFree", GetProcessHeap(), 0, first),
                                   MakeCall("HeapAlloc", GetProcessHeap(), HEAP_ZERO_MEMORY, 7),
                               }));
    EXPECT_EQ(nullptr, GetPropA(window.get(), kind.Property));
  }
}

}  // namespace
