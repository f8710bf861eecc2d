// The application shell: process start and end, the application variables, the hidden form YFM
// with its window class and modal loop, closing the form, and the form's window procedure.
#pragma once

#include <windows.h>

#include <cstdint>

#include "app_records.h"

// "CORELDRAWZentrova_卸载程序_YFM" in code page 936: the form's window class, 30 bytes.
inline constexpr char FormClassName[] = "CORELDRAWZentrova_\xD0\xB6\xD4\xD8\xB3\xCC\xD0\xF2_YFM";

inline constexpr int FormWidth = 342;
inline constexpr int FormHeight = 245;

// --- Process start and end (app.cpp) ---

// Process entry: COM, AppMain, shutdown. Never returns; the exit code is AppMain's result.
[[noreturn]] void ProcessStart();

// The command line without the program name and the blanks after it. The program name is a
// leading quoted part up to its closing quote (or the end), otherwise everything up to the first
// blank. Answers a pointer into the same text.
const char* CommandLineTail(const char* commandLine);

// Runs the program; answers the process exit code (FormCloseCode once the form has finished).
std::int32_t AppMain(HINSTANCE instance, HINSTANCE previous, const char* commandTail, int show);
void InitControlIds();
void InitAppVariables();
// 0: go on and show the form; anything else: end without it. Always 0 here.
std::int32_t AppStartHook(HINSTANCE instance, HINSTANCE previous, const char* commandTail,
                          int show);

// --- The form YFM (show_form.cpp) ---

// Creates the form, registering its class on first use. Modal flag exactly 1: runs the modal loop
// and answers the close code (FormCloseCode is reset to 0); otherwise answers the form's handle at
// once. Returns at once, without a loop, when the form is gone and nothing posted a quit message
// (it could not be created at all), so it never waits for a quit that cannot come.
INT_PTR ShowYFMForm(HWND parent, std::int32_t modal, INT_PTR userData);

// Where a form of the given extent starts so as to be centred on a screen of the given extent.
// Signed division, truncating toward zero: a 301-pixel screen gives -20 for the 342-pixel form.
inline constexpr int CentredOrigin(int screenExtent, int formExtent) {
  return (screenExtent - formExtent) / 2;
}

// Offers the message to the window with the focus (PreTranslateMsg); answers its answer.
LRESULT PreTranslateHook(MSG* message);

// Destroys a live form (re-enabling and activating its modal parent first) and then records the
// close code. Does nothing at all when the handle is not a window.
void CloseForm(HWND form, std::int32_t closeCode);

// Enables and activates the parent that a modal form disabled; does nothing without a parent.
void ReturnToModalParent(HWND parent);

// --- The form's window procedure (form_proc.cpp) ---

LRESULT CALLBACK FormWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Rebuilds the text colour and background brush of one window with custom colours; always TRUE.
BOOL CALLBACK RefreshColoursCallback(HWND window, LPARAM unused);

// How many quit messages the form's WM_DESTROY has posted in this process. ShowYFMForm compares
// it across the creation to know whether a quit message is on its way.
extern std::uint32_t FormQuitsPosted;
