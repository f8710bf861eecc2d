// The empty Windows program: the CRT start-up and nothing else. Scale for the start-up figures and
// the size of an exe that holds no code of its own.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  return 0;
}
