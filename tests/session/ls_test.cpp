// The session monitor: the segment and its checks, slots taken by forked
// sessions, a dead session's slot taken back, updates and the listing.
#include "session/ls.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "session/session_testseam.h"
#include "support/child.h"
#include "support/datadir.h"
#include "support/scripted.h"
#include "support/tempdir.h"

namespace {

std::vector<std::vector<uint8_t>> g_written;
int g_cleared = 0;

int capture_write(uint32_t, const uint8_t* rec, uint32_t len, uint32_t*) {
  g_written.emplace_back(rec, rec + len);
  return 1;
}
int capture_clear(uint32_t) {
  ++g_cleared;
  g_written.clear();
  return 1;
}

// A monitor of its own for each test: a fresh key, the lock file in a
// temporary data directory, the segment removed afterwards.
class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    com_fill();
    key_ = 0x4B000000 | (getpid() & 0xFFFFF) << 4 | (++serial_ & 0xF);
    setenv("KIVO_MONITOR_KEY", std::to_string(key_).c_str(), 1);
    setenv("KIVO_MONITOR_SLOTS", "40", 1);
    com_text_set(com->com_data_path, dir_.path().data(), dir_.path().size());
    rec_output = {capture_write, capture_clear};
    g_written.clear();
    g_cleared = 0;
  }
  void TearDown() override {
    ls_reset_for_tests();
    rec_output_reset();
    int id = shmget(key_, 0, 0);
    if (id >= 0) shmctl(id, IPC_RMID, nullptr);
    unsetenv("KIVO_MONITOR_KEY");
    unsetenv("KIVO_MONITOR_SLOTS");
  }

  // A forked session that takes a slot, reports it through a pipe and then
  // waits for the pipe from the parent to close (or dies at once, without
  // its exit handlers, when `die` is set).
  struct Child {
    pid_t pid;
    int slot;
    int hold_fd;
  };
  Child fork_session(bool die) {
    int up[2], down[2];
    EXPECT_EQ(pipe(up), 0);
    EXPECT_EQ(pipe(down), 0);
    pid_t pid = fork();
    if (pid == 0) {
      // A session of its own: none of the parent's monitor state, and none
      // of the other sessions' pipes (their ends must close with them).
      for (int fd = 3; fd < 1024; ++fd)
        if (fd != up[1] && fd != down[0]) close(fd);
      ls_reset_for_tests();
      ls_monitorSetup();
      int slot = ls_monitor_slot();
      if (write(up[1], &slot, sizeof slot) != sizeof slot) _exit(1);
      if (die) raise(SIGKILL);
      char c;
      while (read(down[0], &c, 1) > 0) {
      }
      monitorReleaseShm();
      _exit(0);
    }
    close(up[1]);
    close(down[0]);
    int slot = -2;
    EXPECT_EQ(read(up[0], &slot, sizeof slot), ssize_t(sizeof slot));
    close(up[0]);
    if (die) {
      waitpid(pid, nullptr, 0);
      close(down[1]);
      return {pid, slot, -1};
    }
    return {pid, slot, down[1]};
  }
  static void end_session(const Child& c) {
    close(c.hold_fd);
    waitpid(c.pid, nullptr, 0);
  }

  // A segment of 32 slots made by hand (replacing any earlier one), whose
  // header claims `claimed` slots; with `taken` every slot is held by this
  // process. Sessions then ask for 32 slots.
  void make_segment(uint32_t claimed, bool taken) {
    if (int old = shmget(key_, 0, 0); old >= 0) shmctl(old, IPC_RMID, nullptr);
    size_t size = monitor_segment_size(32);
    int id = shmget(key_, size, IPC_CREAT | IPC_EXCL | 0660);
    ASSERT_GE(id, 0);
    auto* h = static_cast<uint8_t*>(shmat(id, nullptr, 0));
    std::memset(h, 0, size);
    put_le32(h + MON_HDR_VERSION, 1);
    put_le32(h + MON_HDR_SLOTS, claimed);
    if (taken) {
      std::memset(h + MON_HDR_BITMAP, 0xFF, 4);
      for (int i = 0; i < 32; ++i) put_le32(h + MON_HDR_BITMAP + 4 + i * kMonitorSlotSize + MON_PID, uint32_t(getpid()));
    }
    shmdt(h);
    setenv("KIVO_MONITOR_SLOTS", "32", 1);
  }

  key_t key_ = 0;
  static inline int serial_ = 0;
  TempDir dir_;
};

TEST_F(MonitorTest, SegmentIsSizedForRoundedSlotsAndPrivate) {
  ls_monitorSetup();
  ASSERT_NE(ls_monitor_segment(), nullptr);
  EXPECT_EQ(ls_monitor_slot(), 0);
  shmid_ds ds{};
  ASSERT_EQ(shmctl(shmget(key_, 0, 0), IPC_STAT, &ds), 0);
  EXPECT_EQ(ds.shm_segsz, 8u + 7168u + 16u);  // 40 slots become 64
  EXPECT_EQ(ds.shm_perm.mode & 0777, 0660u);
  EXPECT_EQ(get_le32(ls_monitor_segment() + MON_HDR_SLOTS), 64u);
  struct stat st{};
  ASSERT_EQ(stat(dir_.file("kivo.monitor").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0002, 0u);

  const uint8_t* slot = ls_monitor_segment() + 8 + 8;
  EXPECT_EQ(get_le32(slot + MON_PID), uint32_t(getpid()));
  EXPECT_EQ(get_le32(slot + MON_STATE), MON_STARTED);
  EXPECT_EQ(slot[MON_TYPE], 255);
  EXPECT_EQ(slot[MON_OPT_B55], 255);
  EXPECT_EQ(slot[MON_PATH + 25], 1);
}

TEST_F(MonitorTest, SecondSessionUsesTheStoredSlotCount) {
  ls_monitorSetup();
  ASSERT_NE(ls_monitor_segment(), nullptr);
  setenv("KIVO_MONITOR_SLOTS", "20", 1);  // smaller: attaches, 64 slots stand
  Child small = fork_session(false);
  EXPECT_EQ(small.slot, 1);
  setenv("KIVO_MONITOR_SLOTS", "100", 1);  // larger than the segment: stays out
  Child large = fork_session(false);
  EXPECT_EQ(large.slot, -1);
  end_session(small);
  end_session(large);
}

TEST_F(MonitorTest, ForkedSessionsAreListedInSlotOrder) {
  Child a = fork_session(false);
  Child b = fork_session(false);
  ASSERT_EQ(a.slot, 0);
  ASSERT_EQ(b.slot, 1);
  ls_monitorSetup();
  ASSERT_EQ(ls_monitor_slot(), 2);
  std::memcpy(com->com_user_id, "JOE", 3);
  ls_monitor(31, 2, "PRD", "ORD", 2, "ENTER ORDERS");

  EXPECT_EQ(ls_get_monitor(7), 3);
  EXPECT_EQ(g_cleared, 1);
  ASSERT_EQ(g_written.size(), 3u);
  EXPECT_EQ(get_le32(g_written[0].data() + MONL_PID), uint32_t(a.pid));
  EXPECT_EQ(get_le32(g_written[1].data() + MONL_PID), uint32_t(b.pid));
  const std::vector<uint8_t>& mine = g_written[2];
  ASSERT_EQ(mine.size(), kMonitorListSize);
  EXPECT_EQ(get_le32(mine.data() + MONL_PID), uint32_t(getpid()));
  EXPECT_EQ(mine[MONL_STATE], 2);
  EXPECT_EQ(std::string(mine.begin() + MONL_UID, mine.begin() + MONL_UID + 3), "JOE");
  EXPECT_EQ(std::string(mine.begin() + MONL_AP, mine.begin() + MONL_AP + 3), "ORD");
  EXPECT_EQ(std::string(mine.begin() + MONL_DB, mine.begin() + MONL_DB + 3), "PRD");
  EXPECT_EQ(mine[26], 0);  // the two bytes no field uses are zero
  EXPECT_EQ(mine[27], 0);
  EXPECT_EQ(mine[MONL_SLOT], 2);  // process type
  EXPECT_EQ(std::string(mine.begin() + MONL_SLOT + 1, mine.begin() + MONL_SLOT + 31),
            "ENTER ORDERS                  ");
  end_session(a);
  end_session(b);
  EXPECT_EQ(ls_get_monitor(7), 1);  // their slots were given back at exit
}

TEST_F(MonitorTest, DeadSessionsSlotIsTakenBack) {
  Child live = fork_session(false);
  Child dead = fork_session(true);  // killed: no exit handlers ran
  ASSERT_EQ(live.slot, 0);
  ASSERT_EQ(dead.slot, 1);
  ls_monitorSetup();
  EXPECT_EQ(ls_monitor_slot(), 1);
  EXPECT_EQ(ls_get_monitor(7), 2);
  end_session(live);
}

TEST_F(MonitorTest, FullTableLeavesTheSessionOut) {
  make_segment(32, true);  // every slot held by a live session (this process stands in)
  ls_monitorSetup();
  EXPECT_EQ(ls_monitor_segment(), nullptr);
  EXPECT_EQ(ls_monitorState(MON_AT_SCREEN, nullptr), -1);
  EXPECT_EQ(ls_get_monitor(7), 0);
  ls_monitor(31, 2, "PRD", "ORD", 2, "X");  // does nothing
  EXPECT_EQ(ls_monitorGetCurrent(), nullptr);
  make_segment(32, false);  // the same table with its slots free takes the session
  ls_monitorSetup();
  EXPECT_EQ(ls_monitor_slot(), 0);
}

TEST_F(MonitorTest, SlotCountIsCheckedAgainstTheSegment) {
  // Segments of 32 slots whose header claims a count that does not fit.
  for (uint32_t claimed : {0x7FFFFFE0u, 64u, 33u}) {
    make_segment(claimed, false);
    ls_monitorSetup();
    EXPECT_EQ(ls_monitor_segment(), nullptr) << claimed;
    ls_reset_for_tests();
  }
}

// A whole session takes a slot at start-up and gives it back when it ends.
// (About a second: the session is held at start-up by KIVO_SLEEP_ON_START so
// that its slot can be seen.)
TEST_F(MonitorTest, SessionHoldsItsSlotWhileItRuns) {
  prepare_data_dir(dir_.path());
  pid_t pid = fork();
  if (pid == 0) {
    setenv("ZIVUVARO", dir_.path().c_str(), 1);
    setenv("HOME", dir_.path().c_str(), 1);
    setenv("KIVO_SLEEP_ON_START", "1", 1);
    setenv("KIVO_STANDIN_RESULTS", "KIVO_MENU=2", 1);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execl(kivo_scripted_bin(), kivo_scripted_bin(), static_cast<char*>(nullptr));
    _exit(126);
  }
  bool found_segment = false;
  uint32_t slot_pid = 0;
  for (int i = 0; i < 300 && slot_pid == 0; ++i) {
    usleep(10000);
    int id = shmget(key_, 0, 0);
    if (id < 0) continue;
    auto* h = static_cast<uint8_t*>(shmat(id, nullptr, SHM_RDONLY));
    if (h[MON_HDR_BITMAP] & 1) slot_pid = get_le32(h + MON_HDR_BITMAP + 8 + MON_PID);
    found_segment = true;
    shmdt(h);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  ASSERT_TRUE(found_segment);
  EXPECT_EQ(slot_pid, uint32_t(pid));
  auto* h = static_cast<uint8_t*>(shmat(shmget(key_, 0, 0), nullptr, SHM_RDONLY));
  EXPECT_EQ(h[MON_HDR_BITMAP], 0);  // given back at exit
  shmdt(h);
}

TEST_F(MonitorTest, StateUpdatesAndSavedSlots) {
  ls_monitorSetup();
  ASSERT_NE(ls_monitor_segment(), nullptr);
  const uint8_t* slot = ls_monitor_segment() + 8 + 8;
  uint8_t path[28];
  std::memset(path, ' ', sizeof path);
  put_le32(path, 0);
  std::memcpy(path + 9, "ORDERS  ", 8);
  path[25] = 1;
  EXPECT_EQ(ls_monitorState(MON_FILE_IO, path), int(MON_STARTED));
  EXPECT_EQ(std::memcmp(slot + MON_PATH, path, 28), 0);
  uint8_t rec[kMonitorListSize];
  ls_listing_record(slot, rec);
  EXPECT_EQ(std::memcmp(rec + MONL_PATH, path, 28), 0);
  EXPECT_EQ(ls_monitorState(MON_STARTED, nullptr), int(MON_FILE_IO));
  EXPECT_EQ(slot[MON_PATH + 9], ' ');  // the null path again
  EXPECT_EQ(slot[MON_PATH + 25], 1);

  ls_monitor(MON_SET_STATE | MON_SET_NAME | MON_SET_B68, 2u, "OUTER", 9);
  auto saved = ls_monitorGetCurrent();
  ls_monitor(MON_SET_NAME, "INNER");  // state and byte 68 keep their values
  EXPECT_EQ(get_le32(slot + MON_STATE), 2u);
  EXPECT_EQ(slot[MON_OPT_B68], 9);
  EXPECT_EQ(slot[MON_TYPE], 255);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(slot + MON_AP), 3), "   ");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(slot + MON_NAME), 5), "INNER");
  ls_monitorRestore(std::move(saved));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(slot + MON_NAME), 5), "OUTER");
  uint8_t dusr[504];
  std::memset(dusr, ' ', sizeof dusr);
  std::memcpy(dusr, "ADM", 3);
  ls_monitorUID(dusr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(slot + MON_UID), 3), "ADM");
}

}  // namespace
