// Win32 binding of the one platform operation that deletes, apart from the others so that only
// the uninstaller links it: the check program, which links the rest, imports no DeleteFileA.
#include <windows.h>

#include "platform.h"

namespace platform {

std::int32_t DeleteFileA(const char* path) {
  return ::DeleteFileA(path);
}

}  // namespace platform
