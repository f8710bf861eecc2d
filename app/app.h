// Process start and end (app.cpp): COM, the application variables, the start hook and AppMain,
// which shows the form and answers the exit code.
#pragma once

#include <windows.h>

#include <cstdint>

// Process entry: COM, AppMain, shutdown. Never returns; the exit code is AppMain's result.
[[noreturn]] void ProcessStart();

// The command line without the program name and the blanks after it (SkipProgramName), for a
// text that ends at its NUL. Answers a pointer into the same text.
const char* CommandLineTail(const char* commandLine);

// Runs the program; answers the process exit code (FormCloseCode once the form has finished).
std::int32_t AppMain(HINSTANCE instance, HINSTANCE previous, const char* commandTail, int show);
void InitControlIds();
void InitAppVariables();
// The start hook: asked by AppMain, with AppMain's own arguments and before any form exists,
// whether to go on: 0 goes on and shows the form, anything else ends without it. This program
// always goes on.
std::int32_t AppStartHook(HINSTANCE instance, HINSTANCE previous, const char* commandTail,
                          int show);
