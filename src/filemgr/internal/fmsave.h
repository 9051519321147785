// Whole files moved as a unit: a file saved into another file and loaded
// back (docs/formats/saved-file.md), a file serialised into one block of
// memory and written back from it, and the list of a session's temporary
// files kept for a suspended process.
#pragma once

#include <cstdint>

struct ARB;
struct FDB;
struct MmPool;

// Serialised file: per record in key order a u32 length (little-endian, the
// host order) and the record's bytes, each entry padded to 4 + the length
// rounded up to a multiple of 8 (the padding is not set).
struct FmSerial {
  uint8_t* data;
  uint32_t size;   // total bytes
  uint32_t count;  // records
};

// A bulk load through a handle: after fm_bulk_begin returns 1 the records
// written through the handle go to its file in bulk (one lock, written in
// batches, the index built at the end); 0 leaves them one by one, with
// nothing changed. fm_bulk_end makes the load whole in the file: 1, or 0
// with the status in the handle and the file as it was before the load.
// Either way a write refused on the way is refused as it always is.
int fm_bulk_begin(ARB* arb);
int fm_bulk_end(ARB* arb);
// Writes one record of `len` bytes (its current length too) through the
// handle (fm_write): 1, or 0 with the status in the handle.
int fm_put_rec(ARB* arb, const uint8_t* rec, uint16_t len);
// Writes every record of `source` (in the order of key 0, or of its first
// key when it has no key 0) into `target` as a saved file; a memory source
// is saved by mm_save_fi. 1, or 0 with the status in `target` (200480 in
// `source` when it has no current stream).
int fm_save_fi(ARB* target, ARB* source);
// Creates the file of `fdb` at `scope` from the saved file read from the
// current position of `source` (a memory file by mm_load_fi): 1 with the
// new file open in fdb_arb and positioned at its first record, or 0 with
// the status in the FDB and no new file left behind (FI_REC_TOO_BIG for a
// record longer than the new file's record length; FI_FILE_EXISTS, the
// file left as it stands, when it exists already).
int fm_load_fi(FDB* fdb, ARB* source, uint32_t scope);
// Fills `d` with every record of the handle's file (nothing with a null
// handle); fixed_len -1 takes each record's current length. The data comes
// from `pool`; the handle attached for the walk stays to its scope level.
void fm_serialize(FmSerial* d, ARB* arb, int fixed_len, MmPool* pool);
// Replaces the records of the handle's file by the serialised ones (with a
// handle); with free_it the data is freed and the descriptor cleared.
// 1, or 0 with the status in the handle and the file's records as they
// were: 200360 (FI_EOF) when the block ends before its count of records,
// 200590 for a record longer than the file's record length, or the status
// of a record the file refuses.
int fm_deserialize(ARB* arb, FmSerial* d, int free_it);
// Writes an FDB for every open temporary data file of the session into the
// handle's file (records of sizeof(FDB), kept in memory by the process
// runtime: they hold the key pointers of the open files), replacing one of
// the same identity; leaves the handle at the first record.
void fm_find_fis(ARB* arb);
