// Messages moved between message-list files (msgmove.h).
#include "filemgr/internal/msgmove.h"

#include <algorithm>
#include <vector>

#include "filemgr/internal/checkstat.h"
#include "filemgr/internal/fmfi.h"
#include "filemgr/internal/fmsave.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"

namespace {
// The fields of a handle a copy changes.
struct Kept {
  // Takes the four fields on construction and writes them back in the destructor, so a handle is
  // restored on every return path; the handle must outlive this object.
  explicit Kept(ARB* a) : arb(a), rec(a->arb_rec), rlen(a->arb_rlen), cur_len(a->arb_cur_len), mod(a->arb_mod) {}
  ~Kept() {
    arb->arb_rec = rec;
    arb->arb_rlen = rlen;
    arb->arb_cur_len = cur_len;
    arb->arb_mod = mod;
  }
  Kept(const Kept&) = delete;
  Kept& operator=(const Kept&) = delete;
  ARB* arb;
  uint8_t* rec;
  uint16_t rlen, cur_len;
  uint32_t mod;
};
}  // namespace

int ut_copy_messages(UtMsgCounts* counts, ARB* target, ARB* source) {
  if (target == nullptr || source == nullptr || target == source) return 1;
  Kept keep_source(source), keep_target(target);
  // A driver that copies even when asked not to reads into buf.
  std::vector<uint8_t> buf(std::max<size_t>(fm_get_rec_len(source), 1));
  source->arb_rec = buf.data();
  source->arb_rlen = uint16_t(buf.size());
  source->arb_mod = ARB_FIRST;
  if (!fm_start(source)) checkstat(source->arb_stat, "can't start msg_src", KIVO_MODULE, __LINE__);
  for (;;) {
    // Set again on each pass: with ARB_NO_COPY the read may leave arb_rec pointing outside buf,
    // and a stale arb_cur_len would be taken for this record's length.
    source->arb_rec = buf.data();
    source->arb_rlen = uint16_t(buf.size());
    source->arb_cur_len = 0;
    source->arb_mod = ARB_NO_COPY;
    // A read that fails ends the copy with 1; only a failed put gives 0, and records already put
    // stay in the target.
    if (!fm_rdnxt(source)) return 1;
    const uint8_t* rec = source->arb_rec;
    uint16_t len = source->arb_cur_len != 0 ? source->arb_cur_len : source->arb_rlen;
    if (!fm_put_rec(target, rec, len)) return 0;
    // Both type bytes must lie within the record before they are read. The tallies add to what
    // *counts already holds.
    if (counts != nullptr && len >= kMsgRecType + 2) {
      uint16_t type = get_le16(rec + kMsgRecType);
      if (type == kMsgTypeError) ++counts->errors;
      if (type == kMsgTypeWarning) ++counts->warnings;
    }
  }
}
