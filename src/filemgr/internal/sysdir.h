// Layout of a SYSDIR record: the directory entry of one file of a database
// (docs/formats/system-files.md). The one definition of its offsets: driver
// choice (fmslct.cpp), the start-up's remote entry (fmfi.cpp), the
// structure date kept in step (fmstruct.cpp) and the native driver's lock
// and cipher fields (nativefs/unixio_drv.h) all name them from here.
#pragma once

enum : int {
  DIR_DB = 0,         // 3: database (the key: database, application, version, name)
  DIR_AP = 3,         // 3: application
  DIR_VER = 6,        // 2: version
  DIR_NAM = 8,        // 8: file name
  DIR_NOREDIR = 16,   // u32: non-zero = the alternate database is not followed
  DIR_TYPE = 20,      // u16: driver type
  DIR_DFLT = 22,      // 30: default-record name
  DIR_LOC = 52,       // 256: location
  DIR_ALT = 564,      // 3: alternate database
  DIR_CHK = 567,      // 1: structure check: blank = the default record's, '1' check
  DIR_DATE = 568,     // 2 x u32: structure date
  DIR_HOST = 576,     // 30: host of a remote file
  DIR_AUDIT = 805,    // 30: audit profile name
  DIR_CIPHER = 919,   // 30: cipher name of an enciphered native file
  DIR_FEK = 949,      // 64: its file key field (Base64)
  DIR_HOLDER = 1013,  // 1: '1' = the file keeps its lock holder
  DIR_PORT = 1014,    // u16: port of a remote file
  DIR_SIZE = 1048,    // the record
};

static_assert(DIR_NAM + 8 <= DIR_NOREDIR && DIR_CIPHER + 30 == DIR_FEK && DIR_FEK + 64 == DIR_HOLDER &&
                  DIR_PORT + 2 <= DIR_SIZE,
              "SYSDIR fields overlap");
