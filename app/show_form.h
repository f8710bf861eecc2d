// The form YFM (show_form.cpp): its window class, its creation centred on the screen, its modal
// message loop and that loop's pre-translation hook.
#pragma once

#include <windows.h>

#include <cstdint>

// "CORELDRAWZentrova_卸载程序_YFM" in code page 936: the form's window class, 30 bytes.
inline constexpr char FormClassName[] = "CORELDRAWZentrova_\xD0\xB6\xD4\xD8\xB3\xCC\xD0\xF2_YFM";

// Shows the form YFM ("YFM" is the form's name; routines of a form carry it). Creates the form,
// registering its class on first use. Modal flag exactly 1: runs the modal loop and answers the
// close code (FormCloseCode is reset to 0); otherwise answers the form's handle at once. Returns
// at once, without a loop, when the form is gone and nothing posted a quit message (it could not
// be created at all), so it never waits for a quit that cannot come.
INT_PTR ShowYFMForm(HWND parent, std::int32_t modal, INT_PTR userData);

// Where a form of the given extent starts so as to be centred on a screen of the given extent.
// Signed division, truncating toward zero: a 301-pixel screen gives -20 for the 342-pixel form.
inline constexpr int CentredOrigin(int screenExtent, int formExtent) {
  return (screenExtent - formExtent) / 2;
}

// Offers the message to the window with the focus (PreTranslateMsg); answers its answer.
LRESULT PreTranslateHook(MSG* message);
