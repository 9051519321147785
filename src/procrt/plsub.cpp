// The records of a module's memory sub-files (procrt.h), a module apart
// from the EM files' (plem) so that the checks of a loaded module (plchk)
// read them without reaching the loader.
#include "procrt/procrt.h"

#include <cstdint>
#include <vector>

#include "filemgr/filemgr.h"

std::vector<PlRec> pl_sub_records(ARB* arb) {
  std::vector<PlRec> out;
  if (arb == nullptr) return out;
  uint8_t key = arb->arb_key_no;
  arb->arb_key_no = 0xFF;
  for (uint32_t id = 1;; ++id) {
    // The handle's lengths are those of its last read or write: a record
    // read in place sets the record length, a variable one's the current
    // length too.
    arb->arb_cur_len = 0;
    uint8_t* rec = MADDR(arb, id);
    if (rec == nullptr) break;
    out.push_back({rec, arb->arb_cur_len != 0 ? arb->arb_cur_len : arb->arb_rlen});
  }
  arb->arb_key_no = key;
  return out;
}
