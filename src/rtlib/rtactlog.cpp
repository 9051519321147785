// RT_ACT_LOG: the messages queued on the invoker's first message list move
// into a target file, one record each: u16 sequence number from 1, the
// level in one byte, the text blank-filled to 250 characters.
//
// What holds:
// - A message is deleted from the queue only after its record is written.
// - Each level has one count byte: the transfer stops before a count would
//   pass 255, leaving that message and those after it queued for the next
//   call, so that a count never wraps to read as fewer messages.
// - The flag byte is 255 when nothing was moved.
#include <cstring>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "procrt/procrt.h"
#include "rtlib/internal/rtdsgn.h"
#include "rtlib/internal/rtpass.h"
#include "session/la.h"

namespace {
constexpr uint8_t kNoneMoved = 255;
constexpr int kLevels = 4;
}  // namespace

int rt_act_log(PCB* pcb, ARB* target, uint8_t* flag, uint8_t* counts) {
  if (counts != nullptr) std::memset(counts, 0, kLevels);
  PCB* invoker = pcb != nullptr ? pi_invoker(pcb) : nullptr;
  const uint32_t list = invoker != nullptr ? invoker->msg_files[0] : 0;
  if (list == 0 || target == nullptr) {
    if (flag != nullptr) *flag = kNoneMoved;
    return 1;
  }
  std::vector<uint8_t> msg(kLaListHead + UINT16_MAX);
  uint8_t out[kActLogRec];
  uint16_t moved = 0;
  for (size_t n; (n = la_list_rec(list, 0, msg.data(), msg.size())) != 0;) {
    const uint16_t severity = get_le16(msg.data() + 4);
    const int level = severity < kLevels ? severity : kLevels - 1;
    if (counts != nullptr && counts[level] == 255) break;
    const size_t len = std::min<size_t>(get_le16(msg.data() + 6), n - kLaListHead);
    put_le16(out, uint16_t(moved + 1));
    out[2] = uint8_t(severity);
    std::memset(out + 3, ' ', kActLogText);
    std::memcpy(out + 3, msg.data() + kLaListHead, std::min(len, kActLogText));
    target->arb_rec = out;
    target->arb_rlen = target->arb_cur_len = uint16_t(sizeof out);
    target->arb_mod = 0;
    if (!fm_write(target)) checkstat(target->arb_stat, "Bad act log write ", kRtModule, __LINE__);
    if (!la_del_rec(list, 0)) checkstat(FI_SYS_ERR, "Bad delete ", kRtModule, __LINE__);
    if (counts != nullptr) ++counts[level];
    ++moved;
  }
  if (moved == 0 && flag != nullptr) *flag = kNoneMoved;
  return 1;
}

namespace rtdsgn {

// (PCB, target file, flag 1 byte by reference, counts 4 bytes by reference).
int RT_ACT_LOG(void* const* args, int count) {
  RtArgs a(args, count);
  ARB* target = fm_arb_handles.get(a.file(0));
  uint8_t* flag = a.size(1) >= 1 ? a.data(1) : nullptr;
  uint8_t* counts = a.size(2) >= 4 ? a.data(2) : nullptr;
  return rt_act_log(a.caller(), target, flag, counts);
}

}  // namespace rtdsgn
