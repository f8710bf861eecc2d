// Host tests of the check program at its limits, each at the byte where a fault would show: the
// longest derived path it searches (256 bytes, the uninstaller's limit) and the first it refuses,
// an answer that fills its buffer exactly (given whole) against one a byte longer (not given at
// all), and line ends in a registry value, which must not split a version's line.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "check_run.h"
#include "fake_platform.h"
#include "plugin_check.h"
#include "plugin_files.h"

namespace {

using fake::Fake;
using fake::InstallVersion;

class CheckLimits : public testing::Test {
 protected:
  void SetUp() override { Fake().Reset(); }
  void TearDown() override {
    if (HasFailure()) std::cerr << "Platform calls:\n" << Fake().LogText();
  }
};

// A folder whose "Config" value leads version 9.0 to a derived path of the given length.
std::string FolderForPatternOf(std::size_t length) {
  const std::string_view relative = PluginTargets[0].RelativePath;  // "Programs\crlweb91.dll"
  return "C:\\" + std::string(length - relative.size() - 4, 'p') + "\\";
}

TEST_F(CheckLimits, DerivedPathOf256BytesIsSearchedAnd257IsRefused) {
  const std::string_view relative = PluginTargets[0].RelativePath;
  for (const std::size_t length : {MaxPatternBytes, MaxPatternBytes + 1}) {
    SCOPED_TRACE(length);
    Fake().Reset();
    const std::string folder = FolderForPatternOf(length);
    const std::string path = folder + std::string(relative);
    ASSERT_EQ(length, path.size());
    InstallVersion(1, folder + "Config");
    Fake().AddFile(path);

    const CheckRun report = Check("ZentrovaCheck");
    const CheckRun detection = Check("ZentrovaCheck /detect");
    const std::string tail =
        "CorelDRAW 12 (12.0): not installed\r\nCorelDRAW X3 (13.0): not installed\r\n"
        "CorelDRAW X4 (14.0): not installed\r\nCorelDRAW X5 (15.0): not installed\r\n";
    if (length <= MaxPatternBytes) {
      EXPECT_EQ("CorelDRAW 9 (9.0): present: \"" + path + "\"\r\n" + tail, report.out);
      EXPECT_EQ(ExitFilesLeft, report.exitCode);
      EXPECT_EQ(path + "\r\n", detection.out);
      EXPECT_EQ("", detection.err);
      EXPECT_EQ(ExitNoneLeft, detection.exitCode);
    } else {
      const std::string reason = "could not look: the plug-in path \"" + path +
                                 "\" is longer than the 256 bytes the uninstaller searches";
      EXPECT_EQ("CorelDRAW 9 (9.0): " + reason + "\r\n" + tail, report.out);
      EXPECT_EQ(ExitCouldNotLook, report.exitCode);
      EXPECT_EQ("", detection.out);
      EXPECT_EQ("CorelDRAW 9 (9.0): " + reason + "\r\n", detection.err);
      EXPECT_EQ(ExitCouldNotLook, detection.exitCode);
      // Nothing this long was handed to the system.
      EXPECT_TRUE(Fake().Calls(fake::Op::FindFirstFileA).empty());
    }
    EXPECT_EQ("", report.err);
  }
}

// Files that version 9.0's search finds through their 8.3 name, with long names chosen so that
// the answer is exactly `size` bytes; answers that answer as the check should give it.
std::string PlantAnswerOf(std::size_t size, bool detection) {
  const std::string folder = "C:\\Corel9\\Programs\\";
  InstallVersion(1, "C:\\Corel9\\Config");
  const std::string others =
      "CorelDRAW 12 (12.0): not installed\r\nCorelDRAW X3 (13.0): not installed\r\n"
      "CorelDRAW X4 (14.0): not installed\r\nCorelDRAW X5 (15.0): not installed\r\n";
  // Each file costs its path and, in detection, a line end; in the report its quotes and a
  // separator (", " between files, "CorelDRAW 9 (9.0): present: " before the first and a line end
  // after the last).
  const std::size_t fixed = detection ? 0
                                      : std::string("CorelDRAW 9 (9.0): present: \r\n").size() +
                                            others.size() - std::string(", ").size();
  const std::size_t perFile = detection ? 2 : 4;
  const std::size_t fullName = 200;  // a path of 219 bytes, well within MAX_PATH
  std::vector<std::string> names;
  std::size_t total = fixed;
  for (int i = 0; total + folder.size() + fullName + perFile <= size; ++i) {
    names.push_back(std::to_string(1000 + i));
    total += folder.size() + fullName + perFile;
  }
  // The rest goes to one more file, whose name is shorter.
  const std::size_t rest = size - total;
  EXPECT_GT(rest, folder.size() + perFile + 4) << "no room for the last file's name";
  std::vector<std::size_t> lengths(names.size(), fullName);
  names.push_back(std::to_string(1000 + names.size()));
  lengths.push_back(rest - folder.size() - perFile);

  std::string answer;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string name = names[i] + std::string(lengths[i] - names[i].size(), 'n');
    const std::string path = folder + name;
    Fake().AddFile(path, fake::kAttrArchive, "CRLWEB91.DLL");
    if (detection) {
      answer += path + "\r\n";
    } else {
      answer += (i == 0 ? "CorelDRAW 9 (9.0): present: \"" : ", \"") + path + "\"";
    }
  }
  if (!detection) answer += "\r\n" + others;
  EXPECT_EQ(size, answer.size());
  return answer;
}

// The same limit counts UTF-16 units on a console: these paths, plain ASCII, take as many units
// as bytes.
TEST_F(CheckLimits, AnAnswerThatFillsTheBufferIsGivenWholeAndOneByteMoreIsNotGiven) {
  for (const bool console : {false, true}) {
    for (const bool detection : {true, false}) {
      for (const std::size_t size :
           {std::size_t{CheckOutput::OutCapacity}, std::size_t{CheckOutput::OutCapacity} + 1}) {
        SCOPED_TRACE(std::string(console ? "console, " : "redirected, ") +
                     (detection ? "/detect" : "report") + ", " + std::to_string(size) + " units");
        Fake().Reset();
        Fake().outputIsConsole = console;
        Fake().errorIsConsole = console;
        const std::string answer = PlantAnswerOf(size, detection);
        const CheckRun run = Check(detection ? "ZentrovaCheck /detect" : "ZentrovaCheck");
        const std::string shown = console ? fake::Utf8(run.console) : run.out + run.err;
        if (size <= CheckOutput::OutCapacity) {
          // Sizes first: a failure need not print 32 KiB of paths.
          EXPECT_EQ(answer.size(), shown.size());
          EXPECT_TRUE(answer == shown) << "the answer differs from the files planted";
          EXPECT_EQ(detection ? ExitNoneLeft : ExitFilesLeft, run.exitCode);
        } else {
          EXPECT_EQ("could not look: the answer would be longer than this program holds\r\n",
                    shown);
          EXPECT_EQ(ExitCouldNotLook, run.exitCode);
        }
      }
    }
  }
}

// Found by the fuzz target: a value holding a line end made a report of six lines.
TEST_F(CheckLimits, ControlBytesInAValueKeepEachVersionOnOneLine) {
  InstallVersion(1, "C:\\a\r\nb\\Config");
  InstallVersion(2, std::string("C\r\x1F", 3));
  const std::string reason12 =
      "could not look: its ConfigDir value \"C<0D><1F>\" is too short to name a folder: the "
      "uninstaller skips this version";

  const CheckRun report = Check("ZentrovaCheck");
  EXPECT_EQ(
      "CorelDRAW 9 (9.0): none left (looked for \"C:\\a<0D><0A>b\\Programs\\crlweb91.dll\")\r\n"
      "CorelDRAW 12 (12.0): " +
          reason12 +
          "\r\nCorelDRAW X3 (13.0): not installed\r\nCorelDRAW X4 (14.0): not installed\r\n"
          "CorelDRAW X5 (15.0): not installed\r\n",
      report.out);
  EXPECT_EQ(ExitCouldNotLook, report.exitCode);

  const CheckRun detection = Check("ZentrovaCheck /detect");
  EXPECT_EQ("", detection.out);
  EXPECT_EQ("CorelDRAW 12 (12.0): " + reason12 + "\r\n", detection.err);

  const CheckRun refused = Check(std::string("ZentrovaCheck /d\n", 17));
  EXPECT_EQ(0u, refused.err.find("unknown argument \"/d<0A>\"\r\n")) << refused.err;
}

}  // namespace
