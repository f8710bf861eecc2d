// Win32 binding of the removal's platform operations. (Being written.)
#include <windows.h>

#include "platform.h"
