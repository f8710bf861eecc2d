// Form contents: the form's one control and its banner, the subclass procedure of every control,
// and fonts made from font specifications.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string_view>

// Creates Picture1 on the form with its record, subclass procedure, font, banner and first focus.
void CreateFormControls(HWND form);

LRESULT CALLBACK ControlSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The font for a specification ("face,points,,,,weight,italic,underline,strikeout"), or null.
// The font belongs to the process-wide cache: callers borrow it and never delete it.
HFONT GetSpecFont(std::string_view spec);
// A new font owned by the caller, or null; null at once for an empty face.
HFONT CreateFaceFont(std::string_view face, std::int32_t points, std::int32_t weight,
                     std::int32_t italic, std::int32_t underline, std::int32_t strikeOut);
int CALLBACK FontCharsetCallback(const LOGFONTA* font, const TEXTMETRICA* metrics, DWORD fontType,
                                 LPARAM charsetCell);

// Empties the font cache and gives it entry 0 = (empty specification, no font).
void ResetFontCache();
// Releases the cache's lists at shutdown; the fonts themselves live until the process ends.
void ReleaseFontCache();
