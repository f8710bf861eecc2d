// Test program: the rights Wine gives a program started from a built file, read without letting
// one instruction of the program's own code run.
//
//   token_probe PROGRAM
//
// Writes one line for each of:
//   probe: type=T elevated=E          its own token (T a TOKEN_ELEVATION_TYPE, E TokenIsElevated)
//   manifest: level=L ui-access=U     the requested run level Wine's manifest reader finds in
//                                     PROGRAM's manifest (RT_MANIFEST 1; L an
//                                     ACTCTX_REQUESTED_RUN_LEVEL), or "manifest: none error=N"
//   created: type=T elevated=E        PROGRAM's process, created suspended
//   before-entry: type=T elevated=E   the same process at its first breakpoint, which the loader
//                                     raises for a debugger once it has set the process up and
//                                     before it calls the program's entry point
//   ended: code=C                     how the process ended: here, where the probe ends it, with 99
// and ends with 0. Any step that fails: "error: STEP N" (N the system's error code) and 2.
//
// The process is started with the probe as its debugger and ended at that breakpoint, so the
// uninstaller never reaches its removal; and a debugged process ends with its debugger, should
// the probe end first.
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

constexpr UINT kEndedByTheProbe = 99;

bool Fail(const char* step) {
  std::printf("error: %s %lu\n", step, static_cast<unsigned long>(GetLastError()));
  return false;
}

bool WriteToken(const char* what, HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return Fail(what);
  TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
  TOKEN_ELEVATION elevation = {};
  DWORD size = 0;
  const bool read = GetTokenInformation(token, TokenElevationType, &type, sizeof type, &size) &&
                    GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
  CloseHandle(token);
  if (!read) return Fail(what);
  std::printf("%s: type=%d elevated=%lu\n", what, static_cast<int>(type),
              static_cast<unsigned long>(elevation.TokenIsElevated));
  return true;
}

void WriteManifest(const wchar_t* program) {
  ACTCTXW context = {};
  context.cbSize = sizeof context;
  context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  context.lpSource = program;
  context.lpResourceName = MAKEINTRESOURCEW(1);
  const HANDLE manifest = CreateActCtxW(&context);
  if (manifest == INVALID_HANDLE_VALUE) {
    std::printf("manifest: none error=%lu\n", static_cast<unsigned long>(GetLastError()));
    return;
  }
  ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level = {};
  SIZE_T written = 0;
  if (QueryActCtxW(0, manifest, nullptr, RunlevelInformationInActivationContext, &level,
                   sizeof level, &written)) {
    std::printf("manifest: level=%d ui-access=%lu\n", static_cast<int>(level.RunLevel),
                static_cast<unsigned long>(level.UiAccess));
  } else {
    Fail("manifest");
  }
  ReleaseActCtx(manifest);
}

// Follows the debugged process to its first breakpoint, reads its token there and ends it.
bool StopAtFirstBreakpoint(const PROCESS_INFORMATION& started) {
  bool stopped = false;
  for (;;) {
    DEBUG_EVENT event = {};
    if (!WaitForDebugEvent(&event, 60000)) return Fail("debug-event");
    DWORD answer = DBG_CONTINUE;
    switch (event.dwDebugEventCode) {
      case CREATE_PROCESS_DEBUG_EVENT:
        if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
        break;
      case LOAD_DLL_DEBUG_EVENT:
        if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
        break;
      case EXCEPTION_DEBUG_EVENT:
        if (!stopped && event.u.Exception.ExceptionRecord.ExceptionCode == EXCEPTION_BREAKPOINT) {
          stopped = true;
          const bool read = WriteToken("before-entry", started.hProcess);
          if (!TerminateProcess(started.hProcess, kEndedByTheProbe)) return Fail("terminate");
          if (!read) return false;
        } else {
          answer = DBG_EXCEPTION_NOT_HANDLED;
        }
        break;
      case EXIT_PROCESS_DEBUG_EVENT:
        std::printf("ended: code=%lu\n",
                    static_cast<unsigned long>(event.u.ExitProcess.dwExitCode));
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, DBG_CONTINUE);
        if (!stopped) std::printf("error: it ended before its first breakpoint\n");
        return stopped;
      default:
        break;
    }
    if (!ContinueDebugEvent(event.dwProcessId, event.dwThreadId, answer)) {
      return Fail("continue");
    }
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::printf("usage: token_probe PROGRAM\n");
    return 2;
  }
  const wchar_t* program = argv[1];
  if (!WriteToken("probe", GetCurrentProcess())) return 2;
  WriteManifest(program);

  wchar_t command_line[MAX_PATH + 3];
  if (std::swprintf(command_line, MAX_PATH + 3, L"\"%ls\"", program) < 0) {
    std::printf("error: path too long\n");
    return 2;
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started = {};
  if (!CreateProcessW(program, command_line, nullptr, nullptr, FALSE,
                      CREATE_SUSPENDED | DEBUG_ONLY_THIS_PROCESS, nullptr, nullptr, &startup,
                      &started)) {
    Fail("create");
    return 2;
  }
  // On any failure the probe just ends: a process it debugs ends with it, never having run.
  if (!WriteToken("created", started.hProcess)) return 2;
  if (ResumeThread(started.hThread) == static_cast<DWORD>(-1)) {
    Fail("resume");
    return 2;
  }
  const bool ok = StopAtFirstBreakpoint(started);
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return ok ? 0 : 2;
}
