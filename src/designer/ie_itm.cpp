// IE2.C's items, widgets and cursor positions: finding, adding, deleting
// items and master widgets under the placing rules (an item has an
// element name, lies in the image, overlaps no other item, does not start
// where a free widget starts), the buffers of the item and widget dialogs
// and the cursor-position record of an item.
#include <algorithm>
#include <cstring>
#include <vector>

#include "designer/internal/ie.h"
#include "designer/internal/iedspl.h"
#include "editors/ierec.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "formats/design.h"

namespace {

constexpr const char* kModule = "IE2.C";
// The one widget kind that takes part in the placing rules: neither an item nor another free
// widget may start where a widget of this kind starts.
constexpr uint32_t kKindFreeWdgt = 6;


// The image's items in key order (copies).
std::vector<std::vector<uint8_t>> image_items(IeBlk* ie) {
  // The item file may hold records of other images, so records are kept by their image key. The
  // result is a snapshot: callers may rewrite the file while they still hold it. It is sorted here
  // by row, then column; scr_img_rc counts positions in this order.
  std::vector<std::vector<uint8_t>> out;
  ie_each_rec(ie->itm_fi, kIeItmSize, [&](const uint8_t* r, uint16_t) {
    if (std::memcmp(r, ie->img, kImgKeyLen) == 0) out.emplace_back(r, r + kIeItmSize);
  });
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    const uint32_t ra = get_le32(a.data() + ditm::row), rb = get_le32(b.data() + ditm::row);
    return ra != rb ? ra < rb : get_le32(a.data() + ditm::col) < get_le32(b.data() + ditm::col);
  });
  return out;
}

// A display size of 0 or unset counts as 1, so the corner arithmetic in ie_itm_overlaps never
// steps back before the item's own start.
uint32_t dspl(const uint8_t* itm, int off) {
  const uint32_t v = get_le32(itm + off);
  return v == 0 || v == kIeUnset ? 1 : v;
}

}  // namespace

// Only the item's first row matches, while any covered column does. An item at row 5 with three
// display rows is found from row 5 but not from row 6; ie_itm_overlaps is the test that takes the
// full height into account.
bool ie_find_mitm(IeBlk* ie, uint32_t row, uint32_t col, uint8_t* out) {
  for (const auto& it : image_items(ie))
    if (get_le32(it.data() + ditm::row) == row &&
        ie_object_covers_column(col, get_le32(it.data() + ditm::col), dspl(it.data(), ie_itm::dspl_cols))) {
      if (out != nullptr) std::memcpy(out, it.data(), kIeItmSize);
      return true;
    }
  return false;
}

// Unlike the item search, this matches the exact start position only. An image without a widget
// file simply has no widgets.
bool ie_find_wdgt(IeBlk* ie, uint32_t row, uint32_t col, uint32_t kind, uint8_t* out) {
  if (ie->wdgt_fi == nullptr) return false;
  bool found = false;
  ie_each_rec(ie->wdgt_fi, kMwdgtSize, [&](const uint8_t* m, uint16_t) {
    // The walk goes on after a hit, so the flag makes later records pass untouched and the first
    // match stays in out.
    if (found || get_le32(m + mwdgt::kind) != kind || std::memcmp(m + mwdgt::ptype, ie->img, kImgKeyLen) != 0 ||
        get_le32(m + mwdgt::row) != row || get_le32(m + mwdgt::col) != col)
      return;
    if (out != nullptr) std::memcpy(out, m, kMwdgtSize);
    found = true;
  });
  return found;
}

// A null row or col leaves that word of the key as it stands, so the caller must have filled it or
// fill it later.
void prep_ditm_key(uint8_t* itm, const uint8_t* img, const uint32_t* row, const uint32_t* col) {
  std::memcpy(itm, img, kImgKeyLen);
  std::memset(itm + ditm::blank37, ' ', 3);
  if (row != nullptr) put_le32(itm + ditm::row, *row);
  if (col != nullptr) put_le32(itm + ditm::col, *col);
}

// Pass an item's own record as itm when testing a new place or size for it, so that it does not
// collide with itself; pass null for an item not yet stored.
bool ie_itm_overlaps(IeBlk* ie, const uint8_t* itm, uint32_t row, uint32_t col, uint32_t rows, uint32_t cols) {
  // Every item of the image is tested, those that start on rows above the
  // rectangle too: a multi-row item reaching into it overlaps as well.
  const UtPoint a_tl{int32_t(row), int32_t(col)};
  // Corners are inclusive: row 3 with 2 rows ends on row 4. The sum is taken in 64 bits so that it
  // cannot wrap before the 1 is subtracted.
  const UtPoint a_br{int32_t(int64_t(row) + rows - 1), int32_t(int64_t(col) + cols - 1)};
  for (const auto& it : image_items(ie)) {
    if (itm != nullptr && std::memcmp(it.data(), itm, ditm::kKeyLen) == 0) continue;
    const uint32_t r = get_le32(it.data() + ditm::row), c = get_le32(it.data() + ditm::col);
    // An item that starts below the rectangle's last row cannot reach up into it.
    if (r > uint32_t(a_br.row)) continue;
    const UtPoint b_tl{int32_t(r), int32_t(c)};
    const UtPoint b_br{int32_t(r + dspl(it.data(), ie_itm::dspl_rows) - 1),
                       int32_t(c + dspl(it.data(), ie_itm::dspl_cols) - 1)};
    UtSubdiv sub;
    if (ut_subdiv(&a_tl, &a_br, &b_tl, &b_br, &sub) != 0) return true;
  }
  return false;
}

// Each refusal comes before the first change to the rows or the file, so false leaves the image as
// it was. The caller's record may still have been altered by ie_itm_dspl, which has to run first
// because the checks below use the display sizes.
bool ie_add_itm(IeBlk* ie, uint8_t* itm) {
  if (ut_is_blank_or_nul(itm + ditm::name, 22)) return false;
  ie_itm_dspl(ie, itm);
  const uint32_t row = get_le32(itm + ditm::row), col = get_le32(itm + ditm::col);
  const uint32_t rows = dspl(itm, ie_itm::dspl_rows), cols = dspl(itm, ie_itm::dspl_cols);
  const uint32_t img_rows = get_le32(ie->img + dimg::rows), img_cols = get_le32(ie->img + dimg::cols);
  // The blanking below relies on this check: it writes cols characters from offset col - 1 with no
  // test of its own. Column 5 with 3 columns clears offsets 4 to 6.
  if (!ie_check_bounds(img_rows, img_cols, row, col, rows, cols)) return false;
  if (ie_itm_overlaps(ie, nullptr, row, col, rows, cols)) return false;
  // Only the item's start is tested, so a free widget starting elsewhere under the item does not
  // prevent the placing.
  if (ie_find_wdgt(ie, row, col, kKindFreeWdgt, nullptr)) return false;
  // The row text under the item goes.
  for (uint32_t r = row; r < row + rows; ++r)
    if (char* line = ie_line(ie->level, int(r))) std::memset(line + col - 1, ' ', cols);
  ie_upd_rows(ie, ie->row_fi);
  if (!fm_put_rec(ie->itm_fi, itm, uint16_t(kIeItmSize))) checkstat(ie->itm_fi->arb_stat, "Bad itm write ", kModule, __LINE__);
  ie_rebuild(ie, true);
  return true;
}

// The position may be any covered column of the item's first row. The copy carries the item's real
// start, which can differ from the col passed in.
bool ie_del_itm(IeBlk* ie, uint8_t* ctl, uint8_t* copy, uint32_t row, uint32_t col) {
  ctl[ie_ctl::changed] = 1;
  uint8_t it[kIeItmSize];
  if (!ie_find_mitm(ie, row, col, it)) return false;
  if (copy != nullptr) std::memcpy(copy, it, kIeItmSize);
  (void)ie_rewrite_recs(
      ie->itm_fi, uint16_t(kIeItmSize),
      [&](uint8_t* r) { return std::memcmp(r, it, ditm::kKeyLen) == 0 ? kIeRecDropped : kIeRecKept; }, "Bad fm_del ",
      "Bad itm write ");
  ie_upd_rows(ie, ie->row_fi);
  ie_rebuild(ie, true);
  return true;
}

// With check_items false the widget may be stored on top of an item; a free widget at the same
// start is refused either way.
bool ie_add_wdgt(IeBlk* ie, const uint8_t* m, bool check_items) {
  if (ie->wdgt_fi == nullptr) return false;
  const uint32_t row = get_le32(m + mwdgt::row), col = get_le32(m + mwdgt::col);
  if (check_items && ie_find_mitm(ie, row, col, nullptr)) return false;
  if (ie_find_wdgt(ie, row, col, kKindFreeWdgt, nullptr)) return false;
  FmArbKeep keep(ie->wdgt_fi);
  if (!fm_put_rec(ie->wdgt_fi, m, uint16_t(kMwdgtSize))) checkstat(ie->wdgt_fi->arb_stat, "Bad wdgt write ", kModule, __LINE__);
  ie_upd_rows(ie, ie->row_fi);
  ie_rebuild(ie, true);
  return true;
}

bool ie_del_wdgt(IeBlk* ie, uint8_t* copy, uint32_t kind, uint32_t row, uint32_t col) {
  uint8_t m[kMwdgtSize];
  if (!ie_find_wdgt(ie, row, col, kind, m)) return false;
  if (copy != nullptr) std::memcpy(copy, m, kMwdgtSize);
  bool gone = false;
  (void)ie_rewrite_recs(
      ie->wdgt_fi, uint16_t(kMwdgtSize),
      [&](uint8_t* r) {
        // The whole record is compared, not just its key, and the flag limits the loss to one
        // record even if identical ones are stored.
        if (gone || std::memcmp(r, m, kMwdgtSize) != 0) return kIeRecKept;
        gone = true;
        return kIeRecDropped;
      },
      "Bad wdgt delete ", "Bad wdgt write ");
  ie_upd_rows(ie, ie->row_fi);
  ie_rebuild(ie, true);
  return true;
}

// Prepares buf and the action code for the item at the cursor; 0 means the request is refused. On
// an existing item, add is refused and other replies take the item up for editing. On a free
// position, change is refused, paste gives action 7 and the rest start a new item with action 1.
int scr_def_itm(IeBlk* ie, uint8_t* ctl, uint8_t* buf, int reply) {
  const uint32_t row = get_le32(ctl + ie_ctl::row), col = get_le32(ctl + ie_ctl::col);
  if (!ie_check_bounds(get_le32(ie->img + dimg::rows), get_le32(ie->img + dimg::cols), row, col, 1, 1)) return 0;
  const char* line = ie_line(ie->level, int(row));
  // Columns count from 1. Text already standing at the position blocks the item.
  if (line != nullptr && line[col - 1] != ' ') return 0;
  if (reply == kIeReplyPaste) {
    // A paste keeps 25 bytes of the caller's buffer, the application id and the element name
    // directly after it; everything else is reset.
    uint8_t keep[3 + 22];
    std::memcpy(keep, buf + ditm::ap, sizeof keep);
    std::memset(buf, ' ', kIeItmSize);
    std::memcpy(buf + ditm::ap, keep, sizeof keep);
    // No dialog follows a paste: its binary fields get their "none"
    // values (the paste's occurrence 0, no colour, no look-up, no start
    // value or total), not blanks read as numbers, so that the item
    // compiles as stored.
    put_le16(buf + ditm::occ, 0);
    for (int at : {ditm::depth, ditm::kind, ditm::colour, ditm::lkp_mode, ditm::tot}) buf[at] = 0;
    put_le32(buf + ditm::start, 0);
  } else {
    std::memset(buf, ' ', kIeItmSize);
  }
  // The key must follow the blanking above, which wipes it.
  prep_ditm_key(buf, ie->img, &row, &col);
  // The size words of a blanked buffer: unset (0), not four blanks read
  // as a size, for a dialog that leaves them alone.
  for (int at : {ditm::rows, ditm::cols, ie_itm::dspl_rows, ie_itm::dspl_cols}) put_le32(buf + at, 0);
  uint8_t it[kIeItmSize];
  if (ie_find_mitm(ie, row, col, it)) {
    if (reply == kIeReplyAdd) return 0;
    // The stored record replaces all that was prepared, position included: with the cursor on
    // column 12 of an item starting at column 10, buf holds 10.
    std::memcpy(buf, it, kIeItmSize);
    // The item leaves the file just below, before any editing is finished, so this copy preserves
    // its stored state while buf is being changed.
    ie->itm_taken.assign(it, it + kIeItmSize);
    ctl[ie_ctl::action] = 1;
    (void)ie_rewrite_recs(
        ie->itm_fi, uint16_t(kIeItmSize),
        [&](uint8_t* r) { return std::memcmp(r, it, ditm::kKeyLen) == 0 ? kIeRecDropped : kIeRecKept; }, "Bad fm_del ",
        "Bad itm write ");
    return 1;
  }
  if (reply == kIeReplyChange) return 0;
  if (reply == kIeReplyPaste) {
    ctl[ie_ctl::action] = 7;
    ctl[ie_ctl::changed] = 1;
  } else {
    std::memset(buf + ditm::name, ' ', 22);
    ctl[ie_ctl::action] = 1;
  }
  return 1;
}

// The widget stays in its file, unlike an item taken by scr_def_itm. The answer is 1 even when its
// type has no dialog code and the action becomes 0.
int scr_mod_wdgt(IeBlk* ie, uint8_t* ctl, uint8_t* buf) {
  uint8_t m[kMwdgtSize];
  if (!ie_find_wdgt(ie, get_le32(ctl + ie_ctl::row), get_le32(ctl + ie_ctl::col), kKindFreeWdgt, m)) return 0;
  if (buf != nullptr) std::memcpy(buf, m, kMwdgtSize);
  ctl[ie_ctl::action] = ie_wdgt_dialog(m[mwdgt::wtype]);
  return 1;
}

uint8_t ie_wdgt_dialog(uint8_t wtype) {
  switch (wtype) {
    case 1: return 12;
    case 2: return 13;
    case 3: return 14;
    case 4: return 10;
    case 5: return 18;
    case 90: return 20;
    default: return 0;
  }
}

// A free widget already at the start wins: buf receives its record, and the requested type and
// size are ignored.
void ie_new_wdgt(IeBlk* ie, uint8_t* buf, const uint32_t* start, const uint32_t* end, uint8_t wtype, bool signed_size) {
  if (ie_find_wdgt(ie, start[0], start[1], kKindFreeWdgt, buf)) return;
  pi_init_mwdgt(buf);
  prep_mwdgt_key(buf, ie->img, &start[0], &start[1]);
  buf[mwdgt::wtype] = wtype;
  // Both ends count. From column 10 to column 7 the plain size is 4; the signed one is -2, stored
  // as its unsigned 32-bit pattern. The start is not swapped with the end in either case.
  auto size = [&](uint32_t a, uint32_t b) {
    if (signed_size) return uint32_t(int64_t(b) - int64_t(a) + 1);
    return (a > b ? a - b : b - a) + 1;
  };
  put_le32(buf + mwdgt::rows, size(start[0], end[0]));
  put_le32(buf + mwdgt::cols, size(start[1], end[1]));
}

// Here the cursor must be on the item's exact start. The ordinal counts from 1 over the sorted
// items: with items at (1,5), (1,20) and (2,3), the last gets 3.
int scr_img_rc(IeBlk* ie, uint8_t* ctl, uint8_t* curs_buf) {
  const uint32_t row = get_le32(ctl + ie_ctl::row), col = get_le32(ctl + ie_ctl::col);
  uint16_t ord = 0;
  const std::vector<uint8_t>* found = nullptr;
  // found points into this vector, so it has to live until the record is built.
  const auto items = image_items(ie);
  for (const auto& it : items) {
    ++ord;
    if (get_le32(it.data() + ditm::row) == row && get_le32(it.data() + ditm::col) == col) {
      found = &it;
      break;
    }
  }
  if (found == nullptr || ie->curs == nullptr) return 0;
  uint8_t rec[kCursPosSize];
  std::memcpy(rec + curs_pos::ap, found->data() + ditm::ap, 3);
  std::memcpy(rec + curs_pos::name, found->data() + ditm::name, 22);
  rec[curs_pos::blank25] = ' ';
  std::memcpy(rec + curs_pos::occ, found->data() + ditm::occ, 2);
  put_le16(rec + curs_pos::ord, ord);
  // The editor's own memory file: the completion reads the record with
  // hold when it rewrites it.
  FmArbKeep keep(ie->curs);
  // rec supplies the key and receives the record found. The request fields are set anew on each
  // call because the write between the two reads uses the same block.
  auto read = [&] {
    ie->curs->arb_rec = rec;
    ie->curs->arb_rlen = kCursPosSize;
    ie->curs->arb_key_no = 0;
    ie->curs->arb_mod = 0;
    return fm_read(ie->curs) != 0;
  };
  if (!read()) {
    // A missing record is the normal first visit and is created below with blank flags; another
    // status is reported.
    if (ie->curs->arb_stat != FI_NOF && ie->curs->arb_stat != FI_EOF)
      checkstat(ie->curs->arb_stat, "Bad read ", kModule, __LINE__);
    std::memset(rec + curs_pos::flags, ' ', dimg::kCursPairs);
    if (!fm_put_rec(ie->curs, rec, uint16_t(kCursPosSize))) checkstat(ie->curs->arb_stat, "Bad write ", kModule, __LINE__);
    // Reading the new record back makes both paths end on a read of the stored record.
    if (!read()) checkstat(ie->curs->arb_stat, "Bad read ", kModule, __LINE__);
  }
  if (curs_buf != nullptr) std::memcpy(curs_buf, rec, kCursPosSize);
  return 1;
}
