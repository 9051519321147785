// A compile of a process of application "TST" version "01" in a file-
// manager session over a data directory of its own (native files on
// disk): the PCB, a zeroed compile block and the module tables' templates.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/compiler_testseam.h"
#include "compiler/pc_fixture.h"
#include "compiler/pccmpl_fixture.h"
#include "dictionary/dictionary_testseam.h"
#include "formats/formats.h"
#include "compiler/pcem.h"
#include "compiler/compile.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "dictionary/dictionary.h"
#include "procrt/internal/piexec.h"
#include "procrt/internal/plem.h"
#include "procrt/internal/plget.h"
#include "procrt/procrt.h"
#include "executors/executors.h"
#include "executors/executors_testseam.h"
#include "rtlib/rtlib_testseam.h"
#include "screen/screen_testseam.h"
#include "support/screen_record.h"
#include "mkdata.h"
#include "support/fmdata.h"
#include "support/wmstart.h"

// Every record of a sequential disk file, at its current length.
inline std::vector<std::string> file_records(FDB f) {
  std::vector<std::string> out;
  if (!FM_OPEN(&f, 1, 0, 1, 15)) return {"open failed " + std::to_string(f.fdb_stat)};
  ARB* arb = f.fdb_arb;
  std::vector<uint8_t> buf(32767);
  arb->arb_rec = buf.data();
  arb->arb_rlen = uint16_t(buf.size());
  arb->arb_key_no = 0;
  arb->arb_mod = ARB_FIRST;
  fm_start(arb);
  for (;;) {
    arb->arb_rec = buf.data();
    arb->arb_rlen = uint16_t(buf.size());
    arb->arb_mod = 0;
    if (!fm_rdnxt(arb)) break;
    out.push_back(bytes(buf.data(), arb->arb_cur_len));
  }
  FM_CLOSE(arb, 0);
  return out;
}

class PlDiskSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fm.ok());
    pc_start(&pcb, &pc);
    invoc_name(pcb.invoc, "TST", "01", PT_MENU, "ORDERS", 'k');
    std::string err;
    ASSERT_EQ(mkdata_load_text("file APPL\nrec 4=TST 7=01\n", &err), 1) << err;
    ASSERT_TRUE(start_window_manager());
  }
  void TearDown() override {
    end_window_manager();
    qp_reset_for_tests();  // a submission made the pending-query file of this session's files
    pcem_reset_for_tests();
    pidict_reset_for_tests();
  }

  FmDataDir fm;
  PCB pcb;
  PcBlk pc;
};

// Writes a record into one of the compile's sub-files.
inline void put_sub_rec(PcBlk& pc, PcSub sub, std::vector<uint8_t> rec) {
  ARB* arb = pc.sub[sub];
  ASSERT_NE(arb, nullptr);
  ASSERT_EQ(fm_put_rec(arb, rec.data(), uint16_t(rec.size())), 1) << sub;
}

// The module's CAP record for application "TST" version "01" with the
// application's stamp, and data layouts of one area of 24 bytes with two
// fields of 8 inside it.
inline void put_tst_cap_and_area(PcBlk& pc) {
  std::vector<uint8_t> cap(kCapSize, 0);
  std::memcpy(&cap[CAP_AP], "TST01", 5);
  const uint8_t* dap = pi_get_dap("TST", "01");
  ASSERT_NE(dap, nullptr);
  std::memcpy(&cap[CAP_STAMP], dap + kDapStamp, 8);
  put_sub_rec(pc, PCS_CAP, cap);
  for (uint32_t i = 0; i < 3; ++i) {
    std::vector<uint8_t> d(kDlfSize, 0);
    d[DLF_TYPE] = 1;
    std::memcpy(&d[DLF_AP], "TST", 3);
    put_le32(&d[DLF_ANO], 1);
    put_le32(&d[DLF_OFF], 8 * i);
    put_le32(&d[DLF_LEN], i == 0 ? 24 : 8);
    add_dlf(&pc, d.data());
  }
}

// The same session with the design records of TST 01 (kDesign) and what a
// compile through the loader calls: the compile-error file, the compiler's
// and the screen's stand-ins afresh.
class PlDesignSession : public PlDiskSession {
 protected:
  void SetUp() override {
    PlDiskSession::SetUp();
    if (HasFatalFailure()) return;
    screen_standin_reset();
    wm::xwm_reset_for_tests();
    ASSERT_TRUE(start_window_manager());
    rtinit_reset_for_tests();
    ASSERT_EQ(rt_init(), 1);
    std::string err;
    ASSERT_EQ(mkdata_load_text(kDesign, &err), 1) << err;
    plem_reset_for_tests();
  }
  void TearDown() override {
    plem_reset_for_tests();
    rtinit_reset_for_tests();
    wm::xwm_reset_for_tests();
    PlDiskSession::TearDown();
  }
};

// A design session whose processes run: the invocation core started, and
// its state and the loader's module cache forgotten before and after.
class PlRunSession : public PlDesignSession {
 protected:
  void SetUp() override {
    PlDesignSession::SetUp();
    if (HasFatalFailure()) return;
    piexec_reset_for_tests();
    plget_reset_for_tests();
    pi_init();
  }
  void TearDown() override {
    piexec_reset_for_tests();
    plget_reset_for_tests();
    PlDesignSession::TearDown();
  }
};

// The loader's memory report (pl_dump) as text.
inline std::string pl_dump_text() {
  char* text = nullptr;
  size_t len = 0;
  std::FILE* f = open_memstream(&text, &len);
  pl_dump(f);
  std::fclose(f);
  std::string out(text, len);
  std::free(text);
  return out;
}

// Another session holding a module's EM file: a forked child opens it
// exclusively (held() once it does) and keeps it until the loader's first
// wait (pl_set_lock_wait, set here with 5 ms) tells it to close. waits()
// counts the loader's waits; finish() lets the child go and reports how it
// ended.
class PlEmHolder {
 public:
  explicit PlEmHolder(const uint8_t* em) {
    if (::pipe(locked_) != 0 || ::pipe(release_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      FDB f;
      pl_em_fdb(&f, em, false);
      char c = FM_OPEN(&f, 1, 0, 15, 0) ? 'l' : 'x';
      if (::write(locked_[1], &c, 1) != 1) ::_exit(2);
      if (::read(release_[0], &c, 1) != 1) ::_exit(3);
      if (c == 'l') FM_CLOSE(f.fdb_arb, 0);
      ::_exit(0);
    }
    char c = 0;
    held_ = pid_ > 0 && ::read(locked_[0], &c, 1) == 1 && c == 'l';
    release_fd() = release_[1];
    waits() = 0;
    pl_set_lock_wait(5, on_wait);
  }
  ~PlEmHolder() { finish(); }
  bool held() const { return held_; }
  static int& waits() {
    static int n = 0;
    return n;
  }
  // 0 when the child closed the file and ended normally.
  int finish() {
    if (pid_ <= 0) return -1;
    if (waits() == 0) release();
    int status = -1;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    for (int fd : {locked_[0], locked_[1], release_[0], release_[1]}) ::close(fd);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  static int& release_fd() {
    static int fd = -1;
    return fd;
  }
  static void release() {
    char c = 'r';
    if (::write(release_fd(), &c, 1) != 1) ADD_FAILURE() << "the holder cannot be told to close";
  }
  static void on_wait() {
    if (waits()++ == 0) release();
  }
  int locked_[2] = {-1, -1}, release_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool held_ = false;
};

// Event point 1 of the loader's run fixtures: ON OVERFLOW to the end, five
// NOPs, an ABORT 300540 naming the constant "HELLO" (which the overflow
// target catches), a NOP jumped over, the END. `entry` gets the address of
// the first instruction, `second` (when given) that of the second NOP.
inline void put_overflow_abort_ep1(PcBlk& pc, uint8_t entry[4], uint8_t* second = nullptr) {
  uint32_t hello = pc_put_cnst(pc.em, "HELLO", 5, 0);
  ScBlk sc{};
  ASSERT_EQ(sc_init_context(&sc), 1);
  uint8_t end[4];
  uint8_t* ovf = inst_alloc(kInstOverflowLen, entry, &sc);
  put_le16(ovf, INST_OVERFLOW);
  for (int i = 0; i < 5; ++i) put_le16(inst_alloc(4, i == 1 ? second : nullptr, &sc), INST_NOP);
  uint8_t* ab = inst_alloc(kInstAbortLen, nullptr, &sc);
  put_le16(ab, INST_ABORT);
  put_le32(ab + ABORT_OFF_MSG, 300540);
  put_le32(ab + ABORT_OFF_CNST, hello);
  put_le16(inst_alloc(4, nullptr, &sc), INST_NOP);
  put_le16(inst_alloc(4, end, &sc), INST_END);
  std::memcpy(ovf + OVERFLOW_OFF_TARGET, end, 4);
  ASSERT_EQ(sc_flush_block(&sc), 1);
  put_le32(pc.em + em_handle_off(EMS_INST), fm_arb_handles.put(sc.inst_arb));
  for (int e = 0; e < kEmEvents; ++e) put_le32(pc.em + em_ep_off(e), 0xFFFFu);
  std::memcpy(pc.em + em_ep_off(1), entry, 4);
}
