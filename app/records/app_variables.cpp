// The application variables (see app_records.h).
#include "app_records.h"

std::int32_t Picture1Id = 0;
HINSTANCE AppInstance = nullptr;
std::int32_t FormCloseCode = 0;
