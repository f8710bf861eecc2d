// The check program's Win32 console binding, against Wine's console: what a read of the
// console's input hands the portable code.
#include <windows.h>

#include <gtest/gtest.h>

#include "console.h"

namespace {

// A console of the test's own, its input emptied, for the time of one test.
class OwnConsole : public testing::Test {
 protected:
  void SetUp() override {
    FreeConsole();
    ASSERT_TRUE(AllocConsole()) << GetLastError();
    input_ = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, input_) << GetLastError();
    ASSERT_TRUE(FlushConsoleInputBuffer(input_));
  }
  void TearDown() override {
    if (input_ != INVALID_HANDLE_VALUE) CloseHandle(input_);
    FreeConsole();
  }

  HANDLE input_ = INVALID_HANDLE_VALUE;
};

INPUT_RECORD Key(WORD virtualKey, WORD scanCode, BOOL down, wchar_t character) {
  INPUT_RECORD record = {};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = down;
  record.Event.KeyEvent.wRepeatCount = 1;
  record.Event.KeyEvent.wVirtualKeyCode = virtualKey;
  record.Event.KeyEvent.wVirtualScanCode = scanCode;
  record.Event.KeyEvent.uChar.UnicodeChar = character;
  return record;
}

// Each key event keeps its virtual key (never its scan code, which differs from it in every
// record here) and whether it went down; other events are told apart by their type alone.
TEST_F(OwnConsole, AKeyEventKeepsItsVirtualKeyAndItsKeyDownFlag) {
  INPUT_RECORD written[5] = {
      Key(VK_RSHIFT, 0x36, TRUE, 0),  // the right Shift alone
      Key('A', 0x1E, FALSE, L'a'),    // a key going up
      Key(VK_RETURN, 0x1C, TRUE, L'\r'), {}, Key(VK_LCONTROL, 0x1D, TRUE, 0),
  };
  written[3].EventType = FOCUS_EVENT;
  written[3].Event.FocusEvent.bSetFocus = TRUE;
  DWORD count = 0;
  ASSERT_TRUE(WriteConsoleInputW(input_, written, 5, &count));
  ASSERT_EQ(5u, count);

  platform::InputRecord read[platform::kMostInputRecords] = {};
  std::uint32_t got = 0;
  ASSERT_NE(0, platform::ReadConsoleInputW(reinterpret_cast<platform::FileHandle>(input_), read,
                                           platform::kMostInputRecords, &got));
  ASSERT_EQ(5u, got);
  const struct {
    std::uint16_t type;
    bool down;
    std::uint16_t key;
  } expected[] = {
      {platform::kKeyEvent, true, 0xA1}, {platform::kKeyEvent, false, 'A'},
      {platform::kKeyEvent, true, 0x0D}, {platform::kFocusEvent, false, 0},
      {platform::kKeyEvent, true, 0xA2},
  };
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(expected[i].type, read[i].EventType);
    EXPECT_EQ(expected[i].down, read[i].KeyDown != 0);
    EXPECT_EQ(expected[i].key, read[i].VirtualKeyCode);
  }
}

}  // namespace
