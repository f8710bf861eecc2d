// Closing a form, as code that knows nothing of the window system calls it: the portable plug-in
// removal ends by closing the form it ran in through this declaration. The records layer defines
// it (close_form.cpp); the host tests, which have no window system, give it their in-memory
// platform's definition, which records the call.
#pragma once

#include <cstdint>

// A form as the window system names it, without <windows.h>: with STRICT, exactly HWND.
struct HWND__;
using FormHandle = HWND__*;

// Destroys a live form (re-enabling and activating its modal parent first), which ends its modal
// loop, and then records the close code in FormCloseCode. Does nothing at all when the handle is
// not a window.
void CloseForm(FormHandle form, std::int32_t closeCode);
