// The drivers' start (fms_on_drivers, filemgr/internal/fms.h): every driver
// registers its table with the file manager's registry. drivers_install
// (drivers/drivers.h) sets it; start-up, the tests and the tools call that
// before the file manager starts.
#pragma once

// The native driver's tables (types 1 and 9) unless a table is already
// installed for the type (a test's stand-in), then the C-ISAM, SB, Oracle,
// KivoNET, DB2 and ODBC drivers in that order; 0 when one fails.
int drv_start();
