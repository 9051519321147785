// Operand completion (se.h): NEXT RECORD puts the candidate after the
// operand's text into the operand, PREV IMAGE the one shown before. The
// candidates come from the statement list (labels), the keyword lists
// (verbs, area names) and the dictionary of the operand's application
// (applications, fields, token values, processes, files), each in its
// order, wrapping around.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "designer/se.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"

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

// Where the dictionary's records hold what completion offers.
constexpr size_t kApplSize = 324, kApplId = 4, kApplVer = 7;
constexpr size_t kFieldSize = 604, kFieldName = 5, kFieldFile = 56;
constexpr size_t kProcSize = 440, kProcName = 1, kProcNameLen = 30;
constexpr size_t kFileSize = 304, kFileNameLen = 8;
constexpr size_t kTokenSize = 60, kTokenGroup = 1, kTokenText = 28;
constexpr size_t kElemSize = 1024, kElemTokGroup = 28;
constexpr size_t kNameLen = 22;

// The records of a design file in the order of a key; none when the file
// cannot be opened.
std::vector<std::string> design_records(void (*init)(FDB*, KDB*, SDB*, const char*, const char*), const char* ap,
                                        const char* ver, size_t len, uint8_t key_no) {
  FDB f;
  KDB k[kSysMaxKeys];
  SDB sd[kSysMaxSegs];
  if (init != nullptr) {
    const char ap4[4] = {ap[0], ap[1], ap[2], 0}, ver3[3] = {ver[0], ver[1], 0};
    init(&f, k, sd, ap4, ver3);
  } else {
    INIT_DAP_FDB(&f, k, sd);
  }
  std::vector<std::string> out;
  if (!FM_OPEN(&f, com->com_scope_lvl, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 1, 15)) return out;
  ARB* a = f.fdb_arb;
  std::vector<uint8_t> buf(len);
  a->arb_rec = buf.data();
  a->arb_rlen = uint16_t(len);
  a->arb_key_no = key_no;
  a->arb_mod = ARB_FIRST;
  if (fm_start(a))
    for (;;) {
      a->arb_rec = buf.data();
      a->arb_mod = 0;
      if (!fm_rdnxt(a)) break;
      out.emplace_back(reinterpret_cast<const char*>(buf.data()), len);
    }
  a->arb_mod = 0;
  a->arb_key_no = 0;
  (void)FM_CLOSE(a, 0);
  return out;
}


// The text of an operand of the cursor row.
const char* row_text(const SeEditBlk& blk, const SeOperandDesc& d) {
  const int index = blk.row - 2;
  if (index < 0 || size_t(index) >= blk.rows_shown.size() || d.col == kSeHidden) return nullptr;
  return blk.rows_shown[size_t(index)].text + d.col;
}

// An application operand's id ("---" for "0LA") and the version of its
// design files.
void app_and_version(const char* text, char* ap, char* ver) {
  std::memcpy(ap, text, 3);
  if (std::memcmp(ap, "---", 3) == 0) std::memcpy(ap, "0LA", 3);
  std::memcpy(ver, ap[0] == '0' ? "00" : se_context().ver, 2);
}

// A change of the completion's context empties the history; the new
// context is remembered.
void set_context(SeEditBlk* blk, const char* ap, const char* file, uint8_t type, const char* field) {
  uint8_t ctx[34];
  std::memset(ctx, ' ', sizeof ctx);
  if (ap != nullptr) std::memcpy(ctx, ap, 3);
  if (file != nullptr) std::memcpy(ctx + 3, file, 8);
  ctx[11] = type;
  if (field != nullptr) std::memcpy(ctx + 12, field, kNameLen);
  if (std::memcmp(blk->prev_info + 1, ctx, sizeof ctx) != 0) {
    const uint8_t kind = blk->prev_info[0];
    ilf_complete_clear(blk);
    blk->prev_info[0] = kind;
  }
  std::memcpy(blk->prev_info + 1, ctx, sizeof ctx);
}

// The texts of a token group of an application, in text order.
std::vector<std::string> group_tokens(const char* ap, const char* ver, const char* group, size_t width) {
  std::vector<std::string> out;
  for (const std::string& r : design_records(INIT_DTOKEN_FDB, ap, ver, kTokenSize, 1))
    if (r[0] == 0 && std::memcmp(r.data() + kTokenGroup, group, kNameLen) == 0) out.push_back(r.substr(kTokenText, width));
  return out;
}

// The token group of an element of an application, or false.
bool element_group(const char* ap, const char* name, char* group) {
  const char ap4[4] = {ap[0], ap[1], ap[2], 0};
  char name23[23] = {};
  std::memcpy(name23, name, kNameLen);
  std::vector<uint8_t> e(kElemSize, ' ');
  if (se_get_delem(ap4, name23, e.data()) != 1) return false;
  const char* g = reinterpret_cast<const char*>(e.data()) + kElemTokGroup;
  std::memcpy(group, ut_is_blank_or_nul(g, kNameLen) ? name : g, kNameLen);
  return true;
}

// The process type of the statements that name a process (GOSUB and COPY
// a subroutine), 0 for none.
uint8_t process_type(int opcode) { return opcode == 36 || opcode == 21 ? 6 : se_process_type_of(opcode); }

// The operand just before d in the statement's layout, null for none.
const SeOperandDesc* operand_before(int opcode, const SeOperandDesc* d) {
  size_t count = 0;
  const SeOperandDesc* row = xme_stmt_desc(opcode, &count);
  const SeOperandDesc* before = nullptr;
  for (size_t i = 0; i < count && &row[i] != d; ++i)
    if (row[i].col != kSeHidden) before = &row[i];
  return before;
}

// The candidates of the dictionary for the operand d of the cursor row,
// with the history's context set; false when the operand has none.
bool dictionary_candidates(SeEditBlk* blk, int opcode, const SeOperandDesc* d, const char* o, size_t width,
                           std::vector<std::string>* out) {
  size_t count = 0;
  const SeOperandDesc* row = xme_stmt_desc(opcode, &count);
  uint16_t kind = d->kind;
  const bool file_verb = (opcode >= 110 && opcode <= 115) || opcode == 123;
  if ((kind == XME_FLDFI || kind == XME_FLDFI2) && file_verb) kind = XME_FILE;
  char ap[3], ver[2];
  if (kind == XME_AP) {
    std::string from(o, 3);
    std::vector<std::string> ids;
    for (const std::string& r : design_records(nullptr, "", "", kApplSize, 0))
      if (std::memcmp(r.data() + kApplVer, se_context().ver, 2) == 0) ids.push_back(r.substr(kApplId, 3));
    *out = ids;
    return true;
  }
  if (const char* list = se_token_list(kind, opcode)) {
    char name[kNameLen], group[kNameLen];
    std::memset(name, ' ', sizeof name);
    std::memcpy(name, list, std::strlen(list));
    if (!element_group("0AD", name, group)) return false;
    *out = group_tokens("0AD", "00", group, width);
    return true;
  }
  if (kind == XME_FIELD || kind == XME_FLDFI || kind == XME_FLDFI2) {
    (void)ilf_constrain_scan(blk);
    const SeOperandDesc* apd = nullptr;
    for (size_t i = 0; i < count && &row[i] != d; ++i) {
      if (row[i].col == kSeHidden) continue;
      if (row[i].kind == XME_ARITH) apd = nullptr;
      if (row[i].kind == XME_AP) apd = &row[i];
    }
    if (apd == nullptr) return false;
    const char* a = row_text(*blk, *apd);
    if (a == nullptr) return false;
    if (ut_is_blank_or_nul(a, 3)) {
      // A constant: the token values of the statement's first field.
      const SeOperandDesc *ap1 = nullptr, *fld1 = nullptr;
      se_first_field(opcode, &ap1, &fld1);
      if (ap1 == nullptr || fld1 == nullptr) return false;
      const char* a1 = row_text(*blk, *ap1);
      const char* f1 = row_text(*blk, *fld1);
      if (ut_is_blank_or_nul(a1, 3) || ut_is_blank_or_nul(f1, kNameLen)) return false;
      app_and_version(a1, ap, ver);
      set_context(blk, ap, nullptr, 0, f1);
      char group[kNameLen];
      if (!element_group(ap, f1, group)) return false;
      *out = group_tokens(ap, ver, group, std::min(width, kNameLen));
      return true;
    }
    app_and_version(a, ap, ver);
    const SCB* c = blk->scan.constraint;
    const char* file = c != nullptr && c->scb_lo_len == kFileNameLen ? reinterpret_cast<const char*>(c->scb_lo) : nullptr;
    set_context(blk, ap, file, 0, nullptr);
    for (std::string& r : design_records(INIT_DFLD_FDB, ap, ver, kFieldSize, 0)) {
      if (file != nullptr && std::memcmp(r.data() + kFieldFile, file, kFileNameLen) != 0) continue;
      if (blk->scan.filter != nullptr &&
          blk->scan.filter(blk->scan.filter_arg, reinterpret_cast<const uint8_t*>(r.data()), uint16_t(r.size())) == 0)
        continue;
      out->push_back(r.substr(kFieldName, kNameLen));
    }
    return true;
  }
  const SeOperandDesc* before = operand_before(opcode, d);
  const char* a = before != nullptr && before->kind == XME_AP ? row_text(*blk, *before) : nullptr;
  if (kind == XME_PROC) {
    if (a == nullptr || ut_is_blank_or_nul(a, 3)) {
      if (opcode != 36) return false;
      *out = labels_from_top(*blk);  // GOSUB of a label
      return true;
    }
    const uint8_t type = process_type(opcode);
    app_and_version(a, ap, ver);
    set_context(blk, ap, nullptr, type, nullptr);
    for (const std::string& r : design_records(INIT_DPROC_FDB, ap, ver, kProcSize, 0))
      if (uint8_t(r[0]) == type) out->push_back(r.substr(kProcName, kProcNameLen));
    return true;
  }
  if (kind == XME_FILE) {
    if (a == nullptr || ut_is_blank_or_nul(a, 3)) return false;
    app_and_version(a, ap, ver);
    set_context(blk, ap, o, 0, nullptr);
    for (const std::string& r : design_records(INIT_DFI_FDB, ap, ver, kFileSize, 0))
      out->push_back(r.substr(0, kFileNameLen));
    return true;
  }
  return false;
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
  } else if (d->kind == XME_ARITH || !dictionary_candidates(blk, opcode, d, o, width, &candidates)) {
    return 0;
  }
  const std::string* c = after(candidates, o, width);
  if (c == nullptr) return 0;
  const std::string chosen = *c;
  put_candidate(o, width, chosen);
  complete_add(blk, o, width);
  return 1;
}
