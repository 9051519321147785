// A process of the PiSession module suspended into a SESSION file and
// resumed from one: the file's records read back, written by hand, and the
// KIVO_SESSION_LOG of the run in a private directory.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "filemgr/descriptors.h"
#include "foundation/foundation.h"
#include "pi_fixture.h"
#include "executors/executors.h"
#include "procrt/internal/piexec.h"
#include "procrt/internal/pisusp.h"
#include "executors/executors_testseam.h"
#include "support/tempdir.h"

using SessRecs = std::vector<std::string>;

// A u32 as a record's bytes.
inline std::string u32(uint32_t v) {
  std::string s(4, '\0');
  put_le32(reinterpret_cast<uint8_t*>(s.data()), v);
  return s;
}

class PiSusp : public PiSession {
 protected:
  void SetUp() override {
    PiSession::SetUp();
    pisusp_reset_for_tests();
    pbqry_reset_for_tests();
    com_text_set(com->com_data_path, dir.path().data(), dir.path().size());
    setenv("KIVO_SESSION_LOG", log_path().c_str(), 1);
    invoc_name(pcb.invoc, "TST", "01", PT_OUTPUT, "ORDERS", 'k');
  }
  void TearDown() override {
    unsetenv("KIVO_SESSION_LOG");
    os_set_session_name("");
    PiSession::TearDown();
  }
  std::string log_path() const { return dir.file("session.log"); }
  // The name of this session's first suspension.
  static std::string first_name() {
    char n[9] = {};
    pi_sess_name(uint32_t(getpid()), 1, n);
    return n;
  }

  // The process with one 8-byte area holding "SAVED123", suspended and its
  // data freed.
  void suspend_saved() {
    layouts({{1, "TST", 2, 0, 0, 8, 1}});
    pi_shr_data(&pcb, com->com_gbl_scope, com->com_gbl_scope);
    std::memcpy(pcb.ira_slots[1], "SAVED123", 8);
    pi_suspend(&pcb);
    pi_free_data(&pcb, 1);
    pishr_reset_for_tests();
  }

  // A new process of the module (OUTPUT "ORDERS" of TST 01) whose data are
  // placed while the session's first suspension is named: it resumes it.
  // The result of the level that placed them in *res.
  PCB* resumed_orders(uint32_t* res) {
    PCB* p = pi_pcb_new();
    p->module = &module;
    invoc_name(p->invoc, "TST", "01", PT_OUTPUT, "ORDERS", 'k');
    os_set_session_name(first_name().c_str());
    *res = MARK(MARK_PLAIN, [](void* q) { pi_shr_data(static_cast<PCB*>(q), com->com_gbl_scope, com->com_gbl_scope); },
                p, ut_cleanup);
    return p;
  }

  // Every record of SESSION file `name`.
  static SessRecs records(const std::string& name) {
    FDB f;
    pi_sess_fdb(&f, name.c_str());
    EXPECT_EQ(FM_OPEN(&f, com->com_gbl_scope, FI_OPT_NO_DICT | FI_OPT_NO_SYSDIR, 1, 1), 1) << f.fdb_stat;
    SessRecs out;
    if (f.fdb_arb == nullptr) return out;
    ARB* a = f.fdb_arb;
    std::vector<uint8_t> buf(kSessRecMax);
    a->arb_rec = buf.data();
    a->arb_rlen = kSessRecMax;
    a->arb_key_no = 0;
    a->arb_mod = ARB_FIRST;
    fm_start(a);
    for (;;) {
      a->arb_rec = buf.data();
      a->arb_rlen = kSessRecMax;
      a->arb_mod = 0;
      if (!fm_rdnxt(a)) break;
      out.emplace_back(reinterpret_cast<char*>(buf.data()), a->arb_cur_len);
    }
    FM_CLOSE(a, 0);
    return out;
  }
  // Writes SESSION file `name` from its records.
  static void write(const std::string& name, const SessRecs& recs) {
    FDB f;
    pi_sess_fdb(&f, name.c_str());
    ASSERT_EQ(FM_CREATE(&f, com->com_gbl_scope, 0, FI_OPT_NO_DICT | FI_OPT_NO_SYSDIR | FI_OPT_LEAVE_OPEN, 15, 0), 1);
    for (const std::string& r : recs)
      ASSERT_EQ(fm_put_rec(f.fdb_arb, reinterpret_cast<const uint8_t*>(r.data()), uint16_t(r.size())), 1);
    ASSERT_EQ(FM_CLOSE(f.fdb_arb, 0), 1);
  }
  // A stored storage-record head (with entry 0) and entry.
  static std::string saa_head(const char* ap, const char* ver, uint32_t last) {
    std::string s(kSessSaaFirst, '\0');
    auto* p = reinterpret_cast<uint8_t*>(s.data());
    put_le32(p + SESS_SAA_LAST, last);
    std::memcpy(p + SESS_SAA_AP, ap, 3);
    std::memcpy(p + SESS_SAA_VER, ver, 2);
    return s;
  }
  static std::string adb(bool data, uint8_t kind, uint16_t len) {
    std::string s(kSessAdbSize, '\0');
    auto* p = reinterpret_cast<uint8_t*>(s.data());
    put_le32(p + SESS_ADB_DATA, data ? 1 : 0);
    p[SESS_ADB_KIND] = kind;
    put_le16(p + SESS_ADB_LEN, len);
    return s;
  }
  // The header of PCB P as pi_suspend writes it, and the records that
  // lead to the storage records: header, an empty pending list, "SAAS".
  SessRecs lead() const {
    std::string h(kSessHdrSize, '\0');
    std::memcpy(h.data(), pcb.invoc, kInvocSize);
    return {h, std::string(1, '\1'), "SAAS"};
  }

  TempDir dir;
};
