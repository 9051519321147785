// Bytes the local terminal sends for one changed field, against its peer in
// the same run: the same shows with optimisation disabled, which repaints
// the whole terminal.
//
// A child on a pseudo-terminal of 24 by 80 starts the window manager's
// front end (the local terminal, on its own descriptors), builds a screen of
// three windows holding 100 fields (the screen benchmark's scene: items with
// their attribute runs), shows it, then changes one field's value through
// the window manager's item update and shows again, several times: each
// show prepares the screen (the screen update sends the changed rows to the
// terminal's model) and hands it to the terminal. After each show the child
// writes a marker straight to the terminal; the parent reads the terminal up
// to each marker and counts the bytes of the show before it. Both runs do
// the same model updates and shows; only the front end's init flag
// differs. Goal: the changed field costs at most 5% of the full repaint.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/foundation.h"
#include "program/bi.h"
#include "screen/screen.h"
#include "screen_scene.h"

namespace {

using namespace wm;

constexpr int kShows = 20;
const char kMarker[] = "\x1b]0;kivo-bench\x07";  // sets the title: nothing on the screen

void marker() { (void)!write(1, kMarker, sizeof kMarker - 1); }

// The child: the screen, then kShows shows of one changed field.
[[noreturn]] void run_terminal(uint8_t unoptimised) {
  com_fill();
  com->com_detached = 0;
  bench_screen::prepare();
  if (!wm_start_front(unoptimised, 0)) _exit(2);
  // A show needs the data-entry keymap a session compiles at its start;
  // the shows here read no keys, so it has no rows.
  keymap_hand_over(KeymapGroup{"DATA ENTRY", {}}, true);
  bench_screen::Scene sc;
  bench_screen::build(sc, 0x0080);  // the fields in reverse video
  sc.si.mode = kModeRedraw;
  if (wm_show(&sc.si, 0) != 1) _exit(3);
  marker();
  for (int s = 0; s < kShows; ++s) {
    bench_screen::change_one_field(sc);
    if (wm_show(&sc.si, 0) != 1) _exit(3);
    marker();
  }
  wm_finish_front();
  _exit(0);
}

// Bytes of each show after the first, read from the terminal's master side.
std::vector<size_t> show_bytes(uint8_t unoptimised) {
  winsize ws{};
  ws.ws_row = 24, ws.ws_col = 80;
  int master = -1;
  std::fflush(nullptr);
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) return {};
  if (pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("KIVO_WM_SCRIPT");  // the local terminal serves the session
    run_terminal(unoptimised);
  }
  std::vector<size_t> out;
  std::string pending;
  size_t since = 0;
  const std::string m = kMarker;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (out.size() < size_t(kShows) + 1 && std::chrono::steady_clock::now() < end) {
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, 1000) <= 0) continue;
    char buf[8192];
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    pending.append(buf, size_t(n));
    for (size_t at; (at = pending.find(m)) != std::string::npos;) {
      out.push_back(since + at);
      pending.erase(0, at + m.size());
      since = 0;
    }
    // Keep what may be the start of a marker; count the rest.
    const size_t keep = std::min(pending.size(), m.size() - 1);
    since += pending.size() - keep;
    pending.erase(0, pending.size() - keep);
  }
  close(master);
  int st = 0;
  waitpid(pid, &st, 0);
  if (!out.empty()) out.erase(out.begin());  // the first show draws everything in both runs
  return out;
}

double mean(const std::vector<size_t>& v) {
  double s = 0;
  for (size_t x : v) s += double(x);
  return v.empty() ? 0 : s / double(v.size());
}

}  // namespace

int main() {
  program_install();
  const std::vector<size_t> changed = show_bytes(0);
  const std::vector<size_t> repaint = show_bytes(1);
  if (changed.size() != size_t(kShows) || repaint.size() != size_t(kShows)) {
    std::fprintf(stderr, "terminal_bytes_bench: the terminal child did not finish its %d shows\n", kShows);
    return 1;
  }
  const double a = mean(changed), b = mean(repaint);
  std::printf("one field changed through the window manager, bytes per show: local terminal %.1f, full repaint "
              "(disable_optimize) %.1f\n", a, b);
  std::printf("ratio %.2f%% (goal at most 5%%)\n", b > 0 ? 100.0 * a / b : 0.0);
  return 0;
}
