// Where the process may take a DLL from that it loads by name.
#pragma once

// Restricts the DLL search of every later load by name to the system folder, where Windows
// offers that (Windows 8 and later, Vista and 7 with the loader update KB2533623); elsewhere
// takes at least the current directory out of the search (XP SP1 and later). Called first at
// each program's entry, before anything could load a DLL by name: a program started from
// Downloads, elevated, must not run a DLL that was dropped beside it.
void RestrictDllSearch();

// Its two parts, each on its own for the tests. The first answers whether the system has it and
// it took; the second is the stand-in where it did not, which leaves the program's own folder
// first in the search (nothing but the default directories can change that there).
bool KeepDllSearchToSystemFolder();
void TakeCurrentDirectoryOutOfDllSearch();
