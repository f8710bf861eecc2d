// Coverage builds only: the coverage presets link this into every Windows program, and nothing
// else has it. It makes gcov's counts reach their files from programs that end in ExitProcess.
//
// gcov registers each counted file from a static constructor and writes the counts from the C
// runtime's exit. A program linked like the shipped exe has neither: it starts at its own entry
// and ends in ExitProcess. A test program has both, but ends in ExitProcess itself in a death
// test's child. So here:
// - CoverageEntry is the entry of a program linked like the exe in these builds (the link recipe
//   sets it and aliases CoverageProgramEntry to the program's own entry): it runs the static
//   constructors as the C runtime would have, then the program.
// - In those programs atexit is CoverageAtExit (the link recipe says so), where the C runtime's
//   start-up files would have defined it. Without a definition the name binds to msvcrt's
//   export, which is marked as data: the unoptimised C++ library's static constructors then call
//   into its import slot and crash. Such a program ends in ExitProcess, which runs no atexit
//   function, so what is registered is dropped.
// - Every call of ExitProcess comes here first (the linker wraps the import) and writes the
//   counts; gcov writes them once per process, so an exit through the C runtime does not count
//   them twice.
#include <windows.h>

#include <cstddef>

extern "C" {

void __gcov_dump();

// The program's own entry; absent (never called) in programs that start through the C runtime.
__attribute__((weak)) void WINAPI CoverageProgramEntry();

// The linker's list of static constructors: -1 (length not given), the constructors, a null
// pointer. The C runtime calls them from the last to the first.
extern void (*__CTOR_LIST__[])();

__attribute__((force_align_arg_pointer)) void WINAPI CoverageEntry() {
  std::size_t count = 0;
  while (__CTOR_LIST__[count + 1] != nullptr) ++count;
  for (std::size_t i = count; i >= 1; --i) __CTOR_LIST__[i]();
  CoverageProgramEntry();
}

// The link recipe makes it atexit in programs linked like the exe only: the others have the C
// runtime's own.
int CoverageAtExit(void (*)()) {
  return 0;
}

// -Wl,--wrap=__imp_ExitProcess: the import slot every call of ExitProcess goes through is this
// one, and __real___imp_ExitProcess is the system's.
extern void(WINAPI* __real___imp_ExitProcess)(UINT);

static void WINAPI WriteCountsAndExit(UINT code) {
  __gcov_dump();
  __real___imp_ExitProcess(code);
}

void(WINAPI* __wrap___imp_ExitProcess)(UINT) = WriteCountsAndExit;

}  // extern "C"
