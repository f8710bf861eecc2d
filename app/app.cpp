// Process start and end, and the application variables: everything that runs before the form is
// shown and after its modal loop has ended.
#include "app.h"

#include <objbase.h>

#include "app_records.h"
#include "command_line.h"
#include "forms.h"
#include "show_form.h"

const char* CommandLineTail(const char* commandLine) {
  return SkipProgramName(commandLine, [](const char* p) { return *p == '\0'; });
}

[[noreturn]] void ProcessStart() {
  CoInitialize(nullptr);

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  GetStartupInfoA(&startup);
  const int show =
      (startup.dwFlags & STARTF_USESHOWWINDOW) != 0 ? startup.wShowWindow : SW_SHOWDEFAULT;
  const char* tail = CommandLineTail(GetCommandLineA());

  const std::int32_t exitCode = AppMain(GetModuleHandleA(nullptr), nullptr, tail, show);

  ReleaseFontCache();
  CoUninitialize();
  ExitProcess(static_cast<UINT>(exitCode));
}

std::int32_t AppMain(HINSTANCE instance, HINSTANCE previous, const char* commandTail, int show) {
  InitControlIds();
  InitAppVariables();
  if (AppStartHook(instance, previous, commandTail, show) != 0) return FormCloseCode;
  ShowYFMForm(nullptr, 1, 0);
  // The modal loop has taken the close code and left 0 behind: a normal run exits with 0.
  return FormCloseCode;
}

void InitControlIds() {
  Picture1Id = 1000;
}

void InitAppVariables() {
  AppInstance = GetModuleHandleA(nullptr);
  // The font cache belongs to the form contents; it starts each run with its one empty entry.
  ResetFontCache();
}

std::int32_t AppStartHook(HINSTANCE, HINSTANCE, const char*, int) {
  return 0;
}
