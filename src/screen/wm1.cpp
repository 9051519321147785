// The screen model's context, lists, conversions, surfaces and windows, and
// the release of a scope level (wm1.h).
#include "screen/internal/wm1.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "filemgr/filemgr.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "screen/internal/wm2_reg.h"
#include "screen/internal/wm2_wnd.h"
#include "screen/internal/wm1_state.h"

using namespace wm::wm1_state;


namespace wm {

namespace wm1_state {

// Creates, places, lists and frees the window manager's surfaces and windows around one shared
// context, `g_xwm`. A window starts in `new_twnd`, listed but on no surface; `wm_reattach` fixes
// its position, puts it on top of a surface and has it cut into the surface's rectangles, and
// `wm_detach` reverses that and can free it. Both context lists stay in ascending scope order,
// which `wm_clr_scope` relies on to release a level from the tail. A surface's rectangle file has
// to stay open until its last window is off.
Xwm g_xwm;

// Inserts elem into a list kept in ascending scope order: after the last
// element whose scope is not greater than its own.
template <class T>
void add_by_scope(T* elem, UtLink T::*link, UtList* head) {
  // Searches from the tail and passes only greater scopes, so equals keep creation order: adding
  // scope 2 to 1, 2, 2, 4 passes the 4 and lands after the second 2.
  T* after = static_cast<T*>(head->last);
  while (after != nullptr && after->scope > elem->scope) after = static_cast<T*>((after->*link).prev);
  UtLink* l = &(elem->*link);
  // Also taken for an empty list, where both pointers are null.
  if (after == head->last) {
    ut_add_to_lst_ex(elem, l, head, KIVO_MODULE, __LINE__);
  } else if (after != nullptr) {
    l->prev = after;
    l->next = nullptr;
    ut_add_to_lst_ex(elem, l, nullptr, KIVO_MODULE, __LINE__);
  } else {
    l->prev = nullptr;
    l->next = head->first;
    ut_add_to_lst_ex(elem, l, nullptr, KIVO_MODULE, __LINE__);
    // The call above was given no list head, so the new first element is recorded here by hand.
    head->first = elem;
  }
}

template <class T>
T* pool_new(MmPool* pool, const char* label, int line) {
  // Raw pool memory: the constructor runs by placement new below, so the object must end in
  // `pool_delete`, which runs the destructor before giving the block back.
  void* m = mm_dbg_alloc(pool, sizeof(T), KIVO_MODULE, line);
  mm_label(m, "%s", label);
  return new (m) T;
}

template <class T>
void pool_delete(T* t) {
  t->~T();
  mm_free(t);
}

// Takes the pointer by reference and nulls it, so a second call on the same field does nothing.
void close_scratch(ARB*& a, const char* fail) {
  if (a == nullptr) return;
  if (!FM_CLOSE(a, ARB_CLOSE_SCRATCH)) checkstat(a->arb_stat, fail, KIVO_MODULE);
  a = nullptr;
}

// Expects a window already off its surface, as `wm_detach` leaves it: only the context's list is
// unlinked here.
void free_wnd(Twnd* w) {
  release_wnd_content(w);
  release_regions(w);
  close_scratch(w->wdgts, "wm_detach() - close with scratch");
  ut_remove_from_lst_ex(w, &w->link, &g_xwm.windows, KIVO_MODULE, __LINE__);
  wnd_handles().release(w->handle);
  // Saved first because `w` is gone after `pool_delete`. The window block itself came from
  // `wm_pool()`; its own pool holds the blocks of its regions, so it is destroyed last.
  MmPool* pool = w->pool;
  pool_delete(w);
  mm_destroy_pool(pool);
}

}  // namespace

Xwm& xwm() { return g_xwm; }

// The tables are function statics, built on first use, so they don't depend on the initialisation
// order of other globals.
HandleTable<Tsrf>& srf_handles() {
  static HandleTable<Tsrf> t("TSRF");
  return t;
}
HandleTable<Twnd>& wnd_handles() {
  static HandleTable<Twnd> t("TWND");
  return t;
}
HandleTable<Treg>& reg_handles() {
  static HandleTable<Treg> t("TREG");
  return t;
}

void* list_first(const UtList* head) { return head != nullptr ? head->first : nullptr; }
void* list_last(const UtList* head) { return head != nullptr ? head->last : nullptr; }
void* list_next(const UtLink* link) { return link != nullptr ? link->next : nullptr; }
void* list_prev(const UtLink* link) { return link != nullptr ? link->prev : nullptr; }

// Takes the offset within the rectangle and adds it to the rectangle's place on the screen: row 7
// in one with top 5 shown at 2 gives 4.
void SRF_TO_PHY(Pos* out, const Pos& p, const Trect& r) {
  out->row = p.row - r.rect.top + r.scr_top;
  out->col = p.col - r.rect.left + r.scr_left;
}
// With an origin row of -3, logical row 5 shows at 2; `PHY_TO_LOG` is the exact inverse.
void LOG_TO_PHY(Pos* out, const Pos& p, const Tsrf* srf) {
  out->row = p.row + srf->origin.row;
  out->col = p.col + srf->origin.col;
}
void PHY_TO_LOG(Pos* out, const Pos& p, const Tsrf* srf) {
  out->row = p.row - srf->origin.row;
  out->col = p.col - srf->origin.col;
}

std::string wnd_pool_name(uint32_t handle) {
  char b[16];
  std::snprintf(b, sizeof b, " TW%08X", handle);
  return b;
}

// Asks for the pool with the global scope, not the scope of the surface or window that is put in
// it.
MmPool* wm_pool() { return mm_create_pool(g_xwm.pool_name.c_str(), com->com_gbl_scope, 0); }

// Allocates from the window's pool, with one blank per cell and one flag per row: 3 by 10 gives 30
// characters and 3 flags. The region isn't linked into the window's list here.
Treg* new_treg(Twnd* w, Pos size) {
  auto* g = pool_new<Treg>(w->pool, "treg_blk", __LINE__);
  g->wnd = w;
  g->size = size;
  g->text.assign(size_t(size.row) * size_t(size.col), ' ');
  g->flags.assign(size_t(size.row), kLineNew);
  g->handle = reg_handles().put(g);
  return g;
}

void free_treg(Treg* g) {
  reg_handles().release(g->handle);
  pool_delete(g);
}

Twnd* new_twnd(uint32_t scope, uint16_t across) {
  auto* w = pool_new<Twnd>(wm_pool(), "twnd_blk", __LINE__);
  w->scope = scope;
  w->mod = kModChanged;
  // At least one mark is kept, even for an `across` of 0.
  w->marks_old.assign(std::max<uint16_t>(across, 1), Pos{1, 1});
  w->marks_new = w->marks_old;
  w->handle = wnd_handles().put(w);
  // Needs the handle from the line before, since the pool's name is made from it.
  w->pool = mm_create_pool(wnd_pool_name(w->handle).c_str(), scope, 0);
  add_by_scope(w, &Twnd::link, &g_xwm.windows);
  return w;
}

Tsrf* wm_create_srf(int32_t rows, int32_t cols, uint32_t scope) {
  auto* s = pool_new<Tsrf>(wm_pool(), "tsrf_blk", __LINE__);
  s->rows = rows != 0 ? rows : int32_t(com->com_scr_rows) - 3;
  s->cols = cols != 0 ? cols : int32_t(com->com_scr_cols);
  s->scope = scope;
  s->mod = 1;
  s->handle = srf_handles().put(s);
  // The surface isn't listed until its file is open, so a failure has only the handle and the
  // block to undo.
  if (!rect_file_open(s)) {
    srf_handles().release(s->handle);
    pool_delete(s);
    os_fault(KIVO_MODULE, __LINE__, "wm_create_srf - bad srf");
    return nullptr;
  }
  add_by_scope(s, &Tsrf::link, &g_xwm.surfaces);
  return s;
}

void wm_destroy_srf(Tsrf* srf) {
  if (srf == nullptr) return os_fault(KIVO_MODULE, __LINE__, "wm_destroy_srf - bad srf");
  while (srf->windows.last != nullptr) wm_detach(static_cast<Twnd*>(srf->windows.last), true);
  if (com->com_cur_srf == srf->handle)
    com->com_cur_srf = 0;
  else if (com->com_cur_wnd == srf->handle)
    com->com_cur_wnd = 0;
  // Comes after the loop above, because detaching a window still uncovers rectangles in this file.
  rect_file_close(srf);
  ut_remove_from_lst_ex(srf, &srf->link, &g_xwm.surfaces, KIVO_MODULE, __LINE__);
  // The context's remembered surfaces are cleared before the block is freed, so they can't point
  // at it.
  if (g_xwm.last_phys == srf) g_xwm.last_phys = nullptr;
  if (g_xwm.last_log == srf) g_xwm.last_log = nullptr;
  srf_handles().release(srf->handle);
  pool_delete(srf);
}

Twnd* wm_new_wnd(Pos begin, Pos size, uint32_t scope, uint8_t scroll_type) {
  WndDef def;
  INIT_WND(&def, begin.row, begin.col, size.row, size.col, 0);
  def.scroll_type = scroll_type;
  return WM_ATTACH(&def, nullptr, scope);
}

namespace wm1_state {

// A row or column below 1 placed on a surface of `room` (the terminal's
// work area `term`): from the far edge, centred, or 1 when it does not fit.
int32_t place(int32_t at, int32_t size, int32_t room, int32_t term, bool rows) {
  // Negative counts from the far edge, so -10 on 80 columns gives 70. Zero centres: size 5 in 21
  // rows gives 10 - 2 + 1 = 9, leaving 8 rows on each side. A large negative value can still come
  // out below 1, which `wm_reattach` rejects.
  if (at >= 1) return at;
  if (size > room || size > term) return 1;
  if (at < 0) return room + at;
  if (rows) return (room <= term ? room / 2 : term / 2) - size / 2 + 1;
  return std::min(room, term) / 2 - size / 2 + 1;
}

}  // namespace

int wm_reattach(Twnd* w, Tsrf* srf, Pos begin) {
  if (w == nullptr || srf == nullptr) {
    os_fault(KIVO_MODULE, __LINE__, w == nullptr ? "wm_reattach  - bad  reg" : "wm_reattach  - bad  srf");
    return 0;
  }
  // Detached before the new position is checked, so a rejected position leaves the window on no
  // surface.
  if (w->srf != nullptr && !wm_detach(w, false)) return 0;
  begin.row = place(begin.row, w->size.row, srf->rows, int32_t(com->com_act_rows) - 3, true);
  begin.col = place(begin.col, w->size.col, srf->cols, int32_t(com->com_act_cols), false);
  if (begin.row < 1 || begin.col < 1) {
    w->status = kWmBadPosition;
    return 0;
  }
  w->begin = begin;
  // The corner is inclusive: begin row 9 with 5 rows ends at 13.
  w->bottom_right = {begin.row + w->size.row - 1, begin.col + w->size.col - 1};
  w->srf = srf;
  ut_add_to_lst_ex(w, &w->srf_link, &srf->windows, KIVO_MODULE, __LINE__);
  ++srf->wnd_count;
  srf->mod = 1;
  w->mod |= kModChanged;
  // Runs last, once the corners, the surface and the list position are set.
  make_rect(w);
  return 1;
}

int wm_detach(Twnd* w, bool free) {
  if (w == nullptr) {
    os_fault(KIVO_MODULE, __LINE__, "wm_detach() - bad reg");
    return 0;
  }
  if (Tsrf* s = w->srf) {
    s->mod = 1;
    ut_remove_from_lst_ex(w, &w->srf_link, &s->windows, KIVO_MODULE, __LINE__);
    --s->wnd_count;
    // Must run while `w->srf` is still set, as the window is all it is given to find the surface
    // by.
    uncover_rect(w);
    w->srf = nullptr;
  }
  if (free) free_wnd(w);
  return 1;
}

void wm_clr_scope(uint32_t scope) {
  for (auto* w = static_cast<Twnd*>(g_xwm.windows.last); w != nullptr && w->scope >= scope;) {
    // Read before `wm_detach` frees `w` and its link. Ascending order lets the loop stop at the
    // first lower scope.
    auto* prev = static_cast<Twnd*>(list_prev(&w->link));
    wm_detach(w, true);
    w = prev;
  }
  // Destroying a surface also frees the windows still on it, so a window of a lower scope goes too
  // if it sits on a surface of this level.
  for (auto* s = static_cast<Tsrf*>(g_xwm.surfaces.last); s != nullptr && s->scope >= scope;) {
    auto* prev = static_cast<Tsrf*>(list_prev(&s->link));
    wm_destroy_srf(s);
    s = prev;
  }
}

}  // namespace wm
