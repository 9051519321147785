// Services of the data dictionary used by start-up.
#pragma once

#include <cstdint>

struct FDB;

int dd_init();
int bs_bootstrap();

// Sets every hook the dictionary's readers serve for the layers below
// them: the session's records (ses_on_records), a stream's event switches
// (audit_on_log_events), a file's logging profile (fm_on_log_profile), a
// database's path template (ss_on_database) and the descriptors of a
// restructure (fm_on_native_fdb).
void dictionary_install();

// Fills an FDB (keys and segments included) for the native data file of a
// 28-byte file identity: mode 1 from the dictionary's current definition
// (the application's FILE and ELEMENT design records), mode 2 from the
// file's structure file. 1, or 0 with the status in the FDB; a key whose
// element is missing is recorded in MESSAGE1/MESSAGE2 (msg1, msg2: their
// open handles, ARB*) when both are given.
int mu_bld_native_fdb(FDB* fdb, const uint8_t* path, int mode, void* msg1, void* msg2);

// The stand-in's builder (tests); null restores the stand-in, which builds
// nothing.
using MuFdbBuilder = int (*)(FDB* fdb, const uint8_t* path, int mode);
void dictionary_standin_set_fdb_builder(MuFdbBuilder builder);
