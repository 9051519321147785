// Fatal reports of the file manager: failures a caller cannot handle.
#pragma once

#include <cstddef>
#include <cstdint>

struct FDB;

// A failure the caller cannot handle: "<text> - <132 characters of the
// status's message text>" goes through os_fault with the module and line,
// then the current scope level ends with INVOC_FATAL. The
// file manager never goes on with damaged tables. The line defaults to the
// caller's; the module to "FMFI.C", the tables' own file (a caller in
// another file passes its own name).
[[noreturn]] void checkstat(uint32_t stat, const char* text, const char* module = "FMFI.C",
                            int line = __builtin_LINE());
// After a failed open (result 0): the caller's text and the file's
// identity on standard output, then the system text of the FDB's
// secondary error through os_fault. Returns.
void CHECK_FI(uint8_t result, const FDB* fdb, const char* text);
// `text` fills out (len bytes, blank-padded) with the message text of a
// status for checkstat's report, false while it has none (the message file
// not open yet); unset, or false, the report gives the status's number.
void fm_on_status_text(bool (*text)(uint32_t stat, char* out, size_t len, const char* module, int line));
