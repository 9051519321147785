// Layout of a SYSDFLT record: a named default for the files of one driver
// type (docs/formats/system-files.md). The one definition of its offsets:
// driver choice (fmslct.cpp), the start-up's database group (fmfi.cpp) and
// the native driver's lock and cipher fields (nativefs/unixio_drv.h) name
// them from here.
#pragma once

enum : int {
  DFLT_NAM = 0,         // 30: name (the key: name and driver type)
  DFLT_TYPE = 30,       // u16: driver type
  DFLT_CHK = 32,        // 1: structure check ('1' check)
  DFLT_LOC = 289,       // 256: location template
  DFLT_AUDIT = 1057,    // 30: audit profile name
  DFLT_CIPHER = 1171,   // 30: cipher name of an enciphered native file
  DFLT_FEK = 1201,      // 64: its file key field (Base64)
  DFLT_HOLDER = 1265,   // 1: '1' = the file keeps its lock holder
  DFLT_SIZE = 1300,     // the record
};

static_assert(DFLT_CIPHER + 30 == DFLT_FEK && DFLT_FEK + 64 == DFLT_HOLDER && DFLT_HOLDER < DFLT_SIZE,
              "SYSDFLT fields overlap");
