// Frame widgets (fpwdgt.h).
//
// Invariants: the widget work file of a PCB is emptied before each fill and
// holds the run-time widgets of its current frame and image in the order
// of "--- WIDGET"; a table text is a block of the showing process's pool,
// held under its handle until its widget's table is loaded again or the
// pool's level ends (no handle outlives its block).
#include "frames/internal/fpwdgt.h"
#include "frames/internal/fptbl.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "compiler/pcem.h"
#include "editors/editors.h"
#include "filemgr/filemgr.h"
#include "filemgr/fmempty.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "frames/internal/fp.h"
#include "frames/internal/fpchld.h"
#include "frames/internal/fpimg.h"
#include "frames/internal/fpitm.h"
#include "formats/formats.h"
#include "dictionary/dictionary.h"
#include "procrt/procrt.h"
#include "screen/screen.h"
#include "frames/internal/fpwdgt_state.h"

using namespace fpwdgt_state;

namespace fpwdgt_state {

constexpr const char* kModule = KIVO_MODULE;
constexpr uint32_t kUnset = 32767;

std::map<const PCB*, PcbWidgets> g_pcbs;

HandleTable<TableText> g_tables("table texts");
std::map<uint32_t, std::unique_ptr<TableText>> g_texts;  // by handle
PCB* g_toolbar = nullptr;

const char* text(const uint8_t* p) { return reinterpret_cast<const char*>(p); }
const uint8_t* em_of(const PCB* pcb) { return pcb->module != nullptr ? pcb->module->em : nullptr; }

// The records of a memory file in the order they were written (by the
// serial of their record ids: emptied files reuse their slots), each copied
// (`len` bytes). They are found by the file's first key, in record order
// for a file without keys: a walk in record order ends at the first free
// slot, and an indexed file emptied in key order takes its next records
// into its slots from the last freed one.
std::vector<std::vector<uint8_t>> read_all(ARB* a, uint16_t len) {
  // Most images have no widgets: their files are not walked.
  if (fm_mem_empty(a)) return {};
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> got;
  std::vector<uint8_t> rec(len);
  RwdgtHandleKeep keep(a);
  a->arb_key_no = 0;
  a->arb_rec = rec.data();
  a->arb_rlen = a->arb_cur_len = len;
  a->arb_mod = ARB_FIRST;
  if (fm_start(a)) {
    for (;;) {
      a->arb_rec = rec.data();
      a->arb_rlen = a->arb_cur_len = len;
      a->arb_mod = 0;
      if (!fm_rdnxt(a)) break;
      uint32_t serial = a->arb_rid_len >= 4 && a->arb_rec_id_area != nullptr ? get_le32(a->arb_rec_id_area) : 0;
      got.emplace_back(serial, rec);
    }
  }
  std::stable_sort(got.begin(), got.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<std::vector<uint8_t>> out;
  for (auto& g : got) out.push_back(std::move(g.second));
  return out;
}

// Empties a file.
void empty_file(ARB* a) {
  if (!fm_del_all(a)) checkstat(a->arb_stat, "can't empty cwdgt file", kModule, __LINE__);
}

// The process's widget work file, empty: made on its first fill ("WG", no
// keys: the widgets keep the order they are written in) and emptied for
// each fill after.
ARB* work_file(PCB* pcb) {
  PcbWidgets& w = g_pcbs[pcb];
  w.options.clear();
  if (ARB* kept = w.work.live()) {
    if (!fp_empty_file(kept, uint16_t(kWdgtSize))) checkstat(kept->arb_stat, "can't empty cwdgt file", kModule, __LINE__);
    return kept;
  }
  w.work = PiKeptFile{};
  FDB f{};
  KDB k[kEmMaxKdb];
  SDB s[kEmMaxSdb];
  em_cwdgt_fdb(&f, k, s);
  f.fdb_kdb = nullptr;
  f.fdb_nkey = 0;
  f.fdb_org = FI_ORG_SEQUENTIAL;
  if (!FM_CREATE(&f, com->com_gbl_scope, 1, FI_OPT_LEAVE_OPEN, 15, 15))
    checkstat(f.fdb_stat, "can't create cwdgt file", kModule, __LINE__);
  w.work = pi_keep_file(f.fdb_arb);
  return f.fdb_arb;
}

const uint8_t* prop(const uint8_t* w, int off) { return w + WDGT_ATTR + off; }
uint8_t* prop(uint8_t* w, int off) { return w + WDGT_ATTR + off; }
const uint8_t* word(const uint8_t* w, int off) { return w + WDGT_DRAG + off; }

bool is_table(const uint8_t* cwdgt) {
  return *prop(cwdgt, WPROP_TYPE) == kWdgtTypeTable && !ut_is_blank(word(cwdgt, WWORD_TBL_NAME), 30);
}

// Ends a held text's handle; its block goes back to its pool unless the
// pool is ending anyway.
void release_table(std::map<uint32_t, std::unique_ptr<TableText>>::iterator it, bool free_block) {
  if (free_block) mm_free(it->second->text);
  g_tables.release(it->first);
  g_texts.erase(it);
}

// A widget's identity within its process, the same on every fill of the
// image: frame, image, kind, name and table source, and how many widgets
// with the same words came before it in this fill.
std::string widget_identity(const uint8_t* cwdgt, std::map<std::string, uint32_t>& seen) {
  std::string id(reinterpret_cast<const char*>(cwdgt + CWDGT_FNO), 8);
  id.append(reinterpret_cast<const char*>(cwdgt + WDGT_KIND), 4);
  id.append(reinterpret_cast<const char*>(cwdgt + CWDGT_LABEL_SRC), 30);
  id.append(reinterpret_cast<const char*>(word(cwdgt, WWORD_TBL_AP)), 33);
  uint8_t nth[4];
  put_le32(nth, seen[id]++);
  id.append(reinterpret_cast<const char*>(nth), 4);
  return id;
}

// Gives the widget its new text (a block of the process's pool, or null)
// and releases the text it had: its handle, 0 for none.
uint32_t keep_table(PCB* pcb, const std::string& widget, char* t) {
  const uint32_t owner = pi_pcb_handle(pcb);
  for (auto it = g_texts.begin(); it != g_texts.end(); ++it)
    if (it->second->owner == owner && it->second->widget == widget) {
      release_table(it, true);
      break;
    }
  MmPool* pool = mm_get_pool(t);
  if (pool == nullptr) return 0;
  auto held = std::make_unique<TableText>(TableText{t, pool->scope, owner, widget});
  const uint32_t h = g_tables.put(held.get());
  if (h == 0) {
    mm_free(t);
    return 0;
  }
  g_texts.emplace(h, std::move(held));
  return h;
}

// A compiled widget through its relocated address field, or null.
const uint8_t* widget_at(PCB* pcb, const uint8_t* field) {
  return pcb->module != nullptr ? pl_rloc_addr(pcb->module, field) : nullptr;
}

// Writes a compiled widget as a "--- WIDGET" record; option-child widgets
// with the row they are given.
void put_rwdgt(ARB* rw, PCB* pcb, const uint8_t* wdgt, uint32_t kind, const int32_t* row = nullptr) {
  uint8_t rec[kRwdgtSize];
  make_rwdgt(pcb, rec, wdgt, kind);
  if (row != nullptr) {
    put_le32(rec + RWDGT_ROW, uint32_t(*row));
    put_le32(rec + RWDGT_COL, kUnset);
  }
  if (!fm_put_rec(rw, rec, kRwdgtSize)) checkstat(rw->arb_stat, "can't write --- WIDGET record", kModule, __LINE__);
}

// Translates a widget text into the user's language.
void xlate(PCB* pcb, uint8_t* text_at, uint32_t len, const char* field, const uint8_t* key) {
  const uint8_t* em = em_of(pcb);
  if (em == nullptr || ut_is_blank(pcb->lang, 3) || ut_is_blank(em + EM_DFLT_LANG, 3) ||
      std::memcmp(pcb->lang, em + EM_DFLT_LANG, 3) == 0)
    return;
  char base[4] = {}, derived[4] = {}, ap[4] = {}, ver[3] = {};
  std::memcpy(base, em + EM_DFLT_LANG, 3);
  std::memcpy(derived, pcb->lang, 3);
  std::memcpy(ap, em + EM_AP, 3);
  std::memcpy(ver, em + EM_VER, 2);
  fm_xlate_fld_ex(base, derived, text_at, len, ap, ver, field, "BTOD", 0, key, kMwdgtKeySize);
}

}  // namespace

// ---------------------------------------------------------------- placement and state

void adjust_relative_pos(uint8_t* w, const uint8_t* cimg) {
  const int32_t dims[2] = {int32_t(get_le32(cimg + CIMG_POS + 8)), int32_t(get_le32(cimg + CIMG_POS + 12))};
  for (int i = 0; i < 2; ++i) {
    int32_t pos = int32_t(get_le32(w + WDGT_POS + 4 * i));
    int32_t size = int32_t(get_le32(w + WDGT_POS + 8 + 4 * i));
    if (pos == 0)
      pos = (dims[i] - size) / 2 + 1;
    else if (pos < 0)
      pos = dims[i] + pos + 1;
    put_le32(w + WDGT_POS + 4 * i, uint32_t(pos));
  }
}

int widget_should_be_disabled(PCB* pcb, uint16_t option) {
  if (pcb->pdf7 == nullptr) {
    std::snprintf(ut_dbg, sizeof ut_dbg, "%s", "no PDF's found");
    return 0;
  }
  if (pcb->cur_img == nullptr) return 0;
  if (option <= kOptChildLast) return is_opt_chld_allowed(pcb, option) ? 0 : 1;
  struct Pan {
    uint16_t a, b, c;
    int dir;
  };
  static const Pan kPans[] = {{10000, 10004, 10005, 0}, {10001, 10006, 10007, 1}, {10002, 10008, 10009, 2},
                              {10003, 10010, 10011, 3}};
  for (const Pan& p : kPans)
    if (option == p.a || option == p.b || option == p.c) {
      // The surfaces the process shows: the physical one and the logical
      // one it pans over (the same one for a process of one surface).
      WmShowInfo show{};
      show.srf = pcb->show_srf[0];
      show.log_srf = pcb->show_srf[1];
      return wm_can_pan(&show, p.dir) ? 0 : 1;
    }
  const uint8_t type = pcb->invoc[INVOC_TYPE];
  if (option >= kOptModeAdd && option <= kOptModeChange)
    return (type == PT_INPUT || type == PT_TBLSRC) && is_mode_opt_allowed(pcb, option) ? 0 : 1;
  switch (option) {
    case kOptEntryAttr: return fp_img_items(pcb->cur_img).empty() ? 1 : 0;
    case kOptDirectory: {
      const uint8_t* sys = pi_get_dsysparm();
      return sys == nullptr || sys[kDsysparmDirType] == 255 ? 1 : 0;
    }
    case kOptHelp: return pcb->menu_module == nullptr ? 1 : 0;
    case kOptCancel: {
      const uint8_t* r11 = pi_pdf_rec(pcb, 11, kPdf11CancelOk + 1);
      char ok = r11 != nullptr ? char(r11[kPdf11CancelOk]) : ' ';
      return ok == '0' || com->com_acl_abort == '0' || pcb->invoc[INVOC_CANCEL_REACT] == 0 ? 1 : 0;
    }
    case kOptDelete: return fp_phase(pcb) == 2 ? 0 : 1;
    default: break;
  }
  // Scrolling options need the input process's scrolling region.
  if (option >= kOptScrollFirst && option <= kOptScrollLast) return pcb->scroll == nullptr ? 1 : 0;
  return 0;
}

uint32_t fp_tbl_hash(const uint8_t* ap, const uint8_t* name) {
  uint8_t seq[33];
  std::memcpy(seq, ap, 3);
  std::memcpy(seq + 3, name, 30);
  uint32_t h = 0;
  uint32_t p = name[0];
  for (uint32_t i = 0; i < 3; ++i) {
    h += (p + i) * ap[i];
    p = ap[i];
  }
  for (uint32_t i = 0; i < 30; ++i) {
    h += (p + i) * name[i];
    p = seq[i];
  }
  return h;
}

// ---------------------------------------------------------------- "--- WIDGET"

void make_rwdgt(PCB*, uint8_t* out, const uint8_t* w, uint32_t kind) {
  std::memset(out, 0, kRwdgtSize);
  put_le32(out + RWDGT_KIND, kind);
  put_le32(out + RWDGT_ROW, get_le32(w + WDGT_POS));
  put_le32(out + RWDGT_COL, get_le32(w + WDGT_POS + 4));
  put_le32(out + RWDGT_ROWS, get_le32(w + WDGT_POS + 8));
  put_le32(out + RWDGT_COLS, get_le32(w + WDGT_POS + 12));
  std::memcpy(out + RWDGT_LABEL_SRC, w + WDGT_NAME, 30);
  std::memcpy(out + RWDGT_RES_NAME, w + WDGT_RES_NAME, 30);
  std::memcpy(out + RWDGT_RES_AP, w + WDGT_RES_AP, 3);
  out[RWDGT_RES_FLAG] = w[WDGT_RES_KIND];
  std::memcpy(out + RWDGT_PROPS, w + WDGT_ATTR, 484);
  std::memcpy(out + RWDGT_WORDS, w + WDGT_DRAG, 36);
}

void fill_rwdgt_from_pcb(ARB* rw, PCB* pcb, const uint8_t* cimg, uint32_t* counter) {
  RwdgtHandleKeep keep(rw);
  // The image's own widgets of kinds 6 and 4.
  if (ARB* own = fm_arb_handles.get(get_le32(cimg + CIMG_ATTACHED + 8))) {
    std::vector<std::vector<uint8_t>> ws = read_all(own, uint16_t(kWdgtSize));
    for (uint32_t kind : {6u, 4u})
      for (const std::vector<uint8_t>& w : ws)
        if (get_le32(w.data() + WDGT_KIND) == kind) put_rwdgt(rw, pcb, w.data(), kind);
  }
  // The items' widgets.
  FpItmRange items = fp_img_items(cimg);
  if (!items.empty() && pcb->itm_tbl != nullptr)
    for (uint16_t i = items.first; i <= items.last && i <= pcb->itm_cnt; ++i) {
      const uint8_t* citm = pcb->itm_tbl[i].itm;
      const uint8_t* w = citm != nullptr ? widget_at(pcb, citm + CITM_WDGT_ADDR) : nullptr;
      if (w != nullptr) put_rwdgt(rw, pcb, w, 5);
    }
  // The option children's widgets, numbered on from the counter.
  if (const uint8_t* tbl = pcb->module != nullptr ? pl_chld_table(pcb->module, cimg) : nullptr)
    for (int i = 0; i < cimg[CIMG_CHLD_CNT]; ++i) {
      const uint8_t* e = tbl + 8 * i;
      const uint8_t* w = pcb->module->rloc != nullptr ? pcb->module->rloc->get(get_le32(e)) : nullptr;
      if (w == nullptr) continue;
      int32_t row = int32_t((*counter)++);
      put_rwdgt(rw, pcb, w, 8, &row);
    }
  if (const uint8_t* w = widget_at(pcb, cimg + CIMG_WDGT_ADDR)) put_rwdgt(rw, pcb, w, 3);
  if (pcb->cur_frm != nullptr)
    if (const uint8_t* w = widget_at(pcb, pcb->cur_frm + CFRM_WDGT_ADDR)) put_rwdgt(rw, pcb, w, 2);
}

namespace fpwdgt_state {

// The standard toolbar's widgets after the process's own: the toolbar
// shows its frame 1 for the process, and its "--- WIDGET" records are
// copied with the toolbar's application for a blank resource application.
void handle_std_widgets(ARB* rw, PCB* tb, PCB* pcb, uint32_t* counter) {
  if (tb == nullptr || tb->module == nullptr || tb->module->em == nullptr || tb->frm_cnt == 0) return;
  const uint8_t phase = fp_phase(pcb);
  if (phase == 5 && pcb->scroll != nullptr) return;
  ARB* frms = emrec_arb(tb->module->em, em_handle_off(EMS_CFRM));
  if (frms == nullptr) return;
  const uint8_t* frm1 = nullptr;
  for (const PlRec& r : pl_sub_records(frms))
    if (get_le32(r.p + CFRM_SEQ) == 1) frm1 = r.p;
  if (frm1 == nullptr) return;
  tb->cur_frm = frm1;
  if (uint8_t* r11 = pi_pdf_rec(tb, 11, kPdf11Phase + 1)) {
    r11[kPdf11Type] = pcb->invoc[INVOC_TYPE];
    r11[kPdf11Phase] = pcb->scroll != nullptr ? 5 : 7;
  }
  if (uint8_t* r7 = pi_pdf_rec(tb, 7, kPdf7NextName + 30)) std::memcpy(r7 + kPdf7NextName, pcb->invoc + INVOC_NAME, 30);
  fp_run_ep(tb, 22);
  const uint8_t* r7 = pi_pdf_rec(tb, 7, kPdf7AltImage + 1);
  if ((r7 == nullptr || r7[kPdf7AltImage] == 0) && frm1[CFRM_IMG_MODE] != 1) {
    fp_dbg_log(kFpLogWidgets, "handle_std_widgets - the toolbar shows no image\n");
    return;
  }
  const uint8_t* img = fp_get_cimg(tb);
  ARB* tb_rw = fp_find_rwdgt_arb(tb);
  if (img == nullptr || tb_rw == nullptr) return;
  empty_file(tb_rw);
  fill_rwdgt_from_pcb(tb_rw, tb, img, counter);
  fp_run_ep(tb, 42);
  fp_run_ep(tb, 23);
  for (std::vector<uint8_t>& rec : read_all(tb_rw, kRwdgtSize)) {
    if (ut_is_blank(rec.data() + RWDGT_RES_AP, 3)) std::memcpy(rec.data() + RWDGT_RES_AP, tb->invoc + INVOC_AP, 3);
    if (!fm_put_rec(rw, rec.data(), kRwdgtSize))
      checkstat(rw->arb_stat, "can't write --- WIDGET record", kModule, __LINE__);
  }
}

}  // namespace

void fp_set_std_toolbar(PCB* tb) { g_toolbar = tb; }

void fp_fill_rwdgt(PCB* pcb, const uint8_t* cimg) {
  if (pcb == nullptr || cimg == nullptr) return;
  g_pcbs[pcb].tables_pending = true;
  ARB* rw = fp_find_rwdgt_arb(pcb);
  if (rw == nullptr) return;
  empty_file(rw);
  uint32_t counter = 0;
  fill_rwdgt_from_pcb(rw, pcb, cimg, &counter);
  const uint8_t type = pcb->invoc[INVOC_TYPE];
  const bool report = type == PT_OUTPUT || type == PT_INQ;
  if (g_toolbar != nullptr && g_toolbar != pcb && tmnet_srv_check_feature(1) &&
      (!report || (pcb->cur_frm != nullptr && pcb->cur_frm[CFRM_TYPE] == 14)))
    handle_std_widgets(rw, g_toolbar, pcb, &counter);
}

// ---------------------------------------------------------------- immediate intercept

namespace fpwdgt_state {

// The widget of the item the cursor stands on when that item is enterable
// and its widget carries the intercept mark; else null.
const uint8_t* marked_cursor_widget(PCB* pcb) {
  if (pcb->cur_img == nullptr || pcb->itm_tbl == nullptr || !curs_to_itm_pos(pcb, nullptr)) return nullptr;
  const PiItmEnt& e = pcb->itm_tbl[pcb->curs_itm];
  if (e.itm == nullptr || e.chr_attr == kFpChrUnset || (e.chr_attr & 1) == 0) return nullptr;
  const uint8_t* w = widget_at(pcb, e.itm + CITM_WDGT_ADDR);
  return w != nullptr && *prop(w, WPROP_INTERCEPT) == '1' ? w : nullptr;
}

}  // namespace

int fp_intercept_walk(PCB* pcb) {
  uint8_t* r7 = pi_pdf_rec(pcb, 7, kPdf7Option + 2);
  if (r7 == nullptr) return 0;
  const uint32_t errors = get_le32(r7 + kPdf7Errors), warnings = get_le32(r7 + kPdf7Warnings);
  if (errors != 0 || warnings != 0) return 0;
  const uint8_t* w = marked_cursor_widget(pcb);
  if (w == nullptr) return 0;
  const uint16_t option = fp_option(pcb);
  const uint8_t* prev = nullptr;
  int walked = 0;
  // A walk ends when an item's event points move the cursor back to an
  // item already walked or to none; the count bounds a cycle among many.
  for (uint16_t left = pcb->itm_cnt; left > 0; --left) {
    const uint8_t phase = fp_phase(pcb);
    if (w == nullptr || w == prev || (phase != 1 && phase != 7 && phase != 6) || fp_option(pcb) != kOptNone ||
        get_le32(r7 + kPdf7Errors) != errors || get_le32(r7 + kPdf7Warnings) != warnings)
      break;
    fp_dbg_log(kFpLogWidgets, "immediate intercept at row %d column %d\n", int(pcb->curs_row), int(pcb->curs_col));
    fp_set_option(pcb, kOptIntercept);
    fp_run_ep(pcb, 43);
    fp_run_ep(pcb, 24);
    if (fp_option(pcb) == kOptIntercept) fp_set_option(pcb, kOptNone);
    ++walked;
    prev = w;
    w = marked_cursor_widget(pcb);
  }
  fp_set_option(pcb, option);
  return walked;
}

// ---------------------------------------------------------------- run-time widgets

uint32_t make_cwdgt(uint8_t* out, const uint8_t* rec, PCB* pcb, const uint8_t* cimg) {
  const uint8_t* em = em_of(pcb);
  fp_dbg_log(kFpLogWidgets, "phase(%d) - name(%*.*s) resname(%*.*s) tooltip(%*.*s)\n", fp_phase(pcb), 30, 30,
             text(rec + RWDGT_LABEL_SRC), 30, 30, text(rec + RWDGT_RES_NAME), 30, 30,
             text(rec + RWDGT_PROPS + WPROP_TOOLTIP));
  std::memset(out, 0, kWdgtSize);
  uint32_t kind = get_le32(rec + RWDGT_KIND);
  put_le32(out + WDGT_KIND, kind);
  put_le32(out + WDGT_POS, get_le32(rec + RWDGT_ROW));
  put_le32(out + WDGT_POS + 4, get_le32(rec + RWDGT_COL));
  put_le32(out + WDGT_POS + 8, get_le32(rec + RWDGT_ROWS));
  put_le32(out + WDGT_POS + 12, get_le32(rec + RWDGT_COLS));
  std::memcpy(out + WDGT_ATTR, rec + RWDGT_PROPS, 484);
  std::memcpy(out + WDGT_DRAG, rec + RWDGT_WORDS, 36);
  put_le32(out + CWDGT_PCB, pi_pcb_handle(pcb));
  put_le32(out + CWDGT_FNO, pcb->cur_frm != nullptr ? get_le32(pcb->cur_frm + CFRM_NO) : 0);
  put_le32(out + CWDGT_IMG, cimg != nullptr ? cimg[CIMG_NO] : 0);
  put_le32(out + CWDGT_HASH, is_table(out) ? fp_tbl_hash(word(out, WWORD_TBL_AP), word(out, WWORD_TBL_NAME)) : 0);
  std::memcpy(out + CWDGT_LABEL_SRC, rec + RWDGT_LABEL_SRC, 30);
  out[WDGT_RES_KIND] = rec[RWDGT_RES_FLAG];
  std::memcpy(out + WDGT_RES_NAME, rec + RWDGT_RES_NAME, 30);
  const uint8_t* res_ap = rec + RWDGT_RES_AP;
  if (ut_is_blank(res_ap, 3) && em != nullptr) res_ap = em + EM_AP;
  std::memcpy(out + WDGT_RES_AP, res_ap, 3);
  // The resources' version: "00" for the system's own, the process's for a
  // module of the development application, else the current one. A process
  // without a current version (a session's first one asks for none) takes
  // its own: a blank version names no resource file.
  char ap[4] = {}, ver[3] = "00";
  std::memcpy(ap, out + WDGT_RES_AP, 3);
  if (!IS_ZUV_AP(ap)) {
    const uint8_t* r9 = pi_pdf_rec(pcb, 9, kPdf9CurVer + 2);
    bool dev = em != nullptr && std::memcmp(em + EM_AP, "0AD", 3) == 0;
    if (!dev && r9 != nullptr && !ut_is_blank(r9 + kPdf9CurVer, 2))
      std::memcpy(ver, r9 + kPdf9CurVer, 2);
    else
      std::memcpy(ver, pcb->invoc + INVOC_VER, 2);
  }
  if (em != nullptr) pl_get_wdgt_resources(const_cast<uint8_t*>(em), out, ap, ver);
  uint8_t* enabled = prop(out, WPROP_ENABLED);
  if (*enabled == ' ' && widget_should_be_disabled(pcb, get_le16(word(out, WWORD_OPTION)))) *enabled = '0';
  // The translation key: kind, module type and process name, blanks, the
  // frame type (255 none) and number, image, option number, row and column
  // (32767 none), by kind.
  uint8_t key[kMwdgtKeySize];
  std::memset(key, 0, sizeof key);
  put_le32(key, kind);
  key[4] = pcb->invoc[INVOC_TYPE];
  std::memcpy(key + 5, pcb->invoc + INVOC_NAME, 30);
  std::memset(key + 35, ' ', 5);
  key[40] = 255;
  put_le32(key + 48, kUnset);
  put_le32(key + 52, kUnset);
  if (pcb->cur_frm != nullptr && (kind == 2 || kind == 3 || kind == 5 || kind == 8)) {
    key[40] = pcb->cur_frm[CFRM_TYPE];
    put_le32(key + 41, get_le32(pcb->cur_frm + CFRM_NO));
  }
  if (cimg != nullptr && (kind == 3 || kind == 5 || kind == 8)) key[45] = cimg[CIMG_NO];
  if (kind == 8) put_le16(key + 46, get_le16(word(out, WWORD_OPTION)));
  if (kind == 5) {
    put_le32(key + 48, get_le32(rec + RWDGT_ROW));
    put_le32(key + 52, get_le32(rec + RWDGT_COL));
  }
  xlate(pcb, prop(out, WPROP_LABEL), 256, "WIDGET LABEL", key);
  xlate(pcb, prop(out, WPROP_TOOLTIP), 60, "WIDGET TOOLTIP", key);
  xlate(pcb, prop(out, WPROP_GROUP), 30, "WIDGET GROUP NAME", key);
  return kind;
}

ARB* fp_fill_cwdgt(PCB* pcb, const uint8_t* cimg, int load_tables) {
  fp_dbg_log(kFpLogWidgets, "+++ Copying --- WIDGETs into window manager from %*.*s (frame %d, image %d)\n", 30, 30,
        text(pcb->invoc + INVOC_NAME), pcb->cur_frm != nullptr ? int(get_le32(pcb->cur_frm + CFRM_NO)) : 0,
        cimg != nullptr ? int(cimg[CIMG_NO]) : 0);
  ARB* work = work_file(pcb);
  PcbWidgets& st = g_pcbs[pcb];
  ARB* rw = fp_find_rwdgt_arb(pcb);
  if (rw == nullptr) return work;
  std::map<std::string, uint32_t> seen;
  for (const std::vector<uint8_t>& rec : read_all(rw, kRwdgtSize)) {
    uint8_t w[kWdgtSize];
    uint32_t kind = make_cwdgt(w, rec.data(), pcb, cimg);
    if (kind == 3 && cimg == nullptr) continue;
    if (kind < 2 || kind > 8 || kind == 7) continue;
    if (cimg != nullptr && (kind == 4 || kind == 6 || (kind == 5 && is_table(w)))) adjust_relative_pos(w, cimg);
    if (kind == 4 || kind == 5 || kind == 6) {
      uint32_t table = 0;
      if (is_table(w)) {
        uint8_t flag = *prop(w, WPROP_LOAD);
        table = flag == '1' || (load_tables && flag == ' ')
                    ? keep_table(pcb, widget_identity(w, seen), load_table_proc(pcb, w))
                    : kTableNotLoaded;
      }
      put_le32(w + CWDGT_TABLE, table);
    }
    if (!fm_put_rec(work, w, uint16_t(kWdgtSize))) checkstat(work->arb_stat, "can't write cwdgt", kModule, __LINE__);
    if (kind == 2) st.frame.assign(w, w + kWdgtSize);
    if (kind == 3) st.image.assign(w, w + kWdgtSize);
    if (kind == 8) st.options[get_le16(word(w, WWORD_OPTION))].assign(w, w + kWdgtSize);
  }
  return work;
}

const std::map<uint16_t, std::vector<uint8_t>>& fp_option_widgets(PCB* pcb) {
  static const std::map<uint16_t, std::vector<uint8_t>> kNone;
  auto it = pcb != nullptr ? g_pcbs.find(pcb) : g_pcbs.end();
  return it != g_pcbs.end() && it->second.work.live() != nullptr ? it->second.options : kNone;
}

int fp_use_rwdgt_ex(PCB* pcb, int load_tables) {
  if (pcb == nullptr || pcb->cur_frm == nullptr || pcb->cur_img == nullptr) return 1;
  // A process without a "--- WIDGET" file has no widgets to give.
  if (fp_find_rwdgt_arb(pcb) == nullptr) return 1;
  ARB* work = fp_fill_cwdgt(pcb, pcb->cur_img, load_tables);
  uint32_t* reg = fp_get_reg(pcb, 0);
  if (reg == nullptr || *reg == 0) return 1;
  // A window with no current region takes the scrolling control's line.
  WmRegState rs{};
  if (pcb->scroll != nullptr && wm_reg_state(*reg, &rs) && rs.cur_line == 0) {
    const uint16_t line = static_cast<const PiScroll*>(pcb->scroll)->line;
    if (line != 0) wm_sel_reg(*reg, line);
  }
  PcbWidgets& st = g_pcbs[pcb];
  const uint8_t* img_w = st.image.empty() ? nullptr : st.image.data();
  fp_dbg_log(kFpLogWidgets, "fp_use_rwdgt - updating region widget to %p\n", static_cast<const void*>(img_w));
  wm::Twnd* w = wm::wnd_handles().find(*reg);
  wm::wm_upd_reg_wdgt(w, img_w);
  wm::wm_upd_reg_ex(w, nullptr, nullptr, work);
  return 1;
}

void fp_use_rwdgt(PCB* pcb, const uint8_t*) {
  if (pcb == nullptr) return;
  PcbWidgets& st = g_pcbs[pcb];
  bool load = st.tables_pending;
  st.tables_pending = false;
  fp_use_rwdgt_ex(pcb, load ? 1 : 0);
}

int fp_fill_slctkeys(PCB* pcb, const uint8_t* list, size_t len) {
  fp_dbg_log(kFpLogWidgets, "+++ Copying client keys into --- SLCTKEYS for %*.*s (frame %d, image %d)\n", 30, 30,
        text(pcb->invoc + INVOC_NAME), pcb->cur_frm != nullptr ? int(get_le32(pcb->cur_frm + CFRM_NO)) : 0,
        pcb->cur_img != nullptr ? int(pcb->cur_img[CIMG_NO]) : 0);
  ARB* a = fp_find_slctkeys_arb(pcb);
  if (a == nullptr) return 0;
  RwdgtHandleKeep keep(a);  // the records pass through the received list
  empty_file(a);
  int n = 0;
  if (list == nullptr) return 0;
  for (size_t at = 0; at + kSlctKeySize <= len; at += kSlctKeySize) {
    if (get_le32(list + at) == 0xFFFFFFFFu) break;
    if (!fm_put_rec(a, list + at, kSlctKeySize)) checkstat(a->arb_stat, "can't write cwdgt", kModule, __LINE__);
    ++n;
  }
  return n;
}

// ---------------------------------------------------------------- table texts

const char* fp_table_text(uint32_t handle) {
  bool held = handle != 0 && handle != kTableNotLoaded && g_tables.valid(handle);
  const TableText* t = held ? g_tables.get(handle) : nullptr;
  return t != nullptr ? t->text : nullptr;
}

void fp_tbl_clr_scope(uint32_t level) {
  for (auto it = g_texts.begin(); it != g_texts.end();) {
    auto next = std::next(it);
    if (it->second->level >= level) release_table(it, false);  // the pool goes next
    it = next;
  }
}

void fp_wdgt_forget(const PCB* pcb) {
  auto it = g_pcbs.find(pcb);
  if (it == g_pcbs.end()) return;
  if (ARB* old = it->second.work.live()) {
    fm_arb_handles.release(it->second.work.hd);
    FM_CLOSE(old, ARB_CLOSE_SCRATCH);
  }
  g_pcbs.erase(it);
}

size_t fpwdgt_table_texts() { return g_texts.size(); }
size_t fpwdgt_processes() { return g_pcbs.size(); }
