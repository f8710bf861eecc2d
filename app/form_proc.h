// The form's window procedure (form_proc.cpp): its creation and destruction, the close command,
// the focus, and the colours of its controls.
#pragma once

#include <windows.h>

#include <cstdint>

LRESULT CALLBACK FormWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Rebuilds the text colour and background brush of one window with custom colours; always TRUE.
BOOL CALLBACK RefreshColoursCallback(HWND window, LPARAM unused);

// How many quit messages the form's WM_DESTROY has posted in this process. ShowYFMForm compares
// it across the creation to know whether a quit message is on its way.
extern std::uint32_t FormQuitsPosted;
