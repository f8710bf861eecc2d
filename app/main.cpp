// Process entry of the uninstaller.
#include "app.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  ProcessStart();
}
