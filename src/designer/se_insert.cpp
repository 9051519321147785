// The statement editor's edit and insert modes (se.h): every row of the
// screen edited at once, a new statement typed verb first, the default
// operands of KIVO_SMART_ILF, the BEG statement an END closes, and the
// status area.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "designer/se.h"
#include "executors/executors.h"
#include "foundation/coding.h"
#include "foundation/codes.h"
#include "foundation/foundation.h"
#include "screen/screen.h"
#include "session/la.h"

namespace {

constexpr const char* kModule = "SE6.C";
constexpr int kKeyScan = 257, kKeyNextRecord = 261;
constexpr uint32_t kErrBits = 0x324F, kErrBitsFirst = 0x304F;
// Line column 79 of an APPEND row: the continuation mark.
constexpr size_t kContMarkText = 79 - 16;

// The verb abbreviations tried after the spellings, in their order.
struct Fixup {
  const char* text;
  int opcode;
};
constexpr Fixup kFixups[] = {
    {"RECIEVE ", 61}, {"S       ", 69}, {"I       ", 38}, {"T       ", 80},  {"A       ", 4},
    {"G       ", 36}, {"BA      ", 6},  {"BEG A   ", 6},  {"BR      ", 112}, {"BEG R   ", 112},
    {"ER      ", 113}, {"END R   ", 113}, {"EA      ", 30}, {"END A   ", 30}, {"BL      ", 7},
    {"BEG L   ", 7},  {"EL      ", 31}, {"END L   ", 31}, {"CA      ", 12},  {"CO      ", 20},
    {"READN   ", 111}, {"READP   ", 123}, {"R       ", 110}, {"REW     ", 115}, {"W       ", 114},
};
static_assert(sizeof kFixups / sizeof kFixups[0] == 25);

// The internal faults of the insert row's attribute runs.
const SeHighlightFaults kInsertCase{"insert() - fm_read", "insert() - fm_read", "insert() - asm_stmt_chr"};
const SeHighlightFaults kInsertMark{"insert() - fm_read", "insert() - fm_read", "insert() - wm_upd_chr"};

bool is_help(int key) { return key == SE_KEY_HELP_OPT || key == SE_KEY_HELP_ITEM; }
void beep(SeEditBlk* blk) { blk->show_flags |= 0x04; }

wm::Twnd* stmt_wnd(SeEditBlk* blk) { return wm::wnd_handles().get(blk->wnd[SE_WND_STMT]); }

SeLine* line_on_row(const SeEditBlk& blk, int index) {
  SeLine* l = blk.top_line;
  for (int i = 0; l != nullptr && i < index; ++i) l = se_next(l);
  return l;
}

// One row drawn again from its record in the block's mode (the others in
// the normal mode): the area is written anew, so that the row's items and
// their runs are the window's.
void redraw_row(SeEditBlk* blk, int index, const char* fail) {
  if (stmt_wnd(blk) == nullptr) return;
  asm_scr(blk, index, fail);
}

// The continuation mark of an APPEND row: a '+' ending the operand field
// that holds line column 79 (the field's text is left-aligned when it is
// read back, so the mark typed there may stand further left); null when
// there is none.
char* continuation_mark(char* text) {
  size_t n = 0;
  const SeOperandDesc* row = xme_stmt_desc(STMT_APPEND, &n);
  for (size_t k = 0; k < n; ++k) {
    const SeOperandDesc& d = row[k];
    if (d.col == kSeHidden || d.col > kContMarkText || size_t(d.col) + d.width <= kContMarkText) continue;
    size_t last = std::min<size_t>(size_t(d.col) + d.width, 64);
    while (last > d.col && text[last - 1] == ' ') --last;
    return last > d.col && text[last - 1] == '+' ? text + last - 1 : nullptr;
  }
  return text[kContMarkText] == '+' ? text + kContMarkText : nullptr;
}

// Option 12 rings the bell; option 6 flips the case of the row's input.
// True when the key was one of them.
bool bell_or_case(SeEditBlk* blk, int key, int index) {
  if (key == 12) {
    beep(blk);
    return true;
  }
  if (key != 6) return false;
  blk->upcase = !blk->upcase;
  se_row_highlight(blk, index, 0, 0, kInsertCase);
  return true;
}

// The row's texts shown again as they stand (the items name them).
void show_row_text(SeEditBlk* blk, int index) {
  if (wm::Twnd* w = stmt_wnd(blk)) {
    w->sel_no = uint16_t(index + 1);
    if (!wm::wm_upd_reg(w, nullptr, nullptr)) os_fault(kModule, __LINE__, "%s", "insert() - wm_upd_reg");
  }
}

// Whether a parse's finding lets the row pass: none, a warning repeated
// with the same number and column, or a forced ENTER.
bool accepted(SeEditBlk* blk, int ok, const SeParseErr& err, SeParseErr* prev) {
  if (blk->force_accept) return true;
  if (ok && err.severity == 0) return true;
  if (ok && err.severity == 1 && err.msg == prev->msg && err.column == prev->column && prev->severity == 1) {
    if (blk->msg_list != 0) la_clear_fi(blk->msg_list);
    *prev = SeParseErr{};
    return true;
  }
  *prev = err;
  return false;
}

}  // namespace

// ---------------------------------------------------------------- shared by the modes

const char* se_status_text(const SeEditBlk& blk) { return blk.inquire ? "Inq" : blk.modified ? "Chg*" : "Chg"; }

void se_upd_status_area(SeEditBlk* blk) {
  if (blk->pcb != nullptr) (void)ip_set_stat(blk->pcb, se_status_text(*blk));
}

bool se_exchange(SeEditBlk* blk, int* key, const char* fail) {
  se_upd_status_area(blk);
  if (blk->msg_list != 0)
    for (const std::string& m : blk->messages) la_write_txt(blk->msg_list, "%s", m.c_str());
  blk->messages.clear();
  WmShowInfo show = se_stmt_show(blk);
  const uint32_t shown[2] = {blk->msg_list, 0};
  WmShowReply reply;
  const int ok = wm_show_new(&show, shown, nullptr, nullptr, 0, nullptr, &reply);
  blk->show_flags = 0;
  if (blk->msg_list != 0) la_clear_fi(blk->msg_list);
  if (!ok && show.key == 356) {
    *key = SE_KEY_CANCEL;
    return false;
  }
  if (!ok) os_fault(kModule, __LINE__, "%s", fail);
  int row = reply.region > 0 ? reply.region + reply.row : blk->row, col = reply.region > 0 ? reply.col : blk->col;
  if (row < 2) row = 2;
  if (row > blk->rows + 1) row = blk->rows + 1;
  if (col < 1) col = 1;
  if (col > blk->cols - 1) col = blk->cols - 1;
  blk->row = row;
  blk->col = col;
  *key = show.key;
  return true;
}

void se_row_to_line_buf(SeEditBlk* blk, int index) {
  const SeRowText& t = blk->rows_shown[size_t(index)];
  char* b = blk->line_buf;
  std::memset(b, ' ', kSeLineWidth);
  std::memcpy(b, t.tf, 5);
  std::memcpy(b + 6, t.verb, 8);
  std::memcpy(b + 15, t.text, 64);
  b[kSeLineWidth] = '\0';
}

bool se_undefined_name_warning(SeEditBlk* blk, const uint8_t* rec, const SeParseErr& err, const char* fail) {
  if (!blk->ap_warn_shown && !blk->fi_warn_shown) return false;
  if (std::memcmp(rec, blk->dstmt_last.data(), kStmtRecSize) == 0) return false;
  const uint32_t h = blk->wnd[blk->fi_warn_shown ? SE_WND_FI_WARN : SE_WND_AP_WARN];
  wm::Twnd* w = h != 0 ? wm::wnd_handles().get(h) : nullptr;
  wm::Tsrf* stat = com->com_stat_srf != 0 ? wm::srf_handles().get(com->com_stat_srf) : nullptr;
  if (w != nullptr && stat != nullptr && !wm::wm_reattach(w, stat, {2, 1}))
    os_fault(kModule, __LINE__, "%s", fail);
  beep(blk);
  if (err.column != 0) blk->col = int(err.column);
  std::memcpy(blk->dstmt_last.data(), rec, kStmtRecSize);
  return true;
}

void se_undefined_name_clear(SeEditBlk* blk) {
  for (SeWnd n : {SE_WND_AP_WARN, SE_WND_FI_WARN}) {
    wm::Twnd* w = blk->wnd[n] != 0 ? wm::wnd_handles().get(blk->wnd[n]) : nullptr;
    if (w != nullptr && w->srf != nullptr && !wm::wm_detach(w, false))
      os_fault(kModule, __LINE__, "%s", "se_edit() - wm_detach");
  }
}

void se_row_highlight(SeEditBlk* blk, int index, int col, uint32_t bits, const SeHighlightFaults& faults) {
  wm::Twnd* w = stmt_wnd(blk);
  SeLine* l = line_on_row(*blk, index);
  if (w == nullptr || l == nullptr) return;
  std::vector<char> line(size_t(blk->cols), ' ');
  SeGenOpts opts;
  opts.bold_mode = blk->bold_mode;
  SeGenItems items;
  SeRec rec{};
  std::memcpy(rec.data(), l->stmt, kStmtRecSize);
  se_gen_line(line.data(), line.size(), rec.data(), opts, &items);
  ARB* chr = blk->chr[SE_FI_STMT];
  if (!fm_del_all(chr)) os_fault(kModule, __LINE__, "%s", faults.start);
  // The row keeps the items it was drawn with, which a parse that changed
  // the record's opcode no longer matches: a run names an item only where
  // the window holds one.
  const wm::Treg* g = wm::find_treg(w, uint32_t(index + 1));
  auto window_item = [&](int from) { return g != nullptr && wm::wm_find_itm(w, g->handle, 1, from) != 0; };
  bool hit = false;
  for (const SeRun& run : se_attr_runs(*blk, get_le16(l->stmt + kStmtOpcode), items)) {
    uint32_t attr = run.attr;
    if (bits != 0 && col == 0) {
      attr |= bits;
    } else if (bits != 0 && !hit && col >= run.from && col <= run.to) {
      attr |= bits;
      hit = true;
    }
    if ((run.attr & kSeInputBit) != 0 && window_item(run.from)) se_put_input_run(chr, 1, run.from, run.to, attr, faults.chr);
    else if ((run.attr & kSeInputBit) != 0) se_put_run(chr, 1, run.from, run.to, attr & ~kSeInputBit, faults.chr);
    else if (attr != 0) se_put_run(chr, 1, run.from, run.to, attr, faults.chr);
  }
  if (bits != 0 && col != 0 && !hit && col >= 1 && col < blk->cols)
    se_put_run(chr, 1, col, col, bits & ~kSeInputBit, faults.chr);
  w->sel_no = uint16_t(index + 1);
  if (!wm::wm_upd_reg(w, nullptr, chr)) os_fault(kModule, __LINE__, "%s", faults.upd);
}

void se_renumber(SeEditBlk* blk) {
  uint32_t n = 0;
  for (SeLine* l = blk->lines.head[0]; l != nullptr; l = se_next(l)) put_le32(l->stmt + kStmtSeq, ++n);
  blk->line_cnt = n;
}

// ---------------------------------------------------------------- edit mode

int edit(SeEditBlk* blk) {
  blk->mode = SE_MODE_EDIT;
  asm_scr(blk, -1, "edit() - asm_scr");
  blk->dstmt_last.fill(0);
  se_set_menu(blk, 10);
  // The snapshot of the rows on the screen.
  struct Snap {
    SeLine* line;
    SeRec rec;
  };
  std::vector<Snap> snap;
  for (SeLine* l = blk->top_line; l != nullptr && int(snap.size()) < blk->rows; l = se_next(l)) {
    Snap s{l, {}};
    std::memcpy(s.rec.data(), l->stmt, kStmtRecSize);
    snap.push_back(s);
  }
  SeParseErr prev{};
  int lit = -1;  // the row highlighted for the last refusal
  const int rows = int(snap.size());
  auto parse_row = [&](int i, SeParseErr* err) {
    se_row_to_line_buf(blk, i);
    blk->row = i + 2;
    *err = SeParseErr{};
    return se_degen_stmt(blk, snap[size_t(i)].line->stmt, err);
  };
  for (;;) {
    int key = 0;
    (void)se_exchange(blk, &key);
    if (key != SE_KEY_PREV_IMAGE && key != kKeyNextRecord) ilf_complete_clear(blk);
    if (key == 88) {
      blk->force_accept = true;
      key = SE_KEY_ENTER;
    }
    if (is_help(key)) {
      (void)kivo_help(1, blk);
      continue;
    }
    if (key == kKeyScan || key == SE_KEY_PREV_IMAGE || key == kKeyNextRecord) {
      if (key == kKeyScan) {
        const int at = ilf_scan(1, blk);
        const int index = blk->row - 2;
        if (at == 0 || index < 0 || index >= rows) {
          beep(blk);
          continue;
        }
        const size_t off = size_t(at - 1), n = std::min(blk->scan_len, sizeof blk->rows_shown[0].text - off);
        std::memcpy(blk->rows_shown[size_t(index)].text + off, blk->scan.result, n);
      } else if (!ilf_complete(blk, key == kKeyNextRecord)) {
        continue;
      }
      // The rows are read again without a net change of case.
      blk->upcase = !blk->upcase;
      key = 6;
    }
    if (lit >= 0) {
      se_row_highlight(blk, lit, 0, 0);
      lit = -1;
    }
    if (key == SE_KEY_CANCEL) {
      for (const Snap& s : snap) std::memcpy(s.line->stmt, s.rec.data(), kStmtRecSize);
      break;
    }
    if (key == 12) {
      beep(blk);
      continue;
    }
    if (key == 6) {
      const int at = blk->row;
      for (int i = 0; i < rows; ++i) {
        SeParseErr err;
        if (parse_row(i, &err))
          (void)se_undefined_name_warning(blk, snap[size_t(i)].line->stmt, err, "edit() - wm_reattach failed");
      }
      blk->row = at;
      blk->upcase = !blk->upcase;
      asm_scr(blk, -1, "edit() - asm_scr");
      continue;
    }
    if (key != SE_KEY_ENTER) {
      beep(blk);
      continue;
    }
    const int at = blk->row;
    int refused = -1;
    SeParseErr bad{};
    for (int i = 0; i < rows; ++i) {
      SeParseErr err;
      const int ok = parse_row(i, &err);
      SeLine* l = snap[size_t(i)].line;
      if (std::memcmp(l->stmt, snap[size_t(i)].rec.data(), kStmtRecSize) != 0) {
        audit_update_chg(blk, l->stmt);
        blk->modified = true;
      }
      if (!accepted(blk, ok, err, &prev)) {
        refused = i;
        bad = err;
        break;
      }
    }
    blk->force_accept = false;
    if (refused < 0) {
      blk->row = at;
      break;
    }
    blk->row = refused + 2;
    blk->col = bad.column != 0 ? int(bad.column) : 1;
    se_row_highlight(blk, refused, blk->col, kErrBits);
    lit = refused;
    beep(blk);
  }
  blk->force_accept = false;
  blk->mode = SE_MODE_NORMAL;
  se_set_menu(blk, 0);
  asm_scr(blk, -1, "edit() - asm_scr");
  blk->upcase = true;
  return 1;
}

// ---------------------------------------------------------------- insert

int se_resolve_verb(const SeEditBlk& blk, const char* verb) {
  for (int op = 0; op < int(kStmtNoOpcode); ++op)
    if (std::memcmp(opcode_tbl[op], verb, kSeVerbLen) == 0) return op;
  for (const Fixup& f : kFixups)
    if (std::memcmp(f.text, verb, kSeVerbLen) == 0) return f.opcode;
  if (blk.bold_mode) {
    if (std::memcmp(verb, "BOLD    ", kSeVerbLen) == 0) return STMT_BRIGHT;
    if (std::memcmp(verb, "NO BOLD ", kSeVerbLen) == 0) return STMT_DIM;
  }
  return -1;
}

namespace {

// The new line's place: before the line on row R, else after the last line
// drawn (the tail), or the whole list.
SeLine* link_new_line(SeEditBlk* blk, int index, const uint8_t* rec) {
  SeLine* at = line_on_row(*blk, index);
  SeLine* line = se_link_before(blk, at, rec);
  if (at != nullptr && blk->top_line == at) blk->top_line = line;
  if (blk->top_line == nullptr) blk->top_line = line;
  blk->cur_line = line;
  se_renumber(blk);
  return line;
}

void unlink_new_line(SeEditBlk* blk, SeLine* line) {
  if (blk->top_line == line) blk->top_line = se_next(line) != nullptr ? se_next(line) : se_prev(line);
  if (blk->cur_line == line) blk->cur_line = se_prev(line);
  OLD_LINE(line, &blk->lines);
  se_renumber(blk);
  se_fix_end(blk);
}

}  // namespace

int insert(SeEditBlk* blk) {
  se_set_menu(blk, 11);
  int index = blk->row - 2;
  put_le16(blk->key_tmpl.data() + kStmtOpcode, kStmtNoOpcode);
  SeLine* line = link_new_line(blk, index, blk->key_tmpl.data());
  // The new line on the screen: an appended line past the window scrolls
  // it by one.
  index = int(se_line_no(line)) - int(se_top_no(*blk));
  if (index >= blk->rows) {
    blk->top_line = se_next(blk->top_line);
    --index;
  }
  const int r = index + 2;
  blk->row = r;
  blk->mode = SE_MODE_INSERT_VERB;
  se_fix_end(blk);
  asm_scr(blk, index, "insert() - wm_write_reg");
  // The new row starts empty: nothing of a rendering is left to type over.
  {
    SeRowText& t = blk->rows_shown[size_t(index)];
    std::memset(&t, ' ', sizeof t);
    wm::Twnd* w = stmt_wnd(blk);
    if (wm::Treg* g = w != nullptr ? wm::find_treg(w, uint16_t(index + 1)) : nullptr)
      g->text.replace(0, std::min<size_t>(79, g->text.size()), std::min<size_t>(79, g->text.size()), ' ');
  }
  blk->col = 7;
  auto cancel_insert = [&]() {
    blk->mode = SE_MODE_NORMAL;
    unlink_new_line(blk, line);
    blk->row = r;
    blk->upcase = true;
    asm_scr(blk, -1, "insert() - wm_del_reg");
    return 0;
  };
  // The verb.
  int op = -1;
  while (op < 0) {
    int key = SE_KEY_ENTER;
    if (blk->append_cont) {
      std::memcpy(blk->rows_shown[size_t(index)].verb, "APPEND  ", 8);
      blk->append_cont = false;
    } else {
      blk->row = r;
      blk->col = 7;
      (void)se_exchange(blk, &key, "insert() - wm_show");
      blk->row = r;
      se_row_highlight(blk, index, 0, 0, kInsertMark);
    }
    if (key != SE_KEY_PREV_IMAGE && key != kKeyNextRecord) ilf_complete_clear(blk);
    if (is_help(key)) {
      (void)kivo_help(0, blk);
      continue;
    }
    if (key == kKeyScan) {
      blk->col = 7;
      if (ilf_scan(0, blk) != 1) continue;
      std::memcpy(blk->rows_shown[size_t(index)].verb, blk->scan.result, 8);
      key = SE_KEY_ENTER;
    }
    if (key == SE_KEY_PREV_IMAGE || key == kKeyNextRecord) {
      blk->col = 7;
      if (ilf_complete(blk, key == kKeyNextRecord)) show_row_text(blk, index);
      continue;
    }
    if (bell_or_case(blk, key, index)) continue;
    if (key != SE_KEY_ENTER && key != SE_KEY_CANCEL) continue;
    const char* verb = blk->rows_shown[size_t(index)].verb;
    if (key == SE_KEY_CANCEL || std::memcmp(verb, "        ", 8) == 0) return cancel_insert();
    op = se_resolve_verb(*blk, verb);
    if (op < 0) {
      se_row_highlight(blk, index, 7, kErrBits, kInsertMark);
      beep(blk);
      if (blk->msg_list != 0) la_add_msg_ex(blk->msg_list, 2, kSeNoVerb, 0);
    }
  }
  // The operands.
  put_le16(line->stmt + kStmtOpcode, uint16_t(op));
  blk->mode = SE_MODE_INSERT_ARGS;
  redraw_row(blk, index, "insert() - asm_stmt");
  if (std::getenv("KIVO_SMART_ILF") != nullptr) default_args(blk, index, line->stmt);
  const int first_col = op == STMT_COMMENT || op == STMT_COMMENT2 || op == STMT_LABEL ? 16 : 1;
  blk->upcase = op > 1;
  blk->col = first_col;
  SeParseErr prev{};
  for (;;) {
    int key = 0;
    blk->row = r;
    (void)se_exchange(blk, &key, "insert() - wm_show");
    if (blk->row != r) {
      blk->row = r;
      beep(blk);
      continue;
    }
    if (key != SE_KEY_PREV_IMAGE && key != kKeyNextRecord) ilf_complete_clear(blk);
    char* text = blk->rows_shown[size_t(index)].text;
    if (key == SE_KEY_ENTER && op == STMT_APPEND) {
      if (char* mark = continuation_mark(text)) {
        *mark = ' ';
        key = 77;
      }
    }
    if (key == 88 || key == 77) {
      blk->force_accept = true;
      if (key == 77) blk->append_cont = true;
      key = SE_KEY_ENTER;
    }
    if (is_help(key)) {
      (void)kivo_help(1, blk);
      continue;
    }
    if (key == kKeyScan) {
      const int at = ilf_scan(1, blk);
      if (at != 0) {
        const size_t off = size_t(at - 1), n = std::min(blk->scan_len, sizeof blk->rows_shown[0].text - off);
        std::memcpy(text + off, blk->scan.result, n);
        show_row_text(blk, index);
      }
      continue;
    }
    if (key == SE_KEY_PREV_IMAGE || key == kKeyNextRecord) {
      if (ilf_complete(blk, key == kKeyNextRecord)) show_row_text(blk, index);
      continue;
    }
    if (bell_or_case(blk, key, index)) continue;
    if (key == SE_KEY_CANCEL) return cancel_insert();
    if (key != SE_KEY_ENTER) continue;
    se_row_to_line_buf(blk, index);
    SeParseErr err;
    const int ok = se_degen_stmt(blk, line->stmt, &err);
    audit_update_add(blk, line->stmt);
    const bool pass = accepted(blk, ok, err, &prev);
    blk->force_accept = false;
    if (pass) break;
    blk->col = int(err.column);
    if (blk->col != 0) se_row_highlight(blk, index, blk->col, kErrBitsFirst, kInsertMark);
    se_row_highlight(blk, index, blk->col, kErrBits, kInsertMark);
    if (blk->col == 0) blk->col = first_col;
    beep(blk);
  }
  blk->mode = SE_MODE_NORMAL;
  redraw_row(blk, index, "insert() - wm_upd_reg");
  se_renumber(blk);
  blk->row = r;
  blk->upcase = true;
  blk->modified = true;
  return 1;
}

// ---------------------------------------------------------------- default operands

int get_hit_keys(const uint8_t* stmt, char* key1, char* key2, uint16_t* len2) {
  const uint8_t* ops = stmt + kStmtOperands;
  std::memset(key2, ' ', 22);
  switch (get_le16(stmt + kStmtOpcode)) {
    case STMT_BEG_AT:
    case STMT_END_AT:
      std::memcpy(key1, ops, 3);
      std::memcpy(key2, ops + 3, 8);
      *len2 = 8;
      return 1;
    case STMT_BEG_LOOP:
    case STMT_END_LOOP:
      std::memcpy(key1, "0LA", 3);
      std::memcpy(key2, ops, 2);
      *len2 = 2;
      return 1;
    case STMT_BEG_READ:
    case STMT_END_READ:
      std::memcpy(key1, ops + 4, 3);
      std::memcpy(key2, ops + 7, 22);
      *len2 = 22;
      return 1;
    default: return 0;
  }
}

namespace {

struct HitRec {
  char key1[3];
  char key2[22];
  uint16_t len2;
};

}  // namespace

uint8_t* find_prev_beg_stmt(SeEditBlk* blk, int row, int beg_opcode, int end_opcode) {
  std::list<HitRec> hits;
  for (SeLine* l = line_on_row(*blk, row - 2); l != nullptr; l = se_prev(l)) {
    const int op = get_le16(l->stmt + kStmtOpcode);
    if (op != beg_opcode && op != end_opcode) continue;
    HitRec h{};
    if (!get_hit_keys(l->stmt, h.key1, h.key2, &h.len2)) continue;
    if (op == end_opcode) {
      hits.push_back(h);
      continue;
    }
    auto found = hits.end();
    for (auto it = hits.begin(); it != hits.end(); ++it)
      if (std::memcmp(it->key1, h.key1, 3) == 0 && std::memcmp(it->key2, h.key2, it->len2) == 0) {
        found = it;
        break;
      }
    if (found == hits.end()) return l->stmt;
    hits.erase(found);
  }
  return nullptr;
}

void default_args(SeEditBlk* blk, int index, uint8_t* stmt) {
  SeLine* self = line_on_row(*blk, index);
  SeLine* p = se_prev(self);
  const int op = get_le16(stmt + kStmtOpcode);
  uint8_t* ops = stmt + kStmtOperands;
  bool copied = false;
  if (p != nullptr && op != STMT_COMMENT && op != STMT_COMMENT2 && op != STMT_LABEL) {
    std::memcpy(stmt + kStmtTf, p->stmt + kStmtTf, 5);
    copied = true;
  }
  if (op == STMT_APPEND && p != nullptr && get_le16(p->stmt + kStmtOpcode) == STMT_APPEND) {
    std::memcpy(ops, p->stmt + kStmtOperands, 30);
    copied = true;
  }
  const int beg = op == STMT_END_AT ? STMT_BEG_AT : op == STMT_END_LOOP ? STMT_BEG_LOOP : op == STMT_END_READ ? STMT_BEG_READ : -1;
  if (beg >= 0) {
    if (const uint8_t* b = find_prev_beg_stmt(blk, index + 2, beg, op)) {
      const uint8_t* bops = b + kStmtOperands;
      if (op == STMT_END_AT) std::memcpy(ops, bops, 42);
      else if (op == STMT_END_LOOP) std::memcpy(ops, bops, 4);
      else std::memcpy(ops + 4, bops + 4, 25);
      copied = true;
    }
  }
  if (!copied) return;
  const uint16_t mode = blk->mode;
  blk->mode = SE_MODE_EDIT;
  redraw_row(blk, index, "insert() - asm_stmt");
  blk->mode = mode;
}
