// Work-file descriptors of the window manager (wm1_files.h).
#include "screen/internal/wm1_files.h"

#include <cstring>

#include "filemgr/filemgr.h"
#include "screen/internal/wm1_fmt.h"

namespace wm {

namespace {

// A key of 32-bit binary segments at the given offsets.
SDB* bin_key(KDB* kdb, uint8_t no, uint8_t ord, uint8_t flg, SDB* sdb, std::initializer_list<uint16_t> offs) {
  uint8_t n = 0;
  for (uint16_t off : offs) init_sdb_func(&sdb[n++], 0, off, 4, SDB_BINARY, ' ');  // the key's order
  INIT_KDB(kdb, no, ord, flg, sdb, n);
  // Points at the first unused segment, so the next key can go on in the same array.
  return sdb + n;
}

// Sets what the work files have in common: kept in memory, a unique "WM" path made with `code`,
// and the same access and sharing. `hint` becomes the size that `wm_create_work` passes on
// creation.
void work_fdb(FDB* fdb, const char* code, uint16_t rlen, uint8_t var, KDB* kdb, uint8_t nkey, uint32_t hint) {
  INIT_FDB(fdb, FI_KIND_MEM, rlen, var, kdb, nkey);
  INIT_UNIQUE_PATH(fdb, "WM", code, PATH_TYPE_DATA);
  fdb->fdb_size = hint;
  fdb->fdb_acc = kWorkAccess;
  fdb->fdb_shr = kWorkShare;
}

// Region, row and column ascending (key 0) and, with `desc`, descending (key 1).
void region_keys(KDB* kdb, SDB* sdb, bool desc) {
  // Uses three segments, or six with `desc`, where the second key starts at the returned `s`.
  SDB* s = bin_key(&kdb[0], 0, '+', 0, sdb, {chr_off::region, chr_off::row, chr_off::col});
  if (desc) bin_key(&kdb[1], 1, '-', 0, s, {chr_off::region, chr_off::row, chr_off::col});
}

}  // namespace

// Fills three keys and nine segments. Key 1 groups rectangles by what obscures them, so the
// visible ones (0) come together in top, left order; key 2 does the same by the bottom right
// corner.
void INIT_RECT_KDB(KDB* kdb, SDB* sdb) {
  SDB* s = bin_key(&kdb[0], 0, '+', 0, sdb, {rect_off::owner, rect_off::top, rect_off::left});
  s = bin_key(&kdb[1], 1, '+', KDB_DUP, s, {rect_off::obscured, rect_off::top, rect_off::left});
  bin_key(&kdb[2], 2, '+', KDB_DUP, s, {rect_off::obscured, rect_off::bottom, rect_off::right});
}

void INIT_RECT_FDB(FDB* fdb, KDB* kdb, SDB* sdb) {
  INIT_RECT_KDB(kdb, sdb);
  work_fdb(fdb, kCodeRect, kRectSize, 0, kdb, 3, 40);
}

void INIT_TRECT_FDB(FDB* fdb, KDB* kdb, SDB* sdb) {
  bin_key(kdb, 0, '+', 0, sdb, {trect_off::scr_bottom, trect_off::scr_right});
  work_fdb(fdb, kCodeTrect, kTrectSize, 0, kdb, 1, 40);
}

void INIT_TKEYMAP_FDB(FDB* fdb, KDB* kdb, SDB* sdb) {
  // Set up directly because `bin_key` makes only 4-byte binary segments.
  init_sdb_func(sdb, 0, keymap_off::name, 10, SDB_TEXT, ' ');
  INIT_KDB(kdb, 0, '+', 0, sdb, 1);
  work_fdb(fdb, kCodeKeymap, kKeymapRecSize, 0, kdb, 1, 40);
}

void INIT_TITM_FDB(FDB* fdb, KDB* kdb, SDB* sdb) {
  region_keys(kdb, sdb, false);
  // Item records vary in length, so the size given is the maximum.
  work_fdb(fdb, kCodeItem, uint16_t(kTitmMax), 1, kdb, 1, 50);
}

void INIT_TCHR_FDB(FDB* fdb, KDB* kdb, SDB* sdb) {
  region_keys(kdb, sdb, true);
  work_fdb(fdb, kCodeChr, kChrSize, 0, kdb, 2, 50);
}

void INIT_TWDGT_FDB(FDB* fdb, KDB* kdb, SDB* sdb) {
  SDB* s = bin_key(&kdb[0], 0, '+', 0, sdb, {wdgt_off::region, wdgt_off::row, wdgt_off::col});
  bin_key(&kdb[1], 1, '-', 0, s, {wdgt_off::region, wdgt_off::row, wdgt_off::col});
  work_fdb(fdb, kCodeWdgt, kWdgtSize, 0, kdb, 2, 5);
}

void INIT_WM_LINE_FDB(FDB* fdb, const char* code) {
  // The second character of `code` picks the record size, so the code can't be empty. These files
  // have no keys.
  const bool items = code[1] == 'I';
  work_fdb(fdb, code, uint16_t(items ? kItemSize : kChrSize), 0, nullptr, 0, 10);
}

void INIT_MSG_WDGT_FDB(FDB* fdb, KDB* kdb, SDB* sdb) {
  em_cwdgt_fdb(fdb, kdb, sdb);
  // From here on the path, size and access replace whatever `em_cwdgt_fdb` set, so this has to
  // follow it.
  INIT_UNIQUE_PATH(fdb, "WM", kCodeMsgWdgt, PATH_TYPE_DATA);
  fdb->fdb_size = 10;
  fdb->fdb_acc = kWorkAccess;
  fdb->fdb_shr = kWorkShare;
}

ARB* wm_create_work(void (*init)(FDB*, KDB*, SDB*), uint32_t scope, const char* fail) {
  // These arrays must hold the largest `init` passed in; `INIT_RECT_FDB` needs three keys and nine
  // segments. They end with the call, and only the open file's ARB is returned.
  KDB k[kWmMaxKeys];
  SDB s[kWmMaxSegs];
  FDB f;
  init(&f, k, s);
  if (!FM_CREATE(&f, scope, f.fdb_size, FI_OPT_LEAVE_OPEN, kWorkAccess, kWorkShare)) checkstat(f.fdb_stat, fail, KIVO_MODULE);
  return f.fdb_arb;
}

// Sets each request field anew, so no key or modifier from an earlier operation carries over.
// `arb_rec` points at the caller's buffer, which must hold at least `len` bytes.
int wm_rec_op(int (*op)(ARB*), ARB* a, uint8_t* rec, uint16_t len, uint8_t key, uint32_t mod) {
  a->arb_rec = rec;
  a->arb_rlen = a->arb_cur_len = len;
  a->arb_key_no = key;
  a->arb_key = nullptr;
  a->arb_key_len = 0;
  a->arb_mod = mod;
  return op(a);
}

}  // namespace wm
