// Reading back what the query process executor leaves: every record of an
// open file, and the records of a SUSPEND file.
#pragma once

#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/foundation.h"
#include "executors/executors.h"

// Every record of an open file from its first, each at its current length
// (a file of fixed records, which reports none: `fixed_len` bytes each).
inline std::vector<std::string> qp_file_records(ARB* a, uint16_t fixed_len = 0) {
  std::vector<std::string> out;
  std::vector<uint8_t> buf(fixed_len != 0 ? fixed_len : kSuspMaxRec);
  a->arb_rec = buf.data();
  a->arb_rlen = uint16_t(buf.size());
  a->arb_key_no = 0;
  a->arb_mod = ARB_FIRST;
  if (fm_start(a)) {
    for (;;) {
      a->arb_rec = buf.data();
      a->arb_rlen = uint16_t(buf.size());
      a->arb_mod = 0;
      if (!fm_rdnxt(a)) break;
      out.emplace_back(reinterpret_cast<char*>(buf.data()), fixed_len != 0 ? fixed_len : a->arb_cur_len);
    }
  }
  a->arb_mod = 0;
  return out;
}

// The records of the SUSPEND file of a path, or none when it does not open.
inline std::vector<std::string> qp_suspend_records(const PATH& p) {
  FDB f;
  qp_suspend_fdb(&f, p);
  if (!FM_OPEN(&f, com->com_scope_lvl, f.fdb_opt, 1, 15)) return {};
  std::vector<std::string> out = qp_file_records(f.fdb_arb);
  FM_CLOSE(f.fdb_arb, 0);
  return out;
}
