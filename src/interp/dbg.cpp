// The debugger's control word and its stack, the trap table's look-ups and
// the session's watches. The control stack, the pause flag and the watch
// list are the module's only state (internal/dbg_state.h).
#include "interp/dbg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "filemgr/filemgr.h"
#include "formats/formats.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "interp/internal/ii.h"
#include "procrt/runtime.h"
#include "dictionary/dictionary.h"
#include "interp/internal/dbg_state.h"

using namespace dbg_state;

namespace dbg_state {

// Steers the debugger through one global control word, finds the statement behind an instruction
// pointer, and reports fields whose storage changed. Look-ups turn a native pointer into a block
// and offset key and binary-search the trap index, which must already be sorted by that key. A
// watch pairs a raw pointer into its owner's storage with a private copy. Setting one turns the
// watch bit on, the check compares the two and runs a system process on a difference, and clean-up
// turns the bit off once the list is empty. Clean-up must therefore run before the owner's storage
// goes.
constexpr const char* kModule = KIVO_MODULE;

DbgState g_dbg{};

}  // namespace

// ---------------------------------------------------------------- the control word

uint32_t dbg_ctl(int op) {
  uint32_t& w = com_dbg_ctl_bits;
  switch (op) {
    case 1:
      g_dbg.stack[g_dbg.sp] = w;
      // The pointer stops at 255, so the store above stays inside the stack.
      if (g_dbg.sp < kDbgStackSize - 1) ++g_dbg.sp;
      // Run and stop requests belong to the level being left and are dropped: 0x01020005 becomes
      // 0x01020000.
      w &= kDbgPushKeeps;
      break;
    case 2:
      if (g_dbg.sp > 0) --g_dbg.sp;
      // The watch bit comes from the current word, not the saved one, because watches may have
      // been set or removed since the push. Saved 0x00000005 with current 0x01000000 gives
      // 0x01000005.
      w = (g_dbg.stack[g_dbg.sp] & ~DBG_WATCHES) | (w & DBG_WATCHES);
      break;
    case 3: w &= kDbgPushKeeps | 0xFF00u; break;
    case 4: break;
    case 5: w |= DBG_RUNNING | DBG_ENTERED; break;
    // DBG_ENTERED stays set, so the word still tells that the debugger has been entered.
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
      // Without this, the resume of a pause still in progress would turn watches back on after the
      // last one was removed.
      g_dbg.paused = 0;
      break;
    case 16:
      // The flag is set only if watches were on, so a pause and resume around a session without
      // watches leaves them off.
      if (w & DBG_WATCHES) g_dbg.paused = 1;
      w &= ~DBG_WATCHES;
      break;
    case 17:
      if (g_dbg.paused) w |= DBG_WATCHES;
      g_dbg.paused = 0;
      break;
    default:
      os_fault(kModule, __LINE__, "Bad op parameter in dbg_ctl()");
      break;
  }
  return w;
}

int dbg_ctl_depth() { return g_dbg.sp; }
bool dbg_ctl_paused() { return g_dbg.paused != 0; }

// ---------------------------------------------------------------- the trap table

DbgTrap dbg_trap(const DbgBlk* d, uint32_t i) {
  // The index is not checked here; callers keep it below trap_cnt.
  const uint8_t* e = d->traps.data() + size_t(i) * kTrapSize;
  return DbgTrap{get_le32(e + TRAP_ADDR), get_le32(e + TRAP_SEQ), get_le16(e + TRAP_EP), get_le16(e + TRAP_TOC)};
}

namespace dbg_state {

uint32_t key_of(const DbgBlk* d, uint32_t entry) {
  // Swapping the halves makes plain integer order follow block first, then offset: block 2, offset
  // 0x30 is stored as 0x00300002 and gives key 0x00020030.
  return dbg_addr_key(get_le32(d->traps.data() + size_t(entry) * kTrapSize + TRAP_ADDR));
}

// The first index position whose key is above `key`.
size_t upper_pos(const DbgBlk* d, uint32_t key) {
  auto it = std::upper_bound(d->trap_ndx.begin(), d->trap_ndx.end(), key,
                             [d](uint32_t k, uint32_t entry) { return k < key_of(d, entry); });
  return size_t(it - d->trap_ndx.begin());
}

}  // namespace

// Tries the blocks in turn from 1 until one holds the pointer or MADDR finds no further block. As
// no block is numbered 0, a result of 0 cannot be a real address.
uint32_t dbg_inst_key(ARB* inst_arb, const uint8_t* pc) {
  if (inst_arb == nullptr || pc == nullptr) return 0;
  for (uint32_t b = 1; b < 0xFFFFu; ++b) {
    const uint8_t* rec = MADDR(inst_arb, b);
    if (rec == nullptr) break;
    if (pc >= rec && pc < rec + kInstBlockSize) return b << 16 | uint32_t(pc - rec);
  }
  return 0;
}

// Key 0 is refused because the statements without code share it. Among equal keys lower_bound
// lands on the first, which is the earliest in compile order since the index was sorted stably.
// *index is written only on success.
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
  // With keys 0, 0x10010 and 0x20008, a pointer of key 0x20004 gives position 2, so the entry
  // before it is the trap at 0x10010 in the preceding block. Among equal keys this picks the last
  // entry, where find_trap_key picks the first.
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
  // A statement without code has key 0 and so ends here as block 0. The offset test keeps the
  // result inside the block, which matters because dbginit.cpp writes flag bits through this
  // pointer.
  if (block == 0 || block == kInstNoCode || offset >= kInstBlockUsable) return nullptr;
  uint8_t* rec = MADDR(d->inst_arb, block);
  return rec == nullptr ? nullptr : rec + offset;
}

// ---------------------------------------------------------------- watches

DbgWatch* dbg_watch_list() { return g_dbg.first; }

namespace dbg_state {

// The application must match too, so a process named DEBUG in another application is watched as
// itself.
bool is_debug_process(const PCB* pcb) {
  return std::memcmp(pcb->invoc + INVOC_AP, "0LA", 3) == 0 &&
         ut_trimmed(pcb->invoc + INVOC_NAME, 30) == "DEBUG";
}

// A watch without a neighbour on one side updates the list's head or tail instead. Only the copy
// and the node are freed; addr belongs to the owning process. Callers must fetch w->next
// beforehand.
void unlink_watch(DbgWatch* w) {
  (w->prev != nullptr ? w->prev->next : g_dbg.first) = w->next;
  (w->next != nullptr ? w->next->prev : g_dbg.last) = w->prev;
  mm_free(w->copy);
  mm_free(w);
}

}  // namespace

int add_watch(PCB* pcb, const char* ap, const char* name, uint32_t occ) {
  if (pcb == nullptr || ap == nullptr || name == nullptr) return 0;
  if (is_debug_process(pcb)) {
    pcb = pi_invoker(pcb);
    if (pcb == nullptr) return 0;
  }
  if (occ == 0) occ = 1;
  uint8_t delem[kDelemSize];
  std::memset(delem, 0, sizeof delem);
  // The name goes in first because the read looks the element up by it and fills in the rest of
  // the record.
  put_text(delem + delem_off::name, delem_off::kNameLen, name);
  char ap4[4] = {}, ver[3] = {};
  std::memcpy(ap4, ap, 3);
  std::memcpy(ver, pcb->invoc + INVOC_VER, 2);
  if (pi_read_design(INIT_DELEM_FDB, ap4, ver, delem, kDelemSize, "can't close element file") != 1) return 0;
  uint32_t len = get_le16(delem + delem_off::length);
  uint32_t occurs = get_le16(delem + delem_off::occurs);
  // The occurrence comes from the developer: one past the element's
  // occurrences would watch whatever follows it.
  if (len == 0 || occ > std::max<uint32_t>(occurs, 1)) return 0;
  // Occurrences lie len bytes apart: offset 10, length 4 and occurrence 3 give 10 + 2 * 4 = 18.
  uint8_t* addr = pi_find_addr(pcb, ap4, get_le32(delem + delem_off::area), 0,
                               get_le16(delem + delem_off::offset) + (occ - 1) * len, nullptr);
  if (addr == nullptr) return 0;
  auto* w = static_cast<DbgWatch*>(mm_alloc(ii_pool(), sizeof(DbgWatch)));
  std::memset(static_cast<void*>(w), 0, sizeof *w);
  w->copy = static_cast<uint8_t*>(mm_alloc(ii_pool(), len));
  // Starting from the present value means that only later changes fire the watch.
  std::memcpy(w->copy, addr, len);
  w->len = len;
  w->addr = addr;
  w->owner = pcb;
  std::memcpy(w->ap, ap, 3);
  std::memcpy(w->name, delem + delem_off::name, sizeof w->name);
  w->occ = occ;
  w->prev = g_dbg.last;
  (g_dbg.last != nullptr ? g_dbg.last->next : g_dbg.first) = w;
  g_dbg.last = w;
  // This also cancels a pause in progress, so a watch set during one is active at once.
  dbg_ctl(14);
  return 1;
}

void cleanup_watches(PCB* pcb) {
  for (DbgWatch* w = g_dbg.first; w != nullptr;) {
    // Read before unlink_watch frees the node.
    DbgWatch* next = w->next;
    if (w->owner == pcb) unlink_watch(w);
    w = next;
  }
  // Runs even when this process had no watches, and also drops the pause flag.
  if (g_dbg.first == nullptr) dbg_ctl(15);
}

int dbg_populate_watch(void*, uint32_t handle) {
  ARB* arb = fm_arb_handles.find(handle);
  if (arb == nullptr) return 0;
  for (DbgWatch* w = g_dbg.first; w != nullptr; w = w->next) {
    uint8_t rec[kDbgWatchRecSize] = {};
    std::memcpy(rec + DBG_WREC_AP, w->ap, 3);
    std::memcpy(rec + DBG_WREC_NAME, w->name, 22);
    // The occurrence fits 16 bits, as add_watch bounds it by the element's own 16-bit count.
    put_le16(rec + DBG_WREC_OCC, uint16_t(w->occ));
    if (!fm_put_rec(arb, rec, kDbgWatchRecSize)) {
      os_fault(kModule, __LINE__, "bad watch list write");
      return 0;
    }
  }
  return 1;
}

// Compares the watches of every process, not just those of pcb, which only supplies the surfaces
// and the PCB for the trigger. Several changed fields run the trigger once each, in list order.
int dbg_chk_watches(PCB* pcb) {
  if ((com_dbg_ctl_bits & DBG_WATCHES) == 0) return 0;
  int fired = 0;
  for (DbgWatch* w = g_dbg.first; w != nullptr; w = w->next) {
    if (std::memcmp(w->copy, w->addr, w->len) == 0) continue;
    // The trigger learns the field through ENTRY.
    if (ARB* entry = fp_entry_arb()) {
      uint8_t rec[kEntryRecLen];
      std::memset(rec, ' ', sizeof rec);
      // An existing ENTRY record keeps its other bytes, and the result decides between updating
      // and adding.
      bool had = fp_one_read(entry, rec, kEntryRecLen);
      std::memcpy(rec + DBG_WREC_AP, w->ap, 3);
      std::memcpy(rec + DBG_WREC_NAME, w->name, 22);
      rec[DBG_WREC_ZERO] = 0;
      put_le16(rec + DBG_WREC_OCC, uint16_t(w->occ));
      fp_one_put(entry, rec, kEntryRecLen, had, "can't upd ENTRY", "can't add ENTRY");
    }
    // Refreshed before the trigger runs, so one change is reported once, while a change the
    // trigger itself makes to the field still differs at the next check.
    std::memcpy(w->copy, w->addr, w->len);
    dbg_run_sys("WATCH TRIGGER", INVOC_TYPE_SUB, pcb != nullptr ? pcb->show_srf[0] : 0,
                pcb != nullptr ? pcb->show_srf[1] : 0, pcb);
    fired = 1;
  }
  return fired;
}

namespace dbg_state {

// Watches stay paused for the life of one: the resume also runs when the
// process run on the debugger's behalf leaves by a jump.
struct WatchPause {
  WatchPause() { dbg_ctl(16); }
  ~WatchPause() { dbg_ctl(17); }
  WatchPause(const WatchPause&) = delete;
  WatchPause& operator=(const WatchPause&) = delete;
};

}  // namespace

uint32_t dbg_run_sys(const char* name, uint8_t kind, uint32_t srf, uint32_t wnd, PCB* pcb) {
  uint8_t inv[kInvocSize];
  pi_sys_invoc(inv, PT_INPUT, name, kind, srf, wnd, pcb);
  // Must be in place before pi_exec, so that the process run here does not set off watches itself.
  WatchPause paused;
  pi_exec(inv);
  return invoc_result(inv);
}

// The runtime subroutines: the caller's PCB first. The watch belongs to
// the process that invoked the caller.
int DBG_WATCH(void* const* args, int count) {
  if (count < 4 || args[0] == nullptr || args[1] == nullptr || args[2] == nullptr) return 0;
  // A null invoker is turned down by add_watch, which also steps one process further up when the
  // invoker is DEBUG itself.
  PCB* target = pi_invoker(static_cast<PCB*>(args[0]));
  uint32_t occ = args[3] != nullptr ? get_le32(static_cast<const uint8_t*>(args[3])) : 1;
  // The field name is the caller's 22-byte field, with nothing after it.
  char name[sizeof DbgWatch::name + 1] = {};
  std::memcpy(name, args[2], sizeof DbgWatch::name);
  return add_watch(target, static_cast<const char*>(args[1]), name, occ);
}

int DBG_POPULATE_WATCH(void* const* args, int count) {
  if (count < 2 || args[1] == nullptr) return 0;
  return dbg_populate_watch(args[0], get_le32(static_cast<const uint8_t*>(args[1])));
}

int DBG_CLEANUP_WATCHES(void* const* args, int count) {
  if (count < 1 || args[0] == nullptr) return 0;
  // With no invoker nothing is removed, since add_watch never records a null owner.
  cleanup_watches(pi_invoker(static_cast<PCB*>(args[0])));
  return 1;
}

// ---------------------------------------------------------------- stand-ins until the dialogue is built
