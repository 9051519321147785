// Test seams of the drivers.
#pragma once

#include <cstddef>
#include <cstdint>

// Forgets every id block, host connection and stream block of the remote
// file driver and closes its trace.
void netio_reset_for_tests();
// The host connections the session holds, and the requests the driver sent
// of a request code (MSG_OPEN with 0x400 counts under 4 | 0x100).
size_t netio_connections_for_tests();
uint32_t netio_sent_for_tests(uint32_t code);
