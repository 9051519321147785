// An input process over a native PCF "ORDERS" of TST 01 (16-byte records:
// a signed 4-byte key at 0, key 1, and a 4-byte payload at 4) for the
// input processor's tests: the frame-processor fixture's PCB with its
// predefined areas, the PCF's file area, stream and image buffers, and the
// frames of each pass played by a script (ip_on_frames): each
// step sees the PCB as the pass finds it and returns the frame status;
// after the last step the user ends the process (5).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "filemgr/layouts.h"
#include "filemgr/fdbwire.h"
#include "filemgr/filemgr.h"
#include "fp_fixture.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "executors/executors.h"
#include "procrt/internal/pipcf.h"
#include "procrt/internal/plrloc.h"
#include "procrt/procrt.h"
#include "executors/executors_testseam.h"
#include "support/dictfiles.h"

class IpSession : public FpSession {
 public:
  struct Pass {
    uint8_t mode, phase;
    int32_t key;
    bool operator==(const Pass& o) const { return mode == o.mode && phase == o.phase && key == o.key; }
  };

 protected:
  static constexpr uint32_t kDefaultPayload = 7;  // the PCF's initial record holds it

  void SetUp() override {
    FpSession::SetUp();
    if (HasFatalFailure()) return;
    ip_reset_for_tests();
    ASSERT_EQ(ip_init(), 1);
    init_sdb_func(&seg, 0, 0, 4, SDB_BINARY, ' ');
    INIT_KDB(&kdb, 1, '+', 0, &seg, 1);
    INIT_FDB(&fdb, FI_KIND_DISK, 16, 0, &kdb, 1);
    fdb.fdb_org = FI_ORG_INDEXED;
    std::memcpy(fdb.fdb_path.path_ap, "TST", 3);
    std::memcpy(fdb.fdb_path.path_ver, "01", 2);
    put_text(reinterpret_cast<uint8_t*>(fdb.fdb_path.path_nam), 8, "ORDERS");
    fdb.fdb_path.path_type = PATH_TYPE_DATA;
    fdb.fdb_shr = 15;
    fdb.fdb_opt = FI_OPT_LEAVE_OPEN | FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
    ASSERT_EQ(fm_create(&fdb, 0), 1) << fdb.fdb_stat;
    arb = fdb.fdb_arb;
    arb->arb_key_no = 1;
    arb->arb_rlen = arb->arb_cur_len = 16;
    arb->arb_wait = 0;
    arb->arb_rec = rec;
    arb->arb_rec_id_area = rid;
    fdb_put(cfi + CFI_FDB, fdb, FdbWireRefs{});
    cfi[CFI_FDB + fdbfmt::kKind] = FI_KIND_DISK;
    cfi[CFI_FDB + fdbfmt::kOrg] = FI_ORG_INDEXED;
    cfi[CFI_FDB + fdbfmt::kAcc] = 15;
    fa.cfi = cfi;
    fa.arb = arb;
    pcb.pcf_fa = reinterpret_cast<uint8_t*>(&fa);
    pcb.pcf_strm = arb;
    pcb.before_img = before;
    pcb.after_img = after;
    // The module's header: every mode allowed without a security level, no
    // default mode, AUTO READNEXT or EXACT KEY of its own, and the compiled
    // record of the PCF, whose initial record the application's INITIAL
    // file holds.
    ASSERT_EQ(pc_prep(&pc), 1);
    mod.em = pc.em;
    std::memset(pc.em + EM_SW_106, 1, 3);
    pc.em[EM_DFLT_MODE] = ' ';
    std::memset(pc.em + EM_PROC_177, 0, 3);
    std::memset(pc.em + EM_PCF_AP, 0, 3);
    std::memset(pc.em + EM_PROC_368, ' ', 8);
    for (int m = 0; m < 4; ++m) put_le32(pc.em + EM_SECR + 4 * m, 0xFFFFFFFFu);
    // No stamp, flag or counter field in the PCF record.
    for (int at : {+EM_PCF_USER_ADD, +EM_PCF_USER_CHG, +EM_PCF_DATE_ADD + +PCFS_OFF, +EM_PCF_DATE_CHG + +PCFS_OFF,
                   +EM_PCF_DEL_FLAG, +EM_PCF_FLD_144, +EM_PCF_USAGE + +PCFF_OFF, +EM_PCF_FLD_152 + +PCFF_OFF})
      put_le32(pc.em + at, 0xFFFFFFFFu);
    put_sub_rec(pc, PCS_CFI, std::vector<uint8_t>(cfi, cfi + kCfiSize));
    std::vector<uint8_t> init(16, 0);
    put_le32(init.data() + 4, kDefaultPayload);
    std::string err;
    // The installation numbers the INITIAL design file 95.
    ASSERT_EQ(mkdata_load_text(dict_entries_text("TST", "01", 95, {"INITIAL"}) +
                                   dict_initial_text("TST", "01", "ORDERS", 1, init),
                               &err),
              1)
        << err;
    proc()[kPdf11ModeNo] = 0;
    auto_readnext(' ');
    areas[9][kPdf9OpPhase] = '2';
    frames({Frm{}});
    ip_on_frames([this](PCB* p) -> uint32_t {
      passes.push_back({ip_mode(p), ip_phase(p), key()});
      if (step >= script.size()) return FR_BACK;
      return script[step++](p);
    });
  }
  void TearDown() override {
    ip_on_frames(nullptr);
    pl_rloc_free(&mod);
    ip_reset_for_tests();
    if (arb != nullptr) {
      arb->arb_mod = 0;
      fm_close(arb);
    }
    FpSession::TearDown();
  }

  void auto_readnext(char c) { areas[13][kPdf13AutoReadnext] = uint8_t(c); }
  void exact_key(char c) { areas[13][kPdf13ExactKey] = pc.em[EM_PROC_177 + 1] = uint8_t(c); }
  void default_mode(uint8_t m) { areas[15][kPdf15DefaultMode] = m; }
  int32_t key() const { return int32_t(get_le32(rec)); }
  uint32_t payload() const { return get_le32(rec + 4); }

  // Writes records straight into the file.
  void put(std::initializer_list<int32_t> keys) {
    for (int32_t k : keys) {
      uint8_t r[16] = {};
      put_le32(r, uint32_t(k));
      put_le32(r + 4, uint32_t(k * 10));
      arb->arb_rec = r;
      arb->arb_mod = 0;
      ASSERT_EQ(fm_write(arb), 1) << arb->arb_stat;
    }
    arb->arb_rec = rec;
  }
  // The file's records (key, payload), in key order.
  std::vector<std::pair<int32_t, uint32_t>> records() {
    std::vector<std::pair<int32_t, uint32_t>> out;
    FAD fad{};
    if (!fm_attach(arb, &fad, 0)) return out;
    ARB* a = fad.fad_arb;
    uint8_t r[16];
    a->arb_rec = r;
    a->arb_rlen = a->arb_cur_len = 16;
    a->arb_key_no = 1;
    a->arb_key_len = 0;
    a->arb_mod = ARB_FIRST;
    if (fm_start(a))
      for (a->arb_mod = 0; fm_rdnxt(a); a->arb_mod = 0) out.emplace_back(int32_t(get_le32(r)), get_le32(r + 4));
    fm_detach(a);
    return out;
  }

  // The user enters a key in key entry.
  static std::function<uint32_t(PCB*)> enter_key(int32_t k, uint32_t status = FR_DONE) {
    return [k, status](PCB* p) {
      put_le32(p->pcf_strm->arb_rec, uint32_t(k));
      return status;
    };
  }
  static std::function<uint32_t(PCB*)> returns(uint32_t status) {
    return [status](PCB*) { return status; };
  }

  // An executor (ip_exec, ip_auto) under a scope level: the result it
  // ends with.
  uint32_t run(uint32_t (*body)(PCB*)) {
    struct Arg {
      PCB* pcb;
      uint32_t (*body)(PCB*);
      uint32_t r;
    } a{&pcb, body, 0};
    uint32_t lvl = MARK(MARK_PLAIN, [](void* p) {
      auto* x = static_cast<Arg*>(p);
      x->r = x->body(x->pcb);
    }, &a, ut_cleanup);
    return lvl == INVOC_OK ? a.r : lvl;
  }
  uint32_t run_exec() { return run(ip_exec); }

  size_t count_ran(const std::string& ep) const {
    size_t n = 0;
    for (const auto& r : ran) n += r == ep ? 1 : 0;
    return n;
  }

  SDB seg{};
  KDB kdb{};
  FDB fdb{};
  ARB* arb = nullptr;
  uint8_t rec[16] = {};
  uint8_t rid[16] = {};
  uint8_t before[16] = {};
  uint8_t after[16] = {};
  uint8_t cfi[kCfiSize] = {};
  PiFileArea fa{};
  std::vector<std::function<uint32_t(PCB*)>> script;
  size_t step = 0;
  std::vector<Pass> passes;
};

inline std::ostream& operator<<(std::ostream& o, const IpSession::Pass& p) {
  return o << "{mode " << int(p.mode) << ", phase " << int(p.phase) << ", key " << p.key << "}";
}
