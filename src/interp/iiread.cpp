// Key ranges, read loops and scans: BEG AT and END AT (the pending start
// and end keys of the next read-next or read-previous of a file), the read
// loop of BEG READ START, BEG READ and END READ with USE CC (the process's
// query constraint for the next loop), SCAN (a file's scan code registered
// for the look-up screens) and SCAN TST.
//
// What holds:
// - The start- and end-key buffers of a file area are 255 bytes from the
//   process's pool, allocated on first use; a pending length never
//   exceeds 255.
// - A read-loop area (16 bytes of the process's data, FI_LOOP_*) holds, while
//   its loop is active, a handle of fm_arb_handles naming the loop's own
//   attached handle and a handle of the module's relocation table naming
//   the loop top (the BEG READ after BEG READ START); both are 0 while no
//   loop is active. Both handles are released when the loop ends, when the
//   loop is started again and when the event point ends.
// - Every active loop is in the context's two clean-up tables, keyed by its
//   read-loop area (two loops on one file are two entries): the branch table
//   holds the area with its file's area, the handle table the loop's handle,
//   so the end of the event point (ii_end_ep) forgets the area's words, takes
//   the loop's handle back from the file's holding handle and detaches it.
//   A loop that ends leaves its handle-table entry null.
#include <cstdio>
#include <cstring>

#include "formats/formats.h"
#include "filemgr/layouts.h"
#include "filemgr/fdbwire.h"
#include "filemgr/filemgr.h"
#include "procrt/runtime.h"
#include "foundation/memory.h"
#include "foundation/foundation.h"
#include "interp/internal/ii.h"
#include "interp/internal/iifi.h"

namespace {

constexpr uint32_t kMsgNoLoopHandle = 300300;  // the file is not open / the loop has no handle
constexpr uint32_t kMsgNoLoop = 300380;        // END READ outside an active loop
constexpr uint32_t kLoopHold4 = 0x400000;      // the loop's start option for hold type 4

// ---------------------------------------------------------------------------
// What the handlers of this file share

// The file area of the slot operand at `off` of the running instruction; a
// slot without an area is the internal fault.
PiFileArea* area_at(IiExecBlock* blk, const uint8_t* inst, int off) {
  return ii_fi_need_area(blk, get_le32(inst + off));
}

// The process's pool, created at the process's scope level when it has
// none yet.
MmPool* proc_pool(PCB* pcb) {
  if (pcb->pool == nullptr) pcb->pool = mm_create_pool(kPiPool, com->com_proc_scope, 0);
  return pcb->pool;
}

// The key of a read-loop area in the context's clean-up tables.
struct LoopKey {
  char text[24];
  explicit LoopKey(const uint8_t* area) { std::snprintf(text, sizeof text, "%p", static_cast<const void*>(area)); }
};

// An active loop in the context's branch table: its area and its file's
// area (whose holding handle may be the loop's). From the interpreter's pool;
// freed when the event point ends.
struct LoopEntry {
  uint8_t* area;
  PiFileArea* fa;
};

ClHash* table(ClHash** t) {
  if (*t == nullptr) *t = cl_hash_new(generic_hash, ii_pool());
  return *t;
}

// The loop's handle, or null while no loop is active.
ARB* loop_arb(const uint8_t* area) {
  uint32_t h = get_le32(area + FI_LOOP_HANDLE);
  return fm_arb_handles.find(h);
}

// Forgets the active loop of an area: its two words become 0 and the
// handles they held are released (the loop's handle is not detached).
void forget(IiExecBlock* blk, uint8_t* area) {
  if (area == nullptr) return;
  uint32_t h = get_le32(area + FI_LOOP_HANDLE);
  if (h != 0 && fm_arb_handles.valid(h)) fm_arb_handles.release(h);
  uint32_t top = get_le32(area + FI_LOOP_TOP);
  if (top != 0) {
    HandleTable<uint8_t>* t = ii_module(blk) != nullptr ? pl_rloc_table(ii_module(blk)) : nullptr;
    if (t != nullptr && t->valid(top)) t->release(top);
  }
  put_le32(area + FI_LOOP_HANDLE, 0);
  put_le32(area + FI_LOOP_TOP, 0);
}

// Ends the active loop of an area: its handle is detached (and is no longer
// the file's holding handle), both words are forgotten, and the clean-up
// tables no longer name the handle.
void end_loop(IiExecBlock* blk, IiCtx* ctx, uint8_t* area, PiFileArea* fa) {
  ARB* a = loop_arb(area);
  if (a != nullptr && fa != nullptr && fa->hold == a) fa->hold = nullptr;
  forget(blk, area);
  if (a != nullptr) {
    if (ctx->rl_handles != nullptr) cl_hash_replace(ctx->rl_handles, LoopKey(area).text, nullptr, 0);
    fm_detach(a);
  }
}

// ---------------------------------------------------------------------------
// BEG AT and END AT

// Copies the instruction's key into the start (end = 0) or end (end = 1)
// key buffer of the file area and sets its pending length and options.
void set_key(IiExecBlock* blk, IiCtx* ctx, int end) {
  const uint8_t* in = ctx->pc;
  PiFileArea* fa = area_at(blk, in, BEG_AT_OFF_SLOT);
  uint8_t*& buf = fa->buf[end];
  if (buf == nullptr) {
    buf = static_cast<uint8_t*>(mm_alloc(proc_pool(blk->pcb), kPiKeyBufSize));
    std::memset(buf, 0, kPiKeyBufSize);
  }
  uint32_t len = get_le16(in + BEG_AT_OFF_KEY_LEN);
  if (len > kPiKeyBufSize) len = kPiKeyBufSize;
  uint32_t segs = in[BEG_AT_OFF_SEGS];
  if (in[BEG_AT_OFF_SINGLE] == 1) {
    std::memcpy(buf, ctx->reg[0], len);
  } else {
    uint32_t at = 0;
    for (uint32_t i = 0; i < segs; ++i) {
      const uint8_t* seg = in + BEG_AT_OFF_SEG + kFiSegLen * i;
      uint32_t n = get_le16(seg + FI_SEG_LEN);
      if (n > kPiKeyBufSize - at) n = kPiKeyBufSize - at;
      std::memcpy(buf + at, ctx->reg[0] + get_le16(seg + FI_SEG_OFF), n);
      at += n;
    }
  }
  fa->key_len[end] = uint16_t(len);
  fa->key_opt[end] = get_le32(in + BEG_AT_OFF_OPTS);
  // The active end limit gives way to the new range; BEG AT also drops a
  // pending end key, END AT leaves a pending start key in place.
  fa->limit_len[1] = 0;
  if (end == 0) fa->key_len[1] = 0;
  PC_ADJUST(inst_beg_at_len(in[BEG_AT_OFF_SINGLE] == 1 ? 1 : segs), ctx);
}

void inst_beg_at(IiExecBlock* blk, IiCtx* ctx) { set_key(blk, ctx, 0); }
void inst_end_at(IiExecBlock* blk, IiCtx* ctx) { set_key(blk, ctx, 1); }

// ---------------------------------------------------------------------------
// Read loops

void inst_beg_read_start(IiExecBlock* blk, IiCtx* ctx) {
  ii_app_clear(ctx);
  const uint8_t* in = ctx->pc;
  PiFileArea* fa = area_at(blk, in, BEG_READ_START_OFF_SLOT);
  uint8_t* area = ii_ira_need(blk, get_le32(in + BEG_READ_START_OFF_LOOP));
  uint8_t key_no = in[BEG_READ_START_OFF_KEY_NO];
  // The loop's constraint: the pending key range, else the USE CC words once.
  SCB range{};
  FAD fad = fm_fad;
  if (fa->key_len[0] != 0 || fa->key_len[1] != 0) {
    range.scb_type = 1;
    range.scb_key_no = key_no;
    const uint8_t* limit = nullptr;
    if (fa->arb != nullptr && fa->arb->arb_rec != nullptr)
      limit = fa->arb->arb_rec + get_le16(in + BEG_READ_START_OFF_KEY_OFF) +
              get_le16(in + BEG_READ_START_OFF_KEY_LEN) - 1;
    if (fa->key_len[0] != 0) {
      range.scb_lo = fa->buf[0];
      range.scb_lo_len = fa->key_len[0];
      range.scb_flg = uint8_t(fa->key_opt[0] & kFiAtAfter);
      range.scb_lo_pos = limit;
    }
    if (fa->key_len[1] != 0) {
      range.scb_hi = fa->buf[1];
      range.scb_hi_len = fa->key_len[1];
      range.scb_flg2 = uint8_t(fa->key_opt[1] & kFiAtAfter);
      range.scb_hi_pos = limit;
    }
    fad.fad_scb = &range;
  } else if (fa->cns[0] != nullptr || fa->cns[1] != nullptr) {
    fad.fad_scb = static_cast<SCB*>(fa->cns[0]);
    fad.fad_arb = static_cast<ARB*>(fa->cns[1]);
    fa->cns[0] = fa->cns[1] = nullptr;
  }
  MmPool* pool = proc_pool(blk->pcb);
  end_loop(blk, ctx, area, fa);  // a loop left from an earlier run
  ARB* a = fa->arb != nullptr ? FM_ATTACH(fa->arb, &fad, pool->scope) : nullptr;
  if (a == nullptr) {
    if (err_handler(ctx, blk, kMsgNoLoopHandle) == 0) return;
  }
  a->arb_owner = fa->arb->arb_owner;
  a->arb_rec = fa->arb->arb_rec;
  a->arb_rlen = fa->arb->arb_rlen;
  a->arb_cur_len = fa->arb->arb_rlen;
  a->arb_mod = ARB_FIRST | (in[BEG_READ_START_OFF_HOLD4] != 0 ? kLoopHold4 : 0u);
  a->arb_key_no = key_no;
  a->arb_key_len = 0;
  a->arb_partial = nullptr;
  a->arb_map = ii_fi_map(in, BEG_READ_START_OFF_MAP_LEN);
  fm_start(a);
  fa->key_len[0] = fa->key_len[1] = 0;
  fa->limit_len[1] = 0;
  PC_ADJUST(inst_fi_map_len(inst_len_of<INST_BEG_READ_START>(), get_le32(in + BEG_READ_START_OFF_MAP_LEN)), ctx);
  // The loop top is the BEG READ that follows.
  put_le32(area + FI_LOOP_HANDLE, fm_arb_handles.put(a));
  put_le32(area + FI_LOOP_TOP, pl_rloc_table(ii_module(blk))->put(ctx->pc));
  LoopKey key(area);
  auto* e = static_cast<LoopEntry*>(cl_hash_access(table(&ctx->rl_branch), key.text));
  if (e == nullptr) {
    e = static_cast<LoopEntry*>(mm_alloc(ii_pool(), sizeof(LoopEntry)));
    cl_hash_replace(ctx->rl_branch, key.text, e, 0);
  }
  *e = LoopEntry{area, fa};
  cl_hash_replace(table(&ctx->rl_handles), key.text, a, 0);
}

void inst_beg_read(IiExecBlock* blk, IiCtx* ctx) {
  ii_app_clear(ctx);
  const uint8_t* in = ctx->pc;
  PiFileArea* fa = area_at(blk, in, BEG_READ_OFF_SLOT);
  uint8_t* area = ii_ira_need(blk, get_le32(in + BEG_READ_OFF_LOOP));
  ARB* a = loop_arb(area);
  if (a == nullptr) {
    err_handler(ctx, blk, kMsgNoLoopHandle);
    return;
  }
  uint32_t opts = get_le32(in + BEG_READ_OFF_OPTS);
  bool read = false;
  for (;;) {
    a->arb_wait = ii_fi_wait(ctx);
    a->arb_mod = opts;
    a->arb_map = ii_fi_map(in, BEG_READ_OFF_MAP_LEN);
    {
      IiFiMonitor mon(a);
      read = fm_rdnxt(a) != 0;
    }
    if (!read) break;
    if (ii_fi_read_ok(blk, fa->cfi, a)) break;  // else not to be seen: the next one
  }
  if (read) {
    if (opts & (ARB_HOLD | ARB_FIRM)) fa->hold = a;
    PC_ADJUST(inst_fi_map_len(inst_len_of<INST_BEG_READ>(), get_le32(in + BEG_READ_OFF_MAP_LEN)), ctx);
    return;
  }
  uint32_t st = a->arb_stat;
  if (ii_fi_timeout(ctx, st)) return;  // the loop stays active
  ctx->pc = ii_rloc_addr(blk, in + BEG_READ_OFF_EXIT);
  ii_fi_set_status(blk->pcb, st);
  end_loop(blk, ctx, area, fa);
}

void inst_end_read(IiExecBlock* blk, IiCtx* ctx) {
  const uint8_t* in = ctx->pc;
  uint8_t* area = ii_ira_need(blk, get_le32(in + END_READ_OFF_LOOP));
  uint32_t top = get_le32(area + FI_LOOP_TOP);
  if (top == 0) {
    if (err_handler(ctx, blk, kMsgNoLoop) == 0) return;
  }
  ctx->pc = ii_rloc_addr(blk, area + FI_LOOP_TOP);  // a stale handle ends the event point
}

void inst_use_cc(IiExecBlock* blk, IiCtx* ctx) {
  PCB* pcb = blk->pcb;
  PiFileArea* fa = area_at(blk, ctx->pc, USE_CC_OFF_SLOT);
  if (pcb->pcf_fa != nullptr) {
    fa->cns[0] = fm_fad.fad_scb;
    fa->cns[1] = fm_fad.fad_arb;
    if (SCB* chain = pi_cns_scb(pcb)) fa->cns[0] = chain;
  }
  PC_ADJUST(inst_len_of<INST_USE_CC>(), ctx);
}

// ---------------------------------------------------------------------------
// SCAN

constexpr uint32_t kScanFileOpt = 0x883;  // options of a new scan file
constexpr const char* kScanModule = KIVO_MODULE;

// A scan file of the descriptor `init` made, created at `scope`; null when
// the creation failed, unless it must not (fatal).
ARB* scan_file(void (*init)(FDB*, KDB*, SDB*), uint32_t scope, bool fatal) {
  FDB f;
  KDB k[1];
  SDB s[1];
  init(&f, k, s);
  if (FM_CREATE(&f, scope, 0, kScanFileOpt, 15, 15)) return f.fdb_arb;
  if (fatal) checkstat(f.fdb_stat, "pif file create failed", kScanModule, __LINE__);
  return nullptr;
}

// The stored address of one of the scan's routines as a 4-byte record.
void scan_addr(ARB* file, const uint8_t* addr, const char* fault) {
  uint8_t rec[kInstAddrSize];
  std::memcpy(rec, addr, sizeof rec);
  if (file == nullptr) checkstat(FI_NOT_ACTIVE, fault, kScanModule, __LINE__);
  file->arb_rec = rec;
  file->arb_rlen = file->arb_cur_len = uint16_t(sizeof rec);
  file->arb_mod = 0;
  if (!fm_write(file)) checkstat(file->arb_stat, fault, kScanModule, __LINE__);
}

// The SCAN STMT record of the area's file, written when the file has none.
void scan_stmt(IiExecBlock* blk, PCB* pcb, PiFileArea* fa) {
  ARB* file = pcb->scan_stmt;
  const uint8_t* cfi = fa->cfi;
  uint16_t no = cfi != nullptr ? get_le16(cfi + CFI_NO) : 0;
  uint8_t rec[kScanStmtSize] = {};
  put_le16(rec + SCAN_STMT_CFI, no);
  PROTO_FULL(file, 0, rec);
  file->arb_rlen = kScanStmtSize;
  file->arb_mod = ARB_EXACT;
  if (fm_read(file)) return;
  std::memset(rec, 0, sizeof rec);
  put_le16(rec + SCAN_STMT_CFI, no);
  uint8_t* area = rec + SCAN_STMT_AREA;
  put_le32(area + SCAN_AREA_CFI, no);
  put_le32(area + SCAN_AREA_ARB, fa->arb != nullptr ? fm_arb_handles.put(fa->arb) : 0);
  put_le32(area + SCAN_AREA_SCOPE, fa->open_scope);
  put_le32(area + SCAN_AREA_TMP, fa->tmp_no);
  if (cfi != nullptr) {
    // The file's prepared identity; a temporary file gets its number.
    CfiFdb d;
    cfi_fdb(ii_module(blk), cfi, &d);
    prep_path(pcb, &d.fdb);
    if (d.fdb.fdb_opt & FI_OPT_TMP) d.fdb.fdb_path.path_tmp_no = fa->tmp_no;
    uint8_t wire[fdbfmt::kSize];
    d.fdb.fdb_kdb = nullptr;
    d.fdb.fdb_arb = nullptr;
    d.fdb.fdb_owner = nullptr;
    fdb_put(wire, d.fdb, FdbWireRefs{});
    std::memcpy(rec + SCAN_STMT_PATH, wire + fdbfmt::kTmpNo, sizeof(PATH));
  }
  file->arb_rec = rec;
  file->arb_rlen = file->arb_cur_len = kScanStmtSize;
  file->arb_mod = 0;
  if (!fm_write(file)) checkstat(file->arb_stat, "Bad write ", kScanModule, __LINE__);
}

void inst_scan(IiExecBlock* blk, IiCtx* ctx) {
  const uint8_t* in = ctx->pc;
  PCB* pcb = blk->pcb;
  PlModule* m = ii_module(blk);
  PiFileArea* fa = area_at(blk, in, SCAN_OFF_SLOT);
  if (pcb->scan_stmt == nullptr) pcb->scan_stmt = scan_file(INIT_SCAN_STMT_FDB, com->com_gbl_scope, true);
  if (m->scan_bud == nullptr) m->scan_bud = scan_file(em_scan_bud_fdb, com->com_gbl_scope, true);
  for (ARB** own : {&pcb->scan_setup, &pcb->scan_cancel})
    if (*own == nullptr) *own = scan_file(em_scan_bud_fdb, proc_pool(pcb)->scope, false);
  scan_stmt(blk, pcb, fa);
  scan_addr(pcb->scan_setup, in + SCAN_OFF_SETUP, "Bad scan setup write");
  scan_addr(pcb->scan_cancel, in + SCAN_OFF_CANCEL, "Bad scan cancel write");
  scan_addr(m->scan_bud, in + SCAN_OFF_BUD, "Bad scan bud write ");
  ctx->pc = ii_rloc_addr(blk, in + SCAN_OFF_CONT);
}

// ---------------------------------------------------------------------------
// SCAN TST

void inst_scan_tst(IiExecBlock* blk, IiCtx* ctx) {
  uint32_t n = get_le32(ctx->pc + SCAN_TST_OFF_LEN);
  if (n != 0 && std::memcmp(ctx->reg[0], ctx->reg[1], n) != 0) {
    ctx->pc = ii_rloc_addr(blk, ctx->pc + SCAN_TST_OFF_TARGET);
    return;
  }
  PC_ADJUST(inst_len_of<INST_SCAN_TST>(), ctx);
}

}  // namespace

void ii_read_loop_end(IiExecBlock* blk, void* entry) {
  auto* e = static_cast<LoopEntry*>(entry);
  if (e == nullptr) return;
  ARB* a = loop_arb(e->area);
  if (a != nullptr && e->fa->hold == a) e->fa->hold = nullptr;
  forget(blk, e->area);
  mm_free(e);
}

void ii_fi_read_init() {
  ii_reg(INST_BEG_AT, rloc_fi<inst_beg_at>, inst_beg_at);
  ii_reg(INST_END_AT, rloc_fi<inst_end_at>, inst_end_at);
  ii_reg(INST_BEG_READ_START, rloc_fi<inst_beg_read_start>, inst_beg_read_start);
  ii_reg(INST_BEG_READ, rloc_target<BEG_READ_OFF_EXIT, inst_beg_read>, inst_beg_read);
  ii_reg(INST_END_READ, rloc_fi<inst_end_read>, inst_end_read);
  ii_reg(INST_USE_CC, rloc_fi<inst_use_cc>, inst_use_cc);
  ii_reg(INST_SCAN, rloc_target<SCAN_OFF_CONT, inst_scan>, inst_scan);
  ii_reg(INST_SCAN_TST, rloc_target<SCAN_TST_OFF_TARGET, inst_scan_tst>, inst_scan_tst);
}
