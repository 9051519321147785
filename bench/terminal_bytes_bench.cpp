// Bytes the local terminal sends for one changed field, against its peer in
// the same run: the same show with optimisation disabled, which repaints
// the whole terminal.
//
// A child on a pseudo-terminal of 24 by 80 draws a screen of three boxed
// windows holding 100 fields (a label and a value in reverse video, with
// the status lines), shows it, then changes one field's value and shows
// again, several times. After each show it writes a marker straight to the
// terminal; the parent reads the terminal up to each marker and counts the
// bytes of the show before it. Both runs do the same model updates and
// shows; only the init flag differs. Goal: the changed field costs at most
// 5% of the full repaint.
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

#include "foundation/com.h"
#include "screen/tmunix.h"
#include "screen/wm1_fmt.h"

namespace {

using namespace wm;

constexpr int kFields = 100;
constexpr int kShows = 20;
const char kMarker[] = "\x1b]0;kivo-bench\x07";  // sets the title: nothing on the screen

struct Field {
  int row, col;
};

// The fields of the three windows: two side by side above, one wide below.
std::vector<Field> layout() {
  std::vector<Field> out;
  for (int i = 0; out.size() < kFields; ++i) {
    const int w = i % 3;
    const int k = i / 3;
    if (w == 0 && k < 7 * 2) out.push_back({2 + k % 7, 3 + (k / 7) * 18});
    if (w == 1 && k < 7 * 2) out.push_back({2 + k % 7, 43 + (k / 7) * 18});
    if (w == 2) out.push_back({11 + k % 8, 3 + (k / 8) * 19});
  }
  return out;
}

void write_field(const Field& f, int n, const char* value) {
  char text[32];
  std::snprintf(text, sizeof text, "F%02d %-8.8s", n, value);
  uint8_t run[kRunSize];
  run_put(run, {uint16_t(f.col + 4), 8, 0x0080, 0});
  LineUpdate u;
  u.len = uint16_t(std::strlen(text));
  u.text = text;
  u.row = f.row, u.col = f.col;
  u.runs = run;
  u.run_count = 1;
  tm_upd_scr(com->com_trm, u);
}

ShowRequest screen_request() {
  const BoxEntry boxes[] = {
      {2, 2, 8, 38, 0x48000000, 0},   {2, 42, 8, 78, 0x48000000, 0},  {11, 2, 18, 78, 0x48000000, 0},
      status_area_box(24, 80),        line_box(21, 80),               line_box(24, 80),
  };
  ShowRequest req;
  req.mode = 0x02;
  req.box_count = 6;
  req.boxes.resize(6 * kBoxSize);
  for (size_t i = 0; i < 6; ++i) box_put(req.boxes.data() + i * kBoxSize, boxes[i]);
  return req;
}

void marker() { (void)!write(1, kMarker, sizeof kMarker - 1); }

// The child: the screen, then kShows shows of one changed field.
[[noreturn]] void run_terminal(uint8_t unoptimised) {
  com_fill();
  com->com_detached = 0;
  if (!tm_init(unoptimised)) _exit(2);
  tm_trm_attach(com->com_trm);
  const std::vector<Field> fields = layout();
  for (int i = 0; i < kFields; ++i) write_field(fields[size_t(i)], i, "value");
  ShowRequest req = screen_request();
  tm_show(req);
  marker();
  for (int s = 0; s < kShows; ++s) {
    write_field(fields[57], 57, s % 2 == 0 ? "changed" : "again");
    ShowRequest r = screen_request();
    tm_show(r);
    marker();
  }
  tm_finish(com->com_trm);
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
  const std::vector<size_t> changed = show_bytes(0);
  const std::vector<size_t> repaint = show_bytes(1);
  if (changed.size() != size_t(kShows) || repaint.size() != size_t(kShows)) {
    std::fprintf(stderr, "terminal_bytes_bench: the terminal child did not finish its %d shows\n", kShows);
    return 1;
  }
  const double a = mean(changed), b = mean(repaint);
  std::printf("one field changed, bytes per show: local terminal %.1f, full repaint (disable_optimize) %.1f\n", a, b);
  std::printf("ratio %.2f%% (goal at most 5%%)\n", b > 0 ? 100.0 * a / b : 0.0);
  return 0;
}
