// The active query (pbqry.h): query files, the session's query ids, the
// comparison of a built query with its query files, and its release.
// Record layouts: formats/internal/pbfmt.h.
//
// What holds: a query's block owns its pointer file, its work files and
// its copies of the query records (QPARM, QSLCT, QSORT); releasing it removes its FQRY record
// when it has one and closes or scratches only what it made.
#include "executors/internal/pbqry.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "formats/formats.h"
#include "dictionary/dictionary.h"
#include "executors/internal/pb.h"
#include "executors/internal/pbloop.h"
#include "executors/internal/pbsort.h"
#include "procrt/procrt.h"
#include "executors/internal/pbqry_state.h"

using namespace pbqry_state;


namespace pbqry_state {

constexpr uint32_t kQidStep = 20;
uint32_t g_next_qid = kFirstQid;
PbLoadSuspend g_load_suspend = nullptr;
PbFreeSuspend g_free_suspend = nullptr;

using InitFdb = void (*)(FDB*, KDB*, SDB*, uint32_t);

struct QfiKind {
  const char* name;
  InitFdb init;
  bool create;  // created when missing (else none is given)
  const char* text;
};

constexpr QfiKind kQfi[] = {
    {"QPARM", INIT_QPARM_FDB, false, "can't open QPARM file"},
    {"QSLCT", INIT_QSLCT_FDB, true, "can't open QSLCT file"},
    {"QSORT", INIT_QSORT_FDB, true, "can't open QSORT file"},
    {"QTAG", INIT_QTAG_FDB, false, "can't open QTAG file"},
};

// Every record of the query file whose key begins with (application,
// process) in key order, through `fn`; the text names a failed start.
template <typename Fn>
void each_qfi(ARB* arb, const char* ap, const char* proc, uint16_t rlen, const char* text, Fn fn) {
  std::vector<uint8_t> key(rlen, 0);
  std::memcpy(key.data(), ap, 3);
  std::memcpy(key.data() + 3, proc, 30);
  arb->arb_rec = key.data();
  arb->arb_rlen = rlen;
  arb->arb_key_no = 0;
  arb->arb_partial = key.data() + 33;
  arb->arb_mod = 0;
  if (!fm_start(arb)) {
    arb->arb_partial = nullptr;
    if (arb->arb_stat == FI_EOF || arb->arb_stat == FI_NOF) return;
    checkstat(arb->arb_stat, text, KIVO_MODULE);
  }
  while (const uint8_t* r = fm_rdnxt_fast(arb, 0)) {
    if (std::memcmp(r, ap, 3) != 0 || std::memcmp(r + 3, proc, 30) != 0) break;
    fn(r);
  }
  arb->arb_partial = nullptr;
}

}  // namespace

uint32_t pb_next_qid() {
  uint32_t id = g_next_qid;
  g_next_qid += kQidStep;
  return id;
}

void pb_on_load_suspend(PbLoadSuspend load, PbFreeSuspend release) {
  g_load_suspend = load;
  g_free_suspend = release;
}

uint32_t pb_qry_id() { return g_next_qid; }
void pb_set_qry_id(uint32_t id) { g_next_qid = id; }

void pb_fqry_key(uint8_t key[kFqryKeyLen], uint32_t scope, const char* ap, const char* name) {
  put_le32(key + FQRY_SCOPE, scope);
  std::memcpy(key + FQRY_AP, ap, 3);
  std::memcpy(key + FQRY_NAME, name, 30);
}

ARB* open_qfi(uint32_t scope, uint32_t tmp_no, const char* name, const char* ap, const char* proc) {
  const QfiKind* kind = nullptr;
  for (const QfiKind& k : kQfi)
    if (std::strcmp(k.name, name) == 0) kind = &k;
  if (kind == nullptr) {
    os_fault(KIVO_MODULE, __LINE__, "bad QFI name: %s", name);
    return nullptr;
  }
  FDB f;
  KDB k[kSysMaxKeys];
  SDB sg[kSysMaxSegs];
  kind->init(&f, k, sg, tmp_no);
  if (!FM_OPEN(&f, scope, f.fdb_opt, 15, 15)) {
    if (f.fdb_stat != FI_FILE_NOT_FOUND) checkstat(f.fdb_stat, kind->text, KIVO_MODULE);
    if (!kind->create) return nullptr;  // QPARM missing: no query; QTAG missing: no tags
    kind->init(&f, k, sg, tmp_no);
    if (!FM_CREATE(&f, scope, 10, f.fdb_opt | FI_OPT_LEAVE_OPEN, 15, 15)) checkstat(f.fdb_stat, kind->text, KIVO_MODULE);
  }
  ARB* arb = f.fdb_arb;
  uint8_t prefix[33];
  std::memcpy(prefix, ap, 3);
  std::memcpy(prefix + 3, proc, 30);
  SCB scb{};
  scb.scb_type = 1;
  scb.scb_key_no = 0;
  scb.scb_flg = 0x08;
  scb.scb_lo_len = sizeof prefix;
  scb.scb_lo = prefix;
  if (!fm_constrain(arb, &scb)) checkstat(arb->arb_stat, "can't constrain QFI", KIVO_MODULE);
  return arb;
}

namespace pbqry_state {

// The QPARM record of the process into out: true when there is one.
bool read_qparm(ARB* arb, const char* ap, const char* proc, uint8_t* out) {
  bool found = false;
  each_qfi(arb, ap, proc, kQparmSize, "can't start qparm file", [&](const uint8_t* r) {
    if (!found) std::memcpy(out, r, kQparmSize);
    found = true;
  });
  return found;
}

template <size_t N>
std::vector<std::array<uint8_t, N>> read_all(ARB* arb, const char* ap, const char* proc, const char* text) {
  std::vector<std::array<uint8_t, N>> out;
  each_qfi(arb, ap, proc, uint16_t(N), text, [&](const uint8_t* r) {
    std::array<uint8_t, N> a;
    std::memcpy(a.data(), r, N);
    out.push_back(a);
  });
  return out;
}

void close_qfi(ARB* arb, const char* text) {
  if (arb != nullptr && !FM_CLOSE(arb, 0)) checkstat(arb->arb_stat, text, KIVO_MODULE);
}

}  // namespace

int pb_compatible(PbQuery* q, SCB* /*scb*/) {
  ARB* qparm = open_qfi(q->scope, q->scope, "QPARM", q->ap, q->name);
  if (qparm == nullptr) return 0;
  ARB* qslct = open_qfi(q->scope, q->scope, "QSLCT", q->ap, q->name);
  ARB* qsort = open_qfi(q->scope, q->scope, "QSORT", q->ap, q->name);
  std::array<uint8_t, kQparmSize> parm{};
  bool same = read_qparm(qparm, q->ap, q->name, parm.data()) && parm == q->qparm;
  if (same) same = read_all<kQslctSize>(qslct, q->ap, q->name, "can't start qslct") == q->qslcts;
  if (same) same = read_all<kQsortSize>(qsort, q->ap, q->name, "can't start qsort") == q->qsorts;
  close_qfi(qparm, "can't close qparm");
  close_qfi(qslct, "can't close qslct");
  close_qfi(qsort, "can't close qsort");
  return same ? 1 : 0;
}

// Copies the query's QPARM, QSLCT and QSORT records from its query files (copy_specs).
void pb_copy_specs(PbQuery* q, ARB* qparm, ARB* qslct, ARB* qsort) {
  read_qparm(qparm, q->ap, q->name, q->qparm.data());
  q->qslcts = read_all<kQslctSize>(qslct, q->ap, q->name, "can't start qslct");
  q->qsorts = read_all<kQsortSize>(qsort, q->ap, q->name, "can't start qsort");
}

bool pb_chain_scb(const FSCB* chain, SCB* out) {
  for (const FSCB* f = chain; f != nullptr; f = f->fscb_next) {
    if (f->fscb_type == 1) {
      *out = SCB{};
      out->scb_type = 1;
      out->scb_key_no = f->key_no;
      out->scb_flg = f->lo_opt;
      out->scb_flg2 = f->hi_opt;
      out->scb_lo_len = f->lo_len;
      out->scb_lo = f->lo;
      out->scb_hi_len = f->hi_len;
      out->scb_hi = f->hi;
      return true;
    }
    if (f->fscb_type == 3) {
      *out = SCB{};
      out->scb_type = 4;
      out->scb_fld = f->fld;
      out->scb_nfld = f->nfld;
      out->scb_vals = f->vals;
      return true;
    }
  }
  return false;
}

namespace pbqry_state {

// The PCF stream of the query (cns_pcf): the given stream, or, when the
// QUERY process restored constraints (the saved query it read through, the
// field values it was handed) or the attaching handle carries a constraint
// of its own, a stream constrained by them, linked in that order, at the
// query's scope that shares the given stream's record buffer (the caller
// detaches the given one). The constraint, when there is one, is kept as
// the query's chain.
ARB* cns_pcf(PbQuery* q, ARB* pcf, FSCB* chain, SCB* key_cns, SCB* data_cns) {
  if (pcf == nullptr) return pcf;
  SCB own;
  SCB* first = nullptr;
  SCB** tail = &first;
  for (SCB* s : {key_cns, data_cns, pb_chain_scb(chain, &own) ? &own : nullptr}) {
    if (s == nullptr) continue;
    s->scb_next = nullptr;
    *tail = s;
    tail = &s->scb_next;
  }
  if (first == nullptr) return pcf;
  FAD fad{first, nullptr};
  ARB* a = FM_ATTACH(pcf, &fad, q->scope);
  if (a == nullptr) checkstat(pcf->arb_stat, "can't constrain pcf", KIVO_MODULE);
  a->arb_rec = pcf->arb_rec;
  a->arb_rlen = pcf->arb_rlen;
  a->arb_rec_id_area = pcf->arb_rec_id_area;
  a->arb_rid_len = pcf->arb_rid_len;
  a->arb_owner = pcf->arb_owner;
  q->chain = a->arb_sarb->sarb_fscb;
  return a;
}

// A tag query reads by record id and its key is the count alone.
void tag_access(PbQuery* q) {
  PbSortPart count;
  count.len = 4;
  q->parts = {count};
  q->sort_len = 4;
  q->byte_level.assign(4, 0);
  q->levels = 0;
}

// The PROCESS record's starting key field (22 characters, blank: none).
constexpr int kDprocStartKey = 133;
constexpr int kStartKeyLen = 22;

// The PCF reference: the record id, unless the query selects and its
// QUERY process names a starting key field; then the concatenated
// segments of the key that field belongs to, whose number the module
// header keeps.
// The header's number alone cannot tell "no field" from key 0, so the
// process's own record decides.
void ref_access(PbQuery* q) {
  q->read_by_rid = 1;
  q->key_no = 0;
  q->segs.clear();
  q->ref_len = uint16_t(q->pcf != nullptr && q->pcf->arb_rid_len != 0 ? q->pcf->arb_rid_len : 8);
  if (q->type == kPbQryTag) {
    // A tag query of a keyed PCF: its QTAG records hold the segments of key
    // 0 (scan_qry_tags), read by that key.
    uint32_t len = 0;
    if (q->rec.empty() || !pb_key_segs(q->pcf, 0, q->rec.data(), q->rec.size(), &q->segs, &len)) return;
    q->read_by_rid = 0;
    q->ref_len = uint16_t(len);
    return;
  }
  if (q->src_em == nullptr || q->src_em->em == nullptr || q->rec.empty() || arb_strm(q->pcf) == nullptr) return;
  uint8_t dproc[kDprocSize];
  char ap[4] = {}, ver[3] = {};
  std::memcpy(ap, q->ap, 3);
  std::memcpy(ver, q->ver, 2);
  if (pi_get_dproc(dproc, ap, ver, PT_QUERY, reinterpret_cast<const uint8_t*>(q->name)) != 1) return;
  if (ut_is_all(dproc + kDprocStartKey, ' ', kStartKeyLen) || ut_is_all(dproc + kDprocStartKey, 0, kStartKeyLen)) return;
  const uint8_t key_no = q->src_em->em[EM_START_KEY];
  uint32_t len = 0;
  if (!pb_key_segs(q->pcf, key_no, q->rec.data(), q->rec.size(), &q->segs, &len)) return;
  q->read_by_rid = 0;
  q->key_no = key_no;
  q->ref_len = uint16_t(len);
}

}  // namespace

bool pb_key_segs(const ARB* a, uint8_t key_no, const uint8_t* rec, size_t rec_len, std::vector<PbKeySeg>* segs,
                 uint32_t* len) {
  segs->clear();
  *len = 0;
  const STRM* st = a != nullptr ? arb_strm(a) : nullptr;
  if (st == nullptr) return false;
  const PFB* p = strm_pfb(st);
  // A file read by key: neither ONE RECORD nor SEQUENTIAL.
  if (p->pfb_org == FI_ORG_ONE_RECORD || p->pfb_org == FI_ORG_SEQUENTIAL) return false;
  for (uint16_t i = 0; i < p->pfb_nkey; ++i) {
    const KDB& k = p->pfb_kdb[i];
    if (k.kdb_no != key_no) continue;
    for (uint8_t j = 0; j < k.kdb_nseg; ++j) {
      const SDB& g = k.kdb_sdb[j];
      if (g.sdb_len == 0 || uint32_t(g.sdb_off) + g.sdb_len > rec_len) break;  // not inside the record
      segs->push_back({rec + g.sdb_off, g.sdb_len});
      *len += g.sdb_len;
    }
    if (segs->size() == k.kdb_nseg && !segs->empty() && *len <= 0xFFFF) return true;
    break;
  }
  segs->clear();
  *len = 0;
  return false;
}

PbQuery* pb_bld_fqry(SCB* scb, ARB* pcf, uint32_t qid, FSCB* chain, void* owner) {
  if (scb == nullptr) return nullptr;
  auto q = std::make_unique<PbQuery>();
  q->owner = owner;
  q->scope = scb->scb_word;
  q->qid = qid;  // a new query takes its id once the build goes ahead
  std::memcpy(q->ap, scb->scb_proc, 3);
  std::memcpy(q->ver, scb->scb_proc + 3, 2);
  std::memcpy(q->name, scb->scb_proc + 5, 30);
  // The QUERY process's state, restored from its SUSPEND file, which also
  // tells a tag query (a scan query's) from a selection query: the QTAG
  // file of the level may hold another query's tags.
  SCB* data_cns = nullptr;
  SCB* key_cns = nullptr;
  if (g_load_suspend != nullptr && !g_load_suspend(q.get(), scb, &data_cns, &key_cns)) return nullptr;
  ARB* qparm = open_qfi(q->scope, q->scope, "QPARM", q->ap, q->name);
  if (qparm == nullptr) {
    if (g_free_suspend != nullptr) g_free_suspend(q.get());
    return nullptr;
  }
  ARB* qslct = open_qfi(q->scope, q->scope, "QSLCT", q->ap, q->name);
  ARB* qsort = open_qfi(q->scope, q->scope, "QSORT", q->ap, q->name);
  if (q->type == kPbQryTag) q->qtag = open_qfi(q->scope, q->scope, "QTAG", q->ap, q->name);
  q->pcf = cns_pcf(q.get(), pcf, chain, key_cns, data_cns);
  // The restored QUERY process's PCF handle is the query's.
  if (q->src_pcb != nullptr && q->src_pcb->pcf_fa != nullptr) pi_file_area(q->src_pcb->pcf_fa)->arb = q->pcf;
  if (STRM* st = arb_strm(q->pcf)) {
    // The loop reads into a record buffer of the query's own, which the
    // sort parts and key segments point into.
    q->rec.assign(std::max<size_t>(strm_pfb(st)->pfb_rlen, 1), 0);
    q->pcf->arb_rec = q->rec.data();
    q->pcf->arb_rlen = q->pcf->arb_cur_len = uint16_t(q->rec.size());
  }
  pb_copy_specs(q.get(), qparm, qslct, qsort);
  ref_access(q.get());
  bool ok = q->qparm[QPARM_AP] != 0;  // the process has its QPARM record
  if (ok && q->qid == 0) q->qid = pb_next_qid();
  if (ok && q->type == kPbQryTag) {
    tag_access(q.get());
  } else if (ok) {
    ok = pb_cmpl_slct(q.get(), qparm, qslct) && pb_cmpl_sort(q.get());
  }
  close_qfi(qparm, "can't close qparm");
  close_qfi(qsort, "can't close qsort");
  close_qfi(qslct, "can't close qslct");
  if (!ok) {
    if (g_free_suspend != nullptr) g_free_suspend(q.get());
    pb_loop_free(q.get());
    if (q->qtag != nullptr && !FM_CLOSE(q->qtag, 0)) checkstat(q->qtag->arb_stat, "can't close qtag", KIVO_MODULE);
    // A stream this build made for the query goes with it.
    if (q->pcf != nullptr && q->pcf != pcf && !fm_detach(q->pcf)) checkstat(q->pcf->arb_stat, "can't detach pcf", KIVO_MODULE);
    return nullptr;
  }
  if (q->pcf != pcf && !fm_detach(pcf)) checkstat(pcf->arb_stat, "can't detach pcf", KIVO_MODULE);
  q->own_pcf = q->pcf != nullptr;
  pb_fqry_add(q.get());
  return q.release();
}

void pb_forget(PbQuery* q) {
  if (q == nullptr) return;
  pb_sort_forget(q);
  pb_loop_forget(q);
  delete q;
}

void pb_shutdown(PbQuery* q) {
  if (q == nullptr) return;
  // A hidden query's key may belong to its successor by now: only the
  // query's own record goes.
  if (!pb_fqry_del(q)) checkstat(pb_fqry_arb()->arb_stat, "can't delete FQRY record", KIVO_MODULE);
  pb_unhide_qry(q);  // a hidden one is no longer the scope's to release
  pb_sort_release(q);
  pb_loop_free(q);
  if (g_free_suspend != nullptr) g_free_suspend(q);
  if (q->own_pcf && !fm_detach(q->pcf)) checkstat(q->pcf->arb_stat, "can't close pcf", KIVO_MODULE);
  q->pcf = nullptr;
  if (q->qtag != nullptr && !FM_CLOSE(q->qtag, 0)) checkstat(q->qtag->arb_stat, "can't close qtag", KIVO_MODULE);
  q->qtag = nullptr;
  delete q;
}
