// The check program's look: for each version of the uninstaller's table, the pattern the
// uninstaller would search, searched the same way, and every file found reported; then the
// answer, written only once it is complete.
#include "plugin_check.h"

#include "command_line.h"
#include "console.h"
#include "console_out.h"
#include "plugin_files.h"
#include "texts.h"

namespace {

// ---- The words of the answer ------------------------------------------------------------------
//
// The texts are in texts.h, one table per language, with the versions' names; what programs read
// of them (the end-to-end tests' oracle, the README) is said there. Every number in a message is
// the named limit or code it states, inserted here.

enum class Mode { Report, Detect, ReturnCode, Removed, Help };

// The modes whose answer is the report: one line per version.
bool Reports(Mode mode) {
  return mode == Mode::Report || mode == Mode::ReturnCode;
}

// ---- Gathering the answer ---------------------------------------------------------------------

Form FormOf(const StandardStream& stream) {
  return stream.IsConsole ? Form::Console : Form::Ansi;
}

Text OutText(CheckOutput* output, Form form, const CheckTexts* texts) {
  return {output->Out.Bytes,
          output->Out.Units,
          &output->OutLength,
          CheckOutput::OutCapacity,
          form,
          texts,
          &output->Ansi,
          &output->Overflowed,
          &output->OutUnwritable};
}

Text ErrText(CheckOutput* output, Form form, const CheckTexts* texts) {
  return {output->Err.Bytes,
          output->Err.Units,
          &output->ErrLength,
          CheckOutput::ErrCapacity,
          form,
          texts,
          &output->Ansi,
          &output->Overflowed,
          &output->ErrUnwritable};
}

// In a report, the reason a version could not be looked at goes into its line on standard
// output, once the look has ended: it is gathered meanwhile in standard error's storage, unused
// in a report, but in standard output's form and language.
Text ReasonText(CheckOutput* output, const Text& out) {
  return {output->Err.Bytes,     output->Err.Units, &output->ErrLength, CheckOutput::ErrCapacity,
          out.TextForm,          out.Wide,          out.Ansi,           &output->Overflowed,
          &output->OutUnwritable};
}

// How to use the program, for "/?" and after an argument it does not know.
void AppendUsage(const Text& text) {
  AppendSaid(text, &CheckTexts::Usage,
             {InsertNumber(ExitNoneLeft), InsertNumber(ExitFilesLeft),
              InsertNumber(ExitCouldNotLook), InsertNumber(ExitRetryLater),
              InsertQuoted({RemovedLine.data(), RemovedLine.size() - 2})});  // without its line end
}

// A version's name and what follows it: "CorelDRAW X4 (14.0): ".
void AppendVersion(const Text& text, std::size_t row) {
  AppendAscii(text, VersionNames[row]);
  AppendSaid(text, &CheckTexts::AfterVersion);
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

std::uint32_t ReportFoundFile(void* context, std::string_view path, std::uint32_t attributes) {
  VersionLook& look = *static_cast<VersionLook*>(context);
  if (!IsPlainFile(attributes) || (attributes & platform::kAttrReadOnly) != 0) {
    ++look.FilesLeftByDesign;
  }
  if (look.LookMode == Mode::Removed) {
    // Only whether a file is there counts: the answer names none.
  } else if (look.LookMode == Mode::Detect) {
    // The same file can be found for two versions that share a folder: it is listed once.
    const std::uint32_t lineStart = *look.Line.Length;
    AppendPath(look.Line, path);
    AppendAscii(look.Line, "\r\n");
    if (!*look.Line.Overflowed && RepeatsALine(look.Line, lineStart)) {
      *look.Line.Length = lineStart;
    }
  } else {
    AppendSaid(look.Line, look.FilesFound == 0 ? &CheckTexts::Present : &CheckTexts::NextFile);
    AppendQuoted(look.Line, path);
    if (!IsPlainFile(attributes)) {
      AppendSaid(look.Line, &CheckTexts::LeftByDesign);
    } else if (attributes & platform::kAttrReadOnly) {
      AppendSaid(look.Line, &CheckTexts::ReadOnly);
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
      AppendSaid(
          reason, &CheckTexts::KeyNotOpened,
          {InsertAscii(target.KeyPath), InsertNumber(static_cast<std::uint32_t>(read.Status))});
      return Finding::CouldNotLook;
    case RegistryReadEnd::QueryFailed:
      if (read.Status == static_cast<std::int32_t>(platform::kErrorFileNotFound)) {
        return Finding::NotInstalled;
      }
      if (read.Status == static_cast<std::int32_t>(platform::kErrorMoreData)) {
        AppendSaid(reason, &CheckTexts::ValueTooLong, {InsertNumber(RegistryBufferSize)});
        return Finding::CouldNotLook;
      }
      AppendSaid(reason, &CheckTexts::ValueNotRead,
                 {InsertNumber(static_cast<std::uint32_t>(read.Status))});
      return Finding::CouldNotLook;
    case RegistryReadEnd::NameNotPassed:
      AppendSaid(reason, &CheckTexts::KeyNotNamed);
      return Finding::CouldNotLook;
  }
  if (read.Text.Length == 0) return Finding::NotInstalled;
  if (!location.HasPattern) {
    AppendSaid(reason, &CheckTexts::ValueTooShort, {InsertQuoted(read.Text.View())});
    return Finding::CouldNotLook;
  }

  const std::string_view pattern = location.PatternView();
  if (IsRelativePath(pattern)) {
    // The uninstaller resolves it against the folder it runs in (a deployment tool's content
    // folder, say), which this program cannot know: a look from its own folder would answer for
    // a place the uninstaller never searched.
    AppendSaid(reason, &CheckTexts::PathRelative, {InsertQuoted(pattern)});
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
      AppendSaid(reason, &CheckTexts::PathTooLong,
                 {InsertQuoted(pattern), InsertNumber(MaxPatternBytes)});
      return Finding::CouldNotLook;
    case SearchEnd::PathTooLong:
      // The NUL takes the last byte of MAX_PATH.
      AppendSaid(reason, &CheckTexts::FoundPathTooLong,
                 {InsertQuoted(pattern), InsertNumber(platform::kMaxPath - 1)});
      return Finding::CouldNotLook;
    case SearchEnd::Visitor:
      return Finding::CouldNotLook;  // the answer is full; Overflowed says so
  }
  AppendSaid(reason, &CheckTexts::SearchFailed, {InsertQuoted(pattern), InsertNumber(result.Code)});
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

struct Arguments {
  std::uint32_t Count;
  bool Removed;  // "/removed" is among them, whatever else is
};

Arguments ScanArguments(std::string_view line) {
  char argument[16];
  std::size_t length = 0;
  Arguments arguments = {0, false};
  for (std::size_t at = ArgumentsStart(line);
       NextArgument(line, &at, argument, sizeof argument, &length);) {
    ++arguments.Count;
    if (SameSwitch(argument, length, "/removed")) arguments.Removed = true;
  }
  return arguments;
}

// The mode a command line without "/removed" asks for; false, with the reason and the usage in
// reason, for an argument this program does not know and for two switches that ask for different
// answers.
bool ParseMode(std::string_view line, Mode* mode, const Text& reason) {
  char argument[16];
  std::size_t length = 0;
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
      AppendSaid(reason, &CheckTexts::UnknownArgument,
                 {InsertQuoted({argument, length < sizeof argument ? length : sizeof argument})});
      AppendAscii(reason, length > sizeof argument ? "...\r\n" : "\r\n");
      AppendUsage(reason);
      return false;
    }
    if (*mode != Mode::Report && *mode != asked) {
      AppendSaid(reason, &CheckTexts::TwoAnswers);
      AppendAscii(reason, "\r\n");
      AppendUsage(reason);
      return false;
    }
    *mode = asked;
  }
  if (help) *mode = Mode::Help;
  return true;
}

// Writes a gathered text to its stream, in its form; answers 0, or the code of the failure.
std::uint32_t Write(const StandardStream& stream, const Text& text) {
  if (text.TextForm == Form::Console) return WriteUnits(stream.Handle, {text.Units, *text.Length});
  return WriteBytes(stream.Handle, {text.Bytes, *text.Length});
}

// The standard handles, and the texts gathered for each.
struct Streams {
  StandardStream Out;
  StandardStream Err;
  Text OutText;
  Text ErrText;
};

// Writes the gathered answer; answers the exit code.
std::uint32_t Finish(CheckOutput* output, const Streams& streams, std::uint32_t exitCode) {
  if (output->Overflowed) {
    // What was gathered is incomplete: none of it is given, only the reason.
    output->OutLength = 0;
    output->ErrLength = 0;
    output->Overflowed = false;
    output->OutUnwritable = false;
    output->ErrUnwritable = false;
    AppendSaid(streams.ErrText, &CheckTexts::CouldNotLook);
    AppendSaid(streams.ErrText, &CheckTexts::AnswerTooLong);
    AppendAscii(streams.ErrText, "\r\n");
    exitCode = ExitCouldNotLook;
  }
  if (output->OutUnwritable || Write(streams.Out, streams.OutText) != 0) {
    output->ErrLength = 0;
    output->ErrUnwritable = false;
    AppendSaid(streams.ErrText, &CheckTexts::NotWritten);
    AppendAscii(streams.ErrText, "\r\n");
    Write(streams.Err, streams.ErrText);
    return ExitCouldNotLook;
  }
  if (output->ErrUnwritable || Write(streams.Err, streams.ErrText) != 0) return ExitCouldNotLook;
  return exitCode;
}

// What the look at every version came to.
struct LookSummary {
  bool AnyLeft;
  bool AnyLeftByDesign;
  bool CouldNotLook;
};

// Looks at every version of the table, gathering the answer the mode asks for: the report's lines
// in out, or the files left in out and the reasons in err.
LookSummary LookAtEveryVersion(CheckOutput* output, Mode mode, const Text& out, const Text& err) {
  LookSummary summary = {false, false, false};
  const Text reason = Reports(mode) ? ReasonText(output, out) : err;
  for (std::size_t row = 0; row < sizeof PluginTargets / sizeof PluginTargets[0]; ++row) {
    const PluginTarget& target = PluginTargets[row];
    // In a report, a line that turns out to be a failure is taken back and written again.
    const std::uint32_t lineStart = output->OutLength;
    if (Reports(mode)) AppendVersion(out, row);
    VersionLook look = {mode, out, 0, 0};
    const std::uint32_t reasonStart = output->ErrLength;
    if (mode == Mode::Detect) {
      AppendVersion(err, row);
      AppendSaid(err, &CheckTexts::CouldNotLook);
    }
    const std::uint32_t reasonTextStart = output->ErrLength;
    PluginLocation location;
    LocatePlugin(target, &location);
    const Finding finding = LookAt(target, location, look, reason);

    if (finding == Finding::CouldNotLook) {
      summary.CouldNotLook = true;
      if (Reports(mode)) {
        // The reason goes into the version's line, in place of whatever files it had found.
        output->OutLength = lineStart;
        AppendVersion(out, row);
        AppendSaid(out, &CheckTexts::CouldNotLook);
        AppendFrom(out, reason, reasonTextStart);
        AppendAscii(out, "\r\n");
        output->ErrLength = reasonStart;
      } else if (mode == Mode::Detect) {
        AppendAscii(err, "\r\n");
      } else {
        output->ErrLength = reasonStart;
      }
      continue;
    }
    output->ErrLength = reasonStart;
    if (finding == Finding::Present) {
      summary.AnyLeft = true;
      if (look.FilesLeftByDesign != 0) summary.AnyLeftByDesign = true;
    }
    if (!Reports(mode)) continue;

    if (finding == Finding::NotInstalled) {
      AppendSaid(out, &CheckTexts::NotInstalled);
    } else if (finding == Finding::NoneLeft) {
      AppendSaid(out, &CheckTexts::NoneLeft, {InsertQuoted(location.PatternView())});
    }
    AppendAscii(out, "\r\n");
  }
  return summary;
}

// "/removed": only a whole look that found nothing says so; anything else says nothing at all,
// so that a detection reads "not installed" and the deployment runs its command again. Nothing
// here changes with the language or the console: the line is written as bytes, as ever, and the
// reasons for a failed look are gathered only to be dropped.
std::uint32_t AnswerRemoved(CheckOutput* output) {
  const CheckTexts& english = PrepareAnsiTexts(EnglishTexts, &output->Ansi);
  const Text out = OutText(output, Form::Ansi, &english);
  const Text err = ErrText(output, Form::Ansi, &english);
  const LookSummary summary = LookAtEveryVersion(output, Mode::Removed, out, err);
  // A failed write of the line can have written part of it at most, which is still the true
  // answer.
  if (!summary.CouldNotLook && !summary.AnyLeft && !output->Overflowed) {
    WriteBytes(platform::GetStdHandle(platform::kStdOutputHandle), RemovedLine);
  }
  return ExitNoneLeft;
}

// After a double-click, the window would close with the answer: it asks for a key and waits.
void AskForAKey(CheckOutput* output, const Streams& streams, bool anyArgument) {
  platform::FileHandle input = 0;
  if (!EndsWithAKey(anyArgument, streams.Out, &input)) return;
  output->OutLength = 0;
  output->Overflowed = false;
  AppendAscii(streams.OutText, "\r\n");
  AppendSaid(streams.OutText, &CheckTexts::PressAnyKey);
  // A line nobody can read asks for nothing.
  if (output->Overflowed || Write(streams.Out, streams.OutText) != 0) return;
  WaitForAKey(input);
}

}  // namespace

std::uint32_t RunCheck(std::string_view commandLine, CheckOutput* output) {
  output->OutLength = 0;
  output->ErrLength = 0;
  output->Overflowed = false;
  output->OutUnwritable = false;
  output->ErrUnwritable = false;

  const Arguments arguments = ScanArguments(commandLine);
  if (arguments.Removed) {
    // Alone or not at all: "/removed /?" must not answer a detection script with the usage. With
    // anything beside it nothing is written: "not installed", never "unknown".
    return arguments.Count == 1 ? AnswerRemoved(output) : ExitNoneLeft;
  }

  // Each stream's form and language, before a word of the answer is gathered.
  const CheckTexts& language = TextsForLanguage(platform::GetUserDefaultUILanguage());
  Streams streams;
  streams.Out = OpenStandardStream(platform::kStdOutputHandle);
  streams.Err = OpenStandardStream(platform::kStdErrorHandle);
  const CheckTexts* ansiLanguage = &language;
  if (!streams.Out.IsConsole || !streams.Err.IsConsole) {
    ansiLanguage = &PrepareAnsiTexts(language, &output->Ansi);
  }
  streams.OutText =
      OutText(output, FormOf(streams.Out), streams.Out.IsConsole ? &language : ansiLanguage);
  streams.ErrText =
      ErrText(output, FormOf(streams.Err), streams.Err.IsConsole ? &language : ansiLanguage);

  Mode mode = Mode::Report;
  if (!ParseMode(commandLine, &mode, streams.ErrText)) {
    return Finish(output, streams, ExitCouldNotLook);
  }
  if (mode == Mode::Help) {
    AppendUsage(streams.OutText);
    return Finish(output, streams, ExitNoneLeft);
  }

  const LookSummary summary = LookAtEveryVersion(output, mode, streams.OutText, streams.ErrText);
  if (mode == Mode::Detect && summary.CouldNotLook) {
    // Detection tools read any output as "installed": a failed look writes none.
    output->OutLength = 0;
    output->OutUnwritable = false;
  }
  std::uint32_t exitCode = ExitNoneLeft;
  if (summary.CouldNotLook) {
    exitCode = ExitCouldNotLook;
  } else if (mode == Mode::Report) {
    exitCode = summary.AnyLeft ? ExitFilesLeft : ExitNoneLeft;
  } else if (mode == Mode::ReturnCode) {
    exitCode = !summary.AnyLeft          ? ExitNoneLeft
               : summary.AnyLeftByDesign ? ExitFilesLeft
                                         : ExitRetryLater;
  }
  exitCode = Finish(output, streams, exitCode);
  AskForAKey(output, streams, arguments.Count != 0);
  return exitCode;
}
