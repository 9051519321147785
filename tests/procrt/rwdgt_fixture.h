// A process whose region-widget file ("--- WIDGET" of "0LA") is open: data
// layout 1 is its handle area, the file a memory file of "--- WIDGET"
// records keyed on the 30-character widget name. put() adds an enabled
// widget as the frame widgets write it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "filemgr/filemgr.h"
#include "pi_fixture.h"
#include "frames/frames.h"
#include "procrt/internal/pifile.h"

class RwdgtSession : public PiSession {
 protected:
  void SetUp() override {
    PiSession::SetUp();
    layouts({{1, "0LA", 20, 1, 0, 68, 1}});
    FDB f = file("WIDGET  ", FI_KIND_MEM, 15, kRwdgtSize);
    std::memcpy(f.fdb_path.path_ap, "0LA", 3);
    cfi(f, 1, 1000021, 1000020);
    pi_shr_data(&pcb, com->com_gbl_scope, com->com_gbl_scope);
    put_le32(pc.em + EM_DROP_DLN, 1);
    FDB w = file("RWDGT   ", FI_KIND_MEM, 15, kRwdgtSize);
    const std::string keys = "dup " + std::to_string(+RWDGT_LABEL_SRC) + ":30";
    ASSERT_EQ(fm_parse_keys(keys.c_str(), kdb, 1, sdb, 1, 0, '+'), 1);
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
  // A button (kind 6) named `name`, enabled, written by make_rwdgt.
  void put(const char* name) {
    uint8_t w[kWdgtSize];
    std::memset(w, ' ', sizeof w);
    std::memcpy(w + WDGT_NAME, name, std::strlen(name));
    w[+WDGT_ATTR + WPROP_ENABLED] = '1';
    uint8_t rec[kRwdgtSize];
    make_rwdgt(&pcb, rec, w, 6);
    ASSERT_EQ(fm_put_rec(arb, rec, kRwdgtSize), 1);
  }
  // The name of a "--- WIDGET" record (its first `n` characters).
  static std::string name_of(const uint8_t* rec, size_t n) {
    return std::string(reinterpret_cast<const char*>(rec + RWDGT_LABEL_SRC), n);
  }
  KDB kdb[1];
  SDB sdb[1];
  ARB* arb = nullptr;
};
