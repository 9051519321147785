// The image window's widgets (populate_wdgt) and the resources they name
// (get_resources), resolved into the editor's own file that the window
// manager's type-2 look-ups read (ie1.cpp).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "designer/internal/ie.h"
#include "designer/internal/iedspl.h"
#include "dictionary/dictionary.h"
#include "filemgr/descriptors.h"
#include "filemgr/filemgr.h"
#include "formats/design.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "screen/screen.h"
#include "screen/widgets.h"

namespace {

// Builds the records the image window shows as widgets, together with the resources those widgets
// refer to. ie_populate_wdgt empties the widget file, then writes the free widgets, the item
// widgets and the background in that order. For each it fills a buffer from a master record, lets
// ie_get_resources add the references, and then stores the buffer. ie_get_resources picks the
// application and opens its RESOURCE file; ie_res_from_dres copies the matching records into
// ie->cres and puts their numbers into the widget buffer. ie->cres and ie->cres_count belong
// together: numbering relies on the count being reset whenever the file is emptied or closed.
constexpr const char* kModule = "IE2.C";
constexpr uint32_t kKindFrame = 2, kKindImage = 3, kKindItem = 5, kKindFree = 6;
constexpr uint8_t kTypePlain = 20, kTypeZ = 90;
constexpr uint8_t kResByNumber = 2;
constexpr uint8_t kBgMark = 200;

void log_line(const std::string& line) { wm::wm_dbg_log(wm::kLogCalls, line); }

std::string text_of(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// The masters of the widget work file that belong to the image (their
// image key, or for kind 2 the frame's part of it, equal to the image's).
std::vector<std::vector<uint8_t>> image_masters(const IeBlk* ie, uint32_t kind) {
  std::vector<std::vector<uint8_t>> out;
  if (ie->wdgt_fi == nullptr) return out;
  const size_t key = kind == kKindFrame ? size_t(dimg::no) : size_t(kImgKeyLen);
  // The matches are copied out, so callers work on them after the scan has ended and the handle is
  // restored.
  ie_each_rec(ie->wdgt_fi, kMwdgtSize, [&](const uint8_t* m, uint16_t) {
    if (get_le32(m + mwdgt::kind) == kind && std::memcmp(m + mwdgt::ptype, ie->img, key) == 0)
      out.emplace_back(m, m + kMwdgtSize);
  });
  return out;
}

void put_wdgt(IeBlk* ie, const uint8_t* w, const char* what) {
  if (!fm_put_rec(ie->lwdgt, w, uint16_t(kWdgtSize))) checkstat(ie->lwdgt->arb_stat, "Can't write button", kModule, __LINE__);
  log_line(std::string(what) + " at: " + std::to_string(get_le32s(w + wdef::row)) + ", " +
           std::to_string(get_le32s(w + wdef::col)));
}

// The window widget fields every widget of the image window gets.
void common_fields(uint8_t* w, const uint8_t* m) {
  std::memcpy(w + WDGT_NAME, m + mwdgt::name, 30);
  w[0] = w[1] = 0;
  w[wdef::hidden] = ' ';
  // The six bytes start after the events word, which the caller sets separately.
  std::memset(w + wdef::events + 2, 0xFF, 6);
}

}  // namespace

bool ie_get_delem(IeBlk* ie, const uint8_t* itm, uint8_t* delem) {
  // The buffer serves as key and result: blank but for the element name going in, the record
  // coming out. After a false return its contents are not an element record, so callers must test
  // the result first.
  std::memset(delem, ' ', kDelemSize);
  std::memcpy(delem + delem_off::name, itm + ditm::name, delem_off::kNameLen);
  char ap[4] = {};
  std::memcpy(ap, itm + ditm::ap, 3);
  if (std::strcmp(ap, ie->ap) == 0) {
    if (ie->delem == nullptr) return false;
    FmArbKeep keep(ie->delem);
    return fm_read_exact(ie->delem, delem, uint16_t(kDelemSize)) != 0;
  }
  const char* ver = IS_ZUV_AP(ap) ? "00" : ie->ver;
  // The application id comes from the item record, so it is checked against APPL before it selects
  // a design file.
  if (!ie_known_ap(ap, ver)) return false;
  return pi_read_design(INIT_DELEM_FDB, ap, ver, delem, uint16_t(kDelemSize), nullptr) == 1;
}

bool ie_known_ap(const char* ap, const char* ver) {
  // A string that is too short fails at its terminator, which is neither digit nor capital, so
  // nothing beyond it is read: "A1" stops at the third character.
  for (int i = 0; i < 3; ++i)
    if (!std::isdigit(uint8_t(ap[i])) && !std::isupper(uint8_t(ap[i]))) return false;
  for (int i = 0; i < 2; ++i)
    if (!std::isdigit(uint8_t(ver[i]))) return false;
  // The copies end after three and two characters even if the caller's text runs on.
  char a[4] = {ap[0], ap[1], ap[2], 0}, v[3] = {ver[0], ver[1], 0};
  return pi_get_dap(a, v) != nullptr;
}

// Walks the stream in key 0 order until a read fails. fn receives the same buffer on each call, so
// it must copy what it wants to keep, and it has no way to stop the walk early.
void ie_each_rec(ARB* a, uint16_t rlen, const std::function<void(const uint8_t*, uint16_t)>& fn) {
  std::vector<uint8_t> rec(rlen);
  // Declared after rec and therefore destroyed before it: the handle gets its old record area back
  // before the buffer is freed, on the early returns too.
  FmArbKeep keep(a);
  a->arb_rec = rec.data();
  a->arb_rlen = rlen;
  a->arb_key_no = 0;
  a->arb_mod = ARB_FIRST;
  if (!fm_start(a)) return;
  for (;;) {
    // ARB_FIRST is meant for the start alone, so the mode is cleared before each read.
    a->arb_mod = 0;
    // A record shorter than the one before it would otherwise be followed by that record's
    // leftover bytes.
    std::fill(rec.begin(), rec.end(), uint8_t(0));
    if (!fm_rdnxt(a)) return;
    fn(rec.data(), a->arb_cur_len != 0 ? a->arb_cur_len : rlen);
  }
}

// Row and column are compared as stored, four bytes each; if several masters share the position,
// the first in key order wins.
bool ie_itm_master(const IeBlk* ie, const uint8_t* itm, uint8_t* master) {
  for (const auto& m : image_masters(ie, kKindItem))
    if (std::memcmp(m.data() + mwdgt::row, itm + ditm::row, 4) == 0 &&
        std::memcmp(m.data() + mwdgt::col, itm + ditm::col, 4) == 0) {
      std::memcpy(master, m.data(), kMwdgtSize);
      return true;
    }
  return false;
}

// A type 20 master gives the same answer as no master at all, which matches ie_populate_wdgt
// giving type 20 to items without one.
bool ie_itm_drawn_by_client(bool client_widgets, const uint8_t* master) {
  return client_widgets && master != nullptr && master[mwdgt::wtype] != kTypePlain;
}

uint16_t ie_cres_read(IeBlk* ie, uint16_t no, uint8_t* rec) {
  if (ie->cres == nullptr) return 0;
  FmArbKeep keep(ie->cres);
  // The whole maximum size is cleared, so rec must have room for kResMaxSize bytes whatever the
  // length of the record. The number put in next is the search value for key 1.
  std::memset(rec, 0, kResMaxSize);
  put_le16(rec + RES_NO, no);
  ie->cres->arb_rec = rec;
  ie->cres->arb_rlen = kResMaxSize;
  ie->cres->arb_key_no = 1;
  ie->cres->arb_mod = 0;
  if (!fm_read(ie->cres)) return 0;
  return ie->cres->arb_cur_len != 0 ? ie->cres->arb_cur_len : uint16_t(kResMaxSize);
}

void ie_res_from_dres(IeBlk* ie, ARB* dres, uint8_t* wdgt, const uint8_t* name, const char* ap, const char* ver) {
  // The resolved-resource file, made on first use (global: the window
  // manager reads it while the caller's levels come and go).
  if (ie->cres == nullptr) {
    FDB f;
    KDB k[kEmMaxKdb];
    SDB s[kEmMaxSdb];
    em_cres_fdb(&f, k, s);
    if (!FM_CREATE(&f, 0, 10, FI_OPT_TMP | FI_OPT_LEAVE_OPEN | FI_OPT_UNIQUE | FI_OPT_NO_SYSDIR, 15, 15))
      checkstat(f.fdb_stat != 0 ? f.fdb_stat : 1, "Can't create resources", kModule, __LINE__);
    ie->cres = f.fdb_arb;
  }
  const std::string nm = text_of(name, 30);
  // The records of the name: (-1, 255, name, 255) then the slot.
  uint8_t key[kDresName + 31] = {};
  put_le32(key, 0xFFFFFFFFu);
  key[4] = 255;
  std::memcpy(key + kDresName, name, 30);
  key[kDresName + 30] = 255;
  // The attached stream is a second handle on dres, released at the end of this method before
  // ie_get_resources closes the file.
  ARB* strm = FM_ATTACH_PREFIX(dres, key, uint16_t(kDresName + 30), com->com_scope_lvl);
  if (strm == nullptr) {
    log_line("get_resources - bad dres attach for " + std::string(ap) + ":" + nm);
    return;
  }
  ie_each_rec(strm, kDresSize, [&](const uint8_t* r, uint16_t have) {
    if (get_le32(r) != 0xFFFFFFFFu || std::memcmp(r + kDresName, name, 30) != 0) return;
    const uint8_t slot = r[kDresSlot];
    const uint32_t len = get_le16(r + kDresLen);
    // The slot indexes the reference array inside the widget buffer below, so a larger one would
    // write outside that array.
    if (slot >= wdef::kResSlots) {
      log_line("get_resources - " + std::string(ap) + ":" + nm + " slot " + std::to_string(slot) +
               " skipped: a widget has 11 slots");
      return;
    }
    // Two limits: the stated data must lie within the record read, and header, data and one extra
    // byte must fit in res. len is 32 bits wide, so the sums cannot wrap.
    if (kDresData + len > have || kResHdrSize + len + 1 > uint32_t(kResMaxSize)) {
      log_line("get_resources - " + std::string(ap) + ":" + nm + " slot " + std::to_string(slot) + " skipped: " +
               std::to_string(len) + " bytes of data stated, the record holds " + std::to_string(have));
      return;
    }
    const uint16_t rlen = uint16_t(kResHdrSize + len + 1);
    uint8_t res[kResMaxSize] = {};
    put_le16(res + RES_SLOT, slot);
    std::memcpy(res + RES_W4, r + kDresWords, 16);
    res[RES_TYPE] = r[kDresType];
    // The stored length counts a zero byte after the data, supplied by the cleared buffer: 8 bytes
    // of data are stored as 9.
    put_le32(res + RES_DLEN, len + 1);
    std::memcpy(res + RES_NAME, name, 30);
    std::memcpy(res + RES_AP, ap, 3);
    std::memcpy(res + RES_VER, ver, 2);
    std::memcpy(res + RES_DATA, r + kDresData, len);
    // An equal record resolved before keeps its number.
    uint16_t no = 0;
    // The comparison starts at the slot, leaving out the number, which res does not have yet. The
    // slot itself takes part, so the same data in two slots gets two numbers.
    ie_each_rec(ie->cres, uint16_t(kResMaxSize), [&](const uint8_t* c, uint16_t clen) {
      if (no == 0 && clen == rlen && std::memcmp(c + RES_SLOT, res + RES_SLOT, size_t(rlen) - RES_SLOT) == 0)
        no = get_le16(c + RES_NO);
    });
    if (no == 0) {
      // Numbers start at 1, which lets 0 mean that no equal record was found. With three records
      // stored, the next new one becomes 4.
      no = uint16_t(ie->cres_count + 1);
      put_le16(res + RES_NO, no);
      if (!fm_put_rec(ie->cres, res, rlen)) checkstat(ie->cres->arb_stat, "Can't write resource", kModule, __LINE__);
      ++ie->cres_count;
    }
    // The reference names this editor: the window manager finds nothing
    // for a reference whose handle is 0.
    uint8_t* s = wdgt + wdef::res + size_t(slot) * wdef::kResSlotSize;
    put_le32(s, ie->handle);
    put_le16(s + wdef::res_number, no);
    s[wdef::res_type] = kResByNumber;
    s[7] = 0;
  });
  fm_detach(strm);
}

void ie_get_resources(IeBlk* ie, uint8_t* wdgt, const uint8_t* master) {
  if (master[mwdgt::wtype] == kTypeZ || ut_is_all(master + mwdgt::res_name, ' ', 30)) return;
  char ap[4] = {};
  std::memcpy(ap, ut_is_all(master + mwdgt::res_ap, ' ', 3) ? reinterpret_cast<const uint8_t*>(ie->ap)
                                                            : master + mwdgt::res_ap,
              3);
  const char* ver = IS_ZUV_AP(ap) ? "00" : ie->ver;
  // An unknown application, like a file that fails to open below, costs the widget its references
  // but not its place: the caller still stores it.
  if (!ie_known_ap(ap, ver)) {
    log_line("get_resources - application " + text_of(reinterpret_cast<const uint8_t*>(ap), 3) + " is not known");
    return;
  }
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  INIT_DRES_FDB(&f, k, s, ap, ver);
  if (!FM_OPEN(&f, com->com_scope_lvl, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 1, 15)) {
    log_line("get_resources - the RESOURCE file of " + std::string(ap) + " " + ver + " cannot be opened");
    return;
  }
  ie_res_from_dres(ie, f.fdb_arb, wdgt, master + mwdgt::res_name, ap, ver);
  (void)FM_CLOSE(f.fdb_arb, 0);
}

// ie->lwdgt must already be open, while ie->cres may still be null. A false return comes after the
// free and item widgets were written, and leaves bg_wdgt as it was.
bool ie_populate_wdgt(IeBlk* ie) {
  if (!fm_del_all(ie->lwdgt)) checkstat(ie->lwdgt->arb_stat, "Can't delete buttons", kModule, __LINE__);
  if (ie->cres != nullptr) {
    // The old references go with the old widgets, so numbering can restart at 1 with the emptied
    // file.
    ie->cres_count = 0;
    if (!fm_del_all(ie->cres)) checkstat(ie->cres->arb_stat, "Can't delete resources", kModule, __LINE__);
  }
  uint8_t w[kWdgtSize];
  // The free widgets.
  for (const auto& m : image_masters(ie, kKindFree)) {
    // w is reused, and clearing it keeps the previous widget's resource references out of this
    // one.
    std::memset(w, 0, sizeof w);
    pi_fill_wdgt_from_mwdgt(w, m.data());
    common_fields(w, m.data());
    if (!ut_is_all(m.data() + mwdgt::res_name, ' ', 30)) {
      std::memcpy(w + WDGT_RES_AP, m.data() + mwdgt::res_ap, 3);
      std::memcpy(w + WDGT_RES_NAME, m.data() + mwdgt::res_name, 30);
    }
    put_le16(w + wdef::events, get_le16(m.data() + mwdgt::tab));
    put_le16(w + 634, get_le16(m.data() + mwdgt::option));
    // References are written into w, so this has to come before put_wdgt. A res_kind of 1 skips
    // the look-up.
    if (m[mwdgt::res_kind] != 1) ie_get_resources(ie, w, m.data());
    put_wdgt(ie, w, "Widget");
  }
  // One widget per item.
  std::vector<std::vector<uint8_t>> items;
  // The items are copied first, so the item file's handle is restored before the loop below reads
  // other files.
  ie_each_rec(ie->itm_fi, kIeItmSize, [&](const uint8_t* r, uint16_t) { items.emplace_back(r, r + kIeItmSize); });
  const uint32_t img_cols = get_le32(ie->img + dimg::cols);
  for (auto& itm : items) {
    uint8_t delem[kDelemSize];
    const bool found = ie_get_delem(ie, itm.data(), delem);
    // Zero rows means the size was not computed yet, as ie_copy_items leaves it. It is worked out
    // on the local copy; the item file is not rewritten here.
    if (get_le32(itm.data() + ie_itm::dspl_rows) == 0) {
      uint32_t msg = 0;
      (void)ie_itm_dspl_size(itm.data(), found ? delem : nullptr, ie->ap, ie->ver, img_cols, &msg);
    }
    uint8_t m[kMwdgtSize];
    // An item without a master gets one made at its own position for this pass; it is not added to
    // the widget work file.
    if (!ie_itm_master(ie, itm.data(), m)) {
      pi_init_mwdgt(m);
      const uint32_t row = get_le32(itm.data() + ditm::row), col = get_le32(itm.data() + ditm::col);
      prep_mwdgt_key(m, itm.data(), &row, &col);
      m[mwdgt::wtype] = kTypePlain;
    }
    // When the element could not be read, delem must not be used, so type 0 and false are passed
    // instead.
    ie_fill_itm_wdgt(w, m, itm.data(), found ? delem[delem_off::type] : 0,
                     found && get_le16(delem + delem_off::tok_len) != 0);
    if (m[mwdgt::res_kind] != 1) ie_get_resources(ie, w, m);
    put_wdgt(ie, w, "ItemWidget");
  }
  // The background: the image's own widget over the frame's.
  const auto base = image_masters(ie, kKindFrame);
  const auto own = image_masters(ie, kKindImage);
  if (base.empty() && own.empty()) return false;
  uint8_t m[kMwdgtSize];
  // With both records present, the frame's is the starting point and the image's is merged over
  // it; with one, that one is used alone.
  std::memcpy(m, (base.empty() ? own : base).front().data(), kMwdgtSize);
  if (!base.empty() && !own.empty()) pi_merge_mwdgt(m, own.front().data());
  std::memset(w, 0, sizeof w);
  pi_fill_wdgt_from_mwdgt(w, m);
  std::memcpy(w + WDGT_NAME, m + mwdgt::name, 30);
  w[0] = w[1] = 0;
  // The background has no position of its own, so row and column are marked unset.
  put_le32(w + wdef::row, kIeUnset);
  put_le32(w + wdef::col, kIeUnset);
  put_le16(w + wdef::events, 0xFFFF);
  put_le16(w + 634, 0xFFFF);
  std::memset(w + wdef::events + 2, 0xFF, 6);
  if (m[mwdgt::res_kind] != 1) ie_get_resources(ie, w, m);
  put_wdgt(ie, w, "BgWidget");
  // The copy is taken after the resources are resolved, so it carries the references too. The mark
  // is then set in the copy alone; the stored record keeps its widget type.
  std::memcpy(ie->bg_wdgt, w, kWdgtSize);
  ie->bg_wdgt[wdef::wtype] = kBgMark;
  return true;
}

// Both pointers are cleared, so a second call does nothing. ie_res_from_dres makes a new resource
// file on demand, but the widget file has to be opened again before ie_populate_wdgt runs.
void ie_close_wdgt(IeBlk* ie) {
  for (ARB** a : {&ie->lwdgt, &ie->cres}) {
    if (*a != nullptr) (void)FM_CLOSE(*a, ARB_CLOSE_SCRATCH);
    *a = nullptr;
  }
  ie->cres_count = 0;
}
