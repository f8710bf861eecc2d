// The test helpers' own guards, and the heap checking every Win32 test runs with: a helper that
// could mislead a test fails it instead, and a read of a freed block finds Wine's filler.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "call_log.h"
#include "message_log.h"
#include "test_windows.h"

namespace {

// As big as a window record or a tag text block: what the code under test allocates.
constexpr SIZE_T kRecordSize = 64;

TEST(CallLogGuard, ASecondLogFailsNamingTheRuleAndTheFirstKeepsRecording) {
  CallLog first({Hooked::HeapAlloc, Hooked::HeapFree});
  EXPECT_NONFATAL_FAILURE(
      {
        CallLog second({Hooked::HeapAlloc});
        // Before the guard this call went through both hooks, each taking the other for the
        // original: it never came back.
        void* block = HeapAlloc(GetProcessHeap(), 0, kRecordSize);
        HeapFree(GetProcessHeap(), 0, block);
        EXPECT_TRUE(second.Calls.empty());
      },
      "one CallLog at a time");

  void* block = HeapAlloc(GetProcessHeap(), 0, kRecordSize);
  HeapFree(GetProcessHeap(), 0, block);
  EXPECT_EQ(2u, first.Count("HeapAlloc"));
  EXPECT_EQ(2u, first.Count("HeapFree"));
  EXPECT_TRUE(first.LiveBlocks().empty());
}

// A record that HeapReAlloc moves is live at its new place only; one that it fails to move stays
// live where it was.
TEST(CallLogLiveBlocks, FollowsARecordThatHeapReAllocMoves) {
  CallLog log({Hooked::HeapAlloc, Hooked::HeapReAlloc, Hooked::HeapFree});
  HANDLE heap = GetProcessHeap();
  void* record = HeapAlloc(heap, HEAP_ZERO_MEMORY, kRecordSize);
  ASSERT_NE(record, nullptr);
  // Right behind the record, so that it cannot grow where it is; a megabyte is never carved from
  // the small-block area at all.
  void* neighbour = HeapAlloc(heap, 0, kRecordSize);
  ASSERT_NE(neighbour, nullptr);
  void* moved = HeapReAlloc(heap, 0, record, 1 << 20);
  ASSERT_NE(moved, nullptr);
  ASSERT_NE(moved, record) << "the planted HeapReAlloc did not move the record";
  EXPECT_EQ((std::vector<void*>{neighbour, moved}), log.LiveBlocks());

  log.FailHeapReAlloc = [] { return true; };
  EXPECT_EQ(nullptr, HeapReAlloc(heap, 0, moved, 2 << 20));
  log.FailHeapReAlloc = nullptr;
  EXPECT_EQ((std::vector<void*>{neighbour, moved}), log.LiveBlocks())
      << "a failed HeapReAlloc leaves the block where it was";

  HeapFree(heap, 0, moved);
  HeapFree(heap, 0, neighbour);
  EXPECT_TRUE(log.LiveBlocks().empty());
}

TEST(MessageLogGuard, ASecondLogFailsNamingTheRuleAndTheFirstKeepsRecording) {
  WindowGuard window(CreateTestWindow(nullptr));
  ASSERT_NE(window.get(), nullptr);
  MessageLog first({WM_USER});
  first.Watch(window.get());
  EXPECT_NONFATAL_FAILURE(
      {
        MessageLog second({WM_USER});
        second.Watch(window.get());
        SendMessageA(window.get(), WM_USER, 1, 0);
        EXPECT_TRUE(second.Rows.empty());
      },
      "one MessageLog at a time");
  SendMessageA(window.get(), WM_USER, 2, 0);
  EXPECT_SEQUENCE(first.Rows, (std::vector<MessageRow>{{window.get(), WM_USER, 1, 0},
                                                       {window.get(), WM_USER, 2, 0}}));
}

// A recorder that outlives its log beneath a later subclass would be handed its own procedure as
// the one to pass messages on to, and call itself for ever, if a later log watched the window.
TEST(MessageLogGuard, AWindowIsWatchedOnce) {
  WindowGuard window(CreateTestWindow(nullptr));
  ASSERT_NE(window.get(), nullptr);
  const LONG_PTR classProc = GetWindowLongPtrA(window.get(), GWLP_WNDPROC);
  {
    MessageLog log({WM_USER});
    log.Watch(window.get());
    EXPECT_NONFATAL_FAILURE(log.Watch(window.get()), "a window is watched once");
    SendMessageA(window.get(), WM_USER, 3, 0);
    EXPECT_SEQUENCE(log.Rows, (std::vector<MessageRow>{{window.get(), WM_USER, 3, 0}}));
  }
  EXPECT_EQ(classProc, GetWindowLongPtrA(window.get(), GWLP_WNDPROC)) << "the log took itself out";
  MessageLog later({WM_USER});
  later.Watch(window.get());
  SendMessageA(window.get(), WM_USER, 4, 0);
  EXPECT_SEQUENCE(later.Rows, (std::vector<MessageRow>{{window.get(), WM_USER, 4, 0}}));
}

TEST(SentMessageLogGuard, ASecondLogFailsNamingTheRule) {
  SentMessageLog first;
  ASSERT_TRUE(first.Installed());
  EXPECT_NONFATAL_FAILURE({ SentMessageLog second; }, "one SentMessageLog at a time");
  WindowGuard window(CreateTestWindow(nullptr));
  ASSERT_NE(window.get(), nullptr);
  SendMessageA(window.get(), WM_USER, 5, 0);
  const std::vector<MessageRow> rows = RowsTo(window.get(), first.Rows);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ((MessageRow{window.get(), WM_USER, 5, 0}), rows.back());
}

// Wine fills a freed block when its heap checking is on (WINEDEBUG=warn+heap), which every Win32
// test runs with: a read after HeapFree then finds the filler, never the old contents by luck.
// This fails where the setting does not reach the test program, or where the Wine in use no
// longer fills.
TEST(WineHeapChecking, AFreedBlockIsFilled) {
  constexpr std::uint32_t kFreedFiller = 0xFEEEFEEE;
  HANDLE heap = GetProcessHeap();
  auto* block = static_cast<std::uint32_t*>(HeapAlloc(heap, 0, 256));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 64; ++i) block[i] = 0x5A5A5A5A;
  ASSERT_TRUE(HeapFree(heap, 0, block));
  // The free list's links may take the block's first words; the filler holds the rest.
  const volatile std::uint32_t* freed = block;
  int filled = 0;
  for (int i = 8; i < 64; ++i) filled += freed[i] == kFreedFiller ? 1 : 0;
  EXPECT_EQ(56, filled) << "the freed block still reads 0x" << std::hex << freed[8];
}

}  // namespace
