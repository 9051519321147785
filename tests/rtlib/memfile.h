// Memory-resident files of the application TST 01 for the routines'
// file arguments, and their records read back in key order.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <list>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/foundation.h"

class MemFiles {
 public:
  struct Seg {
    uint16_t off, len;
    uint8_t type;
  };
  // A new memory file of `rlen`-byte records keyed by `segs` (key 0).
  ARB* create(const char* name, uint16_t rlen, std::initializer_list<Seg> segs, uint8_t flags = 0) {
    auto& keep = keys_.emplace_back();
    keep.sdb.resize(segs.size());
    size_t i = 0;
    for (const Seg& s : segs) init_sdb_func(&keep.sdb[i++], 0, s.off, s.len, s.type, ' ');
    INIT_KDB(&keep.kdb, 0, '+', flags, keep.sdb.data(), uint8_t(segs.size()));
    FDB f;
    INIT_FDB(&f, FI_KIND_MEM, rlen, 0, &keep.kdb, 1);
    INIT_DB_PATH(&f, "   ", "TST", "01", name, PATH_TYPE_DATA);
    f.fdb_opt = FI_OPT_LEAVE_OPEN;
    EXPECT_EQ(fm_create(&f, com->com_gbl_scope), 1) << name << " " << f.fdb_stat;
    return f.fdb_arb;
  }
  // Every record of `a` in key order, `rlen` bytes each (`as_written`: each
  // as long as it was written, at most `rlen`).
  static std::vector<std::string> records(ARB* a, uint16_t rlen, bool as_written = false) {
    std::vector<std::string> out;
    std::vector<uint8_t> rec(rlen);
    FmArbKeep keep(a);
    a->arb_rec = rec.data();
    a->arb_rlen = a->arb_cur_len = rlen;
    a->arb_key_no = 0;
    a->arb_mod = ARB_FIRST;
    if (!fm_start(a)) return out;
    for (;;) {
      a->arb_rec = rec.data();
      a->arb_rlen = rlen;
      a->arb_mod = 0;
      if (!fm_rdnxt(a)) break;
      out.emplace_back(reinterpret_cast<char*>(rec.data()), as_written ? a->arb_cur_len : rlen);
    }
    return out;
  }
  // Writes one record.
  static void add(ARB* a, std::string rec) {
    FmArbKeep keep(a);
    a->arb_rec = reinterpret_cast<uint8_t*>(rec.data());
    a->arb_rlen = a->arb_cur_len = uint16_t(rec.size());
    a->arb_mod = 0;
    EXPECT_EQ(fm_write(a), 1) << a->arb_stat;
  }

 private:
  struct Key {
    KDB kdb{};
    std::vector<SDB> sdb;
  };
  std::list<Key> keys_;
};
