// Processes, submission and host queries of the Unix layer (sesproc.h).
//
// Commands built from record fields (the submission) run from an argument
// vector; only os_spawn, whose job is to run a user's command line, goes
// through the shell, with any values for it as the shell's positional
// parameters, never as part of its text. No child gets the secret settings.
#include "session/sesproc.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/system.h"

namespace {

// Storage behind the view that os_info returns. It outlives the call, so a view taken earlier must
// be used or copied before the next os_info changes the text.
std::string info_text;

std::string_view trimmed(const uint8_t* p, size_t n) {
  while (n > 0 && p[n - 1] == ' ') --n;
  // The view points into the record itself, so it lasts only as long as those bytes. A field of
  // blanks gives an empty view.
  return {reinterpret_cast<const char*>(p), n};
}

// Forks and runs argv[0] with argv (in the child environment of
// SsChildExec), SIGCHLD at its default meanwhile. Waits (also for a stop
// when `untraced`); the wait status, or -1 when the program could not be
// started.
int run_and_wait(std::vector<std::string> argv, bool untraced) {
  // Built before the fork, so that the child has nothing left to do but exec.
  const SsChildExec prog(std::move(argv));
  // A close-on-exec pipe tells the parent whether the exec happened.
  int report[2];
  // A successful exec closes the child's write end, and the parent reads end of file (0 bytes). A
  // failed exec leaves it open for the child to write errno, so the parent reads more than 0
  // bytes.
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  struct sigaction dfl{}, old{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  // If SIGCHLD were ignored, the system would reap the child by itself and waitpid would have no
  // status to give.
  sigaction(SIGCHLD, &dfl, &old);
  pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    prog.exec();
    int err = errno;
    (void)!write(report[1], &err, sizeof err);
    // _exit skips the exit handlers and stdio buffers inherited from the parent; exit would run
    // the parent's cleanup a second time in the child.
    _exit(127);
  }
  // The parent's own copy of the write end has to go before the read below, which would otherwise
  // never see end of file.
  close(report[1]);
  int result = -1;
  if (pid > 0) {
    int err = 0;
    ssize_t got;
    while ((got = read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
    }
    int st = 0;
    pid_t w;
    // The child is waited for even when its exec failed, so that it does not stay behind as a
    // zombie.
    while ((w = waitpid(pid, &st, untraced ? WUNTRACED : 0)) < 0 && errno == EINTR) {
    }
    // The status counts only when the pipe closed without a report. A failed exec keeps result at
    // -1, although the child did exit with 127.
    if (got == 0 && w == pid) result = st;
  }
  close(report[0]);
  sigaction(SIGCHLD, &old, nullptr);
  return result;
}

}  // namespace

int ss_spawn(const char* cmd, size_t n, int* status, const std::vector<std::string>& params) {
  // The word after the command text becomes $0, so params[0] is $1. The shell itself starts even
  // for an unknown command, which therefore shows as its exit status 127 and not as -1.
  std::vector<std::string> argv = {"/bin/sh", "-c", std::string(cmd, n), "sh"};
  argv.insert(argv.end(), params.begin(), params.end());
  int st = run_and_wait(std::move(argv), true);
  // Tested first, because -1 is no wait status and the macros below would misread it. Examples:
  // exit 3 gives 3, a kill by signal 9 gives 128 + 9 = 137.
  if (st == -1)
    *status = -1;
  else if (WIFEXITED(st))
    *status = WEXITSTATUS(st);
  else if (WIFSIGNALED(st))
    *status = 128 + WTERMSIG(st);
  else if (WIFSTOPPED(st))
    *status = 256 + WSTOPSIG(st);
  else
    *status = -1;
  return 1;
}

std::vector<std::string> ss_submit_args(const char* session, const uint8_t* pdf, const uint8_t* dusr) {
  static const char* const modes[] = {"INVALID", "HOLD", "SPOOL", "KEEP", "ONLINE"};
  // The byte is signed: 0xFF reads as -1, which passes the range check and leaves the mode text
  // empty.
  int mode = int8_t(pdf[PDF_SUBMIT_MODE]);
  std::string mode_text;
  if (mode < -1 || mode > 4) {
    os_fault(KIVO_MODULE, __LINE__, "Invalid SUBMIT MODE value (%d)", mode);
  } else if (mode >= 0) {
    mode_text = modes[mode];
  }
  const char* script = std::getenv("KIVO_BG_SCRIPT");
  if (script == nullptr || *script == '\0') script = "kivo_submit";
  std::string date;
  if (get_le32s(pdf + PDF_START) != -1) {
    char stamp[17];
    format_time_stamp(pdf + PDF_START, stamp);
    date = stamp;
  }
  uint8_t notify = pdf[PDF_NOTIFY];
  std::string user = dusr ? std::string(trimmed(dusr + kUserRecName, 80)) : std::string();
  // Each setting is one element of the vector, so blanks, quotes or shell characters inside a
  // field reach the script unchanged and cannot split an argument.
  return {
      std::string(com_text_view(com->com_data_path)) + "/" + script,
      "-image=" + ss_image_name(),
      "-session=" + std::string(session, 8),
      "-mode=" + mode_text,
      std::string("-notify=") + (notify == ' ' ? "" : notify == '1' ? "Yes" : "No"),
      "-date=" + date,
      "-priority=" + std::string(trimmed(pdf + PDF_PRIORITY, 10)),
      "-queue=" + std::string(trimmed(pdf + PDF_QUEUE, 10)),
      "-user=" + user,
      "-kivouser=" + std::string(trimmed(com->com_user_id, 3)),
      "-options=" + std::string(trimmed(pdf + PDF_OPTIONS, 256)),
  };
}

int ss_submit(const char* session, const uint8_t* pdf, const uint8_t* dusr) {
  return run_and_wait(ss_submit_args(session, pdf, dusr), false);
}

int os_submit(const char* session, const uint8_t* pdf) { return ss_submit(session, pdf, os_user_record()); }

namespace {
// Starts with both pointers null; ss_yield tests each one before calling it.
SsClientHooks client_hooks{};  // ss_on_client
}  // namespace

void ss_on_client(const SsClientHooks& hooks) { client_hooks = hooks; }

int ss_yield() {
  if (com->com_conn == 0) return 1;
  if (client_hooks.check_interrupt != nullptr) client_hooks.check_interrupt();
  // The interrupt is looked for before the ping. std::exit runs the exit handlers, unlike the
  // _exit of a failed child.
  if (client_hooks.ping != nullptr && !client_hooks.ping()) std::exit(9);  // the graphical client is gone
  return 1;
}

void ss_sleep(unsigned seconds) { sleep(seconds); }

const char* ss_msg(int err) {
  // One buffer serves all calls: the text is good until the next call.
  static char buf[256];
  std::snprintf(buf, sizeof buf, "%s", std::strerror(err));
  return buf;
}

std::string_view os_info(int code) {
  switch (code) {
    case 10:
      info_text = ss_image_name();
      break;
    case 11:
      info_text = std::to_string(getpid());
      break;
    case 12:
      info_text = com->com_detached ? std::string("background") : std::string(com_text_view(com->com_trm_id));
      break;
    default:
      break;
  }
  return info_text;
}

int ss_host_info(std::string* reserved1, std::string* reserved2, std::string* type, std::string* name) {
  reserved1->clear();
  reserved2->clear();
  utsname u{};
  if (uname(&u) != 0) {
    type->clear();
    name->clear();
    return 0;
  }
  *type = "LINUX";
  *name = u.nodename;
  return 1;
}

void ss_printer_record(uint8_t* rec, std::string_view name) {
  put_text(rec, 80, name.data(), name.size());
  // 80 + 510 = 590 bytes, the whole of kPrinterRecSize.
  std::memset(rec + 80, ' ', 510);
}

void ss_user_record(uint8_t* rec, std::string_view login, std::string_view full_name, std::string_view password) {
  put_text(rec, 80, login.data(), login.size());
  put_text(rec + 80, 255, full_name.data(), full_name.size());
  // Offset 335 follows the 80 and 255 byte fields and is the last byte of the 336-byte record.
  rec[335] = !password.empty() && password[0] == '*' ? '1' : '0';
}

int ss_get_printers_from(const char* printcap, uint32_t arb) {
  int count = 0;
  uint8_t rec[kPrinterRecSize];
  if (FILE* f = std::fopen(printcap, "r")) {
    char line[2048];
    bool continued = false;
    while (std::fgets(line, sizeof line, f)) {
      size_t len = std::strlen(line);
      // Without a newline at its end, the piece either filled the buffer or is the last line of a
      // file that does not end in one.
      bool whole = len > 0 && line[len - 1] == '\n';
      if (whole) line[--len] = '\0';
      // Looked at after the newline is cut off, so a backslash at the end of the line is now the
      // last character.
      bool next_continues = len > 0 && line[len - 1] == '\\';
      if (!whole && len == sizeof line - 1) {
        // The rest of an overlong line is read and dropped.
        int c;
        while ((c = std::fgetc(f)) != EOF && c != '\n') next_continues = c == '\\';
      }
      // Continuation lines carry more of an entry already listed, so they give no record; only
      // their own ending decides whether the next line is skipped too.
      if (continued) {
        continued = next_continues;
        continue;
      }
      if (line[0] == '#' || len < 2) continue;
      continued = next_continues;
      const char* colon = std::strchr(line, ':');
      if (colon == nullptr) continue;
      // The name is everything before the first colon, aliases included: "lp|laser:sh:" gives
      // "lp|laser".
      ss_printer_record(rec, std::string_view(line, size_t(colon - line)));
      uint32_t status = 0;
      // A name the file already holds still counts, so a list of nothing but duplicates does not
      // fall through to the substitute record below.
      if (rec_output.write(arb, rec, kPrinterRecSize, &status) || status == FI_DUP_KEY) ++count;
    }
    std::fclose(f);
  }
  // Reached when the file cannot be opened as well as when it names no printer. The substitute
  // record is itself counted, so the result is then 1 if it was written.
  if (count == 0) {
    ss_printer_record(rec, "Printer list unavailable... sorry");
    uint32_t status = 0;
    if (rec_output.write(arb, rec, kPrinterRecSize, &status)) ++count;
  }
  return count;
}

int ss_get_printers(uint32_t arb) { return ss_get_printers_from("/etc//printcap", arb); }

int ss_get_users(uint32_t arb) {
  int count = 0;
  uint8_t rec[kUserListRecSize];
  // Rewinds the password database, so that each call lists from the first entry.
  setpwent();
  while (const passwd* pw = getpwent()) {
    ss_user_record(rec, pw->pw_name ? pw->pw_name : "", pw->pw_gecos ? pw->pw_gecos : "",
                   pw->pw_passwd ? pw->pw_passwd : "");
    uint32_t status = 0;
    if (rec_output.write(arb, rec, kUserListRecSize, &status)) ++count;
  }
  endpwent();
  return count;
}

int ss_get_data_sources() { return 0; }
