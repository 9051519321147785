// The statement editor's dictionary look-ups, the token conversion of IF,
// AND, OR and SET records and the text conversion of the design tools
// (editors.h). Every application id a record or a caller names is checked
// (characters, then APPL) before any of its files is opened; an unknown
// one is "not found".
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "dictionary/dictionary.h"
#include "dictionary/records.h"
#include "editors/editors.h"
#include "editors/internal/se5_state.h"
#include "filemgr/filemgr.h"
#include "formats/design.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"

using namespace se5_state;

namespace se5_state {
SeDicts g_dicts;
HandleTable<SeConvert> g_convert("se_convert");
std::vector<std::unique_ptr<SeConvert>> g_convert_blocks;
}  // namespace se5_state

namespace {

constexpr const char* kModule = "SE5.C";
constexpr uint32_t kOptDesign = FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
constexpr uint32_t kOptFile = FI_OPT_NO_SYSDIR | FI_OPT_DEFER | FI_OPT_NO_DICT;
constexpr size_t kDomSize = 584, kProcSize = 440, kFileSize = 304;

// Operand offsets of IF, AND, OR and SET.
constexpr size_t kOpAp1 = 4, kOpName1 = 7, kOpAp2 = 34, kOpConst = 37, kConstLen = 22;

using InitDict = void (*)(FDB*, KDB*, SDB*, const char*, const char*);

// A design file of a checked application, opened; null when it cannot be.
ARB* open_design(InitDict init, const char* ap4, const char* ver3, uint32_t scope, uint32_t opt) {
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  init(&f, k, s, ap4, ver3);
  if (!FM_OPEN(&f, scope, opt, 1, 15)) return nullptr;
  return f.fdb_arb;
}

// The record whose key `key_no` equals rec's, read into rec (len bytes):
// 1 found, 0 absent, -1 another failure (status in the handle).
int read_key(ARB* arb, uint8_t key_no, uint8_t* rec, uint16_t len) {
  PROTO_FULL(arb, key_no, rec);
  arb->arb_rlen = len;
  arb->arb_mod = ARB_EXACT;
  const int ok = fm_read(arb);
  arb->arb_mod = 0;
  arb->arb_key_no = 0;
  if (ok == 1) return 1;
  return arb->arb_stat == FI_NOF || arb->arb_stat == FI_EOF ? 0 : -1;
}

// One record of a design file of `ap` by key 0, the file opened for this
// read and closed again: 1 found, 0 absent, -1 the file not opened.
int lookup(InitDict init, const char* ap, uint32_t scope, uint32_t opt, uint8_t* key, uint16_t len, uint8_t* rec) {
  char ap4[4], ver3[3];
  if (!se_checked_ap(ap, nullptr, ap4)) return -1;
  se_ap_version(ap4, nullptr, ver3);
  ARB* arb = open_design(init, ap4, ver3, scope, opt);
  if (arb == nullptr) return -1;
  const int found = read_key(arb, 0, key, len);
  (void)FM_CLOSE(arb, 0);
  if (found != 1) return 0;
  if (rec != nullptr) std::memcpy(rec, key, len);
  return 1;
}

// A name into a blank-filled field: up to its NUL or the field's length.
void put_name(uint8_t* at, size_t len, const char* name) {
  std::memset(at, ' ', len);
  if (name == nullptr) return;
  for (size_t i = 0; i < len && name[i] != '\0'; ++i) at[i] = uint8_t(name[i]);
}

// A record of `size` bytes whose key 0 is a byte (`prefix`, -1 for none)
// and a name of name_len characters.
int lookup_named(InitDict init, const char* ap, uint32_t scope, uint32_t opt, size_t size, int prefix,
                 size_t name_len, const char* name, uint8_t* rec) {
  std::vector<uint8_t> key(size, ' ');
  if (prefix >= 0) key[0] = uint8_t(prefix);
  put_name(key.data() + (prefix >= 0 ? 1 : 0), name_len, name);
  return lookup(init, ap, scope, opt, key.data(), uint16_t(size), rec);
}

bool is_0la(const char* ap) { return std::memcmp(ap, "0LA", 3) == 0; }

// The dictionary files one conversion reads: the editor's open ones, or
// files opened for it and closed at its end.
struct ConvFiles {
  ARB* elem = nullptr;
  ARB* token = nullptr;
  bool own_elem = false, own_token = false;
  ~ConvFiles() {
    if (own_elem && elem != nullptr) (void)FM_CLOSE(elem, 0);
    if (own_token && token != nullptr) (void)FM_CLOSE(token, 0);
  }
};

// "Invalid token value" one scope level deeper: the level ends, and the
// conversion goes on.
void invalid_token(void*) { checkstat(FI_NOF, "Invalid token value", kModule); }

// The decimal number of a constant: one leading blank skipped, digits up
// to the first non-digit.
uint32_t const_value(const uint8_t* c) {
  size_t i = c[0] == ' ' ? 1 : 0;
  uint32_t v = 0;
  for (; i < kConstLen && c[i] >= '0' && c[i] <= '9'; ++i) v = v * 10 + uint32_t(c[i] - '0');
  return v;
}

}  // namespace

SeDicts& se_dicts() { return g_dicts; }

bool se_checked_ap(const char* ap3, const char* ver2, char* out) {
  if (ap3 == nullptr) return false;
  if (std::memcmp(ap3, "---", 3) == 0) {
    std::memcpy(out, "0LA", 4);
    return true;
  }
  for (int i = 0; i < 3; ++i)
    if (!std::isdigit(static_cast<unsigned char>(ap3[i])) && !std::isupper(static_cast<unsigned char>(ap3[i])))
      return false;
  std::memcpy(out, ap3, 3);
  out[3] = '\0';
  if (IS_ZUV_AP(out)) return true;
  char ver3[3];
  se_ap_version(out, ver2, ver3);
  return pi_get_dap(out, ver3) != nullptr;
}

void se_ap_version(const char* ap4, const char* ver2, char* out3) {
  out3[2] = '\0';
  if (IS_ZUV_AP(ap4)) {
    std::memcpy(out3, "00", 2);
  } else if (ver2 != nullptr) {
    std::memcpy(out3, ver2, 2);
  } else if (g_dicts.ver[0] != ' ') {
    std::memcpy(out3, g_dicts.ver, 2);
  } else {
    std::memcpy(out3, com->com_ver, 2);
  }
}

int se_get_ddom(const char* ap, uint8_t prefix, const char* name, uint8_t* rec) {
  return lookup_named(INIT_DDOM_FDB, ap, com->com_scope_lvl, kOptDesign, kDomSize, prefix, 22, name, rec) == 1;
}

int se_dproc_status(const char* ap, uint8_t type, const char* name, uint8_t* rec) {
  return lookup_named(INIT_DPROC_FDB, ap, com->com_scope_lvl, kOptDesign, kProcSize, type, 30, name, rec);
}

int se_get_dproc(const char* ap, uint8_t type, const char* name, uint8_t* rec) {
  return se_dproc_status(ap, type, name, rec) == 1;
}

int se_get_dfi(const char* ap, const char* name, uint8_t* rec) {
  return lookup_named(INIT_DFI_FDB, ap, com->com_gbl_scope, kOptFile, kFileSize, -1, 8, name, rec) == 1;
}

int se_get_dtoken(uint8_t* rec, const char* ap, const char* ver, const char* group, const char* name) {
  char ap4[4], ver3[3];
  if (!se_checked_ap(ap, ver, ap4)) return 0;
  se_ap_version(ap4, ver, ver3);
  ARB* arb = open_design(INIT_DTOKEN_FDB, ap4, ver3, com->com_scope_lvl, kOptDesign);
  if (arb == nullptr) return 0;
  uint8_t key[kDtokenSize];
  std::memset(key, ' ', sizeof key);
  key[dtoken_off::kind] = 0;
  put_name(key + dtoken_off::name, 22, group);
  put_name(key + dtoken_off::text, 30, name);
  const int found = read_key(arb, 1, key, uint16_t(sizeof key));
  (void)FM_CLOSE(arb, 0);
  if (found != 1) return 0;
  if (rec != nullptr) std::memcpy(rec, key, sizeof key);
  return 1;
}

int se_get_delem(const char* ap, const char* name, uint8_t* rec) { return se_delem_status(ap, name, rec) == 1; }

int se_delem_status(const char* ap, const char* name, uint8_t* rec) {
  char ap4[4], ver3[3];
  if (!se_checked_ap(ap, nullptr, ap4)) return -1;
  ARB* arb = nullptr;
  bool own = false;
  if (is_0la(ap4)) arb = g_dicts.lang_delem;
  else if (std::memcmp(ap4, g_dicts.ap, 3) == 0) arb = g_dicts.cur_delem;
  if (arb == nullptr) {
    se_ap_version(ap4, nullptr, ver3);
    arb = open_design(INIT_DELEM_FDB, ap4, ver3, com->com_scope_lvl, kOptDesign);
    own = true;
  }
  if (arb == nullptr) return -1;
  uint8_t key[kDelemSize];
  std::memset(key, ' ', sizeof key);
  put_name(key + delem_off::name, delem_off::kNameLen, name);
  const int found = read_key(arb, 0, key, uint16_t(sizeof key));
  if (own) (void)FM_CLOSE(arb, 0);
  if (found != 1) return 0;
  if (rec != nullptr) std::memcpy(rec, key, sizeof key);
  return 1;
}

int is_pdf(const char* ap, const char* name) {
  if (ap == nullptr || (!is_0la(ap) && std::memcmp(ap, "---", 3) != 0)) return 0;
  return se_get_delem("0LA", name, nullptr);
}

int cnv_token(uint8_t* stmt, const char* ver, int direction, int cached) {
  if (!stmt_has(get_le16(stmt + kStmtOpcode), kVerbTokens)) return 1;
  uint8_t* ops = stmt + kStmtOperands;
  // 1. A second operand with an application is a field.
  if (std::memcmp(ops + kOpAp2, "   ", 3) != 0) return 1;
  // 2. The dictionary files of the first operand's application.
  char ap4[4], ver3[3];
  if (!se_checked_ap(reinterpret_cast<const char*>(ops + kOpAp1), ver, ap4)) return 1;
  se_ap_version(ap4, ver, ver3);
  ConvFiles files;
  if (cached != 0) {
    if (is_0la(ap4)) {
      files.elem = g_dicts.lang_delem;
      files.token = g_dicts.lang_dtoken;
    } else if (std::memcmp(ap4, g_dicts.ap, 3) == 0) {
      files.elem = g_dicts.cur_delem;
      files.token = g_dicts.cur_dtoken;
    }
  }
  if (files.elem == nullptr) {
    files.elem = open_design(INIT_DELEM_FDB, ap4, ver3, com->com_scope_lvl, kOptDesign);
    files.own_elem = true;
  }
  if (files.elem == nullptr) return 1;
  // 3. The first operand's element: a binary one with token names.
  uint8_t elem[kDelemSize];
  std::memset(elem, ' ', sizeof elem);
  std::memcpy(elem + delem_off::name, ops + kOpName1, delem_off::kNameLen);
  const int found = read_key(files.elem, 0, elem, uint16_t(sizeof elem));
  if (found == 0) return 1;
  if (found < 0) checkstat(files.elem->arb_stat, "Bad elem read ", kModule);
  const uint16_t name_len = get_le16(elem + delem_off::tok_len);
  if (elem[delem_off::type] != 5 || name_len == 0) return 1;
  if (files.token == nullptr) {
    files.token = open_design(INIT_DTOKEN_FDB, ap4, ver3, com->com_scope_lvl, kOptDesign);
    files.own_token = true;
  }
  uint8_t* c = ops + kOpConst;
  uint8_t tok[kDtokenSize];
  std::memset(tok, ' ', sizeof tok);
  tok[dtoken_off::kind] = 0;
  std::memcpy(tok + dtoken_off::name, elem + delem_off::tok_name, 22);
  if (direction == 1) {
    // 4. Value to name.
    if (c[0] == '-') {
      std::memset(c, ' ', kConstLen);
      return 1;
    }
    put_le32(tok + dtoken_off::number, const_value(c));
    const int got = files.token != nullptr ? read_key(files.token, 0, tok, uint16_t(sizeof tok)) : 0;
    if (got < 0) checkstat(files.token->arb_stat, "Bad token read ", kModule);
    const size_t n = std::min<size_t>(name_len, kConstLen);
    std::memset(c, ' ', kConstLen);
    if (got == 1) std::memcpy(c, tok + dtoken_off::text, n);
    else std::memset(c, '?', n);
    return 1;
  }
  // 5. Name to value.
  if (ut_is_blank(c, kConstLen)) {
    std::memcpy(c, "-1", 2);
    return 1;
  }
  std::memset(tok + dtoken_off::text, ' ', 30);
  std::memcpy(tok + dtoken_off::text, c, kConstLen);
  const int got = files.token != nullptr ? read_key(files.token, 1, tok, uint16_t(sizeof tok)) : 0;
  if (got != 1) {
    // The constant stays as it is: storing anything else would lose what
    // was typed.
    (void)MARK(MARK_PLAIN, invalid_token, nullptr, ut_cleanup);
    return 1;
  }
  const size_t digits = std::min<size_t>(size_t(elem[delem_off::hi]) + 1, kConstLen);
  char text[24];
  std::snprintf(text, sizeof text, "%0*u", int(digits), unsigned(get_le32(tok + dtoken_off::number)));
  std::memset(c, ' ', kConstLen);
  std::memcpy(c, text + (std::strlen(text) - digits), digits);
  return 1;
}

uint32_t se_convert_beg() {
  auto block = std::make_unique<SeConvert>();
  if (g_dicts.lang_dtoken == nullptr) {
    g_dicts.lang_dtoken = open_design(INIT_DTOKEN_FDB, "0LA", "00", com->com_gbl_scope, kOptDesign);
    if (g_dicts.lang_dtoken == nullptr) return 0;
    block->opened_token = true;
  }
  if (g_dicts.lang_delem == nullptr) {
    g_dicts.lang_delem = open_design(INIT_DELEM_FDB, "0LA", "00", com->com_gbl_scope, kOptDesign);
    block->opened_elem = g_dicts.lang_delem != nullptr;
  }
  const uint32_t h = g_convert.put(block.get());
  g_convert_blocks.push_back(std::move(block));
  return h;
}

int se_convert_end(uint32_t handle) {
  SeConvert* block = g_convert.valid(handle) ? g_convert.find(handle) : nullptr;
  if (block == nullptr) return 0;
  if (block->opened_token && g_dicts.lang_dtoken != nullptr) (void)FM_CLOSE(g_dicts.lang_dtoken, 0);
  if (block->opened_token) g_dicts.lang_dtoken = nullptr;
  if (block->opened_elem && g_dicts.lang_delem != nullptr) (void)FM_CLOSE(g_dicts.lang_delem, 0);
  if (block->opened_elem) g_dicts.lang_delem = nullptr;
  g_convert.release(handle);
  std::erase_if(g_convert_blocks, [block](const std::unique_ptr<SeConvert>& b) { return b.get() == block; });
  return 1;
}

int se_convert_to_text(char* text, size_t width, uint8_t* rec, const char* ver) {
  cnv_token(rec, ver, 1, 0);
  return se_gen_line(text, width, rec, SeGenOpts{}, nullptr);
}

int se_convert_from_text(uint8_t* rec, const char* text, size_t width, const char* ver) {
  char line[kSeLineWidth];
  std::memset(line, ' ', sizeof line);
  std::memcpy(line, text, std::min(width, sizeof line));
  char tf[5];
  std::memcpy(tf, line, 5);
  line[0] = '*';  // only parsing: a commented-out line is not checked
  SeParseErr err;
  se_parse_line(line, sizeof line, rec, &err);
  std::memcpy(rec + kStmtTf, tf, 5);
  if (get_le16(rec + kStmtOpcode) >= kStmtNoOpcode) return 0;
  cnv_token(rec, ver, 2, 1);
  return 1;
}
