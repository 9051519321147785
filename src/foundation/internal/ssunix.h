// Unix services of the session: fatal signals and stack dumps, the data
// directory, file paths from PATH blocks and templates, time and terminal id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "foundation/internal/com.h"
#include "foundation/internal/os.h"

inline constexpr const char* kEngineVersion = "5.4.4b";

// ---------------------------------------------------------------------------
// Start-up, signals and the system-service trace

// Installs the signal handling, opens the trace, arms the fatal-signal
// handler, reads KIVO_0SA_PATH and KIVO_426_TMP_NAMES. Returns 1.
int ss_unix_init();
// The handler of SIGBUS and SIGSEGV: a stack dump, then the current scope
// level ends with INVOC_FATAL; a second fault before re-arming aborts.
void signal_handler(int sig);
// Arms the fatal-signal handler again after a caught fault.
void ss_reset_sig_handler();

// What the layers above add to these services, set by their install
// functions so that this layer never names them; either may be null.
// `suspend` gives the terminal back before an unrecoverable signal ends
// the session (the window manager); `database` finds the DATABASE record
// of a database id for the "ver" of a path template (the process runtime).
void ss_on_suspend(void (*suspend)());
void ss_on_database(const uint8_t* (*database)(const char* db));
// 1 while the handler may unwind.
extern volatile uint8_t sig_handler_ready;
// Appends a stack dump to the file KIVO_STK_FILE (when set).
void print_stack_dump();
// Writes a trace line when KIVO_SS_LOG is open and the mask meets KIVO_SS_CODE.
void dbg_log(uint32_t mask, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// A program a child process runs, made ready before the fork (the child
// only execs): its argument vector and its environment, which is the
// session's own without the secret settings (foundation/internal/secret_settings.h).
// Every child the session starts gets its environment from here.
class SsChildExec {
 public:
  explicit SsChildExec(std::vector<std::string> argv);
  // In the forked child: replaces the process image by argv[0]; returns
  // only when that fails (errno tells why).
  void exec() const;
  // Starts argv[0] as a new process without a shell (posix_spawn): 0 with
  // its id in *pid, else the error number.
  int spawn(pid_t* pid) const;

 private:
  std::vector<std::string> args_, env_;
  std::vector<char*> argv_, envp_;
};
// A shell command (/bin/sh -c) fed through a pipe to its standard input:
// the stream to write, and the child's id in *pid; null when it cannot be
// started. ss_pipe_close closes the stream and waits for the child.
FILE* ss_pipe_open(const char* cmd, pid_t* pid);
int ss_pipe_close(FILE* stream, pid_t pid);

// Opens a log or dump file the session writes, creating it private
// (0600): appending, or truncated. The descriptor, or -1 (also when the
// name is a symbolic link: it is not followed).
int ss_open_private(const char* path, bool append);
// The same as a stream, or null.
FILE* ss_fopen_private(const char* path, bool append);
// Makes a new file private to the effective user (0600), opened with
// `access` (O_WRONLY or O_RDWR): never over an existing file and never
// through a symbolic link. The descriptor, or -1 with errno.
int ss_create_private(const char* path, int access);
// A stream closed when it goes out of scope.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;
// ss_fopen_private as the real user of the session: a set-user-id program
// does not lend its rights to a log someone names.
FILE* ss_fopen_private_as_user(const char* path, bool append);
// The real user's rights while it lives (the effective user id set back
// after): for files and directories made where someone else chose.
class SsAsRealUser {
 public:
  SsAsRealUser();
  ~SsAsRealUser();
  SsAsRealUser(const SsAsRealUser&) = delete;
  SsAsRealUser& operator=(const SsAsRealUser&) = delete;

 private:
  uid_t euid_;
  bool switched_;
};
// Makes the directory (and those above it that are missing) private to the
// effective user, 0700, and checks the one there: "" when it is a directory
// of that user, not a symbolic link, closed to group and others; else why
// it cannot be used.
std::string ss_private_dir(const std::string& dir);
// The machine's node name.
std::string ss_node_name();
// A child copy of the process aborts, leaving a core image of this state;
// the caller goes on.
void ss_core_child();
// Long name of a process type for dumps ("bad" outside 1..18).
const char* ss_proc_type_name(unsigned type);

// The local broken-down time at start-up, for the time conversion.
const struct tm& ss_startup_time();

// ---------------------------------------------------------------------------
// Time values, the user and the terminal

// A time value is 8 bytes: u32 day number (the Unix day + kTimeDayBase) and
// u32 hundredths of a second since local midnight.
inline constexpr int64_t kTimeDayBase = 719159;
inline constexpr uint32_t kHundredthsPerDay = 8640000;
// Writes the time value of now (local time).
void ss_time(uint8_t* out);
// The time value of a platform time (seconds since the Unix epoch and
// microseconds); the seconds become local seconds in place.
void ss_convert_systime(uint8_t* out, int64_t* seconds, long micros);
// Writes a time value as 16 digits "CCYYMMDDhhmmssth" (not terminated);
// 1, or 0 after reporting a value that is no date.
int ss_host_time(char* out, const uint8_t* time);
// Reads 16 digits "CCYYMMDDhhmmssth" into a time value; 0 when the text is
// no valid date and time.
int ss_parse_host_time(uint8_t* out, const char* text);
// The terminal of standard input (empty when it is no terminal).
void ss_trm_id(TextDesc* out);
// The user name: "$SYSUID" when set, else the login name of the real user;
// 0 (out unchanged) when the password database has no entry.
int ss_uid(TextDesc* out);
// 1 when the session user is authenticated: no "$SYSUID" (the login is the
// authentication), or "$SYSUIDP" equal to the user's stored password or
// beginning with the pre-authentication marker (KIVO_PREAUTH_MARKER).
// "$SYSUIDP" is read on the first call and removed from the environment.
int ss_authenticate();
// 1 when `password` (len bytes) is the stored password of the USER record
// named `user`; 0 for an unknown user, a user without a password or
// another password alike. Compared in constant time.
int ss_check_password(const char* user, const char* password, size_t len);
// The pre-authentication marker a connection broker hands an engine as
// "$SYSUIDP" for a user it authenticated (KIVO_PREAUTH_MARKER).
std::string ss_preauth_marker();
// Start-up: takes "$SYSUIDP" for ss_authenticate and removes it and the
// password setting KIVO_PSWD from the environment, read or not, so that
// no command the session starts and no application code sees them.
void ss_take_secrets();

// ---------------------------------------------------------------------------
// The image and the data directory

// The image name from the program name (searched in PATH when it has no
// "/") and the data directory: ZIVUVARO, else "data" beside the image.
void ss_find_image(const char* argv0, std::string* image, std::string* data);
// Sets the image name and com's data directory; aux and third come back
// empty. Returns 1.
int ss_zuv_path(const char* argv0, TextDesc* aux, TextDesc* data, TextDesc* third);
const std::string& ss_image_name();

// ---------------------------------------------------------------------------
// PATH blocks and paths (PATH block: docs/formats/path-block.md)

inline constexpr int kPathSize = 28;
enum PathOffset : int {
  PATH_TMP = 0,       // u32 temporary-file number, 0 = permanent
  PATH_AP = 4,        // 3
  PATH_VER = 7,       // 2
  PATH_FILE = 9,      // 8
  PATH_DB = 17,       // 3
  PATH_SRC_AP = 20,   // 3
  PATH_SRC_VER = 23,  // 2
  PATH_TYPE = 25,     // 1 byte
  PATH_PAD = 26,      // 2 blanks
};
enum : uint8_t {
  PATH_DATA = 1,
  PATH_STRUCT = 2,
  PATH_EM = 3,
  PATH_DBG = 4,
  PATH_PORTDATA = 5,
  PATH_PRINT = 6,
  PATH_SESS = 7,
  PATH_NEWDATA = 8,
  PATH_RESOURCE = 9,
};
// Directory name of a path type; "" for an unknown type.
const char* ss_path_type_dir(uint8_t type);
// Fills a PATH block (text fields blank-filled).
void ss_path_block(uint8_t* path, uint32_t tmp, const char* ap, const char* ver, const char* file, const char* db,
                   const char* src_ap, const char* src_ver, uint8_t type);

// Directory record (DSYSDIR) and system-defaults record (DSYSDFLT) fields.
inline constexpr int kDirTemplate = 52;       // 256 characters
inline constexpr int kDfltTemplate = 33;      // 256 characters
inline constexpr int kDfltFmsControls = 289;  // 256 characters, may hold "EM=dir;"
inline constexpr int kPathMax = 256;          // a built path, NUL included

// True when n bytes of a name may be one part of a path: no "/", no NUL,
// no leading ".".
bool ss_path_part_ok(const char* s, size_t n);

// The operating-system path of a file: its length counts the NUL. Null when
// a template does not expand, the path would not fit, or a part of the PATH
// block is not a plain name. Valid until the next call. aux is not read.
const TextDesc* ss_bld_path(const uint8_t* path, const TextDesc* aux, const TextDesc* root, const uint8_t* dir,
                            const uint8_t* dflt);
// Expands a path template with the path table into out (text owned by the
// module until the next call); null after reporting a bad template.
const TextDesc* expand_env(TextDesc* out, const char* tmpl, size_t n, const uint8_t* path, std::string_view root);
// Creates every missing directory of path up to its last "/" with `mode`
// (before the creation mask); 1, or 0 when one cannot be made. Directories
// that are there already keep their modes.
int ss_make_path(const char* path, mode_t mode = 0777);

// Builds the session's variable table (through os_init2).
int ss_init2();
const EnvTable& ss_env();
// Root of the system-administration files: KIVO_0SA_PATH, else the data
// directory.
std::string ss_sa_root();
bool ss_short_tmp_names();
