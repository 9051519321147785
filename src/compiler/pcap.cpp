// The applications of a module (CAP records) and the field resolver as far
// as the driver needs them (pcparts.h).
//
// A CAP record is made once per application and compile and changed in
// place afterwards: the design files of the application are opened into
// its handle slots as the compile needs them (pc_open_src).
#include <cstring>

#include "compiler/internal/pcblk.h"
#include "compiler/internal/pcparts.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"

namespace {

constexpr const char* kModule = KIVO_MODULE;
constexpr uint32_t kMsgNoAppl = 101910;    // application not defined
constexpr uint32_t kNoStamp = 0xFFFFFFFFu;

// The CAP record of ap in its sub-file, read in place, or null.
uint8_t* find_cap(ARB* arb, const char* ap) {
  uint8_t key[kCapSize] = {};
  std::memcpy(key + CAP_AP, ap, 3);
  PROTO_FULL(arb, 0, key);
  arb->arb_rlen = kCapSize;
  uint8_t* rec = fm_read_fast(arb, ARB_EXACT);
  arb->arb_mod = 0;
  return rec;
}

}  // namespace

uint8_t* pc_ap(const char* ap, PcBlk* pc) {
  if (ap == nullptr) {
    os_fault(kModule, __LINE__, "%s", "pc_ap - got a NULL ap_id");
    scope_jump(INVOC_FATAL);
  }
  ARB* arb = pc->sub[PCS_CAP];
  bool system = IS_ZUV_AP(ap) != 0;
  uint8_t* rec = find_cap(arb, ap);
  if (rec == nullptr) {
    uint8_t cap[kCapSize] = {};
    std::memcpy(cap + CAP_AP, ap, 3);
    std::memcpy(cap + CAP_VER, system ? "00" : pc->ver, 2);
    uint8_t dap[kDapSize];
    if (fm_get_dap(dap, ap, reinterpret_cast<const char*>(cap + CAP_VER))) {
      std::memcpy(cap + CAP_STAMP, dap + kDapStamp, 8);
    } else {
      put_le32(cap + CAP_STAMP, kNoStamp);
      put_le32(cap + CAP_STAMP + 4, kNoStamp);
    }
    arb->arb_rec = cap;
    arb->arb_rlen = arb->arb_cur_len = kCapSize;
    arb->arb_mod = 0;
    if (!fm_write(arb)) checkstat(arb->arb_stat, "em_cap write failed", kModule, __LINE__);
    rec = find_cap(arb, ap);
    if (rec == nullptr) checkstat(arb->arb_stat, "can't re-read cap record", kModule, __LINE__);
  }
  if (!system && get_le32(rec + CAP_STAMP) == kNoStamp) {
    put_le32(pc->em + EM_ERRNO, kMsgNoAppl);
    return nullptr;
  }
  return rec;
}
