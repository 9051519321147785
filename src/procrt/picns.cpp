// The constraint of a process's principal file from its invocation's
// passed key values (picns.h).
//
// Invariants: a process's constraint chain holds at most one type-3 block,
// first, and one type-4 block holding at least one value; its blocks come
// from the process's data pool and live until pi_free_cns; the constraint
// key file is open at the scope it was created at, or null.
#include "procrt/internal/picns.h"

#include <cstring>

#include "formats/formats.h"
#include "filemgr/filemgr.h"
#include "procrt/internal/rtexec.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "session/la.h"
#include "procrt/internal/pidata.h"
#include "procrt/procrt.h"


namespace {

// An invocation record has only 4-byte fields for its buffers, so it carries handles from this
// table instead of native pointers. The table does not own the buffers: whoever puts one keeps it
// alive and releases the handle.
HandleTable<void> g_bufs("invocation buffer");

// No name: blanks, or the zeros of an invocation never filled.
bool no_name(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != ' ' && p[i] != 0) return false;
  return true;
}

// The pool for the constraint blocks, in order of preference: the process's live data pool, the
// PCB's own pool, the pool of the current scope.
MmPool* data_pool(PCB* pcb) {
  if (MmPool* live = pi_data_pool(pcb)) return live;
  return pcb->pool != nullptr ? pcb->pool : mm_scope_pool();
}

// An automatic invocation takes only the values whose descriptor has CNS_VAL_AUTO set. It gets no
// key file and no query block, and pi_set_cns reads its values from the invocation rather than
// from the chain.
bool automatic(const PCB* pcb) { return pcb->invoc[INVOC_AUTO] != 0; }

// The invocation's passed values: count, segments, descriptors, value area.
struct Passed {
  uint32_t count = 0;
  const uint8_t* segs = nullptr;
  const uint8_t* vals = nullptr;
  const uint8_t* area = nullptr;
  uint32_t total = 0;
};
Passed passed(const PCB* pcb) {
  Passed p;
  const uint8_t* inv = pcb->invoc;
  p.count = get_le32(inv + INVOC_KEY_COUNT);
  p.segs = static_cast<const uint8_t*>(pi_invoc_buf(get_le32(inv + INVOC_KEY_TBL)));
  p.vals = static_cast<const uint8_t*>(pi_invoc_buf(get_le32(inv + INVOC_VAL_TBL)));
  p.area = static_cast<const uint8_t*>(pi_invoc_buf(get_le32(inv + INVOC_VAL_AREA)));
  p.total = get_le32(inv + INVOC_VAL_LEN);
  // Without both tables there is nothing to walk, so a zero count lets callers loop over p.count
  // without testing segs or vals. The area may still be null; value_of tests it.
  if (p.segs == nullptr || p.vals == nullptr) p.count = 0;
  return p;
}

// Value i of the invocation: through its handle (directly or through the
// pointer it names), else at its offset in the value area.
const uint8_t* value_of(const Passed& p, uint32_t i) {
  const uint8_t* d = p.vals + size_t(i) * kCnsValSize;
  // A handle takes precedence over the offset. One that is no longer valid gives null and does not
  // fall back to the value area; bld_pcf_scb and pi_passed_keys treat that null as fatal.
  if (uint32_t h = get_le32(d + CNS_VAL_PTR); h != 0) {
    void* at = pi_invoc_buf(h);
    if (at != nullptr && d[CNS_VAL_INDIRECT] != 0) return *static_cast<uint8_t* const*>(at);
    return static_cast<const uint8_t*>(at);
  }
  return p.area != nullptr ? p.area + get_le16(d + CNS_VAL_OFF) : nullptr;
}

// The constraint key file: one 6-byte record per segment, keyed by the
// field number.
ARB* create_key_file(uint32_t scope) {
  FDB fdb;
  KDB kdb[1];
  SDB sdb[1];
  // The key is the 2-byte field number, compared as an unsigned binary number. Its place in the
  // record is CNS_SEG_FLD because the record is simply the first 6 bytes of a segment entry.
  init_sdb_func(&sdb[0], 0, CNS_SEG_FLD, 2, SDB_BINARY | SDB_UNSIGNED, ' ');
  INIT_KDB(&kdb[0], 0, '+', 0, sdb, 1);
  INIT_FDB(&fdb, FI_KIND_MEM, 6, 0, kdb, 1);
  fdb.fdb_org = FI_ORG_INDEXED;
  INIT_UNIQUE_PATH(&fdb, "PI", "CK", PATH_TYPE_DATA);
  if (!FM_CREATE(&fdb, scope, 0, FI_OPT_LEAVE_OPEN, 15, 15)) pi_fatal(__LINE__, "bld_pcf_scb - fm__create failed");
  return fdb.fdb_arb;
}

void fill_key_file(ARB* arb, const PiScbKeys* b) {
  for (uint32_t i = 0; i < b->count; ++i) {
    uint8_t rec[6];
    std::memcpy(rec, b->segs + size_t(i) * kCnsSegSize, 6);
    arb->arb_rec = rec;
    arb->arb_rlen = arb->arb_cur_len = 6;
    arb->arb_mod = 0;
    // A field passed in two segments gives a duplicate key, which is accepted: the record already
    // in the file stands for both.
    if (!fm_write(arb) && arb->arb_stat != FI_DUP_KEY) pi_fatal(__LINE__, "cdb write failed");
  }
}

}  // namespace

void pi_cns_flds(const uint8_t* segs, uint32_t count, SCB_FLD* out) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* sg = segs + size_t(i) * kCnsSegSize;
    out[i] = SCB_FLD{get_le16(sg + CNS_SEG_FLD), get_le16(sg + CNS_SEG_OFF), get_le16(sg + CNS_SEG_LEN), 0};
  }
}

// Collects the argument values of a child into one buffer of CCHLD_CNS_LEN bytes, each at the
// place its table entry names; bytes that no entry covers stay zero. An entry with place 4, source
// offset 10 and length 3 copies bytes 10 to 12 of its field to bytes 4 to 6 of the result.
std::vector<uint8_t> pi_child_values(PCB* pcb, const uint8_t* chld) {
  const uint32_t n = get_le32(chld + CCHLD_CNS_CNT);
  std::vector<uint8_t> out(get_le32(chld + CCHLD_CNS_LEN), 0);
  if (n == 0) return out;
  PlModule* m = pcb->module;
  const uint8_t* tbl = m != nullptr ? pl_cnst_addr(m, get_le32(chld + CCHLD_ARGS)) : nullptr;
  if (tbl == nullptr) pi_fatal(__LINE__, "can't locate child argument table");
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* e = tbl + size_t(i) * kCnsArgSize;
    const uint16_t at = get_le16(e + CNS_ARG_AT), src = get_le16(e + CNS_ARG_SRC), len = get_le16(e + CNS_ARG_LEN);
    const uint32_t ref = get_le32(e + CNS_ARG_REF);
    const uint8_t* base = nullptr;
    // A nonzero kind makes the reference an IRA slot number, zero a constant reference. A number
    // above the slot count or a null slot leaves base null, which is fatal below.
    if (e[CNS_ARG_KIND] != 0) {
      if (pcb->ira_slots != nullptr && ref <= pcb->ira_slot_count) base = pcb->ira_slots[ref];
    } else {
      base = pl_cnst_addr(m, ref);
    }
    if (base == nullptr) pi_fatal(__LINE__, "can't locate field's internal address");
    if (size_t(at) + len > out.size()) pi_fatal(__LINE__, "child argument past the constraint length");
    std::memcpy(out.data() + at, base + src, len);
  }
  return out;
}

// Describes the child's values in the invocation: a segment table from the child's ranges, a
// descriptor table from its arguments, and the value area. The invocation gets only handles to
// vectors this object owns, so the object must live as long as the invocation's buffers are in
// use.
PiChildCns::PiChildCns(PCB* pcb, const uint8_t* chld, uint8_t* inv, std::vector<uint8_t> values)
    : values_(std::move(values)) {
  const uint32_t n = get_le32(chld + CCHLD_CNS_CNT);
  put_le32(inv + INVOC_KEY_COUNT, n);
  // Cleared before the early return, so a child without constraints names no buffers whatever the
  // record held before.
  for (int slot : {INVOC_KEY_TBL, INVOC_VAL_TBL, INVOC_VAL_AREA}) put_le32(inv + slot, 0);
  if (n == 0) return;
  PlModule* m = pcb->module;
  const uint8_t* ranges = m != nullptr ? pl_cnst_addr(m, get_le32(chld + CCHLD_RANGES)) : nullptr;
  const uint8_t* args = m != nullptr ? pl_cnst_addr(m, get_le32(chld + CCHLD_ARGS)) : nullptr;
  if (ranges == nullptr || args == nullptr) pi_fatal(__LINE__, "can't locate child constraint tables");
  segs_.assign(size_t(n) * kCnsSegSize, 0);
  // The zero fill matters: CNS_VAL_PTR stays 0, so value_of finds these values by their offset in
  // the value area.
  descs_.assign(size_t(n) * kCnsValSize, 0);
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* r = ranges + size_t(i) * kCnsRangeEntry;
    const uint8_t* a = args + size_t(i) * kCnsArgSize;
    uint8_t* sg = segs_.data() + size_t(i) * kCnsSegSize;
    put_le16(sg + CNS_SEG_FLD, get_le16(r + CNS_RNG_FLD));
    put_le16(sg + CNS_SEG_OFF, get_le16(r + CNS_RNG_OFF));
    put_le16(sg + CNS_SEG_LEN, get_le16(r + CNS_RNG_LEN));
    // Each value at its running offset in the value area.
    const uint16_t at = get_le16(a + CNS_ARG_AT), len = get_le16(a + CNS_ARG_LEN);
    if (size_t(at) + len > values_.size()) pi_fatal(__LINE__, "child argument past the constraint length");
    uint8_t* d = descs_.data() + size_t(i) * kCnsValSize;
    put_le16(d + CNS_VAL_OFF, at);
    put_le16(d + CNS_VAL_LEN, len);
    d[CNS_VAL_AUTO] = a[CNS_ARG_SW] != 0 ? 1 : 0;
  }
  // Stored before the filler byte below is added, so an empty value area is still passed with
  // length 0.
  put_le32(inv + INVOC_VAL_LEN, uint32_t(values_.size()));
  if (values_.empty()) values_.push_back(0);  // a buffer to name, never read
  // The handles are made last, when the vectors have their final size; growing one afterwards
  // could move its data and leave the handle naming the old place.
  h_[0] = pi_invoc_buf_put(segs_.data());
  h_[1] = pi_invoc_buf_put(descs_.data());
  h_[2] = pi_invoc_buf_put(values_.data());
  put_le32(inv + INVOC_KEY_TBL, h_[0]);
  put_le32(inv + INVOC_VAL_TBL, h_[1]);
  put_le32(inv + INVOC_VAL_AREA, h_[2]);
}

PiChildCns::~PiChildCns() {
  // Without constraints no handle was put; pi_invoc_buf_release ignores those that are not valid.
  for (uint32_t h : h_) pi_invoc_buf_release(h);
}

uint32_t pi_invoc_buf_put(void* p) { return g_bufs.put(p); }
void* pi_invoc_buf(uint32_t h) { return g_bufs.valid(h) ? g_bufs.get(h) : nullptr; }
void pi_invoc_buf_release(uint32_t h) {
  if (g_bufs.valid(h)) g_bufs.release(h);
}

void pi_free_cns(PCB* pcb) {
  pi_data_pool(pcb);  // a chain whose pool has ended is only forgotten
  auto* b = static_cast<PiScb*>(pcb->cnst_chain);
  while (b != nullptr) {
    PiScb* next = b->next;
    if (b->fm != nullptr) {
      // The field array was made by pi_cns_scb and goes with its SCB. The SCB's scb_vals is not
      // freed here, because it points at the key block's own values, freed below.
      if (b->fm->scb_fld != nullptr) mm_free(const_cast<SCB_FLD*>(b->fm->scb_fld));
      mm_free(b->fm);
    }
    if (b->type == kScbKeys) {
      auto* k = reinterpret_cast<PiScbKeys*>(b);
      if (k->vals != nullptr) mm_free(k->vals);
      if (k->segs != nullptr) mm_free(k->segs);
    }
    mm_free(b);
    b = next;
  }
  pcb->cnst_chain = nullptr;
  pcb->cnst_key_arb = nullptr;  // it ends with the scope it was created at
}

// Builds the process's constraint chain anew from its invocation: first the key block with the
// passed values, then the query block, put in front of it. The old chain is freed first, so a
// repeated call does not pile up blocks.
void bld_pcf_scb(PCB* pcb, uint32_t scope) {
  pi_free_cns(pcb);
  const uint8_t* inv = pcb->invoc;
  const uint8_t* em = pcb->module != nullptr ? pcb->module->em : nullptr;
  Passed p = passed(pcb);
  if (p.count != 0 && em != nullptr &&
      (get_le32(inv + INVOC_PCF_AREA) != get_le32(em + EM_PCF_AREA) ||
       std::memcmp(inv + INVOC_PCF_AP, em + EM_PCF_AP, 3) != 0)) {
    // Values of another file than the child's PCF.
    PCB* invoker = pi_invoker(pcb);
    if (invoker != nullptr && invoker->msg_list != 0) la_add_msg(invoker->msg_list, kMsgOtherPcf, nullptr);
    scope_jump(2);
  }
  MmPool* pool = data_pool(pcb);
  if (p.count != 0) {
    auto* b = static_cast<PiScbKeys*>(mm_alloc(pool, sizeof(PiScbKeys)));
    std::memset(b, 0, sizeof *b);
    b->head.type = kScbKeys;
    b->vals = static_cast<uint8_t*>(mm_alloc(pool, p.total == 0 ? 1 : p.total));
    b->segs = static_cast<uint8_t*>(mm_alloc(pool, size_t(p.count) * kCnsSegSize));
    uint32_t used = 0;
    for (uint32_t i = 0; i < p.count; ++i) {
      const uint8_t* d = p.vals + size_t(i) * kCnsValSize;
      if (automatic(pcb) && d[CNS_VAL_AUTO] == 0) continue;
      uint16_t len = get_le16(d + CNS_VAL_LEN);
      const uint8_t* v = value_of(p, i);
      // used never exceeds total, so the subtraction cannot wrap. With a total of 10 and 8 bytes
      // used, a value of 3 bytes is fatal, as 3 is more than 2.
      if (v == nullptr || len > p.total - used) pi_fatal(__LINE__, "bld_pcf_scb() - bad key value");
      // Kept values are packed without gaps. If an automatic invocation passes lengths 4, 2 and 3
      // and the second is not marked, the others land at 0 and 4, used ends at 7 and count at 2.
      // pi_set_cns finds them again by adding up segment lengths, so a segment's length must agree
      // with its value's.
      std::memcpy(b->vals + used, v, len);
      used += len;
      std::memcpy(b->segs + size_t(b->count) * kCnsSegSize, p.segs + size_t(i) * kCnsSegSize, kCnsSegSize);
      ++b->count;
    }
    b->val_len = uint16_t(used);
    // When every value was skipped, the block is dropped rather than chained, which keeps the rule
    // that a key block holds at least one value.
    if (b->count == 0) {
      mm_free(b->vals);
      mm_free(b->segs);
      mm_free(b);
    } else {
      // The chain is read back as PiScb, so the head must stay the first member of both block
      // types.
      pcb->cnst_chain = b;
      uint8_t type = inv[INVOC_TYPE];
      if (!automatic(pcb) && (type == PT_INPUT || type == PT_TBLSRC)) {
        pcb->cnst_key_arb = create_key_file(scope);
        fill_key_file(pcb->cnst_key_arb, b);
      }
    }
  }
  if (!no_name(inv + INVOC_SQ_NAME, 30) && !automatic(pcb)) {
    auto* q = static_cast<PiScbQuery*>(mm_alloc(pool, sizeof(PiScbQuery)));
    std::memset(q, 0, sizeof *q);
    q->head.type = kScbQuery;
    // Linking in front of the key block keeps the type-3 block first.
    q->head.next = static_cast<PiScb*>(pcb->cnst_chain);
    q->scope = qp_scope(pcb);
    std::memcpy(q->ap, inv + INVOC_SQ_AP, 3);
    std::memcpy(q->ver, inv + INVOC_VER, 2);
    std::memcpy(q->name, inv + INVOC_SQ_NAME, 30);
    q->flag1 = inv[INVOC_SQ_FLAG1];
    q->flag2 = inv[INVOC_SQ_FLAG2];
    uint8_t type = inv[INVOC_TYPE];
    q->output = type == PT_OUTPUT || type == PT_UPDATE || type == PT_ACTION;
    pcb->cnst_chain = q;
  }
}

// Returns the passed values packed in order, with their segment table, straight from the
// invocation: automatic marks are not looked at and the chain is not needed.
uint32_t pi_passed_keys(const PCB* pcb, std::vector<uint8_t>* vals, std::vector<uint8_t>* segs) {
  Passed p = passed(pcb);
  vals->clear();
  segs->clear();
  for (uint32_t i = 0; i < p.count; ++i) {
    const uint8_t* d = p.vals + size_t(i) * kCnsValSize;
    const uint8_t* v = value_of(p, i);
    uint16_t len = get_le16(d + CNS_VAL_LEN);
    if (v == nullptr) pi_fatal(__LINE__, "pi_passed_keys() - bad key value");
    vals->insert(vals->end(), v, v + len);
  }
  if (p.count != 0) segs->assign(p.segs, p.segs + size_t(p.count) * kCnsSegSize);
  return p.count;
}

void pi_set_cns(PCB* pcb, uint8_t* rec) {
  if (!automatic(pcb)) {
    auto* b = static_cast<PiScb*>(pcb->cnst_chain);
    if (b == nullptr || b->type != kScbKeys) return;
    auto* k = reinterpret_cast<PiScbKeys*>(b);
    uint32_t at = 0;
    for (uint32_t i = 0; i < k->count; ++i) {
      const uint8_t* s = k->segs + size_t(i) * kCnsSegSize;
      uint16_t len = get_le16(s + CNS_SEG_LEN);
      // Each value's place is the sum of the lengths before it, so once one does not fit, the
      // later ones cannot be located and the loop ends.
      if (len > k->val_len - at) break;
      std::memcpy(rec + get_le16(s + CNS_SEG_OFF), k->vals + at, len);
      at += len;
    }
    return;
  }
  // Here each value has its own offset in the passed area, so skipping one does not shift the
  // others.
  Passed p = passed(pcb);
  if (p.area == nullptr) return;
  for (uint32_t i = 0; i < p.count; ++i) {
    const uint8_t* d = p.vals + size_t(i) * kCnsValSize;
    if (d[CNS_VAL_AUTO] == 0) continue;
    const uint8_t* s = p.segs + size_t(i) * kCnsSegSize;
    const uint16_t off = get_le16(d + CNS_VAL_OFF), len = get_le16(s + CNS_SEG_LEN);
    if (size_t(off) + len > p.total) continue;  // past the values passed
    std::memcpy(rec + get_le16(s + CNS_SEG_OFF), p.area + off, len);
  }
}

// Turns the chain into the file manager's list of SCBs, in chain order; null when there is no
// constraint. Each SCB is made on the first call, kept in its block and reused until pi_free_cns.
SCB* pi_cns_scb(PCB* pcb) {
  SCB* first = nullptr;
  SCB* prev = nullptr;
  for (auto* b = static_cast<PiScb*>(pcb->cnst_chain); b != nullptr; b = b->next) {
    if (b->type != kScbQuery && b->type != kScbKeys) continue;
    if (b->fm == nullptr) {
      // From the pool the block itself came from: it ends with the chain.
      MmPool* pool = mm_get_pool(b);
      auto* f = static_cast<SCB*>(mm_alloc(pool, sizeof(SCB)));
      std::memset(f, 0, sizeof *f);
      if (b->type == kScbQuery) {
        const auto* q = reinterpret_cast<const PiScbQuery*>(b);
        f->scb_type = 3;
        f->scb_word = q->scope;
        // Application at 0, version at 3, name at 5: the layout that pb_bld_fqry takes apart.
        std::memcpy(f->scb_proc, q->ap, 3);
        std::memcpy(f->scb_proc + 3, q->ver, 2);
        std::memcpy(f->scb_proc + 5, q->name, 30);
        f->scb_pflg[0] = q->flag1;
        f->scb_pflg[1] = q->flag2;
        f->scb_pflg[2] = q->output;
      } else {
        const auto* k = reinterpret_cast<const PiScbKeys*>(b);
        auto* flds = static_cast<SCB_FLD*>(mm_alloc(pool, sizeof(SCB_FLD) * (k->count == 0 ? 1 : k->count)));
        pi_cns_flds(k->segs, k->count, flds);
        f->scb_type = 4;
        f->scb_fld = flds;
        f->scb_nfld = uint16_t(k->count);
        // Shared with the block, not copied, so the SCB must not be used after pi_free_cns.
        f->scb_vals = k->vals;
      }
      b->fm = f;
    }
    // A reused SCB still carries the link of an earlier call, so the list is linked afresh each
    // time.
    b->fm->scb_next = nullptr;
    if (prev != nullptr) prev->scb_next = b->fm;
    else first = b->fm;
    prev = b->fm;
  }
  return first;
}
