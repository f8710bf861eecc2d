// Test control over the form's creation handler (see creation_handler_stub.cpp).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>

#include "removal.h"

// Called in place of the removal when set; answers what the creation handler answers.
extern std::function<std::int32_t(HWND form, void* createParams)> StubCreationHandler;
// How often the creation handler ran.
extern int StubCreationHandlerCalls;
