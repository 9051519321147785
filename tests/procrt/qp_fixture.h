// A QUERY process of TST 01 ("FINDER") with a hand-made module for the
// query process executor: its query frames, compiled selection conditions
// and data layouts written by the test, "QSLCT EDIT" and "QSORT EDIT"
// scripted (their results in order, then INVOC_END; the selection step can
// type a value into the first condition, or into the process's first area).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "compiler/pcem.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "pi_fixture.h"
#include "pl_fixture.h"
#include "executors/executors.h"
#include "procrt/internal/pidata.h"
#include "procrt/internal/piexec.h"
#include "procrt/internal/pisys.h"
#include "procrt/internal/plget.h"
#include "executors/executors_testseam.h"
#include "qp_records.h"

class QpExec : public PlRunSession {
 protected:
  void SetUp() override {
    PlRunSession::SetUp();
    if (HasFatalFailure()) return;
    qp_reset_for_tests();
    pb_reset_for_tests();
    pbqry_reset_for_tests();
    ASSERT_EQ(qp_init(), 1);
    std::string err;
    ASSERT_EQ(mkdata_load_text("process TST 01 QUERY FINDER desc=\"Find orders\" stamp=9100,77\n", &err), 1) << err;
    invoc_name(pcb.invoc, "TST", "01", PT_QUERY, "FINDER", 'k');
    ASSERT_EQ(pc_prep(&pc), 1);
    std::memset(static_cast<void*>(&mod), 0, sizeof mod);
    mod.em = pc.em;
    mod.cnst_arb = emrec_arb(pc.em, em_handle_off(EMS_CNST));  // the frame texts
    pcb.module = &mod;
    put_le32(pc.em + EM_NAME_STAMP, 9100);
    put_le32(pc.em + EM_NAME_STAMP + 4, 77);
    for (const char* name : {"QSLCT EDIT", "QSORT EDIT"}) {
      const std::string step = name[1] == 'S' && name[2] == 'L' ? "S" : "O";
      pi_sys_register("0LA", name, [this, step](uint8_t* inv) -> uint32_t {
        steps += step;
        first_exit += char(inv[INVOC_FIRST_EXIT]);
        std::deque<uint32_t>& script = step == "S" ? slct_results : sort_results;
        if (step == "S" && !typed.empty()) type_value(typed);
        if (step == "S" && !typed_area.empty() && pcb.ira_slots != nullptr && pcb.ira_slots[1] != nullptr)
          std::memcpy(pcb.ira_slots[1], typed_area.data(), typed_area.size());
        if (script.empty()) return INVOC_END;
        uint32_t r = script.front();
        script.pop_front();
        return r;
      });
    }
  }
  void TearDown() override {
    pi_sys_reset();
    qp_reset_for_tests();
    pb_reset_for_tests();
    pbqry_reset_for_tests();
    if (pcb.ira_slots != nullptr) pi_free_data(&pcb, 1);
    PlRunSession::TearDown();
  }

  void em_write(EmSub sub, uint8_t* rec, uint16_t len) {
    ARB* arb = emrec_arb(pc.em, em_handle_off(sub));
    ASSERT_NE(arb, nullptr);
    ASSERT_EQ(fm_put_rec(arb, rec, len), 1);
  }
  // A query frame of the module: its type, display flag and text.
  void frame(uint8_t type, uint8_t display, const std::string& text = "") {
    uint8_t r[kCfrmSize] = {};
    r[CFRM_TYPE] = type;
    put_le32(r + CFRM_NO, type);
    put_le32(r + CFRM_SEQ, type);
    r[CFRM_DISPLAY] = display;
    r[CFRM_SW_131] = 1;
    put_le32(r + CFRM_F132, 2);
    put_le16(r + CFRM_TEXT_LEN, uint16_t(text.size()));
    if (!text.empty()) put_le32(r + CFRM_TEXT, pc_put_cnst(pc.em, text.data(), uint32_t(text.size()), 0));
    em_write(EMS_CFRM, r, kCfrmSize);
  }
  // A compiled selection condition (kind 8) of the module.
  void condition(uint32_t seq, const char* field, const char* value) {
    uint8_t r[kQslctSize];
    std::memset(r, ' ', sizeof r);
    std::memcpy(r + QSLCT_AP, "TST", 3);
    put_text(r + QSLCT_NAME, 30, "FINDER");
    r[QSLCT_KIND] = kQslctKindMain;
    put_le32(r + QSLCT_SEQ, seq);
    put_le16(r + QSLCT_OCC, 1);
    std::memcpy(r + QSLCT_FLD_AP, "TST", 3);
    put_text(r + QSLCT_FLD_NAME, kQslctFieldLen, field);
    put_le16(r + QSLCT_SRC_OCC, 1);
    put_text(r + QSLCT_VALUE, kQslctValueLen, value);
    r[QSLCT_REL] = QREL_EQ;
    r[QSLCT_ACTIVE] = '1';
    em_write(EMS_QSLCT, r, kQslctSize);
  }
  void default_mode(char m) { pc.em[EM_DFLT_MODE] = uint8_t(m); }

  // One run of the executor's triple: the executor's result.
  uint32_t run() {
    steps.clear();
    first_exit.clear();
    EXPECT_EQ(qp_setup(&pcb), INVOC_OK);
    uint32_t r = qp_exec(&pcb);
    EXPECT_EQ(qp_cleanup(&pcb), INVOC_OK);
    return r;
  }

  ARB* qslct_file() {
    FDB f;
    KDB k[kSysMaxKeys];
    SDB s[kSysMaxSegs];
    INIT_QSLCT_FDB(&f, k, s, qp_scope(&pcb));
    if (!FM_OPEN(&f, com->com_scope_lvl, f.fdb_opt, 15, 15)) return nullptr;
    return f.fdb_arb;
  }
  // The values of the process's QSLCT records in the query file.
  std::vector<std::string> values() {
    std::vector<std::string> out;
    ARB* a = qslct_file();
    if (a == nullptr) return out;
    uint8_t r[kQslctSize];
    a->arb_rec = r;
    a->arb_rlen = kQslctSize;
    a->arb_key_no = 0;
    a->arb_mod = ARB_FIRST;
    if (fm_start(a)) {
      for (;;) {
        a->arb_rec = r;
        a->arb_mod = 0;
        if (!fm_rdnxt(a)) break;
        std::string v(reinterpret_cast<char*>(r + QSLCT_VALUE), kQslctValueLen);
        out.push_back(v.substr(0, v.find_last_not_of(' ') + 1));
      }
    }
    FM_CLOSE(a, 0);
    return out;
  }
  // The operator types a value into the first condition.
  void type_value(const std::string& v) {
    ARB* a = qslct_file();
    ASSERT_NE(a, nullptr);
    uint8_t r[kQslctSize];
    a->arb_rec = r;
    a->arb_rlen = kQslctSize;
    a->arb_key_no = 0;
    a->arb_mod = ARB_FIRST;
    ASSERT_EQ(fm_start(a), 1);
    a->arb_mod = ARB_HOLD;
    ASSERT_EQ(fm_rdnxt(a), 1);
    put_text(r + QSLCT_VALUE, kQslctValueLen, v.c_str());
    a->arb_mod = 0;
    ASSERT_EQ(fm_rewrite(a), 1);
    FM_CLOSE(a, 0);
  }
  PATH suspend_path() {
    PATH p;
    qp_suspend_path(&p, "TST", "01", pc.em + EM_NAME_STAMP, qp_scope(&pcb));
    return p;
  }
  // The records of the process's SUSPEND file (none when it does not exist).
  std::vector<std::string> suspend_records() { return qp_suspend_records(suspend_path()); }


 public:
  PlModule* module() { return &mod; }
  PCB* process() { return &pcb; }

 protected:
  PlModule mod;
  std::string steps, first_exit;
  std::deque<uint32_t> slct_results, sort_results;
  std::string typed;       // typed into the first condition by the selection step
  std::string typed_area;  // typed into the first area by the selection step
  std::vector<uint8_t> dla;

  // One work area of `len` bytes as the module's only data layout, placed
  // for the process.
  void one_area(uint32_t len) {
    pi_fixture_layouts(pc.em, dla, {{0, "TST", 1, 0, 0, len, 1}});
  }
  void place_areas() { pi_shr_data(&pcb, com->com_scope_lvl, com->com_scope_lvl); }
};


// Restores the fixture's process from its SUSPEND file as a query build
// does, the module loader handing over the fixture's module.
struct QpRestore {
  static inline QpExec* fixture = nullptr;
  explicit QpRestore(QpExec* f) {
    fixture = f;
    qp_set_module_loader_for_tests([](PCB* p) {
      p->module = fixture->module();
      return 1;
    });
  }
  ~QpRestore() {
    qp_set_module_loader_for_tests(nullptr);
    fixture = nullptr;
  }
  // A query of TST 01 "FINDER" (unless the query's name is set) at the
  // process's scope: load_suspend's answer.
  int build(PbQuery* q) {
    std::memcpy(q->ap, "TST", 3);
    std::memcpy(q->ver, "01", 2);
    if (q->name[0] == 0) put_text(reinterpret_cast<uint8_t*>(q->name), 30, "FINDER");
    else put_text(reinterpret_cast<uint8_t*>(q->name), 30, std::string(q->name, strnlen(q->name, 30)).c_str());
    SCB scb{};
    scb.scb_word = qp_scope(fixture->process());
    return load_suspend(q, &scb, &data_cns, &key_cns);
  }
  SCB* data_cns = nullptr;  // the constraints of the last build
  SCB* key_cns = nullptr;
};
