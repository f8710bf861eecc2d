// Test control over the form's creation handler (see creation_handler_stub.cpp).
#pragma once

#include <windows.h>

#include <cstdint>

#include "removal.h"

// Called in place of the removal when set; answers what the creation handler answers.
extern std::int32_t (*StubCreationHandler)(HWND form, void* createParams);
// How often the creation handler ran.
extern int StubCreationHandlerCalls;
