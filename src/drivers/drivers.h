// Services of the external drivers used by start-up and the file manager.
#pragma once

#include <cstdint>

struct fms_fn;

int netio_serve(uint32_t conn);

// Installers of the external drivers: each stores its table (or null for the
// reserved types 4 and 8) and returns 1, or 0 to stop the file manager's
// start-up. vrms_init fills the C-ISAM table of the registry.
int od_fm_init(fms_fn** table);
int or_fm_init(fms_fn** table);
int net_fm_init(fms_fn** table);
int sb_fm_init(fms_fn** table);
int db2_fm_init(fms_fn** table);
int vrms_init();

// Globals of the C-ISAM engine; both -999 means the engine is absent.
extern int isreclen;
extern int iserrno;
