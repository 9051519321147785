// A structure file read from its native path (filemgr/internal/ut_struct.h), for
// the tools that have one. The file is read through the descriptor cache so
// that its locks stay with the session's one descriptor of the file.
#pragma once

#include "filemgr/structure.h"

// Reads the structure file whose native data file is struct_dat: 1, or 0
// with errno set (a missing file, or one too short for its header).
int load_struct_file(const char* struct_dat, StructFile* out);

// The file's descriptors from its structure file; the key and segment
// arrays come from `pool`. 1, or 0 when the structure file cannot be read
// (errno in fdb_stat), a key's element is missing or the FILE record counts
// more than kMaxKeys keys.
int make_fdb_from_struct(FDB* fdb, const char* struct_dat, MmPool* pool);
