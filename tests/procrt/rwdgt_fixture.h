// A process whose region-widget file ("--- WIDGET" of "0LA") is open: data
// layout 1 is its handle area, the file a memory file of 604-byte records
// keyed on the 30-character widget name. put() adds an enabled widget.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "filemgr/fmfi.h"
#include "filemgr/fmsave.h"
#include "filemgr/macros.h"
#include "pi_fixture.h"
#include "procrt/pifile.h"

class RwdgtSession : public PiSession {
 protected:
  void SetUp() override {
    PiSession::SetUp();
    layouts({{1, "0LA", 20, 1, 0, 68, 1}});
    FDB f = file("WIDGET  ", FI_KIND_MEM, 15, 604);
    std::memcpy(f.fdb_path.path_ap, "0LA", 3);
    cfi(f, 1, 1000021, 1000020);
    pi_shr_data(&pcb, com->com_gbl_scope, com->com_gbl_scope);
    put_le32(pc.em + EM_DROP_DLN, 1);
    FDB w = file("RWDGT   ", FI_KIND_MEM, 15, 604);
    ASSERT_EQ(fm_parse_keys("dup 0:30", kdb, 1, sdb, 1, 0, '+'), 1);
    w.fdb_kdb = kdb;
    w.fdb_nkey = 1;
    w.fdb_org = FI_ORG_INDEXED;
    ASSERT_EQ(FM_CREATE(&w, com->com_gbl_scope, 0, FI_OPT_LEAVE_OPEN, 15, 15), 1) << w.fdb_stat;
    arb = w.fdb_arb;
    pi_file_area(pcb.ira_slots[1])->arb = arb;
    com->com_detached = 0;
  }
  void TearDown() override {
    pi_file_area(pcb.ira_slots[1])->arb = nullptr;
    FM_CLOSE(arb, 0);
    com->com_detached = 0;
    PiSession::TearDown();
  }
  void put(const char* name) {
    std::string r(604, ' ');
    r.replace(0, std::strlen(name), name);
    r[446] = '1';
    ASSERT_EQ(fm_put_rec(arb, reinterpret_cast<const uint8_t*>(r.data()), 604), 1);
  }
  KDB kdb[1];
  SDB sdb[1];
  ARB* arb = nullptr;
};
