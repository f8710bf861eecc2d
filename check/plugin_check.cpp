// The check program's look: for each version of the uninstaller's table, the pattern the
// uninstaller would search, searched the same way, and every file found reported; then the
// answer, written only once it is complete.
#include "plugin_check.h"

#include <cstring>

#include "command_line.h"
#include "console.h"
#include "plugin_files.h"

namespace {

// ---- The words of the answer ------------------------------------------------------------------
//
// Read by more than people: scripts/uninstaller_tools/e2e.py, the end-to-end tests' oracle, parses
// a report line's "present: " with the quoted paths after it and its "could not look: ", and
// there the reason for a relative derived path (kIsRelative) with the path it quotes;
// README.md shows report lines, the reasons for which the check cannot look and RemovedLine
// (plugin_check.h). Change them together. Every number in a message is the named limit or code
// it states.
constexpr std::string_view kNotInstalled = "not installed";
constexpr std::string_view kNoneLeft = "none left (looked for ";
constexpr std::string_view kPresent = "present: ";
constexpr std::string_view kCouldNotLook = "could not look: ";
// After the quoted path, the reason why a relative derived path is not looked at.
constexpr std::string_view kIsRelative =
    " is relative: the uninstaller resolves it against the folder it runs in, which this program "
    "cannot know";

enum class Mode { Report, Detect, ReturnCode, Removed, Help };

// The modes whose answer is the report: one line per version.
bool Reports(Mode mode) {
  return mode == Mode::Report || mode == Mode::ReturnCode;
}

// ---- Gathering the answer ---------------------------------------------------------------------

struct Text {
  char* Bytes;
  std::uint32_t* Length;
  std::uint32_t Capacity;
  bool* Overflowed;
};

Text OutText(CheckOutput* output) {
  return {output->Out, &output->OutLength, CheckOutput::OutCapacity, &output->Overflowed};
}

Text ErrText(CheckOutput* output) {
  return {output->Err, &output->ErrLength, CheckOutput::ErrCapacity, &output->Overflowed};
}

void Append(const Text& text, std::string_view bytes) {
  if (bytes.size() > text.Capacity - *text.Length) {
    *text.Overflowed = true;
    return;
  }
  if (!bytes.empty()) std::memcpy(text.Bytes + *text.Length, bytes.data(), bytes.size());
  *text.Length += static_cast<std::uint32_t>(bytes.size());
}

void AppendNumber(const Text& text, std::uint32_t number) {
  char digits[10];
  std::uint32_t count = 0;
  do {
    digits[sizeof digits - 1 - count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  Append(text, {digits + sizeof digits - count, count});
}

void AppendQuoted(const Text& text, std::string_view path) {
  Append(text, "\"");
  Append(text, path);
  Append(text, "\"");
}

// How to use the program, for "/?" and after an argument it does not know.
void AppendUsage(const Text& text) {
  Append(text,
         "Usage: ZentrovaCheck [/detect | /returncode | /removed]\r\n"
         "Tells which plug-in files the uninstaller would delete on this machine now. Deletes "
         "nothing.\r\n"
         "  (no switch)  one line per version: not installed, none left, present (with the files) "
         "or\r\n"
         "               could not look (with the reason).\r\n"
         "               Exit code ");
  AppendNumber(text, ExitNoneLeft);
  Append(text, ": no plug-in file is left; ");
  AppendNumber(text, ExitFilesLeft);
  Append(text, ": one is left; ");
  AppendNumber(text, ExitCouldNotLook);
  Append(text,
         ": could not look.\r\n"
         "  /detect      the path of each plug-in file left, one per line, and nothing else.\r\n"
         "               Exit code ");
  AppendNumber(text, ExitNoneLeft);
  Append(text, " whether or not one is left; ");
  AppendNumber(text, ExitCouldNotLook);
  Append(text,
         " (with the reason on standard\r\n"
         "               error, and nothing on standard output): could not look.\r\n"
         "  /returncode  the report, for the last step of a deployment's command: exit code ");
  AppendNumber(text, ExitNoneLeft);
  Append(text, " when\r\n               no plug-in file is left; ");
  AppendNumber(text, ExitRetryLater);
  Append(text,
         " (try again later) when every file left is one\r\n"
         "               the uninstaller deletes, as a file in use; ");
  AppendNumber(text, ExitFilesLeft);
  Append(text,
         " when one is left that it does\r\n"
         "               not delete (read-only, hidden or system); ");
  AppendNumber(text, ExitCouldNotLook);
  Append(text,
         ": could not look.\r\n"
         "  /removed     for a detection script, alone: ");
  AppendQuoted(text, {RemovedLine.data(), RemovedLine.size() - 2});  // without its line end
  Append(
      text,
      " when every version was\r\n"
      "               looked at and no plug-in file is left, and in every other case nothing at\r\n"
      "               all. Exit code ");
  AppendNumber(text, ExitNoneLeft);
  Append(text, " either way.\r\n");
}

// ---- The look ---------------------------------------------------------------------------------

// What the look at one version came to.
enum class Finding { NotInstalled, NoneLeft, Present, CouldNotLook };

struct VersionLook {
  Mode LookMode;
  Text Line;  // report: the version's line; detection: the paths found; "/removed": unused
  std::uint32_t FilesFound;
  std::uint32_t FilesLeftByDesign;  // read-only, hidden or system: no later run deletes them
};

bool AlreadyListed(const Text& text, std::string_view path) {
  std::string_view listed(text.Bytes, *text.Length);
  while (!listed.empty()) {
    const std::size_t end = listed.find("\r\n");
    if (listed.substr(0, end) == path) return true;
    if (end == std::string_view::npos) break;  // a last line cut short by a full answer
    listed.remove_prefix(end + 2);
  }
  return false;
}

std::uint32_t ReportFoundFile(void* context, std::string_view path, std::uint32_t attributes) {
  VersionLook& look = *static_cast<VersionLook*>(context);
  if (!IsPlainFile(attributes) || (attributes & platform::kAttrReadOnly) != 0) {
    ++look.FilesLeftByDesign;
  }
  if (look.LookMode == Mode::Removed) {
    // Only whether a file is there counts: the answer names none.
  } else if (look.LookMode == Mode::Detect) {
    // The same file can be found for two versions that share a folder: it is listed once.
    if (!AlreadyListed(look.Line, path)) {
      Append(look.Line, path);
      Append(look.Line, "\r\n");
    }
  } else {
    Append(look.Line, look.FilesFound == 0 ? kPresent : ", ");
    AppendQuoted(look.Line, path);
    if (!IsPlainFile(attributes)) {
      Append(look.Line, " (hidden or system: the uninstaller leaves it)");
    } else if (attributes & platform::kAttrReadOnly) {
      Append(look.Line, " (read-only: the uninstaller cannot delete it)");
    }
  }
  ++look.FilesFound;
  // A full answer cannot grow any more: there is no point in looking further.
  return *look.Line.Overflowed ? platform::kErrorNotEnoughMemory : 0;
}

// Codes with which a search that opened nothing says that nothing is there: the file or a folder
// on its path does not exist, the list is empty, or the path is one no file can have (a wildcard
// or a control character in a folder's name: ERROR_INVALID_NAME).
bool MeansNothingThere(std::uint32_t code) {
  return code == platform::kErrorFileNotFound || code == platform::kErrorPathNotFound ||
         code == platform::kErrorNoMoreFiles || code == platform::kErrorInvalidName;
}

// A path the uninstaller would search from wherever it was started: anything but "X:\..." and
// "\\..." (a share, or a device or long-path prefix), "/" counted as "\" as Windows counts it.
// "C:Programs\..." and "\Programs\..." are relative too, to the current folder of a drive and to
// the current drive.
bool IsRelativePath(std::string_view path) {
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (path.size() >= 2 && separator(path[0]) && separator(path[1])) return false;
  const char drive = static_cast<char>(path.empty() ? 0 : (path[0] | 0x20));
  return !(path.size() >= 3 && drive >= 'a' && drive <= 'z' && path[1] == ':' &&
           separator(path[2]));
}

// Looks at one version, located as the uninstaller locates it. Found files go to look.Line as
// they are found; the reason why the look failed, if it did, to reason.
Finding LookAt(const PluginTarget& target, const PluginLocation& location, VersionLook& look,
               const Text& reason) {
  const RegistryRead& read = location.ConfigDir;
  switch (read.End) {
    case RegistryReadEnd::Read:
      break;
    case RegistryReadEnd::OpenFailed:
      if (read.Status == static_cast<std::int32_t>(platform::kErrorFileNotFound)) {
        return Finding::NotInstalled;
      }
      Append(reason, "its registry key HKEY_LOCAL_MACHINE");
      Append(reason, target.KeyPath);
      Append(reason, " could not be opened (error ");
      AppendNumber(reason, static_cast<std::uint32_t>(read.Status));
      Append(reason, ")");
      return Finding::CouldNotLook;
    case RegistryReadEnd::QueryFailed:
      if (read.Status == static_cast<std::int32_t>(platform::kErrorFileNotFound)) {
        return Finding::NotInstalled;
      }
      if (read.Status == static_cast<std::int32_t>(platform::kErrorMoreData)) {
        Append(reason, "its ConfigDir value is longer than the ");
        AppendNumber(reason, RegistryBufferSize);
        Append(reason, " bytes the uninstaller reads");
        return Finding::CouldNotLook;
      }
      Append(reason, "its ConfigDir value could not be read (error ");
      AppendNumber(reason, static_cast<std::uint32_t>(read.Status));
      Append(reason, ")");
      return Finding::CouldNotLook;
    case RegistryReadEnd::NameNotPassed:
      Append(reason, "its registry key could not be named");
      return Finding::CouldNotLook;
  }
  if (read.Text.Length == 0) return Finding::NotInstalled;
  if (!location.HasPattern) {
    Append(reason, "its ConfigDir value ");
    AppendQuoted(reason, read.Text.View());
    Append(reason, " is too short to name a folder: the uninstaller skips this version");
    return Finding::CouldNotLook;
  }

  const std::string_view pattern = location.PatternView();
  if (IsRelativePath(pattern)) {
    // The uninstaller resolves it against the folder it runs in (a deployment tool's content
    // folder, say), which this program cannot know: a look from its own folder would answer for
    // a place the uninstaller never searched.
    Append(reason, "the plug-in path ");
    AppendQuoted(reason, pattern);
    Append(reason, kIsRelative);
    return Finding::CouldNotLook;
  }
  const SearchResult result = VisitFiles(pattern, FilesVisited::All, ReportFoundFile, &look);
  switch (result.End) {
    case SearchEnd::FindFirst:
      if (!result.Answered && MeansNothingThere(result.Code)) return Finding::NoneLeft;
      break;
    case SearchEnd::FindNext:
      if (!result.Answered && result.Code == platform::kErrorNoMoreFiles) {
        return look.FilesFound != 0 ? Finding::Present : Finding::NoneLeft;
      }
      break;
    case SearchEnd::Refused:
      Append(reason, "the plug-in path ");
      AppendQuoted(reason, pattern);
      Append(reason, " is longer than the ");
      AppendNumber(reason, MaxPatternBytes);
      Append(reason, " bytes the uninstaller searches");
      return Finding::CouldNotLook;
    case SearchEnd::PathTooLong:
      Append(reason, "a file found for ");
      AppendQuoted(reason, pattern);
      Append(reason, " has a path longer than ");
      AppendNumber(reason, platform::kMaxPath - 1);  // the NUL takes the last byte
      Append(reason, " bytes");
      return Finding::CouldNotLook;
    case SearchEnd::Visitor:
      return Finding::CouldNotLook;  // the answer is full; Overflowed says so
  }
  Append(reason, "searching ");
  AppendQuoted(reason, pattern);
  Append(reason, " failed (error ");
  AppendNumber(reason, result.Code);
  Append(reason, ")");
  return Finding::CouldNotLook;
}

// ---- The command line and the output ----------------------------------------------------------

// The next argument after at, quotes removed; false when there is none.
bool NextArgument(std::string_view line, std::size_t* at, char* argument, std::size_t capacity,
                  std::size_t* length) {
  while (*at < line.size() && IsCommandLineBlank(line[*at])) ++*at;
  if (*at >= line.size()) return false;
  bool quoted = false;
  *length = 0;
  for (; *at < line.size() && (quoted || !IsCommandLineBlank(line[*at])); ++*at) {
    if (line[*at] == '"') {
      quoted = !quoted;
    } else if (*length < capacity) {
      argument[(*length)++] = line[*at];
    } else {
      *length = capacity + 1;  // too long to be a switch this program knows
    }
  }
  return true;
}

bool SameSwitch(const char* argument, std::size_t length, std::string_view name) {
  if (length != name.size()) return false;
  for (std::size_t i = 0; i < length; ++i) {
    char c = argument[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != name[i]) return false;
  }
  return true;
}

// Where the arguments start: after the program's name and the blanks after it.
std::size_t ArgumentsStart(std::string_view line) {
  const char* end = line.data() + line.size();
  return static_cast<std::size_t>(
      SkipProgramName(line.data(), [end](const char* p) { return p == end; }) - line.data());
}

// The mode the command line asks for; false for an argument this program does not know, for two
// switches that ask for different answers, and for "/removed" with anything beside it.
// *removed tells whether "/removed" was among the arguments, whatever else was: a detection
// script whose command line went wrong must still get nothing.
bool ParseCommandLine(std::string_view line, Mode* mode, bool* removed, const Text& reason) {
  char argument[16];
  std::size_t length = 0;
  std::uint32_t arguments = 0;
  *removed = false;
  for (std::size_t at = ArgumentsStart(line);
       NextArgument(line, &at, argument, sizeof argument, &length);) {
    ++arguments;
    if (SameSwitch(argument, length, "/removed")) *removed = true;
  }
  if (*removed) {
    // Alone or not at all: "/removed /?" must not answer a detection script with the usage.
    *mode = Mode::Removed;
    return arguments == 1;
  }

  *mode = Mode::Report;
  bool help = false;
  for (std::size_t at = ArgumentsStart(line);
       NextArgument(line, &at, argument, sizeof argument, &length);) {
    Mode asked = Mode::Report;
    if (SameSwitch(argument, length, "/detect")) {
      asked = Mode::Detect;
    } else if (SameSwitch(argument, length, "/returncode")) {
      asked = Mode::ReturnCode;
    } else if (SameSwitch(argument, length, "/?")) {
      help = true;
      continue;
    } else {
      Append(reason, "unknown argument ");
      AppendQuoted(reason, {argument, length < sizeof argument ? length : sizeof argument});
      Append(reason, length > sizeof argument ? "...\r\n" : "\r\n");
      AppendUsage(reason);
      return false;
    }
    if (*mode != Mode::Report && *mode != asked) {
      Append(reason, "/detect and /returncode ask for different answers: give one\r\n");
      AppendUsage(reason);
      return false;
    }
    *mode = asked;
  }
  if (help) *mode = Mode::Help;
  return true;
}

// Writes all of bytes to the standard handle; answers 0, or the code of the failure.
std::uint32_t WriteAll(std::uint32_t which, std::string_view bytes) {
  if (bytes.empty()) return 0;  // nothing to write needs no handle
  const platform::FileHandle handle = platform::GetStdHandle(which);
  if (handle == platform::kInvalidFileHandle || handle == 0) return platform::kErrorInvalidHandle;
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

// Writes the gathered answer; answers the exit code.
std::uint32_t Finish(CheckOutput* output, std::uint32_t exitCode) {
  if (output->Overflowed) {
    // What was gathered is incomplete: none of it is given, only the reason.
    output->OutLength = 0;
    output->ErrLength = 0;
    output->Overflowed = false;
    Append(ErrText(output), kCouldNotLook);
    Append(ErrText(output), "the answer would be longer than this program holds\r\n");
    exitCode = ExitCouldNotLook;
  }
  if (WriteAll(platform::kStdOutputHandle, {output->Out, output->OutLength}) != 0) {
    WriteAll(platform::kStdErrorHandle, "could not write the answer to standard output\r\n");
    return ExitCouldNotLook;
  }
  if (WriteAll(platform::kStdErrorHandle, {output->Err, output->ErrLength}) != 0) {
    return ExitCouldNotLook;
  }
  return exitCode;
}

}  // namespace

std::uint32_t RunCheck(std::string_view commandLine, CheckOutput* output) {
  output->OutLength = 0;
  output->ErrLength = 0;
  output->Overflowed = false;
  const Text out = OutText(output);
  const Text err = ErrText(output);

  Mode mode = Mode::Report;
  bool removed = false;
  if (!ParseCommandLine(commandLine, &mode, &removed, err)) {
    if (removed) return ExitNoneLeft;  // nothing written: "not installed", never "unknown"
    return Finish(output, ExitCouldNotLook);
  }
  if (mode == Mode::Help) {
    AppendUsage(out);
    return Finish(output, ExitNoneLeft);
  }

  bool anyLeft = false;
  bool anyLeftByDesign = false;
  bool couldNotLook = false;
  for (const PluginTarget& target : PluginTargets) {
    // In a report, a line that turns out to be a failure is taken back and written again.
    const std::uint32_t lineStart = output->OutLength;
    if (Reports(mode)) {
      Append(out, target.Version);
      Append(out, ": ");
    }
    VersionLook look = {mode, out, 0, 0};
    const std::uint32_t reasonStart = output->ErrLength;
    if (mode == Mode::Detect) {
      Append(err, target.Version);
      Append(err, ": ");
      Append(err, kCouldNotLook);
    }
    const std::uint32_t reasonTextStart = output->ErrLength;
    PluginLocation location;
    LocatePlugin(target, &location);
    const Finding finding = LookAt(target, location, look, err);

    if (finding == Finding::CouldNotLook) {
      couldNotLook = true;
      if (Reports(mode)) {
        // The reason goes into the version's line, in place of whatever files it had found.
        output->OutLength = lineStart;
        Append(out, target.Version);
        Append(out, ": ");
        Append(out, kCouldNotLook);
        Append(out, {output->Err + reasonTextStart, output->ErrLength - reasonTextStart});
        Append(out, "\r\n");
        output->ErrLength = reasonStart;
      } else if (mode == Mode::Detect) {
        Append(err, "\r\n");
      } else {
        output->ErrLength = reasonStart;
      }
      continue;
    }
    output->ErrLength = reasonStart;
    if (finding == Finding::Present) {
      anyLeft = true;
      if (look.FilesLeftByDesign != 0) anyLeftByDesign = true;
    }
    if (!Reports(mode)) continue;

    if (finding == Finding::NotInstalled) {
      Append(out, kNotInstalled);
    } else if (finding == Finding::NoneLeft) {
      Append(out, kNoneLeft);
      AppendQuoted(out, location.PatternView());
      Append(out, ")");
    }
    Append(out, "\r\n");
  }

  if (mode == Mode::Removed) {
    // Only a whole look that found nothing says so; anything else says nothing at all, so that
    // a detection reads "not installed" and the deployment runs its command again. A failed
    // write of the line can have written part of it at most, which is still the true answer.
    const bool gone = !couldNotLook && !anyLeft && !output->Overflowed;
    output->OutLength = 0;
    output->ErrLength = 0;
    output->Overflowed = false;
    if (gone) WriteAll(platform::kStdOutputHandle, RemovedLine);
    return ExitNoneLeft;
  }
  if (mode == Mode::Detect && couldNotLook) {
    // Detection tools read any output as "installed": a failed look writes none.
    output->OutLength = 0;
  }
  std::uint32_t exitCode = ExitNoneLeft;
  if (couldNotLook) {
    exitCode = ExitCouldNotLook;
  } else if (mode == Mode::Report) {
    exitCode = anyLeft ? ExitFilesLeft : ExitNoneLeft;
  } else if (mode == Mode::ReturnCode) {
    exitCode = !anyLeft ? ExitNoneLeft : anyLeftByDesign ? ExitFilesLeft : ExitRetryLater;
  }
  return Finish(output, exitCode);
}
