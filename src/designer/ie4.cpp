// IE4: the operations that change an image's rows and columns (insert,
// delete and move rows, insert and delete a column on a row, centre a
// row), each carrying along the row text, items, characteristics,
// translation exceptions and widgets of the rows or columns concerned.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "designer/internal/ie.h"
#include "designer/internal/iedspl.h"
#include "editors/ierec.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "formats/design.h"
#include "screen/screen.h"

namespace {

constexpr const char* kModule = "IE2.C";
constexpr uint32_t kKindItemWdgt = 5, kKindFreeWdgt = 6;

// A number field of a record: 32 or 16 bits.
struct Field {
  int off;
  int width;
};
uint32_t get_field(const uint8_t* r, Field f) { return f.width == 2 ? get_le16(r + f.off) : get_le32(r + f.off); }
void put_field(uint8_t* r, Field f, uint32_t v) {
  if (f.width == 2) put_le16(r + f.off, uint16_t(v));
  else put_le32(r + f.off, v);
}

// What a row mover knows of one kind of record: its file and length,
// how a record of the image on a row is told, and its row, column and
// size fields.
struct Mover {
  ARB* file;
  uint16_t rlen;
  std::function<bool(const uint8_t*, uint32_t)> on_row;
  Field row, col, size;
  const char* log;  // "item", "widget" or null: the log line's noun
};

bool img_rec_on_row(const IeBlk* ie, const uint8_t* r, uint32_t row) {
  return std::memcmp(r, ie->img, kImgKeyLen) == 0 && get_le32(r + ditm::row) == row;
}

Mover item_mover(IeBlk* ie) {
  return {ie->itm_fi, uint16_t(kIeItmSize), [ie](const uint8_t* r, uint32_t row) { return img_rec_on_row(ie, r, row); },
          {ditm::row, 4}, {ditm::col, 4}, {ditm::cols, 4}, "item"};
}
Mover chr_mover(IeBlk* ie) {
  return {ie->chr_copy, uint16_t(kDchrSize), [ie](const uint8_t* r, uint32_t row) { return img_rec_on_row(ie, r, row); },
          {dchr::row, 4}, {dchr::col, 4}, {dchr::cols, 4}, nullptr};
}
Mover wdgt_mover(IeBlk* ie, uint32_t kind) {
  return {ie->wdgt_fi, uint16_t(kMwdgtSize),
          [ie, kind](const uint8_t* r, uint32_t row) {
            return get_le32(r + mwdgt::kind) == kind && std::memcmp(r + mwdgt::ptype, ie->img, kImgKeyLen) == 0 &&
                   get_le32(r + mwdgt::row) == row;
          },
          {mwdgt::row, 4}, {mwdgt::col, 4}, {mwdgt::cols, 4}, "widget"};
}
Mover xcept_mover(IeBlk* ie) {
  return {ie->xcept_fi, uint16_t(kDxceptSize),
          [ie](const uint8_t* r, uint32_t row) {
            // Kind, name and owner (image key and row) of a row-text
            // exception of the row, in any language.
            uint8_t key[kDxceptSize];
            prep_dxcept(key, ie->img, &row, nullptr, nullptr);
            return std::memcmp(r, key, dxcept::lang) == 0;
          },
          {dxcept::row, 4}, {dxcept::col, 2}, {dxcept::len, 2}, nullptr};
}

}  // namespace

bool ie_rewrite_recs(ARB* file, uint16_t rlen, const std::function<int(uint8_t*)>& fn, const char* bad_del,
                     const char* bad_write) {
  if (file == nullptr) return false;
  struct Rec {
    std::vector<uint8_t> bytes;
    int verdict;
  };
  std::vector<Rec> recs;
  bool touched = false;
  ie_each_rec(file, rlen, [&](const uint8_t* r, uint16_t len) {
    Rec rec{std::vector<uint8_t>(r, r + std::min(len, rlen)), 0};
    rec.bytes.resize(std::min(len, rlen));
    recs.push_back(std::move(rec));
  });
  for (Rec& r : recs) {
    std::vector<uint8_t> full(rlen, 0);
    std::memcpy(full.data(), r.bytes.data(), r.bytes.size());
    r.verdict = fn(full.data());
    if (r.verdict == kIeRecChanged) std::memcpy(r.bytes.data(), full.data(), r.bytes.size());
    touched = touched || r.verdict != kIeRecKept;
  }
  if (!touched) return false;
  // Every record out, then back in its new form: no record meets another
  // one's old key on the way.
  FmArbKeep keep(file);
  if (!fm_del_all(file)) checkstat(file->arb_stat, bad_del, kModule, __LINE__);
  for (const Rec& r : recs)
    if (r.verdict != kIeRecDropped && !fm_put_rec(file, r.bytes.data(), uint16_t(r.bytes.size())))
      checkstat(file->arb_stat, bad_write, kModule, __LINE__);
  return true;
}

namespace {

// A row mover (move_itm_row, move_wdgt_row_by_type, move_except_row, and
// the characteristics the same way): every record of the image on `row`
// (with a column, only those starting in it) gets the row plus delta
// without a column, else the size plus delta when its column is the
// marker column, else the column plus delta.
void move_row(const Mover& m, uint32_t row, const uint32_t* col, int32_t delta, uint32_t marker) {
  if (m.file == nullptr) return;
  (void)ie_rewrite_recs(
      m.file, m.rlen,
      [&](uint8_t* r) {
        if (!m.on_row(r, row)) return kIeRecKept;
        const uint32_t c = get_field(r, m.col);
        if (col != nullptr && c != *col) return kIeRecKept;
        const uint32_t r0 = get_field(r, m.row);
        if (col == nullptr) put_field(r, m.row, uint32_t(int64_t(r0) + delta));
        else if (c == marker) put_field(r, m.size, uint32_t(int64_t(get_field(r, m.size)) + delta));
        else put_field(r, m.col, uint32_t(int64_t(c) + delta));
        if (m.log != nullptr)
          wm::wm_dbg_log(wm::kLogCalls, "Moving " + std::string(m.log) + " from " + std::to_string(r0) + ", " +
                                            std::to_string(c) + " to " + std::to_string(get_field(r, m.row)) + ", " +
                                            std::to_string(get_field(r, m.col)));
        return kIeRecChanged;
      },
      "Bad delete ", "Bad write ");
}

void move_wdgt_row(IeBlk* ie, uint32_t row, const uint32_t* col, int32_t delta, uint32_t marker) {
  move_row(wdgt_mover(ie, kKindItemWdgt), row, col, delta, marker);
  move_row(wdgt_mover(ie, kKindFreeWdgt), row, col, delta, marker);
}

// Every record of the image on `row` (of any column) leaves its file.
void delete_row_recs(const Mover& m, uint32_t row, const char* bad) {
  (void)ie_rewrite_recs(m.file, m.rlen, [&](uint8_t* r) { return m.on_row(r, row) ? kIeRecDropped : kIeRecKept; }, bad,
                        bad);
}

bool any_on_row(const Mover& m, uint32_t row) {
  bool found = false;
  if (m.file == nullptr) return false;
  ie_each_rec(m.file, m.rlen, [&](const uint8_t* r, uint16_t) { found = found || m.on_row(r, row); });
  return found;
}

// Every record of the image on `row` into fn (a copy).
void each_on_row(const Mover& m, uint32_t row, const std::function<void(const uint8_t*)>& fn) {
  if (m.file == nullptr) return;
  ie_each_rec(m.file, m.rlen, [&](const uint8_t* r, uint16_t) {
    if (m.on_row(r, row)) fn(r);
  });
}

uint32_t img_rows(const IeBlk* ie) { return get_le32(ie->img + dimg::rows); }
uint32_t img_cols(const IeBlk* ie) { return get_le32(ie->img + dimg::cols); }

bool line_blank(const IeBlk* ie, uint32_t row) {
  const char* line = ie_line(ie->level, int(row));
  if (line == nullptr) return true;
  for (uint32_t c = 0; c < img_cols(ie); ++c)
    if (line[c] != ' ') return false;
  return true;
}

// The row texts shifted: row `to` takes row `from`'s text (blank for a
// row outside the image).
void copy_line(IeBlk* ie, uint32_t to, uint32_t from) {
  char* t = ie_line(ie->level, int(to));
  if (t == nullptr) return;
  const char* f = from >= 1 && from <= img_rows(ie) ? ie_line(ie->level, int(from)) : nullptr;
  if (f != nullptr) std::memmove(t, f, img_cols(ie));
  else std::memset(t, ' ', img_cols(ie));
}

// The display columns of an item (its designed size when not computed).
uint32_t itm_dspl_cols(const IeBlk* ie, const uint8_t* itm) {
  uint32_t k = get_le32(itm + ie_itm::dspl_cols);
  if (k == 0 || k == kIeUnset) {
    uint32_t rows = 0;
    ie_size_from_len(true, 1, get_le32(itm + ditm::rows), get_le32(itm + ditm::cols), get_le32(itm + ditm::col),
                     img_cols(ie), &rows, &k);
  }
  return std::max<uint32_t>(k, 1);
}

// The start of every operation: the typed row texts into the row work
// file, the image marked changed.
void begin_op(IeBlk* ie, uint8_t* ctl) {
  ie_upd_rows(ie, ie->row_fi);
  ctl[ie_ctl::changed] = 1;
}

// The end: the row texts written, the display rebuilt editable.
void end_op(IeBlk* ie) {
  ie_upd_rows(ie, ie->row_fi);
  ie_rebuild(ie, true);
}

}  // namespace

bool ie_last_row_empty(IeBlk* ie) {
  const uint32_t last = img_rows(ie);
  return line_blank(ie, last) && !any_on_row(item_mover(ie), last) && !any_on_row(chr_mover(ie), last) &&
         !any_on_row(xcept_mover(ie), last) && !any_on_row(wdgt_mover(ie, kKindItemWdgt), last) &&
         !any_on_row(wdgt_mover(ie, kKindFreeWdgt), last);
}

bool scr_insert_line(IeBlk* ie, uint8_t* ctl) {
  const uint32_t r = get_le32(ctl + ie_ctl::row), last = img_rows(ie);
  // The last row must be empty: text, items and characteristics, and
  // exceptions and widgets too, which would otherwise fall off the image.
  if (r < 1 || r > last || !ie_last_row_empty(ie)) {
    ie->bell = true;
    return false;
  }
  begin_op(ie, ctl);
  for (uint32_t s = last; s > r; --s) copy_line(ie, s, s - 1);
  copy_line(ie, r, 0);
  for (uint32_t s = last; s >= r; --s) {
    move_row(item_mover(ie), s, nullptr, 1, 0);
    move_row(chr_mover(ie), s, nullptr, 1, 0);
    move_row(xcept_mover(ie), s, nullptr, 1, 0);
    move_wdgt_row(ie, s, nullptr, 1, 0);
  }
  end_op(ie);
  return true;
}

bool scr_delete_line(IeBlk* ie, uint8_t* ctl) {
  const uint32_t r = get_le32(ctl + ie_ctl::row), last = img_rows(ie);
  if (r < 1 || r > last) {
    ie->bell = true;
    return false;
  }
  begin_op(ie, ctl);
  delete_row_recs(item_mover(ie), r, "Bad itm del all ");
  delete_row_recs(chr_mover(ie), r, "Bad del chr ");
  delete_row_recs(xcept_mover(ie), r, "Bad except del all ");
  delete_row_recs(wdgt_mover(ie, kKindFreeWdgt), r, "Bad BUTTON del-all ");
  delete_row_recs(wdgt_mover(ie, kKindItemWdgt), r, "Bad BUTTON del-all ");
  for (uint32_t s = r; s < last; ++s) copy_line(ie, s, s + 1);
  copy_line(ie, last, 0);
  for (uint32_t s = r + 1; s <= last; ++s) {
    move_row(item_mover(ie), s, nullptr, -1, 0);
    move_row(chr_mover(ie), s, nullptr, -1, 0);
    move_row(xcept_mover(ie), s, nullptr, -1, 0);
    move_wdgt_row(ie, s, nullptr, -1, 0);
  }
  end_op(ie);
  return true;
}

bool scr_mv_char(IeBlk* ie, uint8_t* ctl, int mode) {
  const uint32_t r = get_le32(ctl + ie_ctl::row), c = get_le32(ctl + ie_ctl::col), cols = img_cols(ie);
  if (r < 1 || r > img_rows(ie) || c < 1 || c > cols) return false;
  const bool insert = mode == 1;
  bool refused = false;
  each_on_row(item_mover(ie), r, [&](const uint8_t* itm) {
    const uint32_t ic = get_le32(itm + ditm::col), k = itm_dspl_cols(ie, itm);
    if (ie_object_covers_column(c, ic, k)) refused = true;
    if (insert && uint64_t(ic) + k - 1 >= cols) refused = true;
  });
  if (refused) return false;
  begin_op(ie, ctl);
  char* line = ie_line(ie->level, int(r));
  if (line != nullptr) {
    // The character in the last column passes beyond the image on an
    // insert and is dropped.
    if (insert) {
      std::memmove(line + c, line + c - 1, cols - c);
      line[c - 1] = ' ';
    } else {
      std::memmove(line + c - 1, line + c, cols - c);
      line[cols - 1] = ' ';
    }
  }
  const int32_t delta = insert ? 1 : -1;
  (void)ie_rewrite_recs(
      ie->itm_fi, uint16_t(kIeItmSize),
      [&](uint8_t* itm) {
        if (!img_rec_on_row(ie, itm, r) || get_le32(itm + ditm::col) <= c) return kIeRecKept;
        put_le32(itm + ditm::col, uint32_t(int64_t(get_le32(itm + ditm::col)) + delta));
        return kIeRecChanged;
      },
      "Bad delete ", "Bad write ");
  (void)ie_rewrite_recs(
      ie->chr_copy, uint16_t(kDchrSize),
      [&](uint8_t* d) {
        const uint32_t dc = get_le32(d + dchr::col);
        if (!img_rec_on_row(ie, d, r) || dc <= c || dc >= cols) return kIeRecKept;
        put_le32(d + dchr::col, uint32_t(int64_t(dc) + delta));
        const uint32_t n = get_le32(d + dchr::cols);
        if (uint64_t(dc) + delta + n - 1 > cols) put_le32(d + dchr::cols, n - 1);
        return kIeRecChanged;
      },
      "Bad delete ", "Bad chr write ");
  if (insert) {
    for (uint32_t k = cols - 1; k >= c && k >= 1; --k) {
      move_row(xcept_mover(ie), r, &k, 1, kIeUnset);
      move_wdgt_row(ie, r, &k, 1, kIeUnset);
    }
  } else {
    for (uint32_t k = c; k < cols; ++k) {
      move_row(xcept_mover(ie), r, &k, -1, c);
      move_wdgt_row(ie, r, &k, -1, c);
    }
  }
  end_op(ie);
  return true;
}

bool scr_center(IeBlk* ie, uint8_t* ctl) {
  const uint32_t r = get_le32(ctl + ie_ctl::row), cols = img_cols(ie);
  if (r < 1 || r > img_rows(ie)) return false;
  begin_op(ie, ctl);
  // The extent of the row's contents.
  int64_t left = INT64_MAX, right = INT64_MIN;
  auto span = [&](uint32_t col, uint32_t n) {
    left = std::min<int64_t>(left, col);
    right = std::max<int64_t>(right, int64_t(col) + int64_t(std::max<uint32_t>(n, 1)) - 1);
  };
  each_on_row(chr_mover(ie), r, [&](const uint8_t* d) { span(get_le32(d + dchr::col), get_le32(d + dchr::cols)); });
  each_on_row(item_mover(ie), r, [&](const uint8_t* itm) { span(get_le32(itm + ditm::col), itm_dspl_cols(ie, itm)); });
  each_on_row(wdgt_mover(ie, kKindFreeWdgt), r, [&](const uint8_t* w) {
    const uint32_t n = get_le32(w + mwdgt::cols);
    span(get_le32(w + mwdgt::col), n == kIeUnset ? 1 : n);
  });
  char* line = ie_line(ie->level, int(r));
  int64_t first = 0;
  if (line != nullptr)
    for (uint32_t k = 1; k <= cols; ++k)
      if (line[k - 1] != ' ') {
        if (first == 0) first = k;
        span(k, 1);
      }
  const int64_t width = right - left + 1;
  if (right < left || width <= 0 || width == int64_t(cols)) {
    end_op(ie);
    return true;
  }
  const int64_t new_left = int64_t(cols / 2) - width / 2 + ((cols % 2 == 0 && width % 2 == 1) ? 0 : 1);
  const int64_t shift = new_left - left;
  if (shift == 0) {
    end_op(ie);
    return true;
  }
  if (line != nullptr && first != 0) {
    std::string moved(cols, ' ');
    for (int64_t k = first; k <= int64_t(cols); ++k)
      if (k + shift >= 1 && k + shift <= int64_t(cols)) moved[size_t(k + shift - 1)] = line[k - 1];
    std::memcpy(line, moved.data(), cols);
  }
  // Column by column, away from the direction of the move, so no object
  // moves twice.
  auto each_col = [&](const std::function<void(uint32_t)>& fn) {
    if (shift < 0)
      for (uint32_t k = 1; k <= cols; ++k) fn(k);
    else
      for (uint32_t k = cols; k >= 1; --k) fn(k);
  };
  each_col([&](uint32_t k) { move_row(xcept_mover(ie), r, &k, int32_t(shift), kIeUnset); });
  each_col([&](uint32_t k) { move_wdgt_row(ie, r, &k, int32_t(shift), kIeUnset); });
  each_col([&](uint32_t k) { move_row(item_mover(ie), r, &k, int32_t(shift), kIeUnset); });
  (void)ie_rewrite_recs(
      ie->chr_copy, uint16_t(kDchrSize),
      [&](uint8_t* d) {
        if (!img_rec_on_row(ie, d, r)) return kIeRecKept;
        put_le32(d + dchr::col, uint32_t(int64_t(get_le32(d + dchr::col)) + shift));
        return kIeRecChanged;
      },
      "Bad delete ", "Bad chr write ");
  end_op(ie);
  return true;
}

namespace {

// The records of the image on rows first to last taken out of a file
// into `out`.
void take_rows(const Mover& m, uint32_t first, uint32_t last, std::vector<std::vector<uint8_t>>* out) {
  (void)ie_rewrite_recs(
      m.file, m.rlen,
      [&](uint8_t* r) {
        for (uint32_t s = first; s <= last; ++s)
          if (m.on_row(r, s)) {
            out->emplace_back(r, r + m.rlen);
            return kIeRecDropped;
          }
        return kIeRecKept;
      },
      "Bad delete ", "Bad write ");
}

// Set-aside records written back with row - first + dest.
void put_rows(const Mover& m, std::vector<std::vector<uint8_t>>& recs, uint32_t first, uint32_t dest, const char* bad) {
  if (m.file == nullptr) return;
  FmArbKeep keep(m.file);
  for (auto& r : recs) {
    put_field(r.data(), m.row, get_field(r.data(), m.row) - first + dest);
    if (!fm_put_rec(m.file, r.data(), m.rlen)) checkstat(m.file->arb_stat, bad, kModule, __LINE__);
  }
  recs.clear();
}

// Every record of the image on a row past `last` moved up by `count`.
void close_gap(const Mover& m, uint32_t last, uint32_t count, uint32_t rows) {
  for (uint32_t s = last + 1; s <= rows; ++s) move_row(m, s, nullptr, -int32_t(count), 0);
}

}  // namespace

void ie_block_take(IeBlk* ie, uint8_t* ctl, uint32_t first, uint32_t last, IeRowBlock* b) {
  begin_op(ie, ctl);
  const uint32_t rows = img_rows(ie), cols = img_cols(ie), count = last - first + 1;
  b->first = first;
  b->texts.clear();
  for (uint32_t s = first; s <= last; ++s) {
    const char* line = ie_line(ie->level, int(s));
    b->texts.emplace_back(line != nullptr ? std::string(line, cols) : std::string(cols, ' '));
  }
  take_rows(item_mover(ie), first, last, &b->items);
  take_rows(chr_mover(ie), first, last, &b->chrs);
  take_rows(xcept_mover(ie), first, last, &b->xcepts);
  take_rows(wdgt_mover(ie, kKindItemWdgt), first, last, &b->wdgts5);
  take_rows(wdgt_mover(ie, kKindFreeWdgt), first, last, &b->wdgts6);
  for (uint32_t s = first; s + count <= rows; ++s) copy_line(ie, s, s + count);
  for (uint32_t s = rows - count + 1; s <= rows; ++s) copy_line(ie, s, 0);
  close_gap(item_mover(ie), last, count, rows);
  close_gap(chr_mover(ie), last, count, rows);
  close_gap(xcept_mover(ie), last, count, rows);
  close_gap(wdgt_mover(ie, kKindItemWdgt), last, count, rows);
  close_gap(wdgt_mover(ie, kKindFreeWdgt), last, count, rows);
  ie_upd_rows(ie, ie->row_fi);
  ie_rebuild(ie, false);
}

void ie_block_put(IeBlk* ie, uint8_t* ctl, IeRowBlock* b, uint32_t dest) {
  const uint32_t count = uint32_t(b->texts.size());
  put_le32(ctl + ie_ctl::row, dest);
  for (uint32_t k = 0; k < count; ++k)
    if (!scr_insert_line(ie, ctl)) os_fault(kModule, __LINE__, "%s", "Bad row read ");
  for (uint32_t k = 0; k < count; ++k)
    if (char* line = ie_line(ie->level, int(dest + k))) std::memcpy(line, b->texts[k].data(), img_cols(ie));
  put_rows(item_mover(ie), b->items, b->first, dest, "Bad itm read ");
  put_rows(chr_mover(ie), b->chrs, b->first, dest, "Bad dchr read ");
  put_rows(xcept_mover(ie), b->xcepts, b->first, dest, "Bad xcept move");
  put_rows(wdgt_mover(ie, kKindItemWdgt), b->wdgts5, b->first, dest, "Bad wdgt write ");
  put_rows(wdgt_mover(ie, kKindFreeWdgt), b->wdgts6, b->first, dest, "Bad wdgt write ");
  b->texts.clear();
  end_op(ie);
}
