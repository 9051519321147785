// Services of the data dictionary used by start-up.
#pragma once

#include <cstdint>

struct FDB;

int dd_init();
// The bootstrap of the system dictionaries (option b, dictionary/internal/bs.h): 1
// when every step completed, 0 when it was refused (TWO_NUNS not set) or a
// step failed.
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
// file's structure file. The design files ELEMENT and FILE of "0AD" get
// their fixed definitions. 1, or 0 with the status in the FDB, recorded in
// MESSAGE1/MESSAGE2 (msg1, msg2: their open handles, ARB*) when both are
// given: FI_NO_DESIGN (no design file or FILE record), FI_ELEM_DATE (the
// file is not compiled), the structure file's status, FI_KEYS_UNDESCRIBED
// (a key's element is missing or a key does not fit in the record) or
// FI_BAD_KEY_NO (more keys than a native file holds).
int mu_bld_native_fdb(FDB* fdb, const uint8_t* path, int mode, void* msg1, void* msg2);

// What the door gathers from dictionary/internal/ (README, "Public headers"),
// after the declarations above, which those headers use.
#include "dictionary/internal/pidict.h"
#include "dictionary/internal/piprop.h"
#include "dictionary/internal/stampname.h"
