// A tmux server of its own with one pane, for whole sessions on a terminal
// that a person would use: commands typed into a shell in the pane, the
// pane's text read back.
#pragma once

#include <chrono>
#include <functional>
#include <string>

class TmuxPane {
 public:
  // Starts a private tmux server (socket in `dir`) whose one pane of
  // `cols` by `rows` runs `command` with TERM tmux-256color; false when
  // tmux cannot start.
  bool start(const std::string& dir, const std::string& command, int cols = 80, int rows = 24);
  ~TmuxPane();
  // Types `keys` into the pane (tmux send-keys; "Enter", "C-z" are key names).
  void send_keys(const std::string& keys, bool literal = false);
  // The pane's text now, rows joined by "\n".
  std::string capture() const;
  // Whether the pane's cursor is visible.
  bool cursor_visible() const;
  // The pane's cursor as "ROW,COL" (1-based, as the pane's text counts rows).
  std::string cursor() const;
  // Waits, testing every few milliseconds, until `path` exists and holds a
  // whole line; false when the deadline passed first.
  static bool wait_for_file(const std::string& path,
                            std::chrono::milliseconds deadline = std::chrono::seconds(60));
  // Waits, testing every few milliseconds, until the pane shows `text`;
  // false when the deadline passed first.
  bool wait_for_text(const std::string& text, std::chrono::milliseconds deadline = std::chrono::seconds(60)) const;
  // Waits the same way until `holds` is true of the pane's text.
  bool wait_for(const std::function<bool(const std::string& shown)>& holds,
                std::chrono::milliseconds deadline = std::chrono::seconds(60)) const;

 private:
  std::string run(const std::string& args) const;
  std::string socket_;
};
