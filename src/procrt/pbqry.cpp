// The active query (pbqry.h): query files, the session's query ids, the
// comparison of a built query with its query files, and its release.
// Record layouts: procrt/pbfmt.h.
//
// What holds: a query's block owns its pointer file, its work files and
// its copies of the query records (QPARM, QSLCT, QSORT); releasing it removes its FQRY record
// when it has one and closes or scratches only what it made.
#include "procrt/pbqry.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "filemgr/checkstat.h"
#include "filemgr/fmfi.h"
#include "filemgr/fmrec.h"
#include "filemgr/macros.h"
#include "filemgr/sysfdb.h"
#include "foundation/coding.h"
#include "foundation/com.h"
#include "foundation/fmstatus.h"
#include "foundation/os.h"
#include "procrt/pb.h"
#include "procrt/pbsort.h"
#include "procrt/pidata.h"

#undef KIVO_MODULE
#define KIVO_MODULE "PBQRY.C"

namespace {

constexpr uint32_t kFirstQid = 1;
constexpr uint32_t kQidStep = 20;
uint32_t g_next_qid = kFirstQid;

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

void pbqry_reset_for_tests() { g_next_qid = kFirstQid; }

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
  if (!FM_OPEN(&f, scope, 0, 15, 15)) {
    if (f.fdb_stat != FI_FILE_NOT_FOUND) checkstat(f.fdb_stat, kind->text, KIVO_MODULE);
    if (!kind->create) return nullptr;  // QPARM missing: no query; QTAG missing: no tags
    kind->init(&f, k, sg, tmp_no);
    if (!FM_CREATE(&f, scope, 10, FI_OPT_LEAVE_OPEN, 15, 15)) checkstat(f.fdb_stat, kind->text, KIVO_MODULE);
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

namespace {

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

PbQuery* pb_bld_fqry(SCB* scb, ARB* pcf, uint32_t qid, FSCB* chain, void* owner) {
  if (scb == nullptr) return nullptr;
  auto q = std::make_unique<PbQuery>();
  q->owner = owner;
  q->scope = com->com_scope_lvl;
  q->qid = qid != 0 ? qid : pb_next_qid();
  std::memcpy(q->ap, scb->scb_proc, 3);
  std::memcpy(q->ver, scb->scb_proc + 3, 2);
  std::memcpy(q->name, scb->scb_proc + 5, 30);
  ARB* qparm = open_qfi(q->scope, q->scope, "QPARM", q->ap, q->name);
  if (qparm == nullptr) return nullptr;
  ARB* qslct = open_qfi(q->scope, q->scope, "QSLCT", q->ap, q->name);
  ARB* qsort = open_qfi(q->scope, q->scope, "QSORT", q->ap, q->name);
  q->qtag = open_qfi(q->scope, q->scope, "QTAG", q->ap, q->name);
  // The PCF stream: the handed-in one, constrained by the attaching
  // handle's chain when there is one.
  q->pcf = pcf;
  q->chain = chain;
  // Until the selection and sort compilers serve the query, it reads by
  // record id and sorts by the selected count alone (reading order).
  PbSortPart count;
  count.len = 4;
  q->parts = {count};
  q->sort_len = 4;
  q->byte_level.assign(4, 0);
  q->levels = 0;
  q->read_by_rid = 1;
  q->ref_len = uint16_t(pcf != nullptr && pcf->arb_rid_len != 0 ? pcf->arb_rid_len : 8);
  if (q->qtag != nullptr) q->type = kPbQryTag;
  pb_copy_specs(q.get(), qparm, qslct, qsort);
  close_qfi(qparm, "can't close qparm");
  close_qfi(qsort, "can't close qsort");
  close_qfi(qslct, "can't close qslct");
  return q.release();
}

void pb_shutdown(PbQuery* q) {
  if (q == nullptr) return;
  // A hidden query's key may belong to its successor by now: only the
  // query's own record goes.
  if (!pb_fqry_del(q)) checkstat(pb_fqry_arb()->arb_stat, "can't delete FQRY record", KIVO_MODULE);
  pb_sort_release(q);
  if (q->qtag != nullptr && !FM_CLOSE(q->qtag, 0)) checkstat(q->qtag->arb_stat, "can't close qtag", KIVO_MODULE);
  q->qtag = nullptr;
  delete q;
}
