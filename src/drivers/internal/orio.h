// The generic SQL file driver's Oracle build (driver type 5): its table
// over the generic operations, and what it asks of the Oracle adaptor.
#pragma once

#include <cstdint>

// Loads the Oracle client library and binds its entry points (rsor.cpp);
// 0 with the status in *status and the reason reported, which is also the
// answer once loaded: the generic driver does not run over the Oracle
// adaptor yet.
int rsor_prepare(uint32_t* status);
