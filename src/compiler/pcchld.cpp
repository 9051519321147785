// The child compile (pcchld.h): CHILD design records into CCHLD records,
// their button widgets and statements, the standard children of report
// processes; and the child look-up cache.
//
// What holds:
// - Child sequences run 1, 2, 3 ... in the order the children are
//   written, numbers of standard children that write no record included;
//   the header's child count is the last one.
// - A child with a bad field is dropped with its compile error, without
//   failing pc_chld.
#include "compiler/internal/pcchld.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "formats/formats.h"
#include "compiler/internal/pcblk.h"
#include "compiler/internal/pcchr.h"
#include "compiler/internal/pccmpl.h"
#include "compiler/internal/pcdsgn.h"
#include "compiler/pcem.h"
#include "compiler/internal/pcerr.h"
#include "compiler/internal/pcfld.h"
#include "compiler/internal/pcfrm.h"
#include "compiler/internal/pcparts.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "dictionary/dictionary.h"

namespace {

constexpr const char* kModule = KIVO_MODULE;

[[noreturn]] void fatal(int line, const char* text) { pc_sys_err(kModule, line, text); }

constexpr int kNameLen = 30;
constexpr int kStmtKey = 44;             // STMT owner key up to the event point
constexpr int kDprocDesc = 39;           // PROCESS: 30-character title

// A switch of the CHILD record, "1" (or 1) set.
uint8_t sw(uint8_t b) { return b == '1' || b == 1 ? 1 : 0; }
bool blank(const uint8_t* p, size_t n) { return ut_is_all(p, ' ', n) || ut_is_all(p, 0, n); }
const char* chars(const uint8_t* p) { return reinterpret_cast<const char*>(p); }

void no_code(uint8_t* r) {
  for (int i = 0; i < 2; ++i) {
    put_le16(r + CCHLD_EP + i * kInstAddrSize, kInstNoCode);
    put_le16(r + CCHLD_EP + i * kInstAddrSize + 2, 0);
  }
  put_le16(r + CCHLD_WDGT, kNoWdgt);
}

void write(PcBlk* pc, uint8_t* r, const char* text) {
  ARB* arb = pc->sub[PCS_CCHLD];
  if (arb == nullptr || !emrec_put(arb, r, kCchldSize)) checkstat(arb != nullptr ? arb->arb_stat : 0, text, kModule, __LINE__);
}

// The version of an application from its CAP record; blanks without one.
void version_of(PcBlk* pc, const uint8_t* ap, uint8_t* ver) {
  std::memset(ver, ' ', 2);
  if (blank(ap, 3)) return;
  uint32_t saved = get_le32(pc->em + EM_ERRNO);
  const uint8_t* cap = pc_ap(chars(ap), pc);
  if (cap != nullptr) std::memcpy(ver, cap + CAP_VER, 2);
  put_le32(pc->em + EM_ERRNO, saved);
}

// The button text of a child (256 characters): its PROCESS record's
// title, else its name; without a PROCESS record the first 30 characters
// of its application's PARAM record, else its name.
void button_text(const uint8_t* c, const uint8_t* ver, uint8_t* text) {
  std::memset(text, ' ', kMwdgtText);
  uint32_t status = 0;
  char ap[4] = {};
  std::memcpy(ap, c + dchld::ap, 3);
  char v[3] = {};
  std::memcpy(v, ver, 2);
  const uint8_t* dproc = pc_get_dproc(ap, v, c[dchld::ptype], c + dchld::name, &status);
  if (dproc != nullptr) {
    if (!blank(dproc + kDprocDesc, kNameLen)) std::memcpy(text, dproc + kDprocDesc, kNameLen);
    else std::memcpy(text, c + dchld::name, kNameLen);
    return;
  }
  const uint8_t* parm = pi_get_dparm(ap, v);
  if (parm != nullptr && !blank(parm, kNameLen)) std::memcpy(text, parm, kNameLen);
  else if (!blank(c + dchld::name, kNameLen)) std::memcpy(text, c + dchld::name, kNameLen);
}

// The button widget of an image child: its design widget, else one made
// from "DEFAULT AUTOMENU" unless the child asks for none; the widget
// number, or 65535.
uint16_t button(PcBlk* pc, const uint8_t* c, const uint8_t* r, uint8_t* used) {
  uint8_t m[kMwdgtSize];
  uint8_t text[kMwdgtText];
  button_text(c, r + CCHLD_VER, text);
  if (pc_find_mwdgt(pc, kWdgtChild, c, m)) {
    if (blank(m + mwdgt::text, kMwdgtText)) std::memcpy(m + mwdgt::text, text, kMwdgtText);
    if (get_le16(m + mwdgt::tab) == 65535) put_le16(m + mwdgt::tab, c[dchld::slot]);
    return pc_cmpl_wdgt(pc, m, nullptr);
  }
  if (c[dchld::no_button] == '1' || blank(text, kMwdgtText)) return kNoWdgt;
  if (!pc_find_named_mwdgt(pc, "DEFAULT AUTOMENU", m)) pi_init_mwdgt(m);
  put_le32(m + mwdgt::kind, kWdgtChild);
  m[mwdgt::ptype] = pc->dproc[0];
  std::memcpy(m + mwdgt::pname, pc->dproc + 1, kNameLen);
  m[mwdgt::ftype] = c[dchld::ftype];
  std::memcpy(m + mwdgt::fno, c + dchld::fno, 4);
  m[mwdgt::img] = c[dchld::img];
  m[mwdgt::slot] = c[dchld::slot];
  std::memcpy(m + mwdgt::chld, c + dchld::no, 4);
  for (int at : {mwdgt::row, mwdgt::col, mwdgt::rows, mwdgt::cols}) put_le32(m + at, kWdgtUnset);
  std::memcpy(m + mwdgt::text, text, kMwdgtText);
  m[mwdgt::shortcut] = pc_get_shortcut(text, used);
  if (get_le16(m + mwdgt::tab) == 65535) put_le16(m + mwdgt::tab, c[dchld::slot]);
  return pc_cmpl_wdgt(pc, m, nullptr);
}

// The child's statements: 0 when they failed; an image child takes only
// those of event points 61 and 62.
int statements(PcBlk* pc, const uint8_t* c, uint8_t* r) {
  uint8_t key[kStmtKey];
  std::memcpy(key, pc->dproc, 31);
  std::memcpy(key + 31, c + dchld::ftype, 7);  // frame type and number, image, slot
  key[38] = key[39] = ' ';
  std::memcpy(key + 40, c + dchld::no, 4);
  bool img = c[dchld::img] != 0;
  int rc = pc_owner_stmts(pc, key, img ? 61 : 0, img ? 62 : 255, uint16_t(get_le32(r + CCHLD_SEQ)));
  if (rc < 0) return 1;
  if (rc == 0) return 0;
  std::memcpy(r + CCHLD_EP, pc->sc.ep[61], 2 * kInstAddrSize);
  return 1;
}

// The child's field: its key number, area and application; false (with
// its compile error) when it cannot be resolved or is no key field.
bool child_field(PcBlk* pc, const uint8_t* c, uint8_t* r) {
  if (blank(c + dchld::fld_ap, 3)) return true;
  uint8_t celem[kCelemSize];
  if (!pc_fld(chars(c + dchld::fld_ap), chars(c + dchld::fld_name), 1, celem, pc)) {
    pc_add_cmpl_err_named(pc, PCE_CHILD, c, get_le32(pc->em + EM_ERRNO), chars(c + dchld::fld_name), 22);
    return false;
  }
  if (celem[CELEM_DELEM + delem_off::key_pos] == kNotKey) {
    pc_add_cmpl_err_named(pc, PCE_CHILD, c, kPcMsgStartKey, chars(c + dchld::fld_name), 22);
    return false;
  }
  r[CCHLD_KEY] = celem[CELEM_DELEM + del::key_no];
  std::memcpy(r + CCHLD_FI_AP, c + dchld::fld_ap, 3);
  std::memcpy(r + CCHLD_FI_AREA, celem + CELEM_DELEM + delem_off::area, 4);
  return true;
}

// A standard child of a frame: a process of the runtime application
// (or the report process).
void standard(PcBlk* pc, uint8_t* cfrm, uint32_t seq, const uint8_t* ap, const uint8_t* ver, const char* name,
              size_t name_len, const char* text) {
  uint8_t r[kCchldSize];
  pc_std_chld_rec(r, seq, get_le32(cfrm + CFRM_SEQ), ap, ver, name, name_len);
  write(pc, r, text);
}

// The frame's first and last child become seq.
void own_child(PcBlk* pc, uint8_t* cfrm, uint32_t seq) {
  put_le16(cfrm + CFRM_CHLD_FIRST, uint16_t(seq));
  put_le16(cfrm + CFRM_CHLD_LAST, uint16_t(seq));
  pc_rewrite_rec(pc->sub[PCS_CFRM], cfrm, kCfrmSize, "cfrm write failed");
}

// The name of the standard child of a frame's standard code, or null.
const char* std_child_name(uint8_t type, uint8_t code) {
  struct Row {
    uint8_t type, code;
    const char* name;
  };
  static const Row kRows[] = {{1, 1, "STANDARD SUBHEADING"},   {1, 2, "STANDARD COLUMN HEADING"},
                              {2, 1, "STANDARD SUBTOTAL"},     {3, 1, "STANDARD PAGE HEADING"},
                              {3, 2, "STANDARD COLUMN HEADING"}};
  for (const Row& row : kRows)
    if (row.type == type && row.code == code) return row.name;
  return nullptr;
}

// The standard children of a report process; seq is the last child
// sequence given out, returned raised.
uint32_t standard_children(PcBlk* pc, uint32_t seq) {
  const uint8_t* la = pc_ap("0LA", pc);
  if (la == nullptr) fatal(__LINE__, "pc_chld - can't find runtime application");
  uint8_t ap[3], ver[2];
  std::memcpy(ap, la + CAP_AP, 3);
  std::memcpy(ver, la + CAP_VER, 2);
  struct Heading {
    uint8_t type;
    const char* name;
    const char* missing;
    const char* text;
  };
  static const Heading kHeadings[] = {
      {kFrmPageHdg, "STANDARD PAGE HEADING", "pc_chld - can't find std pgh frame",
       "standard page heading child write failed"},
      {kFrmColHdg, "STANDARD COLUMN HEADING", "pc_chld - can't find std colh frame",
       "standard column heading child write failed"},
  };
  for (const Heading& h : kHeadings) {
    if (!pc_heading_frame(pc, h.type)) continue;
    uint8_t* cfrm = pc_find_cfrm(pc, h.type, 0);
    if (cfrm == nullptr) fatal(__LINE__, h.missing);
    ++seq;
    standard(pc, cfrm, seq, ap, ver, h.name, std::strlen(h.name), h.text);
    own_child(pc, cfrm, seq);
  }
  uint32_t nfrm = get_le16(pc->em + EM_FRM_CNT);
  ARB* frm_arb = pc->sub[PCS_CFRM];
  for (uint32_t fs = 1; frm_arb != nullptr && fs <= nfrm; ++fs) {
    uint8_t cfrm[kCfrmSize] = {};
    put_le32(cfrm + CFRM_SEQ, fs);
    if (!emrec_read_key(frm_arb, 0, cfrm, kCfrmSize)) continue;
    if (cfrm[CFRM_STD] == 0) continue;
    ++seq;
    put_le16(cfrm + CFRM_IMG_FIRST, 0);
    put_le16(cfrm + CFRM_IMG_LAST, 0);
    own_child(pc, cfrm, seq);
    const char* name = std_child_name(cfrm[CFRM_TYPE], cfrm[CFRM_STD]);
    if (name != nullptr) standard(pc, cfrm, seq, ap, ver, name, std::strlen(name), "standard type child write failed");
  }
  pc->frm_cache.seq = 0;
  if (pc_heading_frame(pc, kFrmRptProc)) {
    uint8_t* cfrm = pc_find_cfrm(pc, kFrmRptProc, 0);
    if (cfrm == nullptr) fatal(__LINE__, "pc_chld - can't find rpt proc frame");
    const uint8_t* rpt = pc->em + EM_RPT_PROC;
    const uint8_t* rcap = pc_ap(chars(rpt), pc);
    if (rcap == nullptr) fatal(__LINE__, "pc_chld - can't find rpt proc application");
    ++seq;
    standard(pc, cfrm, seq, rpt, rcap + CAP_VER, chars(rpt + 3), kNameLen, "report process child write failed");
    own_child(pc, cfrm, seq);
  }
  return seq;
}

}  // namespace

uint8_t* pc_find_cchld(PcBlk* pc, const uint8_t* cfrm, const uint8_t* cimg, uint32_t no, uint8_t slot) {
  if (pc == nullptr) fatal(__LINE__, "NULL pc pointer - pc_find_cchld()");
  PcLookupCache* c = &pc->chld_cache;
  uint8_t key[kCchldSize] = {};
  uint8_t key_no = 1;
  if (cimg == nullptr) {
    if (cfrm == nullptr) return nullptr;
    uint32_t frm_seq = get_le32(cfrm + CFRM_SEQ);
    if (c->seq != 0 && get_le32(c->rec + CCHLD_FRM_SEQ) == frm_seq && get_le32(c->rec + CCHLD_NO) == no) return c->rec;
    put_le32(key + CCHLD_FRM_SEQ, frm_seq);
    put_le32(key + CCHLD_NO, no);
  } else {
    uint32_t img_seq = get_le32(cimg + CIMG_SEQ);
    if (c->seq != 0 && get_le32(c->rec + CCHLD_IMG_SEQ) == img_seq && c->rec[CCHLD_SLOT] == slot) return c->rec;
    put_le32(key + CCHLD_IMG_SEQ, img_seq);
    key[CCHLD_SLOT] = slot;
    key_no = 2;
  }
  return pc_cached_read(pc, c, pc->sub[PCS_CCHLD], key_no, key, kCchldSize, CCHLD_SEQ, "bad compiled child read");
}

int pc_chld(PcBlk* pc) {
  if (pc->cap == nullptr) return 1;
  // An application without designed children still gives a report process
  // its standard children.
  ARB* strm = pc_dsgn_arb(pc->cap, PCD_CHILD) != nullptr ? pc_dsgn_strm(pc, PCD_CHILD) : nullptr;
  int ok = 1;
  uint32_t seq = 0;
  uint8_t used[kShortcutTable] = {};
  uint8_t owner[6] = {};  // frame type and number, image of the last child
  uint8_t c[kDchldSize];
  for (int more = strm != nullptr && pc_first_rec(strm, c, kDchldSize); more;
       more = pc_next_rec(strm, c, kDchldSize)) {
    if (std::memcmp(owner, c + dchld::ftype, 6) != 0) {
      std::memset(used, 0, sizeof used);
      std::memcpy(owner, c + dchld::ftype, 6);
    }
    uint8_t* cfrm = pc_find_cfrm(pc, c[dchld::ftype], get_le32(c + dchld::fno));
    if (cfrm == nullptr) continue;
    ++seq;
    uint8_t r[kCchldSize] = {};
    put_le32(r + CCHLD_SEQ, seq);
    put_le32(r + CCHLD_FRM_SEQ, get_le32(cfrm + CFRM_SEQ));
    std::memcpy(r + CCHLD_NO, c + dchld::no, 4);
    r[CCHLD_SLOT] = c[dchld::slot];
    uint8_t* cimg = nullptr;
    if (c[dchld::img] == 0) {
      if (get_le16(cfrm + CFRM_CHLD_FIRST) == 0) put_le16(cfrm + CFRM_CHLD_FIRST, uint16_t(seq));
      put_le16(cfrm + CFRM_CHLD_LAST, uint16_t(seq));
      pc_rewrite_rec(pc->sub[PCS_CFRM], cfrm, kCfrmSize, "cfrm write failed");
    } else if ((cimg = pc_find_cimg(pc, cfrm, c[dchld::img])) != nullptr) {
      ++cimg[CIMG_CHLD_CNT];
      put_le32(r + CCHLD_IMG_SEQ, get_le32(cimg + CIMG_SEQ));
      pc_rewrite_rec(pc->sub[PCS_CIMG], cimg, kCimgSize, "cimg write failed");
    }
    if (c[dchld::invoc] > 2) fatal(__LINE__, "pc_chld() - invalid invocation type");
    std::memcpy(r + CCHLD_AP, c + dchld::ap, 3);
    version_of(pc, c + dchld::ap, r + CCHLD_VER);
    r[CCHLD_TYPE] = c[dchld::ptype];
    std::memcpy(r + CCHLD_NAME, c + dchld::name, kNameLen);
    r[CCHLD_KIND] = c[dchld::invoc];
    r[CCHLD_CHAIN] = c[dchld::chain];
    r[CCHLD_CANCEL] = c[dchld::cancel];
    r[CCHLD_SUBMIT] = sw(c[dchld::submit]);
    r[CCHLD_SW_87] = sw(c[dchld::sw87]);
    std::memcpy(r + CCHLD_SURFACE, c + dchld::surface, 4);
    r[CCHLD_C113] = c[dchld::b113];
    r[CCHLD_KEY] = kNotKey;
    std::memcpy(r + CCHLD_QRY, c + dchld::qry, 33);
    r[CCHLD_QRY_SW] = sw(c[dchld::qry_150]);
    r[CCHLD_QRY_149] = c[dchld::qry_149];
    std::memset(r + CCHLD_FI_AP, ' ', 3);
    r[CCHLD_DEPTH] = c[dchld::depth];
    r[CCHLD_CASCADE] = sw(c[dchld::casc_chg]) != 0 ? kCchldCascChange : 0;  // the selection adds kCchldCascCns
    r[CCHLD_DEL_CASCADE] = sw(c[dchld::casc_del]);
    no_code(r);
    if (!child_field(pc, c, r)) continue;
    if (cimg != nullptr && c[dchld::depth] > cimg[CIMG_DEPTH]) {
      cimg[CIMG_DEPTH] = c[dchld::depth];
      pc_rewrite_rec(pc->sub[PCS_CIMG], cimg, kCimgSize, "cimg write failed");
    }
    if (c[dchld::img] != 0) put_le16(r + CCHLD_WDGT, button(pc, c, r, used));
    if (!statements(pc, c, r)) ok = 0;
    write(pc, r, "child write failed");
  }
  uint8_t type = pc->em[EM_PROC_TYPE];
  if (type == PT_OUTPUT || type == PT_INQ) seq = standard_children(pc, seq);
  put_le16(pc->em + EM_CHLD_CNT, uint16_t(seq));
  return ok;
}

void pc_std_chld_rec(uint8_t* r, uint32_t seq, uint32_t frm_seq, const uint8_t* ap, const uint8_t* ver,
                     const char* name, size_t name_len) {
  std::memset(r, 0, kCchldSize);
  put_le32(r + CCHLD_SEQ, seq);
  put_le32(r + CCHLD_FRM_SEQ, frm_seq);
  std::memcpy(r + CCHLD_AP, ap, 3);
  std::memcpy(r + CCHLD_VER, ver, 2);
  r[CCHLD_TYPE] = PT_OUTPUT;
  std::memset(r + CCHLD_NAME, ' ', kNameLen);
  std::memcpy(r + CCHLD_NAME, name, std::min<size_t>(name_len, kNameLen));
  r[CCHLD_KIND] = INVOC_TYPE_SUB;
  r[CCHLD_CHAIN] = 1;
  r[CCHLD_CANCEL] = 3;
  r[CCHLD_KEY] = kNotKey;
  std::memset(r + CCHLD_QRY, ' ', 33);
  std::memset(r + CCHLD_FI_AP, ' ', 3);
  no_code(r);
}
