// Services of the external drivers used by start-up and the file manager.
#pragma once

#include <cstdint>

struct fms_fn;
struct PATH;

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

// What the SQL drivers read of the dictionary, set by the dictionary's
// install: the identity record of an FMS group (login name at 104, 80
// characters; the password in clear into pwd_out, 30 characters, kept by
// nobody), and the identity a file had before a restructure.
struct OdDictHooks {
  const uint8_t* (*get_dident)(const uint8_t* identity, uint16_t kind, const char* db, char* pwd_out);
  const PATH* (*get_original)(const PATH* path);
};
void od_on_dictionary(const OdDictHooks& hooks);

// Sets every hook the drivers serve for the file manager: the drivers'
// start (drv_start) when the registry starts, and whether the C-ISAM
// engine is there when a file is bound to its table.
void drivers_install();

// The C-ISAM engine's globals isreclen and iserrno and its version text
// isversnumber: the project's D-ISAM layer.
#include "disam/disam.h"
