// What the scan tests share: a file of numbered records to scan and the
// chain of processes a scan runs in (the scanned process, its scan
// dialog, the dialog's own process that calls the routines).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "filemgr/descriptors.h"
#include "formats/formats.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "memfile.h"
#include "passcall.h"
#include "procrt/procrt.h"
#include "rtlib/internal/rtscan_int.h"
#include "rtlib/internal/spscan.h"
#include "session/la.h"

inline constexpr uint16_t kScanTestRecLen = 20;

// ORDERS of TST 01: records "0001Item 1" to "nnnnItem n", keyed by the
// number (4 characters at 0).
inline ARB* scan_test_orders(MemFiles& files, int n) {
  ARB* data = files.create("ORDERS", kScanTestRecLen, {{0, 4, 1}});
  for (int i = 1; i <= n; ++i) {
    char no[8];
    std::snprintf(no, sizeof no, "%04d", i % 10000);
    std::string rec = std::string(no) + "Item " + std::to_string(i);
    rec.resize(kScanTestRecLen, ' ');
    data->arb_rec = reinterpret_cast<uint8_t*>(rec.data());
    data->arb_rlen = data->arb_cur_len = kScanTestRecLen;
    data->arb_mod = 0;
    EXPECT_EQ(fm_write(data), 1) << i;
  }
  return data;
}

// The first compiled file record of a module's CFI sub-file `cfis` (a
// fixture's compiled_file), read into `cfi`; false when there is none.
inline bool scan_test_first_cfi(ARB* cfis, std::vector<uint8_t>* cfi) {
  if (cfis == nullptr) return false;
  cfi->assign(kCfiSize, 0);
  FmArbKeep keep(cfis);
  cfis->arb_rec = cfi->data();
  cfis->arb_rlen = kCfiSize;
  cfis->arb_mod = ARB_FIRST;
  cfis->arb_key_no = 0;
  if (fm_start(cfis) != 1) return false;
  cfis->arb_mod = 0;
  return fm_rdnxt(cfis) == 1;
}

// One record of a module's SCAN sub-file `scan`: the compiled file's
// number, the element's number, its ordinal and the key number it shows
// (0xFF: none).
inline void scan_test_listed(ARB* scan, uint16_t cfi_no, uint32_t no, uint8_t ord, uint8_t key) {
  ASSERT_NE(scan, nullptr);
  uint8_t r[kScanSize] = {};
  put_le16(r + SCAN_CFI, cfi_no);
  r[SCAN_EL94] = ord;
  put_le32(r + SCAN_EL64, no);
  r[SCAN_KEY] = key;
  FmArbKeep keep(scan);
  scan->arb_rec = r;
  scan->arb_rlen = scan->arb_cur_len = kScanSize;
  scan->arb_mod = 0;
  EXPECT_EQ(fm_write(scan), 1) << scan->arb_stat;
}

// The scan's display columns as "offset@column:length", in SCANCTL order.
inline std::vector<std::string> scan_test_columns(const uint8_t* scan_rec) {
  std::vector<std::string> out;
  for (const ScanCol& c : scan_columns(scan_ctl_of(scan_rec)))
    out.push_back(std::to_string(get_le16(c.rec + SCANCTL_OFF)) + "@" + std::to_string(get_le16(c.rec + SCANCTL_COL)) +
                  ":" + std::to_string(get_le16(c.rec + SCANCTL_LEN)));
  return out;
}

// SP_SET_SCAN_FI for a choice of `kind` into the services' block `blk`:
// the service's answer.
inline int scan_test_set_fi(PCB* caller, uint8_t kind, std::vector<uint8_t>& blk) {
  std::vector<uint8_t> choice(kSpChoiceLen, ' ');
  choice[SPC_KIND] = kind;
  PassCall p;
  p.field(choice.data(), uint32_t(choice.size()));
  p.field(blk.data(), uint32_t(blk.size()));
  return p.call(SP_SET_SCAN_FI, caller);
}

struct ScanChain {
  ScanChain() {
    scanned = pi_pcb_new();
    scanned->family_head = 1;
    dialog = pi_pcb_new();
    put_le32(dialog->invoc + INVOC_PCB, pi_pcb_handle(scanned));
    caller = pi_pcb_new();
    put_le32(caller->invoc + INVOC_PCB, pi_pcb_handle(dialog));
  }
  ~ScanChain() {
    for (PCB* p : {caller, dialog, scanned}) pi_pcb_free(p);
  }
  ScanChain(const ScanChain&) = delete;
  ScanChain& operator=(const ScanChain&) = delete;
  PCB* scanned;
  PCB* dialog;
  PCB* caller;
};

// A message list of the process that scans, for as long as it lives.
struct ScanMsgs {
  explicit ScanMsgs(PCB* p) : pcb(p), list(la_create_fi(200, com->com_gbl_scope)) { pcb->msg_list = list; }
  ~ScanMsgs() {
    pcb->msg_list = 0;
    la_free_fi(list);
  }
  ScanMsgs(const ScanMsgs&) = delete;
  ScanMsgs& operator=(const ScanMsgs&) = delete;
  // The text of the list's first message, empty without one.
  std::string first() const {
    uint8_t msg[kLaListHead + 200];
    const size_t n = la_list_rec(list, 0, msg, sizeof msg);
    return n > kLaListHead ? std::string(reinterpret_cast<char*>(msg + kLaListHead), n - kLaListHead) : "";
  }
  PCB* pcb;
  uint32_t list;
};
