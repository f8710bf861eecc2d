// The application variables (see app_variables.h).
#include "app_variables.h"

std::int32_t Picture1Id = 0;
HINSTANCE AppInstance = nullptr;
std::int32_t FormCloseCode = 0;
