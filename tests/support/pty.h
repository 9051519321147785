// A child on a pseudo-terminal, and the terminal's screen as libvterm reads
// it: the one place the terminal tests start a child on a terminal, write
// keys to it and look at what it drew.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct PtyOptions {
  int rows = 24;
  int cols = 80;
  std::string term = "xterm-256color";  // TERM of the child
  std::string locale = "C.UTF-8";       // LANG and LC_ALL of the child
  std::map<std::string, std::string> env;  // more variables; an empty value removes one
};

// One position of the screen.
struct PtyCell {
  std::string text;  // UTF-8, " " for an empty cell
  bool bold = false, reverse = false, underline = false, blink = false;
};

class PtyChild {
 public:
  // Runs `body` in a forked child that leads a new session on the terminal
  // (descriptors 0, 1 and 2); its result is the child's exit status.
  static std::unique_ptr<PtyChild> fork(const PtyOptions& opt, const std::function<int()>& body);
  // Runs a program (argv[0] is its path) on the terminal.
  static std::unique_ptr<PtyChild> exec(const PtyOptions& opt, const std::vector<std::string>& argv);
  ~PtyChild();

  // The job on the terminal (the process the body or program runs in),
  // the one to send signals to; -1 before it took the terminal.
  pid_t job() const;
  // Sends `sig` to the job; false, sending nothing, while there is none (a
  // kill of -1 would reach every process the tests may signal).
  bool signal_job(int sig) const;
  // The job's state letter and name from /proc ("T (kivo)"), or why there
  // is none: for a failed wait's message.
  std::string job_state() const;
  // Writes bytes to the terminal, as typed.
  void write(const std::string& bytes);
  // Reads what the child wrote until `cond` holds or the deadline passes:
  // true when it holds. Never sleeps for a fixed time.
  // A condition that does not depend on the output is tested every
  // `step_ms` milliseconds.
  bool wait_for(const std::function<bool()>& cond, std::chrono::milliseconds deadline = std::chrono::seconds(20),
                int step_ms = 0);
  // Reads what the child writes until it has closed the terminal, then
  // waits for it: the exit status, 128 + signal, or -1 when the deadline
  // passed (the child is then killed).
  int wait_exit(std::chrono::milliseconds deadline = std::chrono::seconds(20));
  // Waits until the job has stopped: true when it did.
  bool wait_stopped(std::chrono::milliseconds deadline = std::chrono::seconds(20));
  // Waits until the job is blocked in poll (a key wait): true when it is.
  // A stop sent before may be lost: ncurses ignores SIGTSTP while it
  // updates the screen.
  bool wait_polling(std::chrono::milliseconds deadline = std::chrono::seconds(20));

  // The screen as drawn so far.
  PtyCell cell(int row, int col) const;  // 0-based
  std::string row(int r) const;          // the row's text, trailing blanks kept
  std::vector<std::string> rows() const;
  int cursor_row() const;
  int cursor_col() const;
  bool cursor_visible() const { return cursor_.visible; }
  // How often the cursor was made visible since the start.
  int cursor_shown() const { return cursor_.shown; }
  struct Cursor {
    bool visible = true;
    int shown = 0;
  };
  // The modes of the terminal's line discipline now.
  termios modes() const;
  // Bytes the child has written to the terminal since the start, or since
  // the last call of take_bytes.
  size_t take_bytes();
  // Everything the child wrote, as bytes.
  const std::string& output() const { return out_; }

 private:
  PtyChild() = default;
  static std::unique_ptr<PtyChild> start(const PtyOptions& opt, const std::function<void()>& in_child);
  // Reads once, waiting at most `ms`; false once the terminal is closed.
  bool pump(int ms);

  int master_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
  bool reaped_ = false, closed_ = false;
  Cursor cursor_;
  size_t bytes_ = 0;
  std::string out_;
  struct Vt;
  std::unique_ptr<Vt> vt_;
};
