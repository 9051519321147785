// The rectangles of a surface (wm1.h): cutting a window in, uncovering what
// it hid when it leaves, normalising the visible rectangles into bands of
// one height and merging neighbours of one owner.
//
// The RECT work file is read in snapshots (a key's records into a vector)
// and changed record by record, so no scan runs over a record it changed.
// Edges, not sizes, carry the arithmetic: an edge of 2147483647 is
// unbounded and its size is 2147483647 too (Rect::fix_sizes).
#include <algorithm>
#include <climits>

#include "filemgr/filemgr.h"
#include "foundation/foundation.h"
#include "screen/internal/wm1.h"
#include "screen/internal/wm1_files.h"

namespace wm {

namespace {

// Keeps a surface's RECT file as a tiling in which a rectangle with obscured 0 is visible and any
// other value is the handle of the window that hides it. Key 0 orders the records by owner and key
// 1 by obscured, each followed by top and left. make_rect splits what a new window covers and adds
// the window's own rectangle; uncover_rect passes on what a leaving window hid. Both end by
// restoring even bands, make_rect through limit_rect and uncover_rect through merge_rect, which
// itself finishes with limit_rect.
int op(int (*f)(ARB*), ARB* a, uint8_t* rec, uint8_t key, uint32_t mod) {
  return wm_rec_op(f, a, rec, kRectSize, key, mod);
}

void fail(ARB* a, const char* text) { checkstat(a->arb_stat, text, KIVO_MODULE); }

// Takes r by value and recomputes its sizes, so callers only set edges and their copy stays as it
// was.
void put(Tsrf* s, Rect r, const char* text) {
  uint8_t b[kRectSize];
  r.fix_sizes();
  rect_put(b, r);
  if (!op(fm_write, s->rects, b, 0, 0)) fail(s->rects, text);
}

void del(Tsrf* s, const Rect& r, const char* text) {
  uint8_t b[kRectSize];
  rect_put(b, r);
  // The record is read with hold under its owner, top and left before the delete, which acts on
  // the held record.
  if (!op(fm_read, s->rects, b, 0, ARB_EXACT | ARB_HOLD) || !op(fm_del, s->rects, b, 0, 0)) fail(s->rects, text);
}

// Rewrites r in place (its owner, top and left unchanged).
void rewrite(Tsrf* s, Rect r, const char* text) {
  uint8_t b[kRectSize];
  r.fix_sizes();
  rect_put(b, r);
  // The hold read overwrites its buffer with the stored record, so it gets a copy; reading into b
  // would lose the new values.
  uint8_t old[kRectSize];
  std::copy(b, b + kRectSize, old);
  if (!op(fm_read, s->rects, old, 0, ARB_EXACT | ARB_HOLD) || !op(fm_rewrite, s->rects, b, 0, 0))
    fail(s->rects, text);
}

// The records of key `key` whose first segment equals `first`, in key order.
std::vector<Rect> scan(Tsrf* s, uint8_t key, uint32_t first, const char* text) {
  std::vector<Rect> out;
  Rect from;
  // Setting both fields lets one start record serve either key, and the lowest edges place it
  // before every record of that value.
  from.obscured = from.owner = first;
  from.top = from.left = from.bottom = from.right = INT32_MIN;
  uint8_t b[kRectSize];
  rect_put(b, from);
  if (!op(fm_start, s->rects, b, key, 0)) fail(s->rects, text);
  while (op(fm_rdnxt, s->rects, b, key, 0)) {
    Rect r = rect_get(b);
    // Records come in key order, so the first one with another value ends the group.
    if ((key == 0 ? r.owner : r.obscured) != first) break;
    out.push_back(r);
  }
  return out;
}

// The visible rectangle that begins at (top, left), if any.
bool visible_at(Tsrf* s, int32_t top, int32_t left, Rect* out) {
  Rect k;
  k.top = top;
  k.left = left;
  uint8_t b[kRectSize];
  rect_put(b, k);
  if (!op(fm_read, s->rects, b, 1, ARB_EXACT)) return false;
  *out = rect_get(b);
  return true;
}

UtPoint tl(const Rect& r) { return {r.top, r.left}; }
UtPoint br(const Rect& r) { return {r.bottom, r.right}; }
// Piece 0 is the overlap and pieces 1 to count are what is left around it. Owner, obscured and
// newly come from the source; the sizes are stale until put or rewrite corrects them.
Rect piece(const Rect& from, const UtSubdiv& d, uint32_t i) {
  Rect r = from;
  r.top = d.top_left[i].row;
  r.left = d.top_left[i].col;
  r.bottom = d.bottom_right[i].row;
  r.right = d.bottom_right[i].col;
  return r;
}
// Plain comparison also works for open edges, because unbounded is the largest value.
bool inside(const Rect& b, const Rect& a) {
  return b.top >= a.top && b.left >= a.left && b.bottom <= a.bottom && b.right <= a.right;
}
int32_t height(const Rect& r) { return r.bottom == kUnbounded ? kUnbounded : r.bottom - r.top + 1; }
int32_t band_bottom(int32_t row, int32_t h) { return h == kUnbounded ? kUnbounded : row + h - 1; }

// The bottom edge of the column of visible rectangles that starts with r:
// the ones directly below it of the same owner and width.
int32_t column_bottom(Tsrf* s, const Rect& r) {
  int32_t bottom = r.bottom;
  Rect below;
  // The unbounded test comes first, as bottom + 1 would overflow there.
  while (bottom != kUnbounded && visible_at(s, bottom + 1, r.left, &below) && below.owner == r.owner &&
         below.right == r.right)
    bottom = below.bottom;
  return bottom;
}

// Finds rectangles that begin on the row, not those that merely cross it. Each call reads the file
// again and so sees earlier changes.
std::vector<Rect> on_row(Tsrf* s, int32_t row) {
  std::vector<Rect> out;
  for (const Rect& r : rect_visible(s))
    if (r.top == row) out.push_back(r);
  return out;
}

}  // namespace

int rect_file_open(Tsrf* srf) {
  srf->rects = wm_create_work(INIT_RECT_FDB, com->com_gbl_scope, "wm_create_srf - bad srf");
  if (srf->rects == nullptr) return 0;
  // A new surface is one visible rectangle without an owner, from (1, 1) without end and marked as
  // new.
  Rect plane{0, 0, 1, 1, kUnbounded, kUnbounded, kUnbounded, kUnbounded, 1};
  put(srf, plane, "wm_create_srf - write");
  return 1;
}

void rect_file_close(Tsrf* srf) {
  if (srf->rects == nullptr) return;
  FM_CLOSE(srf->rects, ARB_CLOSE_SCRATCH);
  srf->rects = nullptr;
}

std::vector<Rect> rect_all(Tsrf* srf) {
  std::vector<Rect> out;
  uint8_t b[kRectSize] = {};
  if (!op(fm_start, srf->rects, b, 0, ARB_FIRST)) fail(srf->rects, "rect_all() - start");
  while (op(fm_rdnxt, srf->rects, b, 0, 0)) out.push_back(rect_get(b));
  return out;
}

std::vector<Rect> rect_visible(Tsrf* srf) { return scan(srf, 1, 0, "rect_visible() - start"); }

void make_rect(Twnd* w) {
  Tsrf* s = w->srf;
  Rect area;
  area.top = w->begin.row;
  area.left = w->begin.col;
  area.bottom = w->bottom_right.row;
  area.right = w->bottom_right.col;
  const UtPoint atl = tl(area), abr = br(area);
  for (const Rect& r : rect_visible(s)) {
    // The list is ordered by top, then left, so nothing after this point can reach the window. For
    // an area ending at (5, 20), a rectangle at (5, 21) ends the loop, while one at (3, 40) is
    // merely skipped.
    if (r.top > area.bottom || (r.top == area.bottom && r.left > area.right)) break;
    UtPoint rtl = tl(r), rbr = br(r);
    UtSubdiv d;
    if (!ut_subdiv(&atl, &abr, &rtl, &rbr, &d)) continue;
    // Nothing is left outside the window, so the whole rectangle becomes hidden and its record can
    // stay in place.
    if (d.count == 0) {
      Rect c = r;
      c.obscured = w->handle;
      rewrite(s, c, "make_rect - rewrite");
      continue;
    }
    // The old record goes first, because a piece can start at the same corner with the same owner
    // and so have the same key.
    del(s, r, "make_rect - delete");
    Rect over = piece(r, d, 0);
    over.obscured = w->handle;
    put(s, over, "make_rect() - write");
    for (uint32_t i = 1; i <= d.count; ++i) put(s, piece(r, d, i), "make_rect() - write");
  }
  Rect own = area;
  own.owner = w->handle;
  own.newly = 1;
  put(s, own, "make_rect() - write");
  limit_rect(s);
}

void uncover_rect(Twnd* w) {
  Tsrf* s = w->srf;
  for (const Rect& a : scan(s, 0, w->handle, "wm_detach - start")) {
    const UtPoint atl = tl(a), abr = br(a);
    // Scanned anew for each part of the window, since the previous pass may have replaced hidden
    // rectangles by smaller ones.
    for (const Rect& b : scan(s, 1, w->handle, "wm_detach - start")) {
      UtPoint btl = tl(b), bbr = br(b);
      UtSubdiv d;
      if (!ut_subdiv(&atl, &abr, &btl, &bbr, &d)) continue;
      Rect over = piece(b, d, 0);
      // The overlap inherits whatever covered the leaving window there: under a part hidden by
      // window 9 it is now hidden by 9, and under a visible part it shows and is marked as new.
      over.obscured = a.obscured;
      if (a.obscured == 0) over.newly = 1;
      if (inside(b, a)) {
        rewrite(s, over, "wm_detach  - write");
        continue;
      }
      del(s, b, "wm_detach - delete");
      // These pieces still name the leaving window and are dealt with when a later part of it
      // overlaps them.
      for (uint32_t i = 1; i <= d.count; ++i) put(s, piece(b, d, i), "wm_detach - write");
      put(s, over, "wm_detach() - write");
    }
    del(s, a, "wm_detach - delete");
  }
  merge_rect(s);
}

// Returns 0 when no visible rectangle begins on the row, leaving h alone; 1 when all have the
// least height; 2 when some must be cut or joined. Height is measured down the column, so a
// rectangle of 2 rows above a matching one of 4 counts as 6. Beside one of 3 rows, h is 3 and the
// result 2.
int min_height(Tsrf* srf, int32_t row, int32_t* h) {
  std::vector<Rect> band = on_row(srf, row);
  if (band.empty()) return 0;
  int32_t least = kUnbounded;
  for (const Rect& r : band) {
    const int32_t bottom = column_bottom(srf, r);
    least = std::min(least, bottom == kUnbounded ? kUnbounded : bottom - row + 1);
  }
  *h = least;
  for (const Rect& r : band)
    if (height(r) != least) return 2;
  return 1;
}

// Works downwards band by band. With a band of rows 1 to 3, a rectangle on rows 1 to 2 and its
// continuation on rows 3 to 6 are both deleted, then written again as rows 1 to 3 and 4 to 6.
void limit_rect(Tsrf* srf) {
  int32_t row = 1, h = 0;
  for (int r = min_height(srf, row, &h); r != 0; r = min_height(srf, row, &h)) {
    const int32_t bb = band_bottom(row, h);
    if (r == 2) {
      for (const Rect& first : on_row(srf, row)) {
        if (height(first) == h) continue;
        del(srf, first, "limit_rect() - bad delete");
        int32_t bottom = first.bottom;
        uint8_t newly = first.newly;
        Rect below;
        // min_height measured this column at least as deep as the band, so a matching rectangle is
        // expected below until bb is reached.
        while (bottom < bb) {
          if (!visible_at(srf, bottom + 1, first.left, &below)) {
            os_fault(KIVO_MODULE, __LINE__, "limit_rect() - bad read");
            return;
          }
          del(srf, below, "limit_rect() - bad delete");
          bottom = below.bottom;
          // A new mark on any absorbed part carries over to the cut and to the rest, so none is
          // lost.
          newly |= below.newly;
        }
        Rect cut = first;
        cut.bottom = bb;
        cut.newly = newly;
        put(srf, cut, "limit_rect() - bad write");
        if (bottom != bb) {
          Rect rest = first;
          rest.top = bb + 1;
          rest.bottom = bottom;
          rest.newly = newly;
          put(srf, rest, "limit_rect() - bad write");
        }
      }
    }
    // An unbounded band is the last one, and bb + 1 would overflow.
    if (bb == kUnbounded) break;
    row = bb + 1;
  }
}

void merge_rect(Tsrf* srf) {
  std::vector<Rect> vis = rect_visible(srf);
  for (size_t i = 0; i < vis.size();) {
    size_t j = i + 1;
    // Collects a run of side-by-side rectangles with one owner and one top; the order by top and
    // left makes them consecutive.
    while (j < vis.size() && vis[j].top == vis[i].top && vis[j].owner == vis[i].owner &&
           vis[j - 1].right != kUnbounded && vis[j].left == vis[j - 1].right + 1)
      ++j;
    if (j - i > 1) {
      // The run merges only down to its shortest member. Rows 1 to 3 in columns 1 to 10 beside
      // rows 1 to 5 in columns 11 to 20 give rows 1 to 3 across columns 1 to 20, with rows 4 to 5
      // left over in columns 11 to 20.
      int32_t bottom = kUnbounded;
      uint8_t newly = 0;
      for (size_t k = i; k < j; ++k) {
        bottom = std::min(bottom, vis[k].bottom);
        newly |= vis[k].newly;
      }
      for (size_t k = i; k < j; ++k) {
        del(srf, vis[k], "merge_rect() - delete");
        if (vis[k].bottom > bottom) {
          Rect rest = vis[k];
          rest.top = bottom + 1;
          put(srf, rest, "merge_rect() - write");
        }
      }
      // Has the key of the first member, so it is written only after the run is deleted.
      Rect merged = vis[i];
      merged.right = vis[j - 1].right;
      merged.bottom = bottom;
      merged.newly = newly;
      put(srf, merged, "merge_rect() - write");
    }
    i = j;
  }
  // Merging leaves overhangs and uneven heights, which this evens out.
  limit_rect(srf);
}

}  // namespace wm
