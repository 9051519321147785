// The debugger's control word and its stack, the trap table's look-ups and
// the session's watches. The control stack, the pause flag and the watch
// list are the module's only state (dbg_reset_for_tests).
#include "interp/dbg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "filemgr/rtmacros.h"
#include "compiler/emfmt.h"
#include "foundation/coding.h"
#include "foundation/com.h"
#include "foundation/mm.h"
#include "foundation/os.h"
#include "foundation/ut.h"
#include "interp/ii.h"
#include "interp/inst.h"
#include "procrt/procrt.h"

namespace {

constexpr char kModule[] = "DBG.C";

struct DbgState {
  uint32_t stack[kDbgStackSize];
  uint8_t sp;
  uint8_t paused;
  DbgWatch* first;
  DbgWatch* last;
};
DbgState g_dbg{};

}  // namespace

// ---------------------------------------------------------------- the control word

uint32_t dbg_ctl(int op) {
  uint32_t& w = com_dbg_ctl_bits;
  switch (op) {
    case 1:
      g_dbg.stack[g_dbg.sp] = w;
      if (g_dbg.sp < kDbgStackSize - 1) ++g_dbg.sp;
      w &= kDbgPushKeeps;
      break;
    case 2:
      if (g_dbg.sp > 0) --g_dbg.sp;
      w = (g_dbg.stack[g_dbg.sp] & ~DBG_WATCHES) | (w & DBG_WATCHES);
      break;
    case 3: w &= kDbgPushKeeps | 0xFF00u; break;
    case 4: break;
    case 5: w |= DBG_RUNNING | DBG_ENTERED; break;
    case 6: w &= ~DBG_RUNNING; break;
    case 7: w |= DBG_STOP_END; break;
    case 8: w &= ~DBG_STOP_END; break;
    case 9: w |= DBG_STOP_RETURN; break;
    case 10: w &= ~DBG_STOP_RETURN; break;
    case 11: w |= DBG_STEP; break;
    case 12: w &= ~(DBG_STEP | DBG_INTERRUPT); break;
    case 13: w |= DBG_INTERRUPT; break;
    case 14:
      w |= DBG_WATCHES;
      g_dbg.paused = 0;
      break;
    case 15:
      w &= ~DBG_WATCHES;
      g_dbg.paused = 0;
      break;
    case 16:
      if (w & DBG_WATCHES) g_dbg.paused = 1;
      w &= ~DBG_WATCHES;
      break;
    case 17:
      if (g_dbg.paused) w |= DBG_WATCHES;
      g_dbg.paused = 0;
      break;
    default:
      std::snprintf(ut_dbg, sizeof ut_dbg, "Bad op parameter in dbg_ctl()");
      os_sys_err(kModule, __LINE__);
      break;
  }
  return w;
}

int dbg_ctl_depth() { return g_dbg.sp; }
bool dbg_ctl_paused() { return g_dbg.paused != 0; }

// ---------------------------------------------------------------- the trap table

DbgTrap dbg_trap(const DbgBlk* d, uint32_t i) {
  const uint8_t* e = d->traps.data() + size_t(i) * kTrapSize;
  return DbgTrap{get_le32(e + TRAP_ADDR), get_le32(e + TRAP_SEQ), get_le16(e + TRAP_EP), get_le16(e + TRAP_TOC)};
}

namespace {

uint32_t key_of(const DbgBlk* d, uint32_t entry) {
  return dbg_addr_key(get_le32(d->traps.data() + size_t(entry) * kTrapSize + TRAP_ADDR));
}

// The first index position whose key is above `key`.
size_t upper_pos(const DbgBlk* d, uint32_t key) {
  auto it = std::upper_bound(d->trap_ndx.begin(), d->trap_ndx.end(), key,
                             [d](uint32_t k, uint32_t entry) { return k < key_of(d, entry); });
  return size_t(it - d->trap_ndx.begin());
}

}  // namespace

uint32_t dbg_inst_key(ARB* inst_arb, const uint8_t* pc) {
  if (inst_arb == nullptr || pc == nullptr) return 0;
  for (uint32_t b = 1; b < 0xFFFFu; ++b) {
    const uint8_t* rec = MADDR(inst_arb, b);
    if (rec == nullptr) break;
    if (pc >= rec && pc < rec + kInstBlockSize) return b << 16 | uint32_t(pc - rec);
  }
  return 0;
}

bool find_trap_key(const DbgBlk* d, uint32_t key, uint32_t* index) {
  if (d == nullptr || key == 0 || d->trap_ndx.empty()) return false;
  auto it = std::lower_bound(d->trap_ndx.begin(), d->trap_ndx.end(), key,
                             [d](uint32_t entry, uint32_t k) { return key_of(d, entry) < k; });
  if (it == d->trap_ndx.end() || key_of(d, *it) != key) return false;
  if (index != nullptr) *index = *it;
  return true;
}

bool find_trap(const DbgBlk* d, const uint8_t* pc, uint32_t* index) {
  return d != nullptr && find_trap_key(d, dbg_inst_key(d->inst_arb, pc), index);
}

// Every key at or before the address's key lies in its own block or in the
// blocks that precede it in the table, so the greatest trap key at or below
// it is the trap stepping back byte by byte would meet first.
bool find_prev_trap(const PlModule* m, const DbgBlk* d, const uint8_t* pc, uint32_t* index) {
  if (d == nullptr) return false;
  ARB* inst = m != nullptr && m->inst_arb != nullptr ? m->inst_arb : d->inst_arb;
  uint32_t key = dbg_inst_key(inst, pc);
  if (key == 0) return false;
  size_t pos = upper_pos(d, key);
  if (pos == 0) return false;
  uint32_t entry = d->trap_ndx[pos - 1];
  if (key_of(d, entry) == 0) return false;  // only statements without code lie below
  if (index != nullptr) *index = entry;
  return true;
}

uint8_t* dbg_trap_inst(const DbgBlk* d, uint32_t index) {
  if (d == nullptr || index >= d->trap_cnt || d->inst_arb == nullptr) return nullptr;
  uint32_t key = key_of(d, index);
  uint16_t block = uint16_t(key >> 16), offset = uint16_t(key & 0xFFFFu);
  if (block == 0 || block == kInstNoCode || offset >= kInstBlockUsable) return nullptr;
  uint8_t* rec = MADDR(d->inst_arb, block);
  return rec == nullptr ? nullptr : rec + offset;
}

// ---------------------------------------------------------------- watches

DbgWatch* dbg_watch_list() { return g_dbg.first; }

int dbg_chk_watches(PCB*) { return 0; }

void cleanup_watches(PCB*) {}

void dbg_reset_for_tests() {
  while (DbgWatch* w = g_dbg.first) {
    g_dbg.first = w->next;
    mm_free(w->copy);
    mm_free(w);
  }
  g_dbg = DbgState{};
  com_dbg_ctl_bits = 0;
}

// ---------------------------------------------------------------- stand-ins until the debugger is complete

int dbg_init(PCB* pcb, int mode) {
  if (mode == 0) return ii_standin_dbg_traps(pcb);
  if (!ii_standin_dbg_starts(pcb)) return 0;
  if (pcb->dbg == nullptr) pcb->dbg = new DbgBlk{};
  return 1;
}

void dbg_cleanup(PCB* pcb) {
  if (pcb == nullptr) return;
  delete pcb->dbg;
  pcb->dbg = nullptr;
}

void dbg_refresh(IiExecBlock*) { ii_standin_refreshed(); }
