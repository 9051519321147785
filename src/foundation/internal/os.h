// Operating-system layer of the session: the environment files, the command
// line, internal fault reporting and the expansion of variable references.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TextDesc;

// The text of the last internal fault (os_fault), or the console's answer
// to it; NUL-terminated.
inline constexpr int kUtDbgSize = 1024;
extern char ut_dbg[kUtDbgSize];

// 1 once start-up has chosen the start process.
extern uint8_t os_ready;
// 1 when KIVO_DUMP_CORE was set at start-up: faults leave a core image of a
// forked child.
extern uint8_t os_dump_ok;

// ---------------------------------------------------------------------------
// Internal faults

// The one way to raise an internal fault: formats the text into ut_dbg
// (cut at kUtDbgSize - 1 characters) and reports it, naming the module
// ("OS.C") and line: the activity log gets "Kivo System Error (module:line)
// - text"; before the session is ready the console is asked, after it "SHOW
// CASSERT" runs. Returns to its caller unless the fault is cancelled (the
// current level then ends with INVOC_EXIT).
void os_fault(const char* module, int line, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

// Shows the fault of a ready session ("SHOW CASSERT"): the process runtime
// runs it and sets it at start-up (procrt_install); unset, a ready
// session's fault is only logged.
void os_on_fault_show(void (*show)());

// Gives the terminal back to its line discipline around the console prompt
// of a fault before the session is ready (the terminal manager); either
// may be null.
void os_on_console(void (*suspend)(), void (*resume)());

// Logs a fault the session goes on from without showing it: the activity
// log gets "Kivo System Error (module:line) - text", and the session keeps
// it (os_first_sys_err). os_fault logs through it.
void os_log_fault(const char* module, int line, const char* text);
// The first fault reported in this session as its log line names it
// ("Kivo System Error (module:line) - text"); empty while there was none.
// A session that goes on after a fault still ends as failed.
const std::string& os_first_sys_err();

// Keeps a copy of the running process's invocation record for fault reports
// and stack dumps; a process type of 255 is kept as 1.
void os_err_set_invoc(const uint8_t* invoc);
// The kept copy (148 bytes).
const uint8_t* os_invoc();

// The error block that "SHOW CASSERT" reads and writes (docs/formats/os-syserr.md).
inline constexpr int kSysErrSize = 1088;
enum SysErrOffset : int {
  SYSERR_STATUS = 0,   // u32, set by the showing process
  SYSERR_LINE = 4,     // u32
  SYSERR_MODULE = 8,   // 20 characters, blank-filled
  SYSERR_TEXT = 28,    // 1024 characters, blank-filled
  SYSERR_AP = 1052,    // 3
  SYSERR_VER = 1055,   // 2
  SYSERR_TYPE = 1057,  // 1 byte
  SYSERR_NAME = 1058,  // 30
};
inline constexpr uint32_t kSysErrCancel = 278;  // status: cancel the current process

// Fills an error block from a module, line, fault text and invocation record.
void os_syserr_encode(uint8_t* block, const char* module, int line, const char* text, const uint8_t* invoc);
// Runtime subroutines RT_GET_SYSERR and RT_PUT_SYSERR: copy the session's
// error block out to / in from a caller's 1088-byte buffer.
void rt_get_syserr(uint8_t* out);
void rt_put_syserr(const uint8_t* in);

// ---------------------------------------------------------------------------
// Environment files

// Loads kivo.env of the data directory, kivo.env of the home directory, then
// the two-dash arguments.
void os_load_env(int argc, char** argv);
// Loads one environment file, each line read whole whatever its length; a
// missing file is skipped silently. A start reads each file once (a
// second include of it is skipped with a message), at most
// kEnvFileMaxBytes of it, and no include nested deeper than
// kEnvIncludeDepth (told once).
void os_load_env_fi(const char* path);
void load_env_fi(const char* path);
inline constexpr int kEnvIncludeDepth = 16;  // nested "include=" files at most
inline constexpr size_t kEnvFileMaxBytes = 256 * 1024;  // read of one environment file at most

[[noreturn]] void os_logout();

// The session clock: the local time value (foundation/internal/ssunix.h) shifted by
// the fake-time offset.
void os_kivo_time(uint8_t* out);
// Sets the fake-time offset so that the clock reads `universal` (16 digits
// "CCYYMMDDhhmmssth") now; null or empty clears it. 0 after reporting a
// value that is no date (the offset stays 0). Start-up passes KIVO_FAKE_TIME.
int os_set_fake_time(const char* universal);
// The session user's name (ss_uid).
int os_uid(TextDesc* out);


// The background session name (8 characters, blanks = none) of option "s".
const char* os_session_name();
void os_set_session_name(const char* name);

// Environment records of OS_GET_ENV_VARS (docs/formats/env-record.md).
inline constexpr int kEnvRecSize = 518;
enum EnvRecOffset : int { ENVREC_NAME_LEN = 0, ENVREC_VALUE_LEN = 4, ENVREC_NAME = 8, ENVREC_VALUE = 263 };
void os_env_record(uint8_t* rec, const char* name, size_t name_len, const char* value, size_t value_len);
// OS_GET_ENV_VARS: one record per environment variable, written through
// the record output of runtime subroutines (foundation/internal/recout.h), leaving
// out those whose text begins with "$SYSUID", the system's secret settings
// (secret_settings.h) and KIVO_ settings whose names carry a password or
// key (alog_secret_variable); returns the number of records written.
int os_get_env_vars(uint32_t arb);

// ---------------------------------------------------------------------------
// Variable references "$(name)" in templates

// A variable table: slots of "name=value"; the first empty slot ends it.
using EnvTable = std::vector<std::string>;
// Stores name=value in a slot; the value is cut to `width` characters and
// loses its trailing blanks. The table grows to hold the slot.
void os_add_to_env(EnvTable& table, size_t slot, const char* name, const char* value, size_t width);
// The table's value of `name`, else the environment's, else null.
const char* findenv(const char* name, const EnvTable* table);
// Expands n characters of tmpl into out (capacity *cap bytes). Returns 1
// when it fitted (*cap = length used, NUL included); 0 when it did not (*cap
// = length needed) or when a reference lacks its ")" (*cap = 0). A "$" not
// followed by "(" is copied as it stands.
int os_expand(char* out, const char* tmpl, uint32_t* cap, size_t n, const EnvTable* table);
// Expands a text with the session's variables; null when a reference lacks
// its ")". The result is valid until the next call.
const char* os_expand_str(const char* text);
// os_expand_str of an environment variable's value; null when it is unset.
const char* os_expand_env(const char* name);
// Removes every blank of a NUL-terminated text; returns the new length + 1.
int trim_blanks(char* text);

// The USER record of the session user, once it is known (504 bytes; null
// before). Authentication sets it.
void os_set_user_record(const uint8_t* dusr);
const uint8_t* os_user_record();
