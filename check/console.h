// The console operations the check program writes its answer through.
//
// Portable, like platform.h: each behaves as its Win32 namesake. console_win.cpp binds them for
// the check program; the host tests' in-memory platform records what is written.
#pragma once

#include <cstdint>

namespace platform {

using FileHandle = std::uintptr_t;

// GetStdHandle's selectors: (DWORD)-11 and (DWORD)-12.
constexpr std::uint32_t kStdOutputHandle = 0xFFFFFFF5u;
constexpr std::uint32_t kStdErrorHandle = 0xFFFFFFF4u;
// INVALID_HANDLE_VALUE: what GetStdHandle answers when it fails.
constexpr FileHandle kInvalidFileHandle = ~FileHandle{0};

// The process's standard handle: kInvalidFileHandle on failure (last error set), or null when the
// process has none (started without a console and without redirection).
FileHandle GetStdHandle(std::uint32_t which);

// Writes size bytes; answers non-zero on success with *written set. Synchronous: overlapped is
// always null here.
std::int32_t WriteFile(FileHandle file, const void* bytes, std::uint32_t size,
                       std::uint32_t* written, void* overlapped);

}  // namespace platform
