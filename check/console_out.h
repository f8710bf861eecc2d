// The way to the person at the console: for each standard handle, whether it is a console's
// (written in UTF-16, right whatever the console's code page) or a file's or a pipe's (written
// in the ANSI code page, as a log or a tool reads it); the writes themselves; and, when the check
// was started by a double-click, the wait for a key before its window closes.
//
// Portable: reaches the machine only through console.h.
#pragma once

#include <cstdint>
#include <string_view>

#include "console.h"

// One of the process's standard handles, as the check found it before gathering its answer.
struct StandardStream {
  platform::FileHandle Handle;  // as GetStdHandle answered: null or invalid where there is none
  bool IsConsole;               // GetConsoleMode succeeded on it
};

// The standard handle `which` (platform::kStd...Handle) and whether it is a console's.
StandardStream OpenStandardStream(std::uint32_t which);

// Writes all of bytes with WriteFile, as many calls as it takes; answers 0, or the code of the
// failure. Nothing to write needs no handle.
std::uint32_t WriteBytes(platform::FileHandle handle, std::string_view bytes);

// A console write takes at most this many UTF-16 units: older consoles refuse a write much larger
// than that (their buffer for one write is 64 KiB, shared), and a longer text goes in pieces, each
// ending before a low surrogate so that no character is cut in two.
inline constexpr std::uint32_t ConsoleWriteUnits = 4096;

// Writes all of units to a console with WriteConsoleW; answers 0, or the code of the failure.
std::uint32_t WriteUnits(platform::FileHandle handle, std::u16string_view units);

// Whether the check is to ask for a key and wait for it before it ends: it was started with no
// argument at all, its standard output (out) and its standard input are both a console's, and no
// other process is attached to that console (Explorer made it for the check; no shell runs in
// it). Sets *input to standard input where it answers true. Every failure on the way answers
// false: a check never waits where it cannot tell that it should.
bool EndsWithAKey(bool anyArgument, const StandardStream& out, platform::FileHandle* input);

// A key that ends the wait: a key going down, but for the keys that only change others (Shift,
// Ctrl, Alt, the Windows keys, Caps Lock, Num Lock, Scroll Lock). Key-ups, the mouse, focus,
// menu and window size changes are not.
bool EndsTheWait(const platform::InputRecord& record);

// Reads the console's input until a key that ends the wait; returns at once where a read fails
// or brings nothing (a read that cannot wait would otherwise be taken again and again).
void WaitForAKey(platform::FileHandle input);
