// The generic SQL file driver's Oracle build (driver type 5): its table
// over the generic operations, which reach the Oracle adaptor (rsif).
#pragma once

#include <cstdint>

#include "drivers/drivers.h"
