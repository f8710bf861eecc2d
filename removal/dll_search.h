// Where the process may take a DLL from that it loads by name.
#pragma once

// Restricts the DLL search of every later load by name to the system folder, where Windows
// offers that (Windows 8 and later, Vista and 7 with the loader update KB2533623); elsewhere
// takes at least the current directory out of the search (XP SP1 and later). Called first at
// each program's entry, before anything could load a DLL by name: a program started from
// Downloads, elevated, must not run a DLL that was dropped beside it.
void RestrictDllSearch();
