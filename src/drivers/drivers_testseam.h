// What only the tests of the drivers call.
#pragma once

// The record service's tables, buffer and debug mode back to their start.
void cisam_reset_for_tests();
// The C-ISAM driver's id blocks and settings back to their start.
void vrms_reset_for_tests();

// Forgets the ODBC build's files, command buffer and ready flag, and the
// adaptor's driver manager, data sources and connections.
void odio_reset_for_tests();
