// The images of a compiled process (pcimg.h).
//
// What holds:
// - Images are numbered by sequence from 1 in IMAGE key order, only those
//   written; the header's image field is the last sequence + 1.
// - The image widget is compiled before its CIMG record is written, the
//   row labels and buttons after it (a widget of an image finds the image
//   by its key).
// - The scan list belongs to the image whose statements compile and is
//   emptied before and after them.
#include "compiler/internal/pcimg.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "formats/formats.h"
#include "formats/design.h"
#include "compiler/internal/pcblk.h"
#include "compiler/internal/pcchr.h"
#include "compiler/internal/pccmpl.h"
#include "compiler/internal/pcdsgn.h"
#include "compiler/pcem.h"
#include "compiler/internal/pcerr.h"
#include "compiler/internal/pcfld.h"
#include "compiler/internal/pcfrm.h"
#include "compiler/internal/pcitm.h"
#include "compiler/internal/pcparts.h"
#include "filemgr/descriptors.h"
#include "foundation/coding.h"
#include "foundation/memory.h"
#include "foundation/codes.h"

namespace {

constexpr const char* kModule = KIVO_MODULE;

constexpr uint32_t kNotCoded = 32767;
constexpr uint8_t kFrmTypeButtons = 14;  // the only frame type of an INQ process with text buttons
constexpr int kStmtOwnerKey = 44;        // process, frame type and number, image, slot, blanks, child
constexpr uint8_t kEpImgFirst = 41;
constexpr uint8_t kEpImgLast = 46;
constexpr char kLabelType = '[';
constexpr uint8_t kButtonType = 1;      // widget type of a button made without its master widget

[[noreturn]] void fatal(int line, const char* text) { pc_sys_err(kModule, line, text); }

// ---------------------------------------------------------------- scan list

struct ScanEntry {
  uint8_t ref[29];  // occurrence (2), kind (2), application (3), field name (22)
  uint8_t scan;     // named by a SCAN statement
  uint8_t at;       // named by an AT FIELD statement
};
constexpr int kRefOcc = 0;
constexpr int kRefKind = 2;
constexpr int kRefAp = 4;
constexpr int kRefName = 7;

// The list of the image whose statements compile (its sequence; 0 none).
struct ScanList {
  const PcBlk* pc = nullptr;
  uint32_t seq = 0;
  std::vector<ScanEntry> entries;
};
ScanList g_scan;

void scan_reset(const PcBlk* pc, uint32_t seq) {
  g_scan.pc = pc;
  g_scan.seq = seq;
  g_scan.entries.clear();
}

bool compare_ref(const ScanEntry& e, const uint8_t* operand) {
  return std::memcmp(e.ref + kRefKind, operand + kRefKind, 2) == 0 &&
         std::memcmp(e.ref + kRefAp, operand + kRefAp, 25) == 0 &&
         std::memcmp(e.ref + kRefOcc, operand + kRefOcc, 2) == 0;
}

void indicate_stmt(ScanEntry* e, uint16_t opcode) {
  if (opcode == STMT_SCAN) e->scan = 1;
  if (opcode == STMT_AT_FIELD) e->at = 1;
}

// ---------------------------------------------------------------- placement

int32_t s32(const uint8_t* p) { return int32_t(get_le32(p)); }

// One dimension of the image inside its frame: the absolute start and the
// extent. False: refused (102000).
struct Dim {
  uint32_t start;
  uint32_t len;
};
bool place(uint32_t frm_start, uint32_t frm_len, bool sizing, uint32_t rel, uint32_t len, Dim* out) {
  if (sizing) rel = kNotCoded;
  if (rel == kNotCoded) {
    out->start = frm_start;
  } else {
    if (int32_t(rel) < 1) fatal(__LINE__, "pc_img() - rel pos not coded");
    out->start = frm_start + rel - 1;
  }
  if (len == kNotCoded) {
    if (sizing) return false;
    out->len = frm_start + frm_len - out->start;
  } else {
    out->len = len;
  }
  return true;
}

bool frame_sized(const uint8_t* cfrm) { return cfrm[CFRM_SIZING] != 0 && cfrm[CFRM_SIZING] != ' '; }

// Steps 2 to 4: the CIMG position and size; the frame's largest extent
// grows for a frame with a sizing code. False when the image is refused.
bool place_image(PcBlk* pc, uint8_t* cfrm, const uint8_t* d, uint8_t* cimg) {
  const uint8_t* fp = cfrm + CFRM_POS;
  uint32_t frow = get_le32(fp), fcol = get_le32(fp + 4), frows = get_le32(fp + 8), fcols = get_le32(fp + 12);
  bool sizing = frame_sized(cfrm);
  Dim r{}, c{};
  if (!place(frow, frows, sizing, get_le32(d + dimg::pos), get_le32(d + dimg::size), &r) ||
      !place(fcol, fcols, sizing, get_le32(d + dimg::pos + 4), get_le32(d + dimg::size + 4), &c))
    return false;
  if (s32(fp) >= 1 && s32(fp + 4) >= 1 && s32(fp + 8) >= 1 && s32(fp + 12) >= 1 &&
      (r.start < frow || c.start < fcol || uint64_t(r.start) + r.len > uint64_t(frow) + frows ||
       uint64_t(c.start) + c.len > uint64_t(fcol) + fcols))
    return false;
  uint32_t before = get_le32(d + dimg::spacing), after = get_le32(d + dimg::spacing + 4);
  if (before == kNotCoded) before = 0;
  if (after == kNotCoded) after = 0;
  if (sizing) {
    bool output = pc->em[EM_PROC_TYPE] == PT_OUTPUT;
    uint32_t ext_rows = output ? r.len + before : r.len;
    uint32_t ext_cols = output ? c.len + after : c.len;
    if ((s32(fp + 8) > 0 && frows < ext_rows) || (s32(fp + 12) > 0 && fcols < ext_cols)) return false;
    uint8_t* ext = cfrm + CFRM_EXTENT;
    put_le32(ext, std::max(get_le32(ext), ext_rows));
    put_le32(ext + 4, std::max(get_le32(ext + 4), ext_cols));
  }
  put_le32(cimg + CIMG_POS, r.start);
  put_le32(cimg + CIMG_POS + 4, c.start);
  put_le32(cimg + CIMG_POS + 8, r.len);
  put_le32(cimg + CIMG_POS + 12, c.len);
  put_le32(cimg + CIMG_SPACING, before);
  put_le32(cimg + CIMG_SPACING + 4, after);
  return true;
}

uint8_t sw(uint8_t b) { return b == '1' ? 1 : 0; }

// The CIMG fields copied from the IMAGE record.
void copy_image(const uint8_t* d, uint8_t* cimg) {
  cimg[CIMG_NO] = d[dimg::no];
  cimg[CIMG_SW_67] = 0;
  for (int i = 0; i < 3; ++i) cimg[CIMG_SW_67 + 1 + i] = sw(d[dimg::sw67 + i]);
  cimg[CIMG_I70] = d[dimg::b70];
  cimg[CIMG_I71] = d[dimg::b71];
  std::memcpy(cimg + CIMG_I96, d + dimg::b96, 3);
  cimg[CIMG_I96 + 3] = sw(d[dimg::b96 + 3]);
  cimg[CIMG_I96 + 4] = sw(d[dimg::b96 + 4]);
  cimg[CIMG_I96 + 5] = d[dimg::b96 + 5];
  std::memcpy(cimg + CIMG_I104, d + dimg::b104, 80);
  cimg[CIMG_SW_102] = sw(d[dimg::sw102]);
  cimg[CIMG_SW_103] = sw(d[dimg::sw103]);
  for (int i = 0; i <= 6; ++i) inst_addr_put(cimg + CIMG_EP + i * kInstAddrSize, InstAddr{kInstNoCode, 0});
}

// ---------------------------------------------------------------- text

// One ROW record's text as read.
struct RowText {
  uint32_t line;           // text row (from 0)
  std::vector<uint8_t> text;
};

// Step 5: the image text (rows x columns, blank where no ROW record gives
// one) from the module's pool, and the rows read, in order.
uint8_t* image_text(PcBlk* pc, const uint8_t* d, uint32_t rows, uint32_t cols, std::vector<RowText>* out) {
  size_t size = size_t(rows) * cols;
  uint8_t* text = size != 0 ? static_cast<uint8_t*>(mm_alloc(pc->pool, size)) : nullptr;
  if (text != nullptr) std::memset(text, ' ', size);
  ARB* row_arb = pc_dsgn_arb(pc->cap, PCD_ROW);
  if (row_arb == nullptr) return text;
  ARB* strm = pc_attach(pc, row_arb, d, dimg::kKeyLen);
  if (strm == nullptr) fatal(__LINE__, "bad drow attach");
  uint8_t rec[kDrowSize];
  uint32_t line = 0;
  for (int ok = pc_first_rec(strm, rec, kDrowSize); ok && line < rows; ok = pc_next_rec(strm, rec, kDrowSize)) {
    uint32_t len = strm->arb_cur_len != 0 && strm->arb_cur_len <= kDrowSize ? strm->arb_cur_len : kDrowSize;
    uint32_t no = get_le32(rec + drow::row);
    if (no >= 1 && no - 1 > line) line = no - 1;  // the rows before it stay blank
    if (line >= rows) break;
    // The text ends at its last character other than a blank.
    uint32_t n = len > uint32_t(drow::text) ? len - drow::text : 0;
    while (n > 0 && (rec[drow::text + n - 1] == ' ' || rec[drow::text + n - 1] == 0)) --n;
    out->push_back(RowText{line, std::vector<uint8_t>(rec + drow::text, rec + drow::text + n)});
    std::memcpy(text + size_t(line) * cols, rec + drow::text, std::min(n, cols));
    ++line;
  }
  fm_detach(strm);
  return text;
}

// ---------------------------------------------------------------- widgets

// The owner fields of a widget of the image (process, frame, image).
void widget_owner(uint8_t* m, const uint8_t* d) {
  m[mwdgt::ptype] = d[0];
  std::memcpy(m + mwdgt::pname, d + 1, 30);
  m[mwdgt::ftype] = d[dimg::ftype];
  std::memcpy(m + mwdgt::fno, d + dimg::fno, 4);
  m[mwdgt::img] = d[dimg::no];
}

// Step 6: the image widget; its number, or 65535 for none.
uint16_t image_widget(PcBlk* pc, const uint8_t* d) {
  uint8_t m[kMwdgtSize];
  bool any = pc_find_mwdgt(pc, kWdgtFrame, d, m) != 0 || pc_find_named_mwdgt(pc, "DEFAULT AUTOFRAME", m) != 0;
  uint8_t own[kMwdgtSize];
  if (pc_find_mwdgt(pc, kWdgtImage, d, own)) {
    if (!any) pi_init_mwdgt(m);
    pi_merge_mwdgt(m, own);
    any = true;
  }
  if (!any) return kNoWdgt;
  put_le32(m + mwdgt::kind, kWdgtImage);
  widget_owner(m, d);
  return pc_cmpl_wdgt(pc, m, nullptr);
}

// The rows of the text, the characters of one row.
struct Text {
  const uint8_t* p;
  uint32_t rows;
  uint32_t cols;
  uint8_t at(uint32_t r, uint32_t c) const { return p[size_t(r) * cols + c]; }
};
Text text_of(const uint8_t* cimg) {
  return Text{emrec_img_text(cimg), get_le32(cimg + CIMG_TEXT_DIM), get_le32(cimg + CIMG_TEXT_DIM + 4)};
}

// The end of a button's text: the first column from `from` holding two
// blanks, or a blank in the last column, else the row's end.
uint32_t text_end(const Text& t, uint32_t r, uint32_t from) {
  for (uint32_t p = from; p < t.cols; ++p)
    if (t.at(r, p) == ' ' && (p + 1 == t.cols || t.at(r, p + 1) == ' ')) return p;
  return t.cols;
}

struct ButtonWord {
  const char* word;
  uint32_t value;
};
constexpr ButtonWord kWords[] = {{"ENTER", 304}, {"RETURN", 304}, {"END", 274}, {"SCAN", 257}};

// ---------------------------------------------------------------- statements

// The STMT owner key of an image: its IMAGE key, slot 0, two blanks, child 0.
void image_stmt_key(const uint8_t* d, uint8_t* key) {
  std::memset(key, 0, kStmtOwnerKey);
  std::memcpy(key, d, dimg::kKeyLen);
  key[38] = key[39] = ' ';
}

// The CIMG record of a sequence, held for a rewrite when asked; false when
// missing.
bool read_cimg(PcBlk* pc, uint32_t seq, uint8_t* cimg, uint32_t hold = ARB_HOLD) {
  std::memset(cimg, 0, kCimgSize);
  put_le32(cimg + CIMG_SEQ, seq);
  return emrec_read_key(pc->sub[PCS_CIMG], 0, cimg, kCimgSize, hold) != 0;
}


// The frame's first and last image, in the stored record and in the
// caller's (cached) copy.
void frame_images(PcBlk* pc, uint8_t* cfrm, uint16_t seq) {
  if (get_le16(cfrm + CFRM_IMG_FIRST) == 0) put_le16(cfrm + CFRM_IMG_FIRST, seq);
  put_le16(cfrm + CFRM_IMG_LAST, seq);
  ARB* arb = pc->sub[PCS_CFRM];
  uint8_t rec[kCfrmSize];
  std::memcpy(rec, cfrm, kCfrmSize);
  if (!emrec_read_key(arb, 1, rec, kCfrmSize, ARB_HOLD)) checkstat(arb->arb_stat, "bad compiled frame read", kModule, __LINE__);
  std::memcpy(rec + CFRM_EXTENT, cfrm + CFRM_EXTENT, 8);
  std::memcpy(rec + CFRM_IMG_FIRST, cfrm + CFRM_IMG_FIRST, 4);
  if (!emrec_put(arb, rec, kCfrmSize, fm_rewrite)) checkstat(arb->arb_stat, "cframe rewrite failed", kModule, __LINE__);
}

// Steps 1-9 for one IMAGE record: the CIMG record and its widgets. The
// sequence is taken only when the image is written.
void one_image(PcBlk* pc, const uint8_t* d, uint32_t* seq) {
  uint8_t* cfrm = pc_find_cfrm(pc, d[dimg::ftype], get_le32(d + dimg::fno));
  if (cfrm == nullptr) return;  // its frame is not compiled
  uint8_t cimg[kCimgSize] = {};
  if (!place_image(pc, cfrm, d, cimg)) {
    pc_add_cmpl_err(pc, PCE_IMAGE, d, kPcMsgImgPlace, 0, 0);
    return;
  }
  uint32_t no = (*seq)++;
  put_le32(cimg + CIMG_FRM_SEQ, get_le32(cfrm + CFRM_SEQ));
  put_le32(cimg + CIMG_SEQ, no);
  copy_image(d, cimg);
  uint32_t rows = get_le32(cimg + CIMG_POS + 8), cols = get_le32(cimg + CIMG_POS + 12);
  put_le32(cimg + CIMG_TEXT_DIM, rows);
  put_le32(cimg + CIMG_TEXT_DIM + 4, cols);
  std::vector<RowText> row_texts;
  uint8_t* text = image_text(pc, d, rows, cols, &row_texts);
  emrec_set_img_text(cimg, text);
  put_le16(cimg + CIMG_WDGT, image_widget(pc, d));
  frame_images(pc, cfrm, uint16_t(no));
  ARB* arb = pc->sub[PCS_CIMG];
  if (!emrec_put(arb, cimg, kCimgSize)) checkstat(arb->arb_stat, "cimage write failed", kModule, __LINE__);
  for (const RowText& r : row_texts)
    make_row_lbl(pc, d, r.text.data(), r.line, 0, std::min<uint32_t>(cols, uint32_t(r.text.size())));
  uint8_t type = pc->em[EM_PROC_TYPE];
  if (type != PT_OUTPUT && (type != PT_INQ || d[dimg::ftype] == kFrmTypeButtons)) gen_buttons(pc, d, cimg);
}

}  // namespace

bool image_record(PcBlk* pc, const uint8_t* cimg, uint8_t* d) {
  ARB* frm = pc->sub[PCS_CFRM];
  uint8_t cfrm[kCfrmSize] = {};
  put_le32(cfrm + CFRM_SEQ, get_le32(cimg + CIMG_FRM_SEQ));
  if (frm == nullptr || !emrec_read_key(frm, 0, cfrm, kCfrmSize)) return false;
  std::memset(d, 0, kDimgSize);
  std::memcpy(d, pc->dproc, 31);
  d[dimg::ftype] = cfrm[CFRM_TYPE];
  std::memcpy(d + dimg::fno, cfrm + CFRM_NO, 4);
  d[dimg::no] = cimg[CIMG_NO];
  return true;
}

namespace {

// The statements of one image (event points 41-46) and its scan marks.
// False when they failed.
bool image_statements(PcBlk* pc, uint32_t seq) {
  uint8_t cimg[kCimgSize];
  if (!read_cimg(pc, seq, cimg, 0)) return true;
  uint8_t d[kDimgSize];
  if (!image_record(pc, cimg, d)) return true;
  uint8_t key[kStmtOwnerKey];
  image_stmt_key(d, key);
  pc->owner_seq = seq;
  pc->cur_img = cimg;
  scan_reset(pc, seq);
  int rc = pc_owner_stmts(pc, key, kEpImgFirst, kEpImgLast, uint16_t(seq));
  pc->cur_img = nullptr;
  bool ok = rc != 0;
  if (rc == 1) {
    if (!read_cimg(pc, seq, cimg, 0)) checkstat(pc->sub[PCS_CIMG]->arb_stat, "bad compiled image read", kModule, __LINE__);
    std::memcpy(cimg + CIMG_EP, pc->sc.ep[kEpImgFirst], 6 * kInstAddrSize);
    pc_rewrite_cimg(pc, cimg, "cimage rewrite failed");
  }
  if (rc >= 0) can_scan_stmt(pc, cimg);
  scan_reset(nullptr, 0);
  return ok;
}

}  // namespace

int pc_img(PcBlk* pc) {
  ARB* img_arb = pc_dsgn_arb(pc->cap, PCD_IMAGE);
  if (img_arb == nullptr) return 1;
  ARB* strm = pc_attach(pc, img_arb, pc->dproc, 31);
  if (strm == nullptr) fatal(__LINE__, "bad dimage attach");
  uint32_t seq = 1;
  uint8_t d[kDimgSize];
  for (int ok = pc_first_rec(strm, d, kDimgSize); ok; ok = pc_next_rec(strm, d, kDimgSize)) one_image(pc, d, &seq);
  fm_detach(strm);
  put_le16(pc->em + EM_IMG_CNT, uint16_t(seq));

  bool failed = false;
  uint8_t cimg[kCimgSize];
  if (pc_dsgn_arb(pc->cap, PCD_CHR) != nullptr)
    for (uint32_t s = 1; s < seq; ++s)
      if (read_cimg(pc, s, cimg, 0) && !pc_chr(pc, cimg)) failed = true;
  if (pc_dsgn_arb(pc->cap, PCD_ITEM) != nullptr)
    for (uint32_t s = 1; s < seq; ++s)
      if (read_cimg(pc, s, cimg, 0) && !pc_itm(pc, cimg)) failed = true;
  for (uint32_t s = 1; s < seq; ++s)
    if (!image_statements(pc, s)) failed = true;
  return failed || pc->err_cnt != 0 ? 0 : 1;
}

uint16_t make_row_lbl(PcBlk* pc, const uint8_t* d, const uint8_t* text, uint32_t row, uint32_t col, uint32_t len) {
  if (pc->em[EM_PROC_TYPE] == PT_OUTPUT) return kNoWdgt;
  while (len > 0 && *text == ' ') {
    ++text;
    ++col;
    --len;
  }
  if (len == 0) return kNoWdgt;
  uint8_t m[kMwdgtSize];
  pi_init_mwdgt(m);
  put_le32(m + mwdgt::kind, kWdgtRowLabel);
  widget_owner(m, d);
  put_le32(m + mwdgt::row, row + 1);
  put_le32(m + mwdgt::col, col + 1);
  put_le32(m + mwdgt::rows, 1);
  put_le32(m + mwdgt::cols, len);
  std::memcpy(m + mwdgt::text, text, std::min<uint32_t>(len, kMwdgtText));
  put_le16(m + mwdgt::tab, kNoWdgt);
  put_le16(m + mwdgt::option, kNoWdgt);
  m[mwdgt::wtype] = kLabelType;
  return pc_cmpl_wdgt(pc, m, nullptr);
}

uint32_t parse_but_len(const uint8_t* cimg, uint32_t r, uint32_t c, uint32_t* kind, uint32_t* value) {
  Text t = text_of(cimg);
  if (t.p == nullptr || r >= t.rows || t.cols < 3 || c >= t.cols - 2) return 0;
  if (t.at(r, c) == ')' && c > 0) {
    if (!std::isdigit(t.at(r, c - 1)) || t.at(r, c + 1) != ' ') return 0;
    uint32_t d = c;
    while (d > 0 && std::isdigit(t.at(r, d - 1))) --d;
    uint32_t v = 0;
    for (uint32_t i = d; i < c; ++i) v = v * 10 + uint32_t(t.at(r, i) - '0');
    uint32_t start = c >= 2 ? c - 2 : 0;
    if (start > 0 && t.at(r, start - 1) != ' ') return 0;
    *value = v;
    *kind = std::min<uint32_t>(c, 2);
    return text_end(t, r, c + 1) - start;
  }
  for (const ButtonWord& w : kWords) {
    uint32_t n = uint32_t(std::strlen(w.word));
    if (c + 1 < n || std::memcmp(t.p + size_t(r) * t.cols + (c + 1 - n), w.word, n) != 0) continue;
    *value = w.value;
    *kind = n;
    return text_end(t, r, c + 1) - (c + 1 - n);
  }
  return 0;
}

void gen_buttons(PcBlk* pc, const uint8_t* d, const uint8_t* cimg) {
  uint8_t used[kShortcutTable] = {};
  upd_map_des_wdgts(pc, d, used);
  Text t = text_of(cimg);
  if (t.p == nullptr || t.cols < 3) return;
  for (uint32_t c = 0; c < t.cols - 2; ++c) {
    for (uint32_t r = 0; r < t.rows; ++r) {
      if (t.at(r, c) != ')' || t.at(r, c + 1) != ' ' || t.at(r, c + 2) == ' ') continue;
      uint32_t width = 0, end_col = 0, last = r;
      for (uint32_t i = r; i < t.rows; ++i) {
        uint32_t k = 0, v = 0;
        uint32_t len = parse_but_len(cimg, i, c, &k, &v);
        if (len == 0) {
          if (parse_but_len(cimg, i + 1, c, &k, &v) == 0) break;
          continue;
        }
        width = std::max(width, len);
        end_col = std::max(end_col, k);
        last = i;
      }
      for (uint32_t i = r; i <= last; ++i) {
        uint32_t k = 0, v = 0;
        if (parse_but_len(cimg, i, c, &k, &v) != 0) make_txt_but(pc, d, cimg, i, c, width, end_col, used);
      }
      r = last;
    }
  }
}

uint16_t make_txt_but(PcBlk* pc, const uint8_t* d, const uint8_t* cimg, uint32_t r, uint32_t c, uint32_t width,
                      uint32_t end_col, uint8_t* used) {
  uint32_t kind = 0, value = 0;
  uint32_t len = parse_but_len(cimg, r, c, &kind, &value);
  Text t = text_of(cimg);
  uint8_t m[kMwdgtSize];
  if (!pc_find_named_mwdgt(pc, "DEFAULT AUTOBUTTON", m)) {
    pi_init_mwdgt(m);
    m[mwdgt::wtype] = kButtonType;
  }
  put_le32(m + mwdgt::kind, kWdgtButton);
  widget_owner(m, d);
  put_le32(m + mwdgt::row, r + 1);
  put_le32(m + mwdgt::col, c - end_col + 1);
  put_le32(m + mwdgt::rows, 1);
  put_le32(m + mwdgt::cols, width);
  std::memset(m + mwdgt::text, ' ', kMwdgtText);
  uint32_t from = c + 2;
  uint32_t n = len > end_col ? len - end_col : 0;
  if (from < t.cols) n = std::min({n, t.cols - from, uint32_t(kMwdgtText)});
  else n = 0;
  std::memcpy(m + mwdgt::text, t.p + size_t(r) * t.cols + from, n);
  put_le16(m + mwdgt::option, uint16_t(value));
  m[mwdgt::shortcut] = pc_get_shortcut(m + mwdgt::text, used);
  return pc_cmpl_wdgt(pc, m, nullptr);
}

void upd_map_des_wdgts(PcBlk* pc, const uint8_t* d, uint8_t* used) {
  ARB* arb = pc_dsgn_arb(pc->cap, PCD_WIDGET);
  if (arb == nullptr) return;
  // The widgets of the image, of every kind: the key begins with the kind.
  uint8_t key[mwdgt::img + 1] = {};
  uint8_t w[kDwdgtSize];
  widget_owner(key, d);
  for (uint32_t kind = 1; kind <= 10; ++kind) {
    put_le32(key + mwdgt::kind, kind);
    ARB* strm = pc_attach(pc, arb, key, sizeof key);
    if (strm == nullptr) fatal(__LINE__, "bad dwidget attach");
    for (int ok = pc_first_rec(strm, w, kDwdgtSize); ok; ok = pc_next_rec(strm, w, kDwdgtSize))
      if (w[mwdgt::shortcut] != ' ') pc_shortcut_ok(w[mwdgt::shortcut], used);
    fm_detach(strm);
  }
}

void pc_add_scan(const uint8_t* operand, uint16_t opcode, PcBlk* pc) {
  if ((opcode != STMT_SCAN && opcode != STMT_AT_FIELD) || pc == nullptr || pc->cur_img == nullptr) return;
  uint32_t seq = get_le32(pc->cur_img + CIMG_SEQ);
  if (g_scan.pc != pc || g_scan.seq != seq) scan_reset(pc, seq);
  for (ScanEntry& e : g_scan.entries) {
    if (compare_ref(e, operand)) {
      indicate_stmt(&e, opcode);
      return;
    }
  }
  ScanEntry e{};
  std::memcpy(e.ref, operand, sizeof e.ref);
  indicate_stmt(&e, opcode);
  g_scan.entries.push_back(e);
}

void can_scan_stmt(PcBlk* pc, const uint8_t* cimg) {
  ARB* arb = pc->sub[PCS_CITM];
  uint32_t seq = get_le32(cimg + CIMG_SEQ);
  if (arb == nullptr || g_scan.pc != pc || g_scan.seq != seq || g_scan.entries.empty()) return;
  // The items to mark, by their key 0 (image, row, column); rewritten after
  // the walk.
  std::vector<std::vector<uint8_t>> marked;
  uint8_t rec[kCitmSize];
  for (int ok = pc_first_rec(arb, rec, kCitmSize); ok; ok = pc_next_rec(arb, rec, kCitmSize)) {
    if (get_le32(rec + CITM_IMG_SEQ) != seq) continue;
    // An entry names the item's field whatever its occurrence.
    for (const ScanEntry& e : g_scan.entries) {
      if (e.scan && e.at && std::memcmp(e.ref + kRefAp, rec + CITM_FLD_AP, 25) == 0) {
        marked.emplace_back(rec, rec + kCitmSize);
        break;
      }
    }
  }
  arb->arb_mod = 0;
  for (std::vector<uint8_t>& m : marked) {
    if (!emrec_read_key(arb, 0, m.data(), kCitmSize, ARB_HOLD)) checkstat(arb->arb_stat, "bad compiled item read", kModule, __LINE__);
    put_le32(m.data() + CITM_ATTR_MSK, get_le32(m.data() + CITM_ATTR_MSK) | kCitmScanMark);
    if (!emrec_put(arb, m.data(), kCitmSize, fm_rewrite)) checkstat(arb->arb_stat, "citem rewrite failed", kModule, __LINE__);
  }
}

bool can_scan(const uint8_t*, uint32_t lookup_mode, const uint8_t*) { return lookup_mode != 0; }
