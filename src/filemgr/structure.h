// What the native driver and the dictionary's structure tools use beyond
// the door (filemgr/filemgr.h): structure files, the structure check,
// replace and restructure (fmstruct.h), a data file's descriptors built from
// its structure file (ut_struct.h), and the audit of file operations
// (fmaudit.h); all of them in filemgr/internal/.
#pragma once

#include "filemgr/internal/fmaudit.h"
#include "filemgr/internal/fmstruct.h"
#include "filemgr/internal/ut_struct.h"
