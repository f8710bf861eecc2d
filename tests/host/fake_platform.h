// In-memory registry, file system and console behind platform.h and console.h, for the host tests
// and fuzz targets, and the CloseForm the removal calls at its end (close_form.h): with no window
// system here, it records each call in closedForms.
//
// One process-wide instance (Fake()) stands in for the machine: tests fill it, run the removal,
// then read back what was called, in what order and with which error mode, what was deleted, which
// forms were closed and which handles are still open. Any registry or file call can be made to
// fail with any code.
//
// Behaviour follows Win32 where the removal depends on it:
// - Registry: key paths and value names are case-insensitive; values are raw bytes with a type;
//   RegQueryValueExA answers ERROR_MORE_DATA (and leaves the buffer partly written) when the data
//   is longer than the buffer; a null or empty sub-key opens a new handle to the key itself; a
//   sub-key with an empty element (leading, trailing or doubled backslash) is not found.
// - Files: paths are case-insensitive; each drive has its own current directory, used by relative
//   and "C:name" paths; directories other than a drive's root list "." and ".." first, then their
//   entries in name order; "*" and "?" match any run and any one byte ("*.*" matches every name);
//   a search pattern also matches a file's 8.3 short name, where the test gave it one;
//   a path argument of MAX_PATH bytes or more fails with ERROR_FILENAME_EXCED_RANGE, as does one
//   that resolves to a full path that long; "*", "?", '<', '>', '"', '|' and control bytes are
//   invalid in a path (ERROR_INVALID_NAME); UNC and "\\?\" paths are not modelled
//   (ERROR_BAD_NETPATH). Deleting a read-only file or a directory fails with ERROR_ACCESS_DENIED;
//   hidden and system files are deleted like any other.
// - Console: GetStdHandle answers a handle for standard input, output and error (null for all
//   when the test says the process has none). Each may be a console's (the test says which; all
//   three share one console): GetConsoleMode succeeds exactly on those. WriteFile appends to what
//   a redirected handle has received, at most writeLimit bytes a call, as a pipe may; to a
//   console's, its bytes are shown as the console's code page reads them, as Windows does.
//   WriteConsoleW shows its UTF-16 units as they are, at most consoleWriteLimit a call, and fails
//   on a handle that is not a console's. GetConsoleProcessList answers the number of processes
//   the test gives the console, and fails where there is no console. ReadConsoleInputW hands out
//   the input the test queued, one queued batch a call; a read with nothing queued throws, since
//   the program would wait for ever.
// - Code pages: MultiByteToWideChar and WideCharToMultiByte convert with glibc's iconv, CP_ACP
//   being ansiCodePage. As on Windows without flags, a byte sequence the code page does not hold
//   becomes U+FFFD, and a character it does not hold becomes a look-alike or '?'.
// - A successful call leaves the last-error value as it was, as Win32 may.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "platform.h"
#include "removal.h"

namespace fake {

enum class Op {
  RegOpenKeyExA,
  RegQueryValueExA,
  RegCloseKey,
  FindFirstFileA,
  FindNextFileA,
  FindClose,
  DeleteFileA,
  SetErrorMode,
  SetLastError,
  GetLastError,
  ExitProcess,
  GetStdHandle,
  WriteFile,
  GetConsoleMode,
  WriteConsoleW,
  GetConsoleProcessList,
  ReadConsoleInputW,
  MultiByteToWideChar,
  WideCharToMultiByte,
  GetUserDefaultUILanguage,
};

const char* OpName(Op op);
// FindFirstFileA, FindNextFileA, FindClose and DeleteFileA: the calls made through the guard.
bool IsFileOp(Op op);
// The registry, file, console and conversion operations: the calls failure injection counts and
// can fail.
bool CanFail(Op op);
// The console and conversion operations the check calls to write for people and to wait.
bool IsConsoleOp(Op op);

// One platform call as it happened.
struct Call {
  Op op = Op::GetLastError;
  std::string text;             // sub-key, value name, pattern, path or bytes written as passed
  bool textIsNull = false;      // the sub-key or value name pointer was null
  std::uintptr_t handle = 0;    // root, key or search the call was given
  std::uint32_t number = 0;     // access mask, buffer size, error mode or code the call was given
  std::uint32_t errorMode = 0;  // process error mode in force during the call
  std::int64_t result = 0;      // what the call answered (handles as they are)
  std::uint32_t lastError = 0;  // the thread's last-error value after the call
  std::uintptr_t opened = 0;    // the key or search the call opened, if it opened one
  std::string found;            // name delivered in the find data, where one was
  bool injected = false;        // the answer came from failure injection
};
std::string Describe(const Call& call);

enum class Effect {
  Fail,              // the call does nothing and fails with the code
  SucceedWithError,  // the call does its work and answers as it would, but leaves the code behind
};

// A failure to inject: every condition given must hold. Close operations that fail still release
// their handle, since there is nothing a caller could do with it afterwards.
struct Injection {
  std::uint64_t nth = 0;     // the nth failable call of the run, counted from 1; 0 = any
  std::optional<Op> op;      // only this operation
  std::string textContains;  // only calls whose text argument contains this (any case)
  std::optional<std::uintptr_t> handle;  // only calls given this handle (Call::handle)
  std::optional<std::uint32_t> number;   // only calls given this number (Call::number)
  std::uint32_t code = 0;                // the error code; for registry calls also the answer
  Effect effect = Effect::Fail;
  bool once = true;  // spent after the first call it hits
};

// The failure of every call of op whose text contains textContains (once: only the first).
Injection When(Op op, std::string textContains, std::uint32_t code, Effect effect = Effect::Fail,
               bool once = true);
// The failure of every call of op given that handle (once: only the first).
Injection OnHandle(Op op, std::uintptr_t handle, std::uint32_t code, bool once = true);
// The failure of the nth failable call of the run.
Injection AtCall(std::uint64_t nth, std::uint32_t code, Effect effect = Effect::Fail);

// Thrown by the fake ExitProcess: the process would end here.
struct ExitRequested {
  std::uint32_t code;
};

struct RegistryValue {
  std::string name;  // as set
  std::uint32_t type = 0;
  std::string bytes;
};

struct FileEntry {
  std::string path;  // full path as created, e.g. "C:\Temp\a.log"
  std::string name;  // last element
  std::uint32_t attributes = 0;
  std::string shortName;  // 8.3 alias a search pattern also matches ("" = none)
};

struct Search {
  std::vector<platform::FindData> entries;
  std::size_t next = 0;
};

// The attribute bits and error codes, as platform.h defines them for the programs too.
using platform::kAttrArchive;
using platform::kAttrDirectory;
using platform::kAttrHidden;
using platform::kAttrNormal;
using platform::kAttrReadOnly;
using platform::kAttrSystem;
using platform::kAttrVolumeLabel;

constexpr std::uint32_t kRegBinary = 3;
constexpr std::uint32_t kRegDword = 4;
constexpr std::uint32_t kRegExpandSz = 2;
constexpr std::uint32_t kRegMultiSz = 7;

// The handles GetStdHandle answers.
constexpr platform::FileHandle kStandardInput = 0x10;
constexpr platform::FileHandle kStandardOutput = 0x11;
constexpr platform::FileHandle kStandardError = 0x12;

using platform::kErrorBadNetPath;
using platform::kErrorBadPathname;
using platform::kErrorInvalidName;
using platform::kErrorInvalidParameter;
// ERROR_INSUFFICIENT_BUFFER: a conversion's output does not fit.
constexpr std::uint32_t kErrorInsufficientBuffer = 122;

struct FakePlatform {
  // ---- Set-up --------------------------------------------------------------------------------
  // Back to an empty machine: drive C with its root as the current directory, error mode 0,
  // last error 0, no keys, no injections, empty log.
  void Reset();

  // Creates a key and its parents. path has no leading backslash ("SOFTWARE\\COREL").
  void AddKey(platform::RegKey root, std::string_view path);
  // Sets a value (creating the key); name "" is the key's unnamed value.
  void SetValue(platform::RegKey root, std::string_view path, std::string_view name,
                std::uint32_t type, std::string_view bytes);
  // REG_SZ with its terminating NUL, as a string written through the registry API is stored.
  void SetString(platform::RegKey root, std::string_view path, std::string_view name,
                 std::string_view text);

  // Creates a directory or file and every missing parent directory; path is absolute ("C:\\x").
  void AddDirectory(std::string_view path, std::uint32_t attributes = kAttrDirectory);
  // A short name makes searches match the file through it too, as Windows does with 8.3 names;
  // the search still delivers the long name.
  void AddFile(std::string_view path, std::uint32_t attributes = kAttrArchive,
               std::string_view shortName = "");
  // Makes path's drive the current drive and path its current directory.
  void SetCurrentDirectory(std::string_view path);

  void Inject(const Injection& injection) { injections.push_back({injection, false}); }

  // ---- Inspection ----------------------------------------------------------------------------
  bool Exists(std::string_view path) const;
  // The full path a path argument resolves to (upper case), or nothing where it cannot resolve.
  std::optional<std::string> CanonicalPath(std::string_view path) const;
  std::vector<std::string> Files() const;  // full paths of every file (not directory)
  std::vector<const Call*> Calls(Op op) const;
  std::vector<std::string> Texts(Op op) const;  // the text argument of each call of op
  std::size_t FileCallCount() const;
  std::string LogText() const;  // the whole log, one call a line, for failure messages

  // ---- State (tests may read and set these directly) ----------------------------------------
  std::uint32_t errorMode = 0;
  std::uint32_t lastError = 0;
  std::vector<Call> log;
  std::vector<std::string> deleted;           // full paths as created, in order of deletion
  std::vector<std::string> deletedCanonical;  // the same, upper case
  // Each CloseForm call since Reset(): the form and the close code.
  std::vector<std::pair<FormHandle, std::int32_t>> closedForms;
  std::optional<std::uint32_t> exitCode;
  std::size_t openSearchesAtExit = 0;
  std::size_t openKeysAtExit = 0;
  // What the process wrote to its standard output and standard error; whether it has them, and
  // how many bytes one WriteFile call takes at most.
  std::string standardOutput;
  std::string standardError;
  bool hasStandardHandles = true;
  std::uint32_t writeLimit = 0xFFFFFFFFu;
  // Which standard handles are the console's, what the console shows (everything written to it,
  // in order, as UTF-16), the code page it reads bytes in, how many UTF-16 units one
  // WriteConsoleW call takes at most, and how many processes are attached to it: 1, the program
  // alone, is a console of its own; 0 makes GetConsoleProcessList fail.
  bool inputIsConsole = false;
  bool outputIsConsole = false;
  bool errorIsConsole = false;
  std::u16string console;
  std::uint32_t consoleCodePage = 437;
  std::uint32_t consoleWriteLimit = 0xFFFFFFFFu;
  std::uint32_t consoleProcesses = 1;
  // The console's input: each ReadConsoleInputW call takes records from the first batch (as many
  // as it asks for; an empty batch is a read that brings nothing).
  std::deque<std::vector<platform::InputRecord>> consoleInput;
  // The user's interface language and the system's ANSI code page.
  std::uint16_t uiLanguage = 0x0409;
  std::uint32_t ansiCodePage = 1252;
  // Path arguments of MAX_PATH bytes or more handed to a file call (each also failed with 206).
  std::size_t overlongPathArguments = 0;
  // More registry and file calls than this in one run throw std::runtime_error (a runaway loop).
  std::uint64_t callBudget = 100000;
  std::map<platform::RegKey, std::string> openKeys;       // handle -> "root\PATH"
  std::map<platform::SearchHandle, Search> openSearches;  // handle -> remaining entries

  // ---- Internals, used by the platform functions --------------------------------------------
  struct KeyNode {
    std::map<std::string, RegistryValue> values;  // by upper-case name
  };
  struct PendingInjection {
    Injection injection;
    bool spent;
  };
  std::map<std::string, KeyNode> keys;           // by "ROOTHEX\UPPER\PATH" ("ROOTHEX" for a root)
  std::map<std::string, FileEntry> entries;      // by upper-case full path ("C:" for a root)
  std::map<char, std::string> driveDirectories;  // drive -> upper-case current directory
  char currentDrive = 'C';
  std::vector<PendingInjection> injections;
  std::uint64_t failableCalls = 0;
  platform::RegKey nextKey = 0x1000;
  platform::SearchHandle nextSearch = 0x2000;
};

FakePlatform& Fake();

// ASCII letters in upper case, as the fake compares names: "a".."z" and nothing else.
std::string Upper(std::string_view text);

// SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX: the error mode of every guarded file call.
constexpr std::uint32_t kGuardMode = 0x8001;

// Text in a Windows code page (437, 850, 932, 936, 950, 1252, 65001), as MultiByteToWideChar
// reads it: a sequence the code page does not hold becomes U+FFFD.
std::u16string Decode(std::uint32_t codePage, std::string_view bytes);
// UTF-16 in a Windows code page, as WideCharToMultiByte writes it: a character the code page does
// not hold becomes a look-alike, or '?' where there is none.
std::string Encode(std::uint32_t codePage, std::u16string_view units);
// UTF-16 to UTF-8 and back, for tests to write and print texts.
std::string Utf8(std::u16string_view units);
std::u16string Utf16(std::string_view utf8);

// A key going down (or up) with the virtual key code.
platform::InputRecord KeyRecord(std::uint16_t virtualKey, bool down = true);
// Any other input record: a mouse, focus, menu or window size event.
platform::InputRecord EventRecord(std::uint16_t eventType);

// Records PluginTargets[row - 1] as installed: its key with a REG_SZ "ConfigDir".
void InstallVersion(int row, std::string_view configDir);

}  // namespace fake
