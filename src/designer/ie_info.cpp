// The graphical designer's information requests (ie_get_info): the
// editor's handle, the item at a position, the lists of applications,
// files and fields, the image's owner and frame types and the densities of
// its owner's form.
//
// What holds: the block carries handles only. Its editor handle is
// followed only when it names a live image editor (kind 1) or the
// statement editor's context (kind 2); the open-stream word of a list
// names an open file of this module's table. A stale or forged handle
// gives 0 and touches nothing. An application id from the block is
// checked (characters and APPL) before any of its files opens.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "designer/ie_edit.h"
#include "designer/internal/ie.h"
#include "designer/internal/ie_info_state.h"
#include "designer/internal/iedspl.h"
#include "designer/se.h"
#include "dictionary/dictionary.h"
#include "editors/editors.h"
#include "editors/ierec.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "foundation/conversions.h"
#include "foundation/services.h"
#include "screen/tmnet_wire.h"

namespace ie_info_state {
HandleTable<IeList> g_ie_lists("designer lists");
std::map<uint32_t, std::unique_ptr<IeList>> g_ie_open;
HandleTable<const SeEditReq> g_ie_se("statement editor contexts");
uint32_t g_ie_se_handle = 0;
}  // namespace ie_info_state

using namespace ie_info_state;

namespace {

constexpr uint32_t kKindNone = 0, kKindImage = 1, kKindStatements = 2;
// The files the lists read.
constexpr uint16_t kIeApplRec = 324, kIeDfiRec = 304, kIeDelemRec = 592;
constexpr int kIeApplAp = 4, kIeApplVer = 7, kIeApplDesc = 14;
constexpr int kIeDfiType = 12, kIeDfiDesc = 23;
constexpr int kIeDelemName = 5, kIeDelemClass = 27, kIeDelemFile = 56, kIeDelemDesc = 95, kIeDelemType = 302;
constexpr uint8_t kIeDelemFileKey = 2;  // ELEMENT key 2: file name, element id
// The form of an image's owner.
constexpr int kIeDprocForm = 182;
constexpr int kIeFormLines = 120, kIeFormCols = 122, kIeFormOpt = 126, kIeFormCtl = 128;

// A text answer: the width's characters up to their last non-blank, then
// a zero byte.
void ie_put_answer(uint8_t* b, int at, const uint8_t* text, size_t width) {
  size_t n = width;
  while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == 0)) --n;
  std::memset(b + at, 0, width + 1);
  std::memcpy(b + at, text, n);
}

bool ie_answer_empty(const uint8_t* b, int at) { return b[at] == 0; }

// The application and version the block's handle designs; false for a
// handle that names nothing live.
bool ie_info_owner(const uint8_t* b, char* ap, char* ver) {
  const uint32_t kind = get_le32(b + ie_info::kind), h = get_le32(b + ie_info::handle);
  if (kind == kKindImage) {
    const IeBlk* ie = ie_blk_by_handle(h);
    if (ie == nullptr) return false;
    std::memcpy(ap, ie->ap, 3);
    std::memcpy(ver, ie->ver, 2);
    return true;
  }
  if (kind == kKindStatements && h != 0 && h == g_ie_se_handle && g_ie_se.find(h) != nullptr) {
    const SeEditReq& r = se_context();
    std::memcpy(ap, r.ap, 3);
    std::memcpy(ver, se_get_ver(r.ap), 2);
    return true;
  }
  return false;
}

// Request 1: the editor that ran last, else the statement editor's
// context, else none.
int get_ie_handle(uint8_t* b) {
  if (const uint32_t last = ie_last(); last != 0 && ie_blk_by_handle(last) != nullptr) {
    put_le32(b + ie_info::kind, kKindImage);
    put_le32(b + ie_info::handle, last);
    return 1;
  }
  const SeEditReq& r = se_context();
  if (r.ap[0] > ' ') {
    if (g_ie_se_handle == 0 || g_ie_se.find(g_ie_se_handle) == nullptr) g_ie_se_handle = g_ie_se.put(&r);
    put_le32(b + ie_info::kind, kKindStatements);
    put_le32(b + ie_info::handle, g_ie_se_handle);
    return 1;
  }
  put_le32(b + ie_info::kind, kKindNone);
  put_le32(b + ie_info::handle, 0);
  return 0;
}

IeBlk* ie_image_of(const uint8_t* b) {
  return get_le32(b + ie_info::kind) == kKindImage ? ie_blk_by_handle(get_le32(b + ie_info::handle)) : nullptr;
}

// Request 2: the item covering the block's position: its start and its
// display size.
int get_itm_info(uint8_t* b) {
  IeBlk* ie = ie_image_of(b);
  if (ie == nullptr) return 0;
  const uint32_t row = get_le32(b + ie_info::row), col = get_le32(b + ie_info::col);
  if (!ie_check_bounds(get_le32(ie->img + dimg::rows), get_le32(ie->img + dimg::cols), row, col, 1, 1)) return 0;
  uint8_t it[kIeItmSize];
  if (!ie_find_mitm(ie, row, col, it)) return 0;
  put_le32(b + ie_info::row, get_le32(it + ditm::row));
  put_le32(b + ie_info::col, get_le32(it + ditm::col));
  put_le32(b + ie_info::rows, get_le32(it + ie_itm::dspl_rows));
  put_le32(b + ie_info::cols, get_le32(it + ie_itm::dspl_cols));
  return 1;
}

// Request 12: the image's owner type and frame type.
int get_frm_info(uint8_t* b) {
  IeBlk* ie = ie_image_of(b);
  if (ie == nullptr) return 0;
  put_le32(b + ie_info::owner, ie->img[dimg::ptype]);
  b[ie_info::type] = ie->img[dimg::ftype];
  return 1;
}

double ie_form_float(const uint8_t* ctl, int n) {
  pd_ref r{const_cast<uint8_t*>(ctl) + 5 * n, 5, 3, 0};
  return pd_to_float(&r);
}

// Request 13: the densities of the form of the image's owner, lines and
// columns per unit of the page less its margins. A page no larger than
// its margins, or a text that does not fit the description, answers 0.
int get_form_info(uint8_t* b) {
  IeBlk* ie = ie_image_of(b);
  if (ie == nullptr) return 0;
  uint8_t proc[kDprocSize];
  if (pi_get_dproc(proc, ie->ap, ie->ver, ie->img[dimg::ptype], ie->img + dimg::pname) != 1) return 0;
  if (ut_is_blank_or_nul(proc + kIeDprocForm, 10)) return 0;
  uint8_t form[252];
  if (pi_get_dform(form, proc + kIeDprocForm) != 1 || form[kIeFormOpt] != 1) return 0;
  const uint8_t* ctl = form + kIeFormCtl;
  const double height = ie_form_float(ctl, 0), width = ie_form_float(ctl, 1);
  const double top = ie_form_float(ctl, 2), bottom = ie_form_float(ctl, 3);
  const double left = ie_form_float(ctl, 4), right = ie_form_float(ctl, 5);
  const double down = height - (bottom + top), across = width - (right + left);
  if (!(down > 0) || !(across > 0)) return 0;
  char text[64];
  const int n = std::snprintf(text, sizeof text, "%.4fx%.4f", get_le16(form + kIeFormLines) / down,
                              get_le16(form + kIeFormCols) / across);
  if (n <= 0 || n > 30) return 0;
  std::memset(b + ie_info::desc, 0, 31);
  std::memcpy(b + ie_info::desc, text, size_t(n));
  return 1;
}

// ---------------------------------------------------------------- the lists

// The list's open file, opened on the first call (stream word 0) in the
// global scope; null (the answer 0) when the word names no open list or
// the file does not open.
using IeOpen = ARB* (*)(const char* ap, const char* ver, const uint8_t* b);

ARB* ie_open_global(FDB* f) {
  if (!FM_OPEN(f, com->com_gbl_scope, FI_OPT_NO_SYSDIR, 1, 15)) return nullptr;
  return f->fdb_arb;
}

// A design file of the block's application (checked by the caller) and
// the editor's version, open in the global scope.
ARB* ie_open_block_design(void (*init)(FDB*, KDB*, SDB*, const char*, const char*), const char* ver,
                          const uint8_t* b) {
  char ap[4] = {};
  std::memcpy(ap, b + ie_info::ap, 3);
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  init(&f, k, s, ap, ver);
  return ie_open_global(&f);
}

void ie_end_list(uint8_t* b) {
  const uint32_t h = get_le32(b + ie_info::stream);
  if (IeList* l = g_ie_lists.find(h)) {
    (void)FM_CLOSE(l->file, 0);
    g_ie_lists.release(h);
    g_ie_open.erase(h);
  }
  put_le32(b + ie_info::stream, 0);
}

// The next record of the list into rec (rlen bytes), its list in *list:
// at the list's end, or when the stream word names nothing, the file is
// closed, the word cleared and the answer false. A new list (stream word
// 0) opens its file and starts at `start` by key `key_no` (null: the
// first record), remembering `of`.
bool ie_list_next(uint8_t* b, IeOpen open, uint16_t rlen, uint8_t key_no, const uint8_t* start, const uint8_t* of,
                  uint8_t* rec, IeList** list) {
  char ap[4] = {}, ver[3] = {};
  if (!ie_info_owner(b, ap, ver)) return false;
  uint32_t h = get_le32(b + ie_info::stream);
  IeList* l = nullptr;
  if (h == 0) {
    ARB* a = open(ap, ver, b);
    if (a == nullptr) return false;
    auto made = std::make_unique<IeList>();
    l = made.get();
    l->file = a;
    if (of != nullptr) std::memcpy(l->of, of, sizeof l->of);
    h = g_ie_lists.put(l);
    g_ie_open[h] = std::move(made);
    put_le32(b + ie_info::stream, h);
    a->arb_rec = rec;
    a->arb_rlen = rlen;
    a->arb_key_no = key_no;
    if (start != nullptr) std::memcpy(rec, start, rlen);
    a->arb_mod = start != nullptr ? 0u : uint32_t(ARB_FIRST);
    if (!fm_start(a)) {
      ie_end_list(b);
      return false;
    }
  } else {
    l = g_ie_lists.find(h);
    if (l == nullptr) {
      put_le32(b + ie_info::stream, 0);
      return false;
    }
  }
  *list = l;
  l->file->arb_rec = rec;
  l->file->arb_rlen = rlen;
  l->file->arb_mod = 0;
  if (fm_rdnxt(l->file)) return true;
  ie_end_list(b);
  return false;
}

// Request 3: the applications of the editor's version, and "0LA".
int get_nxt_ap(uint8_t* b) {
  char ap[4] = {}, ver[3] = {};
  if (!ie_info_owner(b, ap, ver)) return 0;
  uint8_t rec[kIeApplRec];
  auto open = [](const char*, const char*, const uint8_t*) -> ARB* {
    FDB f;
    KDB k[3];
    SDB s[7];
    INIT_DAP_FDB(&f, k, s);
    return ie_open_global(&f);
  };
  IeList* l = nullptr;
  while (ie_list_next(b, open, kIeApplRec, 0, nullptr, nullptr, rec, &l)) {
    if (std::memcmp(rec + kIeApplVer, ver, 2) != 0 && std::memcmp(rec + kIeApplAp, "0LA", 3) != 0) continue;
    ie_put_answer(b, ie_info::ap, rec + kIeApplAp, 3);
    ie_put_answer(b, ie_info::desc, rec + kIeApplDesc, 30);
    if (ie_answer_empty(b, ie_info::desc)) ie_put_answer(b, ie_info::desc, rec + kIeApplAp, 3);
    return 1;
  }
  return 0;
}

// The block's application id, checked against APPL with the editor's
// version; false (nothing opened) for one APPL lacks.
bool ie_block_ap(const uint8_t* b, const char* ver, char* ap) {
  std::memcpy(ap, b + ie_info::ap, 3);
  ap[3] = 0;
  return ie_known_ap(ap, ver);
}

// Request 4: the files of the block's application.
int get_nxt_fi(uint8_t* b) {
  char own[4] = {}, ver[3] = {}, ap[4] = {};
  if (!ie_info_owner(b, own, ver)) return 0;
  if (get_le32(b + ie_info::stream) == 0 && !ie_block_ap(b, ver, ap)) return 0;
  uint8_t rec[kIeDfiRec];
  auto open = [](const char*, const char* v, const uint8_t* blk) { return ie_open_block_design(INIT_DFI_FDB, v, blk); };
  IeList* l = nullptr;
  if (!ie_list_next(b, open, kIeDfiRec, 0, nullptr, nullptr, rec, &l)) return 0;
  uint8_t name[22];
  std::memset(name, ' ', sizeof name);
  std::memcpy(name, rec, 8);
  std::memcpy(b + ie_info::name, name, 22);
  b[ie_info::name + 22] = 0;
  ie_put_answer(b, ie_info::desc, rec + kIeDfiDesc, 30);
  if (ie_answer_empty(b, ie_info::desc)) ie_put_answer(b, ie_info::desc, rec, 8);
  b[ie_info::type] = rec[kIeDfiType];
  return 1;
}

// The type class of an element: by its class byte, else by its type.
void ie_type_class(const uint8_t* rec, uint8_t* out) {
  const uint8_t cls = rec[kIeDelemClass];
  if (cls >= 2 && cls <= 5) {
    *out = uint8_t(cls + 3);
    return;
  }
  switch (rec[kIeDelemType]) {
    case 1: case 2: case 13: *out = 9; break;
    case 3: case 4: case 6: case 7: case 9: case 10: *out = 11; break;
    case 5: case 8: case 12: *out = 10; break;
    case 11: *out = 12; break;
    default: break;
  }
}

// Request 5: the data elements of a file of the block's application.
int get_nxt_fld(uint8_t* b) {
  char own[4] = {}, ver[3] = {}, ap[4] = {};
  if (!ie_info_owner(b, own, ver)) return 0;
  if (get_le32(b + ie_info::stream) == 0 && !ie_block_ap(b, ver, ap)) return 0;
  // The file name: a zero-ended text of up to 8 characters (on the first
  // call; the list keeps it, the name field carrying the answers).
  uint8_t file[8];
  std::memset(file, ' ', sizeof file);
  for (int i = 0; i < 8 && b[ie_info::name + i] != 0; ++i) file[i] = b[ie_info::name + i];
  uint8_t rec[kIeDelemRec], start[kIeDelemRec];
  std::memset(start, 0, sizeof start);
  std::memcpy(start + kIeDelemFile, file, 8);
  auto open = [](const char*, const char* v, const uint8_t* blk) { return ie_open_block_design(INIT_DELEM_FDB, v, blk); };
  IeList* l = nullptr;
  if (!ie_list_next(b, open, kIeDelemRec, kIeDelemFileKey, start, file, rec, &l)) return 0;
  if (std::memcmp(rec + kIeDelemFile, l->of, 8) != 0) {
    ie_end_list(b);
    return 0;
  }
  ie_put_answer(b, ie_info::name, rec + kIeDelemName, 22);
  ie_put_answer(b, ie_info::desc, rec + kIeDelemDesc, 30);
  if (ie_answer_empty(b, ie_info::desc)) ie_put_answer(b, ie_info::desc, rec + kIeDelemName, 22);
  ie_type_class(rec, b + ie_info::type);
  return 1;
}

}  // namespace

int ie_get_info(uint8_t* b) {
  if (b == nullptr) return 0;
  switch (get_le32(b + ie_info::code)) {
    case kIeEditor: return get_ie_handle(b);
    case kIeItemAt: return get_itm_info(b);
    case kIeNextApp: return get_nxt_ap(b);
    case kIeNextFile: return get_nxt_fi(b);
    case kIeNextField: return get_nxt_fld(b);
    case kIeFrame: return get_frm_info(b);
    case kIeForm: return get_form_info(b);
    default: return 0;
  }
}
