// The selection and read loop of an active query (pbloop.h).
//
// How the query's module hands a record over: its read loop GOSUBs the
// label "PROCESS QUERY RECORD" of application 0LA, which no LABEL of the
// module defines, so the compiler makes it the routine that COPYs the
// statement library of that name of 0LA: the one statement
// CALL ",PB_PROCESS_REC". That routine marks the record in the query state
// byte of the PCB that runs the module and, because the module runs
// through pb_hand_next, sets the run's stop and suspended flags: the
// interpreter returns 0 right after the CALL, its context kept in the
// PbHandRun, the record in the loop's buffer. The query engine takes the
// record, and its next pb_hand_next continues the run with ii_resume at
// the instruction after the CALL (RETURN, then the loop's next read). The
// run's end (after END READ) is the end of the records.
#include "executors/internal/pbloop.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "compiler/compile.h"
#include "compiler/pcem.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "foundation/memory.h"
#include "interp/dbg.h"
#include "interp/interp.h"
#include "frames/frames.h"
#include "executors/internal/pb.h"
#include "executors/internal/pbqry.h"
#include "executors/internal/pbsort.h"
#include "dictionary/dictionary.h"
#include "procrt/procrt.h"
#include "executors/internal/pbloop_state.h"

using namespace pbloop_state;


namespace pbloop_state {

constexpr uint8_t kPlainField = 1;
constexpr uint8_t kGroupField = 2;
constexpr uint8_t kExclusive = 0x10;  // a key-range bound outside the range (SCB flags)

// The ELEMENT record from the application's ELEMENT dictionary.
int dict_delem(const char* ap3, const char* ver2, const char* name22, uint8_t* delem) {
  std::memset(delem, 0, kDelemSize);
  std::memcpy(delem + delem_off::name, name22, delem_off::kNameLen);
  char ap[4] = {}, ver[3] = {};
  std::memcpy(ap, ap3, 3);
  std::memcpy(ver, ver2, 2);
  return pi_read_design(INIT_DELEM_FDB, ap, ver, delem, kDelemSize, "can't close element file") == 1;
}

PbDelemFn g_delem = dict_delem;

// A field's description from its ELEMENT record.
void fld_of(PbQuery* q, const uint8_t* delem, PbFld* out);

// Where a field of the QUERY process that prepared the query lies: the
// data layout of the process's module for the field (same area type,
// application, area number, offset, a field or area entry) or the area
// entry that holds it, in the areas restored for the query; a field the
// module does not hold (or a query without its process) reads from zeroed
// bytes of its size, kept with the query's selection.
uint8_t* src_field(PbQuery* q, const char* ap3, const uint8_t* delem) {
  const uint32_t code = get_le32(delem + delem_off::area);
  const uint32_t off = get_le16(delem + delem_off::offset);
  const uint32_t len = get_le16(delem + delem_off::length);
  const PCB* pcb = q->src_pcb;
  const uint8_t* em = pcb != nullptr && pcb->module != nullptr ? pcb->module->em : nullptr;
  const uint8_t* dla = em != nullptr ? pc_dla(em) : nullptr;
  const uint32_t n = dla != nullptr ? get_le32(em + EM_DLF_CNT) : 0;
  uint8_t* inside = nullptr;
  for (uint32_t i = 0; i < n && pcb->ira_slots != nullptr; ++i) {
    const uint8_t* e = dla + size_t(i) * kDlfSize;
    if (e[DLF_KIND] != 0 || e[DLF_TYPE] != code / kAreaCodeDiv || std::memcmp(e + DLF_AP, ap3, 3) != 0 ||
        get_le32(e + DLF_ANO) != code % kAreaCodeDiv)
      continue;
    const uint32_t no = get_le32(e + DLF_NO), e_off = get_le32(e + DLF_OFF), e_len = get_le32(e + DLF_LEN);
    uint8_t* area = no != 0 && no <= pcb->ira_slot_count ? pcb->ira_slots[no] : nullptr;
    if (area == nullptr) continue;
    if (e_off == off && len <= e_len) return area;
    if (e_off <= off && uint64_t(off) + len <= uint64_t(e_off) + e_len && inside == nullptr) inside = area + (off - e_off);
  }
  if (inside != nullptr) return inside;
  q->loop->zeroed.emplace_back(len == 0 ? 1 : len, 0);
  return q->loop->zeroed.back().data();
}

bool numeric(uint8_t type) { return type == kElemBinary || type == kElemPacked || type == kElemPackedV; }
bool alpha(uint8_t type) { return type == kElemAlpha || type == kElemAlphaNc || type == kElemSubstr; }

// A stored value as a number (binary or packed).
double number_of(const PbFld& f, const uint8_t* v) {
  switch (f.type) {
    case kElemBinary: {
      uint64_t u = 0;
      for (int i = f.len - 1; i >= 0; --i) u = (u << 8) | v[i];
      if (f.is_signed && f.len < 8 && (v[f.len - 1] & 0x80)) u |= ~uint64_t(0) << (8 * f.len);
      return f.is_signed ? double(int64_t(u)) : double(u);
    }
    case kElemPacked: {
      pd_ref r{const_cast<uint8_t*>(v), uint8_t(f.len), f.dec_digits, 0};
      return pd_to_float(&r);
    }
    case kElemPackedV: {
      pd_ref r{const_cast<uint8_t*>(v), uint8_t(kPdVarDigitLen), v[kPdVarDigitLen], 0};
      return pd_to_float(&r);
    }
    default:
      return 0;
  }
}

// A constant's text (30 characters, trailing blanks dropped; one blank
// between double quotes stands for a blank value) in the stored form of
// the field: false when it does not convert.
bool const_value(const PbFld& f, const char* text30, std::vector<uint8_t>* out) {
  std::string t(text30, kQslctValueLen);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  if (t == "\" \"") t = " ";
  out->assign(f.len, 0);
  if (!numeric(f.type)) {
    std::memset(out->data(), ' ', f.len);
    std::memcpy(out->data(), t.data(), std::min<size_t>(t.size(), f.len));
    return true;
  }
  char* end = nullptr;
  double v = std::strtod(t.c_str(), &end);
  if (end == t.c_str()) return false;
  switch (f.type) {
    case kElemBinary: {
      int64_t n = int64_t(v);
      for (uint16_t i = 0; i < f.len; ++i) (*out)[i] = uint8_t(uint64_t(n) >> (8 * i));
      return true;
    }
    case kElemPacked: {
      pd_ref r{out->data(), uint8_t(f.len), f.dec_digits, 0};
      return pd_from_float(&r, v) == 1;
    }
    default: {  // packed variable: at the field's scale
      out->assign(kPdVarLen, 0);
      pd_ref r{out->data(), uint8_t(kPdVarDigitLen), f.dec_digits, 0};
      (*out)[kPdVarDigitLen] = f.dec_digits;
      return pd_from_float(&r, v) == 1;
    }
  }
}

// The order of two stored values of a field: <0, 0, >0.
int compare(const PbFld& f, const uint8_t* a, const PbFld& fb, const uint8_t* b) {
  if (numeric(f.type) && numeric(fb.type)) {
    double x = number_of(f, a), y = number_of(fb, b);
    return x < y ? -1 : x > y ? 1 : 0;
  }
  // Text: the shorter one padded with blanks.
  uint16_t n = std::max(f.len, fb.len);
  for (uint16_t i = 0; i < n; ++i) {
    uint8_t x = i < f.len ? a[i] : ' ', y = i < fb.len ? b[i] : ' ';
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

bool holds(uint8_t rel, int c) {
  switch (rel) {
    case PB_REL_EQ: return c == 0;
    case PB_REL_GE: return c >= 0;
    case PB_REL_GT: return c > 0;
    case PB_REL_LE: return c <= 0;
    case PB_REL_LT: return c < 0;
    case PB_REL_NE: return c != 0;
    default: return false;
  }
}

const uint8_t* pcf_rec(const PbQuery* q) { return q->pcf != nullptr ? q->pcf->arb_rec : nullptr; }

// The condition of a node on the record in the PCF buffer.
bool test_cond(PbQuery* q, const PbCond* c) {
  PbLoop* l = q->loop;
  size_t i = size_t(c - l->slct.conds.data());
  const uint8_t* rec = pcf_rec(q);
  if (rec == nullptr || i >= l->left.size()) return false;
  const PbFld& lf = l->left[i];
  const uint8_t* a = rec + lf.off;
  if (l->is_const[i]) {
    PbFld cf = lf;
    cf.len = uint16_t(l->value[i].size());
    return holds(c->rel, compare(lf, a, cf, l->value[i].data()));
  }
  const PbFld& rf = l->right[i];
  return holds(c->rel, compare(lf, a, rf, rf.pcf ? rec + rf.off : rf.at));
}

// AND stops at its first false operand, OR at its first true one.
bool test_node(PbQuery* q, const PbNode* n) {
  if (n->kind == PB_NODE_COND) return test_cond(q, n->cond);
  if (n->op == PB_OP_AND) return test_node(q, n->left) && test_node(q, n->right);
  if (n->op == PB_OP_OR) return test_node(q, n->left) || test_node(q, n->right);
  os_fault(KIVO_MODULE, __LINE__, "%s", "bad opcode in operator node");
  return false;
}

// The planner's view of a condition's left field.
PbFieldInfo plan_field(void* arg, const char* fc3, const char* fld22) {
  auto* q = static_cast<PbQuery*>(arg);
  PbFieldInfo out;
  PbFld f;
  if (!pb_fld(q, fc3, fld22, &f)) return out;
  out.pcf = f.pcf;
  out.off = f.off;
  out.len = f.len;
  out.alpha = alpha(f.type);
  return out;
}

// A plan entry for every key of the query's PCF.
std::vector<PbPlan> pcf_plans(PbQuery* q) {
  std::vector<PbPlan> plans;
  STRM* s = arb_strm(q->pcf);
  if (s == nullptr) return plans;
  const PFB* p = strm_pfb(s);
  for (uint16_t i = 0; i < p->pfb_nkey; ++i) {
    const KDB& k = p->pfb_kdb[i];
    PbPlan plan;
    plan.key_no = k.kdb_no;
    plan.order = k.kdb_ord;
    plan.dups = (k.kdb_flg & KDB_DUP) != 0;
    std::memset(plan.name, ' ', sizeof plan.name);
    uint16_t len = 0;
    for (uint8_t j = 0; j < k.kdb_nseg; ++j) {
      const SDB& g = k.kdb_sdb[j];
      // The segment's own order: the planner reads it with the key's as
      // the file manager does (a blank one ascends).
      plan.segs.push_back({g.sdb_off, g.sdb_len, g.sdb_ord, {}});
      len = uint16_t(len + g.sdb_len);
    }
    plan.len = len;
    plans.push_back(std::move(plan));
  }
  return plans;
}

// The BEG AT (start) or END AT key of the chosen plan: each segment the
// plan takes set from its condition's constant, cut to the plan's
// (reduced) prefix.
void range_key(PbQuery* q, const PbPlan& p, bool start, std::vector<uint8_t>* key, uint8_t* opt) {
  PbLoop* l = q->loop;
  const std::vector<const PbNode*>& nodes = start ? p.beg_nodes : p.end_nodes;
  uint16_t prefix = start ? p.beg_prefix : p.end_prefix;  // already reduced
  key->clear();
  for (size_t i = 0; i < nodes.size() && i < p.segs.size(); ++i) {
    size_t c = size_t(nodes[i]->cond - l->slct.conds.data());
    if (!l->is_const[c]) {  // a field operand takes the record's value as the range
      key->clear();
      return;
    }
    const std::vector<uint8_t>& v = l->value[c];
    key->insert(key->end(), v.begin(), v.begin() + std::min<size_t>(v.size(), p.segs[i].len));
  }
  if (key->size() > prefix) key->resize(prefix);
  *opt = pb_bound_exclusive(p, start) ? kExclusive : 0;
}

// The query's PCF stream is a browse stream over another query.
bool over_query(const PbQuery* q) {
  const SARB* sa = q->pcf != nullptr ? q->pcf->arb_sarb : nullptr;
  return sa != nullptr && sa->sarb_fscb != nullptr && sa->sarb_fscb->fscb_type == 2;
}

// The record id of the record `a` read: where the query takes its PCF
// reference from, a copy of its own, which no other file's read (the
// compiled selection's constants, event code) can overwrite before the
// reference is taken.
void keep_rid(PbQuery* q, const ARB* a) {
  PbLoop* l = q->loop;
  uint32_t n = a->arb_rid_len;
  if (l->rid.size() < n) l->rid.resize(n);
  if (n != 0 && a->arb_rec_id_area != nullptr) std::memcpy(l->rid.data(), a->arb_rec_id_area, n);
  q->pcf->arb_rec_id_area = l->rid.data();
  q->pcf->arb_rid_len = n;
}

bool g_hand_loop = false;  // tests: the loop written here

// The statement library that hands a loop's records over is in the
// runtime application's PROCESS dictionary.
bool hand_routine() {
  uint8_t dproc[kDprocSize] = {};
  dproc[0] = PT_SUBR;
  std::memset(dproc + 1, ' ', 30);
  std::memcpy(dproc + 1, "PROCESS QUERY RECORD", 20);
  return pi_read_design(INIT_DPROC_FDB, "0LA", "00", dproc, kDprocSize, "can't close process file") == 1;
}

// The hold mode of the loop's BEG READ: the query reads without holds.
uint8_t loop_hold(const PbQuery*) { return 0; }

// The read loop's next record into the PCF buffer: 1, or 0 at its end.
int next_rec(PbQuery* q, bool /*first*/) {
  PbLoop* l = q->loop;
  if (l == nullptr || q->pcf == nullptr) return 0;
  if (!l->started && over_query(q)) {
    // The PCF stream reads a hidden query's result (update mode 3): the
    // loop reads that stream itself, in the hidden query's order.
    l->started = true;
    l->through = true;
    q->pcf->arb_mod = ARB_FIRST;
    q->pcf->arb_key_len = 0;
    q->pcf->arb_partial = nullptr;
    if (!fm_start(q->pcf)) return 0;
  }
  if (l->through) {
    q->pcf->arb_mod = 0;
    q->pcf->arb_rec_id_area = l->rid.data();
    q->pcf->arb_rid_len = uint32_t(l->rid.size());
    if (!fm_rdnxt(q->pcf)) return 0;
    // The stream gave the hidden query's pointer record id: the reference
    // is the PCF record's own.
    const uint8_t* ref = nullptr;
    uint16_t len = 0;
    if (pb_cur_ref(q->pcf, &ref, &len)) {
      std::memset(l->rid.data(), 0, l->rid.size());
      std::memcpy(l->rid.data(), ref, std::min<size_t>(len, l->rid.size()));
    }
    return 1;
  }
  if (!l->started) {
    l->started = true;
    const PbPlan* p = l->slct.chosen >= 0 ? &l->slct.plans[size_t(l->slct.chosen)] : nullptr;
    SCB range{};
    FAD fad{nullptr, nullptr};
    uint8_t key_no = p != nullptr ? p->key_no : q->pcf->arb_key_no;
    if (p != nullptr && (!l->lo.empty() || !l->hi.empty())) {
      range.scb_type = 1;
      range.scb_key_no = key_no;
      if (!l->lo.empty()) {
        range.scb_lo = l->lo.data();
        range.scb_lo_len = uint16_t(l->lo.size());
        range.scb_flg = l->lo_opt;
      }
      if (!l->hi.empty()) {
        range.scb_hi = l->hi.data();
        range.scb_hi_len = uint16_t(l->hi.size());
        range.scb_flg2 = l->hi_opt;
      }
      fad.fad_scb = &range;
    } else if (pb_chain_scb(q->chain, &range)) {
      fad.fad_scb = &range;  // the stream's own constraint: the loop reads it as constrained
    }
    l->arb = FM_ATTACH(q->pcf, fad.fad_scb != nullptr ? &fad : nullptr, q->scope);
    if (l->arb == nullptr) checkstat(q->pcf->arb_stat, "can't attach pcf loop", KIVO_MODULE);
    l->arb->arb_rec = q->pcf->arb_rec;
    l->arb->arb_rlen = l->arb->arb_cur_len = q->pcf->arb_rlen;
    l->arb->arb_rec_id_area = q->pcf->arb_rec_id_area;
    l->arb->arb_rid_len = q->pcf->arb_rid_len;
    l->arb->arb_key_no = key_no;
    l->arb->arb_key_len = 0;
    l->arb->arb_partial = nullptr;
    l->arb->arb_mod = ARB_FIRST;
    if (!fm_start(l->arb)) return 0;
  }
  l->arb->arb_mod = 0;
  if (!fm_rdnxt(l->arb)) return 0;
  q->pcf->arb_cur_len = l->arb->arb_cur_len;
  keep_rid(q, l->arb);
  return 1;
}

uint32_t run_ep_code(PCB* pcb, uint8_t ep) { return fp_run_ep(pcb, ep); }
PbEpRunner g_ep_runner = run_ep_code;

constexpr uint16_t kNoCode = 0xFFFF;
bool has_code(const PCB* pcb, uint8_t ep) {
  return pcb != nullptr && pcb->module != nullptr && ep < 12 && get_le16(pcb->module->ep_code[ep]) != kNoCode;
}

// INCLUDE RECORD of the QUERY process (blank without one).
uint8_t incl_rec(const PbQuery* q) {
  const PCB* pcb = q->src_pcb;
  return pcb != nullptr && pcb->pdf7 != nullptr ? pcb->pdf7[kPdf7InclRec] : ' ';
}
void set_incl_rec(PbQuery* q, uint8_t v) {
  if (q->src_pcb != nullptr && q->src_pcb->pdf7 != nullptr) q->src_pcb->pdf7[kPdf7InclRec] = v;
}

}  // namespace

// The compiled selection of a query: a module of its own (header and
// sub-files made by pc_prep for the query's process), its instructions and
// constants, and an area table whose slots point at the conditions' fields
// in the query's record buffer.
struct PbSlctCode {
  PCB cpcb{};         // the process the module is compiled for
  PcBlk pc{};
  ScBlk sc{};
  PlModule module{};
  PCB rpcb{};         // the process the code runs as
  std::vector<uint8_t> pdf7 = std::vector<uint8_t>(kPdf7Size, 0);
  std::vector<uint8_t*> ira = std::vector<uint8_t*>(1, nullptr);  // slot 0 unused
  InstAddr start{};
  // The read loop: its first instruction, the areas its file instructions
  // name (the PCF's file area with its compiled record and key buffers,
  // the loop's area, the USE CC position) and its run, which hands the
  // records over one by one.
  bool has_loop = false;
  InstAddr loop{};
  PbLoopSlots slots{};
  std::vector<uint8_t> fa = std::vector<uint8_t>(kPiFileAreaAlloc, 0);
  std::vector<uint8_t> cfi = std::vector<uint8_t>(kCfiSize, ' ');
  std::vector<uint8_t> loop_area = std::vector<uint8_t>(kFiLoopSize, 0);
  std::vector<uint8_t> pos_area = std::vector<uint8_t>(kFiLoopSize, 0);
  std::vector<uint8_t> keys[2] = {std::vector<uint8_t>(kPiKeyBufSize, 0), std::vector<uint8_t>(kPiKeyBufSize, 0)};
  SCB cns{};          // the query's constraint, as USE CC hands it to the loop
  PbHandRun hand{};
};

namespace pbloop_state {

constexpr uint32_t kMsgNoField = 102080;  // a field the query's PCF does not hold
constexpr int kSlctLevel = 10;             // the T/F level the selection leaves its result at
constexpr uint8_t kEpLoop = 2;             // the event point the read loop runs as (a QUERY process's reading)
constexpr uint16_t kRidRoom = 64;          // the process's record-id room, more than any file's id

PbQuery* g_compiling = nullptr;  // the query whose selection compiles now

// The compiler's field look-up: a field of the query's PCF as a compiled
// element whose data-layout number is its slot in the code's area table.
int resolve_fld(ScBlk* sc, const uint8_t* opnd, uint8_t* celem) {
  PbQuery* q = g_compiling;
  const char* ap = reinterpret_cast<const char*>(opnd + OPND_AP);
  const char* name = reinterpret_cast<const char*>(opnd + OPND_NAME);
  uint8_t delem[kDelemSize];
  PbFld f;
  if (q == nullptr || !g_delem(ap, q->ver, name, delem)) {
    sc->err_no = kMsgNoField;
    return 0;
  }
  fld_of(q, delem, &f);
  if (f.pcf && size_t(f.off) + f.len > q->rec.size()) {
    sc->err_no = kMsgNoField;
    return 0;
  }
  PbSlctCode* c = q->loop->code;
  std::memset(celem, 0, kCelemSize);
  std::memcpy(celem, delem, kDelemSize);
  put_le32(celem + CELEM_DLN, uint32_t(c->ira.size()));
  put_le16(celem + CELEM_NULL, 0xFFFF);
  celem[CELEM_KIND] = 1;
  std::memcpy(celem + CELEM_AP, ap, 3);
  c->ira.push_back(f.pcf ? q->rec.data() + f.off : src_field(q, ap, delem));
  return 1;
}

void close_sub(ARB* a) {
  if (a != nullptr && !FM_CLOSE(a, 0)) checkstat(a->arb_stat, "Can't close query work file", KIVO_MODULE);
}

void free_code(PbSlctCode* c) {
  if (c == nullptr) return;
  pl_rloc_table_free(&c->module);
  uint32_t inst = get_le32(c->pc.em + em_handle_off(EMS_INST));
  if (inst != 0 && fm_arb_handles.valid(inst)) fm_arb_handles.release(inst);
  for (ARB*& a : c->pc.sub) {
    if (a == c->sc.inst_arb) a = nullptr;
    close_sub(a);
    a = nullptr;
  }
  close_sub(c->sc.inst_arb);
  delete c;
}

// Compiles the query's selection tree (prep_slct_em, bld_slct_ep) and,
// when `loop`, its read loop (bld_est_rng): 1 when the code stands, else 0
// and the tree is tested and the PCF read without it. A loop that does not
// compile leaves the selection code in place.
int compile_code(PbQuery* q, bool loop) {
  PbLoop* l = q->loop;
  auto* c = new PbSlctCode;
  l->code = c;
  std::string ap(q->ap, 3), ver(q->ver, 2), name(q->name, 30);
  invoc_name(c->cpcb.invoc, ap.c_str(), ver.c_str(), PT_QUERY, name.c_str(), 'k');
  invoc_name(c->rpcb.invoc, ap.c_str(), ver.c_str(), PT_QUERY, name.c_str(), 'k');
  pl_bind_pc(&c->pc, &c->cpcb);
  std::memcpy(c->pc.ap, q->ap, 3);
  std::memcpy(c->pc.ver, q->ver, 2);
  struct Run {
    PbQuery* q;
    PbSlctCode* c;
    bool loop;
    int ok;
  } run{q, c, loop, 0};
  // A compile fault ends only the compile: the tree is then tested as it is.
  g_compiling = q;
  uint32_t r = MARK(
      MARK_PLAIN,
      [](void* arg) {
        auto* x = static_cast<Run*>(arg);
        PbSlctCode* k = x->c;
        if (!pc_prep(&k->pc) || !sc_init() || !sc_init_context(&k->sc)) return;
        k->sc.pc = &k->pc;
        k->sc.pcb = &k->cpcb;
        k->sc.resolver = resolve_fld;
        k->sc.err_no = kScSilent;
        k->sc.tf_level = kSlctLevel;
        put_le32(k->pc.em + em_handle_off(EMS_INST), fm_arb_handles.put(k->sc.inst_arb));
        PbLoop* l = x->q->loop;
        if (l->slct.root != nullptr) {
          k->start = InstAddr{k->sc.next_blk, k->sc.next_off};
          x->ok = bld_slct_code(&k->sc, l->slct.root) && bld_end(&k->sc, INST_END);
          if (!x->ok) return;
        }
        x->ok = 1;
        if (!x->loop) return;
        // A field operand of the process that prepared the query holds its
        // value before the loop starts: it can bound the range.
        k->slots.fixed = [](void* arg, const PbCond& c) {
          PbLoop* l = static_cast<PbQuery*>(arg)->loop;
          size_t i = size_t(&c - l->slct.conds.data());
          return i < l->right.size() && !l->is_const[i] && !l->right[i].pcf;
        };
        k->slots.fixed_arg = x->q;
        k->slots.rec = uint32_t(k->ira.size());
        k->ira.push_back(x->q->rec.data());
        k->slots.file = uint32_t(k->ira.size());
        k->ira.push_back(k->fa.data());
        k->slots.loop = uint32_t(k->ira.size());
        k->ira.push_back(k->loop_area.data());
        k->slots.pos = uint32_t(k->ira.size());
        k->ira.push_back(k->pos_area.data());
        k->loop = InstAddr{k->sc.next_blk, k->sc.next_off};
        const PbPlan* p = l->slct.chosen >= 0 ? &l->slct.plans[size_t(l->slct.chosen)] : nullptr;
        k->has_loop = bld_est_rng(&k->sc, p, k->slots, x->q->pcf->arb_key_no, loop_hold(x->q)) != 0;
      },
      &run, ut_cleanup);
  g_compiling = nullptr;
  int ok = r == INVOC_OK && run.ok;
  if (!ok) {
    free_code(c);
    l->code = nullptr;
    return 0;
  }
  for (auto& code : c->module.ep_code) put_le16(code, 0xFFFF);
  c->module.inst_arb = c->sc.inst_arb;
  c->module.cnst_arb = emrec_arb(c->pc.em, em_handle_off(EMS_CNST));
  c->module.ira = c->ira.data();
  c->module.ira_count = uint32_t(c->ira.size() - 1);
  c->rpcb.module = &c->module;
  c->rpcb.pdf7 = c->pdf7.data();
  if (c->has_loop) {
    // The PCF's file area: the query's stream, its key buffers, and the
    // query's constraint waiting for the loop as USE CC leaves it.
    auto* fa = pi_file_area(c->fa.data());
    fa->cfi = c->cfi.data();
    fa->arb = q->pcf;
    fa->open_scope = fa->owner_scope = q->scope;
    fa->buf[0] = c->keys[0].data();
    fa->buf[1] = c->keys[1].data();
    fa->key_no = q->pcf->arb_key_no;
    if (pb_chain_scb(q->chain, &c->cns)) fa->cns[0] = &c->cns;
    // The module names the PCF as its process's principal file, so that a
    // read of it in the loop's event point keeps the record's id in the
    // process (CPY_RID): the id is taken before the hand-over's own reads
    // (the routine's look-up) move the file manager's.
    if (const PATH* path = fm_path(q->pcf)) {
      std::memcpy(c->pc.em + EM_PCF_AP, path->path_ap, 3);
      std::memcpy(c->pc.em + EM_PCF_NAME, path->path_nam, 8);
      std::memcpy(c->cfi.data() + CFI_AP, path->path_ap, 3);
      std::memcpy(c->cfi.data() + CFI_NAME, path->path_nam, 8);
    }
    c->module.em = c->pc.em;
    c->rpcb.rid = static_cast<uint8_t*>(mm_alloc(l->pool, kRidRoom));
    c->rpcb.rid_len = kRidRoom;
    c->hand.blk.pcb = &c->rpcb;
    c->hand.blk.blk = c->loop.block;
    c->hand.blk.off = c->loop.offset;
    c->hand.blk.ep = kEpLoop;
    c->hand.blk.inst_arb = c->sc.inst_arb;
    c->hand.blk.tf_final = kTfUnset;
  }
  return 1;
}

// The loop's handle while it reads (null before and after).
ARB* loop_handle(PbSlctCode* c) {
  uint32_t h = get_le32(c->loop_area.data() + FI_LOOP_HANDLE);
  return fm_arb_handles.find(h);
}

// The compiled read loop's next record into the PCF buffer: its run goes
// on until it hands the next record over (1) or ends (0). An unwind of the
// run goes on to the query's run.
int next_rec_compiled(PbQuery* q, bool /*first*/) {
  PbLoop* l = q->loop;
  if (l == nullptr || l->code == nullptr) return 0;
  PbHandRun& r = l->code->hand;
  if (!pb_hand_next(&r)) {
    if (r.result != INVOC_OK) scope_jump(r.result);
    return 0;
  }
  ARB* a = loop_handle(l->code);
  if (a == nullptr) return 0;
  q->pcf->arb_cur_len = a->arb_cur_len;
  const PCB& p = l->code->rpcb;
  if (l->rid.size() < p.rid_len) l->rid.resize(p.rid_len);
  if (p.rid_len != 0 && p.rid != nullptr) std::memcpy(l->rid.data(), p.rid, p.rid_len);
  q->pcf->arb_rec_id_area = l->rid.data();
  q->pcf->arb_rid_len = p.rid_len;
  return 1;
}

// The debugger stays out of the query's own code: its control word is
// pushed (which switches it off) for as long as this lives.
struct DbgOff {
  DbgOff() { dbg_ctl(kDbgPush); }
  ~DbgOff() { dbg_ctl(kDbgPop); }
  DbgOff(const DbgOff&) = delete;
  DbgOff& operator=(const DbgOff&) = delete;
  static constexpr int kDbgPush = 1;
  static constexpr int kDbgPop = 2;
};

void run_code(void* arg) { ii_exec(static_cast<IiExecBlock*>(arg)); }

// The compiled selection on the record in the PCF buffer: true selects it.
bool test_code(PbSlctCode* c) {
  IiExecBlock b{};
  b.pcb = &c->rpcb;
  b.blk = c->start.block;
  b.off = c->start.offset;
  b.ep = 5;
  b.inst_arb = c->sc.inst_arb;
  b.tf_final = kTfUnset;
  DbgOff off;
  uint32_t r = MARK(MARK_EVENT, run_code, &b, ut_cleanup);
  return r == INVOC_OK && GET_TF(kSlctLevel, &b.tf_final) == TF_TRUE;
}

}  // namespace

void pb_run_src_ep(PbQuery* q, uint8_t ep) {
  if (has_code(q->src_pcb, ep)) g_ep_runner(q->src_pcb, ep);
}

int pb_check_rec(PbQuery* q) {
  // A record the user may not read through a query is passed over uncounted.
  PCB* pcb = q->src_pcb;
  if (pcb != nullptr && pcb->pcf_fa != nullptr &&
      !pi_chk_priv(pcb, pcb->profile, pi_rec_class(pi_file_area(pcb->pcf_fa)->cfi, pcf_rec(q)), 1, "queryRead"))
    return kPbSkip;
  set_incl_rec(q, ' ');
  if (has_code(q->src_pcb, EP_QUERY_PRE_SELECT)) {
    pb_run_src_ep(q, EP_QUERY_PRE_SELECT);
    if (incl_rec(q) == '0') return kPbRejEvent;
  }
  if (incl_rec(q) != '1' && !pb_slct_test(q)) return kPbRejExpr;
  if (has_code(q->src_pcb, EP_QUERY_POST_SELECT)) {
    set_incl_rec(q, ' ');
    pb_run_src_ep(q, EP_QUERY_POST_SELECT);
    if (incl_rec(q) == '0') return kPbRejEvent;
  }
  return kPbAccept;
}

bool pb_loop_compiled(const PbQuery* q) {
  return q != nullptr && q->loop != nullptr && q->loop->code != nullptr && q->loop->code->has_loop;
}

PbDelemFn pb_set_delem_fn(PbDelemFn fn) {
  PbDelemFn old = g_delem;
  g_delem = fn != nullptr ? fn : dict_delem;
  return old;
}

int pb_fld(PbQuery* q, const char* ap3, const char* name22, PbFld* out) {
  uint8_t delem[kDelemSize];
  if (!g_delem(ap3, q->ver, name22, delem)) return 0;
  fld_of(q, delem, out);
  return 1;
}

namespace pbloop_state {

void fld_of(PbQuery* q, const uint8_t* delem, PbFld* out) {
  out->kind = delem[delem_off::kind];
  out->off = get_le16(delem + delem_off::offset);
  out->len = get_le16(delem + delem_off::length);
  out->type = delem[delem_off::type];
  out->int_digits = delem[delem_off::hi];
  out->dec_digits = delem[delem_off::lo];
  out->is_signed = delem[delem_off::sign] == '1';
  out->tok_len = get_le16(delem + delem_off::tok_len);
  std::memcpy(out->tok_name, delem + delem_off::tok_name, sizeof out->tok_name);
  const PATH* path = q->pcf != nullptr ? fm_path(q->pcf) : nullptr;
  out->pcf = path != nullptr && std::memcmp(delem + delem_off::file, path->path_nam, 8) == 0;
}

}  // namespace

namespace pbloop_state {

// A constant compared with a BINARY field of coded values names a token of
// the field's list: the condition compares with the token's number (-1
// for a text the list does not hold, as for the blank token).
void token_number(PbQuery* q, const PbFld& f, const char* ap3, PbCond* c) {
  if (f.type != kElemBinary || f.tok_len == 0) return;
  std::string t(c->rval, sizeof c->rval);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  if (t == "\" \"") t.clear();
  uint16_t group = cv_load_token(ap3, q->ver, 0, reinterpret_cast<const uint8_t*>(f.tok_name));
  const uint8_t* tok = group != 0 && !t.empty()
                           ? cv_get_token(group, reinterpret_cast<const uint8_t*>(t.data()), int32_t(t.size()), 1)
                           : nullptr;
  int32_t n = tok != nullptr ? int32_t(get_le32(tok + tok_off::value)) : -1;
  char text[sizeof c->rval + 1];
  std::memset(c->rval, ' ', sizeof c->rval);
  int len = std::snprintf(text, sizeof text, "%d", int(n));
  std::memcpy(c->rval, text, size_t(len));
}

}  // namespace

int pb_cmpl_slct(PbQuery* q, ARB* qparm, ARB* qslct) {
  auto* l = new PbLoop;
  q->loop = l;
  // A pool name holds 11 characters: one of its own for every query id.
  char name[16];
  std::snprintf(name, sizeof name, "PBS%08X", unsigned(q->qid));
  l->pool = mm_create_pool(name, q->scope, 0);
  if (!cmpl_slct(qparm, qslct, l->pool, &l->slct)) return 0;
  // The fields of every condition, and each constant in its field's form.
  const size_t n = l->slct.conds.size();
  l->left.assign(n, PbFld{});
  l->right.assign(n, PbFld{});
  l->value.assign(n, {});
  l->is_const.assign(n, 0);
  std::vector<const PbNode*> todo;
  if (l->slct.root != nullptr) todo.push_back(l->slct.root);
  while (!todo.empty()) {
    const PbNode* node = todo.back();
    todo.pop_back();
    if (node->kind == PB_NODE_OP) {
      todo.push_back(node->left);
      todo.push_back(node->right);
      continue;
    }
    const PbCond& c = *node->cond;
    size_t i = size_t(node->cond - l->slct.conds.data());
    if (!pb_fld(q, c.lfc, c.lfld, &l->left[i]) || !l->left[i].pcf) {
      q->loop_err = "unknown selection field";
      return 0;
    }
    if (pb_cond_const(c)) {
      l->is_const[i] = 1;
      token_number(q, l->left[i], c.lfc, &l->slct.conds[i]);
      if (!const_value(l->left[i], c.rval, &l->value[i])) {
        q->loop_err = "bad selection constant";
        return 0;
      }
      continue;
    }
    char fld[kQslctFieldLen];
    std::memcpy(fld, c.rval, sizeof fld);
    uint8_t delem[kDelemSize];
    if (!g_delem(c.rfc, q->ver, fld, delem)) {
      q->loop_err = "unknown selection field";
      return 0;
    }
    fld_of(q, delem, &l->right[i]);
    if (!l->right[i].pcf) l->right[i].at = src_field(q, c.rfc, delem);
  }
  // The read path: no key on a constrained stream.
  const PATH* path = q->pcf != nullptr ? fm_path(q->pcf) : nullptr;
  char fc[3] = {' ', ' ', ' '}, name8[8];
  std::memset(name8, ' ', sizeof name8);
  if (path != nullptr) {
    std::memcpy(fc, path->path_ap, 3);
    std::memcpy(name8, path->path_nam, 8);
  }
  int hold = 0;
  cmpl_pos_ep(&l->slct, pcf_plans(q), q->chain != nullptr, plan_field, q, fc, name8, hold);
  if (l->slct.chosen >= 0) {
    const PbPlan& p = l->slct.plans[size_t(l->slct.chosen)];
    range_key(q, p, true, &l->lo, &l->lo_opt);
    range_key(q, p, false, &l->hi, &l->hi_opt);
  }
  // The loop reads through the query's module when the routine that
  // hands its records over is there; a stream over another query's result
  // is read as it comes.
  bool loop = !g_hand_loop && !over_query(q) && hand_routine();
  if (l->slct.root != nullptr || loop) compile_code(q, loop);
  q->next_rec = l->code != nullptr && l->code->has_loop ? next_rec_compiled : next_rec;
  q->check = pb_check_rec;
  return 1;
}

int pb_slct_test(PbQuery* q) {
  if (q->loop == nullptr || q->loop->slct.root == nullptr) return 1;
  if (q->loop->code != nullptr) return test_code(q->loop->code) ? 1 : 0;
  return test_node(q, q->loop->slct.root) ? 1 : 0;
}

namespace pbloop_state {

using DelemRec = std::array<uint8_t, kDelemSize>;

// The plain members of a group (its ELEMENT record g) from the ELEMENT
// dictionary, in element order, nested groups left out: the elements of
// its file after it up to its last member; when the group's record comes
// after its last member, the plain fields inside the group's bytes up to
// that member. False when the dictionary cannot be read.
bool group_members(const PbQuery* q, const char* ap3, const uint8_t* g, std::vector<DelemRec>* out) {
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  char ap[4] = {}, ver[3] = {};
  std::memcpy(ap, ap3, 3);
  std::memcpy(ver, q->ver, 2);
  INIT_DELEM_FDB(&f, k, s, ap, ver);
  if (!FM_OPEN(&f, com->com_frm_scope, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 1, 15)) return false;
  std::vector<DelemRec> all;
  {
    PcFileWalk w(com->com_frm_scope, f.fdb_arb, g + delem_off::file, "delem rd failed");
    while (w.next()) {
      DelemRec r;
      std::memcpy(r.data(), w.rec, kDelemSize);
      all.push_back(r);
    }
  }
  if (!FM_CLOSE(f.fdb_arb, 0)) checkstat(f.fdb_arb->arb_stat, "can't close element file", KIVO_MODULE);
  auto named = [&](const uint8_t* name) {
    for (size_t i = 0; i < all.size(); ++i)
      if (std::memcmp(all[i].data() + delem_off::name, name, delem_off::kNameLen) == 0) return i;
    return all.size();
  };
  size_t at = named(g + delem_off::name), last = named(g + delem_off::tok_name);
  if (at == all.size() || last == all.size()) checkstat(FI_EOF, "delem rd failed", KIVO_MODULE);
  bool after = last <= at;  // the group's record follows its members
  uint32_t lo = get_le16(g + delem_off::offset), hi = lo + get_le16(g + delem_off::length);
  for (size_t i = after ? 0 : at + 1; i <= last; ++i) {
    const uint8_t* m = all[i].data();
    if (m[delem_off::kind] != kPlainField) continue;
    uint32_t off = get_le16(m + delem_off::offset);
    if (after && (off < lo || off + get_le16(m + delem_off::length) > hi)) continue;
    out->push_back(all[i]);
  }
  return true;
}

bool sortable(uint8_t type) {
  return alpha(type) || numeric(type) || type == kElemLogic || is_elem_date(type);
}

// The null value of a sort field (get_null_val): none for a numeric field
// without a null value in its description; else the field's bytes in the
// PCF's prototype record, which the loop holds while the query lives.
const uint8_t* null_val(PbQuery* q, const uint8_t* delem, const PbFld& f) {
  bool has_null = delem[delem_off::null_val] != ' ' && delem[delem_off::null_val] != 0;
  if (numeric(f.type) && !has_null) return nullptr;
  PbLoop* l = q->loop;
  if (l == nullptr) return nullptr;
  if (l->proto == nullptr && !l->proto_tried) {
    l->proto_tried = true;
    const PATH* path = q->pcf != nullptr ? fm_path(q->pcf) : nullptr;
    STRM* st = arb_strm(q->pcf);
    if (path != nullptr && st != nullptr) {
      FDB fdb{};
      fdb.fdb_path = *path;
      fdb.fdb_rlen = strm_pfb(st)->pfb_rlen;
      l->proto = fm_cache(&fdb, PROTO_INITIAL);
    }
  }
  return l->proto != nullptr ? l->proto + f.off : nullptr;
}

// One sort part of a plain field at the running offset.
bool add_part(PbQuery* q, const char* ap3, const uint8_t* delem, uint16_t level, char order, uint16_t occ,
              uint16_t* off) {
  PbFld f;
  fld_of(q, delem, &f);
  if (!f.pcf || !sortable(f.type)) {
    q->loop_err = "sort field of a type that does not sort";
    return false;
  }
  const uint8_t* rec = pcf_rec(q);
  uint16_t occurs = get_le16(delem + delem_off::occurs);
  uint16_t at = uint16_t(f.off + (occ > 1 && occ <= occurs ? (occ - 1) * f.len : 0));
  PbSortPart p;
  p.level = level;
  p.type = f.type;
  p.src = rec + at;
  p.src_len = f.len;
  p.int_digits = f.int_digits;
  p.dec_digits = f.dec_digits;
  p.is_signed = f.is_signed;
  p.order = order;
  if (is_elem_date(f.type) && f.type != kElemDateBg) {
    // Other date forms sort by their DATE-BG form, through the field's
    // compiled masks.
    std::vector<uint8_t> cnv(kCnvSize, 0);
    if (!cv_get_cnv(cnv.data(), delem, ap3, q->ver)) {
      os_fault(KIVO_MODULE, __LINE__, "%s", "can't compile date mask");
      q->loop_err = "can't compile date mask";
      return false;
    }
    q->loop->cnvs.push_back(std::move(cnv));
    p.cnv = q->loop->cnvs.back().data();
    p.type = kElemDateBg;
  }
  p.len = pb_part_len(p.type, f.len);
  if (const uint8_t* nv = null_val(q, delem, f)) {
    p.null_val = nv + (at - f.off);
    p.null_len = f.len;
  }
  p.off = *off;
  *off = uint16_t(*off + p.len);
  q->parts.push_back(p);
  return true;
}

}  // namespace

int pb_cmpl_sort(PbQuery* q) {
  if (q->loop == nullptr) q->loop = new PbLoop;
  q->parts.clear();
  q->null_key.clear();
  uint16_t off = 0, level = 0;
  for (const auto& s : q->qsorts) {
    if (get_le32(s.data() + QSORT_LEVEL) == 0 || s[QSORT_ACTIVE] == '0') continue;
    char ap[3], fld[kQslctFieldLen];
    std::memcpy(ap, s.data() + QSORT_FLD_AP, 3);
    std::memcpy(fld, s.data() + QSORT_FLD_NAME, sizeof fld);
    uint8_t delem[kDelemSize];
    if (!g_delem(ap, q->ver, fld, delem) || pcf_rec(q) == nullptr) {
      os_fault(KIVO_MODULE, __LINE__, "%s", "bad sort field name");
      q->loop_err = "bad sort field name";
      return 0;
    }
    ++level;
    char order = s[QSORT_ORDER] == '-' ? '-' : '+';
    uint16_t occ = get_le16(s.data() + QSORT_OCC);
    switch (delem[delem_off::kind]) {
      case kPlainField:
        if (!add_part(q, ap, delem, level, order, occ, &off)) return 0;
        break;
      case kGroupField: {
        // Every plain member of the group, all on the group's level.
        std::vector<DelemRec> members;
        if (!group_members(q, ap, delem, &members)) {
          q->loop_err = "group sort field";
          return 0;
        }
        for (const DelemRec& m : members)
          if (!add_part(q, ap, m.data(), level, order, 1, &off)) return 0;
        break;
      }
      default:
        os_fault(KIVO_MODULE, __LINE__, "%s", "cmpl_sort() - unexpected case switch");
        q->loop_err = "sort field of a kind that does not sort";
        return 0;
    }
  }
  // The selected count last: reading order among equal keys.
  PbSortPart count;
  count.len = 4;
  count.off = off;
  q->parts.push_back(count);
  q->sort_len = uint16_t(off + 4);
  q->levels = level;
  q->byte_level.assign(q->sort_len, 0);
  q->null_key.assign(q->sort_len, 0);
  for (const PbSortPart& p : q->parts) {
    for (uint16_t i = 0; i < p.len; ++i) q->byte_level[size_t(p.off + i)] = p.level;
    // The key image of the null values: each part's null value where it has one.
    if (p.null_val != nullptr) std::memcpy(q->null_key.data() + p.off, p.null_val, std::min(p.len, p.null_len));
  }
  return 1;
}

void pb_loop_forget(PbQuery* q) {
  PbLoop* l = q->loop;
  if (l == nullptr) return;
  if (l->code != nullptr) pl_rloc_table_free(&l->code->module);
  delete l->code;
  delete l;
  q->loop = nullptr;
  q->next_rec = nullptr;
  q->check = nullptr;
}

void pb_loop_free(PbQuery* q) {
  PbLoop* l = q->loop;
  if (l == nullptr) return;
  if (l->arb != nullptr && !fm_detach(l->arb)) checkstat(l->arb->arb_stat, "can't detach pcf loop", KIVO_MODULE);
  if (l->code != nullptr) pb_hand_end(&l->code->hand);  // a loop left before its end gives its handle back
  free_code(l->code);
  if (l->pool != nullptr) mm_destroy_pool(l->pool);
  fm_uncache(l->proto);
  delete l;
  q->loop = nullptr;
  q->next_rec = nullptr;
  q->check = nullptr;
}

namespace pbloop_state {

// The runs now inside pb_hand_next, innermost last (a module's event code
// may run another query's loop).
std::vector<PbHandRun*> g_hand_runs;

struct HandRunning {
  explicit HandRunning(PbHandRun* r) { g_hand_runs.push_back(r); }
  ~HandRunning() { g_hand_runs.pop_back(); }
  HandRunning(const HandRunning&) = delete;
  HandRunning& operator=(const HandRunning&) = delete;
};

void hand_step(void* arg) {
  auto* r = static_cast<PbHandRun*>(arg);
  HandRunning running(r);
  int done;
  if (!r->started) {
    r->started = true;
    r->ctx = IiCtx{};
    done = ii_exec_ex(&r->blk, &r->ctx);
  } else {
    done = ii_resume(&r->blk, &r->ctx);
  }
  if (done) r->ended = true;
}

}  // namespace

int pb_hand_next(PbHandRun* r) {
  if (r == nullptr || r->ended) return 0;
  r->result = MARK(MARK_EVENT, hand_step, r, ut_cleanup);
  if (r->result != INVOC_OK) r->ended = true;  // unwound: its event point was ended on the way
  return r->ended ? 0 : 1;
}

void pb_hand_end(PbHandRun* r) {
  if (r == nullptr || !r->started || r->ended) return;
  ii_end_ep(&r->blk, &r->ctx);
  r->ended = true;
}

int pb_hand_over(PCB* pcb) {
  for (auto it = g_hand_runs.rbegin(); it != g_hand_runs.rend(); ++it) {
    if ((*it)->blk.pcb != pcb) continue;
    (*it)->ctx.run_flags |= II_RUN_STOP | II_RUN_SUSPEND;
    return 1;
  }
  return 0;
}
