// Export and import of an application's data ("MU"): the native
// descriptors of a data file, from the dictionary or from the file's
// structure file.
#pragma once

#include <cstdint>

#include "filemgr/descriptors.h"
#include "filemgr/structure.h"

// Where a file's definition comes from.
enum : int {
  MU_FROM_DICTIONARY = 1,  // the application's FILE and ELEMENT design records
  MU_FROM_STRUCT = 2,      // the data file's structure file
};

// The FILE record and the elements of the file `path` names, in the order
// of ELEMENT key 2 (file name, sequence): mode 1 from the application's
// design files (version "00" for the system's own applications), mode 2
// from the structure file, whose elements are numbered 0, 1, 2 ... in the
// word at 68 as they are read. 1; 0 with the status in *stat when the
// design file or the FILE record cannot be read (FI_NO_DESIGN), when the
// file is not compiled (FI_ELEM_DATE), or the structure file cannot be
// opened or read (its status).
int open_struct_fi(const PATH* path, int mode, StructFile* out, uint32_t* stat);

// Checks a structure brought from outside (a PORT file's structure
// section) before a STRUCT file is written from it: the header's counts
// against the records there are and the record length, the FILE record's
// key count, segment counts and key sizes, and every key's element and
// segments inside the record. false with the reason in *why.
bool mu_check_struct(const StructFile& sf, uint32_t pieces, std::string* why);
