// The PCF browse stream (executors/pb.h has what it owns and keeps).
#include "executors/internal/pb.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <map>

#include "filemgr/filemgr.h"
#include "foundation/services.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "interp/interp.h"
#include "formats/formats.h"
#include "executors/internal/pbloop.h"
#include "executors/internal/pbqry.h"
#include "executors/internal/pbsort.h"
#include "procrt/procrt.h"
#include "executors/internal/qp.h"
#include "executors/internal/pb_state.h"

using namespace pb_state;


namespace pb_state {

int pb_fms_log(ARB*, STRM*, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
int pb_fms_log(ARB*, STRM*, const char* fmt, ...) {
  if (fms_log == nullptr || !alog_logging(fms_log, 0xFFFFFFFFu)) return 1;
  char line[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  alog_log(fms_log, 0xFFFFFFFFu, "%s", line);
  return 1;
}

PbState g;

[[noreturn]] void pb_fatal(int line, const char* text) {
  os_fault(KIVO_MODULE, line, "%s", text);
  scope_jump(INVOC_FATAL);
}

PbStrm* blk(STRM* strm) { return static_cast<PbStrm*>(strm->strm_fms_path); }

void copy_stat(ARB* to, const ARB* from) {
  to->arb_stat = from->arb_stat;
  to->arb_err2 = from->arb_err2;
}

// ---------------------------------------------------------------- query list

void link_strm(PbQuery* q, PbStrm* b) {
  auto** ends = reinterpret_cast<PbStrm**>(q->streams);
  b->link[0] = ends[1];
  b->link[1] = nullptr;
  if (ends[1] != nullptr) ends[1]->link[1] = b;
  else ends[0] = b;
  ends[1] = b;
}

void unlink_strm(PbQuery* q, PbStrm* b) {
  auto** ends = reinterpret_cast<PbStrm**>(q->streams);
  if (b->link[0] != nullptr) b->link[0]->link[1] = b->link[1];
  else ends[0] = b->link[1];
  if (b->link[1] != nullptr) b->link[1]->link[0] = b->link[0];
  else ends[1] = b->link[0];
  b->link[0] = b->link[1] = nullptr;
}

// ---------------------------------------------------------------- pointers

// The cursor's current pointer record becomes the stream's current one.
void take_ptr(PbStrm* b) {
  b->rec = b->ptr.rec;
  b->rid_len = b->ptr.rid_len;
  b->rid.assign(b->ptr.rid, b->ptr.rid + b->ptr.rid_len);
}

struct NextPtrRun {
  PbStrm* b;
  int result;
};

void next_ptr_fn(void* arg) {
  auto* r = static_cast<NextPtrRun*>(arg);
  r->result = g.next_ptr(r->b->q, &r->b->ptr);
}

// Gets the next pointer record, under a scope mark while the query may
// still run: 1 with the record where the cursor left it and its id kept in
// the block; else 0 with the status (104250 for a cancelled run).
int next_ptr(PbStrm* b, uint32_t* status) {
  NextPtrRun r{b, 0};
  if (b->q->started && b->ptr.attached) {
    // The query has run and the cursor stands in its pointer file: the
    // next pointer is a read of that file, with nothing to yield, cancel
    // or clean up (the mark below serves the run).
    r.result = g.next_ptr(b->q, &b->ptr);
  } else if (uint32_t rc = MARK(MARK_PLAIN, next_ptr_fn, &r, ut_cleanup); rc != INVOC_OK) {
    *status = rc == INVOC_CANCEL || rc == PB_CANCELLED ? PB_CANCELLED : rc;
    return 0;
  }
  if (r.result != 1) {
    *status = uint32_t(r.result);
    if (*status == 0 || *status == FI_NOF) *status = FI_EOF;
    return 0;
  }
  take_ptr(b);
  return 1;
}

uint32_t ptr_len(const PbQuery* q) { return ptr_rec_len(q->sort_len, q->ref_len); }

// Reads the PCF record a pointer record names through the alternate handle
// into the caller's buffer: by record id, or by the query's key.
int read_pcf(PbStrm* b, ARB* arb, const uint8_t* ptr_rec) {
  PbQuery* q = b->q;
  ARB* alt = b->alt;
  if (q == nullptr || alt == nullptr) return 0;
  // A copy: the driver may write the record id it reads into its area.
  std::vector<uint8_t>& ref = b->ref;
  ref.assign(ptr_rec + ptr_ref_off(q->sort_len), ptr_rec + ptr_ref_off(q->sort_len) + q->ref_len);
  if (arb->arb_rec != nullptr) {
    alt->arb_rec = arb->arb_rec;
    alt->arb_rlen = arb->arb_rlen;
  }
  alt->arb_mod = arb->arb_mod & (ARB_HOLDS_ALL | ARB_NO_COPY);
  alt->arb_partial = nullptr;
  if (q->read_by_rid) {
    alt->arb_mod |= ARB_REC_ID;
    alt->arb_rid_len = q->ref_len;
    alt->arb_rec_id_area = ref.data();
  } else {
    alt->arb_mod |= ARB_KEY_AREA | ARB_EXACT;
    alt->arb_key_no = q->key_no;
    alt->arb_key = ref.data();
    alt->arb_key_len = q->ref_len;
  }
  uint8_t* keep_rid = alt->arb_rec_id_area;
  uint32_t keep_rid_len = alt->arb_rid_len;
  int ok = fm_read(alt);
  if (alt->arb_rec_id_area == ref.data()) {
    alt->arb_rec_id_area = keep_rid;
    alt->arb_rid_len = keep_rid_len;
  }
  alt->arb_key = nullptr;
  // The records come in the order of the sort, from anywhere in the file:
  // the driver may fetch the next one while this one is used.
  if (q->read_by_rid)
    if (const uint8_t* next = pb_ptr_peek(q, &b->ptr)) fm_read_ahead(alt, next + ptr_ref_off(q->sort_len), q->ref_len);
  if (!ok) return 0;
  if (arb->arb_mod & ARB_NO_COPY) arb->arb_rec = alt->arb_rec;
  arb->arb_cur_len = alt->arb_cur_len;
  return 1;
}

int read_cur(PbStrm* b, ARB* arb) { return read_pcf(b, arb, b->rec); }

void keep_key(PbStrm* b, const uint8_t* ptr_rec) { b->key.assign(ptr_rec, ptr_rec + b->q->sort_len); }

// A status to the caller with the level and the current pointer record's id.
int deliver(ARB* arb, PbStrm* b, uint32_t status, uint16_t level) {
  arb->arb_stat = status;
  arb->arb_lvl = level;
  if (arb->arb_rec_id_area != nullptr && !b->rid.empty()) {
    size_t n = std::min<size_t>(b->rid.size(), arb->arb_rid_len != 0 ? arb->arb_rid_len : b->rid.size());
    std::memcpy(arb->arb_rec_id_area, b->rid.data(), n);
  }
  return 1;
}

void progress(PbQuery* q, int kind) {
  if (q != nullptr) pb_upd_progress(kind, q);
}

// ---------------------------------------------------------------- FQRY

void init_fqry_fdb(FDB* fdb, KDB* kdb, SDB* sdb) {
  init_sdb_func(&sdb[0], 0, FQRY_SCOPE, 4, SDB_BINARY | SDB_UNSIGNED, '+');
  init_sdb_func(&sdb[1], 0, FQRY_AP, 3, 0, '+');
  init_sdb_func(&sdb[2], 0, FQRY_NAME, 30, 0, '+');
  INIT_KDB(&kdb[0], 0, '+', 0, sdb, 3);
  INIT_FDB(fdb, FI_KIND_MEM, kFqrySize, 0, kdb, 1);
  fdb->fdb_org = FI_ORG_INDEXED;
  INIT_UNIQUE_PATH(fdb, "PB", "FQ", PATH_TYPE_DATA);
}

// The FQRY record of a key into rec: 1 when found.
int read_fqry(const uint8_t key[kFqryKeyLen], uint8_t* rec, uint32_t mod) {
  ARB* a = pb_fqry_arb();
  std::memcpy(rec, key, kFqryKeyLen);
  a->arb_rec = rec;
  a->arb_rlen = kFqrySize;
  a->arb_key_no = 0;
  a->arb_key = nullptr;
  a->arb_partial = nullptr;
  a->arb_mod = mod | ARB_EXACT;
  return fm_read(a);
}

PbQuery* rec_query(const uint8_t* rec) { return reinterpret_cast<PbQuery*>(uintptr_t(get_le64(rec + FQRY_BLOCK))); }

// FQRY's count of records at a scope follows each record written or deleted.
void count_fqry(uint32_t scope, bool added) {
  if (added) {
    ++g.fqry_scopes[scope];
    return;
  }
  auto it = g.fqry_scopes.find(scope);
  if (it != g.fqry_scopes.end() && --it->second == 0) g.fqry_scopes.erase(it);
}

// Every active query of FQRY at a scope, in key order.
std::vector<PbQuery*> fqry_of_scope(uint32_t scope) {
  std::vector<PbQuery*> out;
  if (g.fqry_arb == nullptr || !g.fqry_scopes.contains(scope)) return out;
  ARB* a = g.fqry_arb;
  std::vector<uint8_t> rec(kFqrySize);
  a->arb_rec = rec.data();
  a->arb_rlen = kFqrySize;
  a->arb_key_no = 0;
  a->arb_key = nullptr;
  a->arb_partial = nullptr;
  a->arb_mod = ARB_FIRST;
  if (!fm_start(a)) return out;
  for (;;) {
    a->arb_rec = rec.data();
    a->arb_mod = 0;
    if (!fm_rdnxt(a)) break;
    if (get_le32(rec.data() + FQRY_SCOPE) == scope) out.push_back(rec_query(rec.data()));
  }
  return out;
}

// ---------------------------------------------------------------- release

void detach_fatal(ARB* arb, const char* text) {
  if (arb != nullptr && !fm_detach(arb)) checkstat(arb->arb_stat, text, KIVO_MODULE);
}

// Releases one query of an ending scope: its streams lose their handles,
// its PCF handle is closed, then the query is shut down.
void release_qry(PbQuery* q) {
  auto** ends = reinterpret_cast<PbStrm**>(q->streams);
  for (PbStrm* b = ends[0]; b != nullptr;) {
    PbStrm* next = b->link[1];
    pb_ptr_detach(&b->ptr);
    detach_fatal(b->alt, "detach alt");
    b->alt = nullptr;
    b->q = nullptr;
    b->link[0] = b->link[1] = nullptr;
    b = next;
  }
  ends[0] = ends[1] = nullptr;
  pb_shutdown(q);
}

// ---------------------------------------------------------------- start

// The first start runs the query and attaches the cursor; every start puts
// it before the first pointer record.
int start_ptr(ARB* arb, PbStrm* b) {
  if (!b->ptr.attached) {
    uint32_t st = 0;
    if (!next_ptr(b, &st) && st != FI_EOF) {
      arb->arb_stat = st;
      return 0;
    }
    if (!b->ptr.attached) {
      arb->arb_stat = FI_EOF;
      return 0;
    }
  }
  pb_ptr_rewind(b->q, &b->ptr);
  arb->arb_stat = 0;
  arb->arb_err2 = 0;
  b->state = PB_ST_FIRST;
  b->pending.clear();
  return 1;
}

}  // namespace

int pb_cur_ref(ARB* arb, const uint8_t** ref, uint16_t* len) {
  STRM* s = arb_strm(arb);
  if (s == nullptr || s->strm_fms != &pb_fms_fn) return 0;
  const PbStrm* b = blk(s);
  if (b == nullptr || b->rec == nullptr || b->q == nullptr) return 0;
  *ref = b->rec + ptr_ref_off(b->q->sort_len);
  *len = b->q->ref_len;
  return 1;
}

const fms_fn pb_fms_fn = {
    .alloc_fi = nullptr,           // 1
    .alloc_id = nullptr,           // 2
    .attach = nullptr,             // 3  attached by pb_attach through the file manager's hook
    .create = nullptr,             // 4
    .close = pb_close,             // 5  detach the alternate handle, close the pointer handle
    .reserved6 = nullptr,          // 6
    .del = pb_del,                 // 7  to the alternate PCF handle
    .detach = pb_detach,           // 8  end the stream
    .reserved9 = nullptr,          // 9
    .free_fi = nullptr,            // 10
    .free_id = nullptr,            // 11
    .locate = nullptr,             // 12
    .nam = nullptr,                // 13
    .open = nullptr,               // 14
    .rdnxt = pb_rdnxt,             // 15 the state machine
    .rdprv = nullptr,              // 16
    .read = pb_read,               // 17 a pointer record by id or key, then its PCF record
    .release = pb_release,         // 18 to the alternate PCF handle
    .relocate = nullptr,           // 19
    .rename = nullptr,             // 20
    .rewrite = pb_rewrite,         // 21 to the alternate PCF handle
    .scratch = nullptr,            // 22
    .start = pb_start,             // 23 run the query on the first start
    .end = nullptr,                // 24
    .write = pb_write,             // 25 to the alternate PCF handle
    .restruct = nullptr,           // 26
    .transact = nullptr,           // 27
    .ctl_arb = nullptr,            // 28
    .dbg_fms_log = pb_fms_log,     // 29 the file manager's operation log
    .get_locks = nullptr,          // 30
    .get_result_cache = nullptr,   // 31
    .set_result_cache = nullptr,   // 32
};

int pb_init() {
  if (g.pool == nullptr) g.pool = mm_create_pool(" PBPOOL    ", 0, 0);
  return g.pool != nullptr;
}

MmPool* pb_pool() {
  if (g.pool == nullptr) pb_init();
  return g.pool;
}

ARB* pb_fqry_arb() {
  if (g.fqry_arb != nullptr) return g.fqry_arb;
  init_fqry_fdb(&g.fqry, g.fqry_kdb, g.fqry_sdb);
  if (!FM_CREATE(&g.fqry, com->com_gbl_scope, 0, FI_OPT_LEAVE_OPEN, 15, 15)) pb_fatal(__LINE__, "fqry create failed");
  g.fqry_arb = g.fqry.fdb_arb;
  return g.fqry_arb;
}

PbQuery* find_fqry(uint32_t scope, const char* ap, const char* name) {
  if (g.fqry_arb == nullptr) return nullptr;
  uint8_t key[kFqryKeyLen];
  pb_fqry_key(key, scope, ap, name);
  std::vector<uint8_t> rec(kFqrySize);
  if (!read_fqry(key, rec.data(), 0)) return nullptr;
  return rec_query(rec.data());
}

void pb_hide_qry(PbQuery* q) {
  uint8_t key[kFqryKeyLen];
  pb_fqry_key(key, q->scope, q->ap, q->name);
  std::vector<uint8_t> rec(kFqrySize);
  ARB* a = pb_fqry_arb();
  if (!read_fqry(key, rec.data(), ARB_HOLD)) checkstat(a->arb_stat, "can't hold old query", KIVO_MODULE);
  a->arb_mod = 0;
  if (!fm_del(a)) checkstat(a->arb_stat, "can't hide old query", KIVO_MODULE);
  count_fqry(q->scope, false);
  g.hidden.push_back(q);
}

void pb_unhide_qry(PbQuery* q) { g.hidden.erase(std::remove(g.hidden.begin(), g.hidden.end(), q), g.hidden.end()); }

size_t pb_hidden_count(uint32_t scope) {
  return size_t(std::count_if(g.hidden.begin(), g.hidden.end(), [scope](PbQuery* q) { return q->scope == scope; }));
}

void pb_fqry_add(PbQuery* q) {
  std::vector<uint8_t> rec(kFqrySize, 0);
  pb_fqry_key(rec.data(), q->scope, q->ap, q->name);
  put_le64(rec.data() + FQRY_BLOCK, uint64_t(reinterpret_cast<uintptr_t>(q)));
  ARB* a = pb_fqry_arb();
  a->arb_rec = rec.data();
  a->arb_rlen = a->arb_cur_len = kFqrySize;
  a->arb_mod = 0;
  if (!fm_write(a)) checkstat(a->arb_stat, "can't add active query", KIVO_MODULE);
  count_fqry(q->scope, true);
}

int pb_fqry_del(PbQuery* q) {
  uint8_t key[kFqryKeyLen];
  pb_fqry_key(key, q->scope, q->ap, q->name);
  std::vector<uint8_t> rec(kFqrySize);
  ARB* a = pb_fqry_arb();
  if (!read_fqry(key, rec.data(), ARB_HOLD)) return a->arb_stat == FI_NOF ? 1 : 0;
  a->arb_mod = 0;
  if (rec_query(rec.data()) != q) {
    fm_release(a);  // a newer query holds the key
    return 1;
  }
  if (!fm_del(a)) return 0;
  count_fqry(q->scope, false);
  return 1;
}

uint16_t detect_sort_rng(const PbQuery* q, const uint8_t* a, const uint8_t* b) {
  uint16_t none = uint16_t(q->levels + 1);
  uint32_t at = 0;
  if (!pb_memcmp2(a, b, q->sort_len, &at)) return none;
  uint16_t level = at < q->byte_level.size() ? q->byte_level[at] : 0;
  return level == 0 || level > q->levels ? none : level;
}

// ---------------------------------------------------------------- the driver

int pb_attach(ARB* arb, STRM* strm, FAD* fad) {
  SCB* scb = fad != nullptr ? fad->fad_scb : nullptr;
  while (scb != nullptr && scb->scb_type != 3) scb = scb->scb_next;
  if (scb == nullptr) pb_fatal(__LINE__, "invalid scb type");
  const char* ap = scb->scb_proc;
  const char* name = scb->scb_proc + 5;
  uint32_t scope = scb->scb_word;
  uint8_t levels = scb->scb_pflg[0] == 1 || scb->scb_pflg[0] == '1';
  uint8_t mode = scb->scb_pflg[1] >= '0' ? uint8_t(scb->scb_pflg[1] - '0') : scb->scb_pflg[1];
  FSCB* chain = arb->arb_sarb != nullptr ? arb->arb_sarb->sarb_fscb : nullptr;
  PbQuery* q = find_fqry(scope, ap, name);
  uint32_t qid = 0;
  ARB* pcf = nullptr;
  if (q != nullptr) {
    switch (mode) {
      case 1:
        if (!pb_compatible(q, scb)) {
          qid = q->qid;
          pb_shutdown(q);
          q = nullptr;
        }
        break;
      case 2:
        qid = q->qid;
        pb_shutdown(q);
        q = nullptr;
        break;
      case 3: {
        // The new query reads the old one's result: a PCF stream through
        // the old query (kept as it is), which then leaves FQRY for the
        // hidden list of its scope.
        SCB cns{};
        cns.scb_type = 3;
        cns.scb_word = q->scope;
        std::memcpy(cns.scb_proc, scb->scb_proc, sizeof cns.scb_proc);
        cns.scb_pflg[1] = 4;
        FAD f{&cns, nullptr};
        pcf = FM_ATTACH(q->pcf, &f, q->scope);
        if (pcf == nullptr) checkstat(q->pcf->arb_stat, "constrain pcf", KIVO_MODULE);
        pb_hide_qry(q);
        q = nullptr;
        break;
      }
      default:
        break;
    }
  }
  if (q == nullptr && pcf == nullptr) {
    // The new query reads the PCF through a stream of its own on the file
    // this handle is attached to.
    SARB* first = arb->arb_sarb != nullptr ? arb->arb_sarb->sarb_marb->marb_sarb[0] : nullptr;
    ARB* base = first != nullptr ? first->sarb_arb : nullptr;
    if (base != nullptr) pcf = FM_ATTACH(base, nullptr, scope);
    if (pcf != nullptr) {
      pcf->arb_rec = base->arb_rec;
      pcf->arb_rlen = pcf->arb_cur_len = base->arb_rlen;
      pcf->arb_owner = arb->arb_owner;
    }
  }
  if (q == nullptr) q = pb_bld_fqry(scb, pcf, qid, chain, arb->arb_owner);
  if (q == nullptr) {
    // The PCF stream made for the new query (through a hidden one, or its
    // own) goes with it.
    if (pcf != nullptr && !fm_detach(pcf)) checkstat(pcf->arb_stat, "can't detach pcf", KIVO_MODULE);
    arb->arb_stat = FI_SYS_ERR;
    return 0;
  }
  auto* b = new PbStrm;
  b->q = q;
  b->state = PB_ST_FIRST;
  b->levels = q->type == kPbQryTag ? 0 : levels;
  b->alt = FM_ATTACH(q->pcf, nullptr, q->scope);
  if (b->alt == nullptr) {
    copy_stat(arb, q->pcf);
    if (arb->arb_stat == 0) arb->arb_stat = FI_SYS_ERR;
    delete b;
    return 0;
  }
  link_strm(q, b);
  strm->strm_fms = &pb_fms_fn;
  strm->strm_fms_path = b;
  strm->strm_word = 3;
  strm->strm_pos = STRM_POS_PENDING;  // open: the first read starts the query
  return 1;
}

int pb_start(ARB* arb, STRM* strm) {
  PbStrm* b = blk(strm);
  if (b->q == nullptr) {
    arb->arb_stat = FI_SYS_ERR;
    return 0;
  }
  return start_ptr(arb, b);
}

int pb_rdnxt(ARB* arb, STRM* strm) {
  PbStrm* b = blk(strm);
  PbQuery* q = b->q;
  if (q == nullptr) {
    arb->arb_stat = FI_SYS_ERR;
    return 0;
  }
  if (arb->arb_mod & ARB_FIRST) {
    uint32_t keep = arb->arb_mod;
    arb->arb_mod = ARB_FIRST;
    int ok = start_ptr(arb, b);
    arb->arb_mod = keep & ~ARB_FIRST;
    if (!ok && arb->arb_stat != FI_EOF) return 0;
  }
  uint32_t st = 0;
  for (;;) {
    switch (b->state) {
      case PB_ST_FIRST: {
        for (;;) {
          if (!next_ptr(b, &st)) {
            arb->arb_stat = st == FI_NOF ? FI_EOF : st;
            b->state = PB_ST_END;
            if (st != FI_EOF) b->state = PB_ST_FIRST;
            return 0;
          }
          if (read_cur(b, arb)) break;
        }
        q->n_delivered = 1;
        progress(q, 3);
        keep_key(b, b->rec);
        b->cur = 0;
        b->state = b->levels ? PB_ST_LEVEL_BEG : PB_ST_DETAIL;
        break;
      }
      case PB_ST_LEVEL_BEG:
        if (b->cur == q->levels + 1) {
          b->state = PB_ST_DETAIL;
          break;
        }
        return deliver(arb, b, FI_LEVEL_BEG, b->cur++);
      case PB_ST_DETAIL:
        b->state = b->levels ? PB_ST_NEXT_LEVELS : PB_ST_NEXT;
        return deliver(arb, b, FI_LEVEL_REC, b->cur);
      case PB_ST_NEXT: {
        int readable;
        if (!b->levels) {
          if (!next_ptr(b, &st)) {
            b->state = PB_ST_END;
            break;
          }
          ++q->n_delivered;
          progress(q, 3);
          readable = read_cur(b, arb);
          // An unreadable record is skipped: on to the next pointer.
          if (readable) b->state = PB_ST_DETAIL;
          break;
        }
        // The kept record is taken out (the two buffers trade places, so
        // neither is allocated again for the next break).
        std::vector<uint8_t>& rec = b->taken;
        rec.swap(b->pending);
        b->pending.clear();
        b->rid = b->pending_rid;
        ++q->n_delivered;
        progress(q, 3);
        if (rec.empty() || !read_pcf(b, arb, rec.data())) {
          b->state = PB_ST_NEXT_LEVELS;
          break;
        }
        if (b->target > q->levels) {
          b->cur = uint16_t(q->levels + 1);
          b->state = PB_ST_DETAIL;
        } else {
          b->cur = b->target;
          b->state = PB_ST_LEVEL_BEG;
        }
        break;
      }
      case PB_ST_LEVEL_END:
        if (b->cur == b->target) {
          b->state = PB_ST_NEXT;
          break;
        }
        --b->cur;
        if (b->cur == 0) b->state = PB_ST_END;
        return deliver(arb, b, FI_LEVEL_END, b->cur);
      case PB_ST_END:
        progress(q, 4);
        arb->arb_stat = FI_EOF;
        return 0;
      case PB_ST_NEXT_LEVELS: {
        if (!next_ptr(b, &st)) {
          if (st != FI_EOF) {
            arb->arb_stat = st;
            return 0;
          }
          b->target = 0;
          b->state = PB_ST_LEVEL_END;
          break;
        }
        const uint8_t* rec = b->rec;
        // After a break whose record could not be read, the levels from
        // the current one on have ended already: the next record begins
        // them again at the latest.
        const uint16_t level = std::min(detect_sort_rng(q, rec, b->key.data()), b->cur);
        if (level > q->levels) {
          ++q->n_delivered;
          progress(q, 3);
          b->state = read_cur(b, arb) ? PB_ST_DETAIL : PB_ST_NEXT_LEVELS;
          keep_key(b, rec);
          break;
        }
        b->target = level;
        b->pending.assign(rec, rec + ptr_len(q));
        b->pending_rid = b->rid;
        keep_key(b, rec);
        b->state = PB_ST_LEVEL_END;
        break;
      }
      default:
        pb_fatal(__LINE__, "pb_rdnxt() - unexpected case switch");
    }
  }
}

int pb_read(ARB* arb, STRM* strm) {
  PbStrm* b = blk(strm);
  if (arb->arb_mod & ARB_FIRST) return pb_rdnxt(arb, strm);
  if (b->q == nullptr) {
    arb->arb_stat = FI_SYS_ERR;
    return 0;
  }
  if (!b->ptr.attached) {
    uint32_t keep = arb->arb_mod;
    arb->arb_mod = ARB_FIRST;
    int ok = start_ptr(arb, b);
    arb->arb_mod = keep;
    if (!ok) return 0;
  }
  if (arb->arb_mod & ARB_REC_ID) {
    // The pointer file's own record id, as the stream delivered it.
    int st = arb->arb_rec_id_area == nullptr ? int(FI_NOF) : pb_ptr_by_rid(b->q, &b->ptr, arb->arb_rec_id_area, arb->arb_rid_len != 0 ? arb->arb_rid_len : b->rid_len);
    if (st != 1) {
      arb->arb_stat = uint32_t(st);
      return 0;
    }
  } else {
    // By sort key: only a memory pointer file has one.
    ARB* p = b->ptr.arb;
    if (b->q->ptr_on_disk || p == nullptr) {
      arb->arb_stat = FI_NOF;
      return 0;
    }
    p->arb_key = arb->arb_key;
    p->arb_key_len = arb->arb_key_len;
    p->arb_key_no = b->q->ptr_key;
    const uint8_t* r = fm_read_fast(p, (arb->arb_mod & ~ARB_HOLD) | ARB_KEY_AREA | ARB_EXACT);
    p->arb_key = nullptr;
    if (r == nullptr) {
      copy_stat(arb, p);
      return 0;
    }
    b->ptr.rec = r;
    std::memcpy(b->ptr.rid, mm_rid, kMmRidLen);
    b->ptr.rid_len = kMmRidLen;
  }
  take_ptr(b);
  if (!read_pcf(b, arb, b->rec)) {
    // A closed stream has no alternate handle left to ask.
    if (b->alt != nullptr) copy_stat(arb, b->alt);
    else arb->arb_stat = FI_NOT_ACTIVE;
    return 0;
  }
  arb->arb_stat = 0;
  return 1;
}

namespace pb_state {

// Hands an update to the alternate PCF handle.
int pass_alt(ARB* arb, STRM* strm, int (*op)(ARB*), bool rec) {
  PbStrm* b = blk(strm);
  ARB* alt = b->alt;
  if (alt == nullptr) {
    arb->arb_stat = FI_NOT_ACTIVE;
    return 0;
  }
  alt->arb_mod = arb->arb_mod;
  alt->arb_wait = arb->arb_wait;
  if (rec && !(arb->arb_mod & ARB_NO_COPY)) {
    alt->arb_rec = arb->arb_rec;
    alt->arb_rlen = arb->arb_rlen;
    alt->arb_cur_len = arb->arb_cur_len;
  }
  int ok = op(alt);
  copy_stat(arb, alt);
  return ok;
}

}  // namespace

int pb_write(ARB* arb, STRM* strm) {
  int ok = pass_alt(arb, strm, fm_write, true);
  ARB* alt = blk(strm)->alt;
  if (ok && arb->arb_rec_id_area != nullptr && alt->arb_rec_id_area != nullptr)
    std::memcpy(arb->arb_rec_id_area, alt->arb_rec_id_area, std::min(arb->arb_rid_len, alt->arb_rid_len));
  return ok;
}
int pb_rewrite(ARB* arb, STRM* strm) {
  ARB* alt = blk(strm)->alt;
  if (alt != nullptr) alt->arb_owner = arb->arb_owner;  // the caller's audit word goes along
  return pass_alt(arb, strm, fm_rewrite, true);
}
int pb_del(ARB* arb, STRM* strm) { return pass_alt(arb, strm, fm_del, false); }
int pb_release(ARB* arb, STRM* strm) { return pass_alt(arb, strm, fm_release, false); }

int pb_close(ARB* arb, STRM* strm) {
  PbStrm* b = blk(strm);
  if (b->alt != nullptr && !fm_detach(b->alt)) checkstat(b->alt->arb_stat, "can't close PCF file", KIVO_MODULE);
  b->alt = nullptr;
  ARB* p = b->ptr.arb;
  if (p != nullptr && !fm_detach(p)) {
    if (!FM_CLOSE(p, arb != nullptr ? arb->arb_mod : 0)) checkstat(p->arb_stat, "Can't close PTR file", KIVO_MODULE);
  }
  b->ptr.arb = nullptr;
  pb_ptr_detach(&b->ptr);
  return 1;
}

int pb_detach(ARB*, STRM* strm) {
  PbStrm* b = blk(strm);
  if (b == nullptr) return 1;
  pb_ptr_detach(&b->ptr);
  detach_fatal(b->alt, "detach alt_pcf");
  if (b->q != nullptr) unlink_strm(b->q, b);
  strm->strm_fms_path = nullptr;
  delete b;
  return 1;
}

int pb_get_info(ARB* arb, uint32_t* selected, uint32_t* area17) {
  STRM* s = arb_strm(arb);
  if (s == nullptr || s->strm_fms != &pb_fms_fn) return 0;
  PbStrm* b = blk(s);
  if (b->q == nullptr) return 0;
  if (!b->q->started) {
    uint32_t keep = arb->arb_mod;
    arb->arb_mod = ARB_FIRST;
    start_ptr(arb, b);
    arb->arb_mod = keep;
  }
  if (selected != nullptr) *selected = b->q->n_selected;
  if (area17 != nullptr) *area17 = 0;
  return 1;
}

namespace pb_state {
PbQuery* level_query(ARB* arb) {
  STRM* s = arb != nullptr ? arb_strm(arb) : nullptr;
  if (s == nullptr || s->strm_fms != &pb_fms_fn) return nullptr;
  PbStrm* b = blk(s);
  return b->q != nullptr && b->levels ? b->q : nullptr;
}
}  // namespace

uint16_t pb_level_count(ARB* arb) {
  const PbQuery* q = level_query(arb);
  return q != nullptr ? uint16_t(q->levels + 1) : 0;
}

const uint8_t* pb_level_sort(ARB* arb, uint16_t level) {
  const PbQuery* q = level_query(arb);
  if (q == nullptr || level == 0) return nullptr;
  uint16_t n = 0;
  for (const auto& s : q->qsorts) {
    if (get_le32(s.data() + QSORT_LEVEL) == 0 || s[QSORT_ACTIVE] == '0') continue;
    if (++n == level) return s.data();
  }
  return nullptr;
}

void pb_clr_scope(uint32_t scope) {
  qp_clr_scope(scope);
  for (PbQuery* q : fqry_of_scope(scope)) release_qry(q);
  // Queries hidden at the scope leave with it as the others do.
  std::vector<PbQuery*> hidden;
  for (auto it = g.hidden.begin(); it != g.hidden.end();) {
    if ((*it)->scope == scope) {
      hidden.push_back(*it);
      it = g.hidden.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = hidden.rbegin(); it != hidden.rend(); ++it) release_qry(*it);
}

int pb_valid_expr(PCB*, const char* text, size_t len, uint32_t* err, uint32_t* offset) {
  PbParse ctx;
  pb_load_parse(&ctx, text, std::min<size_t>(len, kQparmTextLen), kQslctKindMain, nullptr, nullptr);
  if (err != nullptr) *err = 0;
  if (offset != nullptr) *offset = 0;
  return pb_parse_checked(&ctx, err, offset);
}

namespace pb_state {

// A binary result into a PASS entry of 1, 2 or 4 bytes.
void put_bin(Pif* e, uint32_t v) {
  uint8_t* p = e != nullptr ? e->data() : nullptr;
  if (p == nullptr) return;
  switch (e->size) {
    case 1:
      p[0] = uint8_t(v);
      break;
    case 2:
      put_le16(p, uint16_t(v));
      break;
    case 4:
      put_le32(p, v);
      break;
    default:
      break;
  }
}

}  // namespace

int PB_VALID_EXPR(void* const* args, int count) {
  std::vector<Pif*> pifs;
  for (Pif* e = ii_pif_first_arg(); e != nullptr; e = ii_pif_next_arg(e)) pifs.push_back(e);
  if (pifs.empty() || pifs[0]->data() == nullptr) return 0;
  PCB* pcb = count > int(pifs.size()) ? static_cast<PCB*>(args[0]) : nullptr;
  uint32_t err = 0, off = 0;
  int ok = pb_valid_expr(pcb, reinterpret_cast<const char*>(pifs[0]->data()), pifs[0]->size, &err, &off);
  if (pifs.size() > 1) put_bin(pifs[1], err);
  if (pifs.size() > 2) put_bin(pifs[2], off);
  return ok;
}

int pb_process_rec(uint8_t* state) {
  if (state == nullptr) return 0;
  *state = uint8_t(*state | 0x03);
  return 1;
}

int PB_PROCESS_REC(void* const* args, int count) {
  if (count < 1 || args[0] == nullptr) return 0;
  auto* pcb = static_cast<PCB*>(args[0]);
  int ok = pb_process_rec(&pcb->query_state);
  pb_hand_over(pcb);  // a query's read loop hands its record over here
  return ok;
}

void pb_cleanup(uint32_t scope, const char* ap, const char* name) {
  if (PbQuery* q = find_fqry(scope, ap, name)) release_qry(q);
}
