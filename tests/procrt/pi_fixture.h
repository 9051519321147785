// A process with a module header of its own for the process runtime's
// data and file services: a compile session's header (pc_prep), a
// data-layout array and compiled file records written by the test, and
// the PCB that runs it.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "compiler/pc_fixture.h"
#include "filemgr/layouts.h"
#include "filemgr/fdbwire.h"
#include "filemgr/descriptors.h"
#include "executors/executors_testseam.h"
#include "session/la.h"
#include "foundation/memory.h"
#include "procrt/internal/pidata.h"
#include "procrt/internal/pishr.h"
#include "procrt/procrt.h"
#include "executors/executors.h"

// A message reader for tests: the text of message N is "message N".
inline int pi_msg_number_text(const char*, const char*, uint32_t number, LaMsg* out) {
  std::string t = "message " + std::to_string(number);
  out->severity = 0;
  out->len = uint16_t(t.size());
  std::memcpy(out->text, t.data(), t.size());
  return 1;
}

// One data-layout entry.
struct PiDlf {
  uint8_t type;
  const char* ap;
  uint32_t ano;
  uint8_t kind;
  uint32_t off;
  uint32_t len;
  uint32_t no;
  uint8_t init = 0;   // initial-value kind (byte 21)
  uint8_t state = 0;  // state flags (byte 22)
  uint8_t share = 0;  // share flags (byte 23)
};

// Writes (or replaces) a module's CAP record.
inline void pi_fixture_put_cap(uint8_t* em, uint8_t* rec) {
  ARB* arb = emrec_arb(em, em_handle_off(EMS_CAP));
  ASSERT_NE(arb, nullptr);
  uint8_t old[kCapSize] = {};
  std::memcpy(old, rec, 3);
  PROTO_FULL(arb, 0, old);
  arb->arb_rlen = kCapSize;
  arb->arb_mod = ARB_EXACT | ARB_HOLD;
  bool exists = fm_read(arb) == 1;
  arb->arb_rec = rec;
  arb->arb_rlen = arb->arb_cur_len = kCapSize;
  arb->arb_mod = 0;
  ASSERT_EQ(exists ? fm_rewrite(arb) : fm_write(arb), 1);
}

// A module's data layouts, in key order (type, application, number, kind,
// offset), as the compiler leaves them, in `dla` (which must outlive the
// module's use of it), with the CAP record of each application: its
// highest area number per category.
inline void pi_fixture_layouts(uint8_t* em, std::vector<uint8_t>& dla, const std::vector<PiDlf>& entries) {
  dla.assign((entries.size() + 1) * kDlfSize, 0);
  for (size_t i = 0; i < entries.size(); ++i) {
    uint8_t* e = dla.data() + i * kDlfSize;
    const PiDlf& d = entries[i];
    e[DLF_TYPE] = d.type;
    std::memcpy(e + DLF_AP, d.ap, 3);
    put_le32(e + DLF_ANO, d.ano);
    put_le32(e + DLF_OFF, d.off);
    put_le32(e + DLF_LEN, d.len);
    put_le32(e + DLF_NO, d.no);
    e[DLF_KIND] = d.kind;
    e[DLF_OWNER] = d.init;
    e[DLF_SHR] = d.state;
    e[DLF_NSHR] = d.share;
  }
  put_le32(em + EM_DLF_CNT, uint32_t(entries.size()));
  pc_set_dla(em, dla.data());
  std::map<std::string, std::array<uint32_t, kAreaTypes>> high;
  for (const PiDlf& d : entries) {
    auto& h = high[d.ap];
    if (d.type < kAreaTypes && d.ano > h[d.type]) h[d.type] = d.ano;
  }
  for (const auto& [ap, h] : high) {
    uint8_t rec[kCapSize] = {};
    std::memcpy(rec + CAP_AP, ap.data(), 3);
    std::memcpy(rec + CAP_VER, "01", 2);
    for (int t = 0; t < kAreaTypes; ++t) put_le32(rec + CAP_HIGH + 4 * t, h[t]);
    pi_fixture_put_cap(em, rec);
  }
}

class PiSession : public PcSession {
 protected:
  void SetUp() override {
    PcSession::SetUp();
    qp_reset_for_tests();  // a submission copies pending queries: none of an earlier session
    ASSERT_EQ(pc_prep(&pc), 1);
    std::memset(&module, 0, sizeof module);
    module.em = pc.em;
    pcb.module = &module;
  }
  void TearDown() override {
    if (pcb.ira_slots != nullptr) pi_free_data(&pcb, 1);
    pishr_reset_for_tests();
    qp_reset_for_tests();
    pc_set_dla(pc.em, nullptr);
    PcSession::TearDown();
  }

  // The module's data layouts, in key order (type, application, number,
  // kind, offset), as the compiler leaves them.
  void layouts(const std::vector<PiDlf>& entries) { pi_fixture_layouts(pc.em, dla, entries); }

  // Writes (or replaces) a module's CAP record.
  void put_cap(uint8_t* rec) { pi_fixture_put_cap(pc.em, rec); }

  // A compiled file record: the file's descriptor, its number and the
  // codes of its record and handle areas.
  void cfi(const FDB& f, uint16_t no, uint32_t rec_area, uint32_t hdl_area, uint8_t flags = 0, uint8_t xlate = 0) {
    uint8_t rec[kCfiSize] = {};
    fdb_put(rec + CFI_FDB, f, FdbWireRefs{});
    put_le16(rec + CFI_NO, no);
    put_le32(rec + CFI_REC_AREA, rec_area);
    put_le32(rec + CFI_HDL_AREA, hdl_area);
    rec[CFI_SW_301] = xlate;
    rec[CFI_FLAGS] = flags;
    em_write(EMS_CFI, rec, kCfiSize);
  }

  // Writes a record into one of the module's sub-files.
  void em_write(EmSub sub, uint8_t* rec, uint16_t len) {
    ARB* arb = emrec_arb(pc.em, em_handle_off(sub));
    ASSERT_NE(arb, nullptr);
    arb->arb_rec = rec;
    arb->arb_rlen = arb->arb_cur_len = len;
    arb->arb_mod = 0;
    ASSERT_EQ(fm_write(arb), 1);
  }

  // A file descriptor of application TST: name, kind, access, record length.
  static FDB file(const char* name, uint8_t kind, uint8_t acc, uint16_t rlen) {
    FDB f = fm_fdb;
    std::memcpy(f.fdb_path.path_ap, "TST", 3);
    std::memcpy(f.fdb_path.path_ver, "01", 2);
    std::memcpy(f.fdb_path.path_nam, name, 8);
    f.fdb_kind = kind;
    f.fdb_acc = acc;
    f.fdb_rlen = rlen;
    f.fdb_nkey = 0;
    f.fdb_kdb = nullptr;
    return f;
  }

  PlModule module;
  std::vector<uint8_t> dla;
};
