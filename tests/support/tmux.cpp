// A private tmux server with one pane (tmux.h).
#include "support/tmux.h"

#include <poll.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// Quotes a string for the shell. A quote inside closes the string, adds an escaped quote and
// reopens it: it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

// The shell parses args, so callers quote their own values. Error text is part of the result and
// the exit status is dropped.
std::string TmuxPane::run(const std::string& args) const {
  const std::string cmd = "tmux -S " + quoted(socket_) + " " + args + " 2>&1";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  return out;
}

bool TmuxPane::start(const std::string& dir, const std::string& command, int cols, int rows) {
  // A server of its own: a pane started in a directory whose earlier pane's
  // server is still going away would otherwise reach that dying server.
  static int started = 0;
  socket_ = dir + "/tmux-" + std::to_string(++started) + ".sock";
  // The escaped semicolons reach tmux as its command separators. With remain-on-exit the pane
  // outlives its command, so its last screen can still be captured.
  run("-f /dev/null new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) +
      " -e TERM=tmux-256color " + quoted(command) + " \\; set-option -g default-terminal tmux-256color" +
      " \\; set-option -g remain-on-exit on");
  // Pane ids begin with "%", so finding one shows that the server answered.
  return run("list-panes -F '#{pane_id}'").find('%') != std::string::npos;
}

TmuxPane::~TmuxPane() {
  if (!socket_.empty()) run("kill-server");
}

// With literal set, the text is typed as it is; otherwise tmux looks it up as a key name such as
// Enter.
void TmuxPane::send_keys(const std::string& keys, bool literal) {
  run(std::string("send-keys ") + (literal ? "-l " : "") + quoted(keys));
}

std::string TmuxPane::capture() const { return run("capture-pane -p"); }

bool TmuxPane::cursor_visible() const { return run("display-message -p '#{cursor_flag}'").find('1') == 0; }

std::string TmuxPane::cursor() const {
  int x = 0, y = 0;
  if (std::sscanf(run("display-message -p '#{cursor_x},#{cursor_y}'").c_str(), "%d,%d", &x, &y) != 2) return "";
  // tmux counts from 0 and gives the column first: "4,2" becomes "3,5", row before column.
  return std::to_string(y + 1) + "," + std::to_string(x + 1);
}

bool TmuxPane::wait_for_file(const std::string& path, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    // Waits for a newline, not just for the file, so a line still being written does not count. A
    // missing file reads as empty.
    if (text.str().find('\n') != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    pollfd none{-1, 0, 0};
    // poll ignores a negative descriptor, so this is a pause of 20 ms.
    poll(&none, 1, 20);
  }
}

bool TmuxPane::wait_for_text(const std::string& text, std::chrono::milliseconds deadline) const {
  return wait_for([&text](const std::string& shown) { return shown.find(text) != std::string::npos; }, deadline);
}

bool TmuxPane::wait_for(const std::function<bool(const std::string& shown)>& holds,
                        std::chrono::milliseconds deadline) const {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    // Tested before the deadline, so even a deadline of zero gets one look at the screen.
    if (holds(capture())) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    pollfd none{-1, 0, 0};
    poll(&none, 1, 20);
  }
}
