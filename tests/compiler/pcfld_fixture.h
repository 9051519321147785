// The fixture dictionary of the files, fields and principal-file tests:
// TST 01 with the file ORDERS (a group key, an 8-byte binary-date key, a
// packed key) and two work fields, written through the data-directory
// loader; a compile of TST 01 prepared on it with the CAP record of TST.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "formats/formats.h"
#include "compiler/internal/pccmpl.h"
#include "compiler/pcem.h"
#include "compiler/internal/pcparts.h"
#include "filemgr/filemgr.h"
#include "pc_fixture.h"

// ORDERS: a group key (PART-A twice, then PART-B), an 8-byte binary-date
// key, a packed key, and a non-key element with byte 94 set; a work field
// of three occurrences; a work field of two.
inline constexpr char kDict[] =
    "file SYSDIR\n"
    "rec 0=\"   \" 3=TST 6=01 8=ELEMENT 16=u32:0 20=u16:1 564=\"   \" 567=\" \" 568=u32:7000 572=u32:93\n"
    "filedef TST 01 ORDERS rlen=40 number=5000001 number2=5000002 struct=9000,1 keys=3 "
    "181=u8:3 182=u8:2 183=u8:1 232=u32:1 236=u32:4 240=u32:5 116=u32:77 120=u32:88 172=u32:6 176=u32:0\n"
    "element TST 01 KEYGRP file=ORDERS seq=1 number=5000001 kind=2 offset=0 len=10 keytype=1 keyno=0 "
    "28=PART-B 191=+ 192=\" \" 94=u8:0\n"
    "element TST 01 PART-A file=ORDERS seq=2 number=5000001 offset=0 len=4 occ=2 300=u16:20 191=+ 94=u8:0\n"
    "element TST 01 PART-B file=ORDERS seq=3 number=5000001 offset=8 len=2 300=u16:22 191=- 94=u8:0\n"
    "element TST 01 ODATE file=ORDERS seq=4 number=5000001 offset=10 len=8 type=6 keytype=1 keyno=1 "
    "300=u16:30 191=+ 192=1 94=u8:0\n"
    "element TST 01 AMOUNT file=ORDERS seq=5 number=5000001 offset=18 len=6 type=8 keytype=2 keyno=2 "
    "300=u16:40 191=+ 192=\" \" 586=1 94=u8:0\n"
    "element TST 01 NOTE file=ORDERS seq=6 number=5000001 offset=24 len=16 94=u8:3\n"
    "element TST 01 WTOTAL work=1 number=1000003 offset=0 len=4 occ=3 type=5 digits=9 null=0 mask=-999999999\n"
    "element TST 01 WPAIR work=1 number=1000004 offset=0 len=4 occ=2 type=5 digits=9 null=0 mask=-999999999\n";

inline std::string hex(const uint8_t* p, size_t n) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

class PcFld : public PcSession {
 protected:
  void SetUp() override {
    PcSession::SetUp();
    if (HasFatalFailure()) return;
    unsetenv("KIVO_PD_KEYS");
    unsetenv("KIVO_OLD_DEFER_OPENS");
    design(std::string(kDict) + extra_dict());
    std::memcpy(pc.ap, "TST", 3);
    std::memcpy(pc.ver, "01", 2);
    pc.scope = com->com_scope_lvl;
    ASSERT_EQ(pc_prep(&pc), 1);
    cap = pc_ap("TST", &pc);
    ASSERT_NE(cap, nullptr);
    // The FILE design file of TST 01 is first opened without the
    // dictionary: opened through it, its own record length is refused.
    FDB f;
    KDB k[kSysMaxKeys];
    SDB s[kSysMaxSegs];
    INIT_DFI_FDB(&f, k, s, "TST", "01");
    ASSERT_EQ(FM_OPEN(&f, pc.scope, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 1, 15), 1) << f.fdb_stat;
  }
  void TearDown() override {
    unsetenv("KIVO_PD_KEYS");
    unsetenv("KIVO_OLD_DEFER_OPENS");
    PcSession::TearDown();
  }
  // Record id n of a sub-file in hex (len bytes).
  std::string rec_hex(PcSub s, uint32_t id, size_t len) { return hex(rec_at(pc.sub[s], id), len); }
  // The DLF entry with data-layout number n.
  const uint8_t* dlf(uint32_t n) {
    ARB* arb = pc.sub[PCS_DLF];
    for (uint32_t id = 1; id <= get_le32(pc.em + EM_DLF_CNT); ++id) {
      const uint8_t* r = rec_at(arb, id);
      if (get_le32(r + DLF_NO) == n) return r;
    }
    return nullptr;
  }
  // Design lines a derived fixture adds to the dictionary.
  virtual std::string extra_dict() const { return ""; }
  uint8_t* cap = nullptr;
};

