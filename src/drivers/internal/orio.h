// The generic SQL file driver's Oracle build (driver type 5): its table
// over the generic operations, and what it asks of the Oracle adaptor.
#pragma once

#include <cstdint>

// Prepares the Oracle client library once (later calls 1 at once): 1, or
// 0 with the status in *status and the reason reported.
int rsor_prepare(uint32_t* status);
