// Test program: a stand-in for a check program that crashes, put where the recipe puts the check.
// Ends with an access violation, as a crash does, without writing anything.
#include <windows.h>

int main() {
  RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  return 0;
}
