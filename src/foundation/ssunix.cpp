// Unix services: fatal signals and stack dumps, the system-service trace,
// the image name and data directory, and file paths from PATH blocks and
// path templates (PATH block: docs/formats/path-block.md).
//
// Invariants: sig_handler_ready is 1 from start-up until the first fatal
// signal unwinds, and 1 again only through ss_reset_sig_handler; the handler
// never throws (it leaves through scope_signal_jump); a built path never
// holds a part of its PATH block that contains "/" or NUL or begins with
// "."; a path longer than kPathMax - 1 characters is refused, never cut.
#include "foundation/internal/ssunix.h"

#include <execinfo.h>
#include <openssl/crypto.h>
#include <pwd.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "foundation/coding.h"
#include "foundation/internal/syserr.h"
#include "foundation/internal/ut_crypt.h"
#include "foundation/internal/os.h"
#include "foundation/internal/osfatal.h"
#include "foundation/internal/scope.h"
#include "foundation/internal/secret_settings.h"
#include "foundation/internal/invoc.h"
#include "foundation/internal/ssunix_state.h"

using namespace ssunix_state;

// Handles fatal signals for the process and supplies the runtime's Unix services: private files,
// child processes, time values, credentials, the image name and file paths. ss_unix_init comes
// first; it installs the handler, opens the trace and reads the settings that later calls find in
// file-level variables. On a fatal signal the handler writes the stack dump, then either jumps
// back to the running scope level or ends the process, and the flag declared here chooses between
// the two. Paths start from a PATH block, whose names are checked before ss_bld_path joins them or
// expand_env puts them into a template. The state is shared by all callers and has no locking.
volatile uint8_t sig_handler_ready;

namespace ssunix_state {
// The hooks of the layers above (ssunix.h: ss_on_suspend, ss_on_database).
struct {
  // Called on the handler's way out of the process, after the fault is reported and before the
  // abort; null is skipped.
  void (*suspend)();
  // Takes a database name without trailing blanks and gives its record, of which expand_env reads
  // bytes 6 and 7 as the version. With no hook, or a null record, the version stays empty.
  const uint8_t* (*database)(const char* db);
} g_hooks{};
}  // namespace

// One function is held at a time: a later call replaces the earlier one, and null removes it.
void ss_on_suspend(void (*suspend)()) { g_hooks.suspend = suspend; }
void ss_on_database(const uint8_t* (*database)(const char* db)) { g_hooks.database = database; }

namespace ssunix_state {
std::string g_image;
std::string g_data_path;
std::string g_trm_id;
std::string g_sa_root;  // KIVO_0SA_PATH at start-up, "" = the data directory
bool g_short_tmp;
// Null means no trace, and dbg_log then returns at once.
FILE* g_ss_log;
// The message classes dbg_log lets through, one per bit; zero silences the trace even when the log
// is open.
uint32_t g_ss_mask;
tm g_startup{};
EnvTable g_ss_env;

// Indexed by the path type, 0 to 9. ss_path_type_dir has the same bound written as a number, so a
// new entry needs that changed too.
const char* const kPathTypeDirs[] = {"",         "Data",  "Struct", "Em",      "Dbg",
                                     "Portdata", "Print", "Sess",   "Newdata", "Resource"};

// Indexed by process type. ss_proc_type_name accepts 1 to 18 and says "bad" for the rest, so entry
// 0 just keeps the numbers in step.
const char* const kProcTypeNames[] = {"INVALID", "MENU",     "INPUT",   "OUTPUT", "ACTION",      "QUERY", "SUBROUTINE",
                                      "UPDATE",  "JOB",      "INQUIRY", "STATUS", "DISPOSITION", "FILE",  "WRKFLD",
                                      "APPARM",  "RESOURCE", "PROCESS", "DOMAIN", "TBLSRC"};

std::string local_time_text() {
  time_t now = time(nullptr);
  char buf[64];
  tm t{};
  localtime_r(&now, &t);
  // The fallback is a bare new line, so a caller that strips or relies on the final new line need
  // not tell the cases apart.
  if (asctime_r(&t, buf) == nullptr) return "\n";
  return buf;  // ends with its own new line
}

void write_all(int fd, const char* s, size_t n) {
  while (n > 0) {
    // A write may take part of the bytes, so the loop goes on from where it stopped. A result of
    // zero or less ends it, and the caller is not told.
    ssize_t w = write(fd, s, n);
    if (w <= 0) return;
    s += w;
    n -= size_t(w);
  }
}

void fd_printf(int fd, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void fd_printf(int fd, const char* fmt, ...) {
  char buf[1400];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  // vsnprintf returns the length the whole text would have had. Text of 1400 bytes or more is
  // therefore written as its first 1399, leaving out the NUL.
  if (n > 0) write_all(fd, buf, size_t(n) < sizeof buf ? size_t(n) : sizeof buf - 1);
}

void no_core_image() {
  // Soft and hard limit both become zero, so a following abort leaves no core file.
  rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
}
}  // namespace

// ---------------------------------------------------------------------------
// Start-up, signals and the trace

int ss_unix_init() {
  time_t now = time(nullptr);
  // localtime_r is not required to read TZ by itself, so the zone is set up first.
  tzset();
  localtime_r(&now, &g_startup);
  // Writing to a pipe whose reader has gone then fails with EPIPE instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
  struct sigaction sa {};
  sa.sa_handler = signal_handler;
  sigemptyset(&sa.sa_mask);
  // Without SA_NODEFER the signal stays blocked while its handler runs, which is why
  // signal_handler unblocks it before it jumps.
  sa.sa_flags = 0;
  sigaction(SIGBUS, &sa, nullptr);
  sigaction(SIGSEGV, &sa, nullptr);
  // The first backtrace loads the unwinder; do it now, not in a handler.
  void* frames[2];
  backtrace(frames, 2);
  if (const char* f = std::getenv("KIVO_SS_LOG")) {
    // A second call starts the trace afresh: the old stream is closed and the file opened below is
    // truncated.
    if (g_ss_log) std::fclose(g_ss_log);
    int fd = ss_open_private(f, false);
    g_ss_log = fd >= 0 ? fdopen(fd, "w") : nullptr;
  }
  // Base 0 takes the radix from the text: "16", "0x10" and "020" all give the mask 16.
  if (const char* m = std::getenv("KIVO_SS_CODE")) g_ss_mask = uint32_t(std::strtoul(m, nullptr, 0));
  // From here a fatal signal may unwind to a scope level.
  sig_handler_ready = 1;
  if (const char* sa_root = std::getenv("KIVO_0SA_PATH")) g_sa_root = sa_root;
  // Being set is what counts; an empty value turns the short names on as well.
  g_short_tmp = std::getenv("KIVO_426_TMP_NAMES") != nullptr;
  return 1;
}

// signal_handler clears the flag before it unwinds. Until this call sets it again, the next fatal
// signal ends the process instead of the level.
void ss_reset_sig_handler() { sig_handler_ready = 1; }

int ss_open_private(const char* path, bool append) {
  // A symbolic link in the log's place is refused, not followed: the log
  // never writes (or truncates) a file someone else pointed it at.
  return open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (append ? O_APPEND : O_TRUNC), 0600);
}

int ss_create_private(const char* path, int access) {
  // O_EXCL makes an existing name fail with EEXIST. os_get_print_file depends on that code to go
  // on to the next number.
  return open(path, access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

FILE* ss_fopen_private(const char* path, bool append) {
  int fd = ss_open_private(path, append);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, append ? "a" : "w");
  // fdopen takes over the descriptor only when it succeeds; after a failure it is still ours to
  // close.
  if (f == nullptr) close(fd);
  return f;
}

// Prepares everything execve needs while allocation is still allowed, so that a forked child has
// only to make the call. The child's environment is a copy of ours without the variables
// secret_setting names.
SsChildExec::SsChildExec(std::vector<std::string> argv) : args_(std::move(argv)) {
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const char* eq = std::strchr(*e, '=');
    // An entry without "=" is judged by its whole text.
    std::string_view name(*e, eq != nullptr ? size_t(eq - *e) : std::strlen(*e));
    if (!secret_setting(name)) env_.emplace_back(*e);
  }
  // The pointers are taken once both string lists are complete. Adding a string later could move
  // the others and leave these pointers dangling.
  for (std::string& a : args_) argv_.push_back(a.data());
  argv_.push_back(nullptr);
  for (std::string& e : env_) envp_.push_back(e.data());
  envp_.push_back(nullptr);
}

// Comes back only when there was nothing to run or execve failed. PATH is not searched, so the
// first argument has to be a path.
void SsChildExec::exec() const {
  if (!args_.empty()) execve(argv_[0], argv_.data(), envp_.data());
}

// Returns 0 or an error number directly, as posix_spawn does; errno is not the place to look.
int SsChildExec::spawn(pid_t* pid) const {
  if (args_.empty()) return EINVAL;
  return posix_spawn(pid, argv_[0], nullptr, nullptr, argv_.data(), envp_.data());
}

FILE* ss_pipe_open(const char* cmd, pid_t* pid) {
  // Built before the fork, so the child does no more than dup2, exec and _exit.
  SsChildExec prog({"/bin/sh", "-c", cmd});
  int fds[2];
  // Both ends close on exec. The copy dup2 makes on standard input does not carry the flag, and as
  // the shell holds no write end, it sees end of input once ours is closed.
  if (pipe2(fds, O_CLOEXEC) != 0) return nullptr;
  pid_t child = fork();
  if (child == 0) {
    if (dup2(fds[0], STDIN_FILENO) >= 0) prog.exec();
    // _exit leaves the stdio buffers copied from the parent unflushed; exit would write them a
    // second time. 127 is the shell's usual status for a command that could not be run.
    _exit(127);
  }
  close(fds[0]);
  // A failed fork gives -1 and takes the same clean-up below as a failed fdopen.
  FILE* f = child > 0 ? fdopen(fds[1], "w") : nullptr;
  if (f == nullptr) {
    // The write end closes before the wait; a shell still reading its input would otherwise keep
    // us waiting.
    close(fds[1]);
    if (child > 0) ss_pipe_close(nullptr, child);
    return nullptr;
  }
  *pid = child;
  // The caller owns the stream and the child, and hands both to ss_pipe_close.
  return f;
}

// Closing the stream first flushes it and gives the child its end of input; only then can the wait
// be expected to finish. The result is the raw wait status, so an exit code of 1 comes back as 256
// on Linux; -1 means the wait failed.
int ss_pipe_close(FILE* stream, pid_t pid) {
  if (stream != nullptr) std::fclose(stream);
  int st = 0;
  pid_t w;
  while ((w = waitpid(pid, &st, 0)) < 0 && errno == EINTR) {
  }
  return w == pid ? st : -1;
}

FILE* ss_fopen_private_as_user(const char* path, bool append) {
  // Lives until the return, so the file is opened with the real user's rights and the effective id
  // is back before the caller gets the stream.
  SsAsRealUser as_user;
  return ss_fopen_private(path, append);
}

// switched_ is true only when the two ids differ and the change succeeded, so the destructor
// undoes nothing that was not done.
SsAsRealUser::SsAsRealUser() : euid_(geteuid()), switched_(euid_ != getuid() && seteuid(getuid()) == 0) {}
SsAsRealUser::~SsAsRealUser() {
  if (switched_) (void)!seteuid(euid_);
}

// Returns an empty string when the directory may be used, otherwise the reason for refusing it. An
// existing directory is not repaired: a wrong owner or mode is reported.
std::string ss_private_dir(const std::string& dir) {
  if (dir.empty()) return "no directory named";
  // The added slash matters: ss_make_path creates what stands before a slash, and would leave out
  // the last name.
  if (!ss_make_path((dir + "/").c_str(), 0700)) return dir + ": " + std::strerror(errno);
  struct stat st {};
  // lstat looks at the name itself; stat would follow a link and the next test could never be
  // true.
  if (lstat(dir.c_str(), &st) != 0) return dir + ": " + std::strerror(errno);
  if (S_ISLNK(st.st_mode)) return dir + " is a symbolic link";
  if (!S_ISDIR(st.st_mode)) return dir + " is not a directory";
  if (st.st_uid != geteuid()) return dir + " is owned by another user";
  // The mask keeps the group and other bits: 0700 leaves 0 and passes, 0750 leaves 050 and is
  // refused.
  if ((st.st_mode & 077) != 0) return dir + " is open to group or others (mode must be 0700)";
  return "";
}

std::string ss_node_name() {
  utsname u{};
  return uname(&u) == 0 ? u.nodename : "";
}

// The image is taken from a forked copy, so the parent can still unwind its level and go on.
void ss_core_child() {
  pid_t pid = fork();
  // Returns in the parent, and also when the fork failed; the handler then continues without an
  // image.
  if (pid != 0) return;
  if (seteuid(getuid()) != 0) {
    // The image is then written with the rights the process has.
  }
  signal(SIGABRT, SIG_DFL);
  raise(SIGABRT);
  // Reached only if the raise did not end the child. 134 is 128 plus 6, what a shell reports for
  // SIGABRT.
  _exit(134);
}

const char* ss_proc_type_name(unsigned type) { return type <= 18 && type >= 1 ? kProcTypeNames[type] : "bad"; }

// Has two ways out. With the flag set and a level running it jumps into that level's MARK with
// INVOC_FATAL; otherwise it reports the fault, lets the suspend hook run and aborts. The dump
// comes first because the jump abandons the frames it shows.
void signal_handler(int sig) {
  int saved_errno = errno;
  if (os_dump_ok) ss_core_child();  // a core image only when asked for
  print_stack_dump();
  if (sig_handler_ready && scope_signal_target()) {
    if (const char* f = std::getenv("KIVO_SIGNAL_LOG")) {
      int fd = ss_open_private(f, true);
      if (fd >= 0) {
        fd_printf(fd, "Signal %d caught at %s (pid = %d)\n", sig, local_time_text().c_str(), int(getpid()));
        close(fd);
      }
    }
    // Cleared before the jump, so a second fault, for example in the level's clean-up, takes the
    // ending path and cannot jump in circles.
    sig_handler_ready = 0;
    // The signal is blocked while its handler runs; unblock it so that a
    // second fault is seen once the level has ended.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    errno = saved_errno;
    os_set_fatal_end();
    // Does not return; nothing below runs for a signal that ended a level.
    scope_signal_jump(INVOC_FATAL);
  }
  if (sig == SIGBUS)
    os_fault("SSUNIX.C", 520, "An unrecoverable BUS Error has occurred, KIVO will now exit");
  else if (sig == SIGSEGV)
    os_fault("SSUNIX.C", 530, "An unrecoverable Memory Reference error has occurred, KIVO will now exit");
  else
    os_fault("SSUNIX.C", 540, "An unrecoverable error has occurred (signal number %d), KIVO will now exit", sig);
  if (g_hooks.suspend != nullptr) g_hooks.suspend();
  // Comes after print_stack_dump, which may have raised the core limit; without os_dump_ok the
  // limit is zero in the end.
  if (!os_dump_ok) no_core_image();
  // The default action has to be in place for the raise to end the process whatever handler was
  // set before.
  signal(SIGABRT, SIG_DFL);
  raise(SIGABRT);
  _exit(134);
}

void print_stack_dump() {
  // Takes effect even when no dump file is named, since it stands before that test. The limit
  // stays raised for the rest of the process.
  if (std::getenv("KIVO_CORE_DUMP")) {
    rlimit all{RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_CORE, &all);
  }
  const char* f = std::getenv("KIVO_STK_FILE");
  if (f == nullptr) return;
  int fd = ss_open_private(f, true);
  if (fd < 0) return;
  fd_printf(fd, "//%s\n", std::string(53, '=').c_str());
  std::string when = local_time_text();
  // asctime ends its text with a new line, and the format below adds its own.
  if (!when.empty() && when.back() == '\n') when.pop_back();
  fd_printf(fd, "Time/Date - %s\n", when.c_str());
  fd_printf(fd, "Kivo compiled on %s at %s (version %s)\n", __DATE__, __TIME__, kEngineVersion);
  fd_printf(fd, "UID = %3.3s\n", reinterpret_cast<const char*>(com->com_user_id));
  fd_printf(fd, "Process ID = %d\n", int(getpid()));
  const uint8_t* inv = os_invoc();
  // A NUL or three blanks in the field mean no process is running. The precisions in the format
  // bound the reads, as these fields need not end in a NUL.
  if (inv[INVOC_AP] != 0 && std::memcmp(inv + INVOC_AP, "   ", 3) != 0)
    fd_printf(fd, "PROCESS: %3.3s/%s/%-30.30s", reinterpret_cast<const char*>(inv + INVOC_AP),
              ss_proc_type_name(inv[INVOC_TYPE]), reinterpret_cast<const char*>(inv + INVOC_NAME));
  if (ut_dbg[0] != '\0') fd_printf(fd, "Kivo System Error - %s\n", ut_dbg);
  fd_printf(fd, "\nCall stack:\n");
  void* frames[200];
  int n = backtrace(frames, 200);
  // Writes straight to the descriptor; backtrace_symbols would allocate, which a fault inside the
  // allocator could block.
  backtrace_symbols_fd(frames, n, fd);
  close(fd);
}

void dbg_log(uint32_t mask, const char* fmt, ...) {
  // One bit in common with the mask is enough.
  if (g_ss_log == nullptr || (mask & g_ss_mask) == 0) return;
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(g_ss_log, fmt, ap);
  va_end(ap);
  // Flushed per message, so the trace is complete up to a crash.
  std::fflush(g_ss_log);
}

// Time values: u32 day (Unix day + 719159) and u32 hundredths of a second
// since local midnight. The offset from UTC is taken for each converted
// moment, so a session that runs across a daylight-saving change keeps
// local time.
void ss_convert_systime(uint8_t* out, int64_t* seconds, long micros) {
  // The caller's seconds are changed too: they come back as local seconds. With 90000 and an
  // offset of 3600 they become 93600, which is day 1 and 7200 seconds, stored as day 719160 and
  // 720000 hundredths.
  time_t t = time_t(*seconds);
  tm local{};
  long gmtoff = localtime_r(&t, &local) ? local.tm_gmtoff : 0;
  *seconds += gmtoff;
  int64_t day = *seconds / 86400, rest = *seconds % 86400;
  // Division truncates towards zero, so a moment before 1970 leaves a negative rest: -1 gives day
  // 0 and rest -1, put right here to day -1 and 86399.
  if (rest < 0) {
    rest += 86400;
    --day;
  }
  put_le32(out, uint32_t(day + kTimeDayBase));
  put_le32(out + 4, uint32_t(rest * 100 + micros / 10000));
}

void ss_time(uint8_t* out) {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  // A copy, because the conversion adds the zone offset to it.
  int64_t seconds = tv.tv_sec;
  ss_convert_systime(out, &seconds, long(tv.tv_usec));
}

// Writes exactly 16 digits, year to hundredths, and no NUL. A bad value is reported, returns 0 and
// leaves the output alone.
int ss_host_time(char* out, const uint8_t* tv) {
  int64_t day = int64_t(get_le32(tv)) - kTimeDayBase;
  uint32_t th = get_le32(tv + 4);
  // The value is already local time, so the day is split with gmtime_r; localtime_r would apply
  // the offset a second time.
  time_t t = time_t(day * 86400);
  tm d{};
  if (th >= kHundredthsPerDay || gmtime_r(&t, &d) == nullptr || d.tm_year + 1900 < 0 || d.tm_year + 1900 > 9999) {
    os_fault("SSUNIX.C", 3890, "ss_host_time - bad date");
    return 0;
  }
  unsigned year = unsigned(d.tm_year + 1900);
  // For example 4530050 hundredths split into hour 12, minute 35, second 0 and 50 hundredths.
  unsigned parts[8] = {year / 100, year % 100, unsigned(d.tm_mon + 1), unsigned(d.tm_mday), th / 360000,
                       th / 6000 % 60, th / 100 % 60, th % 100};
  char buf[16];
  for (int i = 0; i < 8; ++i) {
    buf[2 * i] = char('0' + parts[i] / 10 % 10);
    buf[2 * i + 1] = char('0' + parts[i] % 10);
  }
  std::memcpy(out, buf, 16);
  return 1;
}

// The reverse of ss_host_time. It returns 0 without writing when the text is not 16 digits or
// names no real date or time.
int ss_parse_host_time(uint8_t* out, const char* text) {
  if (text == nullptr || std::strlen(text) != 16) return 0;
  int v[8];
  for (int i = 0; i < 8; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[2 * i])) || !std::isdigit(static_cast<unsigned char>(text[2 * i + 1])))
      return 0;
    v[i] = (text[2 * i] - '0') * 10 + (text[2 * i + 1] - '0');
  }
  tm d{};
  d.tm_year = v[0] * 100 + v[1] - 1900;
  d.tm_mon = v[2] - 1;
  d.tm_mday = v[3];
  // The upper limit of the day is left to the test after timegm; two digits cannot exceed 99
  // hundredths.
  if (v[2] < 1 || v[2] > 12 || v[3] < 1 || v[4] > 23 || v[5] > 59 || v[6] > 59) return 0;
  // timegm, not mktime, since the text is local time and is stored as such. It also normalises d
  // in place: 31 April becomes 1 May, which the comparison below notices.
  time_t t = timegm(&d);
  if (d.tm_mday != v[3] || d.tm_mon != v[2] - 1) return 0;  // 31 April and its kin
  // d has no time of day, so t is a whole number of days and the division is exact before 1970 as
  // well.
  put_le32(out, uint32_t(int64_t(t) / 86400 + kTimeDayBase));
  put_le32(out + 4, uint32_t(((v[4] * 60 + v[5]) * 60 + v[6]) * 100 + v[7]));
  return 1;
}

void ss_trm_id(TextDesc* out) {
  const char* t = isatty(0) ? ttyname(0) : nullptr;
  // ttyname's result may be overwritten by a later call, so the name is kept in our own string.
  // Without a terminal on standard input it is empty.
  g_trm_id = t ? t : "";
  com_text_set(*out, g_trm_id.data(), g_trm_id.size());
}

namespace ssunix_state {
std::string g_user_name;
bool g_pwd_taken;
bool g_pwd_set;
std::string g_pwd;  // "$SYSUIDP" as it was at start-up

// "$SYSUIDP" is read once and removed from the environment, so that no
// child process and no application code can read it.
void take_password() {
  // Without this guard a second call would find the variable gone and lose the password already
  // taken.
  if (g_pwd_taken) return;
  g_pwd_taken = true;
  const char* p = std::getenv("$SYSUIDP");
  // Tells a variable that was not set from one set to nothing; ss_authenticate refuses the first
  // outright.
  g_pwd_set = p != nullptr;
  // Copied before unsetenv, after which the pointer from getenv may no longer be used.
  g_pwd = p ? p : "";
  unsetenv("$SYSUIDP");
}

// The two bytes that the system's own callers put before the password of a
// user they have already authenticated: KIVO_PREAUTH_MARKER, default
// "\x01\x02"; an empty setting accepts no marker.
std::string preauth_marker() {
  const char* m = std::getenv(kSetPreauthMarker);
  return m ? m : "\x01\x02";
}
}  // namespace

int ss_uid(TextDesc* out) {
  if (const char* u = std::getenv("$SYSUID")) {
    g_user_name = u;
  } else {
    // The real user id, not the effective one, decides the name when $SYSUID is not set.
    const passwd* pw = getpwuid(getuid());
    if (pw == nullptr || pw->pw_name == nullptr) return 0;
    g_user_name = pw->pw_name;
  }
  com_text_set(*out, g_user_name.data(), g_user_name.size());
  return 1;
}

// kSetPswd is just removed; unlike the password above, no copy is kept here.
void ss_take_secrets() {
  take_password();
  unsetenv(kSetPswd);
}

int ss_authenticate() {
  // Comes before the early returns, so the variable leaves the environment whatever the outcome.
  take_password();
  const char* user = std::getenv("$SYSUID");
  // No name was given, so ss_uid takes the user from the system's own account and there is no
  // password to compare.
  if (user == nullptr) return 1;
  if (!g_pwd_set) return 0;
  std::string marker = preauth_marker();
  if (!marker.empty() && g_pwd.compare(0, marker.size(), marker) == 0) return 1;
  return ss_check_password(user, g_pwd.data(), g_pwd.size());
}

int ss_check_password(const char* user, const char* password, size_t len) {
  char stored[kUtPwdLen];
  size_t n = ut_get_pwd(stored, sizeof stored, nullptr, user, std::strlen(user));
  // A user without a stored password is refused by n > 0. The lengths are compared first, since
  // CRYPTO_memcmp reads n bytes from both sides; its time does not depend on where they differ.
  bool ok = n > 0 && n == len && CRYPTO_memcmp(stored, password, n) == 0;
  // Unlike a plain memset, this clearing is not dropped by the compiler as a dead store.
  OPENSSL_cleanse(stored, sizeof stored);
  return ok ? 1 : 0;
}

std::string ss_preauth_marker() { return preauth_marker(); }

// ---------------------------------------------------------------------------
// The image and the data directory

void ss_find_image(const char* argv0, std::string* image, std::string* data) {
  std::string name = argv0 ? argv0 : "";
  // A name without a slash was found through PATH, so the same search is repeated here.
  if (name.find('/') == std::string::npos) {
    const char* path = std::getenv("PATH");
    std::string list = path ? path : "";
    std::string candidate;
    size_t pos = 0;
    for (;;) {
      size_t colon = list.find(':', pos);
      std::string dir = list.substr(pos, colon == std::string::npos ? std::string::npos : colon - pos);
      candidate = dir + "/" + name;
      struct stat st {};
      if (stat(candidate.c_str(), &st) == 0) break;
      // When no directory has the file, the last candidate tried is used as the image name.
      if (colon == std::string::npos) break;
      pos = colon + 1;
    }
    *image = candidate;
  } else if (name[0] == '/') {
    *image = name;
  } else {
    // A relative name is joined to the working directory: in /opt, "./kivo" gives /opt/kivo and
    // "bin/kivo" gives /opt/bin/kivo. The default data directory stands beside the image, so the
    // first gives /opt/data.
    char cwd[4096];
    std::string dir = getcwd(cwd, sizeof cwd) ? cwd : "";
    if (name.compare(0, 2, "./") == 0)
      name.erase(0, 1);  // "./kivo" -> "/kivo"
    else if (dir.empty() || dir.back() != '/')
      dir += '/';
    *image = dir + name;
  }
  *data = image->substr(0, image->rfind('/')) + "/data";
  // A ZIVUVARO set to nothing names no directory: the default holds.
  if (const char* z = std::getenv("ZIVUVARO"); z != nullptr && z[0] != '\0') *data = z;
}

int ss_zuv_path(const char* argv0, TextDesc* aux, TextDesc* data, TextDesc* third) {
  ss_find_image(argv0, &g_image, &g_data_path);
  com_text_set(*data, g_data_path.data(), g_data_path.size());
  com_text_set(*aux, nullptr, 0);
  if (third) com_text_set(*third, nullptr, 0);
  return 1;
}

const std::string& ss_image_name() { return g_image; }

// ---------------------------------------------------------------------------
// PATH blocks and paths

const char* ss_path_type_dir(uint8_t type) { return type < 10 ? kPathTypeDirs[type] : ""; }

void ss_path_block(uint8_t* path, uint32_t tmp, const char* ap, const char* ver, const char* file, const char* db,
                   const char* src_ap, const char* src_ver, uint8_t type) {
  // A non-zero number marks a temporary file. Unless an earlier case of ss_bld_path applies, it
  // goes under Tmpdata, and expand_env looks up no version for it.
  put_le32(path + PATH_TMP, tmp);
  put_text(path + PATH_AP, 3, ap);
  put_text(path + PATH_VER, 2, ver);
  put_text(path + PATH_FILE, 8, file);
  put_text(path + PATH_DB, 3, db);
  put_text(path + PATH_SRC_AP, 3, src_ap);
  put_text(path + PATH_SRC_VER, 2, src_ver);
  path[PATH_TYPE] = type;
  put_text(path + PATH_PAD, 2, "");
}

bool ss_path_part_ok(const char* s, size_t n) {
  // Rules out "." and ".." along with hidden names. An empty part passes, since unused fields are
  // blank.
  if (n > 0 && s[0] == '.') return false;
  for (size_t i = 0; i < n; ++i)
    if (s[i] == '/' || s[i] == '\0') return false;
  return true;
}

std::string ss_sa_root() { return g_sa_root.empty() ? std::string(com_text_view(com->com_data_path)) : g_sa_root; }

bool ss_short_tmp_names() { return g_short_tmp; }

namespace ssunix_state {
EnvTable g_path_table;  // slots 0..13 of expand_env
// While this is true expand_env does not refill the slots that stay the same between files, and
// its root argument is not read.
bool g_path_table_ready;
std::string g_path_text;
TextDesc g_path_desc;
std::string g_expand_text;

// The values are positions in g_path_table; S_END is the empty slot that closes it, hence the size
// S_END + 1.
enum PathSlot {
  S_ROOT,
  S_EXT,
  S_UID,
  S_USER,
  S_PID,
  S_AP,
  S_VER,
  S_DB,
  S_SCOPE,
  S_FILE,
  S_TYPE,
  S_ENGINE,
  S_ENDIAN,
  S_HOST,
  S_END
};

// Drops trailing blanks only. A NUL stays in the string, so ss_path_part_ok can refuse it.
std::string field(const uint8_t* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string user_name() {
  const uint8_t* dusr = os_user_record();
  return dusr ? field(dusr + 3, 80) : "";
}

std::string user_id() { return field(com->com_user_id, 3); }

void path_fault(const char* what) { la_sys_err(what); }

// A blank or NUL database is no database.
bool db_present(const uint8_t* db) { return std::memcmp(db, "   ", 3) != 0 && std::memcmp(db, "\0\0\0", 3) != 0; }

// The part of a PATH block field as it goes into a path; false when it is
// not a plain name.
bool part(const uint8_t* p, size_t n, std::string* out) {
  *out = field(p, n);
  return ss_path_part_ok(out->data(), out->size());
}

// Every name of a PATH block that can reach a path is a plain name; a
// database of blanks or NULs is no database.
bool plain_parts(const uint8_t* path) {
  std::string s;
  bool ok = part(path + PATH_AP, 3, &s) && part(path + PATH_VER, 2, &s) && part(path + PATH_FILE, 8, &s) &&
            part(path + PATH_SRC_AP, 3, &s) && part(path + PATH_SRC_VER, 2, &s);
  // Tested apart because a database of NULs means none, yet would fail as a name.
  if (ok && db_present(path + PATH_DB)) ok = part(path + PATH_DB, 3, &s);
  if (!ok) path_fault("Error in FMS path - a name in the file's path is not a plain name");
  return ok;
}
}  // namespace

const TextDesc* expand_env(TextDesc* out, const char* tmpl, size_t n, const uint8_t* path, std::string_view root) {
  // Checked before anything is substituted, since a "/" or a leading "." in a value would change
  // where the finished path leads.
  if (!plain_parts(path)) return nullptr;
  EnvTable& t = g_path_table;
  if (!g_path_table_ready) {
    t.assign(S_END + 1, std::string());
    os_add_to_env(t, S_HOST, "host", ss_node_name().c_str(), 255);
    os_add_to_env(t, S_ENGINE, "engine", kEngineVersion, 255);
    os_add_to_env(t, S_ENDIAN, "endian", "intel", 255);
    os_add_to_env(t, S_ROOT, "root", std::string(root).c_str(), 255);
    os_add_to_env(t, S_EXT, "ext", "$(ext)", 255);
    os_add_to_env(t, S_UID, "uid", user_id().c_str(), 255);
    os_add_to_env(t, S_USER, "user", user_name().c_str(), 255);
    os_add_to_env(t, S_PID, "pid", std::to_string(getpid()).c_str(), 255);
    g_path_table_ready = true;
  }
  uint32_t tmp = get_le32(path + PATH_TMP);
  std::string ap = field(path + PATH_AP, 3);
  // For this one the source application and version stand in for the block's own, and the database
  // is left empty.
  if (ap == "0AD") {
    os_add_to_env(t, S_AP, "ap", field(path + PATH_SRC_AP, 3).c_str(), 255);
    os_add_to_env(t, S_VER, "ver", field(path + PATH_SRC_VER, 2).c_str(), 255);
    os_add_to_env(t, S_DB, "db", "", 255);
  } else {
    std::string ver;
    // A temporary file keeps an empty version, and the database hook is not asked.
    if (tmp == 0) {
      std::string db = field(path + PATH_DB, 3);
      if (const uint8_t* ddb = g_hooks.database ? g_hooks.database(db.c_str()) : nullptr) ver = field(ddb + 6, 2);
    }
    os_add_to_env(t, S_AP, "ap", ap.c_str(), 255);
    os_add_to_env(t, S_VER, "ver", ver.c_str(), 255);
    os_add_to_env(t, S_DB, "db", field(path + PATH_DB, 3).c_str(), 255);
  }
  os_add_to_env(t, S_SCOPE, "scope", std::to_string(tmp).c_str(), 255);
  os_add_to_env(t, S_FILE, "file", field(path + PATH_FILE, 8).c_str(), 255);
  os_add_to_env(t, S_TYPE, "type", ss_path_type_dir(path[PATH_TYPE]), 255);

  char buf[kPathMax];
  // Goes in as the buffer's size and comes back as the length of the expanded text.
  uint32_t cap = sizeof buf;
  if (!os_expand(buf, tmpl, &cap, n, &t)) {
    path_fault("Error in FMS path - bad environment variable or syntax error");
    return nullptr;
  }
  g_expand_text.assign(buf, cap);  // the NUL counts
  com_text_set(*out, g_expand_text.data(), g_expand_text.size());
  return out;
}

// Returns the shared descriptor g_path_desc, so a later call replaces the result; null means the
// path was refused and the fault reported. The cases below are tried in order and overlap, so
// moving one changes which files it catches.
const TextDesc* ss_bld_path(const uint8_t* path, const TextDesc*, const TextDesc* root_desc, const uint8_t* dir,
                            const uint8_t* dflt) {
  std::string root(root_desc ? com_text_view(*root_desc) : std::string_view());
  std::string ap = field(path + PATH_AP, 3);
  bool system_msgs = ap == "0LA";  // message files lie under the data directory, whatever the templates say

  auto template_of = [](const uint8_t* rec, int off) { return field(rec + off, 256); };
  if (!system_msgs) {
    // A template holding "$" describes the whole path and is expanded. One without it is only a
    // base directory, used further down. The directory record goes before the defaults in both
    // uses.
    if (dir && template_of(dir, kDirTemplate).find('$') != std::string::npos)
      return expand_env(&g_path_desc, reinterpret_cast<const char*>(dir + kDirTemplate), 256, path, root);
    if (dflt && template_of(dflt, kDfltTemplate).find('$') != std::string::npos)
      return expand_env(&g_path_desc, reinterpret_cast<const char*>(dflt + kDfltTemplate), 256, path, root);
  }
  std::string base = root;
  if (dir && !template_of(dir, kDirTemplate).empty())
    base = template_of(dir, kDirTemplate);
  else if (dflt && !template_of(dflt, kDfltTemplate).empty())
    base = template_of(dflt, kDfltTemplate);

  // expand_env makes this check itself; here it covers the paths joined by hand.
  if (!plain_parts(path)) return nullptr;
  const std::string ver = field(path + PATH_VER, 2);
  const std::string file = field(path + PATH_FILE, 8);
  const std::string src_ap = field(path + PATH_SRC_AP, 3);
  const std::string src_ver = field(path + PATH_SRC_VER, 2);
  const std::string db = db_present(path + PATH_DB) ? field(path + PATH_DB, 3) : "";
  const std::string type = ss_path_type_dir(path[PATH_TYPE]);
  // Keeps the blanks that pad the name to eight characters. At the end of a path trim_blanks
  // removes them; the temporary case turns them into zeros.
  const std::string file8(reinterpret_cast<const char*>(path + PATH_FILE), 8);
  uint32_t tmp = get_le32(path + PATH_TMP);
  char hex[32];
  std::string p;
  if (path[PATH_TYPE] == PATH_SESS) {
    p = root + "/Sess/" + file8;
  } else if (ap == "0DN") {
    // The process number keeps sessions apart: 4660 gives 00001234 in front of the file name.
    std::snprintf(hex, sizeof hex, "%08X", unsigned(getpid()));
    p = root + "/" + type + "/" + hex + file8;
  } else if (ap == "0SA" || ap == "0AI" || ap == "0CD") {
    p = ss_sa_root() + "/" + ap + "/" + type + "/" + file8;
  } else if (ap == "0AD" && file == "SECACL") {
    // The default adds 0SA below the root, while a configured root is used as it is.
    std::string acl = g_sa_root.empty() ? root + "/0SA" : g_sa_root;
    p = acl + "/ACL/" + src_ver + "/" + src_ap + "/" + type + "/" + file8;
  } else if (tmp != 0) {
    std::string name = file8;
    // The suffix follows the name here, so padding would end up inside it: "AB" becomes AB000000.
    for (char& ch : name)
      if (ch == ' ') ch = '0';
    // For number 3 and process 4660 the suffix is .0301234.
    std::snprintf(hex, sizeof hex, ".%02X%05X", unsigned(tmp), unsigned(getpid()));
    p = base + "/" + ap + "/Tmpdata/" + name + hex;
  } else if (system_msgs) {
    p = root + "/" + ver + "/0LA/" + type + "/" + file8;
  } else if (ap == "0AD") {
    std::string design = base;
    // Types Em and Dbg can have a directory of their own, given as EM= in the defaults record and
    // running to the next ";" or the end. "EM=/x;A=1" gives /x; a value with "$" is expanded as a
    // template instead.
    if ((path[PATH_TYPE] == PATH_EM || path[PATH_TYPE] == PATH_DBG) && dflt) {
      std::string ctl = field(dflt + kDfltFmsControls, 256);
      size_t em = ctl.find("EM=");
      if (!ctl.empty() && em != std::string::npos) {
        std::string v = ctl.substr(em + 3);
        v = v.substr(0, v.find(';'));
        while (!v.empty() && v.back() == ' ') v.pop_back();
        if (v.find('$') != std::string::npos) return expand_env(&g_path_desc, v.c_str(), v.size(), path, root);
        design = v;
      }
    }
    // Without a database its level is left out, so no empty part appears in the path.
    p = design + "/" + src_ver + "/" + src_ap + "/" + type + "/" + (db.empty() ? "" : db + "/") + file8;
  } else {
    std::string d = db;
    // The directory record's first three bytes replace the block's database. plain_parts has not
    // seen them, so they are checked here.
    if (dir && dir[0] != '\0' && dir[0] != ' ') {
      d = field(dir, 3);
      if (!ss_path_part_ok(d.data(), d.size())) {
        path_fault("Error in FMS path - a name in the file's path is not a plain name");
        return nullptr;
      }
    }
    p = base + "/" + d + "/" + ap + "/" + type + "/" + file8;
  }
  // The NUL must fit as well, so a length equal to kPathMax is already too long.
  if (p.size() >= size_t(kPathMax)) {
    path_fault("Error in FMS path - the path is longer than 255 characters");
    return nullptr;
  }
  g_path_text.assign(p.size() + 1, '\0');
  std::memcpy(g_path_text.data(), p.c_str(), p.size() + 1);
  int len = trim_blanks(g_path_text.data());
  // A handle set under an earlier text table is not this table's to release.
  static uint32_t path_epoch = 0;
  if (path_epoch != com_text_epoch()) g_path_desc = TextDesc{};
  path_epoch = com_text_epoch();
  com_text_set(g_path_desc, g_path_text.data(), size_t(len));
  return &g_path_desc;
}

// Creates the directories that stand before a slash and not what follows the last one: "/a/b/f"
// makes /a and /a/b. To create the last name too, end the path with "/".
int ss_make_path(const char* path, mode_t mode) {
  std::string p = path;
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] != '/') continue;
    std::string prefix = p.substr(0, i);
    struct stat st {};
    // The "/." lets the test succeed for a directory but not for a plain file. It also makes the
    // empty prefix of an absolute path mean the root.
    if (stat((prefix + "/.").c_str(), &st) == 0) continue;
    // Another process may have made the directory since the test, so EEXIST is no failure.
    if (mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) return 0;
  }
  return 1;
}

// ---------------------------------------------------------------------------
// The session's variables

int ss_init2() {
  EnvTable& t = g_ss_env;
  // Rebuilt from nothing, so a repeated call picks up the current user and data directory.
  t.clear();
  size_t k = 0;
  os_add_to_env(t, k++, "host", ss_node_name().c_str(), 255);
  os_add_to_env(t, k++, "engine", kEngineVersion, 255);
  os_add_to_env(t, k++, "endian", "intel", 255);
  os_add_to_env(t, k++, "root", std::string(com_text_view(com->com_data_path)).c_str(), 255);
  os_add_to_env(t, k++, "ext", "$(ext)", 255);
  os_add_to_env(t, k++, "uid", user_id().c_str(), 255);
  // Without a user record the slot is left out and "pid" moves up one, so positions in this table
  // are not fixed as those of PathSlot are.
  if (os_user_record() != nullptr) os_add_to_env(t, k++, "user", user_name().c_str(), 255);
  os_add_to_env(t, k++, "pid", std::to_string(getpid()).c_str(), 255);
  t.emplace_back();  // the empty slot that ends the table
  return 1;
}

const EnvTable& ss_env() { return g_ss_env; }

const tm& ss_startup_time() { return g_startup; }
