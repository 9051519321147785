// Log channels: named by an environment variable whose value is the target
// (a file, "name+" to append, "-" for standard output, "|command" for a
// pipe, "name.dat" for an indexed log), filtered by a mask variable.
#pragma once

#include <cstddef>
#include <cstdint>

struct AlogChannel;

// Kinds of channel.
enum : uint32_t { ALOG_FILE = 0, ALOG_COMPRESSED = 1, ALOG_PIPE = 2, ALOG_EVENTLOG = 4, ALOG_INDEXED = 5 };

// Arranges the exit clean-up; called once at start-up before any channel.
void alog_module_init();
// The channel named by the variable `var` (its value expanded with the
// session's variables); null when the variable is unset or the target cannot
// be opened. The mask is the value of `mask_var` when set, else `dflt`.
AlogChannel* alog_init(const char* var, const char* mask_var, uint32_t dflt);
// The channel of a target name; the existing one when the name is open.
AlogChannel* alog_file(const char* name, const char* mask_var, uint32_t dflt);
// alog_init as the real user of the session: a set-user-id program does
// not lend its rights to the file or pipe a variable names.
AlogChannel* alog_init_as_user(const char* var, const char* mask_var, uint32_t dflt);
// An indexed channel over a file the caller opened and keeps; null when
// either argument is 0.
AlogChannel* alog_init_arb(uint32_t arb, uint32_t mask);
// Allows indexed log files from now on and creates those still waiting.
void alog_open_kivoio();
// 1 when the channel exists and its mask shares a bit with `bits`.
int alog_logging(const AlogChannel* ch, uint32_t bits);
void alog_log(AlogChannel* ch, uint32_t bits, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void alog_hex(AlogChannel* ch, uint32_t bits, const char* title, const void* buf, size_t len);
// Writes the process environment, leaving out every variable that carries a
// password or a user's credentials.
void alog_env(AlogChannel* ch);
void alog_close(AlogChannel* ch);

// Channel fields for callers and tests.
uint32_t alog_kind(const AlogChannel* ch);
uint32_t alog_mask(const AlogChannel* ch);
const char* alog_name(const AlogChannel* ch);

// 32-bit handles of channels, for fixed layouts (com_usage_log): 0 = none.
uint32_t alog_handle(AlogChannel* ch);
AlogChannel* alog_channel(uint32_t handle);

// The text of the pending screen warning a channel left in com_pend_warn.
const char* alog_pend_warn_text(uint32_t handle);

// Seam for indexed logs (kind 5): creates the "0SA" file of an 8-character
// name and returns its handle (0 on failure); writes one record. The file
// manager attaches these; until it does, indexed channels stay silent.
using AlogCreateFn = uint32_t (*)(const char* name8);
using AlogWriteFn = void (*)(uint32_t arb, const char* rec, size_t len);
using AlogCloseFn = void (*)(uint32_t arb);
void alog_set_indexed_io(AlogCreateFn create, AlogWriteFn write, AlogCloseFn close);

// Formats one indexed-log record (without its line end) into out; returns
// its length. stamp16 is the 16-digit time stamp, used when mask has bit 31.
size_t alog_indexed_record(char* out, size_t cap, uint32_t mask, int pid, uint32_t seq, const char* stamp16,
                           long mem_in_use, const char* text);

// True for a NAME=value entry whose variable carries a password, a key or a
// user's credentials: the system's secret settings (secret_settings.h),
// "$SYSUID..." and names with PASS, PWD, SECRET, TOKEN, CREDENTIAL; such
// values never reach a log.
bool alog_secret_variable(const char* entry);
