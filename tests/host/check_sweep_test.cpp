// Fault-injection sweep of the check program: the k-th registry, file or console call fails, for
// every k and every code that matters, in both modes, and after each run its promises still
// hold: nothing deleted and nothing left open; a complete answer is the true one (never a wrong
// "none left"), unless the platform itself said that a key, a value or a file is not there; and a
// detection that could not look writes nothing to standard output, its reason to standard error.
// Then the same machine on a double-click in Chinese: each console, conversion and wait call
// failing in turn gives the whole answer or a write failure (exit 2), never another answer, and
// it waits for a key only where no call on the wait's way failed, and never hangs.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "fake_platform.h"
#include "plugin_check.h"
#include "sweep.h"
#include "texts.h"

namespace {

using fake::Effect;
using fake::Fake;
using fake::Op;

constexpr std::uint32_t kCallerMode = 0x0002;

// Every version installed: plain, read-only and hidden plug-in files, two versions sharing one,
// a version whose file is gone, and look-alikes beside them.
void SetUpMachine() {
  fake::InstallVersion(1, "C:\\Corel9\\Config");
  fake::InstallVersion(2, "C:\\Corel12\\Config");
  fake::InstallVersion(3, "D:\\Shared\\Config");
  fake::InstallVersion(4, "D:\\Shared\\Config");
  fake::InstallVersion(5, "C:\\Corel15\\Config");
  Fake().AddFile("C:\\Corel9\\Programs\\crlweb91.dll");
  Fake().AddFile("C:\\Corel9\\Programs\\crlweb91.dll.bak");
  // A second entry for the same search, through an 8.3 alias, so that the list goes on.
  Fake().AddFile("C:\\Corel9\\Programs\\crlweb91 old.dll", fake::kAttrArchive, "CRLWEB91.DLL");
  Fake().AddFile("C:\\Corel12\\Programs\\CRLCMNRES.dll", fake::kAttrReadOnly);
  Fake().AddFile("D:\\Shared\\Draw\\Plugins\\CorelDRAWZentrova.cpg", fake::kAttrHidden);
  Fake().AddDirectory("C:\\Corel15\\Draw\\Plugins");
}

struct CheckRun {
  std::uint32_t exitCode = 0;
  std::string out, err;
  const fake::Call* injected = nullptr;
};

CheckRun RunOnce(const char* commandLine, std::optional<fake::Injection> injection) {
  Fake().Reset();
  SetUpMachine();
  Fake().errorMode = kCallerMode;
  if (injection) Fake().Inject(*injection);
  auto output = std::make_unique<CheckOutput>();
  CheckRun run;
  run.exitCode = RunCheck(commandLine, output.get());
  run.out = Fake().standardOutput;
  run.err = Fake().standardError;
  for (const fake::Call& call : Fake().log) {
    if (call.injected) run.injected = &call;
  }
  return run;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 2;
  }
  return lines;
}

// The platform said, believably, that something is not there: a key or value (code 2), or a file
// (a search that opened nothing with a code that means so, or that ended its list). A check that
// believes it answers with less; nothing else may change its answer.
bool SaysNotThere(const fake::Call& call, Effect effect) {
  switch (call.op) {
    case Op::RegOpenKeyExA:
    case Op::RegQueryValueExA:
      return call.result == platform::kErrorFileNotFound;
    case Op::FindFirstFileA:
      return effect == Effect::Fail && (call.lastError == 2 || call.lastError == 3 ||
                                        call.lastError == 18 || call.lastError == 123);
    case Op::FindNextFileA:
      return effect == Effect::Fail && call.lastError == platform::kErrorNoMoreFiles;
    default:
      return false;
  }
}

void ExpectPromisesKept(const char* commandLine, const CheckRun& baseline, const CheckRun& run,
                        Effect effect) {
  const std::string line(commandLine);
  const bool detection = line.find("/detect") != std::string::npos;
  const bool returnCode = line.find("/returncode") != std::string::npos;

  EXPECT_TRUE(Fake().Calls(Op::DeleteFileA).empty());
  EXPECT_FALSE(Fake().exitCode.has_value()) << "the check ended the process itself";
  EXPECT_EQ(0u, Fake().openKeys.size()) << "keys left open";
  EXPECT_EQ(0u, Fake().openSearches.size()) << "searches left open";
  EXPECT_EQ(kCallerMode, Fake().errorMode);
  for (const fake::Call& call : Fake().log) {
    if (fake::IsFileOp(call.op)) {
      EXPECT_EQ(fake::kGuardMode, call.errorMode) << fake::Describe(call);
    }
  }

  if (line.find("/removed") != std::string::npos) {
    // Files are left in three versions here, so no one failure can make them all look gone:
    // whatever failed, nothing is written, and the exit code is 0.
    EXPECT_EQ(ExitNoneLeft, run.exitCode);
    EXPECT_EQ("", run.out);
    EXPECT_EQ("", run.err);
    return;
  }
  if (run.exitCode == ExitCouldNotLook) {
    EXPECT_FALSE(run.err.empty() && run.out.find("could not look") == std::string::npos)
        << "no reason given";
    if (detection) {
      EXPECT_EQ("", run.out) << "a failed detection wrote to standard output";
    }
    return;
  }
  EXPECT_EQ("", run.err);
  if (detection) {
    EXPECT_EQ(ExitNoneLeft, run.exitCode);
  } else if (returnCode) {
    // The code the report's own lines call for: a file the uninstaller leaves by design, 1; only
    // files a later run deletes, 1618; none, 0.
    const bool byDesign = run.out.find(" (read-only") != std::string::npos ||
                          run.out.find(" (hidden or system") != std::string::npos;
    const bool present = run.out.find(": present: ") != std::string::npos;
    EXPECT_EQ(byDesign ? ExitFilesLeft : present ? ExitRetryLater : ExitNoneLeft, run.exitCode);
  } else {
    EXPECT_TRUE(run.exitCode == ExitNoneLeft || run.exitCode == ExitFilesLeft) << run.exitCode;
  }
  if (run.injected == nullptr || !SaysNotThere(*run.injected, effect)) {
    // Nothing said that anything is missing: the answer is the whole truth.
    EXPECT_EQ(baseline.out, run.out);
    EXPECT_EQ(baseline.exitCode, run.exitCode);
    return;
  }
  // Told that something is not there, it may name fewer files, never another one.
  const std::string truth = "\n" + baseline.out;  // every line starts after a line feed
  for (const std::string& line : Lines(run.out)) {
    if (detection) {
      EXPECT_NE(std::string::npos, truth.find(line + "\r\n")) << line;
      continue;
    }
    // Each quoted path of a version's line is in that version's line of the whole truth.
    const std::string version = line.substr(0, line.find(": ") + 2);
    const std::size_t at = truth.find("\n" + version) + 1;
    const std::string truthLine = truth.substr(at, truth.find("\r\n", at) - at);
    for (std::size_t open = line.find('"'); open != std::string::npos;) {
      const std::size_t close = line.find('"', open + 1);
      const std::string quoted = line.substr(open, close + 1 - open);
      if (line.find("present: ") != std::string::npos) {
        EXPECT_NE(std::string::npos, truthLine.find(quoted)) << line;
      }
      open = line.find('"', close + 1);
    }
  }
}

class CheckFaultSweep : public testing::TestWithParam<std::tuple<const char*, std::uint32_t>> {};

TEST_P(CheckFaultSweep, EveryCallFailingKeepsTheChecksPromises) {
  const char* commandLine = std::get<0>(GetParam());
  const CheckRun baseline = RunOnce(commandLine, std::nullopt);
  ASSERT_NE(ExitCouldNotLook, baseline.exitCode) << baseline.err;
  CheckRun run;
  fake::SweepEveryCall(
      std::get<1>(GetParam()), 20,
      [&](const fake::Injection& injection) {
        run = RunOnce(commandLine, injection);
        return run.injected;
      },
      [&](Effect effect) { ExpectPromisesKept(commandLine, baseline, run, effect); },
      [&] { return "Standard output:\n" + run.out + "Standard error:\n" + run.err; });
}

INSTANTIATE_TEST_SUITE_P(
    AllCodes, CheckFaultSweep,
    testing::Combine(testing::Values("ZentrovaCheck", "ZentrovaCheck /detect",
                                     "ZentrovaCheck /returncode", "ZentrovaCheck /removed"),
                     testing::Values(2u, 3u, 5u, 6u, 18u, 32u, 123u, 206u, 234u, 7u, 9u, 10u)),
    [](const testing::TestParamInfo<CheckFaultSweep::ParamType>& info) {
      const std::string line = std::get<0>(info.param);
      const std::string mode = line.size() == 13 ? "Report" : line.substr(15);
      return mode + "_code" + std::to_string(std::get<1>(info.param));
    });

// The unbroken runs the sweep starts from.
TEST(CheckFaultSweepBaseline, UnbrokenRunsReportEveryFileLeft) {
  const CheckRun report = RunOnce("ZentrovaCheck", std::nullopt);
  EXPECT_EQ(ExitFilesLeft, report.exitCode);
  EXPECT_EQ(
      "CorelDRAW 9 (9.0): present: \"C:\\Corel9\\Programs\\crlweb91 old.dll\", "
      "\"C:\\Corel9\\Programs\\crlweb91.dll\"\r\n"
      "CorelDRAW 12 (12.0): present: \"C:\\Corel12\\Programs\\CRLCMNRES.dll\" (read-only: the "
      "uninstaller cannot "
      "delete it)\r\n"
      "CorelDRAW X3 (13.0): present: \"D:\\Shared\\Draw\\Plugins\\CorelDRAWZentrova.cpg\" (hidden "
      "or system: the "
      "uninstaller leaves it)\r\n"
      "CorelDRAW X4 (14.0): present: \"D:\\Shared\\Draw\\Plugins\\CorelDRAWZentrova.cpg\" (hidden "
      "or system: the "
      "uninstaller leaves it)\r\n"
      "CorelDRAW X5 (15.0): none left (looked for "
      "\"C:\\Corel15\\Draw\\Plugins\\CorelDRAWZentrova.cpg\")\r\n",
      report.out);
  const CheckRun detection = RunOnce("ZentrovaCheck /detect", std::nullopt);
  EXPECT_EQ(ExitNoneLeft, detection.exitCode);
  EXPECT_EQ(
      "C:\\Corel9\\Programs\\crlweb91 old.dll\r\nC:\\Corel9\\Programs\\crlweb91.dll\r\n"
      "C:\\Corel12\\Programs\\CRLCMNRES.dll\r\n"
      "D:\\Shared\\Draw\\Plugins\\CorelDRAWZentrova.cpg\r\n",
      detection.out);
  const CheckRun returnCode = RunOnce("ZentrovaCheck /returncode", std::nullopt);
  EXPECT_EQ(ExitFilesLeft, returnCode.exitCode);
  EXPECT_EQ(report.out, returnCode.out);
  const CheckRun removed = RunOnce("ZentrovaCheck /removed", std::nullopt);
  EXPECT_EQ(ExitNoneLeft, removed.exitCode);
  EXPECT_EQ("", removed.out + removed.err);
}

// ---- On a double-click, in Chinese ----------------------------------------------------------

// Simplified Chinese, code page 936 for the system and the console, a console of its own for
// standard input and output, standard error redirected (both forms gathered), a key queued.
void SetUpDoubleClick() {
  Fake().uiLanguage = 0x0804;
  Fake().ansiCodePage = 936;
  Fake().consoleCodePage = 936;
  Fake().inputIsConsole = true;
  Fake().outputIsConsole = true;
  Fake().errorIsConsole = false;
  Fake().consoleProcesses = 1;
  Fake().consoleInput = {{fake::KeyRecord(' ')}};
}

struct ConsoleRun {
  std::uint32_t exitCode = 0;
  std::u16string console;
  std::string err;
  bool keyTaken = false;
  const fake::Call* injected = nullptr;
};

ConsoleRun RunOnConsole(const char* commandLine, std::optional<fake::Injection> injection) {
  Fake().Reset();
  SetUpMachine();
  SetUpDoubleClick();
  Fake().errorMode = kCallerMode;
  if (injection) Fake().Inject(*injection);
  auto output = std::make_unique<CheckOutput>();
  ConsoleRun run;
  try {
    run.exitCode = RunCheck(commandLine, output.get());
  } catch (const std::logic_error& hang) {
    ADD_FAILURE() << hang.what();
  }
  run.console = Fake().console;
  run.err = Fake().standardError;
  run.keyTaken = Fake().consoleInput.empty();
  for (const fake::Call& call : Fake().log) {
    if (call.injected) run.injected = &call;
  }
  return run;
}

// A failure of this call, made to fail, keeps the check from asking for a key: the calls that
// tell that standard input and output are a console of its own, and the key line's write.
bool StopsTheAsking(const fake::Call& call, Effect effect) {
  if (effect != Effect::Fail) return false;
  const bool inOrOut = call.handle == fake::kStandardInput || call.handle == fake::kStandardOutput;
  switch (call.op) {
    case Op::GetConsoleProcessList:
      return true;
    case Op::GetConsoleMode:
      return inOrOut;
    case Op::GetStdHandle:
      return call.number == platform::kStdInputHandle || call.number == platform::kStdOutputHandle;
    case Op::WriteConsoleW:
      return call.text.find(fake::Utf8(SimplifiedChineseTexts.PressAnyKey)) != std::string::npos;
    default:
      return false;
  }
}

class CheckConsoleFaultSweep
    : public testing::TestWithParam<std::tuple<const char*, std::uint32_t>> {};

TEST_P(CheckConsoleFaultSweep, EachConsoleCallFailingGivesTheAnswerOrAWriteFailure) {
  const char* commandLine = std::get<0>(GetParam());
  const bool wait = std::string(commandLine).find('/') == std::string::npos;
  const ConsoleRun baseline = RunOnConsole(commandLine, std::nullopt);
  const std::u16string keyLine = u"\r\n" + std::u16string(SimplifiedChineseTexts.PressAnyKey);
  ASSERT_EQ(wait, baseline.keyTaken);
  ASSERT_EQ("", baseline.err);
  // What the console shows without the key line.
  const std::u16string answer =
      wait ? baseline.console.substr(0, baseline.console.size() - keyLine.size())
           : baseline.console;
  ASSERT_FALSE(answer.empty());
  ASSERT_EQ(wait ? answer + keyLine : answer, baseline.console);
  const std::string notWritten[] = {
      fake::Encode(936, std::u16string(SimplifiedChineseTexts.NotWritten) + u"\r\n"),
      "could not write the answer to standard output\r\n"};
  ConsoleRun run;
  fake::SweepEveryCall(
      std::get<1>(GetParam()), 20,
      [&](const fake::Injection& injection) {
        run = RunOnConsole(commandLine, injection);
        return run.injected;
      },
      [&](Effect effect) {
        EXPECT_TRUE(Fake().Calls(Op::DeleteFileA).empty());
        EXPECT_EQ(0u, Fake().openKeys.size() + Fake().openSearches.size());
        EXPECT_EQ(kCallerMode, Fake().errorMode);
        // The look's own calls are the English sweep's: here, the way to the person.
        if (!fake::IsConsoleOp(run.injected->op) && run.injected->op != Op::GetStdHandle &&
            run.injected->op != Op::WriteFile) {
          return;
        }
        // Asked for a key, and took it but where the read failed.
        const bool asked = wait && !StopsTheAsking(*run.injected, effect);
        const bool readFailed = effect == Effect::Fail && run.injected->op == Op::ReadConsoleInputW;
        EXPECT_EQ(asked && !readFailed, run.keyTaken);
        const std::u16string shown =
            asked ? run.console.substr(0, run.console.size() - keyLine.size()) : run.console;
        if (asked) {
          EXPECT_EQ(fake::Utf8(keyLine), fake::Utf8(run.console.substr(shown.size())));
        }
        if (run.exitCode == baseline.exitCode && run.err.empty()) {
          EXPECT_EQ(fake::Utf8(answer), fake::Utf8(shown));
        } else {
          // Not written, and said so: nothing of the answer shown, never another answer.
          EXPECT_EQ(ExitCouldNotLook, run.exitCode);
          EXPECT_EQ(u"", shown);
          EXPECT_TRUE(run.err == notWritten[0] || run.err == notWritten[1]) << run.err;
        }
      },
      [&] { return "Console:\n" + fake::Utf8(run.console) + "\nStandard error:\n" + run.err; });
}

INSTANTIATE_TEST_SUITE_P(ConsoleCodes, CheckConsoleFaultSweep,
                         testing::Combine(testing::Values("ZentrovaCheck", "ZentrovaCheck /detect"),
                                          testing::Values(5u, 6u, 8u, 87u, 122u)),
                         [](const testing::TestParamInfo<CheckConsoleFaultSweep::ParamType>& info) {
                           const std::string line = std::get<0>(info.param);
                           const std::string mode = line.size() == 13 ? "Report" : line.substr(15);
                           return mode + "_code" + std::to_string(std::get<1>(info.param));
                         });

}  // namespace
