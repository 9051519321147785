// The modification-log report of an input process (ip_mod_end): when the
// process's STDMLOG holds records, the system process "STANDARD MOD LOG"
// of "0LA" runs over it. Until the dictionary holds that process, its
// stand-in (registered in procrt/pisys.cpp) reads the invoker's STDMLOG
// from its start and writes one line per record to the standard error:
// "MOD LOG kind=K file=AAA/NAME key=KEY" for a record's header, and
// "MOD LOG field=NAME old=OLD new=NEW" for a field record.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/memory.h"
#include "foundation/foundation.h"
#include "frames/frames.h"
#include "executors/internal/ip.h"
#include "procrt/procrt.h"

namespace {

// Reads the STDMLOG of `a` from its start; calls fn per record. The count.
template <class Fn>
size_t each_mlog(ARB* a, Fn fn) {
  if (a == nullptr) return 0;
  uint8_t rec[kMlogSize];
  if (!ip_rec_op(fm_start, a, rec, kMlogSize, ARB_FIRST)) return 0;
  size_t n = 0;
  while (ip_rec_op(fm_rdnxt, a, rec, kMlogSize, 0)) {
    ++n;
    fn(rec);
  }
  return n;
}

}  // namespace

void ip_mod_end(PCB* pcb) {
  if (each_mlog(pcb->mlog_arb, [](const uint8_t*) {}) == 0) return;
  uint8_t inv[kInvocSize];
  pi_sys_invoc(inv, PT_OUTPUT, "STANDARD MOD LOG", INVOC_TYPE_SUB, pcb->show_srf[0], pcb->show_srf[1], pcb);
  pi_exec(inv);
  if (invoc_result(inv) == INVOC_FATAL) scope_jump(INVOC_FATAL);
}

uint32_t ip_sys_std_mod_log(uint8_t* inv) {
  PCB* caller = pi_pcb_of(get_le32(inv + INVOC_PCB));
  if (caller != nullptr) {
    std::vector<std::string> lines;
    each_mlog(caller->mlog_arb, [&lines](const uint8_t* r) {
      if (r[MLOG_KIND] == MLOG_FIELD) {
        lines.push_back("MOD LOG field=" + ut_trimmed(r + MLOG_NAME, 30) + " old=" + ut_trimmed(r + MLOG_KEY, kMlogValLen) +
                        " new=" + ut_trimmed(r + MLOG_NEW, kMlogValLen));
      } else {
        lines.push_back("MOD LOG kind=" + std::to_string(r[MLOG_KIND]) + " file=" + ut_trimmed(r + MLOG_AP, 3) + "/" +
                        ut_trimmed(r + MLOG_NAME, 30) + " key=" + ut_trimmed(r + MLOG_KEY, kMlogValLen));
      }
    });
    pi_sys_tell(lines);
  }
  return INVOC_END;
}
