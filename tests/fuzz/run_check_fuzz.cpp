// libFuzzer target: the check program (RunCheck) over its in-memory platform, with registry
// contents, found files and command lines from the fuzzer and an optional failure of any one
// call. Beyond "no sanitizer finding", it holds each run to what the check promises:
// - it only looks: no deletion, every key and search closed, the error mode put back, every
//   file call guarded, the process never ended from inside;
// - its exit code is one of those it documents, and agrees with what it wrote;
// - a report (also "/returncode"'s) has one line per version, in the table's order, each one of
//   its four findings; a version searched and found empty names the very path the uninstaller
//   derives (its control bytes written as <XX>, so that each version keeps one line);
// - detection writes either nothing or one path per line, each a file the platform holds, and a
//   failed look writes nothing to standard output;
// - "/removed" writes its one line exactly where the whole look found nothing, and otherwise
//   nothing at all, and ends with 0 either way; beside anything else it writes nothing at all;
// - a command line with anything but the known switches, or with two that ask for different
//   answers, is refused before any look, "/?" answers with the usage before any look;
// - an answer cut short by a failed write is a beginning of the answer, and ends with 2 (but for
//   "/removed", which ends with 0 whatever it could write).
// - it waits for a key only where every condition holds: no argument at all, standard output and
//   input the console's, a console of its own (GetConsoleProcessList answered 1), and it reads
//   only standard input; it never reads past the key that ends the wait (the fake throws on a read
//   with nothing queued, as the program would wait for ever);
// - what programs read is the same whatever the language, the ANSI code page and the console:
//   every exit code, "/removed"'s line, "/detect"'s paths when redirected; and a report to a
//   console has a line per version, in the language's words.
// Where the command line is the fuzzer's raw bytes, only the promises that hold whatever the
// mode are checked; where it is built from known switches and unknown words, the answer the
// switches ask for is known too. The answer's words are read (in English) where both outputs are
// redirected and the language is English, or falls back to it.
//
// Input, byte by byte (missing bytes read as 0):
//   flags: bit 0 the current directory of C: is C:\Work; bit 1 a failure is injected; bit 2 the
//          process has no standard handles; bit 3 a write takes at most 7 bytes; bit 4 the
//          command line is raw bytes
//   if injected: k (1-255), code index (into kCodes, or the byte itself past its end), effect
//   the command line: raw: a length byte and the bytes; built: the program's name (an index into
//          kProgramNames), the number of arguments (0-3) and for each a selector: below
//          2 * size(kSwitches), a known switch (odd: in capitals; every third: in quotes); else an
//          unknown word: a length byte and the bytes, blanks and quotes dropped
//   then for each of the five versions:
//     kind: bit 0 key exists, bit 1 "ConfigDir" exists, bits 2-4 type index, bit 5 plant the
//           target file, bit 6 it is read-only, bit 7 it is hidden
//     more: bits 0-1 the number of neighbours, bit 2 the first is an alias of the target (its
//           8.3 name is the target's), bit 3 the target is a system file, bit 4 a folder stands
//           where the target would be
//     value length (2 bytes, little-endian, at most 1200), value bytes,
//     and per neighbour a name length (1 byte) and the name: a file beside the target
//   then the console and the language (all 0, as inputs made before them end: English, code page
//   1252, no console):
//     consoles: bit 0 standard output is the console's, bit 1 standard error, bit 2 standard input;
//               bits 3-5 the processes attached to it (0: none can be counted)
//     language: an index into kLanguages; code page: an index into kCodePages
//     input: the number of records queued (0-7), and for each a kind (an index into kEvents;
//            bit 7: the key goes up) and a virtual key; a key that ends the wait comes after
//            them all.
#include <algorithm>
#include <cstdio>
#include <deque>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "command_line.h"
#include "fake_platform.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "plugin_check.h"
#include "plugin_files.h"
#include "texts.h"

namespace {

using fake::Fake;
using fake::Op;

constexpr std::uint32_t kCodes[] = {0, 2, 3, 5, 6, 18, 32, 87, 123, 206, 234, 7, 9, 10, 29, 232};
constexpr std::uint16_t kLanguages[] = {0x0409, 0x0804, 0x0404, 0x1004, 0x0004, 0x0C04,
                                        0x1404, 0x7C04, 0x0411, 0x0407, 0x0C0A, 0x0000};
constexpr std::uint32_t kCodePages[] = {1252, 936, 950, 65001, 932, 850};
constexpr std::uint16_t kEvents[] = {platform::kKeyEvent, platform::kMouseEvent,
                                     platform::kFocusEvent, platform::kMenuEvent,
                                     platform::kWindowBufferSizeEvent};
constexpr std::uint32_t kCallerMode = 0x0004;

// What a command line asks for.
enum class Answer {
  Report,      // the report, exit 0, 1 or 2
  ReturnCode,  // the report, exit 0, 1618, 1 or 2
  Detect,      // the files left, one per line
  Removed,     // RemovedLine or nothing, exit 0
  Usage,       // how to use it, before any look
  Refused,     // an unknown argument, or two switches that ask for different answers
  Silent,      // "/removed" beside anything: nothing at all, exit 0, before any look
};

// The switches the check knows, and the answer each asks for. A switch whose answer is of a kind
// already here is one more row.
struct Switch {
  std::string_view text;
  Answer answer;
};
constexpr Switch kSwitches[] = {
    {"/detect", Answer::Detect},
    {"/?", Answer::Usage},
    {"/returncode", Answer::ReturnCode},
    {"/removed", Answer::Removed},
};

constexpr std::string_view kProgramNames[] = {
    "ZentrovaCheck.exe",
    "\"C:\\Program Files\\Zentrova Tools\\ZentrovaCheck.exe\"",
    "C:\\Tools\\ZentrovaCheck",
    "\"ZentrovaCheck.exe\"",
};

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// A command line from known switches and unknown words, and the answer it asks for.
struct CommandLine {
  std::string text;
  std::optional<Answer> answer;  // none for raw bytes
};

CommandLine ReadCommandLine(FuzzReader& in, bool raw) {
  if (raw) return {in.Bytes(in.Byte()), std::nullopt};
  CommandLine line{std::string(kProgramNames[in.Byte() % std::size(kProgramNames)]),
                   Answer::Report};
  std::set<Answer> asked;
  bool unknown = false;
  const int count = in.Byte() % 4;
  for (int i = 0; i < count; ++i) {
    const std::uint8_t selector = in.Byte();
    std::string word;
    if (selector < 2 * std::size(kSwitches)) {
      const Switch& known = kSwitches[selector / 2];
      word = std::string(known.text);
      if (selector & 1) {
        for (char& c : word) {
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
      }
      if (selector % 3 == 0) word = "\"" + word + "\"";
      asked.insert(known.answer);
    } else {
      for (const char c : in.Bytes(in.Byte())) {
        if (c != ' ' && c != '\t' && c != '"' && c != '\0') word.push_back(c);
      }
      const bool known = std::any_of(std::begin(kSwitches), std::end(kSwitches),
                                     [&word](const Switch& s) { return Lower(word) == s.text; });
      if (word.empty() || known) word = "x" + word;
      unknown = true;
    }
    line.text += (i % 2 ? "\t" : " ") + word;
  }
  // "/removed" answers alone or not at all; then anything unknown, or two switches that ask for
  // different answers, is refused; then "/?" answers with the usage.
  if (asked.count(Answer::Removed)) {
    line.answer = count == 1 ? Answer::Removed : Answer::Silent;
  } else if (unknown || (asked.count(Answer::Detect) && asked.count(Answer::ReturnCode))) {
    line.answer = Answer::Refused;
  } else if (asked.count(Answer::Usage)) {
    line.answer = Answer::Usage;
  } else if (asked.count(Answer::Detect)) {
    line.answer = Answer::Detect;
  } else if (asked.count(Answer::ReturnCode)) {
    line.answer = Answer::ReturnCode;
  }
  return line;
}

// The pattern a version's stored value leads to, as the uninstaller derives it; empty where it
// derives none.
std::string DerivedPattern(const std::string& stored, bool present, const PluginTarget& target) {
  if (!present || stored.size() > RegistryBufferSize) return "";
  const std::string value = stored.substr(0, stored.find('\0'));
  if (value.size() < ConfigDirTrimBytes) return "";
  return value.substr(0, value.size() - ConfigDirTrimBytes) + std::string(target.RelativePath);
}

// A text as the check quotes it: control bytes as <XX>, so that no line end reaches the answer.
std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20) {
      quoted.push_back(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "<%02X>", byte);
      quoted += hex;
    }
  }
  return quoted + "\"";
}

void TryAdd(const std::string& path, std::uint32_t attributes, std::string_view shortName = "") {
  try {
    if (attributes & fake::kAttrDirectory) {
      Fake().AddDirectory(path, attributes);
    } else {
      Fake().AddFile(path, attributes, shortName);
    }
  } catch (const std::invalid_argument&) {
    // A place nothing can be made: the version simply has nothing there.
  }
}

// A file (not a folder) the platform holds at the path, as the program named it. The file is
// looked up in its folder, which the search resolved: written relative, a path can be short
// enough to report while the file's full path is longer than any call would take.
bool HoldsFile(std::string_view path) {
  const std::size_t slash = path.find_last_of(":\\");
  const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  const std::string folder(path.substr(0, nameStart));
  const std::optional<std::string> canonical = Fake().CanonicalPath(folder.empty() ? "." : folder);
  if (!canonical) return false;
  const auto entry = Fake().entries.find(*canonical + "\\" + fake::Upper(path.substr(nameStart)));
  return entry != Fake().entries.end() && (entry->second.attributes & fake::kAttrDirectory) == 0;
}

std::vector<std::string> Lines(const std::string& text) {
  CHECK(text.empty() || text.size() >= 2);
  CHECK(text.empty() || text.compare(text.size() - 2, 2, "\r\n") == 0);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

struct Run {
  std::uint32_t exitCode;
  std::string out;
  std::string err;
  bool consoleFailed;  // a write of the answer failed, or there was no handle to write it to
  std::u16string console;
  bool waited;  // it read the console's input
};

Run RunOnce(const std::string& commandLine) {
  Fake().standardOutput.clear();
  Fake().standardError.clear();
  Fake().console.clear();
  Fake().log.clear();
  Fake().errorMode = kCallerMode;
  auto output = std::make_unique<CheckOutput>();
  std::uint32_t code = 0;
  try {
    code = RunCheck(commandLine, output.get());
  } catch (const fake::ExitRequested&) {
    const bool theCheckEndedTheProcess = true;
    CHECK(!theCheckEndedTheProcess);
  }
  // A write failed or took nothing; or the program had something to write and nowhere to put it,
  // or a path it could not convert for the console. It asks for its handles, and converts,
  // before it knows whether it will write: those count only where it then ended with 2.
  // A language's text that fails its way back from the ANSI code page (the conversion right after
  // the one that made its bytes) cuts nothing short: the answer is then whole, in English.
  bool writeFailed = false;
  bool handleMissing = false;
  bool conversionFailed = false;
  const fake::Call* previous = nullptr;
  for (const fake::Call& call : Fake().log) {
    const bool textRoundTrip =
        previous != nullptr && previous->op == Op::WideCharToMultiByte && previous->result > 0;
    previous = &call;
    if (call.op == Op::GetStdHandle) {
      const auto handle = static_cast<platform::FileHandle>(call.result);
      handleMissing = handleMissing || handle == 0 || handle == platform::kInvalidFileHandle;
    } else if (call.op == Op::WriteFile || call.op == Op::WriteConsoleW) {
      writeFailed = writeFailed || call.result == 0 || (call.text.empty() && call.number != 0);
    } else if (call.op == Op::MultiByteToWideChar && !textRoundTrip) {
      conversionFailed = conversionFailed || call.result == 0;
    }
  }
  const bool consoleFailed =
      writeFailed || ((handleMissing || conversionFailed) && code == ExitCouldNotLook);
  const bool waited = std::any_of(Fake().log.begin(), Fake().log.end(), [](const fake::Call& c) {
    return c.op == Op::ReadConsoleInputW;
  });
  return {code, Fake().standardOutput, Fake().standardError, consoleFailed, Fake().console, waited};
}

// What the check may never do, whatever it answers.
void CheckOnlyLooked() {
  for (const fake::Call& call : Fake().log) {
    CHECK(call.op != Op::DeleteFileA && call.op != Op::ExitProcess);
    if (fake::IsFileOp(call.op)) CHECK(call.errorMode == fake::kGuardMode);
  }
  CHECK(Fake().deleted.empty());
  CHECK(Fake().openKeys.empty() && Fake().openSearches.empty());
  CHECK(Fake().errorMode == kCallerMode);
  CHECK(Fake().overlongPathArguments == 0);
}

bool Looked() {
  return std::any_of(Fake().log.begin(), Fake().log.end(),
                     [](const fake::Call& call) { return call.op == Op::RegOpenKeyExA; });
}

// A report: one line per version in the table's order, each a finding; answers the files it
// names as present, and whether any version could not be looked at.
struct ReadReport {
  std::set<std::string> present;
  bool anyPresent = false;
  bool anyLeftByDesign = false;  // a file noted read-only, hidden or system: no run deletes it
  bool couldNotLook = false;
};

ReadReport CheckReport(const std::string& out, const std::string patterns[5]) {
  const std::vector<std::string> lines = Lines(out);
  CHECK(lines.size() == std::size(PluginTargets));
  ReadReport read;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string head = std::string(VersionNames[i]) + ": ";
    CHECK(lines[i].compare(0, head.size(), head) == 0);
    const std::string finding = lines[i].substr(head.size());
    if (finding == "not installed") continue;
    if (finding.rfind("could not look: ", 0) == 0) {
      read.couldNotLook = true;
      continue;
    }
    if (finding.rfind("none left (looked for \"", 0) == 0) {
      // The very path the uninstaller searches.
      CHECK(finding == "none left (looked for " + Quoted(patterns[i]) + ")");
      continue;
    }
    CHECK(finding.rfind("present: \"", 0) == 0);
    read.anyPresent = true;
    // Each file quoted (no Windows name holds a quote), a note after some.
    const std::size_t first = finding.find('"');
    for (std::size_t open = first; open != std::string::npos;) {
      const std::size_t close = finding.find('"', open + 1);
      CHECK(close != std::string::npos);
      const std::string path = finding.substr(open + 1, close - open - 1);
      CHECK(HoldsFile(path));
      read.present.insert(path);
      open = finding.find(", \"", close);
      const std::string note = finding.substr(close + 1, open - close - 1);
      CHECK(note.empty() || note == " (hidden or system: the uninstaller leaves it)" ||
            note == " (read-only: the uninstaller cannot delete it)");
      read.anyLeftByDesign = read.anyLeftByDesign || !note.empty();
      if (open != std::string::npos) open += 2;
    }
  }
  return read;
}

bool IsPrefixOf(const std::string& part, std::string_view whole) {
  return whole.substr(0, part.size()) == part;
}

// The exit code a report calls for, in the mode asked.
std::uint32_t ReportExit(const ReadReport& read, Answer mode) {
  if (read.couldNotLook) return ExitCouldNotLook;
  if (!read.anyPresent) return ExitNoneLeft;
  if (mode == Answer::ReturnCode && !read.anyLeftByDesign) return ExitRetryLater;
  return ExitFilesLeft;
}

// The answer of one run, held to what its command line asked for (if known).
void CheckAnswer(const Run& run, std::optional<Answer> asked, const std::string patterns[5]) {
  CHECK(run.exitCode == ExitNoneLeft || run.exitCode == ExitFilesLeft ||
        run.exitCode == ExitCouldNotLook || run.exitCode == ExitRetryLater);
  if (run.consoleFailed) {
    // Whatever could not be written: 2, except that "/removed" ends with 0 whatever it wrote,
    // which can only be the beginning of its one line.
    const bool removed = run.exitCode == ExitNoneLeft && run.err.empty() &&
                         IsPrefixOf(run.out, RemovedLine) && (!asked || *asked == Answer::Removed);
    CHECK(run.exitCode == ExitCouldNotLook || removed);
    return;
  }
  if (!run.err.empty()) CHECK(run.exitCode == ExitCouldNotLook);
  if (!asked) {
    // Whatever the switches: 1 and 1618 only with a report that names a file and could look
    // everywhere (1618 with no file left by design), 2 with something on standard output only
    // with a report that says where it could not look.
    if (run.exitCode == ExitFilesLeft || run.exitCode == ExitRetryLater) {
      const ReadReport read = CheckReport(run.out, patterns);
      CHECK(read.anyPresent && !read.couldNotLook);
      if (run.exitCode == ExitRetryLater) CHECK(!read.anyLeftByDesign);
    }
    if (run.exitCode == ExitCouldNotLook && !run.out.empty()) {
      CHECK(CheckReport(run.out, patterns).couldNotLook);
    }
    return;
  }
  switch (*asked) {
    case Answer::Refused:
      CHECK(run.exitCode == ExitCouldNotLook && run.out.empty());
      CHECK(run.err.rfind("unknown argument \"", 0) == 0 ||
            run.err.rfind("/detect and /returncode ask for different answers", 0) == 0);
      CHECK(!Looked());
      return;
    case Answer::Usage:
      CHECK(run.exitCode == ExitNoneLeft && run.err.empty());
      CHECK(run.out.rfind("Usage: ZentrovaCheck", 0) == 0);
      CHECK(!Looked());
      return;
    case Answer::Silent:
      CHECK(run.exitCode == ExitNoneLeft && run.out.empty() && run.err.empty());
      CHECK(!Looked());
      return;
    case Answer::Removed:
      CHECK(run.exitCode == ExitNoneLeft && run.err.empty());
      CHECK(run.out.empty() || run.out == RemovedLine);
      return;
    case Answer::Report:
    case Answer::ReturnCode: {
      if (run.out.empty()) {
        // Nothing given: only an answer too long to hold.
        CHECK(run.exitCode == ExitCouldNotLook);
        CHECK(run.err == "could not look: the answer would be longer than this program holds\r\n");
        return;
      }
      CHECK(run.err.empty());
      CHECK(run.exitCode == ReportExit(CheckReport(run.out, patterns), *asked));
      return;
    }
    case Answer::Detect: {
      if (run.exitCode == ExitCouldNotLook) {
        // A failed look: nothing on standard output, the reasons on standard error.
        CHECK(run.out.empty());
        CHECK(!run.err.empty());
        return;
      }
      CHECK(run.exitCode == ExitNoneLeft && run.err.empty());
      std::set<std::string> seen;
      for (const std::string& path : Lines(run.out)) {
        CHECK(!path.empty() && HoldsFile(path));
        CHECK(seen.insert(path).second);
      }
      return;
    }
  }
}

// No argument at all: nothing after the program's name but blanks.
bool HasNoArgument(const std::string& commandLine) {
  const char* end = commandLine.data() + commandLine.size();
  return SkipProgramName(commandLine.data(), [end](const char* p) { return p == end; }) == end;
}

// The wait for a key, held to its conditions, whatever else happened in the run.
void CheckTheWait(const Run& run, const std::string& commandLine) {
  bool countedOwn = false;
  for (const fake::Call& call : Fake().log) {
    const bool asksForInput =
        call.op == Op::GetStdHandle && call.number == platform::kStdInputHandle;
    if (asksForInput || call.op == Op::GetConsoleProcessList || call.op == Op::ReadConsoleInputW) {
      CHECK(HasNoArgument(commandLine));
    }
    if (call.op == Op::GetConsoleProcessList) countedOwn = call.result == 1;
    if (call.op == Op::ReadConsoleInputW) {
      CHECK(call.handle == fake::kStandardInput);
      CHECK(countedOwn);
      CHECK(Fake().hasStandardHandles && Fake().outputIsConsole && Fake().inputIsConsole);
      CHECK(Fake().consoleProcesses == 1);
    }
  }
  if (run.waited) {
    // It asked, in the language of the console's texts.
    const std::u16string_view key = TextsForLanguage(Fake().uiLanguage).PressAnyKey;
    CHECK(run.console.size() >= key.size() &&
          run.console.compare(run.console.size() - key.size(), key.size(), key) == 0);
  }
}

// A report on the console, in the language's words: a line per version, with the version's name;
// or nothing (an answer too long to hold); then the key line where it waited.
void CheckReportOnTheConsole(const Run& run) {
  const CheckTexts& texts = TextsForLanguage(Fake().uiLanguage);
  std::u16string shown = run.console;
  const std::u16string key = u"\r\n" + std::u16string(texts.PressAnyKey);
  if (run.waited) shown.resize(shown.size() - key.size());
  if (shown.empty()) return;
  std::size_t at = 0;
  for (const std::string_view name : VersionNames) {
    const std::u16string head = fake::Utf16(name) + std::u16string(texts.AfterVersion);
    CHECK(shown.compare(at, head.size(), head) == 0);
    const std::size_t end = shown.find(u"\r\n", at);
    CHECK(end != std::u16string::npos);
    at = end + 2;
  }
  CHECK(at == shown.size());
}

}  // namespace

std::string FuzzFailureContext() {
  return "stdout: " + Fake().standardOutput + "\nstderr: " + Fake().standardError +
         "\nconsole: " + fake::Utf8(Fake().console) + "\n" + fake::Fake().LogText();
}

namespace {

// The console and the language the input asks for.
struct ConsoleSetting {
  bool output, error, input;
  std::uint32_t processes;
  std::uint16_t language;
  std::uint32_t codePage;
  std::deque<std::vector<platform::InputRecord>> keys;
};

ConsoleSetting ReadConsoleSetting(FuzzReader& in) {
  ConsoleSetting setting;
  const std::uint8_t consoles = in.Byte();
  setting.output = consoles & 1;
  setting.error = consoles & 2;
  setting.input = consoles & 4;
  setting.processes = (consoles >> 3) & 7;
  setting.language = kLanguages[in.Byte() % std::size(kLanguages)];
  setting.codePage = kCodePages[in.Byte() % std::size(kCodePages)];
  const int records = in.Byte() % 8;
  for (int i = 0; i < records; ++i) {
    const std::uint8_t kind = in.Byte();
    const std::uint8_t key = in.Byte();
    const std::uint16_t event = kEvents[(kind & 0x7F) % std::size(kEvents)];
    setting.keys.push_back({event == platform::kKeyEvent ? fake::KeyRecord(key, !(kind & 0x80))
                                                         : fake::EventRecord(event)});
  }
  setting.keys.push_back({fake::KeyRecord('Q')});
  return setting;
}

// Puts the console, the language and the queued input on the machine; off, everything is
// redirected and the language is English, in code page 1252.
void Apply(const ConsoleSetting& setting, bool consoles, bool language) {
  Fake().outputIsConsole = consoles && setting.output;
  Fake().errorIsConsole = consoles && setting.error;
  Fake().inputIsConsole = consoles && setting.input;
  Fake().consoleProcesses = setting.processes;
  Fake().consoleInput = setting.keys;
  Fake().uiLanguage = language ? setting.language : 0x0409;
  Fake().ansiCodePage = language ? setting.codePage : 1252;
}

// Whether the streams that are not a console's speak English: the language is, or its texts do
// not survive the code page.
bool RedirectedInEnglish() {
  const CheckTexts& texts = TextsForLanguage(Fake().uiLanguage);
  if (&texts == &EnglishTexts) return true;
  for (const TextField field : TextFields) {
    const std::u16string_view text = texts.*field;
    if (fake::Decode(Fake().ansiCodePage, fake::Encode(Fake().ansiCodePage, text)) != text) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzReader in{data, size};
  Fake().Reset();

  const std::uint8_t flags = in.Byte();
  if (flags & 1) Fake().SetCurrentDirectory("C:\\Work");
  std::optional<fake::Injection> injection;
  if (flags & 2) {
    const std::uint64_t k = in.Byte();
    const std::uint8_t codeIndex = in.Byte();
    const std::uint32_t code = codeIndex < std::size(kCodes) ? kCodes[codeIndex] : codeIndex;
    injection = fake::AtCall(k, code,
                             (in.Byte() & 1) ? fake::Effect::SucceedWithError : fake::Effect::Fail);
  }
  const bool noHandles = flags & 4;
  const std::uint32_t writeLimit = (flags & 8) ? 7 : 0xFFFFFFFFu;
  const CommandLine commandLine = ReadCommandLine(in, flags & 16);

  std::string patterns[5];
  for (std::size_t row = 0; row < std::size(PluginTargets); ++row) {
    const PluginTarget& target = PluginTargets[row];
    const std::uint8_t kind = in.Byte();
    const std::uint8_t more = in.Byte();
    std::string stored;
    const bool present = PlantConfigDir(in, target, kind, &stored);
    patterns[row] = DerivedPattern(stored, present, target);
    const std::optional<std::string> resolved =
        patterns[row].empty() ? std::nullopt : Fake().CanonicalPath(patterns[row]);
    for (int i = 0; i < (more & 3); ++i) {
      const std::string name = in.Bytes(in.Byte());
      if (!resolved || name.empty() || name.find('\\') != std::string::npos) continue;
      const std::string folder = resolved->substr(0, resolved->rfind('\\') + 1);
      const bool alias = i == 0 && (more & 4);
      TryAdd(folder + name, fake::kAttrArchive,
             alias ? target.RelativePath.substr(target.RelativePath.rfind('\\') + 1)
                   : std::string_view());
    }
    if (resolved && (kind & 0x20)) {
      TryAdd(*resolved,
             ((kind & 0x40) ? fake::kAttrReadOnly : 0) | ((kind & 0x80) ? fake::kAttrHidden : 0) |
                 ((more & 8) ? fake::kAttrSystem : 0) | ((more & 16) ? fake::kAttrDirectory : 0));
    }
  }

  const ConsoleSetting setting = ReadConsoleSetting(in);

  const std::vector<std::string> filesBefore = Fake().Files();
  const auto prepare = [&](bool withFaults, bool consoles, bool language) {
    Fake().injections.clear();
    Fake().failableCalls = 0;
    Fake().hasStandardHandles = !(withFaults && noHandles);
    Fake().writeLimit = withFaults ? writeLimit : 0xFFFFFFFFu;
    if (withFaults && injection) Fake().Inject(*injection);
    Apply(setting, consoles, language);
  };

  prepare(true, true, true);
  const Run run = RunOnce(commandLine.text);
  CheckOnlyLooked();
  CHECK(Fake().Files() == filesBefore);
  CheckTheWait(run, commandLine.text);
  if (!Fake().outputIsConsole && !Fake().errorIsConsole && RedirectedInEnglish()) {
    CheckAnswer(run, commandLine.answer, patterns);
  } else {
    CHECK(run.exitCode == ExitNoneLeft || run.exitCode == ExitFilesLeft ||
          run.exitCode == ExitCouldNotLook || run.exitCode == ExitRetryLater);
  }

  // An answer cut short by a failed write is a beginning of the whole answer: the same look
  // with nothing in the way of its writing.
  if (run.consoleFailed) {
    prepare(false, true, true);
    const Run whole = RunOnce(commandLine.text);
    CHECK(whole.out.compare(0, run.out.size(), run.out) == 0);
  }

  // Without faults, the report and the detection agree: detection lists exactly the files the
  // report names, once each, and exits 2 exactly where the report could not look.
  if (!injection && !noHandles) {
    prepare(false, false, false);
    const Run report = RunOnce("ZentrovaCheck");
    CheckAnswer(report, Answer::Report, patterns);
    const Run detection = RunOnce("ZentrovaCheck /detect");
    CheckAnswer(detection, Answer::Detect, patterns);
    const Run returnCode = RunOnce("ZentrovaCheck /returncode");
    CheckAnswer(returnCode, Answer::ReturnCode, patterns);
    const Run removed = RunOnce("ZentrovaCheck /removed");
    CheckAnswer(removed, Answer::Removed, patterns);
    CHECK(returnCode.out == report.out);
    if (!report.out.empty()) {
      const ReadReport read = CheckReport(report.out, patterns);
      CHECK((detection.exitCode == ExitCouldNotLook) == read.couldNotLook);
      if (!read.couldNotLook && detection.exitCode == ExitNoneLeft) {
        const std::vector<std::string> listed = Lines(detection.out);
        CHECK(std::set<std::string>(listed.begin(), listed.end()) == read.present);
      }
      // "Removed" only where the whole look found nothing.
      CHECK((removed.out == RemovedLine) == (!read.couldNotLook && !read.anyPresent));
    }

    // What programs read, the same in the input's language and code page, redirected and with
    // its console.
    for (const bool consoles : {false, true}) {
      prepare(false, consoles, true);
      const Run otherReport = RunOnce("ZentrovaCheck");
      CheckTheWait(otherReport, "ZentrovaCheck");
      CHECK(otherReport.exitCode == report.exitCode);
      if (Fake().outputIsConsole && !Fake().errorIsConsole) CheckReportOnTheConsole(otherReport);
      prepare(false, consoles, true);
      const Run otherDetection = RunOnce("ZentrovaCheck /detect");
      CHECK(otherDetection.exitCode == detection.exitCode);
      if (!Fake().outputIsConsole) CHECK(otherDetection.out == detection.out);
      prepare(false, consoles, true);
      CHECK(RunOnce("ZentrovaCheck /returncode").exitCode == returnCode.exitCode);
      prepare(false, consoles, true);
      const Run otherRemoved = RunOnce("ZentrovaCheck /removed");
      CHECK(otherRemoved.exitCode == ExitNoneLeft && !otherRemoved.waited);
      CHECK((Fake().outputIsConsole ? fake::Utf8(otherRemoved.console) : otherRemoved.out) ==
            removed.out);
      CHECK(Fake().Calls(Op::WriteConsoleW).empty());
    }
  }
  return 0;
}
