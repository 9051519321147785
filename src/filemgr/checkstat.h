// Fatal reports of the file manager: failures a caller cannot handle.
#pragma once

#include <cstdint>

struct FDB;

// A failure the caller cannot handle: "<text> - <132 characters of the
// status's message text>" goes into ut_dbg and through os_sys_err with the
// module and line, then the current scope level ends with INVOC_FATAL. The
// file manager never goes on with damaged tables. The module and line
// default to the caller's place in the file manager.
[[noreturn]] void checkstat(uint32_t stat, const char* text, const char* module = "FMFI.C",
                            int line = __builtin_LINE());
// After a failed open (result 0): the caller's text and the file's
// identity on standard output, then the system text of the FDB's
// secondary error through os_sys_err (module "MACROS.C"). Returns.
void CHECK_FI(uint8_t result, const FDB* fdb, const char* text);
