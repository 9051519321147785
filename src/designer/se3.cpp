// The statement editor's screen (se.h): the statement area's rows, the
// attribute runs of a statement line, the menus and the context line.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "designer/se.h"
#include "foundation/coding.h"
#include "foundation/com.h"
#include "session/la.h"

namespace {

constexpr uint32_t kAttrTf = 0x200E, kAttrText = 0x200A, kAttrUpper = 0x0400, kAttrMark = 0x0040;

// Free-text statements keep their lower case: *, **, CANCEL, ERROR,
// MESSAGE, WARNING.
bool free_text(uint16_t op) { return op == 0 || op == 1 || op == 14 || op == 34 || op == 45 || op == 83; }

std::string pad80(std::string s, size_t width = 80) {
  s.resize(width, ' ');
  return s;
}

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
constexpr uint8_t kTypeSubr = 6, kTypeQuery = 5;

std::string message_text(uint32_t msg, const char* dflt) {
  char buf[128];
  return la_get_str(buf, sizeof buf, msg) != nullptr ? std::string(buf) : std::string(dflt);
}

}  // namespace

std::vector<SeRun> se_attr_runs(const SeEditBlk& blk, uint16_t op, const SeGenItems& items) {
  const bool mark = blk.mode == SE_MODE_MARK;
  const bool upcase = blk.upcase;
  const bool text_up = free_text(op) ? !upcase : upcase;
  const uint32_t m = mark ? kAttrMark : 0;
  std::vector<SeRun> runs;
  if (items.tf) {
    uint32_t a = kAttrTf | (upcase ? kAttrUpper : 0) | m;
    if (blk.mode == SE_MODE_EDIT || blk.mode == SE_MODE_INSERT_ARGS) a |= 0x1041;
    runs.push_back({1, 5, a});
    runs.push_back({6, 6, m});
  } else {
    runs.push_back({1, 6, m});
  }
  uint32_t v = kAttrText | (text_up ? kAttrUpper : 0) | m;
  if (blk.mode == SE_MODE_INSERT_VERB) v |= 0x1045;
  runs.push_back({7, 14, v});
  runs.push_back({15, 15, m});
  int at = 16;
  std::vector<SeGenSpan> ops(items.ops, items.ops + items.n);
  std::sort(ops.begin(), ops.end(), [](const SeGenSpan& a, const SeGenSpan& b) { return a.col < b.col; });
  for (const SeGenSpan& s : ops) {
    const int from = s.col + 1, to = s.col + s.width;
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

std::vector<std::string> se_area_text(SeEditBlk* blk, std::vector<SeRowRuns>* runs) {
  std::vector<std::string> rows;
  std::vector<char> line(size_t(blk->cols), ' ');
  SeGenOpts opts;
  opts.bold_mode = blk->bold_mode;
  for (size_t i = blk->top; i < blk->lines.size() && rows.size() < size_t(blk->rows); ++i) {
    SeGenItems items;
    se_gen_line(line.data(), line.size(), blk->lines[i].data(), opts, &items);
    rows.emplace_back(line.data(), line.size());
    if (runs != nullptr)
      runs->push_back({int(rows.size()), se_attr_runs(*blk, get_le16(blk->lines[i].data() + kStmtOpcode), items)});
  }
  se_fix_end(blk);
  if (rows.size() < size_t(blk->rows)) rows.push_back(pad80("[END]", size_t(blk->cols)));
  while (rows.size() < size_t(blk->rows)) rows.emplace_back(size_t(blk->cols), ' ');
  return rows;
}

void se_menu_lines(int n, bool gui, bool inquire, bool can_paste, bool modified, std::string* l1, std::string* l2) {
  if (n == 0) {
    if (inquire) {
      *l1 = "  1) Toolbox                             4) Search";
      *l2 = "  7) Select";
    } else {
      *l1 = "  1) Toolbox     2) Move     3) Copy      4) Search     5) Replace     6) XCopy";
      if (can_paste) *l2 = modified ? "  7) Select      8) Paste   11) Restore  13) Save" : "  7) Select      8) Paste";
      else *l2 = modified ? "  7) Select                 11) Restore  13) Save" : "  7) Select";
    }
  } else if (n > 0 && n < 22) {
    const Menu& m = kMenus[n];
    *l1 = !gui && m.l1 != nullptr ? m.l1 : m.l1_gui;
    *l2 = !gui && m.l2 != nullptr ? m.l2 : m.l2_gui;
    if (n == 21 && inquire) *l1 = "                                     3) Copy";
  }
  *l1 = pad80(*l1);
  *l2 = pad80(*l2);
}

std::string se_context_line(const SeEditReq& req, int width) {
  std::string line(size_t(width), ' ');
  size_t n = 30;
  while (n > 0 && (req.owner[n - 1] == ' ' || req.owner[n - 1] == 0)) --n;
  std::string left(req.owner, n);
  char num[40];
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
  if (req.type < kProcTypes) {
    std::string_view t = com_text_view(com->com_proc_type_nam[req.type]);
    type.assign(t.data(), t.size());
    while (!type.empty() && type.back() == ' ') type.pop_back();
  }
  std::string right = type + " (" + ep + ")";
  line.replace(0, std::min(left.size(), line.size()), left.substr(0, line.size()));
  if (right.size() <= line.size()) line.replace(line.size() - right.size(), right.size(), right);
  return line;
}
