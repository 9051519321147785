// The frame compile (pcfrm.h): FRAME design records into CFRM records,
// the standard frames of report processes and the next-frame chains; and
// the frame and image look-up caches.
//
// What holds:
// - Frame sequences run 1, 2, 3 ... in the order the frames are written;
//   the header's frame count is the last one.
// - A refused frame is still written; the compile fails after every frame
//   was processed.
// - A cached record is the stored one: whoever changes it rewrites it.
#include "compiler/internal/pcfrm.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "formats/formats.h"
#include "compiler/internal/pcblk.h"
#include "compiler/internal/pccmpl.h"
#include "compiler/internal/pcdsgn.h"
#include "compiler/pcem.h"
#include "compiler/internal/pcerr.h"
#include "compiler/internal/pcfld.h"
#include "compiler/internal/pcparts.h"
#include "filemgr/descriptors.h"
#include "foundation/coding.h"
#include "foundation/memory.h"
#include "foundation/foundation.h"

namespace {

constexpr const char* kModule = KIVO_MODULE;

[[noreturn]] void fatal(int line, const char* text) { pc_sys_err(kModule, line, text); }

// Messages of the frame checks.
constexpr uint32_t kMsgImgMode = 101920;   // image mode outside 1-3
constexpr uint32_t kMsgFrmType = 100850;   // frame type not known
constexpr uint32_t kMsgSizing = 101930;    // sizing code above 4
constexpr uint32_t kMsgStdCode = 101940;   // standard frame code above 2
constexpr uint32_t kMsgSizedLate = 102220; // sizing code after a displayed frame

constexpr int kStmtKey = 44;  // STMT owner key up to the event point

uint8_t sw(uint8_t b) { return b == '1' ? 1 : 0; }
bool blank(const uint8_t* p, size_t n) { return ut_is_all(p, ' ', n) || ut_is_all(p, 0, n); }

// The display switch a frame keeps: forced off for the process types that
// show nothing, and for OUTPUT processes but on their frames of type 14.
uint8_t display_of(uint8_t proc_type, uint8_t frame_type, uint8_t sw67) {
  switch (proc_type) {
    case PT_ACTION:
    case PT_UPDATE:
    case PT_STATUS:
    case PT_JOB:
      return 0;
    case PT_OUTPUT:
      return frame_type == 14 ? sw67 : 0;
    default:
      return sw67;
  }
}

// Checks of one FRAME record: each failing one a compile error; false
// when one failed.
bool checks(PcBlk* pc, const uint8_t* f, bool displayed_before) {
  bool ok = true;
  auto refuse = [&](uint32_t msg) {
    pc_add_cmpl_err(pc, PCE_FRAME, f, msg, 0, 0);
    put_le32(pc->em + EM_ERRNO, msg);
    ok = false;
  };
  uint8_t mode = f[dfrm::img_mode];
  if (mode < 1 || mode > 3) refuse(kMsgImgMode);
  uint8_t type = f[dfrm::type];
  if (type > 11 && type != 13 && type != 14) refuse(kMsgFrmType);
  if (f[dfrm::sizing] > 4) refuse(kMsgSizing);
  if (f[dfrm::std_code] > 2) refuse(kMsgStdCode);
  if (f[dfrm::sizing] != 0 && displayed_before) refuse(kMsgSizedLate);
  return ok;
}

// The CFRM record of a FRAME record (without its statements).
void build(PcBlk* pc, const uint8_t* f, uint32_t seq, uint8_t* r) {
  std::memset(r, 0, kCfrmSize);
  r[CFRM_TYPE] = f[dfrm::type];
  put_le32(r + CFRM_NO, get_le32(f + dfrm::no));
  put_le32(r + CFRM_SEQ, seq);
  r[CFRM_IMG_MODE] = f[dfrm::img_mode];
  r[CFRM_DISPLAY] = display_of(pc->em[EM_PROC_TYPE], f[dfrm::type], sw(f[dfrm::display]));
  std::memcpy(r + CFRM_POS, f + dfrm::pos, 16);
  r[CFRM_SIZING] = f[dfrm::sizing];
  for (int i = 0; i < 3; ++i) r[CFRM_SW_85 + i] = sw(f[dfrm::sw85 + i]);
  r[CFRM_F88] = f[dfrm::b88];
  r[CFRM_BYPASS] = sw(f[dfrm::bypass]);
  for (int i = 0; i < 5; ++i) r[CFRM_SW_90 + i] = sw(f[dfrm::sw90 + i]);
  std::memcpy(r + CFRM_F95, f + dfrm::b95, 2);
  for (int i = 0; i < 2; ++i) r[CFRM_SW_97 + i] = sw(f[dfrm::sw97 + i]);
  r[CFRM_STD] = f[dfrm::std_code];
  r[CFRM_F100] = f[dfrm::b100];
  for (int i = 0; i < 2; ++i) r[CFRM_SW_101 + i] = sw(f[dfrm::sw101 + i]);
  // Break field: none when its name is blank.
  if (blank(f + dfrm::brk_name, 22)) {
    std::memset(r + CFRM_BRK_AP, ' ', 3 + 22);
  } else {
    std::memcpy(r + CFRM_BRK_AP, f + dfrm::brk_ap, 3);
    std::memcpy(r + CFRM_BRK_NAME, f + dfrm::brk_name, 22);
    uint16_t occ = get_le16(f + dfrm::brk_occ);
    put_le16(r + CFRM_BRK_OCC, occ == 0 ? 1 : occ);
  }
  put_le32(r + CFRM_F132, get_le32(f + dfrm::w132));
  // Frame text: a constant of its characters up to the last non-blank.
  if (f[dfrm::type] == 8 || f[dfrm::type] == 9) {
    uint8_t text[dfrm::kTextLen];
    std::memcpy(text, f + dfrm::text, sizeof text);
    std::replace(text, text + sizeof text, uint8_t(0), uint8_t(' '));
    uint32_t len = sizeof text;
    while (len > 0 && text[len - 1] == ' ') --len;
    put_le16(r + CFRM_TEXT_LEN, uint16_t(len));
    if (len != 0) put_le32(r + CFRM_TEXT, pc_put_cnst(pc->em, text, len, 0));
    r[CFRM_SW_131] = sw(f[dfrm::sw131]);
  }
  pc_cfrm_no_code(r);
}

// The frame's statements (owner key: process, frame type and number,
// image 0, slot 0, child 0): 0 when they failed; their event points 21-25
// into the record, and image mode 1 becomes 2 when they name the
// alternate image number.
int statements(PcBlk* pc, uint8_t* r) {
  uint8_t key[kStmtKey] = {};
  std::memcpy(key, pc->dproc, 31);
  key[31] = r[CFRM_TYPE];
  std::memcpy(key + 32, r + CFRM_NO, 4);
  key[38] = key[39] = ' ';
  int rc = pc_owner_stmts(pc, key, 0, 255, uint16_t(get_le32(r + CFRM_SEQ)));
  if (rc < 0) return 1;
  if (rc == 0) return 0;
  std::memcpy(r + CFRM_EP, pc->sc.ep[21], 5 * kInstAddrSize);
  if ((pc->sc.flags & kScFlagAltImage) != 0 && r[CFRM_IMG_MODE] == 1) r[CFRM_IMG_MODE] = 2;
  return 1;
}

void write(PcBlk* pc, uint8_t* r, const char* text) {
  ARB* arb = pc->sub[PCS_CFRM];
  if (arb == nullptr || !emrec_put(arb, r, kCfrmSize)) checkstat(arb != nullptr ? arb->arb_stat : 0, text, kModule, __LINE__);
}

// A standard frame of a report process.
void standard(PcBlk* pc, uint8_t type, uint32_t seq) {
  uint8_t r[kCfrmSize] = {};
  r[CFRM_TYPE] = type;
  put_le32(r + CFRM_SEQ, seq);
  r[CFRM_IMG_MODE] = 1;
  for (int i = 0; i < 4; ++i) put_le32(r + CFRM_POS + 4 * i, 1);
  std::memset(r + CFRM_BRK_AP, ' ', 3 + 22);
  r[CFRM_F100] = 255;
  pc_cfrm_no_code(r);
  write(pc, r, "cfrm write failed");
}

// The next-frame words: report and batch types chain the frames of one
// type and break field in key-2 order; the others chain every frame in
// sequence order.
void chain(PcBlk* pc, uint32_t count) {
  ARB* arb = pc->sub[PCS_CFRM];
  if (arb == nullptr || count == 0) return;
  std::vector<std::vector<uint8_t>> recs;
  for (uint32_t seq = 1; seq <= count; ++seq) {
    std::vector<uint8_t> r(kCfrmSize, 0);
    put_le32(r.data() + CFRM_SEQ, seq);
    if (!emrec_read_key(arb, 0, r.data(), kCfrmSize)) checkstat(arb->arb_stat, "bad compiled frame read", kModule, __LINE__);
    recs.push_back(std::move(r));
  }
  uint8_t type = pc->em[EM_PROC_TYPE];
  bool by_break = type == PT_OUTPUT || type == PT_INQ || type == PT_UPDATE || type == PT_JOB || type == PT_STATUS ||
                  type == PT_ACTION;
  // Key 2: frame type, break application and name, occurrence, frame number.
  auto key2 = [](const std::vector<uint8_t>& r) {
    std::vector<uint8_t> k(r.begin() + CFRM_BRK_AP, r.begin() + CFRM_BRK_OCC);
    k.insert(k.begin(), r[CFRM_TYPE]);
    uint16_t occ = get_le16(r.data() + CFRM_BRK_OCC);
    uint32_t no = get_le32(r.data() + CFRM_NO);
    for (uint8_t b : {uint8_t(occ >> 8), uint8_t(occ), uint8_t(no >> 24), uint8_t(no >> 16), uint8_t(no >> 8), uint8_t(no)})
      k.push_back(b);
    return k;
  };
  if (by_break)
    std::stable_sort(recs.begin(), recs.end(), [&](const auto& a, const auto& b) { return key2(a) < key2(b); });
  for (size_t i = 0; i < recs.size(); ++i) {
    uint8_t* r = recs[i].data();
    uint32_t next = 0;
    if (i + 1 < recs.size()) {
      const uint8_t* n = recs[i + 1].data();
      bool same = !by_break || (n[CFRM_TYPE] == r[CFRM_TYPE] &&
                                std::memcmp(n + CFRM_BRK_AP, r + CFRM_BRK_AP, CFRM_BRK_OCC + 2 - CFRM_BRK_AP) == 0);
      if (same) next = get_le32(n + CFRM_SEQ);
    }
    put_le32(r + CFRM_NEXT, next);
    pc_rewrite_rec(arb, r, kCfrmSize, "cfrm write failed");
  }
  pc->frm_cache.seq = 0;
}

// The process names a report process other than itself.
bool has_rpt_proc(const PcBlk* pc) {
  const uint8_t* rpt = pc->em + EM_RPT_PROC;
  if (blank(rpt + 3, 30)) return false;
  return std::memcmp(rpt, pc->ap, 3) != 0 || std::memcmp(rpt + 3, pc->dproc + 1, 30) != 0;
}

}  // namespace

uint8_t* pc_cached_read(PcBlk* pc, PcLookupCache* c, ARB* arb, uint8_t key_no, const uint8_t* key, uint16_t size,
                     int seq_at, const char* text) {
  if (arb == nullptr) return nullptr;
  if (c->rec == nullptr) c->rec = static_cast<uint8_t*>(mm_alloc(pc->pool, size));
  std::memcpy(c->rec, key, size);
  c->seq = 0;
  if (!emrec_read_key(arb, key_no, c->rec, size)) {
    if (arb->arb_stat != FI_NOF && arb->arb_stat != FI_EOF) checkstat(arb->arb_stat, text, kModule, __LINE__);
    return nullptr;
  }
  c->seq = get_le32(c->rec + seq_at);
  return c->rec;
}

void pc_rewrite_rec(ARB* arb, uint8_t* rec, uint16_t len, const char* text) {
  std::vector<uint8_t> held(rec, rec + len);
  if (arb == nullptr || !emrec_read_key(arb, 0, held.data(), len, ARB_HOLD) || !emrec_put(arb, rec, len, fm_rewrite))
    checkstat(arb != nullptr ? arb->arb_stat : 0, text, kModule, __LINE__);
}

void pc_rewrite_cimg(PcBlk* pc, uint8_t* cimg, const char* text) {
  pc_rewrite_rec(pc->sub[PCS_CIMG], cimg, kCimgSize, text);
  PcLookupCache* c = &pc->img_cache;
  if (c->seq != 0 && c->rec != cimg && c->seq == get_le32(cimg + CIMG_SEQ)) std::memcpy(c->rec, cimg, kCimgSize);
}

uint8_t* pc_find_cfrm(PcBlk* pc, uint8_t type, uint32_t no) {
  if (pc == nullptr) fatal(__LINE__, "NULL pc pointer - pc_find_cfrm()");
  PcLookupCache* c = &pc->frm_cache;
  if (c->seq != 0 && c->rec[CFRM_TYPE] == type && get_le32(c->rec + CFRM_NO) == no) return c->rec;
  uint8_t key[kCfrmSize] = {};
  key[CFRM_TYPE] = type;
  put_le32(key + CFRM_NO, no);
  return pc_cached_read(pc, c, pc->sub[PCS_CFRM], 1, key, kCfrmSize, CFRM_SEQ, "bad compiled frame read");
}

uint8_t* pc_find_cimg(PcBlk* pc, const uint8_t* cfrm, uint8_t img) {
  if (pc == nullptr) fatal(__LINE__, "NULL pc pointer - pc_find_cimg()");
  if (cfrm == nullptr) return nullptr;
  uint32_t frm_seq = get_le32(cfrm + CFRM_SEQ);
  PcLookupCache* c = &pc->img_cache;
  if (c->seq != 0 && get_le32(c->rec + CIMG_FRM_SEQ) == frm_seq && c->rec[CIMG_NO] == img) return c->rec;
  uint8_t key[kCimgSize] = {};
  put_le32(key + CIMG_FRM_SEQ, frm_seq);
  key[CIMG_NO] = img;
  return pc_cached_read(pc, c, pc->sub[PCS_CIMG], 1, key, kCimgSize, CIMG_SEQ, "bad compiled image read");
}

bool pc_heading_frame(const PcBlk* pc, uint8_t type) {
  const uint8_t* em = pc->em;
  bool code = em[EM_HDG_CODE] != ' ' && em[EM_HDG_CODE] != 0;
  if (type == kFrmPageHdg) return em[EM_PAGE_HDG] != 0 || em[EM_COL_HDG] != 0 || code;
  if (type == kFrmColHdg) return em[EM_COL_HDG] != 0 || code;
  if (type == kFrmRptProc) return has_rpt_proc(pc);
  return false;
}

int pc_frm(PcBlk* pc) {
  ARB* strm = pc_dsgn_strm(pc, PCD_FRAME);
  if (strm == nullptr) return 1;
  int ok = 1;
  uint32_t seq = 0;
  bool displayed = false;
  uint8_t f[kDfrmSize];
  for (int more = pc_first_rec(strm, f, kDfrmSize); more; more = pc_next_rec(strm, f, kDfrmSize)) {
    uint8_t r[kCfrmSize];
    build(pc, f, ++seq, r);
    if (!checks(pc, f, displayed)) ok = 0;
    if (!statements(pc, r)) ok = 0;
    write(pc, r, "cfrm write failed");
    if (r[CFRM_DISPLAY] != 0) displayed = true;
  }
  uint8_t type = pc->em[EM_PROC_TYPE];
  if (type == PT_OUTPUT || type == PT_INQ) {
    for (uint8_t t : {kFrmPageHdg, kFrmColHdg, kFrmRptProc})
      if (pc_heading_frame(pc, t)) standard(pc, t, ++seq);
  }
  put_le16(pc->em + EM_FRM_CNT, uint16_t(seq));
  chain(pc, seq);
  return ok;
}

void pc_cfrm_no_code(uint8_t* r) {
  for (int i = 0; i < 5; ++i) {
    put_le16(r + CFRM_EP + i * kInstAddrSize, kInstNoCode);
    put_le16(r + CFRM_EP + i * kInstAddrSize + 2, 0);
  }
  put_le16(r + CFRM_WDGT, 65535);
}
