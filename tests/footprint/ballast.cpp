// Test fixture for the footprint check: a program linked like the exe whose code and data beside
// the resources are well past the limit (32 KiB of initialised constant data), which the check
// must reject.
#include <windows.h>

namespace {

// Non-zero so it is stored in the file; volatile so it is kept whole.
const volatile unsigned char kBallast[32 * 1024] = {1};

}  // namespace

extern "C" __attribute__((force_align_arg_pointer)) void WINAPI BallastEntry() {
  ExitProcess(kBallast[0]);
}
