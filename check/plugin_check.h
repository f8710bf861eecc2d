// The check program: which plug-in files the uninstaller would delete on this machine now, and
// which it would leave, found with the uninstaller's own table and derived patterns
// (plugin_files.h), registry read (registry_read.h) and search with its file filter
// (file_search.h). It deletes nothing and writes nothing but its answer.
//
// Portable: reaches the machine only through platform.h and console.h.
#pragma once

#include <cstdint>
#include <string_view>

// Exit codes. Every way the check can fail to answer ends with ExitCouldNotLook, its reason on
// standard error (or in the version's line of a report): a registry or file call that failed
// with a code that does not mean "not there", a "ConfigDir" value the uninstaller would not
// search, a relative derived path, a fatal file code, a command line it does not know, an answer
// that could not be written. "/removed" is the exception: it always ends with 0 (see RunCheck).
inline constexpr std::uint32_t ExitNoneLeft = 0;      // report: no plug-in file is left
inline constexpr std::uint32_t ExitFilesLeft = 1;     // report: at least one plug-in file is left
inline constexpr std::uint32_t ExitCouldNotLook = 2;  // every mode but "/removed": no answer
// "/returncode" only: every file left is one the uninstaller deletes (plain, not read-only), so
// its deletion was refused for now, as for a file held open by the running host application,
// and another run later can remove it. 1618 is what the deployment tools read as "try again".
inline constexpr std::uint32_t ExitRetryLater = 1618;

// What "/removed" writes to standard output when, and only when, it looked at every version and
// found no plug-in file.
inline constexpr std::string_view RemovedLine = "plug-in removed\r\n";

// The answer is gathered here before a byte of it is written: in detection mode nothing may
// reach standard output unless the whole look succeeded.
struct CheckOutput {
  // Below 64 KiB: one write of the whole answer must suit a pipe across a network too.
  static constexpr std::uint32_t OutCapacity = 32 * 1024;
  static constexpr std::uint32_t ErrCapacity = 16 * 1024;
  char Out[OutCapacity];
  std::uint32_t OutLength;
  char Err[ErrCapacity];
  std::uint32_t ErrLength;
  bool Overflowed;  // something did not fit: the answer is incomplete and is not given
};

// Runs the check for the process's whole command line (the program's name first, as
// GetCommandLineA gives it), writes its answer to standard output and standard error and answers
// the exit code. Without arguments: one line per version of the table. "/detect": the path of
// each plug-in file left, one per line, and nothing else. "/returncode": the report, with
// ExitRetryLater in place of ExitFilesLeft when waiting can help. "/removed" (alone on the
// command line): RemovedLine when no plug-in file is left and every version was looked at; in
// every other case nothing on either output; exit code 0 either way. "/?": how to use it.
std::uint32_t RunCheck(std::string_view commandLine, CheckOutput* output);
