// What a process gives back to its invoker at its end: the restore list
// (pi_process_restores), the invoker's region-widget records saved around
// a subprocess, and the surface code that shares the invoker's surfaces.
//
// Invariants: pi_process_restores always leaves the list empty, whether
// it ends normally or by a jump; a share-back that cannot convert stops
// the pass, never the clean-up of the entries.
#include "procrt/internal/pirestore.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "interp/dbg.h"
#include "frames/frames.h"
#include "procrt/internal/pidata.h"
#include "procrt/internal/pifile.h"
#include "procrt/procrt.h"

namespace {

// Entries are queued in a doubly linked list whose two-element head holds the first and the last
// entry. At the end of a process the list is walked three times: forward to capture what the
// process left in its fields, backward to put the earlier contents back, and backward again to
// hand the captured values to the invoker. The entries are then deleted. Separately, the
// region-widget records are copied out of their file into pool memory and later written back over
// whatever the file then holds.
constexpr size_t kRwdgtLen = kRwdgtSize;

uint8_t* copy_of(const uint8_t* from, size_t n) {
  auto* p = new uint8_t[n == 0 ? 1 : n];
  if (from != nullptr) std::memcpy(p, from, n);
  return p;
}

void snapshot_formals(PiRestore* first) {
  for (PiRestore* e = first; e != nullptr; e = e->link[1]) {
    delete[] e->snapshot;
    e->snapshot = copy_of(e->field, e->len);
  }
}

// Runs backward so that the oldest saved value wins when a field is listed twice: if entry 1 saved
// 1 and entry 2 saved 2, the field gets 2, then 1.
void restore_formals(PiRestore* last) {
  for (PiRestore* e = last; e != nullptr; e = e->link[0]) {
    if (e->saved != nullptr) std::memcpy(e->field, e->saved, e->len);
    if (e->extra_len == 0) continue;
    if (e->extra_target == nullptr) pi_fatal(__LINE__, "restore_formals - expected extra data, found NULL pointer");
    if (e->extra_saved == nullptr)
      pi_fatal(__LINE__, "restore_formals - expected original extra data, found NULL pointer");
    std::memcpy(e->extra_target, e->extra_saved, e->extra_len);
  }
}

// The compiled back-conversion of one entry, one level deeper; the level's
// result.
uint32_t run_back_conversion(PiRestore* e) {
  // The conversion runs on a copy of the block, with the invoker's area as operand 0 and the
  // snapshot as operand 1, because the field itself already holds its old value again.
  IiExecBlock blk = e->back;
  IiCtx run{};
  run.reg[0] = e->passing;
  run.len[0] = e->len;
  run.reg[1] = e->snapshot;
  run.len[1] = e->len;
  IiExecPair pair{&blk, &run};
  PlModule* m = blk.pcb != nullptr ? blk.pcb->module : nullptr;
  // The module's current entry point is put back after the run, since the conversion executes in
  // the same module.
  int16_t cur = m != nullptr ? m->cur_ep : 0;
  dbg_ctl(16);
  uint32_t r = MARK(MARK_PLAIN, ii_exec_mark, &pair, ut_cleanup);
  dbg_ctl(17);
  if (m != nullptr) m->cur_ep = cur;
  return r;
}

// Share back, last to first; a run-time error of a conversion stops the
// pass unless the caller's error handler takes it.
void copy_shared_values(PiRestore* last, IiExecBlock* blk, IiCtx* ctx) {
  for (PiRestore* e = last; e != nullptr; e = e->link[0]) {
    if (e->passing != nullptr) {
      if (e->back.blk >= kPiNoBackCnv) {
        std::memcpy(e->passing, e->snapshot, e->len);
      } else {
        uint32_t r = run_back_conversion(e);
        if (r == INVOC_RUN_ERROR) {
          if (ctx == nullptr || blk == nullptr) return;
          // A zero answer from the handler continues with this entry's close and then the earlier
          // entries.
          if (err_handler(ctx, blk, r) != 0) return;
        } else if (r != 0 && r != INVOC_OK) {
          scope_jump(r);
        }
      }
    }
    if (e->close_arb != nullptr) {
      FM_CLOSE(e->close_arb, 512);
      e->close_arb = nullptr;
    }
  }
}

void destroy_restores(PiRestore** list) {
  PiRestore* e = list[0];
  // The head is emptied before anything is freed, so it never points at a deleted entry.
  list[0] = list[1] = nullptr;
  while (e != nullptr) {
    PiRestore* next = e->link[1];
    delete[] e->snapshot;
    delete[] e->saved;
    delete[] e->extra_saved;
    delete e;
    e = next;
  }
}

}  // namespace

// The list takes ownership: the entry must come from new and its saved buffers from new[], as
// destroy_restores deletes them.
void pi_restore_append(PiRestore** list, PiRestore* entry) {
  entry->link[0] = list[1];
  entry->link[1] = nullptr;
  if (list[1] != nullptr)
    list[1]->link[1] = entry;
  else
    list[0] = entry;
  list[1] = entry;
}

void pi_process_restores(PCB* pcb, PiRestore** list, IiExecBlock* blk, IiCtx* ctx) {
  (void)pcb;
  if (list[0] == nullptr) {
    list[1] = nullptr;
    return;
  }
  try {
    // The snapshot must come first, because the restore overwrites the fields. With "A" saved and
    // "B" left by the process, the snapshot takes "B", the field returns to "A" and the invoker's
    // area receives "B".
    snapshot_formals(list[0]);
    restore_formals(list[1]);
    copy_shared_values(list[1], blk, ctx);
  } catch (const ScopeJump&) {
    destroy_restores(list);
    throw;
  }
  destroy_restores(list);
}

void save_rwdgt_records(PCB* invoker, RwdgtSave* save) {
  *save = RwdgtSave{};
  if (com->com_detached) return;
  ARB* arb = fp_find_rwdgt_arb(invoker);
  if (arb == nullptr) return;
  std::vector<uint8_t> recs;
  // The scan borrows the invoker's open handle, so its record buffer and length are put back
  // afterwards.
  uint8_t* keep_rec = arb->arb_rec;
  uint16_t keep_len = arb->arb_rlen;
  arb->arb_mod = ARB_FIRST;
  arb->arb_partial = nullptr;
  if (fm_start(arb)) {
    while (const uint8_t* r = fm_rdnxt_fast(arb, 0)) {
      size_t at = recs.size();
      // Each record takes a fixed slot: a shorter one is padded with blanks, a longer one is cut.
      recs.resize(at + kRwdgtLen, ' ');
      size_t len = arb->arb_cur_len != 0 ? arb->arb_cur_len : fm_get_rec_len(arb);
      std::memcpy(recs.data() + at, r, std::min(len, kRwdgtLen));
    }
  }
  arb->arb_mod = 0;
  arb->arb_rec = keep_rec;
  arb->arb_rlen = keep_len;
  if (recs.empty()) return;
  MmPool* pool = invoker->pool != nullptr ? invoker->pool : mm_scope_pool();
  save->recs = static_cast<uint8_t*>(mm_alloc(pool, recs.size()));
  std::memcpy(save->recs, recs.data(), recs.size());
  save->count = uint16_t(recs.size() / kRwdgtLen);
}

void restore_rwdgt_records(PCB* invoker, RwdgtSave* save) {
  ARB* arb = fp_find_rwdgt_arb(invoker);
  if (arb != nullptr && !com->com_detached) {
    uint8_t* keep_rec = arb->arb_rec;
    uint16_t keep_len = arb->arb_rlen;
    // Deletes even when nothing was saved, so records added since the save disappear. Call it once
    // per save: a second call would find the count at 0 and leave the file empty.
    fm_del_all(arb);
    for (uint16_t i = 0; i < save->count; ++i)
      fm_put_rec(arb, save->recs + size_t(i) * kRwdgtLen, uint16_t(kRwdgtLen));
    arb->arb_rec = keep_rec;
    arb->arb_rlen = keep_len;
  }
  if (save->recs != nullptr) mm_free(save->recs);
  *save = RwdgtSave{};
}

int pi_shr_srf(const uint8_t* invoc) { return std::memcmp(invoc + INVOC_SRF_CODE, "$*$*", 4) == 0; }
