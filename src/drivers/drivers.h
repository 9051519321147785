// Services of the external drivers used by start-up.
#pragma once

#include <cstdint>

int netio_serve(uint32_t conn);
