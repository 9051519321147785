// Running an active query into its pointer file (pbsort.h): record
// selection, sort-key encoding, runs, disk work files, the merge, tag
// queries and the progress line. Pointer records are laid out by
// formats/internal/pbfmt.h.
//
// What holds throughout:
// - Every sort key ends with the selected count (4 bytes, most significant
//   first), so keys of selected records are unique and a key-ordered read
//   is a stable sort in reading order.
// - A sort key is padded with zeros to whole words wherever it is held (a
//   pointer record, work_last), so keys compare a word at a time.
// - A run holds at least one record, so a run memory smaller than a pointer
//   record still sorts everything.
// - A work or merge file is made under a name of the session's own counter,
//   created exclusively, and the name is removed at once: only the query
//   that made it reaches it, and nothing is left after a crash.
// - The memory pointer file is written in one batch after its run is
//   ordered, its index built bottom up from that order (mm_write_sorted).
#include "executors/internal/pbsort.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "session/la.h"
#include "foundation/pacdec.h"
#include "foundation/memory.h"
#include "foundation/system.h"
#include "session/sesproc.h"
#include "interp/dbg.h"
#include "executors/internal/pbloop.h"
#include "executors/internal/pbqry.h"
#include "procrt/procrt.h"
#include "screen/screen.h"
#include "executors/internal/pbsort_state.h"

using namespace pbsort_state;


namespace pbsort_state {

constexpr uint32_t kDefaultRunMem = 524287;
constexpr uint32_t kCollationMsg = 524000;
constexpr uint8_t kArrivalKey = 255;
constexpr size_t kIoBuf = 1 << 16;

// ---------------------------------------------------------------- environment

// A positive decimal number from the environment, else the default.
uint32_t env_positive(const char* name, uint32_t dflt) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v < '0' || *v > '9') return dflt;
  char* end = nullptr;
  errno = 0;
  unsigned long long n = std::strtoull(v, &end, 10);
  if (errno != 0 || *end != '\0' || n == 0 || n > UINT32_MAX) return dflt;
  return uint32_t(n);
}

// ---------------------------------------------------------------- work files

// The session's counter of work and merge file names.
uint32_t g_work_no = 0;

std::string tmp_dir() {
  std::string p = ss_bld_tmp("PB", 0, 0);
  return p.substr(0, p.rfind('/'));
}

// A sequential disk file of fixed-length pointer records private to the
// query that created it: its name is removed as soon as it is made, so no
// other session can open it and a session that dies mid-sort leaves nothing
// behind; it goes with its descriptor.
class WorkFile {
 public:
  // Creates a new file under the next free name of the session counter:
  // eight lower-case hexadecimal digits, upper-case for a merge file.
  WorkFile(uint32_t rec_len, bool merge) : len_(rec_len) {
    std::string dir = tmp_dir();
    for (int tries = 0; tries < 1000000; ++tries) {
      char name[16];
      std::snprintf(name, sizeof name, merge ? "%08X" : "%08x", ++g_work_no);
      std::string path = dir + "/" + name;
      int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0) {
        fd_ = fd;
        ::unlink(path.c_str());
        break;
      }
      if (errno != EEXIST) break;
    }
    if (fd_ < 0) pi_fatal(__LINE__, "can't create work file");
    buf_.resize(std::max<size_t>(kIoBuf / len_, 1) * len_);
  }
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;
  ~WorkFile() {
    if (fd_ >= 0) ::close(fd_);
  }

  uint64_t count() const { return count_; }

  void put(const uint8_t* rec, const char* what) {
    if (used_ + len_ > buf_.size()) flush(what);
    std::memcpy(buf_.data() + used_, rec, len_);
    used_ += len_;
    ++count_;
  }
  void flush(const char* what) {
    size_t done = 0;
    while (done < used_) {
      ssize_t n = ::write(fd_, buf_.data() + done, used_ - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) pi_fatal(__LINE__, what);
      done += size_t(n);
    }
    used_ = 0;
  }
  // Ends writing and positions before the first record.
  void rewind() {
    flush("Can't write to pointer file");
    if (::lseek(fd_, 0, SEEK_SET) < 0) pi_fatal(__LINE__, "Can't close query work file");
    avail_ = pos_ = 0;
  }
  // The next record, or null at the end.
  const uint8_t* next() {
    if (pos_ + len_ > avail_) {
      size_t keep = avail_ - pos_;
      std::memmove(buf_.data(), buf_.data() + pos_, keep);
      avail_ = keep;
      pos_ = 0;
      while (avail_ < len_) {
        ssize_t n = ::read(fd_, buf_.data() + avail_, buf_.size() - avail_);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) pi_fatal(__LINE__, "can't read work file");
        if (n == 0) return nullptr;
        avail_ += size_t(n);
      }
    }
    const uint8_t* r = buf_.data() + pos_;
    pos_ += len_;
    return r;
  }
  // Record n (0-based) into out: false past the end.
  bool read_at(uint64_t n, uint8_t* out) { return read_block(n, 1, out) == 1; }
  // Up to `max` records from record n (0-based) into out; the count read.
  uint32_t read_block(uint64_t n, uint32_t max, uint8_t* out) {
    if (n >= count_) return 0;
    uint64_t want = std::min<uint64_t>(max, count_ - n);
    size_t bytes = size_t(want) * len_, done = 0;
    while (done < bytes) {
      ssize_t got = ::pread(fd_, out + done, bytes - done, off_t(n * len_ + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += size_t(got);
    }
    return uint32_t(done / len_);
  }

 private:
  int fd_ = -1;
  uint32_t len_;
  std::vector<uint8_t> buf_;
  size_t used_ = 0, pos_ = 0, avail_ = 0;
  uint64_t count_ = 0;
};

// A sort key's first two words (the second 0 for a key of one word) and what
// follows them compared in place: the order of keys is that of (w0, w1,
// rest), ties going to the lower `tie` (a place in a run, an input of the
// merge), so equal keys keep that order.
struct KeyHead {
  uint64_t w0, w1;
  const uint8_t* rec;
  uint32_t tie;
};

}  // namespace

// The sort control block of a running query, and what the run leaves: the
// pointer file (a memory file in q->ptr, or a disk file here).
struct PbSortCtl {
  uint32_t per_run = 0;     // records per run
  uint32_t thresh = 0;      // disk threshold in records
  std::vector<uint8_t> rec; // one pointer record
  ARB* run = nullptr;       // the memory pointer file while it is written
  std::vector<uint8_t> recs;  // the current run's pointer records, in arrival order
  std::vector<KeyHead> heads;         // the current run's keys while it is sorted
  std::vector<KeyHead> heads_tmp;     //   and the room its sort moves them through
  std::vector<const uint8_t*> order;  // the current run's records in key order
  uint8_t in_order = 1;     // the current run's records arrived in key order
  std::vector<std::unique_ptr<WorkFile>> works;
  std::vector<uint8_t> work_last;  // the last sort key in the last work file, padded to whole words
  uint32_t merged = 0;      // work files the merge read (0: no merge)
  std::unique_ptr<WorkFile> disk_ptr;  // the pointer file when on disk
  uint32_t runs = 0;        // runs made
};

uint32_t pb_run_mem() { return env_positive("KIVO_RUN_MEM", kDefaultRunMem); }

uint32_t pb_disk_threshold() {
  uint32_t mem = pb_run_mem();
  return env_positive("KIVO_DISK_SORT_THRESHOLD", mem > UINT32_MAX / 2 ? UINT32_MAX : 2 * mem);
}

uint32_t pb_recs_per_run(uint32_t run_mem, uint32_t k, uint32_t s) {
  if (s == 0) return 0;
  return std::max<uint32_t>(run_mem / (k + s), 1);
}

// ---------------------------------------------------------------- sort keys

namespace pbsort_state {

bool is_blank(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != ' ' && p[i] != 0) return false;
  return true;
}

uint8_t null_byte(const PbSortPart& part, const uint8_t* v, size_t n) {
  if (part.null_val == nullptr || part.null_len == 0) return 0;
  return part.null_len == n && std::memcmp(v, part.null_val, n) == 0 ? 0 : 1;
}

bool pd_negative(const uint8_t* v, int n) { return (v[n - 1] & 0x0F) == (com->com_pd_minus_one[7] & 0x0F); }

// A packed field of n bytes as n key bytes: the sign nibble (1 positive,
// 15 negative) then the 2n-1 digits, all complemented when negative.
void enc_packed(const uint8_t* v, int n, uint8_t* out) {
  bool neg = pd_negative(v, n);
  uint8_t prev = neg ? 15 : 1;
  for (int i = 0; i < n; ++i) {
    uint8_t hi = v[i] >> 4, lo = v[i] & 0x0F;
    out[i] = uint8_t((prev << 4) | hi);
    prev = lo;
  }
  if (neg)
    for (int i = 0; i < n; ++i) out[i] = uint8_t(~out[i]);
}

}  // namespace

uint16_t pb_part_len(uint8_t type, uint16_t src_len) {
  switch (type) {
    case kElemBinary:
    case kElemPacked:
      return uint16_t(src_len + 1);
    case kElemPackedV:
      return 17;
    case kElemDateBg:
      return 8;
    default:
      return src_len;
  }
}

void pb_enc_part(const PbSortPart& part, const uint8_t* coll, uint32_t count, uint8_t* key) {
  uint8_t* out = key + part.off;
  const uint8_t* v = part.src;
  uint16_t n = part.src_len != 0 ? part.src_len : part.len;
  switch (part.type) {
    case 0:
      put_be32(out, count);
      break;
    case kElemAlpha:
    case kElemAlphaNc:
    case kElemSubstr:
      if (is_blank(v, part.len)) std::memset(out, 0, part.len);
      else
        for (uint16_t i = 0; i < part.len; ++i) out[i] = coll[v[i]];
      break;
    case kElemBinary: {
      out[0] = null_byte(part, v, n);
      for (uint16_t i = 0; i < n; ++i) out[1 + i] = v[n - 1 - i];  // stored least significant first
      if (part.is_signed) out[1] ^= 0x80;
      break;
    }
    case kElemDateBg: {
      uint8_t bg[8] = {};
      if (part.cnv != nullptr) {
        pb_date_bg(part, v, bg);
        v = bg;
        n = 8;
      }
      int32_t day = get_le32s(v);
      int32_t time = n >= 8 ? get_le32s(v + 4) : 0;
      put_be32(out, uint32_t(day) ^ 0x80000000u);
      put_be32(out + 4, uint32_t(time) ^ 0x80000000u);
      break;
    }
    case kElemPacked:
      out[0] = null_byte(part, v, n);
      enc_packed(v, n, out + 1);
      break;
    case kElemLogic:
      out[0] = v[0];
      break;
    case kElemPackedV: {
      // The value normalised to the field's scale in a packed field of the
      // part's width, then encoded like a packed field.
      out[0] = null_byte(part, v, n);
      int w = part.len - 1;
      uint8_t work[kPdMaxLen] = {};
      work[w - 1] = com->com_pd_one[7] & 0x0F;
      pd_set(work, w, v, kPdVarDigitLen);
      pd_shft(work, w, int32_t(part.dec_digits) - int32_t(v[kPdVarDigitLen]));
      enc_packed(work, w, out + 1);
      break;
    }
    case kElemDateAj:
    case kElemDateAg:
    case kElemDateBj:
    case kElemDatePj:
    case kElemDatePg:
    case kElemDateUni:
      pi_fatal(__LINE__, "non-greg-bin date snuck thru");
    default:
      pi_fatal(__LINE__, "get_pcf_rec() - unexpected case switch");
  }
  if (part.order == '-')
    for (uint16_t i = 0; i < part.len; ++i) out[i] = uint8_t(~out[i]);
}

void pb_date_bg(const PbSortPart& part, const uint8_t* v, uint8_t* out) {
  uint8_t cnv[kCnvSize];
  std::memcpy(cnv, part.cnv, sizeof cnv);
  date_desc d;
  INT_DATE(&d, cnv, 1);
  d.val = const_cast<uint8_t*>(v);
  d.len = part.src_len;
  if (!cv_ntos_date(&d)) pi_fatal(__LINE__, "can't convert to greg_bin");
  date_desc g = d;
  g.type = kElemDateBg;
  g.len = 8;
  g.val = out;
  g.msk = nullptr;
  g.msk_len = 0;
  std::memset(out, 0, 8);
  if (!cv_ston_date(&g)) pi_fatal(__LINE__, "can't convert to greg_bin");
  if (g.hi <= 4) {  // a time alone: day 0, then the time word
    std::memmove(out + 4, out, 4);
    std::memset(out, 0, 4);
  }
}

void pb_bld_key(PbQuery* q, uint8_t* key) {
  for (const PbSortPart& p : q->parts) pb_enc_part(p, q->coll.data(), q->n_selected, key);
}

int pb_memcmp2(const uint8_t* a, const uint8_t* b, uint32_t len, uint32_t* index) {
  for (uint32_t i = 0; i < len; ++i)
    if (a[i] != b[i]) {
      *index = i;
      return 1;
    }
  return 0;
}

// ---------------------------------------------------------------- progress

namespace pbsort_state {
Progress g_progress;

// The progress line's status window (add_stat, del_stat): the window
// manager's one-line status window, the text centred across it.
void del_stat() {
  if (g_progress.wnd != 0) wm_lock_status_line().close(g_progress.wnd);
  g_progress.wnd = 0;
}
void show_stat(const std::string& text) {
  const BtStatusLine& stat = wm_lock_status_line();
  if (g_progress.wnd == 0) g_progress.wnd = stat.open();
  if (g_progress.wnd == 0) return;
  const size_t width = std::max<size_t>(com->com_scr_cols, text.size());
  std::string line((width - text.size()) / 2, ' ');
  line += text;
  line.resize(width, ' ');
  stat.write(g_progress.wnd, line.c_str());
  stat.show();
}
// KIVO_SHOW_PROGRESS, read when a query starts to run.
bool g_show_progress = false;
bool show_progress() { return g_show_progress; }
}  // namespace

uint32_t pb_progress_next(uint32_t count) {
  uint32_t step = 1;
  while (count >= step * 10 && step <= UINT32_MAX / 10) step *= 10;
  uint64_t next = (uint64_t(count) / step + 1) * step;
  return next > UINT32_MAX ? UINT32_MAX : uint32_t(next);
}

std::string pb_progress_text(int kind, const PbQuery* q) {
  char buf[96];
  if (kind == 1)
    std::snprintf(buf, sizeof buf, "Selecting record %d of %d processed", int(q->n_selected),
                  int(q->n_selected + q->n_rej_event + q->n_rej_expr));
  else
    std::snprintf(buf, sizeof buf, "Processing record %d of %d selected", int(std::min(q->n_delivered, q->n_selected)),
                  int(q->n_selected));
  return buf;
}

void pb_upd_progress(int kind, PbQuery* q) {
  if (!show_progress()) return;
  if (kind != g_progress.kind || kind == 4) {
    del_stat();
    g_progress = Progress{};
    g_progress.kind = kind == 4 ? 0 : kind;
    if (kind == 4) return;
  }
  uint32_t count = kind == 1 ? q->n_selected + q->n_rej_event + q->n_rej_expr : q->n_delivered;
  if (count < g_progress.next) return;
  g_progress.next = pb_progress_next(count);
  g_progress.line = pb_progress_text(kind, q);
  show_stat(g_progress.line);
}

// ---------------------------------------------------------------- selection

namespace pbsort_state {

// The session yields (and a pending interrupt is looked at) every this
// many records: a yield asks the client connection, which costs far more
// than taking one record.
constexpr uint32_t kYieldEvery = 256;
uint32_t g_since_yield = 0;

void cancel_test(PbQuery* q) {
  if (g_since_yield++ % kYieldEvery != 0) return;
  ss_yield();
  if ((com_dbg_ctl_bits & DBG_INTERRUPT) && q->cancel_ok == '1') scope_jump(INVOC_CANCEL);
}

}  // namespace

int get_pcf_rec(uint8_t* rec, PbQuery* q, int /*cont*/) {
  const uint32_t s = q->sort_len;
  for (;;) {
    cancel_test(q);
    bool first = q->first_fetch;
    q->first_fetch = false;
    if (q->next_rec == nullptr || !q->next_rec(q, first)) return 0;
    int verdict = q->check != nullptr ? q->check(q) : kPbAccept;
    if (verdict == kPbSkip) continue;
    if (verdict == kPbRejEvent) {
      ++q->n_rej_event;
      continue;
    }
    if (verdict == kPbRejExpr) {
      ++q->n_rej_expr;
      continue;
    }
    ++q->n_selected;
    pb_upd_progress(1, q);
    uint32_t r8 = ptr_round8(s);
    std::memset(rec, 0, r8 + 4);
    pb_bld_key(q, rec);
    uint8_t* ref = rec + ptr_ref_off(s);
    if (q->read_by_rid) {
      uint32_t n = std::min<uint32_t>(q->ref_len, q->pcf != nullptr ? q->pcf->arb_rid_len : 0);
      std::memset(ref, 0, q->ref_len);
      if (n != 0) std::memcpy(ref, q->pcf->arb_rec_id_area, n);
    } else {
      for (const PbKeySeg& g : q->segs) {
        std::memcpy(ref, g.addr, g.len);
        ref += g.len;
      }
    }
    std::memset(rec + ptr_ref_off(s) + q->ref_len, 0, 2);
    return 1;
  }
}

// ---------------------------------------------------------------- runs

namespace pbsort_state {

uint32_t rec_len(const PbQuery* q) { return ptr_rec_len(q->sort_len, q->ref_len); }

// Bytewise order of two sort keys of s bytes, each padded with zeros to
// whole words as a pointer record holds it: compared a word (8 bytes, most
// significant first) at a time.
inline int key_cmp(const uint8_t* a, const uint8_t* b, uint32_t s) {
  for (uint32_t i = 0; i < s; i += 8) {
    uint64_t x = get_be64(a + i), y = get_be64(b + i);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// The head of the key of s bytes at the start of a pointer record.
inline KeyHead key_head(const uint8_t* rec, uint32_t s, uint32_t tie) {
  return {get_be64(rec), s > 8 ? get_be64(rec + 8) : 0, rec, tie};
}

inline bool head_less(const KeyHead& a, const KeyHead& b, uint32_t s) {
  if (a.w0 != b.w0) return a.w0 < b.w0;
  if (a.w1 != b.w1) return a.w1 < b.w1;
  if (s > 16) {
    int d = key_cmp(a.rec + 16, b.rec + 16, s - 16);
    if (d != 0) return d < 0;
  }
  return a.tie < b.tie;
}

// A memory-resident indexed file of pointer records keyed by the sort key;
// with the merge option equal keys are allowed (tags).
ARB* create_heap_ptr_arb(PbQuery* q, bool merge, uint32_t size_hint) {
  FDB fdb;
  KDB kdb[1];
  SDB sdb[1];
  init_sdb_func(&sdb[0], 0, 0, uint16_t(std::max<uint32_t>(q->sort_len, 1)), SDB_TEXT, '+');
  INIT_KDB(&kdb[0], 0, '+', merge ? KDB_DUP : 0, sdb, 1);
  INIT_FDB(&fdb, FI_KIND_MEM, uint16_t(rec_len(q)), 0, kdb, 1);
  fdb.fdb_org = FI_ORG_INDEXED;
  INIT_UNIQUE_PATH(&fdb, "PB", merge ? "PT" : "RN", PATH_TYPE_DATA);
  if (!FM_CREATE(&fdb, q->scope, size_hint, FI_OPT_LEAVE_OPEN, 15, 15))
    checkstat(fdb.fdb_stat, "can't create work file", KIVO_MODULE);
  return fdb.fdb_arb;
}

void scratch_mem(ARB*& arb) {
  if (arb == nullptr) return;
  if (!FM_CLOSE(arb, ARB_CLOSE_SCRATCH)) checkstat(arb->arb_stat, "can't scratch work file", KIVO_MODULE);
  arb = nullptr;
}

// The records of `recs` (in the order of their record ids) into a new
// memory pointer file in one batch, its index built from `key_order` (null:
// recs is in key order).
void write_sorted(ARB* arb, const std::vector<uint8_t>& recs, uint32_t len, const uint8_t* const* key_order,
                  const char* what) {
  if (!mm_write_sorted(arb, recs.data(), uint32_t(recs.size() / len), key_order))
    checkstat(arb->arb_stat, what, KIVO_MODULE);
}

void write_mem(ARB* arb, uint8_t* rec, uint32_t len, const char* what) {
  arb->arb_rec = rec;
  arb->arb_rlen = arb->arb_cur_len = uint16_t(len);
  arb->arb_mod = ARB_USED_NDX;
  if (!fm_write(arb)) checkstat(arb->arb_stat, what, KIVO_MODULE);
}

// A new run of up to records-per-run records in c->recs, in arrival order;
// the count.
uint32_t make_run(PbQuery* q, PbSortCtl* c) {
  ++c->runs;
  c->in_order = 1;
  const uint32_t s = q->sort_len, len = rec_len(q);
  c->recs.clear();
  uint32_t n = 0;
  // Each record is built in its place at the run's end.
  while (n < c->per_run) {
    const size_t at = size_t(n) * len;
    c->recs.resize(at + len);
    uint8_t* r = c->recs.data() + at;
    if (!get_pcf_rec(r, q, 1)) {
      c->recs.resize(at);
      break;
    }
    put_le16(r + ptr_word1_off(s), 0);
    put_le16(r + ptr_word2_off(s), 0);
    if (n != 0 && key_cmp(r, r - len, s) < 0) c->in_order = 0;
    ++n;
  }
  return n;
}

// One pass over all work files; the output stays in memory up to the
// threshold. Equal keys come out in run order.
void merge_wrk_fis(PbQuery* q, PbSortCtl* c) {
  const uint32_t s = q->sort_len, len = rec_len(q);
  bool in_memory = q->n_selected <= c->thresh;
  ARB* mem = nullptr;
  if (in_memory) mem = create_heap_ptr_arb(q, true, q->n_selected);
  else c->disk_ptr = std::make_unique<WorkFile>(len, true);
  // The inputs' next records in a binary heap, the smallest key on top
  // (ties: the lower input); the top is written and replaced by its input's
  // next record, or by the last head when that input ends.
  std::vector<KeyHead> heap;
  heap.reserve(c->works.size());
  for (size_t i = 0; i < c->works.size(); ++i) {
    c->works[i]->rewind();
    if (const uint8_t* r = c->works[i]->next()) heap.push_back(key_head(r, s, uint32_t(i)));
  }
  auto sift_down = [&heap, s](size_t i) {
    const size_t n = heap.size();
    KeyHead h = heap[i];
    for (;;) {
      size_t m = 2 * i + 1;
      if (m >= n) break;
      if (m + 1 < n && head_less(heap[m + 1], heap[m], s)) ++m;
      if (!head_less(heap[m], h, s)) break;
      heap[i] = heap[m];
      i = m;
    }
    heap[i] = h;
  };
  for (size_t i = heap.size() / 2; i-- > 0;) sift_down(i);
  c->merged = uint32_t(c->works.size());
  // A merge kept in memory is gathered whole, then written into the
  // memory file in one batch whose index is built bottom up.
  std::vector<uint8_t> out;
  if (mem != nullptr) out.reserve(size_t(q->n_selected) * len);
  while (!heap.empty()) {
    const KeyHead& h = heap.front();
    if (mem != nullptr) out.insert(out.end(), h.rec, h.rec + len);
    else c->disk_ptr->put(h.rec, "Can't write to merge file");
    const uint32_t input = h.tie;
    if (const uint8_t* r = c->works[input]->next()) {
      heap.front() = key_head(r, s, input);
    } else {
      heap.front() = heap.back();
      heap.pop_back();
      if (heap.empty()) break;
    }
    sift_down(0);
  }
  if (mem != nullptr) {
    write_sorted(mem, out, len, nullptr, "Can't write to merge file");
    q->ptr = mem;
    q->ptr_key = kArrivalKey;
    q->ptr_on_disk = false;
  } else {
    c->disk_ptr->rewind();
    q->ptr_on_disk = true;
  }
}

// Byte j (0: the most significant, j < 16) of a head's key.
inline uint32_t head_byte(const KeyHead& h, uint32_t j) {
  return uint32_t((j < 8 ? h.w0 >> (56 - 8 * j) : h.w1 >> (120 - 8 * j)) & 0xFFu);
}

// heads[lo, hi), whose keys agree in their first j bytes, put in key order:
// split by byte j into runs of one value, the next byte within each, a
// bucket of a few heads (or past the words) ordered by comparisons. A split
// moves heads through `tmp` and keeps their order, and byte order is key
// order, so the result is head_less order; most heads are placed without a
// comparison, whose outcome the processor cannot foresee.
void sort_heads(std::vector<KeyHead>& heads, std::vector<KeyHead>& tmp, size_t lo, size_t hi, uint32_t j,
                uint32_t s) {
  constexpr size_t kFew = 48;
  const uint32_t bytes = std::min<uint32_t>(s, 16);
  uint32_t count[256];
  while (hi - lo > kFew && j < bytes) {
    std::memset(count, 0, sizeof count);
    for (size_t i = lo; i < hi; ++i) ++count[head_byte(heads[i], j)];
    if (count[head_byte(heads[lo], j)] == hi - lo) {  // one value: split by the next byte
      ++j;
      continue;
    }
    uint32_t at[256];
    uint32_t sum = uint32_t(lo);
    for (int d = 0; d < 256; ++d) {
      at[d] = sum;
      sum += count[d];
    }
    for (size_t i = lo; i < hi; ++i) tmp[at[head_byte(heads[i], j)]++] = heads[i];
    std::copy(tmp.begin() + ptrdiff_t(lo), tmp.begin() + ptrdiff_t(hi), heads.begin() + ptrdiff_t(lo));
    size_t from = lo;
    for (int d = 0; d < 256; ++d) {
      if (count[d] > 1) sort_heads(heads, tmp, from, from + count[d], j + 1, s);
      from += count[d];
    }
    return;
  }
  std::sort(heads.begin() + ptrdiff_t(lo), heads.begin() + ptrdiff_t(hi),
            [s](const KeyHead& a, const KeyHead& b) { return head_less(a, b, s); });
}

// The current run's records in key order, left in c->order: arrival order
// when they came in order, else sorted here (their keys are unique: each
// ends with the selected count). The keys' first words are sorted beside
// the records' places, not the records through pointers: most heads are
// placed by their bytes and most comparisons read no record. The vectors
// keep their room from run to run.
void run_order(const PbQuery* q, PbSortCtl* c) {
  const uint32_t s = q->sort_len, len = rec_len(q);
  const size_t n = c->recs.size() / len;
  c->order.resize(n);
  if (c->in_order) {
    for (size_t i = 0; i < n; ++i) c->order[i] = c->recs.data() + i * len;
    return;
  }
  std::vector<KeyHead>& heads = c->heads;
  heads.resize(n);
  for (size_t i = 0; i < n; ++i) heads[i] = key_head(c->recs.data() + i * len, s, uint32_t(i));
  c->heads_tmp.resize(n);
  sort_heads(heads, c->heads_tmp, 0, n, 0, s);
  for (size_t i = 0; i < n; ++i) c->order[i] = heads[i].rec;
}

// The memory of the last run and its order given back once the runs are made.
void drop_run_areas(PbSortCtl* c) {
  c->recs = {};
  c->order = {};
  c->heads = {};
  c->heads_tmp = {};
}

// Copies the current run into a work file in key order; the last key
// written is kept in work_last.
void copy_run(PbQuery* q, PbSortCtl* c, WorkFile* w) {
  const uint32_t s = q->sort_len;
  run_order(q, c);
  for (const uint8_t* r : c->order) w->put(r, "Can't write to pointer file");
  if (!c->order.empty()) c->work_last.assign(c->order.back(), c->order.back() + ptr_round8(s));
}

// A run whose records came in key order and all follow the last work
// file's last key goes on in that file: input the query reads in its sort
// order stays one file, which needs no merge.
bool run_follows(const PbQuery* q, const PbSortCtl* c) {
  return c->in_order && !c->works.empty() && key_cmp(c->recs.data(), c->work_last.data(), q->sort_len) > 0;
}

void sort_records_into_ptr_fi(PbQuery* q, PbSortCtl* c) {
  const uint32_t len = rec_len(q);
  uint32_t n = make_run(q, c);
  if (n == c->per_run && n != 0) {
    while (n != 0) {
      if (!run_follows(q, c)) c->works.push_back(std::make_unique<WorkFile>(len, false));
      copy_run(q, c, c->works.back().get());
      n = make_run(q, c);
    }
    drop_run_areas(c);
    if (c->works.size() == 1 && q->n_selected > c->thresh) {
      // Every record came in key order: the one work file is the pointer
      // file, read in place without a second pass.
      c->disk_ptr = std::move(c->works.front());
      c->disk_ptr->rewind();
      q->ptr_on_disk = true;
    } else {
      merge_wrk_fis(q, c);
    }
    c->works.clear();
  } else {
    // The one run is the pointer file: a memory file read by its sort key,
    // or in arrival order when the records came in key order.
    // Its records keep their arrival order as record ids; the index is
    // built from the run's key order in one pass.
    c->run = create_heap_ptr_arb(q, false, c->per_run);
    if (!c->in_order) run_order(q, c);
    write_sorted(c->run, c->recs, len, c->in_order ? nullptr : c->order.data(), "Can't write sort key");
    drop_run_areas(c);
    q->ptr = c->run;
    c->run = nullptr;
    q->ptr_key = c->in_order ? kArrivalKey : 0;
    q->ptr_on_disk = false;
  }
}

// Tag queries: a pointer record with a zero key per QTAG record, in order.
void write_qtags_into_ptr_fi(PbQuery* q, PbSortCtl* c) {
  const uint32_t s = q->sort_len, len = rec_len(q);
  ARB* ptr = create_heap_ptr_arb(q, true, 0);
  if (q->qtag != nullptr) {
    ARB* t = q->qtag;
    t->arb_key_no = 0;
    t->arb_mod = ARB_FIRST;
    t->arb_partial = nullptr;
    if (!fm_start(t) && t->arb_stat != FI_EOF && t->arb_stat != FI_NOF)
      checkstat(t->arb_stat, "can't start QTAG file", KIVO_MODULE);
    while (const uint8_t* r = fm_rdnxt_fast(t, ARB_HOLD)) {
      std::fill(c->rec.begin(), c->rec.end(), 0);
      put_le16(c->rec.data() + ptr_word1_off(s), kPtrTagWord);
      put_le16(c->rec.data() + ptr_word2_off(s), kPtrTagWord);
      uint32_t have = t->arb_cur_len > QTAG_REF ? uint32_t(t->arb_cur_len - QTAG_REF) : 0;
      std::memcpy(c->rec.data() + ptr_ref_off(s), r + QTAG_REF, std::min<uint32_t>(q->ref_len, have));
      write_mem(ptr, c->rec.data(), len, "QTAG copy failed");
      t->arb_mod = 0;
      if (!fm_del(t)) checkstat(t->arb_stat, "QTAG delete failed", KIVO_MODULE);
      ++q->n_selected;
    }
  }
  q->ptr = ptr;
  q->ptr_key = kArrivalKey;
  q->ptr_on_disk = false;
}

// The collation table: the text of message 524000 where it has a byte,
// else the byte itself.
void load_collation(PbQuery* q) {
  for (int i = 0; i < 256; ++i) q->coll[size_t(i)] = uint8_t(i);
  char text[260];
  if (la_get_str(text, sizeof text, kCollationMsg) == nullptr) return;
  size_t n = std::strlen(text);
  for (size_t i = 0; i < n && i < 256; ++i) q->coll[i] = uint8_t(text[i]);
}

}  // namespace

int pb_run_qry(PbQuery* q) {
  if (q->started) return 1;
  q->started = 1;
  g_show_progress = std::getenv("KIVO_SHOW_PROGRESS") != nullptr;
  g_since_yield = 0;
  auto* c = new PbSortCtl;
  q->sctl = c;
  const uint32_t k = q->ref_len, s = q->sort_len;
  c->rec.assign(ptr_rec_len(s, k), 0);
  pb_run_src_ep(q, EP_QUERY_PRE_EXECUTE);
  if (q->type != kPbQryTag) {
    load_collation(q);
    c->per_run = pb_recs_per_run(pb_run_mem(), k, s);
    c->thresh = s + k == 0 ? 0 : pb_disk_threshold() / (k + s);
    sort_records_into_ptr_fi(q, c);
  } else {
    write_qtags_into_ptr_fi(q, c);
  }
  pb_run_src_ep(q, EP_QUERY_POST_EXECUTE);
  if (q->pcf != nullptr) q->pcf->arb_mod = 0;
  return 1;
}

// ---------------------------------------------------------------- the pointer file

int pb_get_nxt_ptr(PbQuery* q, PbPtrCur* cur) {
  if (!q->started) pb_run_qry(q);
  PbSortCtl* c = q->sctl;
  if (q->ptr_on_disk) {
    // The cursor reads a block of records at a time into its own buffer.
    const uint32_t len = rec_len(q), per = uint32_t(std::max<size_t>(kIoBuf / len, 1));
    cur->attached = true;
    if (cur->buf.size() != size_t(per) * len) {
      cur->buf.assign(size_t(per) * len, 0);
      cur->blk_first = cur->blk_count = 0;
    }
    if (cur->next < cur->blk_first || cur->next >= cur->blk_first + cur->blk_count) {
      cur->blk_first = cur->next;
      cur->blk_count = c->disk_ptr->read_block(cur->next, per, cur->buf.data());
      if (cur->blk_count == 0) return FI_EOF;
    }
    cur->rec = cur->buf.data() + size_t(cur->next - cur->blk_first) * len;
    ++cur->next;
    std::memset(cur->rid, 0, sizeof cur->rid);
    put_le64(cur->rid, cur->next);
    cur->rid_len = 8;
    return 1;
  }
  if (!cur->attached) {
    cur->arb = FM_ATTACH(q->ptr, nullptr, q->scope);
    if (cur->arb == nullptr) checkstat(q->ptr->arb_stat, "can't start ptr arb", KIVO_MODULE);
    cur->attached = true;
    cur->arb->arb_key_no = q->ptr_key;
    cur->arb->arb_mod = ARB_FIRST;
    if (!fm_start(cur->arb) && cur->arb->arb_stat != FI_EOF)
      checkstat(cur->arb->arb_stat, "can't start ptr arb", KIVO_MODULE);
  }
  const uint8_t* r = fm_rdnxt_fast(cur->arb, 0);
  if (r == nullptr) return int(cur->arb->arb_stat);
  cur->rec = r;
  std::memcpy(cur->rid, mm_rid, kMmRidLen);
  cur->rid_len = kMmRidLen;
  return 1;
}

const uint8_t* pb_ptr_peek(const PbQuery* q, const PbPtrCur* cur) {
  if (!q->ptr_on_disk || !cur->attached || cur->next < cur->blk_first || cur->next >= cur->blk_first + cur->blk_count)
    return nullptr;
  const size_t len = rec_len(q), at = size_t(cur->next - cur->blk_first) * len;
  return at + len <= cur->buf.size() ? cur->buf.data() + at : nullptr;
}

void pb_ptr_rewind(PbQuery* q, PbPtrCur* cur) {
  cur->next = 0;
  if (cur->arb != nullptr) {
    cur->arb->arb_key_no = q->ptr_key;
    cur->arb->arb_mod = ARB_FIRST;
    fm_start(cur->arb);
  }
}

int pb_ptr_by_rid(PbQuery* q, PbPtrCur* cur, const uint8_t* rid, uint32_t rid_len) {
  if (!q->started) pb_run_qry(q);
  if (rid_len < 8) return FI_NOF;
  if (q->ptr_on_disk) {
    uint64_t n = get_le64(rid);
    cur->buf.resize(std::max<size_t>(cur->buf.size(), rec_len(q)));
    cur->blk_first = cur->blk_count = 0;
    if (n == 0 || !q->sctl->disk_ptr->read_at(n - 1, cur->buf.data())) return FI_NOF;
    cur->next = n;
    std::memcpy(cur->rid, rid, 8);
    cur->rid_len = 8;
    cur->rec = cur->buf.data();
    return 1;
  }
  if (!cur->attached) {
    cur->arb = FM_ATTACH(q->ptr, nullptr, q->scope);
    if (cur->arb == nullptr) checkstat(q->ptr->arb_stat, "can't start ptr arb", KIVO_MODULE);
    cur->attached = true;
  }
  uint8_t area[kMmRidLen];
  std::memcpy(area, rid, kMmRidLen);
  cur->arb->arb_rec_id_area = area;
  cur->arb->arb_rid_len = kMmRidLen;
  cur->arb->arb_key_no = q->ptr_key;
  const uint8_t* r = fm_read_fast(cur->arb, ARB_REC_ID);
  cur->arb->arb_rec_id_area = nullptr;
  cur->arb->arb_rid_len = 0;
  if (r == nullptr) return int(cur->arb->arb_stat);
  cur->rec = r;
  std::memcpy(cur->rid, rid, kMmRidLen);
  cur->rid_len = kMmRidLen;
  return 1;
}

void pb_ptr_detach(PbPtrCur* cur) {
  if (cur->arb != nullptr && !fm_detach(cur->arb)) checkstat(cur->arb->arb_stat, "detach pointer", KIVO_MODULE);
  cur->arb = nullptr;
  cur->attached = false;
  cur->rec = nullptr;
  cur->next = 0;
}

uint32_t pb_run_count(const PbQuery* q) { return q->sctl != nullptr ? q->sctl->runs : 0; }
uint32_t pb_merge_count(const PbQuery* q) { return q->sctl != nullptr ? q->sctl->merged : 0; }

void pb_sort_release(PbQuery* q) {
  PbSortCtl* c = q->sctl;
  if (c != nullptr) {
    scratch_mem(c->run);
    c->works.clear();
    c->disk_ptr.reset();
  }
  if (q->ptr != nullptr && !FM_CLOSE(q->ptr, ARB_CLOSE_SCRATCH))
    checkstat(q->ptr->arb_stat, "can't scratch ptr file", KIVO_MODULE);
  q->ptr = nullptr;
  delete c;
  q->sctl = nullptr;
}

void pb_sort_forget(PbQuery* q) {
  delete q->sctl;
  q->sctl = nullptr;
  q->ptr = nullptr;
}
