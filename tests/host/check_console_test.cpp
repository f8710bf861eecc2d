// Host tests of the check program for a person at a console: the wait for a key after a
// double-click and every case where it must not wait; the language it speaks, on the console (as
// UTF-16) and redirected (in the ANSI code page, or in English where that code page cannot write
// the language); paths with accents and double-byte paths whose trail byte is a backslash; and
// what programs read, the same byte for byte whatever the language and the console.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "check_run.h"
#include "console_out.h"
#include "fake_platform.h"
#include "plugin_check.h"
#include "texts.h"

namespace platform {

bool operator==(const InputRecord& a, const InputRecord& b) {
  return a.EventType == b.EventType && a.KeyDown == b.KeyDown &&
         a.VirtualKeyCode == b.VirtualKeyCode;
}

}  // namespace platform

namespace {

using fake::Fake;
using fake::InstallVersion;
using fake::KeyRecord;
using fake::Op;
using platform::InputRecord;

constexpr std::uint16_t kEnglishUs = 0x0409;
constexpr std::uint16_t kChinesePrc = 0x0804;
constexpr std::uint16_t kChineseTaiwan = 0x0404;
constexpr std::uint16_t kJapanese = 0x0411;

class CheckConsole : public testing::Test {
 protected:
  void SetUp() override { Fake().Reset(); }
  void TearDown() override {
    if (HasFailure()) std::cerr << "Platform calls:\n" << Fake().LogText();
  }
};

// Started from Explorer: standard input, output and error are the console Windows made for the
// check, and nothing else is attached to it.
void ConsoleOfItsOwn() {
  Fake().inputIsConsole = true;
  Fake().outputIsConsole = true;
  Fake().errorIsConsole = true;
  Fake().consoleProcesses = 1;
}

// Version 9.0's plug-in file is left: the report ends with 1.
void LeaveAFile() {
  InstallVersion(1, "C:\\Corel9\\Config");
  Fake().AddFile("C:\\Corel9\\Programs\\crlweb91.dll");
}

std::size_t CallsOf(Op op) {
  return Fake().Calls(op).size();
}

std::string Printable(const std::u16string& text) {
  return fake::Utf8(text);
}

// ---- The wait ---------------------------------------------------------------------------------

TEST_F(CheckConsole, WaitsForAKeyOnlyWhenStartedWithNoArgumentInAConsoleOfItsOwn) {
  const InputRecord key = KeyRecord('A');
  const InputRecord sentinel = KeyRecord('Z');  // queued after the key: never read
  using Input = std::deque<std::vector<InputRecord>>;
  const Input keyThenSentinel = {{key}, {sentinel}};
  const std::uint16_t kShift = 0x10, kEnter = 0x0D;
  struct Row {
    const char* what;
    std::string commandLine;
    std::function<void()> setUp;  // after a console of its own, a file left and the input queued
    std::uint32_t exitCode;
    std::size_t reads;  // ReadConsoleInputW calls
    Input left;         // what is still queued afterwards
  };
  const Row rows[] = {
      {"a console of its own, no argument",
       "ZentrovaCheck.exe",
       [] {},
       ExitFilesLeft,
       1,
       {{sentinel}}},
      {"its quoted name and blanks after it are no argument",
       "\"C:\\Tools\\ZentrovaCheck.exe\"  \t",
       [] {},
       ExitFilesLeft,
       1,
       {{sentinel}}},
      {"a version it could not look at: the code it gives anyway",
       "ZentrovaCheck.exe",
       [] { Fake().Inject(fake::When(Op::RegOpenKeyExA, "12.0", 5)); },
       ExitCouldNotLook,
       1,
       {{sentinel}}},
      {"standard error redirected alone",
       "ZentrovaCheck.exe",
       [] { Fake().errorIsConsole = false; },
       ExitFilesLeft,
       1,
       {{sentinel}}},
      // Each lone modifier key: EachLoneModifierKeyInAReadOfItsOwnLeavesItWaiting.
      {"key-ups, the mouse, focus, menus and window size go by",
       "ZentrovaCheck.exe",
       [&] {
         Fake().consoleInput = {
             {KeyRecord('A', false), fake::EventRecord(platform::kMouseEvent),
              fake::EventRecord(platform::kFocusEvent), fake::EventRecord(platform::kMenuEvent),
              fake::EventRecord(platform::kWindowBufferSizeEvent)},
             {KeyRecord(kShift, false), KeyRecord(kEnter)},
             {sentinel}};
       },
       ExitFilesLeft,
       2,
       {{sentinel}}},
      {"a key among other events in one read",
       "ZentrovaCheck.exe",
       [&] {
         Fake().consoleInput = {
             {fake::EventRecord(platform::kFocusEvent), KeyRecord(kShift), key, sentinel}};
       },
       ExitFilesLeft,
       1,
       {}},
      // Every other way it is started: no wait.
      {"a shell's console", "ZentrovaCheck.exe", [] { Fake().consoleProcesses = 2; }, ExitFilesLeft,
       0, keyThenSentinel},
      {"more processes than the list it asks with holds", "ZentrovaCheck.exe",
       [] { Fake().consoleProcesses = 7; }, ExitFilesLeft, 0, keyThenSentinel},
      {"standard output redirected", "ZentrovaCheck.exe", [] { Fake().outputIsConsole = false; },
       ExitFilesLeft, 0, keyThenSentinel},
      {"standard input redirected", "ZentrovaCheck.exe", [] { Fake().inputIsConsole = false; },
       ExitFilesLeft, 0, keyThenSentinel},
      {"no console: everything redirected", "ZentrovaCheck.exe",
       [] { Fake().inputIsConsole = Fake().outputIsConsole = Fake().errorIsConsole = false; },
       ExitFilesLeft, 0, keyThenSentinel},
      {"no console and no standard handles", "ZentrovaCheck.exe",
       [] { Fake().hasStandardHandles = false; }, ExitCouldNotLook, 0, keyThenSentinel},
      {"/detect", "ZentrovaCheck.exe /detect", [] {}, ExitNoneLeft, 0, keyThenSentinel},
      {"/returncode", "ZentrovaCheck.exe /returncode", [] {}, ExitRetryLater, 0, keyThenSentinel},
      {"/removed", "ZentrovaCheck.exe /removed", [] {}, ExitNoneLeft, 0, keyThenSentinel},
      {"/?", "ZentrovaCheck.exe /?", [] {}, ExitNoneLeft, 0, keyThenSentinel},
      {"an unknown argument", "ZentrovaCheck.exe /nosuch", [] {}, ExitCouldNotLook, 0,
       keyThenSentinel},
      {"an empty argument", "ZentrovaCheck.exe \"\"", [] {}, ExitCouldNotLook, 0, keyThenSentinel},
      {"the console's processes cannot be counted", "ZentrovaCheck.exe",
       [] { Fake().Inject(fake::When(Op::GetConsoleProcessList, "", 6)); }, ExitFilesLeft, 0,
       keyThenSentinel},
      {"standard input refused", "ZentrovaCheck.exe",
       [] {
         fake::Injection refused = fake::When(Op::GetStdHandle, "", 6);
         refused.number = platform::kStdInputHandle;
         Fake().Inject(refused);
       },
       ExitFilesLeft, 0, keyThenSentinel},
      {"standard input's console mode unreadable", "ZentrovaCheck.exe",
       [] { Fake().Inject(fake::OnHandle(Op::GetConsoleMode, fake::kStandardInput, 6)); },
       ExitFilesLeft, 0, keyThenSentinel},
      {"the key line cannot be written", "ZentrovaCheck.exe",
       [] { Fake().Inject(fake::When(Op::WriteConsoleW, "Press any key", 6)); }, ExitFilesLeft, 0,
       keyThenSentinel},
      // A read that fails or brings nothing ends the wait: taken again it could spin for ever.
      {"the read fails", "ZentrovaCheck.exe",
       [] { Fake().Inject(fake::When(Op::ReadConsoleInputW, "", 6)); }, ExitFilesLeft, 1,
       keyThenSentinel},
      {"the read brings nothing", "ZentrovaCheck.exe", [] { Fake().consoleInput.push_front({}); },
       ExitFilesLeft, 1, keyThenSentinel},
  };
  const std::u16string keyLine = u"\r\nPress any key to close this window.";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Fake().Reset();
    LeaveAFile();
    ConsoleOfItsOwn();
    Fake().consoleInput = keyThenSentinel;
    row.setUp();

    const CheckRun run = Check(row.commandLine);

    EXPECT_EQ(row.exitCode, run.exitCode);
    EXPECT_EQ(row.reads, CallsOf(Op::ReadConsoleInputW));
    EXPECT_EQ(row.left, Fake().consoleInput);
    for (const fake::Call* read : Fake().Calls(Op::ReadConsoleInputW)) {
      EXPECT_EQ(fake::kStandardInput, read->handle);
    }
    const bool asked =
        run.console.size() >= keyLine.size() &&
        run.console.compare(run.console.size() - keyLine.size(), keyLine.size(), keyLine) == 0;
    EXPECT_EQ(row.reads != 0, asked) << Printable(run.console);
    if (row.commandLine.find('/') != std::string::npos ||
        row.commandLine.find("\"\"") != std::string::npos) {
      // With an argument the console is not even asked about.
      EXPECT_EQ(0u, CallsOf(Op::GetConsoleProcessList));
      EXPECT_TRUE(std::none_of(Fake().log.begin(), Fake().log.end(), [](const fake::Call& c) {
        return c.op == Op::GetStdHandle && c.number == platform::kStdInputHandle;
      }));
    }
  }
}

// A key that only changes what others do, pressed alone, is no answer to "press any key": each in
// a read of its own leaves the check waiting, and the key in the next read ends the wait. Keys
// beside those codes end it at once.
TEST_F(CheckConsole, EachLoneModifierKeyInAReadOfItsOwnLeavesItWaiting) {
  const struct {
    const char* what;
    std::uint16_t key;
    bool endsTheWait;
  } rows[] = {
      {"Shift", 0x10, false},
      {"Ctrl", 0x11, false},
      {"Alt", 0x12, false},
      {"Caps Lock", 0x14, false},
      {"left Windows", 0x5B, false},
      {"right Windows", 0x5C, false},
      {"Num Lock", 0x90, false},
      {"Scroll Lock", 0x91, false},
      {"left Shift", 0xA0, false},
      {"right Shift", 0xA1, false},
      {"left Ctrl", 0xA2, false},
      {"right Ctrl", 0xA3, false},
      {"left Alt", 0xA4, false},
      {"right Alt", 0xA5, false},
      {"Pause", 0x13, true},
      {"Menu (the application key)", 0x5D, true},
      {"the key after Scroll Lock", 0x92, true},
      {"Browser Back", 0xA6, true},
      {"Enter", 0x0D, true},
  };
  const InputRecord next = KeyRecord('A');
  const InputRecord sentinel = KeyRecord('Z');  // never read
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Fake().Reset();
    LeaveAFile();
    ConsoleOfItsOwn();
    Fake().consoleInput = {{KeyRecord(row.key)}, {next}, {sentinel}};

    EXPECT_EQ(ExitFilesLeft, Check("ZentrovaCheck.exe").exitCode);

    const std::deque<std::vector<InputRecord>> left =
        row.endsTheWait ? std::deque<std::vector<InputRecord>>{{next}, {sentinel}}
                        : std::deque<std::vector<InputRecord>>{{sentinel}};
    EXPECT_EQ(row.endsTheWait ? 1u : 2u, CallsOf(Op::ReadConsoleInputW));
    EXPECT_EQ(left, Fake().consoleInput);
  }
}

// What a double-click shows: the report, then the line asking for a key, in the console as
// UTF-16; the exit code is the report's.
TEST_F(CheckConsole, ADoubleClickShowsTheReportAndAsksForAKey) {
  LeaveAFile();
  ConsoleOfItsOwn();
  Fake().consoleInput = {{KeyRecord(' ')}};
  const CheckRun run = Check("C:\\Users\\Ann\\Downloads\\ZentrovaCheck.exe");
  EXPECT_EQ(ExitFilesLeft, run.exitCode);
  EXPECT_EQ(
      u"CorelDRAW 9 (9.0): present: \"C:\\Corel9\\Programs\\crlweb91.dll\"\r\n"
      u"CorelDRAW 12 (12.0): not installed\r\n"
      u"CorelDRAW X3 (13.0): not installed\r\n"
      u"CorelDRAW X4 (14.0): not installed\r\n"
      u"CorelDRAW X5 (15.0): not installed\r\n"
      u"\r\n"
      u"Press any key to close this window.",
      run.console);
  EXPECT_EQ("", run.out + run.err);
  EXPECT_EQ(0u, CallsOf(Op::WriteFile)) << "a console is written in UTF-16 only";
}

// ---- The language -----------------------------------------------------------------------------

TEST_F(CheckConsole, TheUserInterfaceLanguageChoosesTheTexts) {
  const struct {
    std::uint16_t languageId;
    const CheckTexts* texts;
  } rows[] = {
      {0x0804, &SimplifiedChineseTexts},
      {0x1004, &SimplifiedChineseTexts},
      {0x0004, &SimplifiedChineseTexts},
      {0x0404, &TraditionalChineseTexts},
      {0x0C04, &TraditionalChineseTexts},
      {0x1404, &TraditionalChineseTexts},
      {0x7C04, &TraditionalChineseTexts},
      {0x0409, &EnglishTexts},
      {0x0809, &EnglishTexts},
      {0x0407, &EnglishTexts},
      {0x0411, &EnglishTexts},
      {0x0412, &EnglishTexts},
      {0x0000, &EnglishTexts},
      {0x0C04 | 0x4000, &EnglishTexts},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.languageId);
    EXPECT_EQ(row.texts, &TextsForLanguage(row.languageId));
  }
}

// Five versions, one of each finding: a plain file left, a read-only one, none left, not
// installed, and a value too short to look at.
void PlantEveryFinding() {
  InstallVersion(1, "C:\\Corel9\\Config");
  Fake().AddFile("C:\\Corel9\\Programs\\crlweb91.dll");
  InstallVersion(2, "C:\\Corel12\\Config");
  Fake().AddFile("C:\\Corel12\\Programs\\CRLCMNRES.dll", fake::kAttrReadOnly);
  InstallVersion(3, "C:\\Corel13\\Config");
  InstallVersion(5, "C:\\ab");
}

const std::u16string kSimplifiedReport =
    u"CorelDRAW 9 (9.0)：仍有插件文件：\"C:\\Corel9\\Programs\\crlweb91.dll\"\r\n"
    u"CorelDRAW 12 (12.0)：仍有插件文件：\"C:\\Corel12\\Programs\\CRLCMNRES.dll\""
    u"（只读文件，卸载程序无法删除）\r\n"
    u"CorelDRAW X3 (13.0)：未发现残留的插件文件（已查找 "
    u"\"C:\\Corel13\\Draw\\Plugins\\CorelDRAWZentrova.cpg\"）\r\n"
    u"CorelDRAW X4 (14.0)：未安装\r\n"
    u"CorelDRAW X5 (15.0)：无法检查：该版本的 ConfigDir 值 \"C:\\ab\" 太短，不能表示文件夹，"
    u"卸载程序会跳过此版本\r\n";

const std::u16string kTraditionalReport =
    u"CorelDRAW 9 (9.0)：仍有外掛程式檔案：\"C:\\Corel9\\Programs\\crlweb91.dll\"\r\n"
    u"CorelDRAW 12 (12.0)：仍有外掛程式檔案：\"C:\\Corel12\\Programs\\CRLCMNRES.dll\""
    u"（唯讀檔案，解除安裝程式無法刪除）\r\n"
    u"CorelDRAW X3 (13.0)：未發現殘留的外掛程式檔案（已搜尋 "
    u"\"C:\\Corel13\\Draw\\Plugins\\CorelDRAWZentrova.cpg\"）\r\n"
    u"CorelDRAW X4 (14.0)：未安裝\r\n"
    u"CorelDRAW X5 (15.0)：無法檢查：該版本的 ConfigDir 值 \"C:\\ab\" 太短，不能表示資料夾，"
    u"解除安裝程式會略過此版本\r\n";

const std::string kEnglishReport =
    "CorelDRAW 9 (9.0): present: \"C:\\Corel9\\Programs\\crlweb91.dll\"\r\n"
    "CorelDRAW 12 (12.0): present: \"C:\\Corel12\\Programs\\CRLCMNRES.dll\" (read-only: the "
    "uninstaller cannot delete it)\r\n"
    "CorelDRAW X3 (13.0): none left (looked for "
    "\"C:\\Corel13\\Draw\\Plugins\\CorelDRAWZentrova.cpg\")\r\n"
    "CorelDRAW X4 (14.0): not installed\r\n"
    "CorelDRAW X5 (15.0): could not look: its ConfigDir value \"C:\\ab\" is too short to name a "
    "folder: the uninstaller skips this version\r\n";

TEST_F(CheckConsole, EachLanguageIsRightOnTheConsoleAndInACodePageThatCanWriteIt) {
  struct Row {
    const char* what;
    std::uint16_t language;
    std::u16string report;  // as the console shows it
    std::u16string keyLine;
    std::uint32_t codePage;  // one that can write the language
  };
  const Row rows[] = {
      {"Simplified Chinese", kChinesePrc, kSimplifiedReport, u"按任意键关闭此窗口。", 936},
      {"Simplified Chinese, UTF-8 as the ANSI code page", kChinesePrc, kSimplifiedReport,
       u"按任意键关闭此窗口。", 65001},
      {"Traditional Chinese", kChineseTaiwan, kTraditionalReport, u"按任意鍵關閉此視窗。", 950},
      // GBK holds the traditional characters and the full-width punctuation too.
      {"Traditional Chinese in code page 936", kChineseTaiwan, kTraditionalReport,
       u"按任意鍵關閉此視窗。", 936},
      {"English", kEnglishUs, fake::Utf16(kEnglishReport), u"Press any key to close this window.",
       1252},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // On the console, whatever its code page: the text as it is.
    Fake().Reset();
    PlantEveryFinding();
    ConsoleOfItsOwn();
    Fake().uiLanguage = row.language;
    Fake().ansiCodePage = 1252;  // a console needs no code page for the language
    Fake().consoleCodePage = 437;
    Fake().consoleInput = {{KeyRecord('Y')}};
    const CheckRun shown = Check("ZentrovaCheck");
    EXPECT_EQ(ExitCouldNotLook, shown.exitCode);
    EXPECT_EQ(Printable(row.report + u"\r\n" + row.keyLine), Printable(shown.console));
    EXPECT_EQ(0u, CallsOf(Op::WideCharToMultiByte)) << "nothing redirected, nothing converted";

    // Redirected: the same text in the ANSI code page, the paths (ASCII here) as they are.
    Fake().Reset();
    PlantEveryFinding();
    Fake().uiLanguage = row.language;
    Fake().ansiCodePage = row.codePage;
    const CheckRun redirected = Check("ZentrovaCheck");
    EXPECT_EQ(ExitCouldNotLook, redirected.exitCode);
    EXPECT_TRUE(fake::Encode(row.codePage, row.report) == redirected.out)
        << Printable(fake::Decode(row.codePage, redirected.out));
    EXPECT_EQ("", redirected.err);
  }
}

TEST_F(CheckConsole, ACodePageThatCannotWriteTheLanguageGetsEnglish) {
  const struct {
    const char* what;
    std::uint16_t language;
    std::uint32_t codePage;
  } rows[] = {
      {"Simplified Chinese in 1252", kChinesePrc, 1252},
      {"Traditional Chinese in 1252", kChineseTaiwan, 1252},
      // Big5 lacks the simplified characters; Japanese lacks many, and maps the full-width
      // punctuation differently from what a round trip gives back.
      {"Simplified Chinese in 950", kChinesePrc, 950},
      {"Simplified Chinese in 932", kChinesePrc, 932},
      {"English in 936", kEnglishUs, 936},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Fake().Reset();
    PlantEveryFinding();
    Fake().uiLanguage = row.language;
    Fake().ansiCodePage = row.codePage;
    const CheckRun run = Check("ZentrovaCheck");
    EXPECT_EQ(ExitCouldNotLook, run.exitCode);
    EXPECT_EQ(kEnglishReport, run.out);

    // Each stream on its own: a console beside a redirected standard error still speaks the
    // language; standard error, in a code page that cannot, English.
    Fake().Reset();
    PlantEveryFinding();
    Fake().uiLanguage = row.language;
    Fake().ansiCodePage = row.codePage;
    Fake().outputIsConsole = true;
    const CheckRun detection = Check("ZentrovaCheck /detect");
    EXPECT_EQ(ExitCouldNotLook, detection.exitCode);
    EXPECT_EQ(u"", detection.console);
    EXPECT_EQ(
        "CorelDRAW X5 (15.0): could not look: its ConfigDir value \"C:\\ab\" is too short to "
        "name a folder: the uninstaller skips this version\r\n",
        detection.err);
  }
}

// A language's text whose conversion to the ANSI code page fails, either way, makes the whole
// redirected answer English: never a report that changes language part of the way.
TEST_F(CheckConsole, ATextThatCannotBeConvertedMakesTheWholeAnswerEnglish) {
  const std::u16string text = u"仍有插件文件";  // the start of "present: "
  const fake::Injection rows[] = {
      fake::When(Op::WideCharToMultiByte, fake::Utf8(text), 87),
      fake::When(Op::MultiByteToWideChar, fake::Encode(936, text), 232),
  };
  for (const fake::Injection& row : rows) {
    SCOPED_TRACE(fake::OpName(*row.op));
    Fake().Reset();
    PlantEveryFinding();
    Fake().uiLanguage = kChinesePrc;
    Fake().ansiCodePage = 936;
    Fake().Inject(row);
    const CheckRun run = Check("ZentrovaCheck");
    ASSERT_EQ(1, std::count_if(Fake().log.begin(), Fake().log.end(),
                               [](const fake::Call& call) { return call.injected; }))
        << "the fixture failed no conversion";
    EXPECT_EQ(ExitCouldNotLook, run.exitCode);
    EXPECT_EQ(kEnglishReport, run.out);
    EXPECT_EQ("", run.err);
  }
}

TEST_F(CheckConsole, UsageAndRefusalsAreInTheLanguageWithTheProgramsNumbers) {
  const struct {
    const char* what;
    std::uint16_t language;
    std::uint32_t codePage;
    std::u16string usageStart;
    std::vector<std::u16string> stated;  // the codes and the line, as the usage states them
    std::u16string refusal;
  } rows[] = {
      {"Simplified Chinese",
       kChinesePrc,
       936,
       u"用法：ZentrovaCheck [/detect | /returncode | /removed]\r\n"
       u"列出卸载程序此刻会在本机上删除的插件文件。本程序不删除任何文件。\r\n",
       {u"退出代码 0：没有残留的插件文件；1：仍有残留；2：无法检查。\r\n",
        u"无论有无残留，退出代码均为 0；2：无法检查", u"没有残留的插件文件时为 0；\r\n",
        u"时为 1618\r\n               （稍后重试）；", u"时为 1；\r\n               2：无法检查。",
        u"插件文件时输出 \"plug-in removed\"，\r\n", u"退出代码始终为 0。\r\n"},
       u"无法识别的参数 \"/nosuch\"\r\n用法：ZentrovaCheck"},
      {"Traditional Chinese",
       kChineseTaiwan,
       950,
       u"用法：ZentrovaCheck [/detect | /returncode | /removed]\r\n"
       u"列出解除安裝程式此刻會在本機上刪除的外掛程式檔案。本程式不會刪除任何檔案。\r\n",
       {u"結束代碼 0：沒有殘留的外掛程式檔案；1：仍有殘留；2：無法檢查。\r\n",
        u"無論有無殘留，結束代碼皆為 0；2：無法檢查", u"沒有殘留的外掛程式檔案時為 0；\r\n",
        u"時為 1618\r\n               （稍後重試）；", u"時為 1；\r\n               2：無法檢查。",
        u"外掛程式檔案時輸出 \"plug-in removed\"，\r\n", u"結束代碼一律為 0。\r\n"},
       u"無法辨識的參數 \"/nosuch\"\r\n用法：ZentrovaCheck"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Fake().Reset();
    ConsoleOfItsOwn();
    Fake().uiLanguage = row.language;
    const CheckRun usage = Check("ZentrovaCheck /?");
    EXPECT_EQ(ExitNoneLeft, usage.exitCode);
    EXPECT_EQ(0u, usage.console.find(row.usageStart)) << Printable(usage.console);
    for (const std::u16string& stated : row.stated) {
      EXPECT_NE(std::u16string::npos, usage.console.find(stated)) << Printable(stated);
    }
    const CheckRun refused = Check("ZentrovaCheck /nosuch");
    EXPECT_EQ(ExitCouldNotLook, refused.exitCode);
    EXPECT_EQ(0u, refused.console.find(row.refusal)) << Printable(refused.console);

    // Redirected, the same words in the code page.
    Fake().Reset();
    Fake().uiLanguage = row.language;
    Fake().ansiCodePage = row.codePage;
    EXPECT_TRUE(fake::Encode(row.codePage, usage.console) == Check("ZentrovaCheck /?").out);
    EXPECT_TRUE(fake::Encode(row.codePage, refused.console) == Check("ZentrovaCheck /nosuch").err);
  }
}

// ---- Paths --------------------------------------------------------------------------------------

// A path that is not plain ASCII: on the console as its characters, whatever the console's code
// page; redirected, byte for byte as the registry and the search gave it.
TEST_F(CheckConsole, PathsAreRightOnTheConsoleAndByteForByteWhenRedirected) {
  struct Row {
    const char* what;
    std::uint16_t language;
    std::uint32_t ansiCodePage;
    std::uint32_t consoleCodePage;
    std::string folder;     // the bytes before "\Config" in the registry
    std::string plantedAt;  // the folder as the fake's byte-wise file system holds it
    std::u16string shown;   // the folder as a person reads it
    std::u16string reportHead;
  };
  const Row rows[] = {
      {"an accent in 1252, on a console in 850", kEnglishUs, 1252, 850,
       "C:\\Grafik\\Suite \xE9t\xE9", "C:\\Grafik\\Suite \xE9t\xE9", u"C:\\Grafik\\Suite été",
       u"CorelDRAW 9 (9.0): present: "},
      // The fake's file system compares bytes, so it takes the trail byte 0x5C for a
      // backslash; the check never splits a path, and hands on the bytes as they came.
      {"a double-byte character ending in 0x5C in 936", kChinesePrc, 936, 936, "C:\\Corel\x9C\x5C",
       "C:\\Corel\x9C", u"C:\\Corel淺", u"CorelDRAW 9 (9.0)：仍有插件文件："},
      {"a double-byte character ending in 0x5C in 950", kChineseTaiwan, 950, 950,
       "C:\\Corel\xB3\x5C", "C:\\Corel\xB3", u"C:\\Corel許",
       u"CorelDRAW 9 (9.0)：仍有外掛程式檔案："},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto setUp = [&row] {
      Fake().Reset();
      InstallVersion(1, row.folder + "\\Config");
      Fake().AddFile(row.plantedAt + "\\Programs\\crlweb91.dll");
      Fake().uiLanguage = row.language;
      Fake().ansiCodePage = row.ansiCodePage;
      Fake().consoleCodePage = row.consoleCodePage;
    };
    const std::string path = row.folder + "\\Programs\\crlweb91.dll";
    const std::u16string shownPath = row.shown + u"\\Programs\\crlweb91.dll";

    setUp();
    ConsoleOfItsOwn();
    Fake().inputIsConsole = false;
    const CheckRun report = Check("ZentrovaCheck");
    EXPECT_EQ(ExitFilesLeft, report.exitCode);
    EXPECT_EQ(0u, report.console.find(row.reportHead + u"\"" + shownPath + u"\"\r\n"))
        << Printable(report.console);
    const CheckRun shownDetection = Check("ZentrovaCheck /detect");
    EXPECT_EQ(Printable(shownPath + u"\r\n"), Printable(shownDetection.console));

    setUp();
    const CheckRun redirected = Check("ZentrovaCheck");
    EXPECT_NE(std::string::npos, redirected.out.find("\"" + path + "\"\r\n")) << redirected.out;
    EXPECT_EQ(path + "\r\n", Check("ZentrovaCheck /detect").out);
  }

  // The fault this mends: the same bytes written with WriteFile to a console in 850 (here, where
  // the console's mode cannot be read) show other characters.
  Fake().Reset();
  InstallVersion(1, "C:\\Grafik\\Suite \xE9t\xE9\\Config");
  Fake().AddFile("C:\\Grafik\\Suite \xE9t\xE9\\Programs\\crlweb91.dll");
  Fake().outputIsConsole = true;
  Fake().consoleCodePage = 850;
  Fake().Inject(fake::OnHandle(Op::GetConsoleMode, fake::kStandardOutput, 6));
  EXPECT_EQ(u"C:\\Grafik\\Suite ÚtÚ\\Programs\\crlweb91.dll\r\n",
            Check("ZentrovaCheck /detect").console);
}

// ---- What programs read -----------------------------------------------------------------------

// "/removed"'s line, "/detect"'s paths when redirected and every exit code: the same bytes in
// every language, ANSI code page and console, as in English with everything redirected.
TEST_F(CheckConsole, WhatProgramsReadIsTheSameInEveryLanguageAndForm) {
  const std::function<void()> machines[] = {
      [] {},  // nothing installed: "/removed" speaks
      [] {
        PlantEveryFinding();
        InstallVersion(5, "C:\\Corel15\\Config");  // nothing it cannot look at
        InstallVersion(3, "C:\\Grafik\\Suite \xE9t\xE9\\Config");
        Fake().AddFile("C:\\Grafik\\Suite \xE9t\xE9\\Draw\\Plugins\\CorelDRAWZentrova.cpg");
        InstallVersion(4, "C:\\Corel\xB3\x5C\\Config");
        Fake().AddFile("C:\\Corel\xB3\\Draw\\Plugins\\CorelDRAWZentrova.cpg");
      },
      PlantEveryFinding,  // a value it cannot look at
  };
  const char* commandLines[] = {"ZentrovaCheck", "ZentrovaCheck /detect",
                                "ZentrovaCheck /returncode", "ZentrovaCheck /removed"};
  enum class Console { None, ErrorOnly, Every };
  for (std::size_t machine = 0; machine < std::size(machines); ++machine) {
    for (const char* commandLine : commandLines) {
      Fake().Reset();
      machines[machine]();
      const CheckRun english = Check(commandLine);
      const std::string line(commandLine);
      const bool machineRead =
          line.find("/detect") != line.npos || line.find("/removed") != line.npos;
      for (const std::uint16_t language : {kEnglishUs, kChinesePrc, kChineseTaiwan, kJapanese}) {
        for (const std::uint32_t codePage : {1252u, 936u, 950u, 65001u}) {
          for (const Console console : {Console::None, Console::ErrorOnly, Console::Every}) {
            SCOPED_TRACE(std::string(commandLine) + ", machine " + std::to_string(machine) +
                         ", language " + std::to_string(language) + ", code page " +
                         std::to_string(codePage) + ", console " +
                         std::to_string(static_cast<int>(console)));
            Fake().Reset();
            machines[machine]();
            Fake().uiLanguage = language;
            Fake().ansiCodePage = codePage;
            Fake().errorIsConsole = console != Console::None;
            Fake().outputIsConsole = console == Console::Every;
            const CheckRun run = Check(commandLine);
            EXPECT_EQ(english.exitCode, run.exitCode);
            if (console != Console::Every && machineRead) {
              EXPECT_TRUE(english.out == run.out) << run.out;
            }
            if (line.find("/removed") != line.npos) {
              // Written as bytes, as ever, to a console too.
              EXPECT_EQ(0u, CallsOf(Op::WriteConsoleW));
              EXPECT_EQ(console == Console::Every ? fake::Utf16(english.out) : u"", run.console);
            }
          }
        }
      }
    }
  }
}

// ---- Console writes
// ------------------------------------------------------------------------------

// A long answer reaches the console whole, in writes an older console takes, none of which cuts a
// character of two UTF-16 units in two: the first and the last such characters (whose high
// surrogates are the range's ends, 0xD800 and 0xDBFF) and one between.
TEST_F(CheckConsole, ALongAnswerGoesToTheConsoleInPiecesThatCutNoCharacter) {
  const struct {
    const char* what;
    std::string utf8;
    std::u16string units;
  } characters[] = {
      {"U+10000", "\xF0\x90\x80\x80", u"\U00010000"},
      {"U+20000", "\xF0\xA0\x80\x80", u"\U00020000"},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
  };
  for (const auto& character : characters) {
    bool cutShort = false;
    // The first name 30 bytes longer, then 31: the character that lies across the end of the
    // first piece starts there in one of the two (whose piece is one unit shorter) and not in the
    // other.
    for (const std::size_t shift : {30, 31}) {
      SCOPED_TRACE(std::string(character.what) + ", shift " + std::to_string(shift));
      Fake().Reset();
      Fake().ansiCodePage = 65001;
      Fake().outputIsConsole = true;
      InstallVersion(1, "C:\\Corel9\\Config");
      std::u16string shownNames;
      for (int i = 0; i < 100; ++i) {
        std::string name = std::to_string(1000 + i) + std::string(i == 0 ? shift : 0, 'x');
        for (int c = 0; c < 40; ++c) name += character.utf8;
        Fake().AddFile("C:\\Corel9\\Programs\\" + name, fake::kAttrArchive, "CRLWEB91.DLL");
      }
      const CheckRun run = Check("ZentrovaCheck");
      EXPECT_EQ(ExitFilesLeft, run.exitCode);
      ASSERT_GT(run.console.size(), 2 * ConsoleWriteUnits);
      EXPECT_EQ(0u, run.console.find(u"CorelDRAW 9 (9.0): present: \"C:\\Corel9\\Programs\\1000"));
      EXPECT_EQ(std::u16string::npos, run.console.find(u'\uFFFD'));
      // Every one of the characters shown, each whole.
      std::size_t shown = 0;
      for (std::size_t at = run.console.find(character.units); at != std::u16string::npos;
           at = run.console.find(character.units, at + 2)) {
        ++shown;
      }
      EXPECT_EQ(100u * 40u, shown);
      const auto writes = Fake().Calls(Op::WriteConsoleW);
      ASSERT_GT(writes.size(), 2u);
      for (const fake::Call* write : writes) {
        EXPECT_LE(write->number, ConsoleWriteUnits);
        EXPECT_EQ(std::string::npos, write->text.find("\xEF\xBF\xBD")) << "a character cut";
      }
      const bool highAtTheEnd = run.console[ConsoleWriteUnits - 1] == character.units[0];
      EXPECT_EQ(highAtTheEnd ? ConsoleWriteUnits - 1 : ConsoleWriteUnits, writes.front()->number);
      cutShort = cutShort || highAtTheEnd;
    }
    EXPECT_TRUE(cutShort) << character.what
                          << ": no piece ended inside a character: the fixture shows nothing";
  }

  // A console that takes a few units at a time gets them all; one that takes none is a failure,
  // not a loop.
  Fake().Reset();
  LeaveAFile();
  Fake().outputIsConsole = true;
  Fake().consoleWriteLimit = 5;
  const CheckRun trickle = Check("ZentrovaCheck");
  EXPECT_EQ(ExitFilesLeft, trickle.exitCode);
  EXPECT_EQ(0u, trickle.console.find(u"CorelDRAW 9 (9.0): present: \"C:\\Corel9\\"));
  EXPECT_EQ(u"\r\n", trickle.console.substr(trickle.console.size() - 2));
  Fake().consoleWriteLimit = 0;
  const CheckRun stuck = Check("ZentrovaCheck");
  EXPECT_EQ(ExitCouldNotLook, stuck.exitCode);
  EXPECT_EQ("could not write the answer to standard output\r\n", stuck.err);
}

// Two versions that share a folder find the same file: on a console, as redirected, "/detect"
// lists it once.
TEST_F(CheckConsole, DetectionOnAConsoleListsASharedFileOnce) {
  InstallVersion(1, "C:\\Corel9\\Config");
  Fake().AddFile("C:\\Corel9\\Programs\\crlweb91.dll");
  InstallVersion(3, "D:\\Shared\\Config");
  InstallVersion(4, "D:\\Shared\\Config");
  Fake().AddFile("D:\\Shared\\Draw\\Plugins\\CorelDRAWZentrova.cpg");
  ConsoleOfItsOwn();
  Fake().uiLanguage = kChinesePrc;
  const CheckRun run = Check("ZentrovaCheck /detect");
  EXPECT_EQ(ExitNoneLeft, run.exitCode);
  EXPECT_EQ(
      u"C:\\Corel9\\Programs\\crlweb91.dll\r\n"
      u"D:\\Shared\\Draw\\Plugins\\CorelDRAWZentrova.cpg\r\n",
      run.console);
  EXPECT_EQ("", run.out + run.err);
}

// A path that cannot be converted for the console is an answer that cannot be written: never
// shown wrong, never read as "none left".
TEST_F(CheckConsole, APathThatCannotBeConvertedIsAnAnswerNotWritten) {
  LeaveAFile();
  Fake().outputIsConsole = true;
  Fake().Inject(fake::When(Op::MultiByteToWideChar, "crlweb91", 87));
  const CheckRun run = Check("ZentrovaCheck");
  EXPECT_EQ(ExitCouldNotLook, run.exitCode);
  EXPECT_EQ(u"", run.console);
  EXPECT_EQ("could not write the answer to standard output\r\n", run.err);
}

}  // namespace
