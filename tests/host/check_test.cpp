// Host tests of the check program against the in-memory registry and file system: what it reports
// in each mode, every reason it gives for not answering, its command line and its output, and
// that it finds exactly what the uninstaller then deletes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "check_run.h"
#include "fake_platform.h"
#include "plugin_check.h"
#include "removal.h"

namespace {

using fake::Effect;
using fake::Fake;
using fake::InstallVersion;
using fake::kGuardMode;
using fake::Op;
using platform::kHkeyLocalMachine;

using Texts = std::vector<std::string>;

// The report's line for each version not named in lines: "not installed".
std::string Report(std::vector<std::pair<int, std::string>> lines) {
  std::string report;
  for (int row = 1; row <= 5; ++row) {
    const auto line = std::find_if(lines.begin(), lines.end(),
                                   [row](const auto& entry) { return entry.first == row; });
    report += std::string(VersionNames[row - 1]) + ": " +
              (line != lines.end() ? line->second : "not installed") + "\r\n";
  }
  return report;
}

class CheckTest : public testing::Test {
 protected:
  void SetUp() override { Fake().Reset(); }

  void TearDown() override {
    if (HasFailure()) std::cerr << "Platform calls:\n" << Fake().LogText();
  }

  // Nothing deleted, nothing left open, every search guarded, the process never ended here.
  static void ExpectOnlyLooked() {
    EXPECT_TRUE(Fake().Calls(Op::DeleteFileA).empty());
    EXPECT_TRUE(Fake().deleted.empty());
    EXPECT_FALSE(Fake().exitCode.has_value());
    EXPECT_EQ(0u, Fake().openKeys.size());
    EXPECT_EQ(0u, Fake().openSearches.size());
    for (const fake::Call& call : Fake().log) {
      if (fake::IsFileOp(call.op)) {
        EXPECT_EQ(kGuardMode, call.errorMode) << fake::Describe(call);
      }
    }
  }
};

// ---- What it reports --------------------------------------------------------------------------

TEST_F(CheckTest, ReportAndDetectionNameEveryPluginFileLeftAtTheDerivedPath) {
  struct Row {
    const char* what;
    std::function<void()> setUp;
    std::string report;
    std::uint32_t reportExit;
    std::string detected;
  };
  const Row rows[] = {
      {"nothing installed", [] {}, Report({}), ExitNoneLeft, ""},
      {"every version, each file beside look-alikes",
       [] {
         // Six bytes off "...\Config\" leave "D:\Corel\C": the file is where they are glued.
         InstallVersion(1, "D:\\Corel\\Config\\");
         Fake().AddFile("D:\\Corel\\CPrograms\\crlweb91.dll");
         Fake().AddFile("D:\\Corel\\Programs\\crlweb91.dll");
         InstallVersion(2, "C:\\Corel12\\Config");
         Fake().AddFile("C:\\Corel12\\Programs\\CRLCMNRES.dll", fake::kAttrReadOnly);
         Fake().AddFile("C:\\Corel12\\Programs\\CRLCMNRES.dll.bak");
         InstallVersion(3, "D:\\Shared\\Config");
         InstallVersion(4, "D:\\Shared\\Config");
         Fake().AddFile("D:\\Shared\\Draw\\Plugins\\CorelDRAWZentrova.cpg");
         Fake().AddFile("D:\\Shared\\Config\\CorelDRAWZentrova.cpg");
         InstallVersion(5, "C:\\Corel15\\Config");
         Fake().AddFile("C:\\Corel15\\Draw\\Plugins\\CorelDRAWZentrova.cpg",
                        fake::kAttrHidden | fake::kAttrReadOnly);
       },
       Report({{1, "present: \"D:\\Corel\\CPrograms\\crlweb91.dll\""},
               {2,
                "present: \"C:\\Corel12\\Programs\\CRLCMNRES.dll\" (read-only: the uninstaller "
                "cannot delete it)"},
               {3, "present: \"D:\\Shared\\Draw\\Plugins\\CorelDRAWZentrova.cpg\""},
               {4, "present: \"D:\\Shared\\Draw\\Plugins\\CorelDRAWZentrova.cpg\""},
               {5,
                "present: \"C:\\Corel15\\Draw\\Plugins\\CorelDRAWZentrova.cpg\" (hidden or "
                "system: the uninstaller leaves it)"}}),
       ExitFilesLeft,
       // Rows 3 and 4 share the file: listed once.
       "D:\\Corel\\CPrograms\\crlweb91.dll\r\nC:\\Corel12\\Programs\\CRLCMNRES.dll\r\n"
       "D:\\Shared\\Draw\\Plugins\\CorelDRAWZentrova.cpg\r\n"
       "C:\\Corel15\\Draw\\Plugins\\CorelDRAWZentrova.cpg\r\n"},
      {"installed, only a folder of the plug-in's name and a system file",
       [] {
         InstallVersion(3, "C:\\Corel13\\Config");
         Fake().AddDirectory("C:\\Corel13\\Draw\\Plugins\\CorelDRAWZentrova.cpg");
         InstallVersion(1, "C:\\Corel9\\Config");
         Fake().AddFile("C:\\Corel9\\Programs\\crlweb91.dll", fake::kAttrSystem);
       },
       Report(
           {{1,
             "present: \"C:\\Corel9\\Programs\\crlweb91.dll\" (hidden or system: the "
             "uninstaller leaves it)"},
            {3, "none left (looked for \"C:\\Corel13\\Draw\\Plugins\\CorelDRAWZentrova.cpg\")"}}),
       ExitFilesLeft, "C:\\Corel9\\Programs\\crlweb91.dll\r\n"},
      {"found through its 8.3 name: the long name is reported",
       [] {
         InstallVersion(1, "C:\\Corel9\\Config");
         Fake().AddFile("C:\\Corel9\\Programs\\crlweb91 old copy.dll", fake::kAttrArchive,
                        "CRLWEB91.DLL");
       },
       Report({{1, "present: \"C:\\Corel9\\Programs\\crlweb91 old copy.dll\""}}), ExitFilesLeft,
       "C:\\Corel9\\Programs\\crlweb91 old copy.dll\r\n"},
      {"data of other types taken as bytes: a DWORD of zeros is an empty text",
       [] {
         Fake().SetValue(kHkeyLocalMachine, "SOFTWARE\\COREL\\CorelDRAW\\9.0", "ConfigDir",
                         fake::kRegDword, std::string("\0\0\0\0", 4));
         Fake().AddFile("C:\\Programs\\crlweb91.dll");
       },
       Report({}), ExitNoneLeft, ""},
      {"paths Windows reads as absolute: a lower-case drive, forward slashes",
       [] {
         InstallVersion(1, "c:/Corel9/Config");
         Fake().AddFile("C:\\Corel9\\Programs\\crlweb91.dll");
       },
       Report({{1, "present: \"c:/Corel9/Programs\\crlweb91.dll\""}}), ExitFilesLeft,
       "c:/Corel9/Programs\\crlweb91.dll\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Fake().Reset();
    row.setUp();
    const Texts filesBefore = Fake().Files();

    const CheckRun report = Check("ZentrovaCheck.exe");
    EXPECT_EQ(row.report, report.out);
    EXPECT_EQ("", report.err);
    EXPECT_EQ(row.reportExit, report.exitCode);

    const CheckRun detection = Check("ZentrovaCheck.exe /detect");
    EXPECT_EQ(row.detected, detection.out);
    EXPECT_EQ("", detection.err);
    EXPECT_EQ(ExitNoneLeft, detection.exitCode);

    EXPECT_EQ(filesBefore, Fake().Files());
    ExpectOnlyLooked();
  }
}

// ---- When it cannot answer ---------------------------------------------------------------------

// Each way the look at version 9.0 can fail, with version 13.0's file present all along: the
// report gives the reason in 9.0's line and exits 2; detection writes nothing to standard output,
// the reason to standard error, and exits 2.
TEST_F(CheckTest, EveryFailedLookIsNamedAndNeverReadAsAnAnswer) {
  const std::string longFolder = "C:\\" + std::string(200, 'd') + "\\";
  struct Row {
    const char* what;
    std::function<void()> setUp;
    std::string reason;
  };
  const Row rows[] = {
      {"key cannot be opened",
       [] {
         InstallVersion(1, "C:\\Corel9\\Config");
         Fake().Inject(fake::When(Op::RegOpenKeyExA, "9.0", 5));
       },
       "its registry key HKEY_LOCAL_MACHINE\\SOFTWARE\\COREL\\CorelDRAW\\9.0 could not be opened "
       "(error 5)"},
      {"value cannot be read",
       [] {
         InstallVersion(1, "C:\\Corel9\\Config");
         Fake().Inject(fake::When(Op::RegQueryValueExA, "ConfigDir", 1450));
       },
       "its ConfigDir value could not be read (error 1450)"},
      {"value longer than 1024 bytes",
       [] {
         Fake().SetValue(kHkeyLocalMachine, "SOFTWARE\\COREL\\CorelDRAW\\9.0", "ConfigDir",
                         fake::kRegBinary, std::string(1025, 'L'));
       },
       "its ConfigDir value is longer than the 1024 bytes the uninstaller reads"},
      {"value of five bytes", [] { InstallVersion(1, "C:\\ab"); },
       "its ConfigDir value \"C:\\ab\" is too short to name a folder: the uninstaller skips this "
       "version"},
      {"derived path of 257 bytes", [] { InstallVersion(1, "C:\\" + std::string(239, 'x')); },
       "the plug-in path \"C:\\" + std::string(233, 'x') +
           "Programs\\crlweb91.dll\" is longer than the 256 bytes the uninstaller searches"},
      {"search refused",
       [] {
         InstallVersion(1, "C:\\Corel9\\Config");
         Fake().Inject(fake::When(Op::FindFirstFileA, "crlweb91", 5));
       },
       "searching \"C:\\Corel9\\Programs\\crlweb91.dll\" failed (error 5)"},
      {"search that opened a handle but left an error",
       [] {
         InstallVersion(1, "C:\\Corel9\\Config");
         Fake().AddFile("C:\\Corel9\\Programs\\crlweb91.dll");
         Fake().Inject(fake::When(Op::FindFirstFileA, "crlweb91", 2, Effect::SucceedWithError));
       },
       "searching \"C:\\Corel9\\Programs\\crlweb91.dll\" failed (error 2)"},
      {"fatal code: no exit, no answer",
       [] {
         InstallVersion(1, "C:\\Corel9\\Config");
         Fake().Inject(fake::When(Op::FindFirstFileA, "crlweb91", 9));
       },
       "searching \"C:\\Corel9\\Programs\\crlweb91.dll\" failed (error 9)"},
      {"next entry refused after a file was found",
       [] {
         InstallVersion(1, "C:\\Corel9\\Config");
         Fake().AddFile("C:\\Corel9\\Programs\\crlweb91.dll");
         Fake().Inject(fake::When(Op::FindNextFileA, "", 5));
       },
       "searching \"C:\\Corel9\\Programs\\crlweb91.dll\" failed (error 5)"},
      {"no next entry, and no reason given",
       [] {
         InstallVersion(1, "C:\\Corel9\\Config");
         Fake().AddFile("C:\\Corel9\\Programs\\crlweb91.dll");
         Fake().Inject(fake::When(Op::FindNextFileA, "", 0));
       },
       "searching \"C:\\Corel9\\Programs\\crlweb91.dll\" failed (error 0)"},
      // A relative path is searched from the folder the program runs in: the uninstaller's, in a
      // deployment tool's content folder, is not the check's. The file is there, from the fake's
      // current folder C:\, and must not be reported as an answer.
      {"unexpanded environment variable: a relative path",
       [] {
         Fake().SetValue(kHkeyLocalMachine, "SOFTWARE\\COREL\\CorelDRAW\\9.0", "ConfigDir",
                         fake::kRegExpandSz, std::string("%X%\\Corel\\Config\0", 17));
         Fake().AddFile("C:\\%X%\\Corel\\Programs\\crlweb91.dll");
       },
       "the plug-in path \"%X%\\Corel\\Programs\\crlweb91.dll\" is relative: the uninstaller "
       "resolves it against the folder it runs in, which this program cannot know"},
      {"value of exactly six bytes",
       [] {
         InstallVersion(1, "Config");
         Fake().AddFile("C:\\Programs\\crlweb91.dll");
       },
       "the plug-in path \"Programs\\crlweb91.dll\" is relative: the uninstaller resolves it "
       "against the folder it runs in, which this program cannot know"},
      {"relative to the current folder of drive C", [] { InstallVersion(1, "C:Config"); },
       "the plug-in path \"C:Programs\\crlweb91.dll\" is relative: the uninstaller resolves it "
       "against the folder it runs in, which this program cannot know"},
      {"relative to the current drive",
       [] {
         InstallVersion(1, "/Corel9/Config");
         Fake().AddFile("C:\\Corel9\\Programs\\crlweb91.dll");
       },
       "the plug-in path \"/Corel9/Programs\\crlweb91.dll\" is relative: the uninstaller "
       "resolves it against the folder it runs in, which this program cannot know"},
      {"found file whose path does not fit MAX_PATH",
       [longFolder] {
         InstallVersion(1, longFolder + "Config");
         Fake().AddFile(longFolder + "Programs\\crlweb91" + std::string(50, 'n') + ".dll",
                        fake::kAttrArchive, "CRLWEB91.DLL");
       },
       "a file found for \"" + longFolder +
           "Programs\\crlweb91.dll\" has a path longer than 259 bytes"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    for (const char* mode : {"", " /detect"}) {
      SCOPED_TRACE(*mode ? "detection" : "report");
      Fake().Reset();
      row.setUp();
      InstallVersion(3, "C:\\Corel13\\Config");
      Fake().AddFile("C:\\Corel13\\Draw\\Plugins\\CorelDRAWZentrova.cpg");

      const CheckRun run = Check(std::string("ZentrovaCheck") + mode);

      EXPECT_EQ(ExitCouldNotLook, run.exitCode);
      if (*mode) {
        EXPECT_EQ("", run.out);
        EXPECT_EQ("CorelDRAW 9 (9.0): could not look: " + row.reason + "\r\n", run.err);
      } else {
        EXPECT_EQ(Report({{1, "could not look: " + row.reason},
                          {3, "present: \"C:\\Corel13\\Draw\\Plugins\\CorelDRAWZentrova.cpg\""}}),
                  run.out);
        EXPECT_EQ("", run.err);
      }
      ExpectOnlyLooked();
    }
  }
}

// A search that opened nothing and says nothing is there, in any of these words, is an answer.
TEST_F(CheckTest, SearchesThatFindNothingThereAreAnAnswer) {
  struct Row {
    std::uint32_t code;
    const char* meaning;
  };
  const Row rows[] = {{2, "file not found"},
                      {3, "path not found"},
                      {18, "no more files"},
                      {123, "a name no file can have"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.meaning);
    Fake().Reset();
    InstallVersion(1, "C:\\Corel9\\Config");
    Fake().AddFile("C:\\Corel9\\Programs\\crlweb91.dll");
    Fake().Inject(fake::When(Op::FindFirstFileA, "crlweb91", row.code));

    const CheckRun run = Check("ZentrovaCheck");

    EXPECT_EQ(ExitNoneLeft, run.exitCode);
    EXPECT_EQ(Report({{1, "none left (looked for \"C:\\Corel9\\Programs\\crlweb91.dll\")"}}),
              run.out);
  }
  // The same codes from a search step that answered success are no answer at all.
  Fake().Reset();
  InstallVersion(1, "C:\\Corel9\\Config");
  Fake().AddFile("C:\\Corel9\\Programs\\crlweb91.dll");
  Fake().AddFile("C:\\Corel9\\Programs\\crlweb91 copy.dll", fake::kAttrArchive, "CRLWEB91.DLL");
  Fake().Inject(fake::When(Op::FindNextFileA, "", 18, Effect::SucceedWithError));
  EXPECT_EQ(ExitCouldNotLook, Check("ZentrovaCheck").exitCode);
}

// ---- Command line -----------------------------------------------------------------------------

TEST_F(CheckTest, CommandLineTakesItsSwitchesOnly) {
  InstallVersion(1, "C:\\Corel9\\Config");
  Fake().AddFile("C:\\Corel9\\Programs\\crlweb91.dll");
  const std::string report = Report({{1, "present: \"C:\\Corel9\\Programs\\crlweb91.dll\""}});
  const std::string detected = "C:\\Corel9\\Programs\\crlweb91.dll\r\n";
  const std::string usage = "Usage: ZentrovaCheck [/detect | /returncode | /removed]\r\n";
  enum class Answer {
    Report,
    Detected,
    ReturnCode,   // the report, exit 1618: the file left is a plain one
    RemovedLook,  // "/removed": a look, and nothing written since a file is left
    Usage,
    Refused,
    Conflicting,
    RemovedRefused,  // "/removed" with something beside it: no look, nothing written, exit 0
  };
  struct Row {
    std::string commandLine;
    Answer answer;
  };
  const Row rows[] = {
      {"ZentrovaCheck", Answer::Report},
      {"ZentrovaCheck.exe   ", Answer::Report},
      {"\"C:\\Program Files\\Tools\\ZentrovaCheck.exe\"", Answer::Report},
      // A quoted name ends at its closing quote, whatever follows it.
      {"\"C:\\a b\\ZentrovaCheck.exe\"/detect", Answer::Detected},
      {"ZentrovaCheck /detect", Answer::Detected},
      {"ZentrovaCheck\t/DETECT", Answer::Detected},
      {"ZentrovaCheck \"/Detect\"", Answer::Detected},
      {"\"C:\\a b\\ZentrovaCheck.exe\" /detect /detect", Answer::Detected},
      {"ZentrovaCheck /returncode", Answer::ReturnCode},
      {"\"C:\\Program Files\\ZentrovaRemoval\\ZentrovaCheck.exe\" /ReturnCode", Answer::ReturnCode},
      {"ZentrovaCheck /removed", Answer::RemovedLook},
      {"ZentrovaCheck \"/REMOVED\"", Answer::RemovedLook},
      {"ZentrovaCheck /?", Answer::Usage},
      {"ZentrovaCheck /detect /?", Answer::Usage},
      {"ZentrovaCheck /returncode /?", Answer::Usage},
      {"ZentrovaCheck -detect", Answer::Refused},
      {"ZentrovaCheck /detec", Answer::Refused},
      {"ZentrovaCheck /detectx", Answer::Refused},
      {"ZentrovaCheck /detect extra", Answer::Refused},
      {"ZentrovaCheck /returncod", Answer::Refused},
      {"ZentrovaCheck /removedx", Answer::Refused},
      {"ZentrovaCheck /" + std::string(300, 'd'), Answer::Refused},
      {"ZentrovaCheck \"\"", Answer::Refused},
      {"ZentrovaCheck /detect /returncode", Answer::Conflicting},
      {"ZentrovaCheck /returncode /detect", Answer::Conflicting},
      // A detection script that went wrong still gets nothing at all: never the usage, never a
      // reason on standard error (which one tool reads as a failed detection).
      {"ZentrovaCheck /removed /?", Answer::RemovedRefused},
      {"ZentrovaCheck /? /removed", Answer::RemovedRefused},
      {"ZentrovaCheck /removed /removed", Answer::RemovedRefused},
      {"ZentrovaCheck /removed /detect", Answer::RemovedRefused},
      {"ZentrovaCheck /bogus /removed", Answer::RemovedRefused},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.commandLine);
    Fake().log.clear();
    const CheckRun run = Check(row.commandLine);
    const bool looked = !Fake().Calls(Op::RegOpenKeyExA).empty();
    switch (row.answer) {
      case Answer::Report:
        EXPECT_EQ(ExitFilesLeft, run.exitCode);
        EXPECT_EQ(report, run.out);
        EXPECT_EQ("", run.err);
        break;
      case Answer::Detected:
        EXPECT_EQ(ExitNoneLeft, run.exitCode);
        EXPECT_EQ(detected, run.out);
        EXPECT_EQ("", run.err);
        break;
      case Answer::ReturnCode:
        EXPECT_EQ(ExitRetryLater, run.exitCode);
        EXPECT_EQ(report, run.out);
        EXPECT_EQ("", run.err);
        break;
      case Answer::RemovedLook:
        EXPECT_EQ(ExitNoneLeft, run.exitCode);
        EXPECT_EQ("", run.out);
        EXPECT_EQ("", run.err);
        EXPECT_TRUE(looked);
        break;
      case Answer::Usage:
        EXPECT_EQ(ExitNoneLeft, run.exitCode);
        EXPECT_EQ(0u, run.out.find(usage));
        // The exit codes and the line it states are those the program gives.
        for (const std::string stated :
             {"Exit code 0: no plug-in file is left; 1: one is left; 2: could not look.\r\n",
              "Exit code 0 whether or not one is left; 2 (with",
              "exit code 0 when\r\n               no plug-in file is left; 1618 (try again later)",
              "as a file in use; 1 when one is left that it does\r\n"
              "               not delete (read-only, hidden or system); 2: could not look.\r\n",
              "alone: \"plug-in removed\" when", "all. Exit code 0 either way.\r\n"}) {
          EXPECT_NE(std::string::npos, run.out.find(stated)) << stated << "\n" << run.out;
        }
        EXPECT_EQ("", run.err);
        EXPECT_FALSE(looked);
        break;
      case Answer::Refused:
      case Answer::Conflicting:
        EXPECT_EQ(ExitCouldNotLook, run.exitCode);
        EXPECT_EQ("", run.out);
        EXPECT_EQ(0u, run.err.find(row.answer == Answer::Refused
                                       ? "unknown argument \""
                                       : "/detect and /returncode ask for different answers"))
            << run.err;
        EXPECT_NE(std::string::npos, run.err.find(usage));
        EXPECT_LT(run.err.size(), 1500u);
        EXPECT_FALSE(looked) << "refused only after a look";
        break;
      case Answer::RemovedRefused:
        EXPECT_EQ(ExitNoneLeft, run.exitCode);
        EXPECT_EQ("", run.out);
        EXPECT_EQ("", run.err);
        EXPECT_FALSE(looked) << "refused only after a look";
        break;
    }
  }
  // On a machine with nothing left, "/removed" alone answers; with anything beside it, nothing.
  Fake().Reset();
  EXPECT_EQ(std::string(RemovedLine), Check("ZentrovaCheck /removed").out);
  EXPECT_EQ("", Check("ZentrovaCheck /removed /?").out);
}

// ---- The answers for deployment tools -----------------------------------------------------------

// "/removed" says "plug-in removed" when every version was looked at and no plug-in file is left,
// and in every other state nothing on either output; its exit code is 0 whatever happened.
// "/returncode" gives the report, with an exit code in the deployment tools' conventions.
TEST_F(CheckTest, RemovedAndReturnCodeAnswerEveryStateInTheToolsTerms) {
  struct Row {
    const char* what;
    std::function<void()> setUp;
    bool removed;              // "/removed" writes its line
    std::uint32_t returnCode;  // "/returncode" exit code
  };
  const Row rows[] = {
      {"nothing installed", [] {}, true, ExitNoneLeft},
      {"every version installed, no file left",
       [] {
         for (int row = 1; row <= 5; ++row) {
           InstallVersion(row, "C:\\Corel" + std::to_string(row) + "\\Config");
         }
         Fake().AddFile("C:\\Corel1\\Programs\\crlweb91.dll.bak");
         Fake().AddDirectory("C:\\Corel3\\Draw\\Plugins\\CorelDRAWZentrova.cpg");
       },
       true, ExitNoneLeft},
      {"a plain file left, as one in use",
       [] {
         InstallVersion(3, "C:\\Corel13\\Config");
         Fake().AddFile("C:\\Corel13\\Draw\\Plugins\\CorelDRAWZentrova.cpg");
       },
       false, ExitRetryLater},
      {"plain files left in two versions",
       [] {
         InstallVersion(1, "C:\\Corel9\\Config");
         Fake().AddFile("C:\\Corel9\\Programs\\crlweb91.dll");
         InstallVersion(5, "C:\\Corel15\\Config");
         Fake().AddFile("C:\\Corel15\\Draw\\Plugins\\CorelDRAWZentrova.cpg");
       },
       false, ExitRetryLater},
      {"a read-only file left",
       [] {
         InstallVersion(2, "C:\\Corel12\\Config");
         Fake().AddFile("C:\\Corel12\\Programs\\CRLCMNRES.dll", fake::kAttrReadOnly);
       },
       false, ExitFilesLeft},
      {"a hidden file left",
       [] {
         InstallVersion(2, "C:\\Corel12\\Config");
         Fake().AddFile("C:\\Corel12\\Programs\\CRLCMNRES.dll", fake::kAttrHidden);
       },
       false, ExitFilesLeft},
      {"a system file left",
       [] {
         InstallVersion(2, "C:\\Corel12\\Config");
         Fake().AddFile("C:\\Corel12\\Programs\\CRLCMNRES.dll", fake::kAttrSystem);
       },
       false, ExitFilesLeft},
      {"a plain file and a read-only one: waiting does not remove both",
       [] {
         InstallVersion(1, "C:\\Corel9\\Config");
         Fake().AddFile("C:\\Corel9\\Programs\\crlweb91.dll");
         InstallVersion(2, "C:\\Corel12\\Config");
         Fake().AddFile("C:\\Corel12\\Programs\\CRLCMNRES.dll", fake::kAttrReadOnly);
       },
       false, ExitFilesLeft},
      {"a relative path, nothing else left", [] { InstallVersion(1, "Config"); }, false,
       ExitCouldNotLook},
      {"a value too short, and a plain file left",
       [] {
         InstallVersion(1, "C:\\ab");
         InstallVersion(3, "C:\\Corel13\\Config");
         Fake().AddFile("C:\\Corel13\\Draw\\Plugins\\CorelDRAWZentrova.cpg");
       },
       false, ExitCouldNotLook},
      {"a registry read refused",
       [] {
         InstallVersion(1, "C:\\Corel9\\Config");
         Fake().Inject(fake::When(Op::RegOpenKeyExA, "9.0", 5));
       },
       false, ExitCouldNotLook},
      {"a search failing",
       [] {
         InstallVersion(1, "C:\\Corel9\\Config");
         Fake().Inject(fake::When(Op::FindFirstFileA, "crlweb91", 5));
       },
       false, ExitCouldNotLook},
  };
  // Each run on the machine made anew: an injected failure strikes once.
  const auto checkAnew = [](const std::function<void()>& setUp, const char* commandLine) {
    Fake().Reset();
    setUp();
    return Check(commandLine);
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const CheckRun removed = checkAnew(row.setUp, "ZentrovaCheck /removed");
    EXPECT_EQ(row.removed ? std::string(RemovedLine) : "", removed.out);
    EXPECT_EQ("", removed.err);
    EXPECT_EQ(ExitNoneLeft, removed.exitCode);
    ExpectOnlyLooked();

    const CheckRun report = checkAnew(row.setUp, "ZentrovaCheck");
    const CheckRun returnCode = checkAnew(row.setUp, "ZentrovaCheck /returncode");
    EXPECT_EQ(report.out, returnCode.out) << "the report differs";
    EXPECT_EQ("", returnCode.err);
    EXPECT_EQ(row.returnCode, returnCode.exitCode);
    ExpectOnlyLooked();
  }

  // An answer that cannot be written, on a machine with nothing left: "/removed" still ends
  // with 0 and writes nothing to standard error; "/returncode" ends with 2, never 0.
  const std::function<void()> setUps[] = {
      [] { Fake().hasStandardHandles = false; },
      [] { Fake().Inject(fake::When(Op::WriteFile, "", 232)); },
  };
  for (const auto& setUp : setUps) {
    const CheckRun removed = checkAnew(setUp, "ZentrovaCheck /removed");
    EXPECT_EQ(ExitNoneLeft, removed.exitCode);
    EXPECT_EQ("", removed.out);
    EXPECT_EQ("", removed.err);
    EXPECT_EQ(ExitCouldNotLook, checkAnew(setUp, "ZentrovaCheck /returncode").exitCode);
  }
}

// A relative derived path: the check says it could not look, naming the path, and never searches
// it; the uninstaller, run from another folder, deletes the file the path names from there.
TEST_F(CheckTest, ARelativePathIsOneTheCheckCouldNotLookAtWhereverTheUninstallerRuns) {
  InstallVersion(5, "Config");
  Fake().SetCurrentDirectory("C:\\Cwd");
  Fake().AddFile("C:\\Cwd\\Draw\\Plugins\\CorelDRAWZentrova.cpg");
  const std::string reason =
      "CorelDRAW X5 (15.0): could not look: the plug-in path "
      "\"Draw\\Plugins\\CorelDRAWZentrova.cpg\" is "
      "relative: the uninstaller resolves it against the folder it runs in, which this program "
      "cannot know\r\n";
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "before the uninstaller" : "after it");
    Fake().log.clear();
    const CheckRun detection = Check("ZentrovaCheck /detect");
    EXPECT_EQ(ExitCouldNotLook, detection.exitCode);
    EXPECT_EQ("", detection.out);
    EXPECT_EQ(reason, detection.err);
    EXPECT_TRUE(Fake().Calls(Op::FindFirstFileA).empty()) << "a relative path was searched";
    if (run == 0) {
      EXPECT_EQ(0, RemovePluginFiles(nullptr, nullptr));
      EXPECT_FALSE(Fake().Exists("C:\\Cwd\\Draw\\Plugins\\CorelDRAWZentrova.cpg"));
    }
  }
}

// ---- Output -----------------------------------------------------------------------------------

TEST_F(CheckTest, AnAnswerThatCannotBeWrittenEndsWith2) {
  InstallVersion(1, "C:\\Corel9\\Config");
  Fake().AddFile("C:\\Corel9\\Programs\\crlweb91.dll");
  struct Row {
    const char* what;
    const char* commandLine;
    std::function<void()> setUp;
    std::uint32_t exitCode;
    std::string err;
  };
  const Row rows[] = {
      {"no standard handles", "ZentrovaCheck", [] { Fake().hasStandardHandles = false; },
       ExitCouldNotLook, ""},
      {"standard output refused", "ZentrovaCheck",
       [] { Fake().Inject(fake::When(Op::GetStdHandle, "", 6)); }, ExitCouldNotLook,
       "could not write the answer to standard output\r\n"},
      {"writing refused", "ZentrovaCheck /detect",
       [] { Fake().Inject(fake::When(Op::WriteFile, "crlweb91", 232)); }, ExitCouldNotLook,
       "could not write the answer to standard output\r\n"},
      // A write that answers success having taken nothing would otherwise be tried for ever.
      {"writes that take nothing", "ZentrovaCheck", [] { Fake().writeLimit = 0; }, ExitCouldNotLook,
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Fake().hasStandardHandles = true;
    Fake().writeLimit = 0xFFFFFFFFu;
    Fake().injections.clear();
    row.setUp();
    const CheckRun run = Check(row.commandLine);
    EXPECT_EQ(row.exitCode, run.exitCode);
    EXPECT_EQ("", run.out);
    EXPECT_EQ(row.err, run.err);
  }

  // Short writes are carried on until everything is written.
  Fake().injections.clear();
  Fake().hasStandardHandles = true;
  Fake().writeLimit = 7;
  const CheckRun run = Check("ZentrovaCheck");
  EXPECT_EQ(ExitFilesLeft, run.exitCode);
  EXPECT_EQ(Report({{1, "present: \"C:\\Corel9\\Programs\\crlweb91.dll\""}}), run.out);

  // A detection that finds nothing has nothing to write, and needs no handle for it.
  Fake().Reset();
  Fake().hasStandardHandles = false;
  EXPECT_EQ(ExitNoneLeft, Check("ZentrovaCheck /detect").exitCode);
}

// An answer too long for the program's buffer is not given at all, rather than given cut short.
TEST_F(CheckTest, AnswerTooLongToHoldIsNotGiven) {
  // Many files match one pattern only through short names; each long name is 240 bytes.
  InstallVersion(1, "C:\\Corel9\\Config");
  for (int i = 0; i < 300; ++i) {
    Fake().AddFile("C:\\Corel9\\Programs\\" + std::to_string(1000 + i) + std::string(230, 'n'),
                   fake::kAttrArchive, "CRLWEB91.DLL");
  }
  for (const char* commandLine : {"ZentrovaCheck", "ZentrovaCheck /detect"}) {
    SCOPED_TRACE(commandLine);
    const CheckRun run = Check(commandLine);
    EXPECT_EQ(ExitCouldNotLook, run.exitCode);
    EXPECT_EQ("", run.out);
    EXPECT_EQ("could not look: the answer would be longer than this program holds\r\n", run.err);
    ExpectOnlyLooked();
  }
}

// ---- The same look as the uninstaller ---------------------------------------------------------

// Before the uninstaller, the check lists every file the uninstaller then deletes, and those it
// cannot; after it, exactly those that stayed. Both search the same patterns in the same order.
TEST_F(CheckTest, CheckBeforeAndAfterTheUninstallerAgreeWithWhatItDeleted) {
  struct Row {
    const char* what;
    std::function<void()> setUp;
    Texts stayed;
  };
  const Row rows[] = {
      {"plain files everywhere",
       [] {
         InstallVersion(1, "C:\\Corel9\\Config\\");
         Fake().AddFile("C:\\Corel9\\CPrograms\\crlweb91.dll");
         Fake().AddFile("C:\\Corel9\\Programs\\crlweb91.dll");
         InstallVersion(3, "D:\\Shared\\Config");
         InstallVersion(4, "D:\\Shared\\Config");
         Fake().AddFile("D:\\Shared\\Draw\\Plugins\\CorelDRAWZentrova.cpg");
       },
       {}},
      {"files the uninstaller cannot or will not delete",
       [] {
         InstallVersion(1, "C:\\Corel9\\Config");
         Fake().AddFile("C:\\Corel9\\Programs\\crlweb91.dll", fake::kAttrReadOnly);
         InstallVersion(2, "C:\\Corel12\\Config");
         Fake().AddFile("C:\\Corel12\\Programs\\CRLCMNRES.dll", fake::kAttrHidden);
         InstallVersion(3, "C:\\Corel13\\Config");
         Fake().AddFile("C:\\Corel13\\Draw\\Plugins\\CorelDRAWZentrova.cpg");
         InstallVersion(5, "C:\\Corel15\\Config");
         Fake().AddFile("C:\\Corel15\\Draw\\Plugins\\CorelDRAWZentrova.cpg");
         // In use: the deletion fails with a sharing violation.
         Fake().Inject(fake::When(Op::DeleteFileA, "Corel15", 32));
       },
       {"C:\\Corel9\\Programs\\crlweb91.dll", "C:\\Corel12\\Programs\\CRLCMNRES.dll",
        "C:\\Corel15\\Draw\\Plugins\\CorelDRAWZentrova.cpg"}},
  };
  const auto lines = [](const std::string& text) {
    Texts result;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find("\r\n", at);
      result.push_back(text.substr(at, end - at));
      at = end + 2;
    }
    return result;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Fake().Reset();
    row.setUp();
    const CheckRun before = Check("ZentrovaCheck /detect");
    ASSERT_EQ(ExitNoneLeft, before.exitCode);
    const Texts searchedByCheck = Fake().Texts(Op::FindFirstFileA);

    Fake().log.clear();
    EXPECT_EQ(0, RemovePluginFiles(nullptr, nullptr));
    EXPECT_EQ(searchedByCheck, Fake().Texts(Op::FindFirstFileA));

    std::set<std::string> listed, accounted;
    for (const std::string& path : lines(before.out)) listed.insert(*Fake().CanonicalPath(path));
    for (const std::string& path : Fake().deletedCanonical) accounted.insert(path);
    for (const std::string& path : row.stayed) accounted.insert(*Fake().CanonicalPath(path));
    EXPECT_EQ(accounted, listed);

    const CheckRun after = Check("ZentrovaCheck /detect");
    EXPECT_EQ(ExitNoneLeft, after.exitCode);
    Texts left = lines(after.out);
    for (std::string& path : left) path = *Fake().CanonicalPath(path);
    Texts stayed;
    for (const std::string& path : row.stayed) stayed.push_back(*Fake().CanonicalPath(path));
    EXPECT_EQ(stayed, left);
    EXPECT_EQ(row.stayed.empty() ? ExitNoneLeft : ExitFilesLeft, Check("ZentrovaCheck").exitCode);
  }
}

}  // namespace
