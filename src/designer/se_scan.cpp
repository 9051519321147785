// The statement editor's help on the operand under the cursor (se.h): the
// operand descriptor under a column, the field help messages and the
// "Statement Keywords" picker of the verb.
#include <algorithm>
#include <cstring>

#include "designer/se.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "procrt/procrt.h"
#include "screen/screen.h"
#include "session/la.h"

namespace {

constexpr const char* kModule = "SE_SCAN.C";

// The fixed descriptors of the T/F columns and of the verb.
constexpr SeOperandDesc kTfDesc{0, 0, 5, 5, XME_TEXT, 0};
constexpr SeOperandDesc kVerbDesc{0, 0, 2, 6, XME_ARITH, 0};

// The help message of an operand kind, 0 for none.
uint32_t help_message(uint16_t kind) {
  switch (kind) {
    case XME_TEXT: return 103030;
    case XME_AP: return 103040;
    case XME_FIELD: return 103050;
    case XME_OCC: return 103060;
    case XME_OCC1: return 103070;
    case XME_PROC: return 103080;
    case XME_INVOC: return 103090;
    case XME_FAIL: return 103100;
    case XME_REL: return 103110;
    case XME_ARITH: return 103121;
    case XME_YN: return 103130;
    case XME_DIGIT: return 103140;
    case XME_POS: return 103150;
    case XME_FILE:
    case XME_FLDFI:
    case XME_FLDFI2: return 103160;
    case XME_INEX: return 103170;
    case XME_LOOPVAR: return 103180;
    case XME_LOOPVAL: return 103190;
    case XME_DATEPART: return 103200;
    case XME_AREA: return 103210;
    case XME_AREA_ALL: return 103220;
    case XME_LONGSHORT: return 103230;
    case XME_TEMPNAME: return 103240;
    case XME_FROMINTO: return 103250;
    case XME_HOLD: return 103260;
    case XME_CACHE: return 103232;
    case XME_COPYSRC: return 103231;
    default: return 0;
  }
}

// The verbs the picker leaves out: the lower-case file verbs, CNV FLT,
// CNV ZONE, NO TRACE, VERSION, the attribute statements, PUSH and POP.
bool picker_skips(int op) {
  static constexpr int kSkip[] = {8, 17, 19, 33, 47, 59, 60, 64, 79, 84, 97, 98, 99, 100, 101, 102, 103, 120, 121};
  return std::find(std::begin(kSkip), std::end(kSkip), op) != std::end(kSkip);
}

std::string centred(const std::string& text, int width) {
  std::string row(size_t(width), ' ');
  const size_t at = text.size() < size_t(width) ? (size_t(width) - text.size()) / 2 : 0;
  row.replace(at, std::min(text.size(), size_t(width)), text.substr(0, size_t(width)));
  return row;
}

}  // namespace

const SeOperandDesc* get_xme_by_col(int opcode, int column) {
  if (column >= 0 && column <= 4) return &kTfDesc;
  if (column >= 5 && column <= 13) return &kVerbDesc;
  size_t count = 0;
  const SeOperandDesc* row = xme_stmt_desc(opcode, &count);
  for (size_t i = 0; i < count; ++i) {
    const SeOperandDesc& d = row[i];
    if (d.col == kSeHidden) continue;
    const int from = int(d.col) + int(kSeLineOperands), to = from + int(d.width) - 1;
    if (column >= from && column <= to) return &d;
  }
  return nullptr;
}

bool se_is_verb_desc(const SeOperandDesc* d) { return d == &kVerbDesc; }

int se_row_opcode(const SeEditBlk& blk) {
  const int index = blk.row - 2;
  if (index >= 0 && size_t(index) < blk.rows_shown.size()) {
    const int op = se_verb_opcode(blk.rows_shown[size_t(index)].verb, kSeVerbLen);
    if (op >= 0) return op;
  }
  const SeLine* l = se_cursor_line(blk);
  return l != nullptr ? int(get_le16(l->stmt + kStmtOpcode)) : -1;
}

SeLine* se_cursor_line(const SeEditBlk& blk) {
  SeLine* l = blk.top_line;
  for (int r = 2; l != nullptr && r < blk.row; ++r) l = se_next(l);
  return l;
}

uint32_t kivo_help(int operand_mode, SeEditBlk* blk) {
  const int col = blk->col;
  uint32_t msg = 0;
  if (operand_mode != 0 && col >= 1 && col <= 5) {
    msg = 103270;
  } else if (operand_mode == 0) {
    msg = col >= 7 && col <= 14 ? 103120 : 0;
  } else if (se_cursor_line(*blk) != nullptr) {
    const SeOperandDesc* d = get_xme_by_col(se_row_opcode(*blk), col - 1);
    msg = d != nullptr && d != &kVerbDesc ? help_message(d->kind) : 0;
  }
  if (msg == 0) {
    se_help(blk);
    return 0;
  }
  if (blk->msg_list != 0) la_add_msg(blk->msg_list, msg, nullptr);
  else blk->messages.push_back(std::to_string(msg));
  return msg;
}

std::vector<SePickerEntry> se_picker_layout(int rows) {
  const int w = std::max(rows, 24) - 3;
  const int r = w - 3;
  std::vector<SePickerEntry> out;
  int k = 0;
  for (int op = 0; op < int(kStmtNoOpcode); ++op) {
    if (picker_skips(op)) continue;
    out.push_back({op, (k % r) + 2, 14 * (k / r) + 1});
    ++k;
  }
  return out;
}

std::vector<std::string> se_picker_rows(int rows, int cols) {
  const int w = std::max(rows, 24) - 3;
  const int width = std::max(cols, 80);
  std::vector<std::string> text(size_t(w), std::string(size_t(width), ' '));
  text[0] = centred("Statement Keywords", width);
  text[size_t(w - 1)] = centred("Tab To Desired Statement Then Press RETURN", width);
  for (const SePickerEntry& e : se_picker_layout(rows))
    if (e.col - 1 + int(kSeVerbLen) <= width) text[size_t(e.row - 1)].replace(size_t(e.col - 1), kSeVerbLen, opcode_tbl[e.op], kSeVerbLen);
  return text;
}

int scan_for_opc(SeEditBlk* blk) {
  se_spellings_in_use();
  const int rows = com->com_scr_rows > 0 ? com->com_scr_rows : 24;
  const int cols = com->com_scr_cols > 0 ? com->com_scr_cols : 80;
  const int w = std::max(rows, 24) - 3, width = std::max(cols, 80);
  wm::Tsrf* srf = blk->srf != 0 && wm::srf_handles().valid(blk->srf) ? wm::srf_handles().get(blk->srf) : nullptr;
  if (srf == nullptr) return 255;
  wm::WndDef def;
  wm::INIT_WND(&def, 1, 1, w, width, 0);
  wm::Twnd* wnd = wm::WM_ATTACH(&def, srf, com->com_scope_lvl);
  if (wnd == nullptr) return 255;
  ARB* chr = se_work_file("PK", uint16_t(wm::kCallerChrSize));
  int result = 255;
  if (chr != nullptr) {
    const std::vector<std::string> text = se_picker_rows(rows, cols);
    const std::vector<SePickerEntry> layout = se_picker_layout(rows);
    se_put_run(chr, 1, 1, width, 192, "scan_for_opc() - error writing record");
    se_put_run(chr, w - 1, 1, width, 128, "scan_for_opc() - error writing record");
    se_put_run(chr, w, 1, width, 128, "scan_for_opc() - error writing record");
    for (const SePickerEntry& e : layout) se_put_run(chr, e.row, e.col, e.col, 12, "scan_for_opc() - error writing record");
    std::string all;
    for (const std::string& t : text) all += t;
    if (wm::wm_write_reg(wnd, all.c_str(), nullptr, chr)) {
      int row = 2, col = 1;
      for (;;) {
        int key = 0;
        WmShowReply reply;
        if (!se_show_window(blk, wnd->handle, row, col, &key, &reply)) {
          if (key != 356) os_fault(kModule, __LINE__, "%s", "scan_for_opc() - wm_show");
          break;
        }
        if (key == SE_KEY_CANCEL || key == SE_KEY_END) break;
        if (reply.region > 0) {
          row = reply.row;
          col = reply.col;
        }
        if (key != SE_KEY_ENTER) continue;
        // ENTER on a verb's text: from its first to its last non-blank.
        const auto hit = std::find_if(layout.begin(), layout.end(), [&](const SePickerEntry& e) {
          size_t n = kSeVerbLen;
          while (n > 0 && opcode_tbl[e.op][n - 1] == ' ') --n;
          return e.row == row && col >= e.col && col < e.col + int(n);
        });
        if (hit != layout.end()) {
          result = hit->op;
          break;
        }
      }
    }
    (void)FM_CLOSE(chr, ARB_CLOSE_SCRATCH);
  }
  wm::wm_detach(wnd, true);
  return result;
}

// ---------------------------------------------------------------- the scan

const char* se_token_list(uint16_t kind, int opcode) {
  switch (kind) {
    case XME_INVOC: return "WORK ILFSCAN INVOC";
    case XME_FAIL: return "WORK ILFSCAN FAIL";
    case XME_REL: return "WORK ILFSCAN REL";
    case XME_INEX: return "WORK ILFSCAN FI REL";
    case XME_AREA: return "WORK ILFSCAN AREA";
    case XME_AREA_ALL: return opcode == 61 || opcode == 118 ? "WORK ILFSCAN IPC AREA2" : "WORK ILFSCAN IPC AREA";
    case XME_LONGSHORT: return "WORK ILFSCAN SET DAY";
    case XME_FROMINTO: return "WORK ILFSCAN SET TEMP";
    case XME_HOLD: return "WORK ILFSCAN HOLD";
    case XME_CACHE: return "WORK ILFSCAN CACHE";
    case XME_COPYSRC: return "WORK ILFSCAN IF DIFF";
    default: return nullptr;
  }
}

int scan_callback_keys(void*, const uint8_t* rec, uint16_t len) { return len > 189 && rec[189] < 255 ? 1 : 0; }

namespace {

// The FIELD record's domain name and class, and the DOMAIN record's type.
constexpr size_t kFieldDomain = 28, kFieldDomainClass = 530, kDomainType = 82;

int field_domain_type(void* arg, const uint8_t* rec, uint16_t len) {
  const auto* req = static_cast<const SeScanReq*>(arg);
  if (req == nullptr || len <= kFieldDomainClass) return -1;
  const char ap[4] = {req->ap[0], req->ap[1], req->ap[2], 0};
  char name[23] = {};
  std::memcpy(name, rec + kFieldDomain, 22);
  uint8_t dom[1024];
  if (se_get_ddom(ap, rec[kFieldDomainClass], name, dom) != 1) return -1;
  return dom[kDomainType];
}

}  // namespace

int scan_callback_date_elems(void* arg, const uint8_t* rec, uint16_t len) {
  return field_domain_type(arg, rec, len) == 2 ? 1 : 0;
}

int scan_callback_alpha_elems(void* arg, const uint8_t* rec, uint16_t len) {
  return field_domain_type(arg, rec, len) == 4 ? 1 : 0;
}

namespace {



// "SCAN" of "0LA" one scope level deeper on the block's request, the
// statement window inactive meanwhile.
void run_scan(SeEditBlk* blk) {
  blk->scan.active = 1;
  blk->scan.phys_srf = blk->srf;
  blk->scan.log_srf = blk->srf2;
  std::memset(blk->scan.result, ' ', sizeof blk->scan.result);
  std::memcpy(blk->scan.result, blk->scan.value, std::min(blk->scan_len, sizeof blk->scan.value));
  SeScanReq* before = se_scan();
  se_scan_set(&blk->scan);
  wm::Twnd* w = blk->wnd[SE_WND_STMT] != 0 && wm::wnd_handles().valid(blk->wnd[SE_WND_STMT])
                    ? wm::wnd_handles().get(blk->wnd[SE_WND_STMT])
                    : nullptr;
  if (w != nullptr) wm::wm_deactv(w);
  uint8_t run[kInvocSize];
  std::memcpy(run, pi_invoc, kInvocSize);
  invoc_name(run, "0LA", "00", PT_SUBR, "SCAN", 'k');
  run[INVOC_KIND] = INVOC_TYPE_SUB;
  run[INVOC_FIRST_EXIT] = '1';  // the one more field after the submit flag
  if (blk->pcb != nullptr) put_le32(run + INVOC_PCB, pi_pcb_handle(blk->pcb));
  MARK(MARK_PLAIN, [](void* arg) { pi_exec(static_cast<uint8_t*>(arg)); }, run, ut_cleanup);
  if (w != nullptr) wm::wm_actv(w);
  se_scan_set(before);
  blk->scan.active = 0;
}

// The text of the operand of a descriptor on the cursor row.
const char* row_operand(const SeEditBlk& blk, const SeOperandDesc& d) {
  const int index = blk.row - 2;
  if (index < 0 || size_t(index) >= blk.rows_shown.size() || d.col == kSeHidden) return nullptr;
  return blk.rows_shown[size_t(index)].text + d.col;
}

}  // namespace

int ilf_scan(int operand_mode, SeEditBlk* blk) {
  const char saved_ap[3] = {blk->scan.ap[0], blk->scan.ap[1], blk->scan.ap[2]};
  const char saved_ver[2] = {blk->scan.ver[0], blk->scan.ver[1]};
  auto restore = [&] {
    std::memcpy(blk->scan.ap, saved_ap, 3);
    std::memcpy(blk->scan.ver, saved_ver, 2);
  };
  if (operand_mode == 0 && blk->col >= 7 && blk->col <= 14) {
    const int op = scan_for_opc(blk);
    if (op == 255) return 0;
    std::memset(blk->scan.result, ' ', sizeof blk->scan.result);
    std::memcpy(blk->scan.result, opcode_tbl[op], kSeVerbLen);
    blk->scan_len = kSeVerbLen;
    return 1;
  }
  if (se_cursor_line(*blk) == nullptr) return 0;
  const int opcode = se_row_opcode(*blk);
  const SeOperandDesc* d = opcode >= 0 ? get_xme_by_col(opcode, blk->col - 1) : nullptr;
  if (d == nullptr || se_is_verb_desc(d) || d->col == kSeHidden) return 0;
  const uint16_t k = d->kind;
  const char* operand = row_operand(*blk, *d);
  if (operand == nullptr) return 0;
  blk->scan.opcode = uint16_t(opcode);
  blk->scan.constraint = nullptr;
  blk->scan.filter = nullptr;
  blk->scan.filter_arg = nullptr;
  std::memset(blk->scan.field, ' ', sizeof blk->scan.field);
  std::memset(blk->scan.value, ' ', sizeof blk->scan.value);
  if (const char* list = se_token_list(k, opcode)) {
    // A token list of "0AD".
    std::memcpy(blk->scan.ap, "0AD", 3);
    std::memcpy(blk->scan.ver, "00", 2);
    blk->scan.kind = 5;
    std::memcpy(blk->scan.field, list, std::strlen(list));
    blk->scan_len = d->width;
    run_scan(blk);
    restore();
    return ut_is_blank_or_nul(blk->scan.result, blk->scan_len) ? 0 : int(d->col) + 1;
  }
  char ap[3];
  bool tokens = false;
  size_t count = 0;
  const SeOperandDesc* row = xme_stmt_desc(opcode, &count);
  if (k == XME_AP) {
    std::memcpy(ap, se_context().ap, 3);
  } else if (k == XME_FIELD || k == XME_FLDFI || k == XME_FLDFI2 || k == XME_PROC || k == XME_FILE) {
    // The nearest application operand before it in the layout.
    const SeOperandDesc* apd = nullptr;
    for (size_t i = 0; i < count && &row[i] != d; ++i)
      if (row[i].kind == XME_AP && row[i].col != kSeHidden) apd = &row[i];
    if (apd == nullptr) return 0;
    std::memcpy(ap, row_operand(*blk, *apd), 3);
    if (ut_is_blank_or_nul(ap, 3)) {
      // A constant: the token values of the statement's first field.
      const SeOperandDesc *ap1 = nullptr, *fld1 = nullptr;
      se_first_field(opcode, &ap1, &fld1);
      if (ap1 == nullptr || fld1 == nullptr) return 0;
      std::memcpy(ap, row_operand(*blk, *ap1), 3);
      const char* field = row_operand(*blk, *fld1);
      if (ut_is_blank_or_nul(ap, 3) || ut_is_blank_or_nul(field, std::min<size_t>(fld1->width, 22))) return 0;
      if (std::memcmp(ap, "---", 3) == 0) std::memcpy(ap, "0LA", 3);
      char ap0[4] = {ap[0], ap[1], ap[2], 0}, name[23] = {};
      std::memcpy(name, field, std::min<size_t>(fld1->width, 22));
      uint8_t delem[1024];
      if (se_get_delem(ap0, name, delem) != 1) {
        if (se_get_delem("0LA", name, delem) != 1) return 0;
        std::memcpy(ap, "0LA", 3);
      }
      std::memcpy(blk->scan.field, name, std::strlen(name));
      tokens = true;
    }
  } else {
    return 0;
  }
  if (std::memcmp(ap, "---", 3) == 0) std::memcpy(ap, "0LA", 3);
  std::memcpy(blk->scan.ap, ap, 3);
  if (ap[0] == '0') std::memcpy(blk->scan.ver, "00", 2);
  else std::memcpy(blk->scan.ver, se_context().ver, 2);
  switch (k) {
    case XME_AP: blk->scan.kind = 1; blk->scan_len = 3; break;
    case XME_FIELD:
    case XME_FLDFI2: blk->scan.kind = tokens ? 5 : 2; blk->scan_len = 22; break;
    case XME_FLDFI: blk->scan.kind = tokens ? 5 : 6; blk->scan_len = 22; break;
    case XME_PROC: blk->scan.kind = 4; blk->scan_len = 30; break;
    default: blk->scan.kind = 3; blk->scan_len = 8; break;
  }
  if (!tokens && k != XME_AP && k != XME_FILE) (void)ilf_constrain_scan(blk);
  std::memcpy(blk->scan.value, operand, std::min(blk->scan_len, size_t(d->width)));
  run_scan(blk);
  restore();
  return ut_is_blank_or_nul(blk->scan.result, blk->scan_len) ? 0 : int(d->col) + 1;
}

uint8_t se_process_type_of(int opcode) {
  switch (opcode) {
    case 44: return 1;   // MENU
    case 40: return 2;   // INPUT
    case 53: return 3;   // OUTPUT
    case 2: return 4;    // ACTION
    case 58: return 5;   // QUERY
    case 76: return 6;   // SUBR
    case 87: return 7;   // UPDATE
    case 88: return 8;   // JOB
    case 89: return 9;   // INQUIRY
    case 90: return 10;  // STATUS
    case 91: return 11;  // DISP
    default: return 0;
  }
}

namespace {

// The n-th visible operand of a kind in a layout, null for none.
const SeOperandDesc* nth_operand(int opcode, uint16_t kind, int n) {
  size_t count = 0;
  const SeOperandDesc* row = xme_stmt_desc(opcode, &count);
  for (size_t i = 0; i < count; ++i)
    if (row[i].kind == kind && row[i].col != kSeHidden && n-- == 0) return &row[i];
  return nullptr;
}

void key_constraint(SeEditBlk* blk, uint8_t key_no, const void* value, uint16_t len) {
  blk->scb = SCB{};
  blk->scb.scb_type = 1;
  blk->scb.scb_key_no = key_no;
  blk->scb.scb_flg = 0x08;  // the value is both bounds
  blk->scb.scb_lo_len = len;
  blk->scb.scb_lo = static_cast<const uint8_t*>(value);
  blk->scan.constraint = &blk->scb;
}

}  // namespace

const char* ilf_constrain_scan(SeEditBlk* blk) {
  blk->scan.constraint = nullptr;
  blk->scan.filter = nullptr;
  blk->scan.filter_arg = nullptr;
  if (se_cursor_line(*blk) == nullptr) return nullptr;
  const int opcode = se_row_opcode(*blk);
  const SeOperandDesc* d = opcode >= 0 ? get_xme_by_col(opcode, blk->col - 1) : nullptr;
  if (d == nullptr || se_is_verb_desc(d) || d->col == kSeHidden) return nullptr;
  const SeOperandDesc* ap = nth_operand(opcode, XME_AP, 0);
  const char* ap_text = ap != nullptr ? row_operand(*blk, *ap) : nullptr;
  if (const uint8_t type = se_process_type_of(opcode); type != 0) {
    // The processes of the statement's type, key 0 of PROCESS starting
    // with it.
    if (d->kind != XME_PROC || ap_text == nullptr || ut_is_blank_or_nul(ap_text, 3)) return nullptr;
    blk->scan_ptype = type;
    key_constraint(blk, 0, &blk->scan_ptype, 1);
    return nullptr;
  }
  const bool field = d->kind == XME_FIELD || d->kind == XME_FLDFI || d->kind == XME_FLDFI2;
  if (!field) return nullptr;
  auto filter = [&](int (*f)(void*, const uint8_t*, uint16_t)) {
    blk->scan.filter = f;
    blk->scan.filter_arg = &blk->scan;
  };
  if (opcode == 4) {  // APPEND: either field
    filter(scan_callback_alpha_elems);
    return nullptr;
  }
  if (opcode == 70 || ((opcode == 71 || opcode == 72) && d == nth_operand(opcode, XME_FIELD, 1))) {
    filter(scan_callback_date_elems);  // SET DATE; SET DAY and SET MNTH's second field
    return nullptr;
  }
  // SELECT's field; READ, READNEXT, READPREV and BEG READ's key field: the
  // fields of a key of the file the statement names.
  const bool keyed = opcode == 68 || ((opcode == 110 || opcode == 111 || opcode == 123 || opcode == 112) && d->col == 42);
  if (!keyed || ap_text == nullptr) return nullptr;
  const SeOperandDesc* fd = opcode == 68 ? nth_operand(opcode, XME_FILE, 0) : nth_operand(opcode, XME_FLDFI, 0);
  const char* file = fd != nullptr ? row_operand(*blk, *fd) : nullptr;
  if (file == nullptr || ut_is_blank_or_nul(file, 8)) return nullptr;
  char ap4[4] = {ap_text[0], ap_text[1], ap_text[2], 0};
  if (std::memcmp(ap4, "---", 3) == 0) std::memcpy(ap4, "0LA", 3);
  std::memset(blk->scan_file, 0, sizeof blk->scan_file);
  std::memcpy(blk->scan_file, file, 8);
  uint8_t fi[1024];
  if (se_get_dfi(ap4, blk->scan_file, fi) != 1) return nullptr;
  key_constraint(blk, 3, blk->scan_file, 8);
  filter(scan_callback_keys);
  return blk->scan_file;
}

uint16_t get_xme_type(SeEditBlk* blk, int* stmt, bool test_blank, char* application, int* offset) {
  const int index = blk->row - 2;
  if (index < 0 || size_t(index) >= blk->rows_shown.size()) return 0;
  const SeRowText& r = blk->rows_shown[size_t(index)];
  std::memset(blk->line_buf, ' ', kSeLineWidth);
  std::memcpy(blk->line_buf, r.tf, sizeof r.tf);
  std::memcpy(blk->line_buf + 6, r.verb, sizeof r.verb);
  std::memcpy(blk->line_buf + kSeLineOperands, r.text, std::min(sizeof r.text, size_t(kSeLineWidth) - kSeLineOperands));
  blk->line_buf[kSeLineWidth] = '\0';
  const int opcode = se_row_opcode(*blk);
  if (stmt != nullptr) *stmt = opcode;
  const SeOperandDesc* d = opcode >= 0 ? get_xme_by_col(opcode, blk->col - 1) : nullptr;
  if (d == nullptr || se_is_verb_desc(d) || d == get_xme_by_col(opcode, 0)) return 0;
  if (application != nullptr) {
    size_t count = 0;
    const SeOperandDesc* row = xme_stmt_desc(opcode, &count);
    const SeOperandDesc* apd = nullptr;
    for (size_t i = 0; i < count && &row[i] <= d; ++i)
      if (row[i].kind == XME_AP && row[i].col != kSeHidden) apd = &row[i];
    std::memset(application, ' ', 3);
    if (apd != nullptr) std::memcpy(application, r.text + apd->col, 3);
  }
  if (offset != nullptr) *offset = int(d->col) + 1;
  if (test_blank && !ut_is_blank_or_nul(r.text + d->col, std::min<size_t>(d->width, sizeof r.text - d->col))) return 25;
  return d->kind;
}

void se_first_field(int opcode, const SeOperandDesc** ap, const SeOperandDesc** field) {
  *ap = *field = nullptr;
  size_t count = 0;
  const SeOperandDesc* row = xme_stmt_desc(opcode, &count);
  for (size_t i = 0; i < count; ++i) {
    if (row[i].col == kSeHidden) continue;
    if (*ap == nullptr && row[i].kind == XME_AP) *ap = &row[i];
    if (*field == nullptr && row[i].kind == XME_FIELD) *field = &row[i];
  }
}
