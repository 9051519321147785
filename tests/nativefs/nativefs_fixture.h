// Shared pieces of the native-file tests: an index file in a temporary
// directory with its access handles, and both builds as test types.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/foundation.h"
#include "nativefs/internal/bt.h"
#include "nativefs/internal/btlock.h"
#include "nativefs/internal/fdcache.h"
#include "nativefs/nativefs_testseam.h"
#include "nativefs/internal/nstatus.h"
#include "nativefs/internal/osio.h"
#include "support/tempdir.h"

using Builds = ::testing::Types<Addr32, Addr64>;

struct BuildName {
  template <class A>
  static std::string GetName(int) {
    return A::kBits == 32 ? "Addr32" : "Addr64";
  }
};

// Internal faults keep their text in ut_dbg for the test to read: with a
// client connection the console is not asked.
inline void quiet_faults(bool on) {
  com->com_conn = on ? 5 : 0;
  ut_dbg[0] = '\0';
}

inline void reset_native_layers() {
  com_fill();  // the session's sign nibbles order packed key segments
  ntv_os_reset();
  fdcache_reset_for_tests<Addr32>();
  fdcache_reset_for_tests<Addr64>();
  btlock_reset_for_tests();
  bt_reset_for_tests();
}

// A typed test over both builds with the native layers reset around it
// and a private directory.
template <class A>
class NativeLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_native_layers();
    quiet_faults(true);
  }
  void TearDown() override {
    reset_native_layers();
    quiet_faults(false);
  }
  TempDir dir;
};

// An index file with its header written (as the driver's format check
// leaves a new file) and one access handle.
template <class A>
struct IndexFile {
  std::string path;
  BOpen<A>* bo = nullptr;
  BAccess<A>* h = nullptr;

  explicit IndexFile(const std::string& p, bool fresh = true) : path(p) {
    uint16_t st = 0;
    bo = bopen<A>(&st, path.c_str(), kBopenCreate, nullptr);
    EXPECT_NE(bo, nullptr);
    h = baccess<A>(&st, bo, -1);
    if (fresh) {
      EXPECT_EQ(st, kNtvOk);
      bhdrinit(h);
      EXPECT_EQ(bhdrwrite(h), 1);
    }
  }
  ~IndexFile() {
    if (h) bdeaccess(h);
    bclose(bo);
  }
  BAccess<A>* another() {
    uint16_t st = 0;
    return baccess<A>(&st, bo, h->key);
  }
  int check() {
    std::vector<std::string> lines;
    int n = bt_check(h, &lines);
    for (auto& l : lines) ADD_FAILURE() << l;
    return n;
  }
};

// One key over the given segments (type, length, offset).
inline BKeyDesc key_of(std::initializer_list<BSeg> segs) {
  BKeyDesc kd;
  for (const BSeg& s : segs) kd.seg[kd.nseg++] = s;
  return kd;
}

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

// Another session: `fn` runs in a forked child whose result is its exit
// status. The child starts with empty native tables of its own.
template <class F>
pid_t other_session(F fn) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    alarm(20);  // a child that hangs ends the test instead of the run
    reset_native_layers();
    _exit(fn());
  }
  return pid;
}

inline int session_result(pid_t pid) {
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// One-byte messages between sessions.
struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() { EXPECT_EQ(pipe(fd), 0); }
  ~Pipe() {
    close(fd[0]);
    close(fd[1]);
  }
  void send(char c) { EXPECT_EQ(write(fd[1], &c, 1), 1); }
  // The next byte, or 0 when none came within `ms`.
  char wait(int ms) {
    struct pollfd p = {fd[0], POLLIN, 0};
    if (poll(&p, 1, ms) != 1) return 0;
    char c = 0;
    return read(fd[0], &c, 1) == 1 ? c : 0;
  }
};
