// Helpers shared by the modules of the open-file layer (fmfi.cpp,
// fmslct.cpp, fmstrm.cpp, fmopen.cpp, em.cpp); not for other callers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

#include "filemgr/internal/fmfi.h"
#include "foundation/foundation.h"

inline void fdb_status(FDB* fdb, uint32_t stat, uint32_t err2) {
  fdb->fdb_stat = stat;
  fdb->fdb_err2 = err2;
}

// Reads a dictionary record by key 0 through a system handle, activating a
// deferred open first. The key fields sit at their record offsets in buf.
int fm_sys_read(ARB* arb, uint8_t* buf, uint16_t len);

inline bool blank(const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i] != ' ') return false;
  return true;
}

// The event module: start and end events of a file.
void start_proc(void* arb);
void end_proc(void* arb);
void fm_free_em(PFB* pfb);
// Events around record operations: run only when the logical file has
// FI_OPT_PROC and the physical file a loaded module. 1, or 0 with
// FI_EVENT_ERR or FI_EVENT_CANCEL in the handle. Operation codes: 3 read,
// 4 read with hold or rewrite, 1 write, 2 delete.
int post_read(ARB* arb);
int pre_upd(ARB* arb, uint8_t op);
void post_upd(ARB* arb, uint8_t op);

// The structure date of a system application's file from the cache filled
// at start-up; 1 when cached.
int fm_get_struct_cache(const PATH& path, uint32_t date[2]);

// Frees a clean block that holds nothing any more.
void clean_drop_if_empty(CleanBlk* c);

// Hands every record of one of the file manager's tables (fm_pfb_arb,
// fm_lfn_arb) in the order of key_no to fn, read without copying, through
// a handle attached for the walk; fn returns false to stop. 0 when the
// walk could not start.
int fm_each_table_rec(ARB* table, uint8_t key_no, const std::function<bool(void*)>& fn);

// An FDB from the template with the identity `path` and the physical
// file's keys, lengths, attributes, kind, organisation and structure
// date; size hint 0 (access, share and options are the caller's).
void fdb_of_pfb(FDB* f, const PATH& path, const PFB* p);
