// Report buffers and windows (internal/rmbuf.h).
//
// What holds:
// - A buffer's files are memory work files of the report's level; every
//   failure of one is fatal (checkstat), every impossible request an
//   internal error (os_fault) after which the call does nothing more.
// - Sub-buffers and snapshot texts are named in records by handles; a
//   buffer destroyed takes its windows' sub-buffers with it.
#include "report/internal/rmbuf.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "filemgr/filemgr.h"
#include "formats/formats.h"
#include "foundation/services.h"
#include "foundation/coding.h"
#include "foundation/memory.h"
#include "foundation/foundation.h"
#include "report/internal/rmbuf_state.h"
#include "report/rm.h"

namespace rmbuf_state {

// The table hands out numbers for buffers named in sub-buffer records. Releasing a handle does not
// destroy its buffer: take_sub releases it and still returns the buffer, so whoever takes one out
// must call rm_destroy_buf.
HandleTable<RmBuf> g_bufs("report sub-buffers");
// Widget records hold these handles, not pointers. The texts come from the report's pool, and each
// needs both mm_free and a release, which rm_free_wdgt_refs does together.
HandleTable<uint8_t> g_snaps("report widget texts");
int g_dump_calls = 0;

}  // namespace rmbuf_state

using namespace rmbuf_state;

namespace {

constexpr const char* kModule = "RMBUF.C";
constexpr uint32_t kWorkFileOpt = 2187;
constexpr uint8_t kAccess = 15;

// Sets the whole mode word at each call, so a flag such as ARB_HOLD or ARB_NO_COPY from an earlier
// call does not carry over into the next one.
void at(ARB* a, uint8_t* rec, uint16_t len, uint32_t mod) {
  a->arb_rec = rec;
  a->arb_rlen = a->arb_cur_len = len;
  a->arb_mod = mod;
}

// The handle set for key 0, its value taken from the record.
void on_key0(ARB* a) {
  // A null key with length 0 means that the key is read from the record area, so callers fill in
  // the key fields of their record before they read.
  a->arb_key_no = 0;
  a->arb_key = nullptr;
  a->arb_key_len = 0;
}

// Every record of a file in key 0 order, each `len` bytes.
std::vector<std::vector<uint8_t>> all_records(ARB* a, uint16_t len) {
  // The records are copied out before the caller sees one. That lets callers delete, renumber or
  // rewrite records of the same file while they go through the list.
  std::vector<std::vector<uint8_t>> out;
  std::vector<uint8_t> rec(len);
  on_key0(a);
  at(a, rec.data(), len, ARB_FIRST);
  if (!fm_start(a)) return out;
  while (rm_rec_next(a, rec.data(), len)) out.push_back(rec);
  return out;
}

// A null handle is passed over; a delete that fails goes to checkstat with the caller's text and
// line.
void empty_file(ARB* a, const char* text, int line) {
  if (a != nullptr && !fm_del_all(a)) checkstat(a->arb_stat, text, kModule, line);
}

ARB* keyed_file(uint32_t scope, const char* code, uint16_t rlen, uint8_t var, uint8_t dups,
                std::initializer_list<std::pair<uint16_t, uint16_t>> segs) {
  // Room for four key segments, and nothing checks the count: a key with more needs a larger
  // array. The widget file's key already uses all four.
  SDB s[4];
  uint8_t n = 0;
  for (auto [off, len] : segs) init_sdb_func(&s[n++], 0, off, len, SDB_BINARY | SDB_UNSIGNED, ' ');
  KDB k;
  INIT_KDB(&k, 0, '+', dups, s, n);
  return rm_work_file(scope, code, rlen, var, &k, 1);
}

ARB* sub_buf_file(uint32_t scope) { return keyed_file(scope, "SR", RM_SUB_SIZE, 0, 0, {{RM_SUB_ID, 2}}); }

void close_file(ARB* a, const char* text, int line) {
  if (a != nullptr && !FM_CLOSE(a, ARB_CLOSE_SCRATCH)) checkstat(a->arb_stat, text, kModule, line);
}

void free_snap(uint8_t* wdgt) { rm_free_wdgt_refs(wdgt); }

// Gives the lowest line on the page used in columns from..to, 0 when they are empty. Columns count
// from 1, so a `from` of 0 is raised to 1, and columns beyond the buffer's width are ignored.
uint32_t highest_extent(const RmBuf* b, uint32_t from, uint32_t to) {
  uint32_t hi = 0;
  for (uint32_t c = std::max<uint32_t>(from, 1); c <= to && c <= b->buf_width; ++c) hi = std::max(hi, b->extents[c]);
  return hi;
}

// The count is one byte, so it stops at 255 instead of wrapping: 250 and 10 give 255, not 4.
void add_b4(uint8_t* to, uint32_t n) { *to = uint8_t(std::min<uint32_t>(255, *to + n)); }

// The sub-buffers of a kind-1 window in key order: number and block.
std::vector<std::pair<uint16_t, uint32_t>> sub_bufs(ARB* sr) {
  std::vector<std::pair<uint16_t, uint32_t>> out;
  for (auto& r : all_records(sr, RM_SUB_SIZE)) out.emplace_back(get_le16(r.data() + RM_SUB_ID), get_le32(r.data() + RM_SUB_BUF));
  return out;
}

// Takes sub-buffer `no` out of its file; null when there is none.
RmBuf* take_sub(ARB* sr, uint16_t no, const char* text, int line) {
  // The record is read with a hold because the delete below works on the record just held. On
  // return neither the file nor the handle table knows the buffer, and the caller owns it.
  uint8_t rec[RM_SUB_SIZE] = {};
  put_le16(rec + RM_SUB_ID, no);
  if (!rm_rec_get(sr, rec, RM_SUB_SIZE, true)) return nullptr;
  const uint32_t h = get_le32(rec + RM_SUB_BUF);
  RmBuf* b = g_bufs.find(h);
  g_bufs.release(h);
  sr->arb_mod = 0;
  if (!fm_del(sr)) checkstat(sr->arb_stat, text, kModule, line);
  return b;
}

// A window's sub-buffer file with the sub-buffers left in it goes.
void drop_sub_file(RmWnd* w, const char* text, int line) {
  // Destroying a sub-buffer drops the files of its own windows too, so nested windows go by
  // recursion. Only the caller's copy of the window gets sub 0; the stored record keeps the old
  // handle, so callers then delete that record or the whole file.
  ARB* sr = fm_arb_handles.find(w->sub);
  if (sr == nullptr) return;
  for (auto [no, h] : sub_bufs(sr)) {
    rm_destroy_buf(g_bufs.find(h));
    g_bufs.release(h);
  }
  fm_arb_handles.release(w->sub);
  w->sub = 0;
  close_file(sr, text, line);
}

void put_wnd_rec(RmBuf* b, const RmWnd& w, const char* text, int line) {
  uint8_t rec[RM_WND_SIZE];
  rm_put_wnd(rec, w);
  // The held read needed before a rewrite fills its record area. It goes into a second copy, so
  // that the old contents do not overwrite the new ones in rec.
  uint8_t old[RM_WND_SIZE];
  std::memcpy(old, rec, sizeof old);
  if (!rm_rec_get(b->wnd_arb, old, RM_WND_SIZE, true) || !rm_rec_put(b->wnd_arb, rec, RM_WND_SIZE, true))
    checkstat(b->wnd_arb->arb_stat, text, kModule, line);
}

// Every record of one of a buffer's files in key order; none without
// reading when its RmHeld bit is clear.
std::vector<std::vector<uint8_t>> held_records(const RmBuf* b, RmHeld which, ARB* a, uint16_t len) {
  if (a == nullptr || (b->held & which) == 0) return {};
  return all_records(a, len);
}

// These are copies of the window records. A change to one, such as its used count, reaches the
// file only through put_wnd_rec.
std::vector<RmWnd> windows_of(RmBuf* b) {
  std::vector<RmWnd> out;
  for (auto& r : held_records(b, RM_HELD_WNDS, b->wnd_arb, RM_WND_SIZE)) out.push_back(rm_get_wnd(r.data()));
  return out;
}

// The line records of a buffer in line order.
std::vector<std::vector<uint8_t>> lines_of(RmBuf* b) {
  // The record length follows from the buffer's width, so line records of buffers of different
  // widths cannot be exchanged as they are; merge_buf lays the text out anew.
  return held_records(b, RM_HELD_LINES, b->lines_arb, uint16_t(rm_line_size(b->buf_width)));
}

}  // namespace

HandleTable<RmBuf>& rm_buf_handles() { return g_bufs; }
HandleTable<uint8_t>& rm_snap_handles() { return g_snaps; }

// The caller puts the key fields into rec first; on success the record read replaces them. With
// hold set, the record can then be rewritten or deleted through the same handle.
int rm_rec_get(ARB* a, uint8_t* rec, uint16_t len, bool hold) {
  on_key0(a);
  at(a, rec, len, uint32_t(ARB_EXACT) | (hold ? uint32_t(ARB_HOLD) : 0u));
  return fm_read(a);
}

// Reads without copying: the result is the address the file manager leaves in arb_rec, not the
// caller's rec. Treat it as read only.
const uint8_t* rm_rec_view(ARB* a, uint8_t* rec, uint16_t len, bool hold, uint16_t* stored) {
  on_key0(a);
  at(a, rec, len, uint32_t(ARB_EXACT) | uint32_t(ARB_NO_COPY) | (hold ? uint32_t(ARB_HOLD) : 0u));
  const int ok = fm_read(a);
  const uint8_t* found = ok ? a->arb_rec : nullptr;
  *stored = ok ? a->arb_rlen : 0;
  // The handle is pointed back at the caller's area with ARB_NO_COPY off, so that it does not keep
  // the file manager's address. This resets arb_rlen, which is why the stored length is taken
  // before it.
  at(a, rec, len, a->arb_mod & ~uint32_t(ARB_NO_COPY));
  return found;
}

int rm_rec_start(ARB* a, uint8_t* rec, uint16_t len) {
  on_key0(a);
  at(a, rec, len, 0);
  return fm_start(a);
}

// Goes on from where rm_rec_start or an earlier call left the handle; the first call after a start
// gives the first record. Another keyed read on the same handle in between would move that place.
int rm_rec_next(ARB* a, uint8_t* rec, uint16_t len) {
  at(a, rec, len, 0);
  return fm_rdnxt(a);
}

// A rewrite replaces the record last read with a hold, so rm_rec_get with hold must come first;
// otherwise a new record is added.
int rm_rec_put(ARB* a, uint8_t* rec, uint16_t len, bool rewrite) {
  at(a, rec, len, 0);
  return rewrite ? fm_rewrite(a) : fm_write(a);
}

// A stored span takes 12 bytes: attribute at 0, start at 4, length at 6, colour at 8 and three
// zero bytes. rm_get_span reads the same offsets, so the two must change together.
void rm_put_span(uint8_t* to, const PlbSpan& span) {
  put_le32(to, span.attr);
  put_le16(to + 4, span.start);
  put_le16(to + 6, span.len);
  to[8] = span.colour;
  std::memset(to + 9, 0, 3);
}

PlbSpan rm_get_span(const uint8_t* from) {
  return PlbSpan{get_le32(from), get_le16(from + 4), get_le16(from + 6), from[8], {}};
}

void rm_put_wnd(uint8_t* rec, const RmWnd& w) {
  std::memset(rec, 0, RM_WND_SIZE);
  put_le16(rec + RM_WND_ID, w.id);
  rec[RM_WND_KIND] = w.kind;
  // The order of this list is the record layout: entry i goes to RM_WND_ROWS + 4 * i, so count,
  // the seventh, lands 24 bytes after rows. rm_get_wnd reads by the named offsets, and a
  // reordering here would mix up its fields.
  const int32_t words[] = {w.rows, w.cols, w.cell_rows, w.cell_cols, w.across, w.down, w.count};
  for (size_t i = 0; i < std::size(words); ++i) put_le32(rec + RM_WND_ROWS + 4 * i, uint32_t(words[i]));
  put_le16(rec + RM_WND_USED, w.used);
  const int32_t place[] = {w.start_line, w.start_col, w.cur_line, w.cur_col};
  for (size_t i = 0; i < std::size(place); ++i) put_le32(rec + RM_WND_START_LINE + 4 * i, uint32_t(place[i]));
  put_le32(rec + RM_WND_SUB, w.sub);
}

RmWnd rm_get_wnd(const uint8_t* rec) {
  auto i32 = [rec](size_t off) { return int32_t(get_le32(rec + off)); };
  RmWnd w;
  w.id = get_le16(rec + RM_WND_ID);
  w.kind = rec[RM_WND_KIND];
  w.rows = i32(RM_WND_ROWS);
  w.cols = i32(RM_WND_COLS);
  w.cell_rows = i32(RM_WND_CELL_ROWS);
  w.cell_cols = i32(RM_WND_CELL_COLS);
  w.across = i32(RM_WND_ACROSS);
  w.down = i32(RM_WND_DOWN);
  w.count = i32(RM_WND_COUNT);
  w.used = get_le16(rec + RM_WND_USED);
  w.start_line = i32(RM_WND_START_LINE);
  w.start_col = i32(RM_WND_START_COL);
  w.cur_line = i32(RM_WND_CUR_LINE);
  w.cur_col = i32(RM_WND_CUR_COL);
  w.sub = get_le32(rec + RM_WND_SUB);
  return w;
}

// Makes an indexed memory file with a path of its own, so several files with the same code can
// exist at once. Null on failure; the caller decides what that means.
ARB* rm_work_file(uint32_t scope, const char* code, uint16_t rlen, uint8_t var, KDB* kdb, uint8_t nkey) {
  FDB f;
  INIT_FDB(&f, FI_KIND_MEM, rlen, var, kdb, nkey);
  f.fdb_org = FI_ORG_INDEXED;
  INIT_UNIQUE_PATH(&f, "RM", code, PATH_TYPE_DATA);
  if (!FM_CREATE(&f, scope, 100, kWorkFileOpt, kAccess, kAccess)) return nullptr;
  return f.fdb_arb;
}

ARB* rm_create_owdgt_arb(uint32_t scope) {
  return keyed_file(scope, "SC", RW_SIZE, 0, 1, {{RW_GROUP, 2}, {RW_ROW, 4}, {RW_COL, 4}, {RW_IMG, 2}});
}

RmBuf* rm_new_buf(rpt_blk* rpt, uint16_t width) {
  // One block holds the buffer, its extents and its work line, so a single mm_free releases all
  // three. Width 80 needs 81 extents, since columns are indexed from 1 and entry 0 stays unused.
  const size_t size = sizeof(RmBuf) + sizeof(uint32_t) * (size_t(width) + 1) + rm_line_size(width);
  auto* mem = static_cast<uint8_t*>(mm_alloc(rpt->pool, size));
  std::memset(mem, 0, size);
  auto* b = reinterpret_cast<RmBuf*>(mem);
  b->extents = reinterpret_cast<uint32_t*>(mem + sizeof(RmBuf));
  b->work = mem + sizeof(RmBuf) + sizeof(uint32_t) * (size_t(width) + 1);
  b->buf_width = width;
  // Window numbers start at 1 because wnd_fill refuses id 0.
  b->wnd_cnt = 1;
  put_le32(b->region + RW_KIND, 0xFFFFFFFFu);
  rm_reset_buf(b, 0, 0);
  b->chr_arb = keyed_file(rpt->scope, "BC", RM_CHR_SIZE, 0, 1, {{RM_CHR_LINE, 4}});
  b->lines_arb = keyed_file(rpt->scope, "BL", uint16_t(rm_line_size(width)), 1, 0, {{RM_LINE_NO, 4}});
  b->wnd_arb = keyed_file(rpt->scope, "SC", RM_WND_SIZE, 0, 0, {{RM_WND_ID, 2}});
  b->wdgt_arb = rm_create_owdgt_arb(rpt->scope);
  // rm_destroy_buf skips null handles, so it can clear up a buffer for which only some of the
  // files were made.
  if (b->chr_arb == nullptr || b->lines_arb == nullptr || b->wnd_arb == nullptr || b->wdgt_arb == nullptr) {
    rm_destroy_buf(b);
    return nullptr;
  }
  return b;
}

// Pushes a buffer on the report's stack. The stack is a ring: cur_buf is the base, base->below the
// top and top->next the base again. Separately, `spare` links each buffer to the one built above
// it and outlives a pop, so a later push reuses its files.
int rm_start(rpt_blk* rpt, void*) {
  RmBuf* base = rpt->cur_buf;
  RmBuf* top = base != nullptr ? base->below : nullptr;
  // 1. The spare above the top, with its number.
  if (top != nullptr && top->spare != nullptr) {
    RmBuf* s = top->spare;
    s->below = top;
    s->next = base;
    top->next = s;
    base->below = s;
    return 1;
  }
  // 2. and 3. A new buffer with its files.
  RmBuf* b = rm_new_buf(rpt, rpt->line_width);
  if (b == nullptr) {
    rpt->status = RPT_CREATE_FAILED;
    return 0;
  }
  // With only buffer 0 present, top and base are the same buffer: the new one gets number 1, and
  // both its links and both of the base's links to the ring's neighbour lead between the two.
  if (base != nullptr) {
    b->buf_id = uint16_t(top->buf_id + 1);
    b->below = top;
    b->next = base;
    top->next = b;
    top->spare = b;
    base->below = b;
  } else {
    b->buf_id = 0;
    b->below = b->next = b;
    rpt->cur_buf = b;
  }
  return 1;
}

// Works in three steps of depth: 0,0 clears only the counters and extents, 1,0 also the lines,
// characteristics and widgets, 1,1 the windows as well. Windows without lines is refused before
// anything changes.
void rm_reset_buf(RmBuf* buf, int lines, int windows) {
  if (windows && !lines) {
    os_fault(kModule, __LINE__, "rm_reset_buf - invalid parameters");
    return;
  }
  if (lines) {
    if (buf->held & RM_HELD_LINES) empty_file(buf->lines_arb, "reset_buf - can't delete all lines", __LINE__);
    if (buf->held & RM_HELD_CHRS) empty_file(buf->chr_arb, "reset_buf - can't delete all chrs", __LINE__);
    if (buf->held & RM_HELD_WDGTS) {
      // The snapshot texts are freed while the records still exist, since nothing else holds their
      // handles. The sub-buffers of windows below follow the same order.
      for (auto& w : held_records(buf, RM_HELD_WDGTS, buf->wdgt_arb, RW_SIZE)) free_snap(w.data());
      empty_file(buf->wdgt_arb, "reset_buf - can't delete all widgets", __LINE__);
    }
    // The held bits say which files may contain records. The rm_add_ functions and wnd_fill set
    // them; a writer that bypassed those would have its records ignored by held_records.
    buf->held &= uint8_t(~(RM_HELD_LINES | RM_HELD_CHRS | RM_HELD_WDGTS));
    put_le32(buf->region + RW_KIND, 0xFFFFFFFFu);
  }
  if (windows) {
    if (buf->held & RM_HELD_WNDS) {
      for (RmWnd& w : windows_of(buf)) drop_sub_file(&w, "reset_buf - can't close sub-buffers", __LINE__);
      empty_file(buf->wnd_arb, "reset_buf - can't delete all windows", __LINE__);
    }
    buf->held &= uint8_t(~RM_HELD_WNDS);
    buf->wnd_cnt = 1;
  }
  buf->buf_last_line = 0;
  buf->buf_line_b4 = 0;
  std::memset(buf->extents, 0, sizeof(uint32_t) * (size_t(buf->buf_width) + 1));
}

void rm_add_line(RmBuf* buf, uint8_t* line) {
  buf->held |= RM_HELD_LINES;
  if (!rm_rec_put(buf->lines_arb, line, uint16_t(rm_line_size(buf->buf_width)), false))
    checkstat(buf->lines_arb->arb_stat, "buf line write failed", kModule, __LINE__);
}

// Unlike rm_add_line, this returns the result of the write, and the caller must check it;
// rm_add_wdgt does the same.
int rm_add_chr(RmBuf* buf, uint8_t* chr) {
  buf->held |= RM_HELD_CHRS;
  return rm_rec_put(buf->chr_arb, chr, RM_CHR_SIZE, false);
}

int rm_add_wdgt(RmBuf* buf, uint8_t* wdgt) {
  buf->held |= RM_HELD_WDGTS;
  return rm_rec_put(buf->wdgt_arb, wdgt, RW_SIZE, false);
}

// Walks up the ring from the base and stops on coming back to it. Only buffers now on the stack
// are found, not spares that were popped.
RmBuf* rm_find_buf(const rpt_blk* rpt, uint32_t number) {
  RmBuf* base = rpt->cur_buf;
  if (base == nullptr) return nullptr;
  RmBuf* b = base;
  do {
    if (b->buf_id == number) return b;
    b = b->next;
  } while (b != base);
  return nullptr;
}

void merge_buf(rpt_blk* rpt, RmBuf* src, RmBuf* dst, uint16_t c0, uint32_t l0, uint8_t* work, int with_windows) {
  if (c0 == 0) {
    os_fault(kModule, __LINE__, "merge_buf() - invalid start_col");
    return;
  }
  if (alog_logging(rm_log(), 4)) {
    rm_dump_buf(dst, "merge_buf - dst buf");
    rm_dump_buf(src, "merge_buf - src buf");
  }
  const uint16_t sw = src->buf_width, dw = dst->buf_width;
  const uint16_t dlen = uint16_t(rm_line_size(dw));
  // The spans kept at the destination's width, per source line.
  std::vector<std::vector<uint8_t>> chrs;
  std::vector<std::pair<uint32_t, uint32_t>> kept;  // source line, spans kept
  for (auto& c : held_records(src, RM_HELD_CHRS, src->chr_arb, RM_CHR_SIZE)) {
    PlbSpan span = rm_get_span(c.data() + RM_CHR_SPAN);
    const uint32_t start = uint32_t(span.start) + c0 - 1;
    // A span that starts right of the destination is dropped here, before it is counted, so that
    // each line's span count matches the characteristics written later.
    if (start > dw) continue;
    span.start = uint16_t(start);
    // Cuts the span at the right edge: start 70 and length 20 in a width of 80 leave 80 - 70 + 1 =
    // 11 columns.
    span.len = uint16_t(std::min<uint32_t>(span.len, dw - start + 1));
    const uint32_t line = get_le32(c.data() + RM_CHR_LINE);
    put_le32(c.data() + RM_CHR_LINE, line + l0 - 1);
    rm_put_span(c.data() + RM_CHR_SPAN, span);
    chrs.push_back(c);
    // Comparing with the last entry is enough to group the spans, because the records arrive in
    // line order.
    if (kept.empty() || kept.back().first != line) kept.emplace_back(line, 0);
    ++kept.back().second;
  }
  auto spans_of = [&kept](uint32_t line) {
    for (auto& k : kept)
      if (k.first == line) return k.second;
    return uint32_t(0);
  };
  // 1. The lines.
  for (auto& s : lines_of(src)) {
    const uint32_t n = get_le32(s.data() + RM_LINE_NO);
    // The records come in line order, so the first one past the last line ends the loop.
    if (n > src->buf_last_line) break;
    const char* stext = reinterpret_cast<const char*>(s.data() + RM_LINE_TEXT);
    std::memset(work, 0, dlen);
    put_le32(work + RM_LINE_NO, l0 + n - 1);
    if (!rm_rec_get(dst->lines_arb, work, dlen, true)) {
      put_le32(work + RM_LINE_NO, l0 + n - 1);
      put_le32(work + RM_LINE_SPANS, spans_of(n));
      work[RM_LINE_PRINTED] = s[RM_LINE_PRINTED];
      work[RM_LINE_KEEP] = s[RM_LINE_KEEP];
      work[RM_LINE_BYTE] = 0;
      char* t = reinterpret_cast<char*>(work + RM_LINE_TEXT);
      std::memset(t, ' ', dw);
      if (c0 <= dw) std::memcpy(t + c0 - 1, stext, std::min<size_t>(sw, dw - c0 + 1));
      rm_add_line(dst, work);
    } else {
      // The destination already has this line, so the spans add up and it counts as not printed.
      // It stays a kept line only when both lines were.
      put_le32(work + RM_LINE_SPANS, get_le32(work + RM_LINE_SPANS) + spans_of(n));
      work[RM_LINE_PRINTED] = 0;
      work[RM_LINE_KEEP] = work[RM_LINE_KEEP] == 1 && s[RM_LINE_KEEP] == 1 ? 1 : 0;
      char* t = reinterpret_cast<char*>(work + RM_LINE_TEXT);
      for (uint32_t k = 1; k <= sw && c0 + k - 1 <= dw; ++k)
        if (src->extents[k] >= n) t[c0 + k - 2] = stext[k - 1];
      if (!rm_rec_put(dst->lines_arb, work, dlen, true))
        checkstat(dst->lines_arb->arb_stat, "merge_buf - line rewrite failed", kModule, __LINE__);
    }
  }
  // 2. The characteristics.
  for (auto& c : chrs)
    if (!rm_add_chr(dst, c.data())) checkstat(dst->chr_arb->arb_stat, "merge_buf - chr write failed", kModule, __LINE__);
  // 3. The widgets, their snapshot texts copied into the report's pool.
  for (auto& w : held_records(src, RM_HELD_WDGTS, src->wdgt_arb, RW_SIZE)) {
    put_le32(w.data() + RW_ROW, get_le32(w.data() + RW_ROW) + l0 - 1);
    put_le32(w.data() + RW_COL, get_le32(w.data() + RW_COL) + c0 - 1);
    // The widget needs copies of its own, because the reset of src below frees the texts its
    // records name.
    put_le32(w.data() + RW_SNAP, rm_snap_copy(rpt, get_le32(w.data() + RW_SNAP), get_le32(w.data() + RW_SNAP_LEN)));
    put_le32(w.data() + RW_ITEM, rm_snap_copy(rpt, get_le32(w.data() + RW_ITEM), kCitmSize));
    if (!rm_add_wdgt(dst, w.data()))
      checkstat(dst->wdgt_arb->arb_stat, "can't write to dst wdgt buf in merge", kModule, __LINE__);
  }
  // 4. The extents.
  for (uint32_t k = 1; k <= sw && c0 + k - 1 <= dw; ++k)
    if (src->extents[k] != 0) dst->extents[c0 + k - 1] = l0 + src->buf_last_line - 1;
  // 5. The source empties.
  const uint32_t last = l0 + src->buf_last_line - 1;
  // The reset sets the source's last line to 0, so `last` has to be worked out before it.
  rm_reset_buf(src, 1, with_windows);
  dst->buf_last_line = std::max(dst->buf_last_line, last);
  if (alog_logging(rm_log(), 4)) rm_dump_buf(dst, "merge_buf - result");
}

// Empties the buffers above `number` into it, from the top down. With a spare, only that buffer is
// emptied: it is linked in directly above `number` for the duration, and the real stack comes back
// at the end. With detach the spare is destroyed, and the caller must not use it again.
int rm_empty(rpt_blk* rpt, uint32_t number, RmBuf* spare, int flush, int detach) {
  if (rpt == nullptr) return 0;  // a process without a report empties nothing
  RmBuf* base = rpt->cur_buf;
  RmBuf* top = base != nullptr ? base->below : nullptr;
  if (top == nullptr || number > top->buf_id) {
    rpt->status = RPT_NO_BUFFER;
    return 0;
  }
  RmBuf* n = rm_find_buf(rpt, number);
  RmBuf* n_next = n->next;
  const bool pushed = spare != nullptr;
  // Both directions of the ring are relinked, since rm_detach finds the spare by its number
  // through rm_find_buf, which follows next.
  if (pushed) {
    spare->buf_id = uint16_t(number + 1);
    spare->below = n;
    spare->next = base;
    n->next = spare;
    base->below = spare;
  }
  for (RmBuf* b = base->below; b != n && b->buf_id > number;) {
    // 1. The buffer's downward windows.
    for (RmWnd& w : windows_of(b)) {
      // Sub-buffers still waiting in a downward window must be laid into this buffer before it is
      // itself laid into the one below, or their text would be missing there.
      if (w.kind != RM_WND_DOWNWARDS) continue;
      if (detach) {
        rm_detach(rpt, b->buf_id, w.id);
      } else {
        while (!rm_flush_reg(rpt, b, &w, b->work)) {
        }
      }
    }
    // 2. Where it goes in the buffer below.
    RmBuf* lower = b->below;
    uint32_t start = 0;
    if (b->buf_last_line != 0) {
      const uint16_t both = std::min(b->buf_width, lower->buf_width);
      for (uint32_t c = 1; c <= both; ++c)
        if (b->extents[c] != 0) start = std::max(start, lower->extents[c]);
    }
    if (lower->buf_last_line != 0) {
      start += b->buf_line_b4;
    } else {
      // Lines before the block have no meaning at the top of an empty buffer, so they are handed
      // on and count when the lower buffer is itself laid down.
      add_b4(&lower->buf_line_b4, b->buf_line_b4);
    }
    // 3. Laid into it.
    merge_buf(rpt, b, lower, 1, start + 1, lower->work, 0);
    // 4. Left off the stack.
    if (detach) {
      if (b == spare) {
        rm_destroy_buf(b);
        spare = nullptr;
      } else {
        // The popped buffer stays reachable through the lower buffer's spare link, and rm_start
        // takes it up again.
        rm_reset_buf(b, 1, 1);
      }
      base->below = lower;
      lower->next = base;
    }
    b = lower;
  }
  if (pushed) {
    // Puts back the links saved at the start, whether or not the loop already took the spare out.
    base->below = top;
    n->next = n_next;
  }
  if (flush)
    for (RmWnd& w : windows_of(n))
      if (w.kind == RM_WND_DOWNWARDS)
        while (!rm_flush_reg(rpt, n, &w, n->work)) {
        }
  return 1;
}

// Lays a downward window's waiting sub-buffers into its buffer, at most `down` rows of cells in
// one call. 1 ends the caller's loop, 0 asks for another call. The caller's copy of the window and
// its record both get the new used count.
int rm_flush_reg(rpt_blk* rpt, RmBuf* buf, RmWnd* wnd, uint8_t* work) {
  ARB* sr = fm_arb_handles.find(wnd->sub);
  if (sr == nullptr) {
    os_fault(kModule, __LINE__, "flush - window has no sub-buffer file");
    return 1;
  }
  uint32_t skipped = 0;
  for (int32_t r = 1; r <= wnd->down; ++r) {
    // 1. The first cell of the row.
    RmBuf* sb = take_sub(sr, uint16_t(r), "flush delete", __LINE__);
    if (sb == nullptr) {
      wnd->used = 0;
      put_wnd_rec(buf, *wnd, "flush", __LINE__);
      return 1;
    }
    // 2. Below what the window's columns (the first row: the cell's) hold.
    const uint32_t to = r == 1 ? sb->buf_width : uint32_t(sb->buf_width) * uint32_t(std::max(wnd->across, 0));
    uint32_t start = highest_extent(buf, 1, to) + 1;
    if (buf->buf_last_line != 0) {
      start += sb->buf_line_b4;
    } else {
      add_b4(&buf->buf_line_b4, sb->buf_line_b4);
    }
    merge_buf(rpt, sb, buf, 1, start, work, 1);
    rm_destroy_buf(sb);
    // 3. The other cells of the row, at the same line.
    uint32_t col = 1;
    for (int32_t j = 2; j <= wnd->across; ++j) {
      col += uint32_t(wnd->cell_cols);
      // A cell whose columns already reach the row's start line is passed over, so nothing is
      // overprinted. Counting it in `skipped` offers its sub-buffer to the next cell: with one
      // row, if cell 2 is blocked, cell 3 looks for number 1 + 2 - 1 = 2.
      if (highest_extent(buf, col, col + uint32_t(wnd->cell_cols) - 1) >= start) {
        ++skipped;
        continue;
      }
      // Sub-buffers are numbered down the columns: with two rows, the third cell of row 1 is
      // number 1 + 2 * 2 = 5.
      const int64_t no = int64_t(r) + int64_t(j - 1) * wnd->down - skipped;
      if (no < 0 || no > 0xFFFF) continue;
      if (RmBuf* cell = take_sub(sr, uint16_t(no), "flush - buffer delete", __LINE__)) {
        merge_buf(rpt, cell, buf, uint16_t(std::min<uint32_t>(col, 0xFFFF)), start, work, 1);
        rm_destroy_buf(cell);
      }
    }
  }
  // The sub-buffers left, renumbered from 0 in key order.
  const auto left = sub_bufs(sr);
  uint16_t no = 0;
  for (auto [old, h] : left) {
    uint8_t rec[RM_SUB_SIZE] = {};
    put_le16(rec + RM_SUB_ID, old);
    if (!rm_rec_get(sr, rec, RM_SUB_SIZE, true)) checkstat(sr->arb_stat, "flush", kModule, __LINE__);
    sr->arb_mod = 0;
    if (!fm_del(sr)) checkstat(sr->arb_stat, "flush", kModule, __LINE__);
    if (RmBuf* sub = g_bufs.find(h)) sub->buf_id = no;
    put_le16(rec + RM_SUB_ID, no++);
    put_le32(rec + RM_SUB_BUF, h);
    if (!rm_rec_put(sr, rec, RM_SUB_SIZE, false)) checkstat(sr->arb_stat, "flush", kModule, __LINE__);
  }
  wnd->used = uint16_t(left.size());
  put_wnd_rec(buf, *wnd, "flush", __LINE__);
  return left.empty() ? 1 : 0;
}

int wnd_fill(rpt_blk* rpt, RmBuf* buf, RmWnd* w) {
  // The sizes are checked before the divisions below, which a cell size of 0 would break.
  const char* bad = w->id == 0            ? "wnd_fill - bad window id"
                    : w->cell_rows <= 0   ? "wnd_fill - bad row size"
                    : w->cell_cols <= 0   ? "wnd_fill - bad col size"
                    : w->rows <= 0        ? "wnd_fill - bad max row"
                    : w->cols <= 0        ? "wnd_fill - bad max col"
                    : w->kind < RM_WND_DOWNWARDS || w->kind > RM_WND_WRAP ? "wnd_fill - bad scroll type"
                                                                             : nullptr;
  if (bad != nullptr) {
    os_fault(kModule, __LINE__, "%s", bad);
    return 0;
  }
  // Only whole cells count: 80 columns with cells of 25 give 3 across, and 10 rows with cells of 3
  // give 3 down, so count is 9.
  w->across = w->cols / w->cell_cols;
  w->down = w->rows / w->cell_rows;
  w->count = w->across * w->down;
  w->used = 0;
  w->start_line = w->start_col = w->cur_line = w->cur_col = 0;
  w->sub = 0;
  if (w->kind == RM_WND_DOWNWARDS) {
    ARB* sr = sub_buf_file(rpt->scope);
    if (sr == nullptr) {
      os_fault(kModule, __LINE__, "wnd_fill - create failed");
      return 0;
    }
    w->sub = fm_arb_handles.put(sr);
  }
  uint8_t rec[RM_WND_SIZE];
  rm_put_wnd(rec, *w);
  buf->held |= RM_HELD_WNDS;
  if (!rm_rec_put(buf->wnd_arb, rec, RM_WND_SIZE, false)) {
    os_fault(kModule, __LINE__, "wnd_fill - buf write failed");
    // No record names the new sub-buffer file, so it has to be closed here or nothing could reach
    // it.
    drop_sub_file(w, "wnd_fill - create failed", __LINE__);
    return 0;
  }
  return 1;
}

int rm_attach(rpt_blk* rpt, uint32_t number, RmWnd* w) {
  RmBuf* b = rm_find_buf(rpt, number);
  if (b == nullptr) {
    os_fault(kModule, __LINE__, "attach - no buffer %u", unsigned(number));
    return 0;
  }
  // The number is used up even when wnd_fill fails. Numbering begins again at 1 only when the
  // buffer is reset with its windows.
  w->id = uint16_t(b->wnd_cnt++);
  return wnd_fill(rpt, b, w);
}

void rm_detach(rpt_blk* rpt, uint32_t number, uint16_t wnd_id) {
  RmBuf* b = rm_find_buf(rpt, number);
  uint8_t rec[RM_WND_SIZE] = {};
  put_le16(rec + RM_WND_ID, wnd_id);
  if (b == nullptr || !rm_rec_get(b->wnd_arb, rec, RM_WND_SIZE, false)) {
    os_fault(kModule, __LINE__, "attach - Window read failed");
    return;
  }
  RmWnd w = rm_get_wnd(rec);
  if (w.kind == RM_WND_DOWNWARDS) {
    while (!rm_flush_reg(rpt, b, &w, b->work)) {
    }
    // Closing the file comes after the flush, as any sub-buffer still in it is destroyed with it.
    drop_sub_file(&w, "detach", __LINE__);
  }
  // The record is read again, now with a hold, because the first read took none and the flush has
  // rewritten the record since. The delete needs it held.
  if (!rm_rec_get(b->wnd_arb, rec, RM_WND_SIZE, true)) checkstat(b->wnd_arb->arb_stat, "detach", kModule, __LINE__);
  b->wnd_arb->arb_mod = 0;
  if (!fm_del(b->wnd_arb)) checkstat(b->wnd_arb->arb_stat, "detach", kModule, __LINE__);
}

// Hands the sub-buffer over to the window under number `no`, which must not be in use, as the
// file's key allows no duplicates. If the window has no file, the buffer stays with the caller.
// The window's used count is left to the caller too.
void rm_put_sub_buf(const RmWnd& w, uint16_t no, RmBuf* sub) {
  ARB* sr = fm_arb_handles.find(w.sub);
  if (sr == nullptr) {
    os_fault(kModule, __LINE__, "window %u has no sub-buffer file", unsigned(w.id));
    return;
  }
  uint8_t rec[RM_SUB_SIZE] = {};
  put_le16(rec + RM_SUB_ID, no);
  sub->buf_id = no;
  put_le32(rec + RM_SUB_BUF, g_bufs.put(sub));
  if (!rm_rec_put(sr, rec, RM_SUB_SIZE, false)) checkstat(sr->arb_stat, "sub-buffer write failed", kModule, __LINE__);
}

// Does not unlink the buffer from the stack or release a handle to it; callers see to both.
// Windows and widget texts go before the files close, because only the records in those files name
// them.
void rm_destroy_buf(RmBuf* buf) {
  if (buf == nullptr) return;
  if (buf->wnd_arb != nullptr)
    for (RmWnd& w : windows_of(buf)) drop_sub_file(&w, "destroy - can't close sub-buffers", __LINE__);
  if (buf->wdgt_arb != nullptr)
    for (auto& w : all_records(buf->wdgt_arb, RW_SIZE)) free_snap(w.data());
  close_file(buf->chr_arb, "destroy - can't close chr file", __LINE__);
  close_file(buf->lines_arb, "destroy - can't close line file", __LINE__);
  close_file(buf->wnd_arb, "destroy - can't close window file", __LINE__);
  close_file(buf->wdgt_arb, "destroy - can't close widget file", __LINE__);
  mm_free(buf);
}

void rm_destroy_stack(RmBuf* base) {
  while (base != nullptr) {
    // Follows spare rather than next, so buffers that were popped but kept are destroyed as well.
    // The link is read first, since the buffer's memory is gone after the next call.
    RmBuf* up = base->spare;
    rm_destroy_buf(base);
    base = up;
  }
}

void rm_dump_buf(RmBuf* buf, const char* title) {
  AlogChannel* log = rm_log();
  if (!alog_logging(log, 2)) return;
  alog_log(log, 2, "%s (call_cnt %d)\n", title, ++g_dump_calls);
  alog_log(log, 2, "  buf_id        = %d\n", int(buf->buf_id));
  alog_log(log, 2, "  buf_line_b4   = %d\n", int(buf->buf_line_b4));
  alog_log(log, 2, "  buf_width     = %d\n", int(buf->buf_width));
  alog_log(log, 2, "  buf_last_line = %d\n", int(buf->buf_last_line));
  // Serves as both width and precision in the line format, so exactly one line's text is printed
  // without relying on a terminator.
  const int w = buf->buf_width;
  for (auto& l : lines_of(buf))
    alog_log(log, 2, "%02d[%d:%c] %*.*s\n", int(get_le32(l.data() + RM_LINE_NO)), int(l[RM_LINE_KEEP]),
             l[RM_LINE_PRINTED] ? 'T' : 'F', w, w, reinterpret_cast<const char*>(l.data() + RM_LINE_TEXT));
}

std::vector<std::vector<uint8_t>> rm_all_records(ARB* a, uint16_t len) { return all_records(a, len); }

// Gives the copy a handle of its own, or 0 when the source handle names nothing. The source must
// have at least len bytes; a length of 0 still allocates one byte, so an empty text keeps a valid
// handle.
uint32_t rm_snap_copy(rpt_blk* rpt, uint32_t handle, uint32_t len) {
  const uint8_t* from = g_snaps.find(handle);
  if (from == nullptr) return 0;
  auto* copy = static_cast<uint8_t*>(mm_alloc(rpt->pool, std::max<uint32_t>(len, 1)));
  std::memcpy(copy, from, len);
  return g_snaps.put(copy);
}

void rm_free_wdgt_refs(uint8_t* wdgt) {
  for (size_t at : {size_t(RW_SNAP), size_t(RW_ITEM)}) {
    const uint32_t h = get_le32(wdgt + at);
    if (h == 0) continue;
    if (uint8_t* bytes = g_snaps.find(h)) mm_free(bytes);
    g_snaps.release(h);
    // Zeroing the handle makes a second call on the same bytes harmless. It changes only the
    // caller's copy, so the stored record must then be deleted or rewritten.
    put_le32(wdgt + at, 0);
  }
}

