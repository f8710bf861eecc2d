// Test program: starts a command line in a console as a person meets it, and tells what the
// console showed, whether the program waited for a key, and how it ended.
//
//   console_host MODE COMMAND_FILE RESULT_FOLDER [OPTION...]
//   console_host probe FACTS_FILE [FOLDER]
//
// MODE "own": the program gets a console of its own, as when Explorer starts it on a double-click
// (CREATE_NEW_CONSOLE, nothing inherited). MODE "shared": this program makes a console and starts
// the program inside it, as a shell does: the program shares it with its parent.
// COMMAND_FILE holds the command line in UTF-8, one line; it is handed to CreateProcessW as it is.
//
// Options:
//   --stdout FILE, --stdin FILE  that standard handle is the file (written anew, or read), the
//                                 others the console's: a redirected run
//   --buffer COLUMNS ROWS        the console's screen buffer, in characters: wide enough that no
//                                 line the program writes wraps, so that each row read back is a
//                                 line (in "own" as a shortcut's settings give it, through
//                                 STARTUPINFO; otherwise the console's settings in the registry)
//   --attach-after FILE          "own" only: look at the console only once FILE exists. Any
//                                 process attached to the console is one more in its process
//                                 list, so a look taken before the program counted the processes
//                                 would change what it decided; the test says when it is safe
//   --no-look                    "own" only: never attach; only wait for the end
//   --key-after FILE             press the keys only once FILE exists (a screenshot first)
//   --keys LIST                  comma-separated events written to the console's input, in
//                                 order: "up" (a key released), "shift" (Shift pressed alone),
//                                 "down" (the key A pressed, with its character)
//   --limit MS                   every wait's limit (default 60000)
//   --settle MS                  how long a program must go on running after each key but the
//                                 last to count as still waiting (default 1000)
//
// RESULT_FOLDER gets result.txt, lines of ASCII: "looked yes|no|ended-first", "running yes|no"
// (at the look), "console-cp N", "after KEY running|ended" for each key but the last, and last
// "exit N" or "hung" (the program did not end within the limit and was ended; the result says
// so). Where it looked, screen.txt holds what the console showed then, and screen-end.txt what it
// showed once the program ended: UTF-16LE, the rows up to the cursor's, their trailing blanks
// dropped, joined by CR LF; window.txt, written just before screen.txt, holds "X Y WIDTH HEIGHT",
// the console window's place on the screen, where it has one, then the same for its client area,
// then "COLUMNS ROWS", the cells the window shows. Where a step failed, "error WHAT
// CODE" ends the result, and "ended by the host" after it where the program was still running and
// was ended. Ends with 0 when result.txt was written whole, 2 otherwise.
//
// "probe" is the program to start in place of the one under test, to see what the system gives a
// program started so: FACTS_FILE gets "processes N" (GetConsoleProcessList), "stdin-console" and
// "stdout-console" (yes where GetConsoleMode succeeds), "ui-language 0xXXXX", "acp N", "oemcp N",
// "console-cp N", and, with FOLDER (plain ASCII), a line "found " and the ANSI bytes of each path
// below it as FindFirstFileA builds it, each folder before what it holds. Ends with 0, or 2 where
// FACTS_FILE could not be written.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

DWORD g_limit_ms = 60000;
DWORD g_settle_ms = 1000;
std::wstring g_folder;
std::string g_result;

void Note(const std::string& line) {
  g_result += line + "\r\n";
}

bool WriteWhole(const std::wstring& path, const void* bytes, DWORD size) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, bytes, size, &written, nullptr) && written == size;
  return CloseHandle(file) && ok;
}

// Writes what was noted and ends: 0 when result.txt holds it all.
[[noreturn]] void Finish() {
  const bool ok =
      WriteWhole(g_folder + L"\\result.txt", g_result.data(), static_cast<DWORD>(g_result.size()));
  ExitProcess(ok ? 0 : 2);
}

// The program under test, once started: a step that fails ends it too, so that nothing is left
// waiting for a key that no one will press.
HANDLE g_child = nullptr;

[[noreturn]] void Fail(const char* what) {
  char line[160];
  std::snprintf(line, sizeof line, "error %s %lu", what, GetLastError());
  Note(line);
  if (g_child != nullptr && WaitForSingleObject(g_child, 0) == WAIT_TIMEOUT) {
    TerminateProcess(g_child, 1);
    Note("ended by the host");
  }
  Finish();
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Waits until path exists or the process has ended; false when neither came within the limit.
bool AwaitFile(const std::wstring& path, HANDLE process) {
  for (DWORD waited = 0; waited < g_limit_ms; waited += 20) {
    if (Exists(path) || WaitForSingleObject(process, 0) == WAIT_OBJECT_0) return true;
    Sleep(20);
  }
  return false;
}

bool ReadCommandLine(const std::wstring& path, std::wstring* line) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  char bytes[8192];
  DWORD size = 0;
  const bool read = ReadFile(file, bytes, sizeof bytes, &size, nullptr);
  CloseHandle(file);
  if (!read || size == 0 || size == sizeof bytes) return false;
  for (DWORD i = 0; i < size; ++i) {
    if (bytes[i] == '\r' || bytes[i] == '\n' || bytes[i] == '\0') return false;
  }
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes, size, nullptr, 0);
  if (length == 0) return false;
  line->assign(length, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, bytes, size, line->data(), length);
  return true;
}

// The console's text up to the cursor's row, each row without its trailing blanks.
bool ReadScreen(std::wstring* text) {
  const HANDLE out =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return false;
  CONSOLE_SCREEN_BUFFER_INFO info;
  bool ok = GetConsoleScreenBufferInfo(out, &info);
  std::vector<std::wstring> rows;
  for (SHORT y = 0; ok && y <= info.dwCursorPosition.Y; ++y) {
    std::wstring row(info.dwSize.X, L' ');
    DWORD read = 0;
    ok = ReadConsoleOutputCharacterW(out, row.data(), info.dwSize.X, COORD{0, y}, &read);
    row.resize(read);
    row.erase(row.find_last_not_of(L' ') + 1);
    rows.push_back(row);
  }
  CloseHandle(out);
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  text->clear();
  for (const std::wstring& row : rows) *text += row + L"\r\n";
  return ok;
}

bool SaveScreen(const wchar_t* name) {
  std::wstring text;
  if (!ReadScreen(&text)) return false;
  return WriteWhole(g_folder + L"\\" + name, text.data(),
                    static_cast<DWORD>(text.size() * sizeof(wchar_t)));
}

// AttachConsole to the program's console, tried again while the program is still setting it up.
// "ended-first" when the program ended before its console could be reached.
const char* Attach(HANDLE process, DWORD pid) {
  FreeConsole();
  for (DWORD waited = 0; waited < g_limit_ms; waited += 20) {
    if (AttachConsole(pid)) return "yes";
    if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) return "ended-first";
    Sleep(20);
  }
  return "no";
}

bool Press(const std::string& key) {
  INPUT_RECORD record = {};
  record.EventType = KEY_EVENT;
  KEY_EVENT_RECORD& event = record.Event.KeyEvent;
  event.wRepeatCount = 1;
  if (key == "down" || key == "up") {
    event.bKeyDown = key == "down";
    event.wVirtualKeyCode = 'A';
    event.wVirtualScanCode = static_cast<WORD>(MapVirtualKeyW('A', MAPVK_VK_TO_VSC));
    event.uChar.UnicodeChar = L'a';
  } else if (key == "shift") {
    event.bKeyDown = TRUE;
    event.wVirtualKeyCode = VK_SHIFT;
    event.wVirtualScanCode = static_cast<WORD>(MapVirtualKeyW(VK_SHIFT, MAPVK_VK_TO_VSC));
    event.dwControlKeyState = SHIFT_PRESSED;
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const HANDLE in =
      CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteConsoleInputW(in, &record, 1, &written) && written == 1;
  CloseHandle(in);
  return ok;
}

std::vector<std::string> Split(const std::wstring& list) {
  std::vector<std::string> keys;
  std::string key;
  for (wchar_t c : list + L",") {
    if (c != L',') {
      key += static_cast<char>(c);
    } else if (!key.empty()) {
      keys.push_back(key);
      key.clear();
    }
  }
  return keys;
}

HANDLE OpenStd(const std::wstring& path, bool write) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ, &inherit,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

void NoteExit(HANDLE process) {
  if (WaitForSingleObject(process, g_limit_ms) != WAIT_OBJECT_0) {
    TerminateProcess(process, 1);
    WaitForSingleObject(process, g_limit_ms);
    Note("hung");
    return;
  }
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  Note("exit " + std::to_string(code));
}

void FindAnsi(const std::string& folder, std::string* facts) {
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    *facts += "found " + folder + "\\" + name + "\r\n";
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) FindAnsi(folder + "\\" + name, facts);
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

int Probe(const wchar_t* facts_path, const wchar_t* folder) {
  DWORD processes[16];
  DWORD mode = 0;
  char line[200];
  std::snprintf(line, sizeof line,
                "processes %lu\r\nstdin-console %s\r\nstdout-console %s\r\nui-language 0x%04x\r\n"
                "acp %u\r\noemcp %u\r\nconsole-cp %u\r\n",
                GetConsoleProcessList(processes, 16),
                GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) ? "yes" : "no",
                GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) ? "yes" : "no",
                GetUserDefaultUILanguage(), GetACP(), GetOEMCP(), GetConsoleOutputCP());
  std::string facts = line;
  if (folder != nullptr) {
    char ascii[MAX_PATH];
    if (!WideCharToMultiByte(CP_ACP, 0, folder, -1, ascii, sizeof ascii, nullptr, nullptr)) {
      return 2;
    }
    FindAnsi(ascii, &facts);
  }
  return WriteWhole(facts_path, facts.data(), static_cast<DWORD>(facts.size())) ? 0 : 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 3 && std::wcscmp(argv[1], L"probe") == 0) {
    return Probe(argv[2], argc > 3 ? argv[3] : nullptr);
  }
  if (argc < 4) return 2;
  const std::wstring mode = argv[1];
  g_folder = argv[3];
  std::wstring attach_after, key_after, keys, out_path, in_path;
  bool look = true;
  SHORT columns = 0, rows = 0;
  for (int i = 4; i < argc; ++i) {
    const std::wstring option = argv[i];
    if (option == L"--no-look") {
      look = false;
      continue;
    }
    if (option == L"--buffer" && i + 2 < argc) {
      columns = static_cast<SHORT>(std::wcstoul(argv[++i], nullptr, 10));
      rows = static_cast<SHORT>(std::wcstoul(argv[++i], nullptr, 10));
      continue;
    }
    if (i + 1 >= argc) return 2;
    const wchar_t* value = argv[++i];
    if (option == L"--attach-after") {
      attach_after = value;
    } else if (option == L"--key-after") {
      key_after = value;
    } else if (option == L"--keys") {
      keys = value;
    } else if (option == L"--stdout") {
      out_path = value;
    } else if (option == L"--stdin") {
      in_path = value;
    } else if (option == L"--limit") {
      g_limit_ms = std::wcstoul(value, nullptr, 10);
    } else if (option == L"--settle") {
      g_settle_ms = std::wcstoul(value, nullptr, 10);
    } else {
      return 2;
    }
  }
  if (mode != L"own" && mode != L"shared") return 2;
  std::wstring command_line;
  if (!ReadCommandLine(argv[2], &command_line)) Fail("reading-the-command-line");

  // Whatever console this program was started with, it is not the one looked at.
  FreeConsole();
  if (mode == L"shared" && !AllocConsole()) Fail("AllocConsole");
  if (mode == L"shared" && columns > 0) {
    const HANDLE out =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE || !SetConsoleScreenBufferSize(out, COORD{columns, rows})) {
      Fail("SetConsoleScreenBufferSize");
    }
    CloseHandle(out);
  }

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  if (mode == L"own" && columns > 0) {
    startup.dwFlags |= STARTF_USECOUNTCHARS;
    startup.dwXCountChars = columns;
    startup.dwYCountChars = rows;
  }
  std::vector<HANDLE> redirected;
  if (!out_path.empty() || !in_path.empty()) {
    // The handles left null are filled with the console's when the program starts.
    startup.dwFlags |= STARTF_USESTDHANDLES;
    if (!out_path.empty()) {
      startup.hStdOutput = OpenStd(out_path, true);
      if (startup.hStdOutput == INVALID_HANDLE_VALUE) Fail("opening-stdout");
      redirected.push_back(startup.hStdOutput);
    }
    if (!in_path.empty()) {
      startup.hStdInput = OpenStd(in_path, false);
      if (startup.hStdInput == INVALID_HANDLE_VALUE) Fail("opening-stdin");
      redirected.push_back(startup.hStdInput);
    }
  }
  PROCESS_INFORMATION process = {};
  const DWORD flags = mode == L"own" ? CREATE_NEW_CONSOLE : 0;
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, !redirected.empty(), flags,
                      nullptr, nullptr, &startup, &process)) {
    Fail("CreateProcessW");
  }
  CloseHandle(process.hThread);
  g_child = process.hProcess;
  for (HANDLE handle : redirected) CloseHandle(handle);

  const char* looked = "yes";
  if (mode == L"own") {
    if (!look) {
      Note("looked no");
      NoteExit(process.hProcess);
      Finish();
    }
    if (!attach_after.empty() && !AwaitFile(attach_after, process.hProcess)) {
      looked = "no";
    } else {
      looked = Attach(process.hProcess, process.dwProcessId);
    }
  } else {
    // Under a shell the program writes and ends; what it showed is read once it has ended, or
    // once it has gone quiet while still running (a wait).
    std::wstring before, now;
    for (DWORD waited = 0, quiet = 0; waited < g_limit_ms && quiet < g_settle_ms; waited += 50) {
      if (WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0) break;
      if (!ReadScreen(&now)) Fail("reading-the-screen");
      quiet = !now.empty() && now == before ? quiet + 50 : 0;
      before = now;
    }
  }
  Note(std::string("looked ") + looked);
  if (std::strcmp(looked, "yes") != 0) {
    NoteExit(process.hProcess);
    Finish();
  }
  Note(std::string("running ") +
       (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT ? "yes" : "no"));
  Note("console-cp " + std::to_string(GetConsoleOutputCP()));
  // Where the console's window is on the screen, for a picture of it; before screen.txt, which
  // says that the look is done.
  // The second line is the client area, where the cells are, and the third the cells it shows.
  RECT window, client;
  POINT origin = {0, 0};
  CONSOLE_SCREEN_BUFFER_INFO shown;
  const HWND console_window = GetConsoleWindow();
  const HANDLE output =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  const bool cells = output != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(output, &shown);
  if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
  if (console_window != nullptr && GetWindowRect(console_window, &window) &&
      GetClientRect(console_window, &client) && ClientToScreen(console_window, &origin) && cells) {
    const std::string where =
        std::to_string(window.left) + " " + std::to_string(window.top) + " " +
        std::to_string(window.right - window.left) + " " +
        std::to_string(window.bottom - window.top) + "\r\n" + std::to_string(origin.x) + " " +
        std::to_string(origin.y) + " " + std::to_string(client.right) + " " +
        std::to_string(client.bottom) + "\r\n" +
        std::to_string(shown.srWindow.Right - shown.srWindow.Left + 1) + " " +
        std::to_string(shown.srWindow.Bottom - shown.srWindow.Top + 1) + "\r\n";
    if (!WriteWhole(g_folder + L"\\window.txt", where.data(), static_cast<DWORD>(where.size()))) {
      Fail("writing-window.txt");
    }
  }
  if (!SaveScreen(L"screen.txt")) Fail("reading-the-screen");

  const std::vector<std::string> events = Split(keys);
  if (!events.empty() && !key_after.empty() && !AwaitFile(key_after, process.hProcess)) {
    Fail("no-sign-to-press-the-keys");
  }
  for (size_t i = 0; i < events.size(); ++i) {
    if (!Press(events[i])) Fail(("pressing-" + events[i]).c_str());
    if (i + 1 < events.size()) {
      const bool ended = WaitForSingleObject(process.hProcess, g_settle_ms) == WAIT_OBJECT_0;
      Note("after " + events[i] + (ended ? " ended" : " running"));
    }
  }
  NoteExit(process.hProcess);
  if (!SaveScreen(L"screen-end.txt")) Fail("reading-the-screen-at-the-end");
  CloseHandle(process.hProcess);
  Finish();
}
