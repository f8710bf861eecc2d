// The records layer: the names that the shell and the form contents share, below both
// (docs/developing.md, "Layout"). This header serves app_variables.cpp, window_record.cpp and
// close_form.cpp, each under its own heading below; close_form.h, which it includes, is
// CloseForm's portable face.
//
// - The application variables, set at start-up by the shell (app.cpp).
// - PreTranslateMsg, by which the shell's modal loop offers each message to the focused window.
// - The per-window record of the form and of each control, and the two tag texts of every window.
//   A window's record is a zero-filled process-heap block attached under the property "FF_PTR";
//   it is looked up afresh at every message. The window owns it (and its BackBrush and, for a
//   form, its AcceleratorTable): the window's own WM_DESTROY handling frees them, through
//   FreeWindowRecord. FontHandle, PrevWindowProc, WindowHandle, ModalParent and
//   LastFocusedControl are borrowed.
// - Closing a form, and handing a modal form's parent back.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string_view>

#include "close_form.h"

// --- Application variables (app_variables.cpp) ---

// Control identifier of Picture1; set by InitControlIds.
extern std::int32_t Picture1Id;
// The module instance: window class, windows and resources. Set by InitAppVariables.
extern HINSTANCE AppInstance;
// Close code of the form: set by CloseForm, taken and reset to 0 when the modal loop ends.
extern std::int32_t FormCloseCode;

// Offered by the modal loop to the window with the focus; a non-zero answer consumes the message.
inline constexpr UINT PreTranslateMsg = 895;

// --- Window records and tag texts (window_record.cpp) ---

struct WindowRecord {
  WNDPROC PrevWindowProc;  // control: its procedure before subclassing
  HWND WindowHandle;       // control: itself; null in a form's record
  std::int32_t IsModal;    // form: set while it runs modally
  HWND ModalParent;        // form: the window disabled while it runs modally
  HFONT FontHandle;        // control: font from the font cache, or null
  std::int32_t UseCustomColours;
  HBRUSH BackBrush;         // owned: solid brush of the background colour
  HWND LastFocusedControl;  // form: the control that last had the focus
  COLORREF TextColour;      // resolved at the last colour refresh
  std::int32_t SelectAllOnFocus;
  std::int32_t TextColourIsSystem;
  std::int32_t BackColourIsSystem;
  std::uint32_t TextColourValue;  // COLORREF, or a COLOR_ index when TextColourIsSystem
  std::uint32_t BackColourValue;  // COLORREF, or a COLOR_ index when BackColourIsSystem
  HACCEL AcceleratorTable;        // form: owned, or null
};

// The window properties, whose names are fixed as they are (upper case, prefix FF_): "FF_PTR" holds
// the address of the window's record, the other two its first and second tag text.
inline constexpr char RecordProperty[] = "FF_PTR";
inline constexpr char TagProperty[] = "FF_TAGPROPERTY";
inline constexpr char TagProperty2[] = "FF_TAGPROPERTY2";

// Allocates a zero-filled record on the process heap and attaches it to the window under
// "FF_PTR"; answers it, or null, with nothing attached, when the block cannot be had. The window
// owns the record from then on: its WM_DESTROY handling frees it.
WindowRecord* AttachWindowRecord(HWND window);

// The window's record, or null when it has none.
WindowRecord* FindWindowRecord(HWND window);

// Tears a record down: deletes its BackBrush and destroys its AcceleratorTable (each where it has
// one) and frees the block. The window's "FF_PTR" property still names the freed block: the
// caller removes it, at the point of its WM_DESTROY handling where that belongs.
void FreeWindowRecord(WindowRecord* record);

// Store the text as the window's first (second) tag, in a new process-heap block; frees the block
// it replaces. Does nothing on a handle that is not a window.
void SetTagProperty(HWND window, std::string_view text);
void SetTagProperty2(HWND window, std::string_view text);

// Frees each tag block the window holds and removes its property; leaves absent ones alone.
// Used by the WM_DESTROY handling of forms and controls.
void ReleaseTagProperties(HWND window);

// --- Closing a form (close_form.cpp) ---

// Enables and activates the parent that a modal form disabled; does nothing without a parent.
void ReturnToModalParent(HWND parent);
