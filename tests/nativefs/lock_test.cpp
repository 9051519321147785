// Locks between sessions: forked sessions share and exclude the index
// lock and record holds; a long wait names the holder on a status line.
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "foundation/foundation.h"
#include "filemgr/descriptors.h"
#include "nativefs_fixture.h"
#include "support/screen_record.h"
#include "support/wmstart.h"
#include "screen/screen.h"
#include "support/screen_model.h"

namespace {

// The window manager's status line, watched: each text written is read back
// from the line's window, and each close checks that the window went.
struct WatchedLine {
  static inline std::string want;
  static inline bool shown = false, removed = false;
  static bool holds(uint32_t wnd, const std::string& text) {
    for (const WmModelWindow& w : screen_model_view().windows)
      if (w.handle == wnd) return w.regions.size() == 1 && w.regions[0].find(text) != std::string::npos;
    return false;
  }
  static bool exists(uint32_t wnd) {
    for (const WmModelWindow& w : screen_model_view().windows)
      if (w.handle == wnd) return true;
    return false;
  }
  static uint32_t open() { return wm_lock_status_line().open(); }
  static void write(uint32_t wnd, const char* text) {
    wm_lock_status_line().write(wnd, text);
    if (holds(wnd, want)) shown = true;
  }
  static void close(uint32_t wnd) {
    wm_lock_status_line().close(wnd);
    removed = shown && !exists(wnd);
  }
  static void show() { wm_lock_status_line().show(); }
};

template <class A>
class LockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_native_layers();
    screen_standin_calls().clear();
    com->com_scr_cols = 0;
    com_dbg_ctl_bits = 0;
  }
  void TearDown() override {
    reset_native_layers();
    com->com_scr_cols = 0;
    com_dbg_ctl_bits = 0;
  }
  TempDir dir;
  std::string key_path() { return dir.file("ord.key"); }
  // An index file with one key, ready for other sessions.
  void make_index() {
    IndexFile<A> f(key_path());
    BKeyDesc kd = key_of({{kSegText, 8, 0}});
    ASSERT_EQ(bsetkey(f.h, &kd, 1), kNtvKeyCreated);
    ASSERT_EQ(binsert(f.h, reinterpret_cast<const uint8_t*>("AAAAAAAA"), 0, 600), kNtvOk);
  }
};
TYPED_TEST_SUITE(LockTest, Builds, BuildName);

// Opens the index file as a session does and selects its key.
template <class A>
struct Session {
  IndexFile<A> f;
  explicit Session(const std::string& path) : f(path, false) { bsetkeyN(f.h, 0); }
};

TYPED_TEST(LockTest, ReadersShareTheIndexAndAWriterWaitsBehindThem) {
  using A = TypeParam;
  this->make_index();
  Session<A> me(this->key_path());
  ASSERT_EQ(block(me.f.h, 0), 1);  // this session reads
  std::string path = this->key_path();
  Pipe reader_in, reader_out, writer_out;
  pid_t reader = other_session([&] {
    Session<A> s(path);
    int ok = block(s.f.h, 0);  // shared with the first reader: granted at once
    reader_out.send(ok ? 'r' : '!');
    reader_in.wait(10000);
    bunlock(s.f.h, 0);
    return ok ? 0 : 1;
  });
  ASSERT_EQ(reader_out.wait(5000), 'r');
  pid_t writer = other_session([&] {
    Session<A> s(path);
    int ok = block(s.f.h, 1);
    writer_out.send(ok ? 'w' : '!');
    bunlock(s.f.h, 1);
    return ok ? 0 : 1;
  });
  EXPECT_EQ(writer_out.wait(300), 0) << "the writer waits while two readers hold the index";
  ASSERT_EQ(bunlock(me.f.h, 0), 1);
  EXPECT_EQ(writer_out.wait(300), 0) << "one reader is left";
  reader_in.send('x');
  EXPECT_EQ(writer_out.wait(5000), 'w');
  EXPECT_EQ(session_result(reader), 0);
  EXPECT_EQ(session_result(writer), 0);
}

TYPED_TEST(LockTest, WriteLocksSettingMakesReadersExcludeEachOther) {
  using A = TypeParam;
  this->make_index();
  Session<A> me(this->key_path());
  force_write_locks = 1;
  ASSERT_EQ(block(me.f.h, 0), 1);
  std::string path = this->key_path();
  pid_t other = other_session([&] {
    Session<A> s(path);
    FdCache<A>::seek(s.f.bo->fd, 0, SEEK_SET);
    return bt_share<A>(s.f.bo->fd, 0, 1, kLockIndex, 0, 0) == 0 ? 0 : 1;
  });
  EXPECT_EQ(session_result(other), 0);
  bunlock(me.f.h, 0);
}

TYPED_TEST(LockTest, RecordHoldsExcludeAnotherSession) {
  using A = TypeParam;
  using Fd = FdCache<A>;
  std::string path = this->dir.file("ord.dat");
  int s = Fd::open(path.c_str(), 0, O_RDWR | O_CREAT, 0600);
  uint32_t flags = kBrfLockAtRead;
  typename A::addr_t locked = A::kNone;
  Fd::seek(s, 524, SEEK_SET);
  ASSERT_EQ(Fd::brflock(s, &flags, &locked, 0, 0), kNtvOk);
  Pipe out;
  pid_t other = other_session([&] {
    int t = FdCache<A>::open(path.c_str(), 0, O_RDWR, 0);
    uint32_t fl = kBrfLockAtRead;
    typename A::addr_t lk = A::kNone;
    FdCache<A>::seek(t, 524, SEEK_SET);
    if (FdCache<A>::brflock(t, &fl, &lk, 0, 0) != kNtvLocked) return 1;  // no wait: refused
    // Another record of the file is free.
    FdCache<A>::seek(t, 600, SEEK_SET);
    if (FdCache<A>::brflock(t, &fl, &lk, 0, 0) != kNtvOk) return 2;
    FdCache<A>::brfunlock(t, &fl, &lk, 0);
    fl = kBrfLockAtRead | kBrfLockWait;
    FdCache<A>::seek(t, 524, SEEK_SET);
    out.send('a');
    uint16_t st = FdCache<A>::brflock(t, &fl, &lk, 0, 0);  // waits for the holder
    out.send(st == kNtvOk ? 'g' : '!');
    return 0;
  });
  ASSERT_EQ(out.wait(5000), 'a');
  EXPECT_EQ(out.wait(300), 0) << "the waiting session is still waiting";
  EXPECT_EQ(Fd::brfunlock(s, &flags, &locked, 0), 1);
  EXPECT_EQ(out.wait(5000), 'g');
  EXPECT_EQ(session_result(other), 0);
}

// A process timer armed before a record wait (a TIMEOUT's, an alarm of
// the application) is neither cancelled nor fired by the wait.
int g_outer_alarms = 0;
void count_alarm(int) { ++g_outer_alarms; }

// In a session: arms a 30-second timer of its own, waits for the record at
// 524 of `path` as asked, and reports 0 when the timer is still armed with
// its handler, not fired.
template <class A>
int wait_keeping_the_timer(const std::string& path, uint32_t limit_s, uint16_t want, Pipe& out) {
  struct sigaction sa = {};
  sa.sa_handler = count_alarm;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGALRM, &sa, nullptr);
  struct itimerval it = {};
  it.it_value.tv_sec = 30;
  setitimer(ITIMER_REAL, &it, nullptr);
  bt_set_lock_wait_ms(50);  // the status line's interval runs out during the wait too
  bt_set_wait_limit(limit_s);
  int t = FdCache<A>::open(path.c_str(), 0, O_RDWR, 0);
  uint32_t fl = kBrfLockAtRead | kBrfLockWait;
  typename A::addr_t lk = A::kNone;
  FdCache<A>::seek(t, 524, SEEK_SET);
  out.send('w');
  uint16_t st = FdCache<A>::brflock(t, &fl, &lk, 0, 0);
  struct itimerval left = {};
  getitimer(ITIMER_REAL, &left);
  struct sigaction now = {};
  sigaction(SIGALRM, nullptr, &now);
  if (st != want) return 1;
  if (left.it_value.tv_sec == 0 && left.it_value.tv_usec == 0) return 2;  // cancelled
  if (left.it_value.tv_sec > 30) return 3;
  if (now.sa_handler != count_alarm) return 4;
  if (g_outer_alarms != 0) return 5;
  return 0;
}

// This session holds the record at 524 of `path` while another waits for
// it with the wait limit given; the holder releases it after the wait
// began unless `keep`. The other session's result.
template <class A>
int wait_for_a_held_record(const std::string& path, uint32_t limit_s, uint16_t want, bool keep) {
  using Fd = FdCache<A>;
  int s = Fd::open(path.c_str(), 0, O_RDWR | O_CREAT, 0600);
  uint32_t flags = kBrfLockAtRead;
  typename A::addr_t locked = A::kNone;
  Fd::seek(s, 524, SEEK_SET);
  EXPECT_EQ(Fd::brflock(s, &flags, &locked, 0, 0), kNtvOk);
  Pipe out;
  pid_t other = other_session([&] { return wait_keeping_the_timer<A>(path, limit_s, want, out); });
  EXPECT_EQ(out.wait(5000), 'w');
  if (!keep) usleep(300 * 1000);  // past the waiter's status-line interval
  if (!keep) {
    EXPECT_EQ(Fd::brfunlock(s, &flags, &locked, 0), 1);
  }
  int r = session_result(other);
  if (keep) {
    EXPECT_EQ(Fd::brfunlock(s, &flags, &locked, 0), 1);
  }
  return r;
}

TYPED_TEST(LockTest, ARecordWaitLeavesTheProcessTimerArmed) {
  EXPECT_EQ(wait_for_a_held_record<TypeParam>(this->dir.file("ord.dat"), 0, kNtvOk, false), 0)
      << "1 not granted, 2 timer cancelled, 3 timer changed, 4 handler lost, 5 fired";
}

// With a wait limit (a TIMEOUT of one second) the wait gives up while the
// holder keeps the record, and the process timer stays as it was.
TYPED_TEST(LockTest, ARecordWaitWithALimitGivesUpAndLeavesTheProcessTimerArmed) {
  EXPECT_EQ(wait_for_a_held_record<TypeParam>(this->dir.file("ord.dat"), 1, kNtvLocked, true), 0)
      << "1 not refused, 2 timer cancelled, 3 timer changed, 4 handler lost, 5 fired";
}

TYPED_TEST(LockTest, LongWaitNamesTheHolderOnAStatusLine) {
  using A = TypeParam;
  this->make_index();
  bt_set_session_no(7);
  Session<A> me(this->key_path());
  me.f.bo->flags |= kBopenRecordLocker;
  ASSERT_EQ(block(me.f.h, 1), 1);  // records session 7 as the holder
  std::string path = this->key_path();
  Pipe out;
  pid_t waiter = other_session([&] {
    if (fms_table(FMS_TYPE_MM) == nullptr) fms_init();
    if (!start_window_manager()) return 4;
    com->com_scr_cols = 200;
    WatchedLine::want = "Waiting for lock held by session 7 in " + path;
    bt_on_status_line({WatchedLine::open, WatchedLine::write, WatchedLine::close, WatchedLine::show});
    bt_set_lock_wait_ms(100);
    Session<A> s(path);
    s.f.bo->flags |= kBopenRecordLocker;
    out.send('b');
    int ok = block(s.f.h, 0);
    bunlock(s.f.h, 0);
    out.send('d');
    return !ok ? 1 : !WatchedLine::shown ? 2 : !WatchedLine::removed ? 3 : 0;
  });
  ASSERT_EQ(out.wait(5000), 'b');
  usleep(1000 * 1000);  // well past the waiter's wait setting
  ASSERT_EQ(bunlock(me.f.h, 1), 1);
  EXPECT_EQ(out.wait(5000), 'd');
  EXPECT_EQ(session_result(waiter), 0) << "1 not granted, 2 no status line, 3 line not removed, 4 no window manager";
  bhdrread(me.f.h);
  EXPECT_EQ(get_le32(me.f.bo->hdr + A::kHdrLocker), 7u);
}

TYPED_TEST(LockTest, DebugControlBitGivesTheWaitUp) {
  using A = TypeParam;
  this->make_index();
  Session<A> me(this->key_path());
  ASSERT_EQ(block(me.f.h, 1), 1);
  std::string path = this->key_path();
  pid_t waiter = other_session([&] {
    bt_set_lock_wait_ms(50);
    com_dbg_ctl_bits = 0x40000;
    Session<A> s(path);
    FdCache<A>::seek(s.f.bo->fd, 0, SEEK_SET);
    return bt_share<A>(s.f.bo->fd, 1, 1, kLockIndex, 0, 0) == 0 ? 0 : 1;
  });
  EXPECT_EQ(session_result(waiter), 0);
  bunlock(me.f.h, 1);
}

TEST(StatusLine, LongPathKeepsItsFirstAndLastPart) {
  reset_native_layers();
  if (fms_table(FMS_TYPE_MM) == nullptr) fms_init();
  ASSERT_TRUE(start_window_manager());  // the line's shows reach the show cycle
  screen_standin_calls().clear();
  com->com_scr_cols = 40;
  std::vector<WmModelView> shows;
  screen_watch_shows([&](const WmModelView& v) { shows.push_back(v); });
  bt_upd_stat("Waiting for a locked record in /srv/kivo/data/apps/orders/ORDERS.dat");
  // Shown at once: one row over the screen's width on row 2 of the status
  // surface (none here: detached) at the current level.
  std::string line = "Waiting for a locked record in /.../ORDERS.dat";
  line = line.substr(0, 40);
  ASSERT_EQ(shows.size(), 1u);
  ASSERT_EQ(shows[0].windows.size(), 1u);
  const WmModelWindow w = shows[0].windows[0];
  EXPECT_EQ(w.srf, 0u);
  EXPECT_EQ(std::vector<int32_t>({w.row, w.col, w.rows, w.cols}), std::vector<int32_t>({2, 1, 1, 40}));
  EXPECT_EQ(w.scope, com->com_scope_lvl);
  EXPECT_EQ(w.regions, std::vector<std::string>{line});
  bt_upd_stat(nullptr);
  com->com_scr_cols = 0;
  // Shown again without it: the window is gone.
  // The front end's own lines ("fe ...") left out; the window manager's
  // line for the one region written ("region R of window W written as 1").
  std::vector<std::string> calls;
  size_t writes = 0;
  for (const std::string& l : screen_standin_calls()) {
    if (l.rfind("region ", 0) == 0) {
      ++writes;
      EXPECT_NE(l.find(" written as 1"), std::string::npos) << l;
    } else if (l.rfind("fe ", 0) != 0) {
      calls.push_back(l);
    }
  }
  EXPECT_EQ(writes, 1u);
  EXPECT_EQ(calls, (std::vector<std::string>{"wm_show 2", "wm_show 2"}));
  ASSERT_EQ(shows.size(), 2u);
  EXPECT_TRUE(shows[1].windows.empty());
  EXPECT_TRUE(screen_model_view().windows.empty());
  screen_watch_shows(nullptr);
  end_window_manager();
}

}  // namespace
