// Prototype records and the record cache (fmproto.h).
//
// Invariants:
// - A prototype lives in PROTO while its use count is above 0; every user
//   of one file and kind holds the same pointer. A dropped one (its file's
//   INITIAL records written anew) is out of PROTO, marked in its kind
//   byte, and lives on with its users' count alone.
// - fm_dinit_arb stays open on the INITIAL file of the application and
//   version last asked for.
// - Failures of the file manager's own PROTO file are fatal (checkstat);
//   failures of the INITIAL file come back through the FDB's status.
// - The record cache is consulted only for reads by key without hold: a
//   hold must be taken on the file itself.
#include "filemgr/internal/fmproto.h"

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

#include "filemgr/internal/fmfi.h"
#include "filemgr/internal/fmint.h"
#include "filemgr/internal/fmrec.h"
#include "filemgr/internal/fmstruct.h"
#include "filemgr/internal/rtmacros.h"
#include "filemgr/internal/sysfdb.h"
#include "filemgr/internal/ut_struct.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "filemgr/internal/fmproto_state.h"

using namespace fmproto_state;

namespace fmproto_state {
// PROTO header fields.
enum : int { P_AP = 0, P_VER = 3, P_NAM = 5, P_KIND = 13, P_RLEN = 14, P_USES = 16 };
// INITIAL records: key {file name 8, kind 1, u32 sequence}, then the piece.
constexpr int kInitKey = 13;
constexpr size_t kInitPiece = 1000;  // the most of a prototype one record holds
constexpr uint16_t kInitRlen = 1013;

// Set in P_KIND of a dropped copy: out of PROTO, held only by its users.
constexpr uint8_t kDropped = 0x80;

int allow_zero = -1;  // KIVO_ALLOW_OPT_ZERO, noted at the first call

[[noreturn]] void proto_fatal(uint32_t stat, const char* text, int line = __builtin_LINE()) {
  checkstat(stat, text, KIVO_MODULE, line);
}

// Reads the PROTO record of a key (kProtoKey bytes) without copy; the
// record or null.
uint8_t* proto_find(const uint8_t* key, uint32_t extra) {
  uint8_t probe[kProtoHeader] = {};
  std::memcpy(probe, key, kProtoKey);
  ARB* a = fm_proto_arb;
  a->arb_rec = probe;
  a->arb_rlen = kProtoHeader;
  a->arb_key_no = 0;
  a->arb_partial = nullptr;
  a->arb_mod = ARB_EXACT | ARB_NO_COPY | extra;
  return fm_read(a) ? a->arb_rec : nullptr;
}

// Opens the INITIAL file of the FDB's application and version on
// fm_dinit_arb (closing one of another application or version first).
int open_dinit(FDB* fdb) {
  const PATH& p = fdb->fdb_path;
  if (fm_dinit_arb != nullptr) {
    const PATH* open = fm_path(fm_dinit_arb);
    if (open != nullptr && std::memcmp(open->path_src_ap, p.path_ap, 3) == 0 &&
        std::memcmp(open->path_src_ver, p.path_ver, 2) == 0)
      return 1;
    fm_dinit_arb->arb_mod = 0;
    if (!fm_close(fm_dinit_arb)) proto_fatal(fm_dinit_arb->arb_stat, "close failed");
    fm_dinit_arb = nullptr;
  }
  FDB f;
  KDB k[2];
  SDB s[4];
  char ap[4] = {p.path_ap[0], p.path_ap[1], p.path_ap[2], 0};
  char ver[3] = {p.path_ver[0], p.path_ver[1], 0};
  INIT_DINIT_FDB(&f, k, s, ap, ver);
  uint32_t opt = IS_ZUV_AP(ap) || allow_zero == 0 ? 0x80 : 0;
  if (!fm_open_sys(&f, opt, 1, 15)) {
    fdb->fdb_stat = f.fdb_stat;
    fdb->fdb_err2 = f.fdb_err2;
    return 0;
  }
  fm_dinit_arb = f.fdb_arb;
  return 1;
}

// Assembles the prototype from the INITIAL records into a new PROTO block;
// null with the FDB's status set.
uint8_t* assemble(FDB* fdb, const uint8_t* key, uint8_t kind) {
  ARB* a = fm_dinit_arb;
  uint8_t probe[kInitRlen] = {};
  std::memcpy(probe, fdb->fdb_path.path_nam, 8);
  probe[8] = kind;
  a->arb_rec = probe;
  a->arb_rlen = kInitRlen;
  a->arb_key_no = 0;
  a->arb_partial = probe + 8;
  a->arb_mod = ARB_EXACT | ARB_NO_COPY;
  int ok = fm_read(a);
  a->arb_partial = nullptr;
  if (!ok) {
    fdb->fdb_stat = a->arb_stat;
    fdb->fdb_err2 = a->arb_err2;
    return nullptr;
  }
  uint16_t rlen = fdb->fdb_rlen;
  auto* block = static_cast<uint8_t*>(fm_zalloc(size_t(kProtoHeader) + rlen, "proto"));
  std::memcpy(block, key, kProtoKey);
  put_le16(block + P_USES, 1);
  uint32_t have = 0;
  for (;;) {
    uint32_t piece = a->arb_cur_len > kInitKey ? a->arb_cur_len - kInitKey : 0;
    if (have + piece > rlen) break;
    std::memcpy(block + kProtoHeader + have, a->arb_rec + kInitKey, piece);
    have += piece;
    a->arb_rec = probe;
    a->arb_rlen = kInitRlen;
    a->arb_mod = ARB_NO_COPY;
    if (!fm_rdnxt(a) || std::memcmp(a->arb_rec, fdb->fdb_path.path_nam, 8) != 0 || a->arb_rec[8] != kind) break;
  }
  if (have != rlen) {
    fm_release(static_cast<void*>(block));
    fdb->fdb_stat = FI_PROTO_ERR;
    return nullptr;
  }
  return block;
}
}  // namespace

uint8_t* fm_cache(FDB* fdb, uint8_t kind) {
  if (fm_proto_arb == nullptr) return nullptr;
  if (allow_zero < 0) allow_zero = std::getenv("KIVO_ALLOW_OPT_ZERO") != nullptr ? 1 : 0;
  if (fdb->fdb_opt & FI_OPT_UNIQUE) {
    fdb->fdb_stat = 0;
    return nullptr;
  }
  // Each definition of the file (its record length) has a prototype of its
  // own: one of another length is never handed out, nor hides this one.
  uint8_t key[kProtoKey];
  std::memcpy(key + P_AP, fdb->fdb_path.path_ap, 3);
  std::memcpy(key + P_VER, fdb->fdb_path.path_ver, 2);
  std::memcpy(key + P_NAM, fdb->fdb_path.path_nam, 8);
  key[P_KIND] = kind;
  put_le16(key + P_RLEN, fdb->fdb_rlen);
  if (uint8_t* p = proto_find(key, 0)) {
    put_le16(p + P_USES, uint16_t(get_le16(p + P_USES) + 1));
    return p + kProtoHeader;
  }
  if (!open_dinit(fdb)) return nullptr;
  uint8_t* block = assemble(fdb, key, kind);
  if (block == nullptr) return nullptr;
  ARB* a = fm_proto_arb;
  a->arb_rec = block;
  a->arb_rlen = kProtoHeader;
  a->arb_cur_len = kProtoHeader;
  a->arb_mod = ARB_NO_COPY;
  if (!fm_write(a)) proto_fatal(a->arb_stat, "write failed");
  return block + kProtoHeader;
}

uint8_t* fm_struct_proto(FDB* fdb, uint8_t kind) {
  const uint32_t st = fdb->fdb_stat, e2 = fdb->fdb_err2;
  FDB sf;
  struct_fdb(fdb, &sf);
  sf.fdb_opt = FI_OPT_NO_DICT | FI_OPT_NO_SYSDIR;
  sf.fdb_acc = 1;
  sf.fdb_shr = 15;
  const int opened = fm_open(&sf, com->com_gbl_scope);
  fdb->fdb_stat = st;
  fdb->fdb_err2 = e2;
  if (!opened) return nullptr;
  // Record 0 counts the INITIAL records, which follow the FILE record.
  const uint16_t rlen = fdb->fdb_rlen;
  auto* block = static_cast<uint8_t*>(fm_zalloc(size_t(kProtoHeader) + rlen, "proto"));
  block[P_KIND] = uint8_t(kind | kDropped);
  put_le16(block + P_RLEN, rlen);
  put_le16(block + P_USES, 1);
  std::vector<uint8_t> rec(structfmt::kRecLen);
  ARB* a = sf.fdb_arb;
  uint64_t initials = 0, at = 0;
  size_t have = 0;
  a->arb_key_no = 0;
  a->arb_mod = ARB_FIRST;
  bool more = fm_start(a) != 0;
  for (; more && at < 2 + initials && have < rlen; ++at) {
    std::fill(rec.begin(), rec.end(), 0);
    a->arb_rec = rec.data();
    a->arb_rlen = uint16_t(rec.size());
    a->arb_mod = 0;
    if (!fm_rdnxt(a)) break;
    if (at == 0) initials = get_le32(rec.data() + structfmt::kHdrInitials);
    if (at < 2 || rec[8] != kind) continue;
    const size_t n = std::min<size_t>(rlen - have, kInitPiece);
    std::memcpy(block + kProtoHeader + have, rec.data() + kInitKey, n);
    have += n;
  }
  a->arb_mod = 0;
  fm_close(a);
  if (have == rlen) return block + kProtoHeader;
  fm_release(static_cast<void*>(block));
  return nullptr;
}

uint16_t fm_proto_len(const uint8_t* proto) { return get_le16(proto - kProtoHeader + P_RLEN); }

void fm_uncache(uint8_t* proto) {
  if (proto == nullptr) return;
  uint8_t* block = proto - kProtoHeader;
  if (block[P_KIND] & kDropped) {
    const uint16_t uses = get_le16(block + P_USES);
    if (uses > 1) {
      put_le16(block + P_USES, uint16_t(uses - 1));
      return;
    }
    fm_release(static_cast<void*>(block));
    return;
  }
  uint8_t* p = proto_find(block, ARB_HOLD);
  if (p == nullptr) proto_fatal(fm_proto_arb->arb_stat, "fm_uncache() - read failed");
  uint16_t uses = get_le16(p + P_USES);
  if (uses > 1) {
    put_le16(p + P_USES, uint16_t(uses - 1));
    fm_release(fm_proto_arb);
    return;
  }
  fm_proto_arb->arb_mod = ARB_NO_COPY;
  if (!fm_del(fm_proto_arb)) proto_fatal(fm_proto_arb->arb_stat, "fm_uncache() - delete failed");
  fm_release(static_cast<void*>(block));
}

void fm_proto_drop(const char* ap3, const char* name8) {
  if (fm_proto_arb == nullptr) return;
  // The keys first, then the deletes: a delete never moves the walk.
  std::vector<uint8_t*> found;
  ARB* a = fm_proto_arb;
  uint8_t probe[kProtoHeader] = {};
  a->arb_rec = probe;
  a->arb_rlen = kProtoHeader;
  a->arb_key_no = 0;
  a->arb_partial = nullptr;
  a->arb_mod = ARB_FIRST;
  if (fm_start(a)) {
    for (;;) {
      a->arb_rec = probe;
      a->arb_rlen = kProtoHeader;
      a->arb_mod = ARB_NO_COPY;
      if (!fm_rdnxt(a)) break;
      if (std::memcmp(a->arb_rec + P_AP, ap3, 3) == 0 && std::memcmp(a->arb_rec + P_NAM, name8, 8) == 0)
        found.push_back(a->arb_rec);
    }
  }
  a->arb_mod = 0;
  for (uint8_t* block : found) {
    if (proto_find(block, ARB_HOLD) == nullptr) proto_fatal(a->arb_stat, "fm_proto_drop() - read failed");
    a->arb_mod = ARB_NO_COPY;
    if (!fm_del(a)) proto_fatal(a->arb_stat, "fm_proto_drop() - delete failed");
    block[P_KIND] |= kDropped;
  }
}

// ---------------------------------------------------------------------------
// Record cache

namespace fmproto_state {
// The key length a read asks for: the key area's, the partial length, or
// the whole key.
bool whole_key_read(const ARB* arb, const PFB* pfb) {
  if (arb->arb_key_no >= pfb->pfb_kmap_len || pfb->pfb_kmap[arb->arb_key_no] == 0xFF) return false;
  const KDB& k = pfb->pfb_kdb[pfb->pfb_kmap[arb->arb_key_no]];
  if (k.kdb_flg & KDB_DUP) return false;
  if (arb->arb_partial != nullptr) return false;
  return !(arb->arb_mod & ARB_KEY_AREA) || arb->arb_key_len == k.kdb_len;
}

// Points the cache handle at the caller's buffers and key.
void mirror(ARB* c, const ARB* arb, uint32_t mod) {
  c->arb_rec = arb->arb_rec;
  c->arb_rlen = arb->arb_rlen;
  c->arb_key_no = arb->arb_key_no;
  c->arb_key = arb->arb_key;
  c->arb_key_len = arb->arb_key_len;
  c->arb_partial = arb->arb_partial;
  c->arb_cur_len = 0;
  c->arb_mod = mod;
}

void position_cache(ARB* arb, STRM* s, bool fwd) {
  cache_load(arb, s, 1);
  ARB* c = strm_pfb(s)->pfb_cache_arb;
  if (c == nullptr) return;
  uint32_t mod = arb->arb_mod & (fwd ? ARB_CACHE_START : ARB_CACHE_END);
  mirror(c, arb, mod);
  int ok = fwd ? fm_start(c) : fm_end(c);
  c->arb_partial = nullptr;
  if (!ok) {
    arb->arb_stat = c->arb_stat;
    arb->arb_err2 = c->arb_err2;
  }
}
}  // namespace

void cache_load(ARB* arb, STRM* s, int force) {
  PFB* pfb = strm_pfb(s);
  ARB* c = pfb->pfb_cache_arb;
  if (c == nullptr || pfb->pfb_cache_state == 1) return;
  if (!force && (arb->arb_mod & ARB_EXACT) && whole_key_read(arb, pfb)) return;
  uint8_t* rec = arb->arb_rec;
  uint16_t rlen = arb->arb_rlen;
  uint32_t mod = arb->arb_mod;
  FSCB* chain = arb->arb_sarb->sarb_fscb;
  arb->arb_sarb->sarb_fscb = nullptr;
  pfb->pfb_cache_state = 1;
  pfb->pfb_cache_arb = nullptr;
  arb->arb_mod = ARB_FIRST;
  if (fm_start(arb)) {
    for (;;) {
      arb->arb_mod = ARB_NO_COPY | ARB_DRV_40000;
      if (!fm_rdnxt(arb)) break;
      c->arb_rec = arb->arb_rec;
      c->arb_rlen = arb->arb_rlen;
      c->arb_cur_len = arb->arb_cur_len;
      c->arb_mod = 0;
      if (!fm_write(c) && c->arb_stat != FI_DUP_KEY) pfb->pfb_cache_state = 2;
    }
  }
  pfb->pfb_cache_arb = c;
  arb->arb_sarb->sarb_fscb = chain;
  arb->arb_rec = rec;
  arb->arb_rlen = rlen;
  arb->arb_mod = mod;
}

int cache_read(ARB* arb, STRM* s) {
  PFB* pfb = strm_pfb(s);
  if (pfb->pfb_cache_arb == nullptr || (arb->arb_mod & (ARB_HOLD | ARB_REC_ID))) return 0;
  cache_load(arb, s, 0);
  ARB* c = pfb->pfb_cache_arb;
  if (c == nullptr) return 0;
  uint32_t st = arb->arb_stat;
  mirror(c, arb, arb->arb_mod & ARB_KEY_REQUEST);
  int ok = fm_read(c);
  c->arb_partial = nullptr;
  if (!ok) {
    arb->arb_stat = st;
    return 0;
  }
  if (c->arb_rec != arb->arb_rec) std::memcpy(arb->arb_rec, c->arb_rec, c->arb_rlen < arb->arb_rlen ? c->arb_rlen : arb->arb_rlen);
  arb->arb_cur_len = c->arb_cur_len;
  return 1;
}

void cache_write(ARB* arb, STRM* s) {
  PFB* pfb = strm_pfb(s);
  ARB* c = pfb->pfb_cache_arb;
  if (c == nullptr || (arb->arb_mod & ARB_NO_COPY)) return;
  mirror(c, arb, 0);
  c->arb_cur_len = arb->arb_cur_len;
  fm_write(c);
  if (pfb->pfb_cache_state != 1) pfb->pfb_cache_state = 2;
}

void cache_start(ARB* arb, STRM* s) { position_cache(arb, s, true); }
void cache_end(ARB* arb, STRM* s) { position_cache(arb, s, false); }
