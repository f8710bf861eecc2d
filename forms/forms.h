// Form contents: the form's one control and its banner (controls.cpp), the subclass procedure of
// every control (subclass.cpp), and fonts made from font specifications (fonts.cpp), each under its
// own heading below. Reading the specifications is font_fields.h's.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

// --- Picture1 and its banner (controls.cpp) ---

// Picture1 is the form's first and only picture control: a static control that covers the whole
// form and holds the banner. The form is made exactly its size.
// Name of the banner bitmap resource (resource names match regardless of case).
inline constexpr char Picture1Resource[] = "YFM_Picture1_0_PICTURE";
inline constexpr int Picture1Width = 342;
inline constexpr int Picture1Height = 245;
// WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP | SS_NOTIFY | SS_BITMAP
inline constexpr DWORD Picture1Style = 0x5601010E;

// Creates Picture1 on the form with its record, subclass procedure, font, banner and first focus.
// Called from the form's WM_CREATE, after the form's own record is attached.
void CreateFormControls(HWND form);

// --- The subclass procedure of every control (subclass.cpp) ---

// Installed on every control in place of its class procedure, which the control's record keeps as
// PrevWindowProc. Every message is passed on unchanged; WM_SETFOCUS also sets the selection and
// records the control as its form's LastFocusedControl; WM_DESTROY frees the control's record,
// brush and tag blocks and puts the previous procedure back.
LRESULT CALLBACK ControlSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// --- The font cache and font creation (fonts.cpp) ---

// The font for a specification ("face,points,,,,weight,italic,underline,strikeout"), or null.
// The font belongs to the process-wide cache: callers borrow it and never delete it.
HFONT GetSpecFont(std::string_view spec);
// A new font owned by the caller, or null; null at once, without a system call, for an empty face.
HFONT CreateFaceFont(std::string_view face, std::int32_t points, std::int32_t weight,
                     std::int32_t italic, std::int32_t underline, std::int32_t strikeOut);
// Font-family enumeration callback: stores the enumerated font's character set in the DWORD that
// charsetCell points to and goes on, so the cell ends with the last font's character set.
int CALLBACK FontCharsetCallback(const LOGFONTA* font, const TEXTMETRICA* metrics, DWORD fontType,
                                 LPARAM charsetCell);

// Empties the font cache and gives it entry 0 = (empty specification, no font).
void ResetFontCache();
// Releases the cache's lists at shutdown; the fonts themselves live until the process ends.
void ReleaseFontCache();

// The font cache: FontCacheCount entries in two parallel process-heap lists, only ever appended
// to. Entry i holds a copy of a specification (Bytes is null for the empty text) and the font
// made for it, null when none was made. Read-only outside fonts.cpp.
struct FontCacheText {
  char* Bytes;
  std::size_t Length;
};
extern FontCacheText* FontCacheSpecs;
extern HFONT* FontCacheHandles;
extern std::uint32_t FontCacheCount;
