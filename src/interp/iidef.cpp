// DEFINE and UNDEFINE: items added to the current image at run time and
// removed again (layouts: formats/internal/inst.h "image instructions", the DEFINE
// record and the dynamic item in interp/internal/iidef.h).
//
// DEFINE compiles into the register loads of the two indexes (address
// register 1 the field's occurrence, register 2 the item number, both as
// numbers), then INST_DEF_DETACH (an item number given) or INST_DEF_ADD_APP
// (a free number chosen), then INST_DEF_ATTACH. The number step leaves its
// verdict in the context's first word; ATTACH runs only when it is set.
//
// What holds: a dynamic item's number is above the module's CITM count and
// unique among the process's dynamic items; it is kept as a u32 (numbers
// reach 2,147,483,646). Its record and its window item live and die
// together: on the list means in the region. An item's data address is
// taken only at an occurrence the field has.
//
// Left out: for an alpha display element whose edit mask holds '*', the
// element record's bytes at those positions are not copied into the
// field's data.
#include "interp/internal/iidef.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "compiler/pcem.h"
#include "compiler/compiler.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "foundation/memory.h"
#include "interp/internal/ii.h"
#include "interp/internal/iifi.h"
#include "formats/formats.h"
#include "procrt/runtime.h"
#include "screen/screen.h"

namespace {

constexpr const char* kModule = KIVO_MODULE;

// Run-time errors of DEFINE and UNDEFINE.
constexpr uint32_t kMsgNoElemFile = 100110;   // the ELEMENT file cannot be opened
constexpr uint32_t kMsgBadMask = 102020;      // the mask does not compile
constexpr uint32_t kMsgNoElem = 102080;       // no element of the name
constexpr uint32_t kMsgNotAlpha = 102230;     // a display element for a field that is not alpha
constexpr uint32_t kMsgNoAddr = 102300;       // no data address at the occurrence
constexpr uint32_t kMsgNoNumber = 300250;     // no free number, or the window refuses the item
constexpr uint32_t kMsgBadPlace = 300330;     // bad position or size
constexpr uint32_t kMsgCompiledNo = 300480;   // UNDEFINE of a compiled item's number
constexpr uint32_t kMaxItemNo = 2147483646u;  // the highest dynamic item number

// The attribute bits a removed item clears besides its own.
constexpr uint32_t kRemoveBits = 0x3040;

uint32_t reg_number(const IiCtx* ctx, int n) { return uint32_t(reinterpret_cast<uintptr_t>(ctx->reg[n - 1])); }
void set_reg_number(IiCtx* ctx, int n, uint32_t v) { ctx->reg[n - 1] = reinterpret_cast<uint8_t*>(uintptr_t(v)); }

uint32_t module_items(const PCB* pcb) {
  if (pcb == nullptr || pcb->module == nullptr || pcb->module->em == nullptr) return 0;
  return get_le16(pcb->module->em + EM_ITM_CNT);
}

bool number_used(const PCB* pcb, uint32_t no) {
  for (const IiDynItm* d = pcb->dyn_itms; d != nullptr; d = d->next)
    if (d->no == no) return true;
  return false;
}

uint32_t region_wnd(PCB* pcb) {
  uint32_t* reg = fp_get_reg(pcb, 1);
  return reg != nullptr ? *reg : 0;
}

// The window that shows a dynamic item: the current image's region, or,
// once the frame processor has let go of its current image (the end of a
// frame), the region its own image keeps; the window outlives the frame
// and is reattached when the image is shown again, so the item must leave
// it. A window already freed leaves a region of 0 and nothing to remove.
uint32_t item_wnd(PCB* pcb, const IiDynItm* item) {
  if (uint32_t wnd = region_wnd(pcb)) return wnd;
  uint32_t seq = get_le32(item->citm + CITM_IMG_SEQ);
  return pcb->img_tbl != nullptr && seq != 0 && seq <= pcb->img_cnt ? pcb->img_tbl[seq].region : 0;
}

bool same_field(const IiDynItm* d, const uint8_t* ap, const uint8_t* name) {
  return (ap == nullptr || std::memcmp(d->citm + CITM_FLD_AP, ap, 3) == 0) &&
         (name == nullptr || std::memcmp(d->citm + CITM_FLD_NAME, name, 22) == 0);
}

// ---------------------------------------------------------------- the number step

void inst_def_add_app(IiExecBlock* blk, IiCtx* ctx) {
  PCB* pcb = blk->pcb;
  uint64_t no = uint64_t(module_items(pcb)) + 1;
  while (no <= kMaxItemNo && number_used(pcb, uint32_t(no))) ++no;
  if (no > kMaxItemNo) {
    if (err_handler(ctx, blk, kMsgNoNumber) == 0) return;
  }
  set_reg_number(ctx, 2, uint32_t(no));
  ctx->started = 1;
  PC_ADJUST(inst_len_of<INST_DEF_ADD_APP>(), ctx);
}

void inst_def_detach(IiExecBlock* blk, IiCtx* ctx) {
  PCB* pcb = blk->pcb;
  uint32_t no = reg_number(ctx, 2);
  if (no > module_items(pcb) && no <= kMaxItemNo && !number_used(pcb, no)) {
    ctx->started = 1;
  } else {
    os_fault(kModule, __LINE__, "ii_exec() - can't modify DEFINE record");
    SET_TF(TF_FALSE, ctx->pc[DEF_OFF_TF], &ctx->tf_msk);
    ctx->started = 0;
  }
  PC_ADJUST(inst_len_of<INST_DEF_DETACH>(), ctx);
}

// ---------------------------------------------------------------- ATTACH

// The DEFINE record's option characters brought into range: '0', '1' or
// ' ' (else ' ' at 102 and 113, '0' elsewhere), the numeric option 0 to 4.
void normalise(uint8_t* rec) {
  static constexpr int kChars[] = {DEFREC_USE_MASK, DEFREC_INPUT,  DEFREC_OPT103, DEFREC_OPT104, DEFREC_OPT105,
                                   DEFREC_OPT106,   DEFREC_OPT107, DEFREC_OPT109, DEFREC_OPT113};
  for (int at : kChars) {
    uint8_t c = rec[at];
    if (c != '0' && c != '1' && c != ' ') rec[at] = at == DEFREC_INPUT || at == DEFREC_OPT113 ? ' ' : '0';
  }
  if (rec[DEFREC_NUM_OPT] > 4) rec[DEFREC_NUM_OPT] = 0;
}

// The record of the work file "DEFINE": through the instruction's IRA slot
// (the file's area), else the process's record area of the file.
uint8_t* define_record(IiExecBlock* blk, const uint8_t* pc) {
  PiFileArea* fa = ii_fi_area(blk, get_le32(pc + DEF_OFF_FILE));
  if (fa != nullptr && fa->cfi != nullptr)
    return pi_find_addr(blk->pcb, reinterpret_cast<const char*>(fa->cfi + CFI_AP), get_le32(fa->cfi + CFI_REC_AREA), 0,
                        0, nullptr);
  return pi_find_rec(blk->pcb, "0LA", "DEFINE  ");
}

// The version under which the process sees an application (its own when
// none is known).
const char* version(const PCB* pcb, const uint8_t* ap) {
  char ap3[4] = {char(ap[0]), char(ap[1]), char(ap[2]), '\0'};
  const char* ver = pi_get_ver(pcb, ap3);
  if (ver == nullptr || ver[0] == '\0' || ver[0] == ' ') return reinterpret_cast<const char*>(pcb->invoc + INVOC_VER);
  return ver;
}

// The ELEMENT record of (application, name) at the version the process
// sees: 0, or the run-time error's number.
uint32_t read_element(PCB* pcb, const uint8_t* ap, const uint8_t* name, uint8_t* rec) {
  char ap3[4] = {char(ap[0]), char(ap[1]), char(ap[2]), '\0'};
  ARB* arb = ii_open_delem_fi(ap3, version(pcb, ap));
  if (arb == nullptr) return kMsgNoElemFile;
  std::memset(rec, 0, kDelemSize);
  std::memcpy(rec + delem_off::name, name, delem_off::kNameLen);
  int found = fm_read_exact(arb, rec, uint16_t(kDelemSize));
  fm_close(arb);
  return found == 1 ? 0 : kMsgNoElem;
}

bool all_zero(const uint8_t* p, size_t n) { return ut_is_all(p, 0, n); }

// The attribute words of step 9: item bits, set bits, change mask, extra.
struct DefBits {
  uint32_t item = 0, set = 0x200A, change = 0x3C3F, extra = 0x1000;
};
DefBits attribute_words(const uint8_t* rec, bool input) {
  DefBits b;
  auto both = [&b](uint32_t v) { b.item += v, b.set += v; };
  if (rec[DEFREC_INPUT] == '1') b.item = 1, b.set = 0x200B;
  else if (rec[DEFREC_INPUT] == ' ') b.extra = 0x1001;
  if (rec[DEFREC_OPT103] == ' ') b.extra += 4;
  else if (rec[DEFREC_OPT103] == '1') both(4);
  if (rec[DEFREC_OPT106] == ' ') {
    b.extra += 0x40;
  } else {
    b.change = 0x3C7F;
    if (rec[DEFREC_OPT106] == '1') both(0x40);
  }
  if (rec[DEFREC_OPT104] == '1') both(0x30);
  if (rec[DEFREC_OPT107] != ' ') {
    b.change += 0x80;
    if (rec[DEFREC_OPT107] == '1') both(0x80);
  }
  if (rec[DEFREC_OPT105] != ' ') {
    b.change += 0x100;
    if (rec[DEFREC_OPT105] == '1') both(0x100);
  }
  if (!input) both(0x400);
  return b;
}

bool is_number(uint8_t t) { return t == kElemBinary || t == kElemPacked || t == kElemPackedV; }

// Steps 5 to 7: the item's conversion block from the field's element, or
// the display element's, with the DEFINE mask where the type takes it. 0,
// or the run-time error's number.
uint32_t conversion(PCB* pcb, const uint8_t* rec, const uint8_t* field, const uint8_t* shown, uint8_t* citm) {
  const uint8_t* e = shown != nullptr ? shown : field;
  uint8_t type = e[delem_off::type];
  const uint8_t* mask = rec + DEFREC_MASK;
  bool use_mask = !all_zero(mask, kDefRecMaskLen) &&
                  (is_elem_date(type) || (is_number(type) && rec[DEFREC_USE_MASK] == '1'));
  uint8_t elem[kDelemSize];
  std::memcpy(elem, e, kDelemSize);
  if (use_mask) std::memcpy(elem + delem_off::ds_mask, mask, kDefRecMaskLen);
  // The field's length and stored form decide what the item holds.
  put_le16(elem + delem_off::length, get_le16(field + delem_off::length));
  cv_elem ce;
  const uint8_t* ap = citm + CITM_FLD_AP;
  char ap3[4] = {char(ap[0]), char(ap[1]), char(ap[2]), '\0'};
  const char* ver = version(pcb, ap);
  cv_bld_sitm(&ce, elem, nullptr, ap3, ver);
  ce.type = field[delem_off::type];
  ce.rows = int32_t(get_le32(rec + DEFREC_HEIGHT));
  ce.width = int32_t(get_le32(rec + DEFREC_WIDTH));
  const uint32_t area[2] = {uint32_t(ce.rows), uint32_t(ce.width)};
  uint8_t* cnv = citm + CITM_CNV;
  if (!cv_cmpl(cnv, &ce, area)) return kMsgBadMask;
  cv_load_group(cnv, ver);
  return 0;
}

// Step 8: an overlap with a compiled item of the current image.
bool overlaps(const PCB* pcb, const uint8_t* citm) {
  FpItmRange r = fp_img_items(pcb->cur_img);
  if (r.empty() || pcb->itm_tbl == nullptr) return false;
  UtPoint b_tl{int32_t(get_le32(citm + CITM_ROW)), int32_t(get_le32(citm + CITM_COL))};
  UtPoint b_br{int32_t(get_le32(citm + CITM_LAST_POS)), int32_t(get_le32(citm + CITM_LAST_POS + 4))};
  for (uint16_t i = r.first; i <= r.last && i <= pcb->itm_cnt; ++i) {
    const uint8_t* c = pcb->itm_tbl[i].itm;
    if (c == nullptr) continue;
    UtPoint a_tl{int32_t(get_le32(c + CITM_ROW)), int32_t(get_le32(c + CITM_COL))};
    UtPoint a_br{int32_t(get_le32(c + CITM_LAST_POS)), int32_t(get_le32(c + CITM_LAST_POS + 4))};
    UtSubdiv out{};
    if (ut_subdiv(&a_tl, &a_br, &b_tl, &b_br, &out)) return true;
  }
  return false;
}

// The steps of ATTACH after the record was brought into range: 0, or the
// run-time error's number.
uint32_t attach(IiExecBlock* blk, IiCtx* ctx, uint8_t* rec) {
  PCB* pcb = blk->pcb;
  const uint8_t* pc = ctx->pc;
  // Step 2: position and size.
  int32_t row = int32_t(get_le32(rec + DEFREC_ROW)), col = int32_t(get_le32(rec + DEFREC_COL));
  int32_t height = int32_t(get_le32(rec + DEFREC_HEIGHT)), width = int32_t(get_le32(rec + DEFREC_WIDTH));
  if (row < 0 || col < 0 || height < 1 || width < 1 || height > int32_t(com->com_scr_rows) ||
      width > int32_t(com->com_scr_cols))
    return kMsgBadPlace;
  // Step 3: the field's element, and the display element's type rule.
  uint8_t field[kDelemSize], shown[kDelemSize];
  if (uint32_t m = read_element(pcb, pc + DEF_OFF_AP, pc + DEF_OFF_NAME, field)) return m;
  const bool has_shown = !ut_is_blank(rec + DEFREC_ELEM_NAME, 22);
  if (has_shown) {
    uint8_t t = field[delem_off::type];
    if (t != kElemAlpha && t != kElemAlphaNc) return kMsgNotAlpha;
    const uint8_t* sap = ut_is_blank(rec + DEFREC_ELEM_AP, 3) ? pc + DEF_OFF_AP : rec + DEFREC_ELEM_AP;
    if (uint32_t m = read_element(pcb, sap, rec + DEFREC_ELEM_NAME, shown)) return m;
  }
  // Step 4: the item record, with the field's data at the occurrence.
  auto* d = static_cast<IiDynItm*>(mm_alloc(ii_pool(), sizeof(IiDynItm)));
  std::memset(static_cast<void*>(d), 0, sizeof *d);
  mm_label(d, "dynamic item");
  uint8_t* c = d->citm;
  const uint32_t occ = reg_number(ctx, 1);
  const uint32_t occurs = std::max<uint32_t>(1, get_le16(field + delem_off::occurs));
  const uint32_t len = get_le16(field + delem_off::length);
  const uint32_t area = get_le32(field + delem_off::area);
  const uint32_t off = get_le16(field + delem_off::offset) + (occ >= 1 ? occ - 1 : 0) * len;
  std::memcpy(c + CITM_FLD_AP, pc + DEF_OFF_AP, 3);
  std::memcpy(c + CITM_FLD_NAME, pc + DEF_OFF_NAME, 22);
  auto fail = [&](uint32_t m) {
    mm_free(d);
    return m;
  };
  if (occ < 1 || occ > occurs ||
      pi_find_addr(pcb, reinterpret_cast<const char*>(pc + DEF_OFF_AP), area, 0, off, nullptr) == nullptr)
    return fail(kMsgNoAddr);
  put_le32(c + CITM_IMG_SEQ, get_le32(pcb->cur_img + CIMG_SEQ));
  put_le32(c + CITM_ROW, uint32_t(row));
  put_le32(c + CITM_COL, uint32_t(col));
  put_le32(c + CITM_LAST_POS, uint32_t(row + height - 1));
  put_le32(c + CITM_LAST_POS + 4, uint32_t(col + width - 1));
  put_le16(c + CITM_OCC, uint16_t(occ));
  put_le32(c + CITM_AREA, area);
  put_le32(c + CITM_FLD_OFF, off);
  put_le16(c + CITM_NO, uint16_t(fp_img_items(pcb->cur_img).last + 1));  // the owner of its runs
  for (int s = 0; s < 3; ++s) put_le32(c + CITM_SECR + 4 * s, 0xFFFFFFFFu);
  put_le32(c + CITM_EP, 0xFFFFFFFFu);
  // Steps 5 to 7: the conversion block.
  if (uint32_t m = conversion(pcb, rec, field, has_shown ? shown : nullptr, c)) return fail(m);
  // Step 8: no overlap with a compiled item.
  if (overlaps(pcb, c)) return fail(kPcMsgItmOverlap);
  // Step 9: the attribute words; a logic item never takes input.
  DefBits b = attribute_words(rec, field[delem_off::type] != kElemLogic);
  put_le32(c + CITM_ATTR, b.item);
  put_le32(c + CITM_ATTR_MSK, b.change);
  // Step 10: into the current region, with its characteristic runs.
  uint32_t wnd = region_wnd(pcb);
  FpItemRecord w = fp_item_record(pcb, c);
  if (wnd == 0 || !wm::wm_insert_itm(wm::wnd_handles().find(wnd), w.data(), b.item, 0xFFFFFFFFu, 0)) return fail(kMsgNoNumber);
  // The runs go into the process's own copy: the module is shared.
  if (ARB* cchr = fp_own_chr_file(pcb)) {
    bool extra = rec[DEFREC_INPUT] == '1';
    pc_itm_chr(c, cchr, b.set, b.change, extra ? b.set + b.extra : b.set, extra ? b.change + b.extra : b.change);
  }
  // Step 11: on the process's list; the number for the cursor field.
  d->no = reg_number(ctx, 2);
  d->bits = b.item;
  if (has_shown) {
    std::memcpy(d->elem_ap, ut_is_blank(rec + DEFREC_ELEM_AP, 3) ? pc + DEF_OFF_AP : rec + DEFREC_ELEM_AP, 3);
    std::memcpy(d->elem_name, rec + DEFREC_ELEM_NAME, 22);
    std::memcpy(d->ver, version(pcb, d->elem_ap), 2);
  }
  IiDynItm** tail = &pcb->dyn_itms;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = d;
  if (pcb->pdf7 != nullptr) put_le16(pcb->pdf7 + kPdf7CursSeq, uint16_t(d->no));
  return 0;
}

void inst_def_attach(IiExecBlock* blk, IiCtx* ctx) {
  PCB* pcb = blk->pcb;
  if (ctx->started != 0 && pcb != nullptr && pcb->cur_img != nullptr) {
    uint8_t* rec = define_record(blk, ctx->pc);
    if (rec == nullptr) {
      os_fault(kModule, __LINE__, "ii_exec() - no DEFINE record");
      SET_TF(TF_FALSE, ctx->pc[DEF_OFF_TF], &ctx->tf_msk);
    } else {
      normalise(rec);
      if (uint32_t m = attach(blk, ctx, rec)) {
        if (err_handler(ctx, blk, m) == 0) return;
      }
      SET_TF(TF_TRUE, ctx->pc[DEF_OFF_TF], &ctx->tf_msk);
    }
  }
  PC_ADJUST(inst_len_of<INST_DEF_ATTACH>(), ctx);
}

// ---------------------------------------------------------------- UNDEFINE

void inst_undef(IiExecBlock* blk, IiCtx* ctx) {
  PCB* pcb = blk->pcb;
  const uint8_t* pc = ctx->pc;
  uint8_t form = pc[UNDEF_OFF_FORM];
  uint32_t occ = reg_number(ctx, 1), no = reg_number(ctx, 2);
  if (form == 4 && no <= module_items(pcb)) {
    if (err_handler(ctx, blk, kMsgCompiledNo) == 0) return;
  }
  for (IiDynItm* d = pcb->dyn_itms; d != nullptr;) {
    IiDynItm* next = d->next;
    bool match = form == 0 || (form == 1 && same_field(d, pc + UNDEF_OFF_AP, nullptr)) ||
                 (form >= 2 && same_field(d, pc + UNDEF_OFF_AP, pc + UNDEF_OFF_NAME) &&
                  (form < 3 || get_le16(d->citm + CITM_OCC) == occ) && (form < 4 || d->no == no));
    if (match) undef_itm(pcb, d);
    d = next;
  }
  PC_ADJUST(inst_len_of<INST_UNDEF>(), ctx);
}

}  // namespace

void undef_itm(PCB* pcb, IiDynItm* item) {
  if (pcb == nullptr || item == nullptr) return;
  for (IiDynItm** p = &pcb->dyn_itms; *p != nullptr; p = &(*p)->next) {
    if (*p != item) continue;
    *p = item->next;
    if (uint32_t wnd = item_wnd(pcb, item)) {
      FpItemRecord w = fp_item_record(pcb, item->citm);
      wm::wm_remove_itm(wm::wnd_handles().find(wnd), wm::Pos{get_le32s(w.data() + wm::item_off::row), get_le32s(w.data() + wm::item_off::col)},
                        item->bits | kRemoveBits, 0);
    }
    mm_free(item);
    return;
  }
}

void ii_undef_all(PCB* pcb) {
  while (pcb != nullptr && pcb->dyn_itms != nullptr) undef_itm(pcb, pcb->dyn_itms);
}

const uint8_t* ii_dyn_find(const PCB* pcb, const uint8_t* ap, const uint8_t* name, uint32_t occ1, uint32_t occ2) {
  if (pcb == nullptr) return nullptr;
  std::vector<const uint8_t*> found;
  for (const IiDynItm* d = pcb->dyn_itms; d != nullptr; d = d->next)
    if (same_field(d, ap, name) && get_le16(d->citm + CITM_OCC) == occ1) found.push_back(d->citm);
  std::stable_sort(found.begin(), found.end(), [](const uint8_t* a, const uint8_t* b) {
    int32_t ra = int32_t(get_le32(a + CITM_ROW)), rb = int32_t(get_le32(b + CITM_ROW));
    if (ra != rb) return ra < rb;
    return int32_t(get_le32(a + CITM_COL)) < int32_t(get_le32(b + CITM_COL));
  });
  return occ2 >= 1 && occ2 <= found.size() ? found[occ2 - 1] : nullptr;
}

void ii_def_init() {
  ii_reg(INST_DEF_ADD_APP, nullptr, inst_def_add_app);
  ii_reg(INST_DEF_DETACH, nullptr, inst_def_detach);
  ii_reg(INST_DEF_ATTACH, rloc_fi<inst_def_attach>, inst_def_attach);
  ii_reg(INST_UNDEF, nullptr, inst_undef);
}
