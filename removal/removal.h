// Plug-in removal: finds each supported host version's installation through the registry and
// deletes the file through which the plug-in was hooked into it.
//
// Portable: reaches the registry and file system only through platform.h. Where the files are
// (the versions, the registry read, the derived patterns and the search) is plugin_files.h, which
// the check program shares.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform.h"
#include "plugin_files.h"

// ---- Provided by the application shell --------------------------------------------------------

// The form that runs the removal, as the window system names it. On Windows this is exactly HWND.
struct HWND__;
using FormHandle = HWND__*;

// Destroys the form (which ends its message loop) and records the close code.
void CloseForm(FormHandle form, std::int32_t closeCode);

// ---- The removal ------------------------------------------------------------------------------

// The form's creation handler: removes the plug-in's file from every installed version, then
// closes the form with close code 1. Always answers 0. Ends the process with 255 on a fatal file
// error, without closing the form.
std::int32_t RemovePluginFiles(const FormHandle& form, void* createParams);

// Deletes every plain file (not hidden, system, volume label or directory) matching the pattern.
// A trailing "\" or ":" names every file in that directory or drive. Patterns longer than
// MaxPatternBytes, or holding a NUL, are refused without a platform call. Stops quietly at the
// first failure; ends the process with 255 on a fatal code (IsFatalFileError).
void DeleteFilesByPattern(std::string_view pattern);
