// Session start-up, main loop and shutdown.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int kUserRecSize = 504;

// The executable's entry point; returns the exit status.
int bi_main(int argc, char** argv);

// Fills dusr with the session user's record and sets *admin; returns 1
// when the user is authenticated (ss_authenticate) and known (get_uid).
int bi_authenticate(uint8_t* dusr, int* admin);
// Reads the USER record of the session user into `user`: 1 when the user
// is known, or the USER file does not exist yet or holds no record (then
// *admin is 1); 0 for an unknown user or an unreadable USER file.
int get_uid(uint8_t* user, int* admin);

[[noreturn]] void startup_err(int status, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Session hooks and first run.
int chk_install();
void load_dir_proc(void*);
void do_keaterm_startup();
void do_set_acl_mode();
uint32_t do_global_startup();
void do_global_shutdown();
void do_keaterm_shutdown();
void close_usage_log();
