// Plug-in removal: finds each supported host version's installation through the registry and
// deletes the file through which the plug-in was hooked into it, then closes the form it ran in.
//
// Portable: reaches the registry and file system only through platform.h, and the form only
// through CloseForm (close_form.h, the records layer's). Where the files are (the versions and
// the derived paths) is plugin_files.h, which the check program shares.
#pragma once

#include <cstdint>
#include <string_view>

#include "close_form.h"
#include "guarded_call.h"
#include "platform.h"
#include "plugin_files.h"

// The form's creation handler: removes the plug-in's file from every installed version, then
// closes the form with close code 1. Always answers 0. Ends the process with 255 on a fatal file
// error, without closing the form.
std::int32_t RemovePluginFiles(const FormHandle& form, void* createParams);

// Deletes every plain file (not hidden, system, volume label or directory) matching the pattern.
// A trailing "\" or ":" names every file in that directory or drive. Patterns longer than
// MaxPatternBytes, or holding a NUL, are refused without a platform call. Every search call and
// deletion is guarded (GuardedPlatformCall). Stops quietly at the first failure; ends the process
// with 255 on a fatal code (IsFatalFileError).
void DeleteFilesByPattern(std::string_view pattern);

// Platform codes that end the uninstaller when a guarded search or deletion reports them: the
// system's memory arena or environment is damaged.
constexpr bool IsFatalFileError(std::uint32_t code) {
  return code == platform::kErrorArenaTrashed || code == platform::kErrorInvalidBlock ||
         code == platform::kErrorBadEnvironment;
}
