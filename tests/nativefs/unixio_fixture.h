// A file opened through the file manager's driver table, for the record
// suite of the native driver (types 1 and 9) and the memory driver (2):
// the 16-byte records of the memory-file tests (Rec: a signed 4-byte key at
// 0, key 1) with a duplicate unsigned key over the payload at 4 (key 2).
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "filemgr/filemgr_testseam.h"
#include "filemgr/filemgr.h"
#include "filemgr/memfile_fixture.h"
#include "foundation/foundation.h"
#include "foundation/coding.h"
#include "nativefs/internal/brf.h"
#include "nativefs/nativefs_testseam.h"
#include "nativefs/internal/osio.h"
#include "nativefs/unixio.h"
#include "support/tempdir.h"

// Binds the driver of `type` as the one fmfi's minimal open layer chooses
// for disk files (type 1), and a data directory for its paths.
class DriverEnv {
 public:
  explicit DriverEnv(uint16_t type) : type_(type) {
    com_fill();
    if (fms_table(FMS_TYPE_MM) == nullptr) fms_init();
    mmfile_reset_for_tests();
    unixio_reset_for_tests();
    com_text_set(com->com_data_path, dir.path().c_str(), dir.path().size());
    const fms_fn* t32 = unix_fm_init();
    const fms_fn* t64 = unix_fm_init64();
    fms_register(FMS_TYPE_UNIX, type == FMS_TYPE_UNIX64 ? t64 : t32);
  }
  ~DriverEnv() {
    unixio_reset_for_tests();
    fms_register(FMS_TYPE_UNIX, nullptr);
    fms_register(FMS_TYPE_UNIX64, nullptr);
    fdcache_reset_for_tests<Addr32>();
    fdcache_reset_for_tests<Addr64>();
    brf_reset_for_tests();
    com_text_set(com->com_data_path, nullptr, 0);
  }
  uint16_t type() const { return type_; }
  bool memory() const { return type_ == FMS_TYPE_MM; }
  TempDir dir;

 private:
  uint16_t type_;
};

// An indexed file `name` of application TST, version 01, on the driver of
// env: shared, left open by create, without directory record or dictionary.
inline void indexed_fdb(const DriverEnv& env, FDB* fdb, const char* name, uint16_t rlen, uint8_t var, KDB* kdb,
                        uint8_t nkey) {
  INIT_FDB(fdb, env.memory() ? FI_KIND_MEM : FI_KIND_DISK, rlen, var, kdb, nkey);
  fdb->fdb_org = FI_ORG_INDEXED;
  std::memcpy(fdb->fdb_path.path_ap, "TST", 3);
  std::memcpy(fdb->fdb_path.path_ver, "01", 2);
  put_text(reinterpret_cast<uint8_t*>(fdb->fdb_path.path_nam), 8, name);
  fdb->fdb_path.path_type = PATH_TYPE_DATA;
  fdb->fdb_shr = 15;
  fdb->fdb_opt = FI_OPT_LEAVE_OPEN | FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
}

class UFile {
 public:
  // Creates (create = true) or opens the file `name` of application `ap`.
  UFile(const DriverEnv& env, const char* name, bool create, int nkeys = 2, const char* ap = "TST",
        uint8_t shr = 15) {
    segs_[0] = SDB{};
    init_sdb_func(&segs_[0], 0, 0, 4, SDB_BINARY, ' ');
    init_sdb_func(&segs_[1], 0, 4, 4, SDB_BINARY | SDB_UNSIGNED, ' ');
    INIT_KDB(&kdb_[0], 1, '+', 0, &segs_[0], 1);
    INIT_KDB(&kdb_[1], 2, '+', KDB_DUP, &segs_[1], 1);
    INIT_FDB(&fdb, env.memory() ? FI_KIND_MEM : FI_KIND_DISK, 16, 0, kdb_, uint8_t(nkeys));
    fdb.fdb_org = FI_ORG_INDEXED;
    std::memcpy(fdb.fdb_path.path_ap, ap, 3);
    std::memset(fdb.fdb_path.path_nam, ' ', 8);
    std::memcpy(fdb.fdb_path.path_nam, name, std::strlen(name));
    std::memcpy(fdb.fdb_path.path_ver, "01", 2);
    fdb.fdb_path.path_type = PATH_TYPE_DATA;
    fdb.fdb_shr = shr;
    fdb.fdb_opt = FI_OPT_LEAVE_OPEN | FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
    ok = create ? fm_create(&fdb, 0) : fm_open(&fdb, 0);
    arb = fdb.fdb_arb;
    if (arb != nullptr) setup(arb);
  }
  ~UFile() { close(); }
  void close() {
    for (ARB* a : attached_) fm_detach(a);
    attached_.clear();
    if (arb != nullptr) {
      arb->arb_mod = 0;
      fm_close(arb);
    }
    arb = nullptr;
  }
  ARB* attach() {
    FAD fad{};
    if (!fm_attach(arb, &fad, 0)) return nullptr;
    setup(fad.fad_arb);
    attached_.push_back(fad.fad_arb);
    return fad.fad_arb;
  }
  static void setup(ARB* a) {
    a->arb_key_no = 1;
    a->arb_rlen = 16;
    a->arb_cur_len = 16;
    a->arb_wait = 0;
  }
  // Closes the file's stream fully and restructures it through its driver
  // with the changes of `changes`: the new descriptor is the file's own,
  // edited by `edit`. The driver's result.
  template <class Edit>
  int restructure(ARB* changes, Edit edit) {
    STRM* s = arb_strm(arb);
    arb->arb_mod = ARB_CLOSE_FULL;
    s->strm_fms->close(arb, s);
    FDB nfdb = fdb, ofdb = fdb;
    edit(nfdb);
    return s->strm_fms->restruct(s->strm_lfb, changes, &nfdb, &ofdb);
  }
  int restructure(ARB* changes) {
    return restructure(changes, [](FDB&) {});
  }
  // One operation through a slot of the handle's driver table, with the
  // handle's record buffer.
  using Slot = int (*fms_fn::*)(ARB*, STRM*);
  static int op(Slot slot, ARB* a, Rec& r, uint32_t mod, uint8_t key_no = 1) {
    a->arb_rec = r.b;
    a->arb_mod = mod;
    a->arb_key_no = key_no;
    STRM* s = arb_strm(a);
    if (s == nullptr || s->strm_fms->*slot == nullptr) return -1;
    return (s->strm_fms->*slot)(a, s);
  }
  int put(int32_t key, uint32_t payload) {
    Rec r(key, payload);
    return op(&fms_fn::write, arb, r, 0);
  }

  FDB fdb;
  ARB* arb = nullptr;
  int ok = 0;

 private:
  SDB segs_[2];
  KDB kdb_[2];
  std::vector<ARB*> attached_;
};

// The native build a test parameter names: the driver type itself, or the
// first of a tuple whose other members tell cases of one build apart.
inline uint16_t driver_type(uint16_t type) { return type; }
template <class... More>
uint16_t driver_type(const std::tuple<uint16_t, More...>& p) {
  return std::get<0>(p);
}

// Sessions on one native file: forked children, each a new session with its
// own open of the file, parameterised by the native build.
template <class Param>
class ForkedSessionsOf : public ::testing::TestWithParam<Param> {
 protected:
  ForkedSessionsOf() : env(driver_type(this->GetParam())) {}
  // Runs body in a child session on its own open of `name`; the child's
  // exit status is body's result. The child writes to *ready_fd's pipe.
  pid_t spawn_on(const char* name, int (*body)(UFile&, int), int* ready_fd) {
    int p[2];
    EXPECT_EQ(pipe(p), 0);
    pid_t pid = fork();
    if (pid == 0) {
      ::close(p[0]);
      // A new session: nothing of the parent's opens or locks.
      unixio_reset_for_tests();
      fdcache_reset_for_tests<Addr32>();
      fdcache_reset_for_tests<Addr64>();
      UFile f(env, name, false);
      int rc = f.ok ? body(f, p[1]) : 90;
      _exit(rc);
    }
    ::close(p[1]);
    *ready_fd = p[0];
    return pid;
  }
  static void signal_ready(int fd) { (void)!::write(fd, "x", 1); }
  static bool wait_ready(int fd) {
    char c;
    return ::read(fd, &c, 1) == 1;
  }
  // Kills a child that a failed assertion left waiting.
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
  };
  static int exit_of(pid_t pid) {
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  DriverEnv env;
};
using ForkedSessions = ForkedSessionsOf<uint16_t>;
