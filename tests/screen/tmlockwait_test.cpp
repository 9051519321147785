// Signals that reach a session on a terminal while it waits for a record
// lock another process holds: the end of the session ends the wait through
// the scope stack, a stop stops the job with the start modes and the wait
// goes on after its continuation, an interrupt request stays for the next
// statement while the wait goes on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "nativefs/nativefs_testseam.h"
#include "nativefs/nativefs.h"
#include "screen/screen_testseam.h"
#include "screen/internal/tmunix.h"
#include "screen/internal/wm1_fmt.h"
#include "support/pty.h"
#include "support/tempdir.h"

using namespace wm;

namespace {

constexpr off_t kRecord = 524;

// Whether process `pid` waits for a lock (a blocked entry of /proc/locks).
bool waits_for_lock(pid_t pid) {
  std::ifstream in("/proc/locks");
  const std::string who = " " + std::to_string(pid) + " ";
  for (std::string line; std::getline(in, line);)
    if (line.find("->") != std::string::npos && line.find(who) != std::string::npos) return true;
  return false;
}

// The record's lock byte held by this process until released.
struct Holder {
  int fd;
  explicit Holder(const std::string& path) : fd(open(path.c_str(), O_RDWR | O_CREAT, 0600)) {
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kRecord;
    fl.l_len = 1;
    EXPECT_EQ(fcntl(fd, F_SETLK, &fl), 0);
  }
  ~Holder() { release(); }
  void release() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
};

struct WaitArgs {
  const char* path;
  uint16_t status;
};

// Draws "WAITING" and waits for the record's lock.
void wait_for_record(void* arg) {
  auto* a = static_cast<WaitArgs*>(arg);
  const std::string text = "WAITING";
  LineUpdate u;
  u.len = uint16_t(text.size());
  u.text = text.data();
  u.row = 2, u.col = 1;
  tm_upd_scr(com->com_trm, u);
  ShowRequest req;
  req.mode = 0x02;
  tm_show(req);
  const int slot = FdCache<Addr32>::open(a->path, 0, O_RDWR, 0);
  uint32_t flags = kBrfLockAtRead | kBrfLockWait;
  Addr32::addr_t locked = Addr32::kNone;
  FdCache<Addr32>::seek(slot, kRecord, SEEK_SET);
  a->status = FdCache<Addr32>::brflock(slot, &flags, &locked, 0, 0);
}

// In the child: the terminal started, the wait run one level deeper.
// Exit status: the level's code when it did not end normally (24 when
// the session ended), else 0 when
// the lock was granted and the interrupt request is `interrupt` as asked,
// 5 or 6 when not.
int child(const std::string& path, bool interrupt) {
  com_fill();
  com->com_conn = 1;
  com->com_detached = 0;
  tm_reset_for_tests();
  if (!tm_init(0)) return 2;
  tm_trm_attach(com->com_trm);
  WaitArgs a{path.c_str(), 0};
  const uint32_t code = MARK(MARK_PROC, wait_for_record, &a, nullptr);
  const bool asked = tm_signals_pending != 0 && tm_take_signals().interrupt;
  tm_finish(com->com_trm);
  if (code != INVOC_OK) return int(code);
  if (a.status != kNtvOk) return 5;
  return asked == interrupt ? 0 : 6;
}

bool start_modes(const termios& t) { return (t.c_lflag & ICANON) && (t.c_oflag & OPOST) && (t.c_iflag & ICRNL); }

TEST(TmunixLockWait, SignalsActWhileASessionWaitsForALock) {
  struct Case {
    const char* name;
    int sig;
    int status;  // the child's exit status
  } cases[] = {
      {"end", SIGTERM, INVOC_END_SESSION},  // ends at once, the lock still held
      {"stop", SIGTSTP, 0},                 // the wait goes on after the continuation
      {"interrupt", SIGINT, 0},             // the request waits for the next statement
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.file("ord.dat");
    Holder holder(path);
    const bool interrupt = c.sig == SIGINT;
    auto p = PtyChild::fork({}, [&] { return child(path, interrupt); });
    ASSERT_TRUE(p->wait_for([&] { return p->job() > 0 && waits_for_lock(p->job()); }, std::chrono::seconds(20), 10))
        << ::testing::PrintToString(p->rows());
    ASSERT_TRUE(p->signal_job(c.sig)) << p->job_state();
    if (c.sig == SIGTSTP) {
      ASSERT_TRUE(p->wait_stopped()) << p->job_state() << "\n" << p->output();
      EXPECT_TRUE(start_modes(p->modes()));
      const size_t before = p->output().size();
      ASSERT_TRUE(p->signal_job(SIGCONT)) << p->job_state();
      EXPECT_TRUE(p->wait_for([&] { return p->output().find("WAITING", before) != std::string::npos; }));
    }
    if (c.sig != SIGTERM) {
      // Waiting again (an interrupted wait shows as none for a moment).
      EXPECT_TRUE(p->wait_for([&] { return waits_for_lock(p->job()); }, std::chrono::seconds(20), 10));
      holder.release();
    }
    EXPECT_EQ(p->wait_exit(), c.status) << p->output();
    EXPECT_TRUE(start_modes(p->modes()));
  }
}

}  // namespace
