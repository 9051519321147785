// The statement editor's help on the operand under the cursor (se.h): the
// operand descriptor under a column, the field help messages and the
// "Statement Keywords" picker of the verb.
#include <algorithm>
#include <cstring>

#include "designer/se.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/com.h"
#include "foundation/os.h"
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
        WmShowInfo show{};
        show.mode = 0x08 | 0x02;
        show.srf = blk->srf;
        show.wnd = wnd->handle;
        std::memcpy(show.keymap, "DATA ENTRY", 10);
        show.cursor_type = 2;
        show.cursor_reg = 1;
        show.cursor_row = row;
        show.cursor_col = col;
        WmShowReply reply;
        const int ok = wm_show_new(&show, nullptr, nullptr, nullptr, 0, nullptr, &reply);
        if (!ok) {
          if (show.key != 356) os_fault(kModule, __LINE__, "%s", "scan_for_opc() - wm_show");
          break;
        }
        if (show.key == SE_KEY_CANCEL || show.key == SE_KEY_END) break;
        if (reply.region > 0) {
          row = reply.row;
          col = reply.col;
        }
        if (show.key != SE_KEY_ENTER) continue;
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
