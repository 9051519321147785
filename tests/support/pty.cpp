// A child on a pseudo-terminal, read through libvterm (pty.h).
#include "pty.h"

#include "tempdir.h"

#include <errno.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Runs a child on a pseudo-terminal and keeps a libvterm screen of what it prints. start sets up
// the screen and forks a session leader, which forks the job that runs the test's code and passes
// on its exit status. Output reaches the screen only through pump, which the waiting methods call,
// so cells, rows and cursor are as fresh as the last pump. Two flags steer the rest: closed_ once
// the terminal has no more to read, and reaped_ once the leader has been waited for, after which
// its pid must not be signalled.
struct PtyChild::Vt {
  VTerm* vt = nullptr;
  // Belongs to vt and goes with it, so the destructor frees vt alone.
  VTermScreen* screen = nullptr;
  ~Vt() {
    if (vt != nullptr) vterm_free(vt);
  }
};

namespace {

int on_prop(VTermProp prop, VTermValue* val, void* user) {
  if (prop != VTERM_PROP_CURSORVISIBLE) return 1;
  auto* c = static_cast<PtyChild::Cursor*>(user);
  // Counts changes from hidden to visible; showing a cursor that is already visible adds nothing.
  if (val->boolean && !c->visible) ++c->shown;
  c->visible = val->boolean != 0;
  return 1;
}

// Appends one code point as UTF-8, in one to four bytes by its size. U+20AC takes the three-byte
// branch and gives E2 82 AC.
void put_utf8(std::string* out, uint32_t c) {
  if (c < 0x80) {
    out->push_back(char(c));
  } else if (c < 0x800) {
    out->push_back(char(0xC0 | (c >> 6)));
    out->push_back(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(char(0xE0 | (c >> 12)));
    out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(char(0x80 | (c & 0x3F)));
  } else {
    out->push_back(char(0xF0 | (c >> 18)));
    out->push_back(char(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(char(0x80 | (c & 0x3F)));
  }
}

// Milliseconds left until end, never negative, since poll would take a negative timeout as no
// limit. Less than a whole millisecond counts as 0, which callers treat as expired.
int remaining_ms(std::chrono::steady_clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : int(left.count());
}

}  // namespace

// Returns null when the terminal or its process cannot be made. in_child runs in the job and
// should not return; if it does, the job exits with 127.
std::unique_ptr<PtyChild> PtyChild::start(const PtyOptions& opt, const std::function<void()>& in_child) {
  std::unique_ptr<PtyChild> p(new PtyChild);
  winsize ws{};
  ws.ws_row = (unsigned short)opt.rows;
  ws.ws_col = (unsigned short)opt.cols;
  p->vt_ = std::make_unique<Vt>();
  p->vt_->vt = vterm_new(opt.rows, opt.cols);
  vterm_set_utf8(p->vt_->vt, 1);
  p->vt_->screen = vterm_obtain_screen(p->vt_->vt);
  // Static because libvterm keeps the pointer rather than a copy. cursor_ lies in the heap object,
  // so its address holds too.
  static const VTermScreenCallbacks cbs = {nullptr, nullptr, nullptr, on_prop, nullptr, nullptr, nullptr, nullptr};
  vterm_screen_set_callbacks(p->vt_->screen, &cbs, &p->cursor_);
  // Comes after the callbacks are set, so that the properties a reset sets reach on_prop as well.
  vterm_screen_reset(p->vt_->screen, 1);
  // Empties the stdio buffers before the fork; otherwise the child would inherit pending output
  // and could write it a second time.
  std::fflush(nullptr);
  const pid_t pid = forkpty(&p->master_, nullptr, nullptr, &ws);
  if (pid < 0) return nullptr;
  if (pid == 0) {
    // Standard input is the terminal now: whatever the test process's own
    // stdin met (an end of input, say) is not the terminal's.
    std::clearerr(stdin);
    setenv("TERM", opt.term.c_str(), 1);
    if (opt.term.empty()) unsetenv("TERM");
    setenv("LANG", opt.locale.c_str(), 1);
    setenv("LC_ALL", opt.locale.c_str(), 1);
    // An empty value removes the variable. This runs last, so opt.env can override TERM, LANG and
    // LC_ALL.
    for (const auto& [name, value] : opt.env) value.empty() ? unsetenv(name.c_str()) : setenv(name.c_str(), value.c_str(), 1);
    // The signals a test process may have changed start as a new process has them.
    for (int s : {SIGINT, SIGTERM, SIGTSTP, SIGUSR2, SIGALRM, SIGTTOU, SIGTTIN, SIGCONT}) signal(s, SIG_DFL);
    // A blocked-signal mask is inherited through fork and exec, so it is cleared here for the job
    // too.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // The session leader stands in for a shell: the child runs as a job in
    // a process group of its own, in the foreground, and can be stopped.
    const pid_t job = ::fork();
    if (job == 0) {
      setpgid(0, 0);
      // Setting the foreground group from a background group raises SIGTTOU, which would stop the
      // job right here. The default is restored before in_child, as an ignored signal would stay
      // ignored across exec.
      signal(SIGTTOU, SIG_IGN);
      tcsetpgrp(0, getpid());
      signal(SIGTTOU, SIG_DFL);
      in_child();
      _exit(127);
    }
    if (job < 0) _exit(126);
    // Done on both sides of the fork, so the group exists whichever process runs first.
    setpgid(job, job);
    int st = 0;
    // Without WUNTRACED a stopped job does not end this wait; only its exit or death does.
    while (waitpid(job, &st, 0) < 0 && errno == EINTR) {
    }
    // Passes the job's end on in the shell's manner: exit code 3 stays 3, death by SIGKILL (9)
    // becomes 137.
    _exit(WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st));
  }
  p->pid_ = pid;
  return p;
}

std::unique_ptr<PtyChild> PtyChild::fork(const PtyOptions& opt, const std::function<int()>& body) {
  return start(opt, [&] {
    const int status = body();
    // _exit does not flush stdio, so output the body left in the buffers would be lost without
    // this.
    std::fflush(nullptr);
    _exit(status);
  });
}

// argv must not be empty, and argv[0] must be a path, as execv does not search PATH. When execv
// fails it returns, and the job ends with 127.
std::unique_ptr<PtyChild> PtyChild::exec(const PtyOptions& opt, const std::vector<std::string>& argv) {
  return start(opt, [&] {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
  });
}

// The foreground group's id is the job's pid, because the job leads its own group. Until the job
// has taken the foreground the leader's group is there, and the answer is -1.
pid_t PtyChild::job() const {
  const pid_t fg = tcgetpgrp(master_);
  return fg > 0 && fg != pid_ ? fg : -1;
}

PtyChild::~PtyChild() {
  // The job goes first: it has its own process group, so killing the leader would not reach it.
  if (const pid_t j = job(); j > 0 && !reaped_) kill(j, SIGKILL);
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

// The terminal may take fewer bytes than offered, so the rest is sent in further turns. An error
// other than EINTR ends the call with the rest unsent.
void PtyChild::write(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += size_t(n);
  }
}

// Waits up to ms for output and takes in one chunk. False means the terminal is closed; true may
// also mean a timeout or an interrupted call, not that bytes came.
bool PtyChild::pump(int ms) {
  if (closed_) return false;
  pollfd fd{master_, POLLIN, 0};
  const int n = poll(&fd, 1, ms);
  if (n <= 0) return true;
  char buf[8192];
  const ssize_t got = read(master_, buf, sizeof buf);
  if (got < 0 && errno == EINTR) return true;
  if (got <= 0) {
    closed_ = true;  // EIO: every descriptor of the terminal's child side is closed
    return false;
  }
  bytes_ += size_t(got);
  out_.append(buf, size_t(got));
  vterm_input_write(vt_->vt, buf, size_t(got));
  return true;
}

// With step_ms 0 the condition is checked again only after output, and a closed terminal ends the
// wait early. A positive step_ms is for conditions that change without output: they are checked at
// least that often, even after the close, until the deadline.
bool PtyChild::wait_for(const std::function<bool()>& cond, std::chrono::milliseconds deadline, int step_ms) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    if (cond()) return true;
    const int left = remaining_ms(end);
    if (left == 0) return false;
    const int step = step_ms > 0 ? std::min(left, step_ms) : left;
    if (!pump(step) && step_ms <= 0) return cond();
    if (closed_ && step_ms > 0) {
      // pump returns at once on a closed terminal; polling no descriptor sleeps for the step, so
      // the loop does not spin.
      pollfd none{-1, 0, 0};
      poll(&none, 1, step);
    }
  }
}

// Gives the exit status, or 128 plus the signal's number. At the deadline the leader is killed and
// the answer is -1.
int PtyChild::wait_exit(std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!reaped_) {
    int st = 0;
    const pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      break;
    }
    const int left = remaining_ms(end);
    if (left == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      reaped_ = true;
      return -1;
    }
    // Reading keeps the child from blocking on a full terminal; once the
    // terminal is closed the wait goes on in short steps.
    if (!pump(std::min(left, 50))) {
      pollfd none{-1, 0, 0};
      poll(&none, 1, std::min(left, 10));
    }
  }
  // Takes in output still waiting after the exit. pump(0) is also true when nothing came, so the
  // poll below decides when to stop.
  while (pump(0) && !closed_) {
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, 0) <= 0) break;
  }
  return status_;
}

bool PtyChild::signal_job(int sig) const {
  const pid_t j = job();
  return j > 0 && kill(j, sig) == 0;
}

std::string PtyChild::job_state() const {
  const pid_t j = job();
  if (j <= 0) return "no job in the foreground";
  const std::string stat = "/proc/" + std::to_string(j) + "/stat";
  FILE* f = std::fopen(stat.c_str(), "r");
  if (f == nullptr) return "no " + stat;
  char buf[512] = {};
  const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  const char* open_paren = std::strchr(buf, '(');
  const char* close_paren = std::strrchr(buf, ')');
  // The last closing parenthesis is used because a program's name may hold some itself. "1234 (vi)
  // S 1" gives "S (vi)".
  if (n == 0 || open_paren == nullptr || close_paren == nullptr || close_paren[1] != ' ') return "unreadable " + stat;
  return std::string(1, close_paren[2]) + " " + std::string(open_paren, close_paren + 1);
}

bool PtyChild::wait_stopped(std::chrono::milliseconds deadline) {
  if (job() <= 0) return false;
  // Stopping prints nothing, hence the 10 ms step. The failure texts of job_state begin with small
  // letters, so they are not taken for the state T.
  return wait_for([&] { return job_state()[0] == 'T'; }, deadline, 10);
}

bool PtyChild::wait_polling(std::chrono::milliseconds deadline) {
  return wait_for(
      [&] {
        const pid_t j = job();
        if (j <= 0) return false;
        // The number of the system call the job is blocked in: poll or ppoll.
        const std::string call = read_file("/proc/" + std::to_string(j) + "/syscall");
        // The blank after the number keeps 7 from matching 72. These are the numbers of x86-64
        // Linux.
        return call.rfind("7 ", 0) == 0 || call.rfind("271 ", 0) == 0;
      },
      deadline, 10);
}

PtyCell PtyChild::cell(int row, int col) const {
  VTermScreenCell c{};
  PtyCell out;
  // A position off the screen gives a default PtyCell.
  if (vterm_screen_get_cell(vt_->screen, VTermPos{row, col}, &c) == 0) return out;
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i) put_utf8(&out.text, c.chars[i]);
  // An empty cell reads as a blank, so it still takes up its place in row().
  if (out.text.empty()) out.text = " ";
  out.bold = c.attrs.bold;
  out.reverse = c.attrs.reverse;
  out.underline = c.attrs.underline != 0;
  out.blink = c.attrs.blink;
  return out;
}

std::string PtyChild::row(int r) const {
  int rows = 0, cols = 0;
  vterm_get_size(vt_->vt, &rows, &cols);
  std::string s;
  for (int c = 0; c < cols; ++c) s += cell(r, c).text;
  return s;
}

std::vector<std::string> PtyChild::rows() const {
  int rows = 0, cols = 0;
  vterm_get_size(vt_->vt, &rows, &cols);
  std::vector<std::string> out;
  for (int r = 0; r < rows; ++r) out.push_back(row(r));
  return out;
}

int PtyChild::cursor_row() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_->vt), &pos);
  return pos.row;
}

int PtyChild::cursor_col() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_->vt), &pos);
  return pos.col;
}

// Asked through the master side, this gives the modes the child has set on its terminal, such as
// echo being off.
termios PtyChild::modes() const {
  termios t{};
  tcgetattr(master_, &t);
  return t;
}

// Bytes read since the last call; the collected output itself is left alone.
size_t PtyChild::take_bytes() {
  const size_t n = bytes_;
  bytes_ = 0;
  return n;
}
