// The check program: which plug-in files the uninstaller would delete on this machine now, and
// which it would leave, found with the uninstaller's own table and derived patterns
// (plugin_files.h), registry read (registry_read.h) and search with its file filter
// (file_search.h). It deletes nothing and writes nothing but its answer.
//
// Portable: reaches the machine only through platform.h and console.h.
#pragma once

#include <cstdint>
#include <string_view>

#include "answer_text.h"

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
// reach standard output unless the whole look succeeded. Each stream's answer is in the form of
// its stream (answer_text.h), and its capacity counts units of that form: bytes of the ANSI code
// page for a file or a pipe, UTF-16 units for a console. No code page gives a path more UTF-16
// units than bytes, so an answer that fits redirected fits on a console too, but for the texts
// of a language whose characters take two bytes each in its code page and one unit.
struct CheckOutput {
  // Below 64 KiB: one write of the whole answer must suit a pipe across a network too.
  static constexpr std::uint32_t OutCapacity = 32 * 1024;
  static constexpr std::uint32_t ErrCapacity = 16 * 1024;
  AnswerStorage<OutCapacity> Out;
  std::uint32_t OutLength;
  AnswerStorage<ErrCapacity> Err;
  std::uint32_t ErrLength;
  bool Overflowed;     // something did not fit: the answer is incomplete and is not given
  bool OutUnwritable;  // a path of standard output's answer could not be converted for it
  bool ErrUnwritable;  // the same for standard error's
  AnsiTexts Ansi;      // the texts of the streams that are not a console's
};

// Runs the check for the process's whole command line (the program's name first, as
// GetCommandLineA gives it), writes its answer to standard output and standard error and answers
// the exit code. Without arguments: one line per version of the table. "/detect": the path of
// each plug-in file left, one per line, and nothing else. "/returncode": the report, with
// ExitRetryLater in place of ExitFilesLeft when waiting can help. "/removed" (alone on the
// command line): RemovedLine when no plug-in file is left and every version was looked at; in
// every other case nothing on either output; exit code 0 either way. "/?": how to use it.
// People read the answer in their own language (texts.h), written to a console in UTF-16 and to a
// file or a pipe in the ANSI code page; what programs read never changes: RemovedLine, the paths
// "/detect" writes when redirected, the exit codes. Started with no argument in a console of its
// own (a double-click), it asks for a key and waits for it before it answers the exit code.
std::uint32_t RunCheck(std::string_view commandLine, CheckOutput* output);
