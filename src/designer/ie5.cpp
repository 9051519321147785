// The image editor's save: the rows, items and characteristics of the
// work files written back to the design files ROW, ITEM and CHR, and the
// cursor-position records turned into the IMAGE record's ten positions.
//
// A save never leaves a design file without the image: the image's old
// records are read into memory first, the new ones rewritten over them
// by key or written, the leftovers deleted last, and on any failure the
// file gets its old records back. A failed save says why (the file's
// status on the first message list) and the image stays changed.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "designer/internal/ie.h"
#include "editors/ierec.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/services.h"
#include "formats/design.h"
#include "screen/screen.h"

namespace {

using IeRec = std::vector<uint8_t>;


// One design file's layout: its record length, its key 0's length and
// whether its records are stored without trailing blanks (ROW).
struct IeDesignFile {
  ARB* disk;
  uint16_t rlen;
  uint16_t key_len;
  bool trim;
};

// The handle at a record buffer, key 0; a record stored without its
// trailing blanks gets that length as its current length.
void ie_at_rec(ARB* a, uint8_t* rec, const IeDesignFile& f, uint32_t mod) {
  uint16_t len = f.rlen;
  if (f.trim)
    while (len > f.key_len && rec[len - 1] == ' ') --len;
  a->arb_rec = rec;
  a->arb_rlen = f.rlen;
  a->arb_cur_len = len;
  a->arb_key_no = 0;
  a->arb_key = nullptr;
  a->arb_key_len = 0;
  a->arb_mod = mod;
}

bool ie_read_at(ARB* a, IeRec& buf, const IeDesignFile& f) {
  ie_at_rec(a, buf.data(), f, uint32_t(ARB_EXACT) | uint32_t(ARB_HOLD));
  return fm_read(a) != 0;
}

// One record put at its key: rewritten over the one there, or written.
bool ie_put_at(ARB* a, const IeRec& rec, const IeDesignFile& f, bool exists) {
  IeRec buf = rec;
  if (exists) {
    if (!ie_read_at(a, buf, f)) return false;
    buf = rec;
    ie_at_rec(a, buf.data(), f, 0);
    return fm_rewrite(a) != 0;
  }
  ie_at_rec(a, buf.data(), f, 0);
  return fm_write(a) != 0;
}

bool ie_del_at(ARB* a, const IeRec& rec, const IeDesignFile& f) {
  IeRec buf = rec;
  if (!ie_read_at(a, buf, f)) return false;
  ie_at_rec(a, buf.data(), f, 0);
  return fm_del(a) != 0;
}

// The image's records of a design file in key order, each blank-filled
// to the record length when stored shorter. False with the status when
// they cannot all be read.
bool ie_read_image(const IeDesignFile& f, const uint8_t* img, uint32_t scope, std::vector<IeRec>* out,
                   uint32_t* stat) {
  ARB* s = FM_ATTACH_PREFIX(f.disk, img, kImgKeyLen, scope);
  if (s == nullptr) {
    *stat = f.disk->arb_stat != 0 ? f.disk->arb_stat : 1;
    return false;
  }
  IeRec rec(f.rlen);
  s->arb_rec = rec.data();
  s->arb_rlen = f.rlen;
  s->arb_key_no = 0;
  s->arb_mod = ARB_FIRST;
  bool ok = true;
  if (fm_start(s)) {
    for (;;) {
      s->arb_mod = 0;
      std::fill(rec.begin(), rec.end(), uint8_t(' '));
      if (!fm_rdnxt(s)) break;
      if (f.trim) ie_fill_drow(rec.data(), s->arb_cur_len != 0 && s->arb_cur_len <= f.rlen ? s->arb_cur_len : f.rlen);
      out->push_back(rec);
    }
  }
  if (s->arb_stat != FI_EOF && s->arb_stat != FI_NOF) {
    *stat = s->arb_stat;
    ok = false;
  }
  fm_detach(s);
  return ok;
}

std::string ie_key_of(const IeRec& r, const IeDesignFile& f) {
  return std::string(reinterpret_cast<const char*>(r.data()), f.key_len);
}

}  // namespace

bool ie_replace_image(ARB* disk, uint16_t rlen, uint16_t key_len, bool trim, const uint8_t* img,
                      const std::vector<IeRec>& recs, uint32_t scope, uint32_t* stat) {
  const IeDesignFile f{disk, rlen, key_len, trim};
  FmArbKeep keep(disk);
  std::vector<IeRec> old;
  // The old image not read whole: nothing is written, so nothing of it
  // can be left behind or deleted by mistake.
  if (!ie_read_image(f, img, scope, &old, stat)) return false;
  std::map<std::string, const IeRec*> old_at;
  for (const IeRec& r : old) old_at[ie_key_of(r, f)] = &r;
  std::map<std::string, bool> kept;
  // What was done, for the way back.
  std::vector<const IeRec*> fresh, rewritten, deleted;
  bool ok = true;
  for (const IeRec& r : recs) {
    const std::string key = ie_key_of(r, f);
    kept[key] = true;
    auto it = old_at.find(key);
    if (it != old_at.end() && *it->second == r) continue;
    if (!ie_put_at(disk, r, f, it != old_at.end())) {
      ok = false;
      break;
    }
    if (it != old_at.end()) rewritten.push_back(it->second);
    else fresh.push_back(&r);
  }
  for (size_t i = 0; ok && i < old.size(); ++i) {
    if (kept.count(ie_key_of(old[i], f)) != 0) continue;
    if (!ie_del_at(disk, old[i], f)) ok = false;
    else deleted.push_back(&old[i]);
  }
  if (ok) return true;
  *stat = disk->arb_stat != 0 ? disk->arb_stat : 1;
  // Back: the fresh records go, the rewritten and deleted come back. A
  // step that fails too is logged; the others are still tried.
  auto back = [&](bool done, const char* what) {
    if (!done)
      wm::wm_dbg_log(wm::kLogCalls, std::string("scr_save - ") + what + " failed putting the old image back (status " +
                                        std::to_string(disk->arb_stat) + ")");
  };
  for (const IeRec* r : fresh) back(ie_del_at(disk, *r, f), "fm_del");
  for (const IeRec* r : rewritten) back(ie_put_at(disk, *r, f, true), "fm_rewrite");
  for (const IeRec* r : deleted) back(ie_put_at(disk, *r, f, false), "fm_write");
  return false;
}

void ie_save_curs(IeBlk* ie, uint8_t* img) {
  uint8_t* curs = ie->img + dimg::curs;
  for (int p = 0; p < dimg::kCursPairs; ++p) {
    put_le32(curs + 8 * p, kIeUnset);
    put_le32(curs + 8 * p + 4, kIeUnset);
  }
  // The image's items in key order: the n-th is the item of ordinal n.
  std::vector<IeRec> items;
  ie_each_rec(ie->itm_fi, uint16_t(kIeItmSize), [&](const uint8_t* r, uint16_t) {
    if (std::memcmp(r, ie->img, kImgKeyLen) == 0) items.emplace_back(r, r + kIeItmSize);
  });
  if (ie->curs != nullptr)
    ie_each_rec(ie->curs, uint16_t(kCursPosSize), [&](const uint8_t* c, uint16_t) {
      const uint16_t ord = get_le16(c + curs_pos::ord);
      if (ord == 0 || ord > items.size()) return;
      const IeRec& it = items[ord - 1];
      for (int p = 0; p < dimg::kCursPairs; ++p)
        if (c[curs_pos::flags + p] == '1') {
          std::memcpy(curs + 8 * p, it.data() + ditm::row, 4);
          std::memcpy(curs + 8 * p + 4, it.data() + ditm::col, 4);
        }
    });
  if (img != nullptr) std::memcpy(img + dimg::curs, curs, dimg::kCursPairs * 8);
}

bool scr_save(IeBlk* ie, uint8_t* img, uint32_t* stat) {
  *stat = 0;
  ie_upd_rows(ie, ie->row_fi);
  const uint32_t width = std::min<uint32_t>(get_le32(ie->img + dimg::cols), drow::kTextLen);
  // The rows holding text, each as a whole DROW (stored without its
  // trailing blanks).
  std::vector<IeRec> rows;
  ie_each_rec(ie->row_fi, uint16_t(kDrowSize), [&](const uint8_t* r, uint16_t n) {
    IeRec rec(r, r + kDrowSize);
    ie_fill_drow(rec.data(), std::min<uint32_t>(n, kDrowSize));
    const uint8_t* text = rec.data() + drow::text;
    if (std::any_of(text, text + width, [](uint8_t c) { return c != ' '; })) rows.push_back(std::move(rec));
  });
  ie_save_curs(ie, img);
  std::vector<IeRec> items, chrs;
  ie_each_rec(ie->itm_fi, uint16_t(kIeItmSize), [&](const uint8_t* r, uint16_t) { items.emplace_back(r, r + kDitmSize); });
  ie_each_rec(ie->chr_copy, uint16_t(kDchrSize), [&](const uint8_t* r, uint16_t) { chrs.emplace_back(r, r + kDchrSize); });
  const uint32_t scope = com->com_scope_lvl;
  return ie_replace_image(ie->row_disk, uint16_t(kDrowSize), uint16_t(kDrowKeyLen), true, ie->img, rows, scope, stat) &&
         ie_replace_image(ie->itm_disk, uint16_t(kDitmSize), uint16_t(ditm::kKeyLen), false, ie->img, items, scope,
                          stat) &&
         ie_replace_image(ie->chr_disk, uint16_t(kDchrSize), uint16_t(kDchrKeyLen), false, ie->img, chrs, scope, stat);
}
