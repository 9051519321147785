// Processes, submission and host queries of the Unix layer: running a
// command and waiting for it, handing a process to the background through
// the submit script, and the lists of printers, users and data sources
// that runtime subroutines write into a caller's file (foundation/internal/recout.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Runs a command line through the shell and waits; `params` are the
// shell's positional parameters ($1...). Always 1; *status is the exit
// status (0..255), 128 + the signal of a killed command, 256 + the signal
// of a stopped one, or -1 when the shell could not be run.
int ss_spawn(const char* cmd, size_t n, int* status, const std::vector<std::string>& params = {});
inline int os_spawn(const char* cmd, size_t n, int* status, const std::vector<std::string>& params = {}) {
  return ss_spawn(cmd, n, status, params);
}

// Fields of the predefined-field record that a submission reads.
enum PdfSubmitOffset : int {
  PDF_SUBMIT_MODE = 629,  // signed byte, -1..4
  PDF_NOTIFY = 631,       // character: blank, "1" yes, other no
  PDF_START = 632,        // time value; day -1 = none
  PDF_PRIORITY = 640,     // 10 characters
  PDF_QUEUE = 650,        // 10 characters
  PDF_OPTIONS = 998,      // 256 characters
};
inline constexpr int kPdfSubmitEnd = PDF_OPTIONS + 256;
inline constexpr int kUserRecName = 3;  // USER record: login name, 80 characters

// The argument vector of a submission: the script (KIVO_BG_SCRIPT, else
// "kivo_submit", in the data directory), then one argument per setting:
// -image=, -session= (all 8 characters), -mode=, -notify=, -date=,
// -priority=, -queue=, -user=, -kivouser=, -options= (these five without
// trailing blanks). `dusr` is the session's USER record or null.
std::vector<std::string> ss_submit_args(const char* session, const uint8_t* pdf, const uint8_t* dusr);
// Starts the submit script with those arguments (never through a shell)
// and waits for it; its wait status as system() gives it, -1 when it could
// not be started.
int ss_submit(const char* session, const uint8_t* pdf, const uint8_t* dusr);
int os_submit(const char* session, const uint8_t* pdf);

// With a client connection, gives the client a chance to interrupt and
// ends the process with exit status 9 when the client is gone; 1.
int ss_yield();
// What the client protocol does for ss_yield: look for the client's
// interrupt, then ask whether the client is still there (0 = gone). The
// client protocol sets them at start-up (screen_install), so that this
// layer never names it; without them a yield asks nothing.
struct SsClientHooks {
  void (*check_interrupt)();
  int (*ping)();
};
void ss_on_client(const SsClientHooks& hooks);
void ss_sleep(unsigned seconds);
// The platform's text for an error number.
const char* ss_msg(int err);
// 10 the image name, 11 the process id, 12 "background" for a detached
// session or the terminal id; any other code the previous answer.
std::string_view os_info(int code);
inline std::string_view ss_info(int code) { return os_info(code); }
// type "LINUX" and the node name; the reserved texts empty. 1, or 0 with
// all four empty when the node name cannot be read.
int ss_host_info(std::string* reserved1, std::string* reserved2, std::string* type, std::string* name);

// Printer record: name (80, blank-filled) and two fields of 255 blanks.
inline constexpr int kPrinterRecSize = 590;
void ss_printer_record(uint8_t* rec, std::string_view name);
// User record: login name (80), full name (255), "1" when the password
// field begins with "*", else "0".
inline constexpr int kUserListRecSize = 336;
void ss_user_record(uint8_t* rec, std::string_view login, std::string_view full_name, std::string_view password);

// SS_GET_PRINTERS: one record per printer of the printcap file; the count.
int ss_get_printers(uint32_t arb);
int ss_get_printers_from(const char* printcap, uint32_t arb);
// SS_GET_USERS: one record per entry of the password database; the count.
int ss_get_users(uint32_t arb);
// SS_GET_DATA_SOURCES: writes nothing; 0.
int ss_get_data_sources();
