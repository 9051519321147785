// Structure files of data files, the structure check, replace and
// restructure.
//
// A disk data file (path type 1 or 8) is accompanied by a structure file of
// the same identity with path type 2 that records the dictionary definition
// the data was written with (docs/formats/structure-file.md). Open refuses
// data whose structure date differs from the dictionary's (200630).
#pragma once

#include <cstdint>
#include <vector>

#include "filemgr/internal/fmfi.h"

// The structure file's FDB of a data file: the identity with path type 2,
// disk, 1016-byte records, no keys, options 0, the data file's date.
void struct_fdb(const FDB* data, FDB* out);

// 1 when the FILE design file of the file's application and version opens
// (the application has a dictionary).
int has_dictionary(const FDB* fdb);
// 1 when the ELEMENT design file of the file's application and version
// holds elements of the file (the dictionary describes its records).
int has_elements(const FDB* fdb);

// Writes a new structure file's records (header, FILE, INITIAL and ELEMENT
// design records) from the dictionary and brings the file's SYSDIR record
// in step. 1, or 0 with the status in the handle (200210 not in the
// dictionary, 200300 element date unknown or elements out of step, 200430
// a design file that cannot be opened).
int create_struct(ARB* arb);
// Checks an open structure file against the date its data file was opened
// with: 1, or 0 with 200280 (no FILE record), 200630 (structure changed)
// or the status of a failed SYSDIR rewrite.
int verify_struct(ARB* arb);

// Puts the source's physical file in place of the target's (flag 0), or
// only scratches the source (flag set). The driver renames the source over
// the target, so the target's name never stands empty and a session killed
// meanwhile leaves the old file or the new one. Files that cannot be
// renamed onto each other (different devices: 200700 from the driver,
// 200330 here) are copied record by record into a new file of a unique
// name beside the target, which is then renamed over it; the source goes
// last. Where that copy cannot be renamed either (a driver that moves no
// names, as the memory driver), the target is made anew from the source
// once that copy has shown the new data read and write whole; a target
// that then cannot be filled is scratched, not left half written, the
// source kept. Any other failure leaves the target and
// the source as they were. 1 or 0 with the status in the FDBs.
int fm_replace(FDB* target, FDB* source, int flag);
int fm_replace_new(FDB* target, FDB* source, int flag);

// Converts a file's stored records from the layout of its structure file to
// the dictionary's through the driver's restruct slot (audited); the
// driver's result (1 done in place, 0 not done: restructure another way,
// -1 the driver's change failed, its status in identity->fdb_stat), or 0
// when the descriptors cannot be built or the driver has no such slot.
int fm_restruct(FDB* identity, ARB* arb);
// The change records of a restructure (docs/formats/change-record.md) from
// the first into *out, each kModRecSize bytes (a shorter one zero-filled):
// true, or false after a failed read (the handle keeps the status). No
// handle: no records.
bool fm_restruct_mods(ARB* arb, std::vector<std::vector<uint8_t>>* out);
// The FDB (keys and segments included) of the native data file of a 28-byte
// file identity, built by the dictionary, which sets the builder at
// start-up (dictionary_install): mode 1 from the dictionary's current definition, mode 2
// from the file's structure file; 1, or 0 after reporting the failure.
// Unset, no FDB is built and a restructure does nothing (0).
void fm_on_native_fdb(int (*build)(FDB* fdb, const uint8_t* path, int mode));
