// What the check program says to people, in each language it speaks, and how it names the
// versions it looks at.
//
// Every text of a language is in one table (CheckTexts); another language is one more table and
// one more row of the language choice (texts.cpp). The tables hold words only: every number and
// path is inserted by the code where a text has a slot, "%1" for its first value, "%2" for its
// second, in whatever order the language puts them. Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plugin_files.h"

// One language's texts. A field's comment gives the English text and what its slots hold.
struct CheckTexts {
  // ---- The report: "<version>: <finding>", one line per version ----
  std::u16string_view AfterVersion;  // ": " after the version's name
  std::u16string_view NotInstalled;  // "not installed"
  std::u16string_view NoneLeft;      // "none left (looked for %1)"; %1 the quoted path searched
  std::u16string_view Present;       // "present: ", before the quoted files found
  std::u16string_view NextFile;      // ", " between two quoted files
  std::u16string_view LeftByDesign;  // " (hidden or system: ...)", after such a file
  std::u16string_view ReadOnly;      // " (read-only: ...)", after such a file
  std::u16string_view CouldNotLook;  // "could not look: ", before the reason

  // ---- Why a version could not be looked at ----
  // "its registry key HKEY_LOCAL_MACHINE%1 could not be opened (error %2)"; %1 the key's path
  std::u16string_view KeyNotOpened;
  std::u16string_view KeyNotNamed;  // "its registry key could not be named"
  // "its ConfigDir value is longer than the %1 bytes the uninstaller reads"
  std::u16string_view ValueTooLong;
  std::u16string_view ValueNotRead;  // "its ConfigDir value could not be read (error %1)"
  // "its ConfigDir value %1 is too short to name a folder: ..."; %1 the quoted value
  std::u16string_view ValueTooShort;
  std::u16string_view PathRelative;  // "the plug-in path %1 is relative: ..."
  // "the plug-in path %1 is longer than the %2 bytes the uninstaller searches"
  std::u16string_view PathTooLong;
  // "a file found for %1 has a path longer than %2 bytes"
  std::u16string_view FoundPathTooLong;
  std::u16string_view SearchFailed;  // "searching %1 failed (error %2)"

  // ---- The command line and the answer itself ----
  std::u16string_view UnknownArgument;  // "unknown argument %1"; %1 the quoted argument
  std::u16string_view TwoAnswers;       // "/detect and /returncode ask for different answers..."
  std::u16string_view AnswerTooLong;    // "the answer would be longer than this program holds"
  std::u16string_view NotWritten;       // "could not write the answer to standard output"
  // How to use the program. %1, %2, %3 and %4 the exit codes for none left (0), a file left (1),
  // could not look (2) and try again later (1618); %5 the quoted line "/removed" writes.
  std::u16string_view Usage;
  std::u16string_view PressAnyKey;  // "Press any key to close this window."
};

// Each field, for code that goes through a whole table (the conversion of a language's texts to
// the ANSI code page, the tests).
using TextField = std::u16string_view CheckTexts::*;
inline constexpr TextField TextFields[] = {
    &CheckTexts::AfterVersion,  &CheckTexts::NotInstalled,
    &CheckTexts::NoneLeft,      &CheckTexts::Present,
    &CheckTexts::NextFile,      &CheckTexts::LeftByDesign,
    &CheckTexts::ReadOnly,      &CheckTexts::CouldNotLook,
    &CheckTexts::KeyNotOpened,  &CheckTexts::KeyNotNamed,
    &CheckTexts::ValueTooLong,  &CheckTexts::ValueNotRead,
    &CheckTexts::ValueTooShort, &CheckTexts::PathRelative,
    &CheckTexts::PathTooLong,   &CheckTexts::FoundPathTooLong,
    &CheckTexts::SearchFailed,  &CheckTexts::UnknownArgument,
    &CheckTexts::TwoAnswers,    &CheckTexts::AnswerTooLong,
    &CheckTexts::NotWritten,    &CheckTexts::Usage,
    &CheckTexts::PressAnyKey,
};
inline constexpr std::size_t TextFieldCount = sizeof TextFields / sizeof TextFields[0];
static_assert(sizeof(CheckTexts) == TextFieldCount * sizeof(std::u16string_view),
              "every field of CheckTexts is in TextFields");

// The position of a field in TextFields.
std::size_t TextFieldIndex(TextField field);

// A language's texts hold at most this many UTF-16 units all together, the longest text at most
// LongestTextUnits (texts.cpp holds each table to both): the room their ANSI form takes.
inline constexpr std::uint32_t MostTextUnits = 4096;
inline constexpr std::uint32_t LongestTextUnits = 2048;

// The tables. English is plain ASCII (texts.cpp holds it to that), so it is right in every ANSI
// code page as it is.
extern const CheckTexts EnglishTexts;
extern const CheckTexts SimplifiedChineseTexts;
extern const CheckTexts TraditionalChineseTexts;

// The texts for a user interface language (GetUserDefaultUILanguage's LANGID): Simplified Chinese
// for the PRC and Singapore, Traditional Chinese for Taiwan, Hong Kong and Macao, English for
// every other.
const CheckTexts& TextsForLanguage(std::uint16_t languageId);

// ---- The versions, as people know them ----------------------------------------------------------

// The name of each version of PluginTargets, in its order, the same in every language: the
// product's name with its version number after it, "CorelDRAW X4 (14.0)". Plain ASCII.
inline constexpr std::string_view VersionNames[] = {
    "CorelDRAW 9 (9.0)",   "CorelDRAW 12 (12.0)", "CorelDRAW X3 (13.0)",
    "CorelDRAW X4 (14.0)", "CorelDRAW X5 (15.0)",
};

constexpr bool NamesItsVersion(std::string_view name, std::string_view version) {
  return name.size() > version.size() + 2 && name[name.size() - 1] == ')' &&
         name.substr(name.size() - 1 - version.size(), version.size()) == version &&
         name[name.size() - 2 - version.size()] == '(';
}

constexpr bool EveryVersionNamed() {
  if (sizeof VersionNames / sizeof VersionNames[0] !=
      sizeof PluginTargets / sizeof PluginTargets[0]) {
    return false;
  }
  for (std::size_t i = 0; i < sizeof VersionNames / sizeof VersionNames[0]; ++i) {
    if (!NamesItsVersion(VersionNames[i], PluginTargets[i].Version)) return false;
  }
  return true;
}
static_assert(EveryVersionNamed(), "each name ends with its own row's version number");
