// Test program: starts one command line exactly as a deployment tool's agent hands it to
// CreateProcess, and tells its whole exit code.
//
//   launcher COMMAND_FILE WORKING_FOLDER RESULT_FILE [expand]
//
// COMMAND_FILE holds the command line in UTF-8, one line without a line end; it is passed to
// CreateProcessW as it is (started from Linux as "wine cmd /c '...'", Wine would quote the
// argument again and cmd.exe would see other quotes). With "expand", environment variables
// written %NAME% are expanded first, in this process's environment, as a script host expands
// $env:NAME: the 32-bit launcher sees the 32-bit environment, the 64-bit one the 64-bit one.
// The program runs in WORKING_FOLDER with this program's standard handles, and this program
// waits for it. RESULT_FILE then gets "exit N" (N its exit code, unsigned: Wine hands only the
// low 8 bits on to Linux), or "not started N" (N the error CreateProcessW gave), or "hung" when
// it did not end within two minutes (it is then ended). Ends with 0 when RESULT_FILE was
// written, 2 when it could not read its arguments or write RESULT_FILE.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <initializer_list>

namespace {

constexpr DWORD kLimitMs = 120000;

bool WriteResult(const wchar_t* path, const char* text) {
  FILE* file = _wfopen(path, L"wb");
  if (file == nullptr) return false;
  const bool written = std::fputs(text, file) >= 0;
  return std::fclose(file) == 0 && written;
}

// The command line from the file, as UTF-16; null when the file cannot be read, is not one line
// of UTF-8, or does not fit.
wchar_t* ReadCommandLine(const wchar_t* path, wchar_t* line, int capacity) {
  static char bytes[32768];
  FILE* file = _wfopen(path, L"rb");
  if (file == nullptr) return nullptr;
  const size_t size = std::fread(bytes, 1, sizeof bytes - 1, file);
  const bool whole = std::feof(file) != 0;
  std::fclose(file);
  if (!whole || size == 0) return nullptr;
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] == '\r' || bytes[i] == '\n' || bytes[i] == '\0') return nullptr;
  }
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes,
                                         static_cast<int>(size), line, capacity - 1);
  if (length == 0) return nullptr;
  line[length] = L'\0';
  return line;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4 && !(argc == 5 && std::wcscmp(argv[4], L"expand") == 0)) return 2;
  static wchar_t line[32768];
  static wchar_t expanded[32768];
  wchar_t* commandLine = ReadCommandLine(argv[1], line, 32768);
  if (commandLine == nullptr) return 2;
  if (argc == 5) {
    const DWORD length = ExpandEnvironmentStringsW(commandLine, expanded, 32768);
    if (length == 0 || length > 32768) return 2;
    commandLine = expanded;
  }

  // The child writes where this program writes: the handles must be inheritable for that.
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
      SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
  }
  PROCESS_INFORMATION process = {};
  char result[64];
  if (!CreateProcessW(nullptr, commandLine, nullptr, nullptr, TRUE, 0, nullptr, argv[2], &startup,
                      &process)) {
    std::snprintf(result, sizeof result, "not started %lu", GetLastError());
    return WriteResult(argv[3], result) ? 0 : 2;
  }
  CloseHandle(process.hThread);
  DWORD code = 0;
  if (WaitForSingleObject(process.hProcess, kLimitMs) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
    std::snprintf(result, sizeof result, "hung");
  } else {
    GetExitCodeProcess(process.hProcess, &code);
    std::snprintf(result, sizeof result, "exit %lu", code);
  }
  CloseHandle(process.hProcess);
  return WriteResult(argv[3], result) ? 0 : 2;
}
