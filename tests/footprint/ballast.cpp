// Test fixture for the footprint check: a program whose code and data beside the resources are
// well past the limit (32 KiB of initialised constant data), which the check must reject.
#include <windows.h>

namespace {

// Non-zero so it is stored in the file; volatile so it is kept whole.
const volatile unsigned char kBallast[32 * 1024] = {1};

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
  return kBallast[commandLine != nullptr ? commandLine[0] : 0];
}
