// A command line as GetCommandLineA gives it: where its arguments begin, after the program's name.
// Shared by the uninstaller's start-up, which hands the rest on unread, and the check program,
// which reads its switches there. Portable.
#pragma once

// Spaces and tabs separate the parts of a command line.
constexpr bool IsCommandLineBlank(char c) {
  return c == ' ' || c == '\t';
}

// The first byte after the program's name and the blanks that follow it. The program's name is a
// leading quoted part up to its closing quote (or the end), otherwise everything up to the first
// blank. atEnd(p) says whether p is past the text: at its NUL, say, or at the end of a view.
// Answers a pointer into the same text.
template <typename AtEnd>
constexpr const char* SkipProgramName(const char* text, AtEnd atEnd) {
  const char* p = text;
  if (!atEnd(p) && *p == '"') {
    ++p;
    while (!atEnd(p) && *p != '"') ++p;
    if (!atEnd(p)) ++p;
  } else {
    while (!atEnd(p) && !IsCommandLineBlank(*p)) ++p;
  }
  while (!atEnd(p) && IsCommandLineBlank(*p)) ++p;
  return p;
}
