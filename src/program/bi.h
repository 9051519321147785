// Session start-up, main loop and shutdown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/codes.h"  // the system parameter record

inline constexpr int kUserRecSize = 504;

// The executable's entry point: sets the hooks (program_install), then
// runs the session (bi_run); returns the exit status.
int bi_main(int argc, char** argv);
// The session once the hooks are set: the command line, start-up, the
// main loop and shutdown; returns the exit status.
int bi_run(int argc, char** argv);

// Sets every hook a lower layer offers to a higher one: each folder's
// install function, lowest layer first. bi_main calls it before anything
// runs; so do the tests, the benchmarks and the tools.
void program_install();

// Fills dusr with the session user's record and sets *admin; returns 1
// when the user is authenticated (ss_authenticate) and known (get_uid).
int bi_authenticate(uint8_t* dusr, int* admin);
// Reads the USER record of the session user into `user`: 1 when the user
// is known, or the USER file does not exist yet or holds no record (then
// *admin is 1); 0 for an unknown user or an unreadable USER file.
int get_uid(uint8_t* user, int* admin);

// The USER file through the file manager (the session's ut_read_user
// reader once the file manager runs): a file that does not exist is
// UT_USR_NO_FILE, one that exists but cannot be opened or read
// UT_USR_UNREADABLE.
int bi_user_reader(const char* user_id, const char* name, size_t name_len, uint8_t* record);

// Exit statuses of the executable besides the result words of a run: an
// option or value that cannot serve (no session starts), and a start-up
// that failed before any process ran.
inline constexpr int kExitBadOption = 2;
inline constexpr int kExitStartupFailure = 1;
// The link to the graphical client was lost for good (it did not come back
// within KIVO_PIPE_TIMEOUT): the status of a broken link's end (-1).
inline constexpr int kExitLinkLost = 255;

// Prints "KIVO Startup Failure: " and the message and ends the process
// with `status`, or kExitStartupFailure for 0.
[[noreturn]] void startup_err(int status, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Session hooks, resident processes and first run.
inline constexpr int kApplRecSize = 324;

// 1 when this start was the installation's first (INSTALL has run), else 0.
int chk_install();
// Fills one APPL record of a system application.
void init_dap(uint8_t* rec, const char* ap, const char* ver, const char* desc);
// The APPL file as the first run uses it: open (created when missing; 1, or
// 0 with a file-manager status), whether it holds a record, write one
// record (0 when it exists), close.
struct ApplStore {
  int (*open)(uint32_t* status);
  int (*has_records)();
  int (*write)(const uint8_t* rec);
  void (*close)();
};
// Puts the store chk_install uses; null restores the default (the APPL
// file through the file manager).
void chk_install_set_store(const ApplStore* store);
// The store of the APPL file through the file manager, as a file of `kind`.
const ApplStore* appl_file_store(uint8_t kind);

// Runs "0LA" hook `name` at a level of its own; its result, or 1 when the
// session runs no hooks (detached, or a user who failed authentication).
uint32_t do_global_subr(const char* name);
uint32_t do_global_startup();
void do_global_shutdown();
void do_keaterm_startup();
void do_keaterm_shutdown();
void do_set_acl_mode();
void load_dir_proc(void*);
void load_std_proc();
void close_usage_log();
// The result word of a start process `invoc` in words, message texts in
// the session's language.
std::string bi_result_words(uint32_t result, const uint8_t* invoc);
