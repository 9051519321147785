// What the tests of the drivers reset and reach.
#pragma once

// Forgets the ODBC build's files, command buffer and ready flag, and the
// adaptor's driver manager, data sources and connections.
void odio_reset_for_tests();
