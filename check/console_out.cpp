// The check program's way to the console: the form of each standard handle, the writes, and the
// wait for a key after a double-click.
#include "console_out.h"

#include "platform.h"

namespace {

bool IsHandle(platform::FileHandle handle) {
  return handle != 0 && handle != platform::kInvalidFileHandle;
}

bool IsHighSurrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}

// The virtual keys that change what another key does and do nothing alone.
bool IsLoneModifier(std::uint16_t key) {
  switch (key) {
    case 0x10:  // VK_SHIFT
    case 0x11:  // VK_CONTROL
    case 0x12:  // VK_MENU (Alt)
    case 0x14:  // VK_CAPITAL (Caps Lock)
    case 0x5B:  // VK_LWIN
    case 0x5C:  // VK_RWIN
    case 0x90:  // VK_NUMLOCK
    case 0x91:  // VK_SCROLL
    case 0xA0:  // VK_LSHIFT
    case 0xA1:  // VK_RSHIFT
    case 0xA2:  // VK_LCONTROL
    case 0xA3:  // VK_RCONTROL
    case 0xA4:  // VK_LMENU
    case 0xA5:  // VK_RMENU
      return true;
    default:
      return false;
  }
}

}  // namespace

StandardStream OpenStandardStream(std::uint32_t which) {
  StandardStream stream = {platform::GetStdHandle(which), false};
  std::uint32_t mode = 0;
  stream.IsConsole = IsHandle(stream.Handle) && platform::GetConsoleMode(stream.Handle, &mode) != 0;
  return stream;
}

std::uint32_t WriteBytes(platform::FileHandle handle, std::string_view bytes) {
  if (bytes.empty()) return 0;
  if (!IsHandle(handle)) return platform::kErrorInvalidHandle;
  while (!bytes.empty()) {
    std::uint32_t written = 0;
    if (platform::WriteFile(handle, bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                            &written, nullptr) == 0) {
      return platform::kErrorWriteFault;
    }
    // Nothing written and no failure reported: another try would loop for ever.
    if (written == 0 || written > bytes.size()) return platform::kErrorWriteFault;
    bytes.remove_prefix(written);
  }
  return 0;
}

std::uint32_t WriteUnits(platform::FileHandle handle, std::u16string_view units) {
  if (units.empty()) return 0;
  if (!IsHandle(handle)) return platform::kErrorInvalidHandle;
  while (!units.empty()) {
    std::uint32_t piece = units.size() < ConsoleWriteUnits
                              ? static_cast<std::uint32_t>(units.size())
                              : ConsoleWriteUnits;
    if (piece < units.size() && IsHighSurrogate(units[piece - 1])) --piece;
    std::uint32_t written = 0;
    if (platform::WriteConsoleW(handle, units.data(), piece, &written, nullptr) == 0) {
      return platform::kErrorWriteFault;
    }
    if (written == 0 || written > piece) return platform::kErrorWriteFault;
    units.remove_prefix(written);
  }
  return 0;
}

bool EndsWithAKey(bool anyArgument, const StandardStream& out, platform::FileHandle* input) {
  if (anyArgument || !out.IsConsole) return false;
  const StandardStream in = OpenStandardStream(platform::kStdInputHandle);
  if (!in.IsConsole) return false;
  // Two places are enough to tell one process from more; with more than two attached the answer
  // is how many there are, more than one all the same. 0 is a failure.
  std::uint32_t processes[2];
  if (platform::GetConsoleProcessList(processes, 2) != 1) return false;
  *input = in.Handle;
  return true;
}

bool EndsTheWait(const platform::InputRecord& record) {
  return record.EventType == platform::kKeyEvent && record.KeyDown != 0 &&
         !IsLoneModifier(record.VirtualKeyCode);
}

void WaitForAKey(platform::FileHandle input) {
  platform::InputRecord records[platform::kMostInputRecords];
  for (;;) {
    std::uint32_t read = 0;
    if (platform::ReadConsoleInputW(input, records, platform::kMostInputRecords, &read) == 0 ||
        read == 0) {
      return;
    }
    for (std::uint32_t i = 0; i < read && i < platform::kMostInputRecords; ++i) {
      if (EndsTheWait(records[i])) return;
    }
  }
}
