// Services of the external drivers used by start-up and the file manager.
#pragma once

#include <cstdint>

struct fms_fn;

int netio_serve(uint32_t conn);

// Installers of the external drivers: each stores its constant table (or
// null for the reserved types 4 and 8) and returns 1, or 0 to stop the file
// manager's start-up. vrms_init stores the C-ISAM table.
int od_fm_init(const fms_fn** table);
int or_fm_init(const fms_fn** table);
int net_fm_init(const fms_fn** table);
int sb_fm_init(const fms_fn** table);
int db2_fm_init(const fms_fn** table);
int vrms_init(const fms_fn** table);
// 1 when the C-ISAM engine is there, 0 while both its globals hold the
// engine's mark of absence (-999); the layer starts them at 0.
int vrms_present();

// Sets every hook the drivers serve for the file manager: the drivers'
// start (drv_start) when the registry starts, and whether the C-ISAM
// engine is there when a file is bound to its table.
void drivers_install();

// The C-ISAM engine's globals isreclen and iserrno and its version text
// isversnumber: the project's D-ISAM layer.
#include "disam/disam.h"
