// The statement editor's screen (se.h): the statement area's rows, the
// attribute runs of a statement line, the menus and the context line, and
// the screen on the window manager: the surfaces, the ten windows and the
// twelve work files, the statement rows as one-row regions whose items
// name the row texts, the marks of a block range, the key definitions and
// event point screens, the prompts and warnings.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "designer/se.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "procrt/procrt.h"
#include "screen/screen.h"
#include "session/la.h"

namespace {

// kAttrUpper and kAttrMark are single bits that kAttrTf and kAttrText leave clear, so se_attr_runs
// can OR them onto either base. A gap between fields carries kAttrMark alone or 0, and
// asm_stmt_chr writes no record for a 0.
constexpr uint32_t kAttrTf = 0x200E, kAttrText = 0x200A, kAttrUpper = 0x0400, kAttrMark = 0x0040;

// Free-text statements keep their lower case: *, **, CANCEL, ERROR,
// MESSAGE, WARNING.
bool free_text(uint16_t op) { return op == 0 || op == 1 || op == 14 || op == 34 || op == 45 || op == 83; }

// Cuts as well as pads: the result has exactly `width` characters whatever came in.
std::string pad80(std::string s, size_t width = 80) {
  s.resize(width, ' ');
  return s;
}

// Two wordings for each of the two menu lines. The table index is the menu number, so the first
// entry of kMenus only holds the place of menu 0, which se_menu_lines composes from the editor's
// state.
struct Menu {
  const char* l1_gui;
  const char* l1;
  const char* l2_gui;
  const char* l2;
};
// Menus 1 to 21; a null second wording is the first.
const Menu kMenus[22] = {
    {"", nullptr, "", nullptr},
    {"                               Accessing Statements", nullptr, "                                   Please Wait", nullptr},
    {" Start XCopy Where?       RETURN) Current Line               4) Search",
     " Start XCopy Where?       RETURN (Current Line)              4) Search",
     "                          CANCEL) Cancel XCopy", "                          Cancel (Cancel XCopy)"},
    {" End XCopy Where?         RETURN) Current Line               4) Search",
     " End XCopy Where?         RETURN (Current Line)              4) Search",
     "                          CANCEL) Cancel XCopy", "                          Cancel (Cancel XCopy)"},
    {" XCopy To Where?          RETURN) Current Line               4) Search",
     " XCopy To Where?          RETURN (Current Line)              4) Search",
     "                          CANCEL) Cancel XCopy               7) Respecify Range",
     "                          CANCEL (Cancel XCopy)              7) Respecify Range"},
    {" Move Through What?       RETURN) Current Line                4) Search",
     " Move Through What?       RETURN (Current Line)               4) Search",
     "                          CANCEL) Cancel Move", "                          Cancel (Cancel Move)"},
    {" Move To Where?           RETURN) Current Line               4) Search",
     " Move To Where?           RETURN (Current Line)              4) Search",
     "                          CANCEL) Cancel Move                7) Respecify Range",
     "                          Cancel (Cancel Move)               7) Respecify Range"},
    {" Copy Through What?       RETURN) Current Line               4) Search",
     " Copy Through What?       RETURN (Current Line)              4) Search",
     "                          CANCEL) Cancel Copy", "                          Cancel (Cancel Copy)"},
    {" Copy To Where?           RETURN) Current Line               4) Search",
     " Copy To Where?           RETURN (Current Line)              4) Search",
     "                          CANCEL) Cancel Copy                7) Respecify Range",
     "                          Cancel (Cancel Copy)               7) Respecify Range"},
    {"                                Saving Statements", nullptr, "                                   Please Wait", nullptr},
    {"", nullptr, " RETURN) Save Statements   CANCEL) Cancel Changes   6) Upper/Lower   88) Force", nullptr},
    {"", nullptr, " RETURN) Execute Insert    CANCEL) Cancel Insert    6) Upper/Lower   88) Force", nullptr},
    {" RETURN) Begin / Continue Replace       CANCEL) Cancel Search    6) Upper/Lower",
     " RETURN To Begin / Continue Replace     Cancel (Cancel Search)   6) Upper/Lower",
     " To Indicate Trailing Spaces, Place a Single Underline After the Last Space", nullptr},
    {" RETURN) Perform Replacement                8) Skip Replacement",
     " RETURN To Perform Replacement              8) Skip Replacement",
     " CANCEL) Cancel Replace                     9) Replace All Without Verification",
     " CANCEL (Cancel Replace)                    9) Replace All Without Verification"},
    {" Make Changes to Statement Then Press RETURN                6) Upper/Lower", nullptr,
     " CANCEL) Cancel Replace                                     8) Skip Replacement",
     " Cancel (Cancel Replace)                                    8) Skip Replacement"},
    {"", nullptr, "                             Cancel To End Replace", nullptr},
    {" RETURN) Begin / Continue Search     CANCEL) Cancel Search    6) Lower/Upper",
     " RETURN To Begin / Continue Search   Cancel (Cancel Search)   6) Lower/Upper",
     " To Indicate Trailing Spaces, Place a Single Underline After the Last Space", nullptr},
    {"", nullptr, " RETURN) Begin New Search              CANCEL) Cancel Search",
     " RETURN To Begin New Search            Cancel (Cancel Search)"},
    {" Delete Through What?     RETURN) Current Line                4) Search",
     " Delete Through What?     RETURN (Current Line)               4) Search",
     "                          CANCEL) Cancel Delete", "                          Cancel (Cancel Delete)"},
    {"                          RETURN) Execute Delete", "                          RETURN To Execute Delete",
     "                          CANCEL) Cancel Delete               7) Respecify Range",
     "                          Cancel (Cancel Delete)              7) Respecify Range"},
    {" Select Through What?     RETURN) Current Line                4) Search",
     " Select Through What?     RETURN (Current Line)               4) Search",
     "                          CANCEL) Cancel Select", "                          Cancel (Cancel Select)"},
    {"                            2) Cut   3) Copy   4) Delete", nullptr,
     " CANCEL) Cancel Select                                       7) Respecify Range",
     " Cancel (Cancel Select)                                      7) Respecify Range"},
};

// Event point names: code, message (the SUBR message for 1), 0 none.
struct EpName {
  uint8_t ep;
  uint32_t msg;
};
constexpr EpName kEpNames[] = {{1, 1030},  {2, 1050},  {3, 1060},  {4, 1070},  {5, 1080},  {6, 1090},
                               {7, 1100},  {8, 1110},  {9, 1120},  {10, 1130}, {11, 1250}, {21, 1140},
                               {22, 1150}, {23, 1160}, {24, 1170}, {25, 1180}, {41, 1190}, {42, 1200},
                               {43, 1210}, {44, 1220}, {61, 1230}, {62, 1240}};
// Process type values compared with the request's type, because event points 1 and 2 are worded
// differently for a subroutine and a query.
constexpr uint8_t kTypeSubr = 6, kTypeQuery = 5;

// A null from la_get_str selects the caller's default, so the context line gets some wording even
// without the message.
std::string message_text(uint32_t msg, const char* dflt) {
  char buf[128];
  return la_get_str(buf, sizeof buf, msg) != nullptr ? std::string(buf) : std::string(dflt);
}

}  // namespace

std::vector<SeRun> se_attr_runs(const SeEditBlk& blk, uint16_t op, const SeGenItems& items) {
  const bool mark = blk.mode == SE_MODE_MARK;
  const bool upcase = blk.upcase;
  // For free-text statements the case bit is the reverse of the editor's switch: with upcase off
  // their verb and operands carry kAttrUpper, with it on they do not. The T/F run below follows
  // the switch itself.
  const bool text_up = free_text(op) ? !upcase : upcase;
  const uint32_t m = mark ? kAttrMark : 0;
  std::vector<SeRun> runs;
  if (items.tf) {
    uint32_t a = kAttrTf | (upcase ? kAttrUpper : 0) | m;
    if (blk.mode == SE_MODE_EDIT || blk.mode == SE_MODE_INSERT_ARGS) a |= 0x1041;
    // A tf_attr of 0 or more replaces the whole attribute, including the case, mark and edit bits
    // just gathered; a negative one leaves them standing.
    if (blk.tf_attr >= 0) a = uint32_t(blk.tf_attr);
    runs.push_back({1, 5, a});
    runs.push_back({6, 6, m});
  } else {
    runs.push_back({1, 6, m});
  }
  uint32_t v = kAttrText | (text_up ? kAttrUpper : 0) | m;
  // While a verb is being inserted only the verb run gets the extra bits: 0x200A | 0x1045 gives
  // 0x304F. The operands get the same bits in the edit and insert-arguments modes instead.
  if (blk.mode == SE_MODE_INSERT_VERB) v |= 0x1045;
  runs.push_back({7, 14, v});
  runs.push_back({15, 15, m});
  int at = 16;
  // The walk below moves one column position forward and fills the gaps as it goes, so it needs
  // the spans in column order. A copy is sorted because the caller's items are const.
  std::vector<SeGenSpan> ops(items.ops, items.ops + items.n);
  std::sort(ops.begin(), ops.end(), [](const SeGenSpan& a, const SeGenSpan& b) { return a.col < b.col; });
  for (const SeGenSpan& s : ops) {
    // Spans count columns from 0 and runs from 1, both ends included. Spans at 15 (width 10) and
    // 27 (width 5) become runs 16-25 and 28-32, with gap runs 26-27 and 33-79 around them.
    const int from = s.col + 1, to = s.col + s.width;
    // A span that starts inside one already placed is dropped, which keeps the runs from
    // overlapping.
    if (from < at) continue;
    if (from > at) runs.push_back({at, from - 1, m});
    uint32_t a = kAttrText | (text_up ? kAttrUpper : 0) | m;
    if (blk.mode == SE_MODE_EDIT || blk.mode == SE_MODE_INSERT_ARGS) a |= 0x1045;
    runs.push_back({from, to, a});
    at = to + 1;
  }
  if (at <= 79) runs.push_back({at, 79, m});
  return runs;
}

// Renders the statement area as plain text, without touching the window manager, from the top line
// down. The result has blk->rows rows; the runs are collected only when the caller passes a vector
// for them.
std::vector<std::string> se_area_text(SeEditBlk* blk, std::vector<SeRowRuns>* runs) {
  std::vector<std::string> rows;
  std::vector<char> line(size_t(blk->cols), ' ');
  SeGenOpts opts;
  opts.bold_mode = blk->bold_mode;
  for (SeLine* l = blk->top_line; l != nullptr && rows.size() < size_t(blk->rows); l = se_next(l)) {
    SeGenItems items;
    se_gen_line(line.data(), line.size(), l->stmt, opts, &items);
    rows.emplace_back(line.data(), line.size());
    // The row was appended just before, so the size is its number counted from 1.
    if (runs != nullptr) runs->push_back({int(rows.size()), se_attr_runs(*blk, get_le16(l->stmt + kStmtOpcode), items)});
  }
  se_fix_end(blk);
  // The end row appears only if a row is left over. With 18 rows, 17 statements put [END] on row
  // 18, while 18 statements fill the area and show none.
  if (rows.size() < size_t(blk->rows)) rows.push_back(pad80("[END]", size_t(blk->cols)));
  while (rows.size() < size_t(blk->rows)) rows.emplace_back(size_t(blk->cols), ' ');
  return rows;
}

// Menu 0 is put together from the flags, the others come from the table. A number outside 0 to 21
// leaves the caller's strings as they were apart from bringing them to 80 characters.
void se_menu_lines(int n, bool gui, bool inquire, bool can_paste, bool modified, std::string* l1, std::string* l2) {
  if (n == 0) {
    if (inquire) {
      *l1 = "  1) Toolbox                             4) Search";
      *l2 = "  7) Select";
    } else {
      *l1 = "  1) Toolbox     2) Move     3) Copy      4) Search     5) Replace     6) XCopy";
      // Paste is offered only when there is something to paste, Restore and Save only once
      // statements were modified. The blanks in the wordings keep Restore and Save in the same
      // columns with or without Paste.
      if (can_paste) *l2 = modified ? "  7) Select      8) Paste   11) Restore  13) Save" : "  7) Select      8) Paste";
      else *l2 = modified ? "  7) Select                 11) Restore  13) Save" : "  7) Select";
    }
  } else if (n > 0 && n < 22) {
    const Menu& m = kMenus[n];
    *l1 = !gui && m.l1 != nullptr ? m.l1 : m.l1_gui;
    *l2 = !gui && m.l2 != nullptr ? m.l2 : m.l2_gui;
    // While inquiring, the selected range can only be copied, so the line that offers cut and
    // delete is replaced. The second line stays as the table gave it.
    if (n == 21 && inquire) *l1 = "                                     3) Copy";
  }
  *l1 = pad80(*l1);
  *l2 = pad80(*l2);
}

// Builds one line of exactly `width` characters: the owner's name and position on the left, the
// process type and event point name against the right edge.
std::string se_context_line(const SeEditReq& req, int width) {
  std::string line(size_t(width), ' ');
  // The owner is a 30-character field padded with blanks or nuls; both are trimmed from the end,
  // and a wholly blank owner leaves an empty left part.
  size_t n = 30;
  while (n > 0 && (req.owner[n - 1] == ' ' || req.owner[n - 1] == 0)) --n;
  std::string left(req.owner, n);
  char num[40];
  // The position grows with the event point code. For owner ORDERS, qual 2, frame 10, image 3 and
  // child 1, code 6 shows "ORDERS", code 21 "ORDERS(2)10", code 41 "ORDERS(2)10.3" and code 61
  // "ORDERS(2)10.3.1".
  if (req.ep > 11) {
    std::snprintf(num, sizeof num, "(%d)%ld", int(req.qual), long(req.frame));
    left += num;
  }
  if (req.ep > 25) {
    std::snprintf(num, sizeof num, ".%ld", long(req.image));
    left += num;
  }
  if (req.ep > 46) {
    std::snprintf(num, sizeof num, ".%ld", long(req.child));
    left += num;
  }
  std::string ep = "???";
  for (const EpName& e : kEpNames) {
    if (e.ep != req.ep) continue;
    if (e.ep == 1 && req.type == kTypeSubr) ep = message_text(1040, "Subroutine");
    else if (e.ep == 2 && req.type == kTypeQuery) ep = "Establish PCF Range";
    else ep = message_text(e.msg, "???");
  }
  std::string type;
  // The type indexes a table of kProcTypes names, so a larger value must not reach it; such a type
  // is shown as an empty name before the event point.
  if (req.type < kProcTypes) {
    std::string_view t = com_text_view(com->com_proc_type_nam[req.type]);
    type.assign(t.data(), t.size());
    while (!type.empty() && type.back() == ' ') type.pop_back();
  }
  std::string right = type + " (" + ep + ")";
  line.replace(0, std::min(left.size(), line.size()), left.substr(0, line.size()));
  // The right part is laid over the left one, so it wins where they meet. It is left out whole if
  // it is wider than the line. On a line of 80, a part of 15 characters starts at offset 65.
  if (right.size() <= line.size()) line.replace(line.size() - right.size(), right.size(), right);
  return line;
}

// ---------------------------------------------------------------- the screen on the window manager

namespace {

constexpr const char* kModule = "SE3.C";
constexpr uint32_t kAttrInverse = 128, kAttrStandard = 256, kAttrWarn = 576, kAttrInput = 0x340F,
                   kAttrMsgLine = 64;

// `row` counts from 1. The tables must list their rows in ascending order: se_screen_rows resizes
// its result to each row number in turn, and a smaller number after a larger one would cut off
// rows already placed.
struct ScreenRow {
  int row;
  const char* text;
};
const ScreenRow kKeyRows[] = {
    {3, "                   STATEMENT EDITOR OPTION KEY DEFINITIONS"},
    {6, "  RETURN  -  RETURN           End     -  END             Cancel   -  CANCEL"},
    {8, "  First   -  SCROLL FIRST     Add     -  ADD MODE        Search   -  USER 4"},
    {9, "  Last    -  SCROLL LAST      Delete  -  DELETE MODE     Replace  -  USER 5"},
    {10, "  Prev    -  SCROLL PREV      Change  -  CHANGE MODE     Clear    -  USER 10"},
    {11, "  Next    -  SCROLL NEXT      Move    -  USER 1          Restore  -  USER 11"},
    {12, "  Up      -  SCROLL UP        Copy    -  USER 2          Errors   -  USER 12"},
    {13, "  Down    -  SCROLL DOWN      Xcopy   -  USER 3          Help     -  HELP"},
    {15, "  Save    -  USER 0      Upper/Lower  -  USER 6  Skip Replacement -  USER 8"},
    {16, "  Print   -  PRT SCREEN    Repsecify  -  USER 7      Replace All  -  USER 9"},
};
const ScreenRow kEpRows[] = {
    {3, "                       EVENT POINT DESCRIPTION MAPPING"},
    {6, " 01 - Start of Process      21 - Start of Frame         41 - Pre-display/Verify"},
    {7, " 02 - Set Default Values    22 - Select Image           42 - Pre-display"},
    {8, " 03 - Post PCF Read         23 - Display                43 - Post Display"},
    {9, " 04 - Pre-PCF Update        24 - Option Intercept       44 - Verify"},
    {10, " 05 - Post PCF Update       25 - End of Frame           61 - Pre-invocation"},
    {11, " 06 - End of Process                                    62 - Post Invocation"},
    {12, "                            09 - Query Pre-execute"},
    {13, " 07 - Query Pre-select      10 - Query Post Execute     01 - Subroutine"},
    {14, " 08 - Query Post Select     11 - Set Extended Values"},
};
constexpr const char kApWarn[] = "            WARNING - Application not found in application file";
constexpr const char kFiWarn[] = "                        WARNING - File not found";
constexpr const char kSearchPrompt[] = "                   Search For";
// The wording must leave columns 8 to 37 and 48 to 77 free, since se_build_screen lays the two
// 30-character input items there. The search prompt likewise keeps 31 to 60 free.
constexpr const char kReplacePrompt[] = " OLD =                                   NEW =";

// Turns a stored handle into a window, giving null for 0 and for a handle that is no longer valid.
// The block keeps handles instead of pointers, so a window that has gone can be detected here.
wm::Twnd* wnd_of(uint32_t h) { return h != 0 && wm::wnd_handles().valid(h) ? wm::wnd_handles().get(h) : nullptr; }

}  // namespace

// A private memory file of the editor (owner "SE"), scratched on close,
// keyed as the window manager reads a caller's items (region, column, row)
// and attribute runs (row, column).
ARB* se_work_file(const char* code, uint16_t rlen) {
  // The record length alone tells the two kinds of file apart: kItemSize means items, and any
  // other length is taken as attribute runs.
  const bool items = rlen == wm::kItemSize;
  // Offsets of the three key parts in key order. An item has its row at 4 and its column at 8 but
  // sorts by column first, hence 0, 8, 4; a run sorts by row first, hence 0, 4, 8.
  const uint16_t at[3] = {0, uint16_t(items ? 8 : 4), uint16_t(items ? 4 : 8)};
  SDB s[3];
  for (int i = 0; i < 3; ++i) init_sdb_func(&s[i], 0, at[i], 4, SDB_BINARY | SDB_UNSIGNED, ' ');
  KDB k;
  INIT_KDB(&k, 0, '+', 0, s, 3);
  FDB f;
  INIT_FDB(&f, FI_KIND_MEM, rlen, 0, &k, 1);
  f.fdb_org = FI_ORG_INDEXED;
  INIT_UNIQUE_PATH(&f, "SE", code, PATH_TYPE_DATA);
  if (!FM_CREATE(&f, com->com_scope_lvl, 100, FI_OPT_TMP | FI_OPT_LEAVE_OPEN | FI_OPT_UNIQUE | FI_OPT_NO_SYSDIR, 15, 15))
    return nullptr;
  // The file stays open and the caller owns this ARB. The editor keeps it in the block until
  // se_free_screen closes it with the scratch option.
  return f.fdb_arb;
}

namespace {
// Both ends of the run are included, so 31 to 60 becomes 30 columns. The run is one row high, and
// a record that cannot be written raises a fault with the caller's text.
void put_run(ARB* fi, int row, int from, int to, uint32_t attr, bool input, const char* fail) {
  uint8_t rec[wm::kCallerChrSize] = {};
  wm::CallerChr c;
  c.row = row;
  c.col = from;
  c.rows = 1;
  c.cols = to - from + 1;
  c.mask = attr;
  if (input) {
    // An input run names its item by position. The item put by se_put_item must therefore start at
    // this same row and column, as the prompts' items at 31, 8 and 48 do.
    c.item_row = row;
    c.item_col = from;
  }
  wm::caller_chr_put(rec, c);
  if (!fm_put_rec(fi, rec, uint16_t(sizeof rec))) os_fault(kModule, __LINE__, "%s", fail);
}
}  // namespace

// An attribute run of one region row.
void se_put_run(ARB* fi, int row, int from, int to, uint32_t attr, const char* fail) {
  put_run(fi, row, from, to, attr, false, fail);
}

void se_put_input_run(ARB* fi, int row, int from, int to, uint32_t attr, const char* fail) {
  put_run(fi, row, from, to, attr, true, fail);
}

// An alphanumeric item of `width` characters at (row, col) of its region,
// its value the caller's text (the window manager edits it in place).
void se_put_item(ARB* fi, int row, int col, int width, char* value, std::vector<uint32_t>* addr, const char* fail) {
  // The item does not hold the text but a handle to the caller's buffer, so the buffer must stay
  // in place for as long as the item is used. The editor passes members of its block for this
  // reason, not locals.
  uint8_t item[wm::kItemSize];
  ALP_PREP(item);
  SET_ITM(item, uint16_t(width), row, col);
  uint8_t* c = item + wm::item_off::cnv;
  const uint32_t h = cv_addr_put(value);
  // Each registered address is remembered in the caller's list, because only se_release_addr gives
  // it back; the item record itself is overwritten or deleted without releasing anything.
  addr->push_back(h);
  put_le32(c + cnv_off::int_addr, h);
  put_le32(c + cnv_off::null_addr, h);
  c[cnv_off::addr_mode] = kCnvViaAddr;
  if (!fm_put_rec(fi, item, uint16_t(sizeof item))) os_fault(kModule, __LINE__, "%s", fail);
}

// Items already written still carry the released handles, so this may run only when no region uses
// them any more. asm_scr deletes the regions first and se_free_screen detaches the windows first.
void se_release_addr(std::vector<uint32_t>* addr) {
  for (uint32_t h : *addr) cv_addr_release(h);
  addr->clear();
}

namespace {

// A null file is passed over, which lets se_build_screen empty the message file before it tests
// it.
void empty(ARB* fi, const char* fail) {
  if (fi != nullptr && !fm_del_all(fi)) os_fault(kModule, __LINE__, "%s", fail);
}

bool attach(SeEditBlk* blk, SeWnd n, int row, int rows, bool row_regions = false) {
  wm::WndDef def;
  wm::INIT_WND(&def, row, 1, rows, blk->cols, 0);
  // Only the statement window is divided into one-row regions, so a single statement can be
  // rewritten by its region number. The other windows hold one region written as a whole.
  if (row_regions) {
    def.scroll_type = 3;
    def.reg_size = {1, blk->cols};
  }
  wm::Twnd* w = wm::WM_ATTACH(&def, wm::srf_handles().get(blk->srf), com->com_scope_lvl);
  if (w == nullptr) return false;
  blk->wnd[n] = w->handle;
  return true;
}

// A window's one region: the rows given (others blank), one run over each
// row given its attribute.
bool write_rows(SeEditBlk* blk, SeWnd n, int rows, const std::vector<std::pair<int, std::string>>& text, ARB* chr,
                uint32_t attr) {
  // The region is written as one block of rows * cols characters, so row r starts at (r - 1) *
  // cols. On 80 columns, row 2 starts at offset 80. Rows not given stay blank.
  std::string all(size_t(rows) * size_t(blk->cols), ' ');
  for (const auto& [r, t] : text)
    if (r >= 1 && r <= rows) all.replace(size_t(r - 1) * size_t(blk->cols), std::min(t.size(), size_t(blk->cols)), t);
  // The attribute file is shared by several windows and holds what the last writer left, so it is
  // emptied before this window's runs go in. A null file writes the region without attributes.
  if (chr != nullptr) {
    empty(chr, "se_set_menu() - fm_del_all");
    if (attr != 0)
      for (const auto& [r, t] : text) se_put_run(chr, r, 1, blk->cols, attr, "se_set_menu() - error writing record");
  }
  wm::Twnd* w = wnd_of(blk->wnd[n]);
  return w != nullptr && wm::wm_write_reg(w, all.c_str(), nullptr, chr) != 0;
}

}  // namespace

// Returns the rows by position, with empty strings for those the table skips: after rows 3 and 6,
// entries 2 and 5 hold text and 0, 1, 3 and 4 are empty. Any `which` but 0 selects the event point
// table.
std::vector<std::string> se_screen_rows(int which) {
  std::vector<std::string> out;
  const ScreenRow* rows = which == 0 ? kKeyRows : kEpRows;
  const size_t n = which == 0 ? std::size(kKeyRows) : std::size(kEpRows);
  for (size_t i = 0; i < n; ++i) {
    out.resize(size_t(rows[i].row), "");
    out[size_t(rows[i].row - 1)] = rows[i].text;
  }
  return out;
}

// Creates everything the editor shows, in the order surfaces, work files, windows, contents. Each
// handle goes into the block as soon as it exists, so after an early return se_free_screen finds
// what was made. The block's handles must be zero or null beforehand.
uint8_t se_build_screen(SeEditBlk* blk, const SeEditReq& req) {
  const int scr_rows = com->com_scr_rows > 0 ? com->com_scr_rows : 24;
  const int scr_cols = com->com_scr_cols > 0 ? com->com_scr_cols : 80;
  // Three rows of the screen stay outside the surface, and three rows of the surface go to the
  // context line and the menu. On 24 rows the surface has 21: row 1 the context line, 2 to 19 the
  // 18 statement rows, 20 and 21 the menu.
  const int srf_rows = std::max(scr_rows, 24) - 3;
  // The statement line is laid out in fixed columns up to 79, so the editor's surface is at least
  // 80 wide and 21 high even on a smaller screen. The second surface below follows the actual
  // screen size instead.
  blk->cols = std::max(scr_cols, 80);
  blk->rows = srf_rows - 3;
  wm::SrfDef a, b;
  a.rows = srf_rows;
  a.cols = blk->cols;
  b.rows = std::max(1, scr_rows - 3);
  b.cols = scr_cols;
  if (!wm::wm_create_srf(&a, com->com_scope_lvl)) return SE_RES_SURFACE;
  blk->srf = a.handle;
  if (!wm::wm_create_srf(&b, com->com_scope_lvl)) return SE_RES_SURFACE;
  blk->srf2 = b.handle;
  // The work files: items and attributes of each area.
  static const char* const kCodes[SE_FI_COUNT][2] = {{"HI", "HC"}, {"SI", "SC"}, {"MI", "MC"},
                                                      {"FI", "FC"}, {"RI", "RC"}, {"LI", "LC"}};
  for (int i = 0; i < SE_FI_COUNT; ++i) {
    blk->itm[i] = se_work_file(kCodes[i][0], uint16_t(wm::kItemSize));
    blk->chr[i] = se_work_file(kCodes[i][1], uint16_t(wm::kCallerChrSize));
    if (blk->itm[i] == nullptr || blk->chr[i] == nullptr) return SE_RES_SURFACE;
  }
  // Sized once, before any row is drawn: the items of the statement rows hold addresses inside
  // these elements, and a later reallocation would leave them pointing at freed memory.
  blk->rows_shown.assign(size_t(blk->rows), SeRowText{});
  if (!attach(blk, SE_WND_HDR, 1, 1) || !attach(blk, SE_WND_STMT, 2, blk->rows, true) ||
      !attach(blk, SE_WND_MENU, srf_rows - 1, 2) || !attach(blk, SE_WND_KEYS, 2, blk->rows) ||
      !attach(blk, SE_WND_EP, 2, blk->rows) || !attach(blk, SE_WND_SPARE, 2, blk->rows) ||
      !attach(blk, SE_WND_SEARCH, 2, 1) || !attach(blk, SE_WND_REPLACE, 2, 1) || !attach(blk, SE_WND_AP_WARN, 2, 1) ||
      !attach(blk, SE_WND_FI_WARN, 2, 1))
    return SE_RES_ATTACH;
  // The context line.
  if (!write_rows(blk, SE_WND_HDR, 1, {{1, se_context_line(req, blk->cols)}}, blk->chr[SE_FI_HDR], kAttrInverse))
    return SE_RES_WRITE_REG;
  // The key definitions screen with the message line on its last row, the
  // event point screen and the spare window.
  std::vector<std::pair<int, std::string>> keys, eps;
  const std::vector<std::string> kr = se_screen_rows(0), er = se_screen_rows(1);
  for (size_t i = 0; i < kr.size(); ++i)
    if (!kr[i].empty()) keys.push_back({int(i + 1), kr[i]});
  for (size_t i = 0; i < er.size(); ++i)
    if (!er[i].empty()) eps.push_back({int(i + 1), er[i]});
  // This file serves the key definitions window first and each warning after it. The order
  // matters, since write_rows empties it for every warning and the key window needs its own run in
  // it while it is written.
  ARB* mchr = blk->chr[SE_FI_MSG];
  empty(mchr, "se_build_screen() - fm_del_all");
  if (mchr == nullptr) os_fault(kModule, __LINE__, "%s", "Help message area allocation failed");
  se_put_run(mchr, blk->rows, 1, blk->cols, kAttrMsgLine, "Help message area allocation failed");
  // Laid out here rather than through write_rows, which would empty the file and give every text
  // row an attribute; on this screen only the last row, the message line, has one.
  std::string keys_text(size_t(blk->rows) * size_t(blk->cols), ' ');
  for (const auto& [r, t] : keys)
    if (r <= blk->rows) keys_text.replace(size_t(r - 1) * size_t(blk->cols), std::min(t.size(), size_t(blk->cols)), t);
  if (!wm::wm_write_reg(wnd_of(blk->wnd[SE_WND_KEYS]), keys_text.c_str(), nullptr, mchr) ||
      !write_rows(blk, SE_WND_EP, blk->rows, eps, nullptr, 0) || !write_rows(blk, SE_WND_SPARE, blk->rows, {}, nullptr, 0))
    return SE_RES_WRITE_REG;
  // The warnings and the prompts with their input items.
  if (!write_rows(blk, SE_WND_AP_WARN, 1, {{1, kApWarn}}, blk->chr[SE_FI_MSG], kAttrWarn) ||
      !write_rows(blk, SE_WND_FI_WARN, 1, {{1, kFiWarn}}, blk->chr[SE_FI_MSG], kAttrWarn))
    return SE_RES_WRITE_REG;
  std::memset(blk->old_text, ' ', sizeof blk->old_text);
  std::memset(blk->new_text, ' ', sizeof blk->new_text);
  ARB* si = blk->itm[SE_FI_SEARCH];
  ARB* ri = blk->itm[SE_FI_REPLACE];
  // The search item and the OLD item of the replace prompt name the same buffer, so text typed at
  // one prompt is also the value of the other. Only the NEW text has a buffer of its own.
  se_put_item(si, 1, 31, 30, blk->old_text, &blk->prompt_addr, "se_build_screen() - error writing record");
  se_put_item(ri, 1, 8, 30, blk->old_text, &blk->prompt_addr, "se_build_screen() - error writing record");
  se_put_item(ri, 1, 48, 30, blk->new_text, &blk->prompt_addr, "se_build_screen() - error writing record");
  ARB* sc = blk->chr[SE_FI_SEARCH];
  ARB* rc = blk->chr[SE_FI_REPLACE];
  se_put_input_run(sc, 1, 31, 60, kAttrInput, "se_build_screen() - error writing record");
  se_put_input_run(rc, 1, 8, 37, kAttrInput, "se_build_screen() - error writing record");
  se_put_input_run(rc, 1, 48, 77, kAttrInput, "se_build_screen() - error writing record");
  std::string search(kSearchPrompt), replace(kReplacePrompt);
  search.resize(size_t(blk->cols), ' ');
  replace.resize(size_t(blk->cols), ' ');
  // String offsets are one less than the item columns: 31, 8 and 48 become 30, 7 and 47. The
  // buffers were blanked above, so the fields start out blank in the region text too.
  search.replace(30, 30, blk->old_text, 30);
  replace.replace(7, 30, blk->old_text, 30);
  replace.replace(47, 30, blk->new_text, 30);
  wm::Twnd* sw = wnd_of(blk->wnd[SE_WND_SEARCH]);
  wm::Twnd* rw = wnd_of(blk->wnd[SE_WND_REPLACE]);
  if (!wm::wm_write_reg(sw, search.c_str(), si, sc) || !wm::wm_write_reg(rw, replace.c_str(), ri, rc))
    return SE_RES_WRITE_REG;
  // The help, prompt and warning windows wait detached until they are used.
  for (SeWnd n : {SE_WND_KEYS, SE_WND_EP, SE_WND_SPARE, SE_WND_SEARCH, SE_WND_REPLACE, SE_WND_AP_WARN, SE_WND_FI_WARN})
    if (!wm::wm_detach(wnd_of(blk->wnd[n]), false)) return SE_RES_DETACH;
  return SE_RES_OK;
}

// The wording is worked out from the inquire, paste and modified state at this moment. When that
// state changes the menu has to be set again for the line to follow.
void se_set_menu(SeEditBlk* blk, int n) {
  blk->menu = n;
  const bool gui = tmnet_srv_check_feature(1) != 0;
  se_menu_lines(n, gui, blk->inquire, blk->paste_cnt > 0, blk->modified, &blk->menu_line1, &blk->menu_line2);
  // se_menu_lines delivers 80 characters; the lines are widened here to the surface, which may be
  // broader.
  blk->menu_line1.resize(size_t(blk->cols), ' ');
  blk->menu_line2.resize(size_t(blk->cols), ' ');
  const uint32_t attr = gui ? kAttrStandard : kAttrInverse;
  if (!write_rows(blk, SE_WND_MENU, 2, {{1, blk->menu_line1}, {2, blk->menu_line2}}, blk->chr[SE_FI_MENU], attr))
    os_fault(kModule, __LINE__, "%s", "se_set_menu() - wm_write_reg");
}

// Replaces the contents of the statement attribute file with the runs of one row. The row number
// is 1 because every statement is a region of its own, and the region is chosen by the caller
// through sel_no or by writing a new one.
void asm_stmt_chr(SeEditBlk* blk, uint16_t opcode, const SeGenItems& items) {
  ARB* chr = blk->chr[SE_FI_STMT];
  if (!fm_del_all(chr)) os_fault(kModule, __LINE__, "%s", "asm_stmt_chr() - fm_del_all");
  for (const SeRun& run : se_attr_runs(*blk, opcode, items)) {
    // A run with the input bit is tied to the item that starts at the same column. It fits the
    // items of asm_stmt because both add 1 to the same span columns.
    if ((run.attr & kSeInputBit) != 0) se_put_input_run(chr, 1, run.from, run.to, run.attr, "asm_stmt_chr() - error writing record");
    else if (run.attr != 0) se_put_run(chr, 1, run.from, run.to, run.attr, "asm_stmt_chr() - error writing record");
  }
}

// One statement row: the line into the row's texts, its items naming them
// and its attribute runs. `index` counts rows from 0.
std::string asm_stmt(SeEditBlk* blk, int index, uint8_t* rec) {
  // Leaves the item and attribute files holding this one row, so the caller must write or update
  // its region before the next call. The mode in the block decides the attributes and whether
  // arguments are being inserted.
  ARB* itm = blk->itm[SE_FI_STMT];
  if (!fm_del_all(itm)) os_fault(kModule, __LINE__, "%s", "asm_stmt() - fm_del_all");
  std::vector<char> line(size_t(blk->cols), ' ');
  SeGenOpts opts;
  opts.bold_mode = blk->bold_mode;
  opts.insert_args = blk->mode == SE_MODE_INSERT_ARGS;
  SeGenItems items;
  se_gen_line(line.data(), line.size(), rec, opts, &items);
  if (blk->mode == SE_MODE_AUDIT_ADD || blk->mode == SE_MODE_AUDIT_CHG) {
    // The audit text ends at column 79, two blanks before it when room.
    char audit[kStmtOperandLen];
    const size_t n = audit_get_str(blk, rec, audit, sizeof audit);
    if (n > 0 && line.size() >= 79) {
      // The text ends at offset 78, which is column 79. With n = 20 it fills offsets 59 to 78
      // after two blanks at 57 and 58. At n = 62 the blanks begin at offset 15, the first operand
      // position, so a longer text gets none.
      const size_t lead = n <= 62 ? 2 : 0;
      std::memset(line.data() + 79 - n - lead, ' ', lead);
      std::memcpy(line.data() + 79 - n, audit, n);
    }
  }
  // The row's texts are copied out of the local line because the items name these buffers and the
  // line is gone on return. Offsets 0, 6 and 15 are columns 1, 7 and 16 of se_attr_runs.
  SeRowText& t = blk->rows_shown[size_t(index)];
  std::memcpy(t.tf, line.data(), 5);
  std::memcpy(t.verb, line.data() + 6, 8);
  std::memcpy(t.text, line.data() + 15, 64);
  const char* fail = "se_gen_stmt() - error writing record";
  if (items.tf) se_put_item(itm, 1, 1, 5, t.tf, &blk->row_addr, fail);
  se_put_item(itm, 1, 7, 8, t.verb, &blk->row_addr, fail);
  for (size_t k = 0; k < items.n; ++k) {
    const SeGenSpan& s = items.ops[k];  // s.col: the line's column from 0
    // `at` is unsigned and would wrap for a span before the operand area; the test below checks
    // s.col first and also skips spans that would run past the 64 characters of the row's text.
    const size_t at = size_t(s.col) - kSeGenOperands;
    if (s.col < kSeGenOperands || at + s.width > sizeof t.text) continue;
    se_put_item(itm, 1, s.col + 1, s.width, t.text + at, &blk->row_addr, fail);
  }
  asm_stmt_chr(blk, get_le16(rec + kStmtOpcode), items);
  return std::string(line.data(), line.size());
}

// Rebuilds the whole statement area from the top line. With `only` at 0 or more, just that row is
// drawn in the current mode and the others as normal; a negative value draws every row in the
// current mode. `fail` replaces the built-in fault texts.
void asm_scr(SeEditBlk* blk, int only, const char* fail) {
  auto fault = [fail](int line, const char* own) { os_fault(kModule, line, "%s", fail != nullptr ? fail : own); };
  const uint16_t mode = blk->mode;
  wm::Twnd* w = wnd_of(blk->wnd[SE_WND_STMT]);
  if (w == nullptr) {
    fault(__LINE__, "asm_scr() - wm_del_reg");
    return;
  }
  // Selecting the first region and deleting reg_count of them clears the window, so the writes
  // below start again with region 1 for the first row.
  w->sel_no = 1;
  if (w->reg_count > 0 && !wm::wm_del_reg(w, w->reg_count)) fault(__LINE__, "asm_scr() - wm_del_reg");
  // Safe only at this point: the old regions and their items are gone and the new ones do not
  // exist yet. Addresses added since by se_redraw_row are given back here as well.
  se_release_addr(&blk->row_addr);
  int index = 0;
  for (SeLine* l = blk->top_line; l != nullptr && index < blk->rows; l = se_next(l), ++index) {
    // Moves along with the drawing, so after the loop the current line is the last one shown.
    blk->cur_line = l;
    // asm_stmt takes the mode from the block, so it is swapped for the one call and put back
    // straight after, before a failed write can raise a fault with the wrong mode left in place.
    if (only >= 0) blk->mode = index == only ? mode : uint16_t(SE_MODE_NORMAL);
    const std::string line = asm_stmt(blk, index, l->stmt);
    blk->mode = mode;
    if (!wm::wm_write_reg(w, line.c_str(), blk->itm[SE_FI_STMT], blk->chr[SE_FI_STMT]))
      fault(__LINE__, "process_stmts() - wm_write_reg");
  }
  // True when the statements ran out before the rows did, which is also the condition for showing
  // [END].
  blk->at_end = index < blk->rows;
  if (blk->at_end) {
    std::string end("[END]");
    end.resize(size_t(blk->cols), ' ');
    if (!wm::wm_write_reg(w, end.c_str(), nullptr, nullptr)) fault(__LINE__, "scroll() - wm_write_reg");
  }
}

void se_redraw_row(SeEditBlk* blk, uint8_t* rec, const char* fail) {
  wm::Twnd* w = wnd_of(blk->wnd[SE_WND_STMT]);
  // blk->row is a row of the surface and the statement window starts on row 2, so row 2 is index 0
  // and region 1. A row outside the statement area is left alone.
  const int index = blk->row - 2;
  if (w == nullptr || index < 0 || size_t(index) >= blk->rows_shown.size()) return;
  const uint16_t mode = blk->mode;
  // The row is shown without edit or mark attributes whatever the editor is doing; the mode is
  // restored as soon as the items and runs are built.
  blk->mode = SE_MODE_NORMAL;
  asm_stmt(blk, index, rec);
  blk->mode = mode;
  w->sel_no = uint16_t(index + 1);
  if (!wm::wm_upd_reg(w, blk->itm[SE_FI_STMT], blk->chr[SE_FI_STMT])) os_fault(kModule, __LINE__, "%s", fail);
}

void hilight_range(SeEditBlk* blk) {
  const bool block = (blk->mode & kSeBlockModes) != 0;
  // Marks are drawn while a block mode is on, and once more when redraw_marks asks for it. That
  // extra pass draws every row unmarked and so removes the old marks after the block mode has
  // ended.
  if (!blk->redraw_marks && !block) return;
  blk->redraw_marks = false;
  const uint16_t mode = blk->mode;
  wm::Twnd* w = wnd_of(blk->wnd[SE_WND_STMT]);
  int index = 0;
  for (SeLine* l = blk->top_line; l != nullptr && index < blk->rows; l = se_next(l), ++index) {
    const int no = int(se_line_no(l));
    blk->mode = block && no >= blk->range_lo && no <= blk->range_hi ? uint16_t(SE_MODE_MARK) : mode;
    SeGenItems items;
    std::vector<char> line(size_t(blk->cols), ' ');
    SeGenOpts opts;
    opts.bold_mode = blk->bold_mode;
    se_gen_line(line.data(), line.size(), l->stmt, opts, &items);
    asm_stmt_chr(blk, get_le16(l->stmt + kStmtOpcode), items);
    w->sel_no = uint16_t(index + 1);
    // Only the attributes are replaced. No items are passed, so the row's texts and the addresses
    // registered for them stay in use.
    if (!wm::wm_upd_reg(w, nullptr, blk->chr[SE_FI_STMT])) os_fault(kModule, __LINE__, "%s", "hilight_range() - wm_upd_chr");
  }
  blk->mode = mode;
}

// Takes the screen down in the reverse of its dependencies: windows, surfaces, work files, the
// addresses the items held, then the row buffers behind those addresses. Everything is zeroed or
// cleared on the way, so it copes with a half-built screen and with a second call.
void se_free_screen(SeEditBlk* blk) {
  for (uint32_t& h : blk->wnd) {
    if (wm::Twnd* w = wnd_of(h)) wm::wm_detach(w, true);
    h = 0;
  }
  for (uint32_t* h : {&blk->srf2, &blk->srf})
    if (*h != 0 && wm::srf_handles().valid(*h)) wm::wm_destroy_srf(wm::srf_handles().get(*h));
  blk->srf = blk->srf2 = 0;
  for (int i = 0; i < SE_FI_COUNT; ++i)
    for (ARB** fi : {&blk->itm[i], &blk->chr[i]}) {
      // The result is ignored on purpose so that one failing close does not keep the remaining
      // files and addresses from being released.
      if (*fi != nullptr) (void)FM_CLOSE(*fi, ARB_CLOSE_SCRATCH);
      *fi = nullptr;
    }
  se_release_addr(&blk->row_addr);
  se_release_addr(&blk->prompt_addr);
  blk->rows_shown.clear();
}

WmShowInfo se_stmt_show(const SeEditBlk* blk) {
  WmShowInfo show{};
  // Of the block's show flags only bit 0x04 gets through; the other two bits are fixed.
  show.mode = 0x08 | 0x02 | (blk->show_flags & 0x04);
  show.srf = blk->srf;
  show.wnd = blk->wnd[SE_WND_STMT];
  std::memcpy(show.keymap, "DATA ENTRY", 10);
  show.cursor_type = 2;
  // The cursor is addressed by region, and surface row 2 is region 1. Inside a one-row region the
  // row is always 1.
  show.cursor_reg = uint16_t(blk->row - 1);
  show.cursor_row = 1;
  show.cursor_col = blk->col;
  return show;
}

// Shows one of the single-region windows with the cursor at a row and column of that region. The
// key is handed back even when the call fails, so the caller should look at the return value
// first.
int se_show_window(SeEditBlk* blk, uint32_t wnd, int row, int col, int* key, WmShowReply* reply) {
  WmShowInfo show{};
  show.mode = 0x08 | 0x02;
  show.srf = blk->srf;
  show.wnd = wnd;
  std::memcpy(show.keymap, "DATA ENTRY", 10);
  show.cursor_type = 2;
  show.cursor_reg = 1;
  show.cursor_row = row;
  show.cursor_col = col;
  const int ok = wm_show_new(&show, nullptr, nullptr, nullptr, 0, nullptr, reply);
  *key = show.key;
  return ok;
}
