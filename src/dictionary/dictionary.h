// Services of the data dictionary used by start-up.
#pragma once

#include <cstdint>

struct FDB;

int dd_init();
int bs_bootstrap();

// Fills an FDB (keys and segments included) for the native data file of a
// 28-byte file identity: mode 1 from the dictionary's current definition,
// mode 2 from the file's structure file. 1, or 0 after reporting the failure.
int mu_bld_native_fdb(FDB* fdb, const uint8_t* path, int mode, void* unused1, void* unused2);
// The stand-in's builder (tests); null restores the stand-in, which builds
// nothing.
using MuFdbBuilder = int (*)(FDB* fdb, const uint8_t* path, int mode);
void dictionary_standin_set_fdb_builder(MuFdbBuilder builder);
