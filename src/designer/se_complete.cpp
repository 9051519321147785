// Operand completion (se.h): NEXT RECORD puts the candidate after the
// operand's text into the operand, PREV IMAGE the one shown before. The
// candidates here come from the statement list (labels) and the keyword
// lists (verbs, area names), each in byte order, wrapping around.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "designer/se.h"
#include "foundation/coding.h"

namespace {

constexpr size_t kLabelLen = 30;
constexpr uint8_t kKindVerb = 0xFE;  // the verb position in prev_info

// The area codes of STORE's areas and of the interprocess areas, in the
// order the lists hold them before sorting.
constexpr int kStoreAreas[] = {1, 3, 4, 5, 6, 7, 9, 8};
constexpr int kIpcAreas[] = {1, 3, 4, 5, 6, 7, 2};

// The operand's text on the cursor row: the verb's 8 characters, or the
// operand text at the descriptor's column.
char* operand_text(SeEditBlk* blk, const SeOperandDesc& d, size_t* width) {
  const int index = blk->row - 2;
  if (index < 0 || size_t(index) >= blk->rows_shown.size()) return nullptr;
  SeRowText& t = blk->rows_shown[size_t(index)];
  if (se_is_verb_desc(&d)) {
    *width = kSeVerbLen;
    return t.verb;
  }
  if (d.col == kSeHidden || size_t(d.col) + d.width > sizeof t.text) return nullptr;
  *width = d.width;
  return t.text + d.col;
}

void put_candidate(char* operand, size_t width, const std::string& c) {
  std::memset(operand, ' ', width);
  std::memcpy(operand, c.data(), std::min(width, c.size()));
}

// The first entry greater than o over the entry's own length (o read as
// blank beyond its width), else the first entry.
const std::string* after(const std::vector<std::string>& sorted, const char* o, size_t width) {
  if (sorted.empty()) return nullptr;
  for (const std::string& e : sorted) {
    std::string ow(o, width);
    ow.resize(std::max(width, e.size()), ' ');
    if (std::memcmp(e.data(), ow.data(), e.size()) > 0) return &e;
  }
  return &sorted.front();
}

std::vector<std::string> sorted_keywords(const int* codes, size_t n, bool verbs) {
  std::vector<const char*> ptrs;
  std::vector<std::string> store;
  store.reserve(verbs ? kStmtNoOpcode : n);
  if (verbs) {
    for (size_t op = 0; op < kStmtNoOpcode; ++op) store.emplace_back(opcode_tbl[op], kSeVerbLen);
  } else {
    for (size_t i = 0; i < n; ++i) store.push_back(area_spell_tbl[codes[i]]);
  }
  for (const std::string& s : store) ptrs.push_back(s.empty() || s.find_first_not_of(' ') == std::string::npos ? nullptr : s.c_str());
  std::sort(ptrs.begin(), ptrs.end(), mycompare);
  std::vector<std::string> out;
  for (const char* p : ptrs)
    if (p != nullptr) out.emplace_back(p);
  return out;
}

// The LABEL names from the top line to the end of the list, sorted.
std::vector<std::string> labels_from_top(const SeEditBlk& blk) {
  std::vector<std::string> names;
  for (SeLine* l = blk.top_line; l != nullptr; l = se_next(l))
    if (get_le16(l->stmt + kStmtOpcode) == 42) names.emplace_back(reinterpret_cast<char*>(l->stmt + kStmtOperands), kLabelLen);
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return mycompare_labels(a.data(), b.data()) < 0; });
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace

bool mycompare(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return a != nullptr && b == nullptr;  // null entries last
  return std::strcmp(a, b) < 0;
}

int mycompare_labels(const void* a, const void* b) { return std::memcmp(a, b, kLabelLen); }

void ilf_complete_clear(SeEditBlk* blk) {
  blk->complete_list.clear();
  std::memset(blk->prev_info, 0, sizeof blk->prev_info);
}

void complete_add(SeEditBlk* blk, const char* text, size_t len) { blk->complete_list.emplace_back(text, len); }

int complete_prev(SeEditBlk* blk, const SeOperandDesc& d, char* operand) {
  if (blk->complete_list.empty()) return 0;
  if (blk->complete_list.size() >= 2) blk->complete_list.pop_back();
  size_t width = 0;
  char* o = operand != nullptr ? operand : operand_text(blk, d, &width);
  if (o == nullptr) return 0;
  if (width == 0) width = se_is_verb_desc(&d) ? kSeVerbLen : d.width;
  put_candidate(o, width, blk->complete_list.back());
  return 1;
}

int ilf_complete(SeEditBlk* blk, int next) {
  if (se_cursor_line(*blk) == nullptr) return 0;
  const int opcode = se_row_opcode(*blk);
  if (opcode < 0) return 0;
  const SeOperandDesc* d = get_xme_by_col(opcode, blk->col - 1);
  if (d == nullptr) return 0;
  size_t width = 0;
  char* o = operand_text(blk, *d, &width);
  if (o == nullptr) return 0;
  const uint8_t kind = se_is_verb_desc(d) ? kKindVerb : uint8_t(d->kind);
  if (blk->prev_info[0] != kind) ilf_complete_clear(blk);
  blk->prev_info[0] = kind;
  if (next == 0) return complete_prev(blk, *d, o);
  std::vector<std::string> candidates;
  if (kind == kKindVerb) {
    candidates = sorted_keywords(nullptr, 0, true);
  } else if (d->kind == XME_AREA) {
    candidates = sorted_keywords(kStoreAreas, std::size(kStoreAreas), false);
  } else if (d->kind == XME_AREA_ALL) {
    candidates = sorted_keywords(kIpcAreas, std::size(kIpcAreas), false);
  } else if (d->kind == XME_TEXT && opcode == 37) {
    candidates = labels_from_top(*blk);
  } else {
    return 0;  // the dictionary's candidates are not offered here
  }
  const std::string* c = after(candidates, o, width);
  if (c == nullptr) return 0;
  const std::string chosen = *c;
  put_candidate(o, width, chosen);
  complete_add(blk, o, width);
  return 1;
}
