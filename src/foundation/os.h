// Operating-system layer of the session: start-up of the common area, the
// command line, and internal fault reporting.
#pragma once

#include <cstdint>

// Shared text buffer of internal faults (NUL-terminated).
inline constexpr int kUtDbgSize = 1024;
extern char ut_dbg[kUtDbgSize];

// 1 once start-up has chosen the start process.
extern uint8_t os_ready;

// Reports the fault text in ut_dbg, naming the module ("OS.C") and line.
void os_sys_err(const char* module, int line);

// Formats into ut_dbg and reports: the usual way to raise an internal fault.
void os_fault(const char* module, int line, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

int os_init(int argc, char** argv);
int os_init2();
void os_load_env(int argc, char** argv);
int os_parse_cmd(int* argc, char*** argv, uint8_t* invoc, uint8_t* db, uint8_t* mode);
[[noreturn]] void os_logout();

// The background session name (8 characters, blanks = none) of option "s".
const char* os_session_name();
void os_set_session_name(const char* name);
