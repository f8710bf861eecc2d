// The check program's texts in English, Simplified Chinese and Traditional Chinese, and the choice
// of one by the user's interface language.
//
// The English texts are also read by programs: scripts/uninstaller_tools/e2e.py, the end-to-end
// tests' oracle, parses a report line's "present: " with the quoted paths after it and its
// "could not look: ", and there the reason for a relative derived path with the path it quotes;
// README.md shows report lines and the reasons for which the check cannot look. Change them
// together. (Programs read the report in English only: the end-to-end tests run with an English
// user interface.)
//
// The Chinese texts are written as people in each region write: Simplified with the mainland's
// words (文件, 文件夹, 注册表, 程序, 卸载), Traditional with Taiwan's and Hong Kong's (檔案,
// 資料夾, 登錄檔, 程式, 解除安裝), full-width punctuation around the words, and paths and switches
// in plain ASCII so that they can be copied. The usage keeps each line within 80 columns of a
// console, a Chinese character taking two.
#include "texts.h"

namespace {

constexpr bool IsDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

// The slots a text has, one bit per number; every '%' starts a slot.
constexpr std::uint32_t SlotsOf(std::u16string_view text) {
  std::uint32_t slots = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'%') continue;
    if (i + 1 == text.size() || !IsDigit(text[i + 1]) || text[i + 1] == u'0') return ~0u;
    slots |= 1u << (text[i + 1] - u'0');
  }
  return slots;
}

constexpr bool IsAscii(std::u16string_view text) {
  for (const char16_t c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

}  // namespace

constexpr CheckTexts EnglishTexts = {
    u": ",
    u"not installed",
    u"none left (looked for %1)",
    u"present: ",
    u", ",
    u" (hidden or system: the uninstaller leaves it)",
    u" (read-only: the uninstaller cannot delete it)",
    u"could not look: ",

    u"its registry key HKEY_LOCAL_MACHINE%1 could not be opened (error %2)",
    u"its registry key could not be named",
    u"its ConfigDir value is longer than the %1 bytes the uninstaller reads",
    u"its ConfigDir value could not be read (error %1)",
    u"its ConfigDir value %1 is too short to name a folder: the uninstaller skips this version",
    u"the plug-in path %1 is relative: the uninstaller resolves it against the folder it runs in, "
    u"which this program cannot know",
    u"the plug-in path %1 is longer than the %2 bytes the uninstaller searches",
    u"a file found for %1 has a path longer than %2 bytes",
    u"searching %1 failed (error %2)",

    u"unknown argument %1",
    u"/detect and /returncode ask for different answers: give one",
    u"the answer would be longer than this program holds",
    u"could not write the answer to standard output",
    u"Usage: ZentrovaCheck [/detect | /returncode | /removed]\r\n"
    u"Tells which plug-in files the uninstaller would delete on this machine now. Deletes "
    u"nothing.\r\n"
    u"  (no switch)  one line per version: not installed, none left, present (with the files) "
    u"or\r\n"
    u"               could not look (with the reason).\r\n"
    u"               Exit code %1: no plug-in file is left; %2: one is left; %3: could not "
    u"look.\r\n"
    u"  /detect      the path of each plug-in file left, one per line, and nothing else.\r\n"
    u"               Exit code %1 whether or not one is left; %3 (with the reason on standard\r\n"
    u"               error, and nothing on standard output): could not look.\r\n"
    u"  /returncode  the report, for the last step of a deployment's command: exit code %1 when\r\n"
    u"               no plug-in file is left; %4 (try again later) when every file left is one\r\n"
    u"               the uninstaller deletes, as a file in use; %2 when one is left that it "
    u"does\r\n"
    u"               not delete (read-only, hidden or system); %3: could not look.\r\n"
    u"  /removed     for a detection script, alone: %5 when every version was\r\n"
    u"               looked at and no plug-in file is left, and in every other case nothing at\r\n"
    u"               all. Exit code %1 either way.\r\n",
    u"Press any key to close this window.",
};

constexpr CheckTexts SimplifiedChineseTexts = {
    u"：",
    u"未安装",
    u"未发现残留的插件文件（已查找 %1）",
    u"仍有插件文件：",
    u"、",
    u"（隐藏或系统文件，卸载程序不会删除）",
    u"（只读文件，卸载程序无法删除）",
    u"无法检查：",

    u"无法打开该版本的注册表项 HKEY_LOCAL_MACHINE%1（错误 %2）",
    u"无法构造该版本注册表项的名称",
    u"该版本的 ConfigDir 值超出了卸载程序可读取的 %1 字节",
    u"无法读取该版本的 ConfigDir 值（错误 %1）",
    u"该版本的 ConfigDir 值 %1 太短，不能表示文件夹，卸载程序会跳过此版本",
    u"插件路径 %1 是相对路径，卸载程序会以其运行时所在的文件夹为基准解析它，"
    u"而本程序无从得知该文件夹",
    u"插件路径 %1 超出了卸载程序可搜索的 %2 字节",
    u"按 %1 找到的文件中，有一个文件的路径超过 %2 字节",
    u"搜索 %1 失败（错误 %2）",

    u"无法识别的参数 %1",
    u"/detect 和 /returncode 要求的是不同的结果，只能指定其中一个",
    u"结果过长，超出了本程序所能容纳的长度",
    u"无法将结果写入标准输出",
    u"用法：ZentrovaCheck [/detect | /returncode | /removed]\r\n"
    u"列出卸载程序此刻会在本机上删除的插件文件。本程序不删除任何文件。\r\n"
    u"  （不带参数） 每个版本一行：未安装、未发现残留、仍有插件文件（附文件）\r\n"
    u"               或无法检查（附原因）。\r\n"
    u"               退出代码 %1：没有残留的插件文件；%2：仍有残留；%3：无法检查。\r\n"
    u"  /detect      列出每个残留插件文件的路径，每行一个，不输出其他内容。\r\n"
    u"               无论有无残留，退出代码均为 %1；%3：无法检查（原因写入标准错误，\r\n"
    u"               标准输出为空）。\r\n"
    u"  /returncode  输出报告，用于部署命令的最后一步。退出代码：\r\n"
    u"               没有残留的插件文件时为 %1；\r\n"
    u"               残留的文件都是卸载程序会删除的（如正在使用的文件）时为 %4\r\n"
    u"               （稍后重试）；\r\n"
    u"               残留了卸载程序不删除的文件（只读、隐藏或系统文件）时为 %2；\r\n"
    u"               %3：无法检查。\r\n"
    u"  /removed     供检测脚本使用，须单独指定：所有版本都已检查且没有残留的\r\n"
    u"               插件文件时输出 %5，\r\n"
    u"               其他情况下不输出任何内容。退出代码始终为 %1。\r\n",
    u"按任意键关闭此窗口。",
};

constexpr CheckTexts TraditionalChineseTexts = {
    u"：",
    u"未安裝",
    u"未發現殘留的外掛程式檔案（已搜尋 %1）",
    u"仍有外掛程式檔案：",
    u"、",
    u"（隱藏或系統檔案，解除安裝程式不會刪除）",
    u"（唯讀檔案，解除安裝程式無法刪除）",
    u"無法檢查：",

    u"無法開啟該版本的登錄機碼 HKEY_LOCAL_MACHINE%1（錯誤 %2）",
    u"無法建構該版本登錄機碼的名稱",
    u"該版本的 ConfigDir 值超出了解除安裝程式可讀取的 %1 位元組",
    u"無法讀取該版本的 ConfigDir 值（錯誤 %1）",
    u"該版本的 ConfigDir 值 %1 太短，不能表示資料夾，解除安裝程式會略過此版本",
    u"外掛程式路徑 %1 是相對路徑，解除安裝程式會以其執行時所在的資料夾為基準解析它，"
    u"而本程式無從得知該資料夾",
    u"外掛程式路徑 %1 超出了解除安裝程式可搜尋的 %2 位元組",
    u"依 %1 找到的檔案中，有一個檔案的路徑超過 %2 位元組",
    u"搜尋 %1 失敗（錯誤 %2）",

    u"無法辨識的參數 %1",
    u"/detect 和 /returncode 要求的是不同的結果，只能指定其中一個",
    u"結果過長，超出了本程式所能容納的長度",
    u"無法將結果寫入標準輸出",
    u"用法：ZentrovaCheck [/detect | /returncode | /removed]\r\n"
    u"列出解除安裝程式此刻會在本機上刪除的外掛程式檔案。本程式不會刪除任何檔案。\r\n"
    u"  （不加參數） 每個版本一行：未安裝、未發現殘留、仍有外掛程式檔案（附檔案）\r\n"
    u"               或無法檢查（附原因）。\r\n"
    u"               結束代碼 %1：沒有殘留的外掛程式檔案；%2：仍有殘留；%3：無法檢查。\r\n"
    u"  /detect      列出每個殘留外掛程式檔案的路徑，每行一個，不輸出其他內容。\r\n"
    u"               無論有無殘留，結束代碼皆為 %1；%3：無法檢查（原因寫入標準錯誤，\r\n"
    u"               標準輸出為空）。\r\n"
    u"  /returncode  輸出報告，用於部署命令的最後一步。結束代碼：\r\n"
    u"               沒有殘留的外掛程式檔案時為 %1；\r\n"
    u"               殘留的檔案都是解除安裝程式會刪除的（如使用中的檔案）時為 %4\r\n"
    u"               （稍後重試）；\r\n"
    u"               殘留了解除安裝程式不刪除的檔案（唯讀、隱藏或系統檔案）時為 %2；\r\n"
    u"               %3：無法檢查。\r\n"
    u"  /removed     供偵測指令碼使用，須單獨指定：所有版本皆已檢查且沒有殘留的\r\n"
    u"               外掛程式檔案時輸出 %5，\r\n"
    u"               其他情況下不輸出任何內容。結束代碼一律為 %1。\r\n",
    u"按任意鍵關閉此視窗。",
};

namespace {

// What every table keeps to: room for its ANSI form, a slot for each value the code inserts and no
// other, and English in plain ASCII.
constexpr bool KeepsToTheRules(const CheckTexts& texts, bool ascii) {
  std::uint32_t units = 0;
  for (const TextField field : TextFields) {
    const std::u16string_view text = texts.*field;
    if (text.empty() || text.size() > LongestTextUnits) return false;
    if (SlotsOf(text) != SlotsOf(EnglishTexts.*field)) return false;
    if (ascii && !IsAscii(text)) return false;
    units += static_cast<std::uint32_t>(text.size());
  }
  return units <= MostTextUnits && SlotsOf(EnglishTexts.Usage) == 0x3E &&
         SlotsOf(EnglishTexts.KeyNotOpened) == 0x6;
}
static_assert(KeepsToTheRules(EnglishTexts, true), "English");
static_assert(KeepsToTheRules(SimplifiedChineseTexts, false), "Simplified Chinese");
static_assert(KeepsToTheRules(TraditionalChineseTexts, false), "Traditional Chinese");

struct LanguageTexts {
  std::uint16_t LanguageId;
  const CheckTexts* Texts;
};

// LANGIDs: the language in the low ten bits (4, Chinese), the region above them. The neutral
// zh-Hans and zh-Hant stand for the script alone.
constexpr LanguageTexts Languages[] = {
    {0x0804, &SimplifiedChineseTexts},   // zh-CN, People's Republic of China
    {0x1004, &SimplifiedChineseTexts},   // zh-SG, Singapore
    {0x0004, &SimplifiedChineseTexts},   // zh-Hans
    {0x0404, &TraditionalChineseTexts},  // zh-TW, Taiwan
    {0x0C04, &TraditionalChineseTexts},  // zh-HK, Hong Kong SAR
    {0x1404, &TraditionalChineseTexts},  // zh-MO, Macao SAR
    {0x7C04, &TraditionalChineseTexts},  // zh-Hant
};

}  // namespace

std::size_t TextFieldIndex(TextField field) {
  std::size_t index = 0;
  while (index + 1 < TextFieldCount && TextFields[index] != field) ++index;
  return index;
}

const CheckTexts& TextsForLanguage(std::uint16_t languageId) {
  for (const LanguageTexts& language : Languages) {
    if (language.LanguageId == languageId) return *language.Texts;
  }
  return EnglishTexts;
}
