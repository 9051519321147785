// IE3.C: characteristics and boxes stored into the editor's DCHR copy
// (add_chr, toggle_chr, del_box). Attribute records stay merged: every row
// holds non-overlapping one-row runs of equal flags and colour; boxes are
// kept whole.
#include <algorithm>
#include <cstring>
#include <vector>

#include "designer/internal/ie.h"
#include "designer/internal/iedspl.h"
#include "filemgr/descriptors.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"

namespace {

constexpr const char* kModule = "IE3.C";

// The explicit "off" state of each flag, in flag order (fourth,
// underline, bright, inverse), kept while a row is merged.
constexpr uint32_t kDchrOffBits[4] = {0x20000, 0x80000, 0x10000, 0x40000};

uint32_t spread_mask(const uint8_t* d) {
  uint32_t m = 0;
  for (int i = 0; i < 4; ++i) {
    if (d[dchr::flags + i] == '1') m |= kDchrFlagBits[i];
    if (d[dchr::flags + i] == '0') m |= kDchrOffBits[i];
  }
  return m;
}

}  // namespace

bool ie_merge_row(const std::vector<const uint8_t*>& row_recs, const uint8_t* rec, uint32_t row, uint32_t cols,
                  uint32_t toggle_bit, std::vector<std::vector<uint8_t>>* out) {
  out->clear();
  const uint32_t c0 = get_le32(rec + dchr::col), nc = get_le32(rec + dchr::cols);
  if (!ie_check_bounds(row, cols, row, c0, 1, nc)) return false;
  std::vector<uint32_t> mask(cols + 1, 0);
  std::vector<uint8_t> colour(cols + 1, 0);
  for (const uint8_t* d : row_recs) {
    if (d[dchr::box] == '1') continue;
    const uint32_t c = get_le32(d + dchr::col), n = get_le32(d + dchr::cols);
    const uint32_t m = spread_mask(d);
    for (uint32_t j = c; j < c + n && j <= cols; ++j) {
      mask[j] = m;
      colour[j] = d[dchr::colour];
    }
  }
  for (uint32_t j = c0; j < c0 + nc; ++j) {
    if (toggle_bit != 0) {
      mask[j] ^= toggle_bit;
      continue;
    }
    for (int i = 0; i < 4; ++i) {
      if (rec[dchr::flags + i] == '1') mask[j] = (mask[j] | kDchrFlagBits[i]) & ~kDchrOffBits[i];
      if (rec[dchr::flags + i] == '0') mask[j] = (mask[j] & ~kDchrFlagBits[i]) | kDchrOffBits[i];
    }
    colour[j] = rec[dchr::colour];
  }
  // The runs of equal mask and colour; one with no flag on and no colour
  // is not kept.
  for (uint32_t j = 1; j <= cols;) {
    uint32_t k = j;
    while (k + 1 <= cols && mask[k + 1] == mask[j] && colour[k + 1] == colour[j]) ++k;
    bool on = false;
    for (uint32_t bit : kDchrFlagBits) on = on || (mask[j] & bit) != 0;
    if (on || colour[j] != 0) {
      std::vector<uint8_t> r(rec, rec + kDchrSize);
      put_le32(r.data() + dchr::row, row);
      put_le32(r.data() + dchr::col, j);
      put_le32(r.data() + dchr::rows, 1);
      put_le32(r.data() + dchr::cols, k - j + 1);
      for (int i = 0; i < 4; ++i)
        r[dchr::flags + i] = (mask[j] & kDchrFlagBits[i]) != 0 ? '1' : (mask[j] & kDchrOffBits[i]) != 0 ? '0' : ' ';
      r[dchr::colour] = colour[j];
      out->push_back(std::move(r));
    }
    j = k + 1;
  }
  return true;
}

namespace {

// The records of one row of the DCHR copy (image key, 3 blanks, row).
std::vector<std::vector<uint8_t>> row_records(IeBlk* ie, uint32_t row) {
  uint8_t key[kDchrSize];
  prep_dchr_key(key, ie->img, &row, nullptr);
  ARB* s = FM_ATTACH_PREFIX(ie->chr_copy, key, uint16_t(dchr::col), com->com_scope_lvl);
  if (s == nullptr) checkstat(ie->chr_copy->arb_stat, "Bad start ", kModule, __LINE__);
  std::vector<std::vector<uint8_t>> out;
  ie_each_rec(s, kDchrSize, [&](const uint8_t* r, uint16_t) {
    if (std::memcmp(r, key, dchr::col) == 0) out.emplace_back(r, r + kDchrSize);
  });
  fm_detach(s);
  return out;
}

// The record at a key of the DCHR copy deleted: true when there was one.
bool delete_at(IeBlk* ie, const uint8_t* rec, const char* bad) {
  uint8_t r[kDchrSize];
  std::memcpy(r, rec, kDchrSize);
  FmArbKeep keep(ie->chr_copy);
  if (!ie_read_hold(ie->chr_copy, r, kDchrSize)) return false;
  ie->chr_copy->arb_mod = 0;
  if (!fm_del(ie->chr_copy)) checkstat(ie->chr_copy->arb_stat, bad, kModule, __LINE__);
  return true;
}

void put_chr(IeBlk* ie, const uint8_t* rec) {
  if (!fm_put_rec(ie->chr_copy, rec, uint16_t(kDchrSize)))
    checkstat(ie->chr_copy->arb_stat, "Bad CHR write ", kModule, __LINE__);
}

}  // namespace

bool ie_store_chr(IeBlk* ie, const uint8_t* rec, uint32_t toggle_bit) {
  const uint32_t rows = get_le32(ie->img + dimg::rows), cols = get_le32(ie->img + dimg::cols);
  const uint32_t r0 = get_le32(rec + dchr::row), nr = get_le32(rec + dchr::rows);
  if (!ie_check_bounds(rows, cols, r0, get_le32(rec + dchr::col), nr, get_le32(rec + dchr::cols))) return false;
  if (rec[dchr::box] == '1' && toggle_bit == 0) {
    // A box stays whole; one at the same place is replaced.
    (void)delete_at(ie, rec, "Bad CHR write ");
    put_chr(ie, rec);
    return true;
  }
  // Every row merged first: a run that would start on a box's first cell
  // cannot be kept beside it (one record a position), so the whole change
  // is refused before anything is written.
  struct Row {
    std::vector<std::vector<uint8_t>> old, runs;
  };
  std::vector<Row> merged;
  for (uint32_t row = r0; row < r0 + nr; ++row) {
    Row m;
    m.old = row_records(ie, row);
    std::vector<const uint8_t*> attrs;
    std::vector<uint32_t> box_cols;
    for (const auto& r : m.old) {
      if (r[dchr::box] == '1') box_cols.push_back(get_le32(r.data() + dchr::col));
      else attrs.push_back(r.data());
    }
    (void)ie_merge_row(attrs, rec, row, cols, toggle_bit, &m.runs);
    for (const auto& r : m.runs)
      if (std::find(box_cols.begin(), box_cols.end(), get_le32(r.data() + dchr::col)) != box_cols.end()) return false;
    merged.push_back(std::move(m));
  }
  for (const Row& m : merged) {
    for (const auto& r : m.old)
      if (r[dchr::box] != '1') (void)delete_at(ie, r.data(), "Bad CHR delete ");
    for (const auto& r : m.runs) put_chr(ie, r.data());
  }
  return true;
}

bool ie_read_hold(ARB* a, uint8_t* rec, uint16_t len) {
  a->arb_rec = rec;
  a->arb_rlen = len;
  a->arb_key_no = 0;
  a->arb_mod = ARB_HOLD;
  return fm_read(a) != 0;
}

bool ie_del_box(IeBlk* ie, uint32_t row, uint32_t col) {
  uint8_t key[kDchrSize];
  prep_dchr_key(key, ie->img, &row, &col);
  return delete_at(ie, key, "Bad CHR delete for box ");
}
