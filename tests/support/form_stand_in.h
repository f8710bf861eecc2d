// The one CloseForm for programs that run the removal without the application shell: the host
// tests and fuzz targets over the in-memory platform, the Win32 binding's tests and the bench's
// deletion driver. It closes nothing; it tells CloseFormListener of the call, when one is set.
#pragma once

#include <cstdint>

#include "removal.h"

// Told of every CloseForm call while set; null (nobody told) until a program sets it.
extern void (*CloseFormListener)(FormHandle form, std::int32_t closeCode);
