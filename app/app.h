// The application shell: process start and end, application variables, the hidden form YFM with
// its window class and modal loop, and the form's window procedure.
#pragma once

#include <windows.h>

#include <cstdint>

// Control identifier of Picture1; set by InitControlIds.
extern std::int32_t Picture1Id;
// The module instance: window class, windows and resources.
extern HINSTANCE AppInstance;
// Close code of the form: set by CloseForm, taken and reset to 0 when the modal loop ends.
extern std::int32_t FormCloseCode;

// Offered by the modal loop to the window with the focus; a non-zero answer consumes the message.
inline constexpr UINT PreTranslateMsg = 895;

// "CORELDRAWZentrova_卸载程序_YFM" in code page 936: the form's window class.
inline constexpr char FormClassName[] = "CORELDRAWZentrova_\xD0\xB6\xD4\xD8\xB3\xCC\xD0\xF2_YFM";

inline constexpr int FormWidth = 342;
inline constexpr int FormHeight = 245;

// Process entry: COM, AppMain, shutdown. Never returns.
[[noreturn]] void ProcessStart();

std::int32_t AppMain(HINSTANCE instance, HINSTANCE previous, const char* commandTail, int show);
void InitControlIds();
void InitAppVariables();
std::int32_t AppStartHook(HINSTANCE instance, HINSTANCE previous, const char* commandTail,
                          int show);

// Creates the form. Modal flag exactly 1: runs the modal loop and answers the close code;
// otherwise answers the form's handle at once.
INT_PTR ShowYFMForm(HWND parent, std::int32_t modal, INT_PTR userData);
LRESULT PreTranslateHook(MSG* message);
void CloseForm(HWND form, std::int32_t closeCode);

LRESULT CALLBACK FormWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL CALLBACK RefreshColoursCallback(HWND window, LPARAM unused);
