// The application variables that the form contents read: the module instance and Picture1's
// control identifier, with the form's close code. Set at start-up (app.cpp); defined here so that
// the form contents can link them without the rest of the shell.
#pragma once

#include <windows.h>

#include <cstdint>

// Control identifier of Picture1; set by InitControlIds.
extern std::int32_t Picture1Id;
// The module instance: window class, windows and resources. Set by InitAppVariables.
extern HINSTANCE AppInstance;
// Close code of the form: set by CloseForm, taken and reset to 0 when the modal loop ends.
extern std::int32_t FormCloseCode;
