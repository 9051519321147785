// Dictionary look-ups (pidict.h): each opens the design file through its
// descriptor (filemgr/sysfdb.h) at the current scope level, reads and
// closes it again. The records read are kept per key for the session.
#include "procrt/pidict.h"

#include <array>
#include <cstring>
#include <map>
#include <string>

#include "filemgr/fmfi.h"
#include "filemgr/sysfdb.h"
#include "foundation/com.h"

namespace {

std::map<std::string, std::array<uint8_t, kDparmSize>> g_dparm;

}  // namespace

const uint8_t* pi_get_dparm(const char* ap, const char* ver) {
  FDB f;
  INIT_DPARM_FDB(&f, ap, ver);
  if (!FM_OPEN(&f, com->com_scope_lvl, FI_OPT_NO_SYSDIR, 1, 15)) return nullptr;
  ARB* arb = f.fdb_arb;
  std::array<uint8_t, kDparmSize> rec{};
  arb->arb_rec = rec.data();
  arb->arb_rlen = arb->arb_cur_len = kDparmSize;
  arb->arb_rel_no = 1;
  arb->arb_mod = ARB_EXACT;
  int ok = fm_read(arb);
  arb->arb_mod = 0;
  FM_CLOSE(arb, 0);
  if (!ok) return nullptr;
  auto& kept = g_dparm[std::string(ap, 3) + std::string(ver, 2)];
  kept = rec;
  return kept.data();
}

void pidict_reset_for_tests() { g_dparm.clear(); }
