// IE1.C: the image editor's module state (internal/ie.h) and the window
// manager's look-up of the resources of the image being edited.
#include "designer/internal/ie.h"

#include <cstring>

#include "filemgr/filemgr.h"
#include "designer/internal/iedspl.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/memory.h"
#include "foundation/foundation.h"
#include "procrt/procrt.h"
#include "screen/tmnet_wire.h"
#include "screen/screen.h"
#include "designer/internal/ie1_state.h"

using namespace ie1_state;

namespace ie1_state {

constexpr const char* kModule = "IE1.C";
constexpr uint8_t kResTypeEdited = 2;

IeState g_ie;
HandleTable<IeBlk> g_editors("image editors");

// The last editor's resolved record of a type-2 reference into rec
// (kResMaxSize bytes): its length, or 0 when no editor ran, it resolved
// nothing, the reference names another editor (an outer one's widget
// while a nested one runs) or it holds no such number.
uint16_t cres_of(const TmnetResRef& id, uint8_t* rec) {
  IeBlk* ie = g_editors.find(g_ie.last_ie);
  if (ie == nullptr || ie->cres == nullptr || id.handle != ie->handle) return 0;
  if (id.type != kResTypeEdited) {
    os_fault(kModule, __LINE__, "IE got bad res_id(%d)", int(id.type));
    return 0;
  }
  return id.number != 0 ? ie_cres_read(ie, id.number, rec) : 0;
}

}  // namespace

IeBlk* ie_blk_of(const uint8_t* ctl) {
  return ctl != nullptr ? g_editors.find(get_le32(ctl + ie_ctl::handle)) : nullptr;
}

IeBlk* ie_open_blk() {
  if (g_ie.recurs_lvl >= kIeMaxLevels) return nullptr;
  IeBlk* ie = new IeBlk;
  ie->handle = g_editors.put(ie);
  ie->level = ++g_ie.recurs_lvl;
  g_ie.open[ie->level - 1] = ie;
  return ie;
}

void ie_close_blk(IeBlk* ie) {
  if (ie == nullptr) return;
  for (uint32_t h : ie->addr) cv_addr_release(h);
  for (char*& text : g_ie.line[ie->level - 1]) {
    delete[] text;
    text = nullptr;
  }
  if (g_ie.last_ie == ie->handle) g_ie.last_ie = 0;
  g_editors.release(ie->handle);
  g_ie.open[ie->level - 1] = nullptr;
  --g_ie.recurs_lvl;
  delete ie;
}

IeBlk* ie_blk_by_handle(uint32_t handle) { return g_editors.find(handle); }

IeBlk* ie_blk_at(int level) { return level >= 1 && level <= kIeMaxLevels ? g_ie.open[level - 1] : nullptr; }

char*& ie_line(int level, int row) { return g_ie.line[level - 1][row - 1]; }
int ie_recurs_lvl() { return g_ie.recurs_lvl; }
uint32_t ie_last() { return g_ie.last_ie; }
void ie_set_last(uint32_t handle) { g_ie.last_ie = handle; }

int ie_res_info(const TmnetResRef& id, uint8_t* out) {
  uint8_t rec[kResMaxSize];
  const uint16_t len = cres_of(id, rec);
  if (len == 0) return 0;
  (void)pi_resolve_res(rec, len, nullptr, 0);
  std::memcpy(out, rec, kResInfoSize);
  return 1;
}

int ie_res_get(const TmnetResRef& id, uint8_t* buffer, uint32_t capacity) {
  uint8_t rec[kResMaxSize];
  const uint16_t len = cres_of(id, rec);
  return len != 0 ? pi_resolve_res(rec, len, buffer, capacity) : 0;
}

// ---------------------------------------------------------------- opening the image

namespace {

// The next record of a stream into buf (first: from its start); false at
// the end, an internal error (`bad`) on any other failure.
bool next_rec(ARB* s, uint8_t* buf, uint16_t len, bool first, const char* bad) {
  s->arb_rec = buf;
  s->arb_rlen = len;
  s->arb_key_no = 0;
  if (first) {
    s->arb_mod = ARB_FIRST;
    if (!fm_start(s)) {
      if (s->arb_stat == FI_EOF || s->arb_stat == FI_NOF) return false;
      checkstat(s->arb_stat, bad, kModule, __LINE__);
    }
  }
  s->arb_mod = 0;
  if (fm_rdnxt(s)) return true;
  if (s->arb_stat != FI_EOF && s->arb_stat != FI_NOF) checkstat(s->arb_stat, bad, kModule, __LINE__);
  return false;
}

void put_rec(ARB* a, uint8_t* rec, uint16_t len, const char* bad) {
  FmArbKeep keep(a);
  a->arb_rec = rec;
  a->arb_rlen = a->arb_cur_len = len;
  a->arb_mod = 0;
  if (!fm_write(a)) checkstat(a->arb_stat, bad, kModule, __LINE__);
}

}  // namespace

int ie_copy_rows(ARB* rows, ARB* work, const uint8_t* img, uint32_t scope) {
  ARB* s = FM_ATTACH_PREFIX(rows, img, kImgKeyLen, scope);
  if (s == nullptr) checkstat(rows->arb_stat, "Bad row file read ", kModule, __LINE__);
  uint8_t rec[kDrowSize];
  for (bool first = true; next_rec(s, rec, kDrowSize, first, "Bad row file read "); first = false) {
    const uint32_t len = s->arb_cur_len != 0 && s->arb_cur_len <= uint32_t(kDrowSize) ? s->arb_cur_len : kDrowSize;
    ie_fill_drow(rec, len);
    put_rec(work, rec, kDrowSize, "Bad memory row file write ");
  }
  fm_detach(s);
  return 1;
}

int ie_copy_items(ARB* items, ARB* work, const uint8_t* img, uint32_t scope) {
  ARB* s = FM_ATTACH_PREFIX(items, img, kImgKeyLen, scope);
  if (s == nullptr) checkstat(items->arb_stat, "Bad itm file read ", kModule, __LINE__);
  uint8_t rec[kIeItmSize];
  for (bool first = true; next_rec(s, rec, kDitmSize, first, "Bad itm file read "); first = false) {
    put_le32(rec + ie_itm::dspl_rows, 0);
    put_le32(rec + ie_itm::dspl_cols, 0);
    put_rec(work, rec, kIeItmSize, "Bad memory itm file write ");
  }
  fm_detach(s);
  return 1;
}

int ie_load_curs(ARB* items, ARB* curs, uint8_t* img, uint32_t) {
  for (int p = 0; p < dimg::kCursPairs; ++p) {
    uint8_t* pos = img + dimg::curs + 8 * p;
    const uint32_t row = get_le32(pos), col = get_le32(pos + 4);
    if (row == 0 || row == kIeUnset) continue;
    // The item at exactly that row and column, and its ordinal: the whole
    // work file read, each record checked for the image key (the caller's
    // file may key its records by one text segment, over which a prefix
    // of binary bytes does not position).
    uint8_t it[kIeItmSize];
    uint16_t ord = 0;
    bool found = false;
    {
      FmArbKeep keep(items);
      for (bool first = true; !found && next_rec(items, it, kIeItmSize, first, "Bad start "); first = false) {
        if (std::memcmp(it, img, kImgKeyLen) != 0) continue;
        ++ord;
        found = get_le32(it + ditm::row) == row && get_le32(it + ditm::col) == col;
      }
    }
    if (!found) {
      put_le32(pos, kIeUnset);
      put_le32(pos + 4, kIeUnset);
      continue;
    }
    uint8_t rec[kCursPosSize];
    std::memcpy(rec + curs_pos::ap, it + ditm::ap, 3);
    std::memcpy(rec + curs_pos::name, it + ditm::name, 22);
    rec[curs_pos::blank25] = ' ';
    std::memcpy(rec + curs_pos::occ, it + ditm::occ, 2);
    put_le16(rec + curs_pos::ord, ord);
    {
      FmArbKeep keep(curs);
      curs->arb_rec = rec;
      curs->arb_rlen = kCursPosSize;
      curs->arb_key_no = 0;
      curs->arb_mod = ARB_HOLD;
      if (fm_read(curs)) {
        curs->arb_mod = 0;
        if (!fm_del(curs)) checkstat(curs->arb_stat, "Bad curs del ", kModule, __LINE__);
      } else {
        std::memset(rec + curs_pos::flags, ' ', dimg::kCursPairs);
      }
    }
    rec[curs_pos::flags + p] = '1';
    put_rec(curs, rec, kCursPosSize, "Bad curs write ");
  }
  return 1;
}

// ---------------------------------------------------------------- the row items

void ie_row_item(uint8_t* item, int32_t row, uint32_t cols, uint32_t text_h, uint32_t state_h) {
  ALP_PREP(item);
  SET_ITM(item, uint16_t(cols), row, 1);
  uint8_t* c = item + wm::item_off::cnv;
  put_le32(c + cnv_off::int_addr, text_h);
  put_le32(c + cnv_off::null_addr, text_h);
  c[cnv_off::addr_mode] = kCnvViaAddr;
  // A row's text shows as it stands, its leading blanks included.
  c[cnv_off::alp_align] = kAlignAsIs;
  item[wm::item_off::cnv_flag] = 1;
  put_le32(item + wm::item_off::mod_state, state_h);
}

void ie_populate_rows(IeBlk* ie, ARB* rows, uint32_t scope, std::vector<std::vector<uint8_t>>* items) {
  const uint32_t nrows = get_le32(ie->img + dimg::rows), cols = get_le32(ie->img + dimg::cols);
  ie->row_state.assign(nrows, 0);
  for (uint32_t h : ie->addr) cv_addr_release(h);
  ie->addr.clear();
  items->clear();
  for (uint32_t r = 1; r <= nrows; ++r) {
    char*& line = ie_line(ie->level, int(r));
    if (line == nullptr) line = new char[cols];
    ie_row_text(line, cols, nullptr, 0);
  }
  // The whole work file, each record checked for the image key: the
  // caller's file may key its records by one text segment, over which a
  // prefix of binary bytes does not position.
  (void)scope;
  {
    FmArbKeep keep(rows);
    uint8_t rec[kDrowSize];
    for (bool first = true; next_rec(rows, rec, kDrowSize, first, "Bad row file read "); first = false) {
      const uint32_t r = get_le32(rec + drow::row);
      if (std::memcmp(rec, ie->img, kImgKeyLen) != 0 || r < 1 || r > nrows) continue;
      const uint32_t len =
          rows->arb_cur_len != 0 && rows->arb_cur_len <= uint32_t(kDrowSize) ? rows->arb_cur_len : kDrowSize;
      ie_fill_drow(rec, len);
      ie_row_text(ie_line(ie->level, int(r)), cols, rec, kDrowSize);
    }
  }
  for (uint32_t r = 1; r <= nrows; ++r) {
    const uint32_t text_h = cv_addr_put(ie_line(ie->level, int(r)));
    const uint32_t state_h = cv_addr_put(&ie->row_state[r - 1]);
    ie->addr.push_back(text_h);
    ie->addr.push_back(state_h);
    std::vector<uint8_t> item(wm::kItemSize);
    ie_row_item(item.data(), int32_t(r), cols, text_h, state_h);
    items->push_back(std::move(item));
  }
}

void ie_upd_rows(IeBlk* ie, ARB* rows) {
  if (!fm_del_all(rows)) checkstat(rows->arb_stat, "Bad row del all ", kModule, __LINE__);
  const uint32_t nrows = get_le32(ie->img + dimg::rows), cols = get_le32(ie->img + dimg::cols);
  uint8_t rec[kDrowSize];
  for (uint32_t r = 1; r <= nrows; ++r) {
    const char* line = ie_line(ie->level, int(r));
    ie_put_drow(rec, ie->img, r, line != nullptr ? line : "", line != nullptr ? cols : 0);
    put_rec(rows, rec, kDrowSize, "Bad row write ");
  }
}

bool ie_rows_typed(const IeBlk* ie) {
  for (uint8_t s : ie->row_state)
    if (s == 2) return true;
  return false;
}
