// Token lists of coded elements from the dictionary.
//
// What holds:
// - The TOKEN, ELEMENT and DOMAIN files of at most one application and
//   version are open at a time (read only, shared with everyone); a list of
//   another application closes them before opening its own.
// - The dictionary of a restructure in progress ("0DN") lives in memory.
// - A record is used only when it is a whole TOKEN record: a shorter one is
//   reported and skipped, never read past its end.
#include "filemgr/internal/fmtoken.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "filemgr/internal/fmfi.h"
#include "filemgr/internal/fmrec.h"
#include "filemgr/internal/macros.h"
#include "filemgr/internal/sysfdb.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"

namespace {

using InitSrc = void (*)(FDB*, KDB*, SDB*, const char*, const char*);

// The identity stamps a list's group record takes: 16 bytes of the ELEMENT
// record (its identity stamp and the one after it) or of the DOMAIN record.
constexpr size_t kElemStamps = 68;
constexpr size_t kDomStamps = 56;
constexpr uint16_t kDomSize = 584;
constexpr size_t kKeyLen = 1 + delem_off::kNameLen;  // kind and name

struct TokenFiles {
  std::string ap, ver;  // the application whose files are open
  ARB* token = nullptr;
  ARB* elem = nullptr;
  ARB* dom = nullptr;
};

TokenFiles g_files;

// A fault of the dictionary goes into the session's usage log: the list
// goes on without what could not be read, and the session does not stop
// for it, but it ends as failed.
void report(int line, const char* text) { os_log_fault("FMTOKEN.C", line, text); }

ARB* open_src(InitSrc init, const std::string& ap, const std::string& ver) {
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  init(&f, k, s, ap.c_str(), ver.c_str());
  if (ap == "0DN") f.fdb_kind = FI_KIND_MEM;
  // The design files are the dictionary itself: a missing directory entry
  // is tolerated and their own dates are not looked up.
  return FM_OPEN(&f, com->com_gbl_scope, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 1, 15) ? f.fdb_arb : nullptr;
}

void close_one(ARB** arb) {
  if (*arb != nullptr && !FM_CLOSE(*arb, 0)) report(__LINE__, "cv_load_token() - Bad close of a dictionary file");
  *arb = nullptr;
}

// Opens the files of the application for a list of the kind; false when
// TOKEN cannot be opened.
bool open_files(const std::string& ap, const std::string& ver, uint8_t kind) {
  if (ap != g_files.ap || ver != g_files.ver) {
    fm_token_close();
    g_files.ap = ap;
    g_files.ver = ver;
  }
  if (g_files.token == nullptr) {
    g_files.token = open_src(INIT_DTOKEN_FDB, ap, ver);
    if (g_files.token == nullptr) {
      char text[80];
      std::snprintf(text, sizeof text, "cv_load_token() - Bad TOKEN file open (%3.3s)", ap.c_str());
      report(__LINE__, text);
      return false;
    }
  }
  if (kind == 1 && g_files.elem == nullptr) {
    g_files.elem = open_src(INIT_DELEM_FDB, ap, ver);
    if (g_files.elem == nullptr) report(__LINE__, "cv_load_token() - Bad ELEMENT file open");
  }
  if (kind == 0 && g_files.dom == nullptr) g_files.dom = open_src(INIT_DDOM_FDB, ap, ver);
  return true;
}

// Every record of the list in key order (key 0: kind, name, byte, value).
void read_tokens(uint8_t kind, const uint8_t* name22, std::vector<CvTokenItem>* tokens) {
  ARB* s = FM_ATTACH(g_files.token, nullptr, com->com_gbl_scope);
  if (s == nullptr) {
    report(__LINE__, "cv_load_token() - Bad attach");
    return;
  }
  uint8_t key[kKeyLen];
  key[0] = kind;
  std::memcpy(key + 1, name22, delem_off::kNameLen);
  uint8_t rec[kDtokenSize];
  s->arb_rec = rec;
  s->arb_rlen = kDtokenSize;
  s->arb_key_no = 0;
  s->arb_key = key;
  s->arb_key_len = uint16_t(kKeyLen);
  s->arb_mod = ARB_KEY_AREA;
  bool ok = fm_start(s);
  s->arb_key = nullptr;
  s->arb_key_len = 0;
  while (ok) {
    s->arb_rec = rec;
    s->arb_rlen = kDtokenSize;
    const uint8_t* r = fm_rdnxt_fast(s, 0);
    if (r == nullptr) break;
    uint16_t len = s->arb_cur_len != 0 ? s->arb_cur_len : kDtokenSize;
    bool mine = len >= kKeyLen && std::memcmp(r, key, kKeyLen) == 0;
    if (len < kKeyLen || (mine && len < kDtokenSize)) {
      // Too short for a whole record: damaged, left out.
      report(__LINE__, "cv_load_token() - Bad TOKEN record length");
      continue;
    }
    if (!mine) break;
    CvTokenItem t;
    t.value = get_le32(r + dtok_off::value);
    std::memcpy(t.text, r + dtok_off::text, kTokTextLen);
    tokens->push_back(t);
  }
  if (!fm_detach(s)) report(__LINE__, "cv_load_token() - Bad detach");
}

// Reads the record whose key 0 starts with key (len bytes) into rec.
bool read_by_key(ARB* arb, uint8_t* rec, uint16_t rlen, const uint8_t* key, size_t at, size_t len) {
  std::memset(rec, ' ', rlen);
  std::memcpy(rec + at, key, len);
  return fm_read_exact(arb, rec, rlen) != 0;
}

void read_stamps(uint8_t kind, const uint8_t* name22, uint8_t* stamps16) {
  if (kind == 0 && g_files.dom != nullptr) {
    uint8_t rec[kDomSize];
    uint8_t key[kKeyLen];
    std::memcpy(key + 1, name22, delem_off::kNameLen);
    key[0] = '0';
    bool found = read_by_key(g_files.dom, rec, kDomSize, key, 0, kKeyLen);
    if (!found) {
      key[0] = '1';
      found = read_by_key(g_files.dom, rec, kDomSize, key, 0, kKeyLen);
    }
    if (found) std::memcpy(stamps16, rec + kDomStamps, 16);
  } else if (kind == 1 && g_files.elem != nullptr) {
    uint8_t rec[kDelemSize];
    if (read_by_key(g_files.elem, rec, kDelemSize, name22, delem_off::name, delem_off::kNameLen))
      std::memcpy(stamps16, rec + kElemStamps, 16);
    else
      report(__LINE__, "cv_load_token() - Bad read on ELEMENT file");
  }
}

}  // namespace

int fm_token_source(const uint8_t* ap3, const uint8_t* ver2, uint8_t kind, const uint8_t* name22,
                    std::vector<CvTokenItem>* tokens, uint8_t* stamps16) {
  std::string ap(reinterpret_cast<const char*>(ap3), 3), ver(reinterpret_cast<const char*>(ver2), 2);
  if (!open_files(ap, ver, kind)) return 0;
  read_tokens(kind, name22, tokens);
  read_stamps(kind, name22, stamps16);
  return 1;
}

void fm_token_install() { cv_set_token_source(fm_token_source); }

void fm_token_close() {
  close_one(&g_files.token);
  close_one(&g_files.elem);
  close_one(&g_files.dom);
  g_files.ap.clear();
  g_files.ver.clear();
}

void fm_token_reset() { g_files = TokenFiles{}; }
