// Record translation and field maps (see fmxlate.h; the request record is
// docs/formats/xlate-record.md, the structure file
// docs/formats/structure-file.md).
#include "filemgr/internal/fmxlate.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

#include "filemgr/internal/fmfi.h"
#include "filemgr/internal/fmint.h"
#include "filemgr/internal/fmrec.h"
#include "filemgr/internal/fmstruct.h"
#include "filemgr/internal/rtmacros.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "foundation/memory.h"
#include "foundation/system.h"
#include "filemgr/internal/ut_struct.h"
#include "filemgr/internal/fmxlate_state.h"

using namespace fmxlate_state;

namespace fmxlate_state {

using namespace xlatefmt;

// Translates text between a base and a derived language, either for one value or for the flagged
// fields of a file record. fm_set_lang stores the two languages on a handle and builds the field
// map that xlate_rec later walks. Both translation paths fill one shared request record, let
// call_xlate run the registered process on it, and copy the result text back. Because that record
// and the flags around it are global, a translation started while another runs returns without
// touching its text. The process is loaded on first need, and the outcome, loaded or missing, is
// kept.
constexpr const char* kModule = KIVO_MODULE;

// The process side, kept for the session.
Proc g_proc = Proc::untried;
bool g_loading = false;         // load_xlate_proc is under way
bool g_running = false;         // a translation runs
FmXlateProc g_xproc{};          // fm_on_xlate_proc
uint8_t* g_rec = nullptr;       // the record "XLATE" of "TRANSLATE FIELD", once loaded
uint8_t g_own[kSize];           // the request record while there is no process
std::FILE* g_log = nullptr;     // KIVO_XLATE_LOG

// Indexed by the request's kind, so the order must follow the kind codes. call_xlate checks the
// kind against 6, the size of this table, before it indexes.
const char* const kKindNames[] = {"*invalid*", "work fld ", "token    ", "record   ", "message  ", "0la msg  "};

bool is_blank3(const char* p) { return p == nullptr || blank(p, 3); }

// Length without trailing blanks; an all-blank text gives 0. Blanks inside the text stay: "AB C  "
// with n = 6 gives 4.
uint32_t trimmed_len(const uint8_t* p, uint32_t n) {
  while (n > 0 && p[n - 1] == ' ') --n;
  return n;
}

// Fills the field with blanks first, so a short value leaves nothing of the previous request
// behind. A longer value is cut at the width, and a null p leaves the field blank.
void put_bytes(uint8_t* rec, size_t off, size_t width, const void* p, size_t n) {
  std::memset(rec + off, ' ', width);
  if (p != nullptr) std::memcpy(rec + off, p, n < width ? n : width);
}

// Source and result both get the value, blank-filled to their width; the
// length word gets the value's length.
void put_value(uint8_t* rec, const uint8_t* value, uint32_t len) {
  if (len > kTextLen) len = kTextLen;
  // The result starts as a copy of the source, so a value comes back unchanged when no process
  // runs or when the process leaves the result alone.
  put_bytes(rec, kSource, kTextLen, value, len);
  put_bytes(rec, kResult, kTextLen, value, len);
  put_le32(rec + kLen, len);
}

// ---------------------------------------------------------------------------
// Field maps

void* map_alloc(FLD_MAP* map, size_t size, const char* label) {
  // A map without a pool of its own allocates from the file manager's pool. Size 0, the index of a
  // map without entries, still asks for one byte.
  void* p = mm_alloc(map->pool != nullptr ? map->pool : fm_pool_id, size == 0 ? 1 : size);
  // Code that fills entries relies on this zeroing: the flag of a field that the callback passes
  // over stays 0.
  std::memset(p, 0, size);
  mm_label(p, "%s", label);
  return p;
}

// The conversion block of an entry, by element type.
void* make_cnv(FLD_MAP* map, const uint8_t* srec, uint8_t type, uint16_t len) {
  using namespace structfmt;
  if (type == kElemDateAj || type == kElemDateAg || type == kElemDateBj || type == kElemDateBg ||
      type == kElemDatePj || type == kElemDatePg) {
    auto* c = static_cast<FLD_DATE_CNV*>(map_alloc(map, sizeof(FLD_DATE_CNV), "fldmap date"));
    new (&c->d) date_desc();
    // The mask is copied into the block because srec is the read buffer, which the next record
    // overwrites. The descriptor then points at this copy, so both live exactly as long as the
    // entry's block.
    std::memcpy(c->mask, srec + kElDateMask, kDateMaskLen);
    c->d.msk = c->mask;
    c->d.msk_len = kDateMaskLen;
    c->d.hi = srec[kElDigits];
    c->d.lo = srec[kElDecimals];
    c->d.type = type;
    c->d.len = len;
    cv_cmpl_date_msk(&c->d);
    return c;
  }
  if (IS_ELEM_NUM(type)) {
    auto* b = static_cast<uint8_t*>(map_alloc(map, 8, "fldmap num"));
    b[4] = uint8_t(len);
    b[5] = srec[kElDecimals];
    return b;
  }
  // Other types, text among them, have no conversion block; free_entries tests for that null.
  return nullptr;
}

void free_entries(FLD_MAP* map) {
  for (FLD_MAP_ENT* e = map->list[0]; e != nullptr;) {
    // The link is read before the entry is freed. Afterwards the map is empty but still allocated:
    // the FLD_MAP block itself stays with the caller, as fm_set_lang shows by releasing it
    // separately.
    FLD_MAP_ENT* next = e->link[1];
    if (e->cnv != nullptr) mm_free(e->cnv);
    mm_free(e);
    e = next;
  }
  map->list[0] = map->list[1] = nullptr;
  if (map->index != nullptr) mm_free(map->index);
  map->index = nullptr;
  map->count = 0;
}

// Reads the next record of a sequential handle into buf: 1, or 0 at the end.
int next_rec(ARB* arb, uint8_t* buf) {
  // Buffer and lengths are set anew before each read. buf must hold kRecLen bytes.
  arb->arb_rec = buf;
  arb->arb_rlen = arb->arb_cur_len = uint16_t(structfmt::kRecLen);
  arb->arb_mod = 0;
  return fm_rdnxt(arb);
}

}  // namespace

// Opens the structure file that belongs to a data file's identity. Without a date both date words
// are all ones, which stands for a date not known yet. The caller owns the returned handle and
// closes it; null means no identity or a failed open.
ARB* get_struct_arb(const PATH* identity, const uint32_t* date) {
  if (identity == nullptr) return nullptr;
  FDB data = fm_fdb;
  data.fdb_path = *identity;
  data.fdb_date[0] = date != nullptr ? date[0] : 0xFFFFFFFFu;
  data.fdb_date[1] = date != nullptr ? date[1] : 0xFFFFFFFFu;
  FDB f;
  struct_fdb(&data, &f);
  f.fdb_acc = 1;
  f.fdb_shr = 15;
  f.fdb_opt = 0;
  if (!fm_open(&f, com->com_scope_lvl)) return nullptr;
  return f.fdb_arb;
}

// Builds one entry per field occurrence, in structure order. The map is set up as empty before the
// open, so after a return of 0 it can still go to fm_free_map. The callback runs once per entry,
// after the entry is complete and linked, and sees the raw element record only during that call.
int fm_bld_map(FLD_MAP* map, const PATH* identity, FldMapFn callback, void*, MmPool* pool) {
  using namespace structfmt;
  map->count = 0;
  map->index = nullptr;
  map->list[0] = map->list[1] = nullptr;
  map->pool = pool;
  map->path = *identity;
  map->word = 0;
  map->xlate_any = 0;
  ARB* arb = get_struct_arb(identity, nullptr);
  if (arb == nullptr) return 0;
  std::vector<uint8_t> rec(kRecLen);
  arb->arb_mod = ARB_FIRST;
  bool more = fm_start(arb) != 0;
  // The header, then the FILE record and N INITIAL records are skipped.
  uint32_t skip = 0;
  // With 3 INITIAL records the skip count is 4: the FILE record and those three.
  if (more && next_rec(arb, rec.data())) skip = get_le32(rec.data() + kHdrInitials) + 1;
  else more = false;
  for (uint32_t i = 0; more && i < skip; ++i) more = next_rec(arb, rec.data()) != 0;
  while (more && next_rec(arb, rec.data())) {
    const uint8_t* r = rec.data();
    uint8_t kind = r[kElKind];
    if (kind >= 2 && kind <= 5) continue;
    uint16_t occurs = get_le16(r + kElOccurs);
    uint16_t len = get_le16(r + kElSize);
    // An occurrence count of 0 or 1 gives one entry. A field at offset 10 with length 4 and 3
    // occurrences gives entries at 10, 14 and 18, numbered consecutively.
    for (uint16_t o = 0; o < (occurs > 1 ? occurs : 1); ++o) {
      auto* e = static_cast<FLD_MAP_ENT*>(map_alloc(map, sizeof(FLD_MAP_ENT), "fldmap entry"));
      e->num = uint16_t(map->count++);
      e->len = len;
      e->type = r[kElType];
      e->off = uint16_t(get_le16(r + kElOffset) + o * len);
      std::memcpy(e->name, r + kElName, 22);
      // A name that uses all 22 characters puts the terminator at index 22, so the name array
      // needs a 23rd byte.
      size_t n = trimmed_len(r + kElName, 22);
      e->name[n] = '\0';
      e->occ = o;
      e->occurs = occurs;
      e->cnv = make_cnv(map, r, e->type, len);
      ut_list_append(map->list, e, &FLD_MAP_ENT::link);
      if (callback != nullptr) callback(e, r, map);
    }
  }
  // The index is made after the loop because its size is the final count. Entry numbers run from 0
  // without gaps, so each slot gets filled.
  map->index = static_cast<FLD_MAP_ENT**>(map_alloc(map, sizeof(FLD_MAP_ENT*) * map->count, "fldmap index"));
  for (FLD_MAP_ENT* e = map->list[0]; e != nullptr; e = e->link[1]) map->index[e->num] = e;
  arb->arb_mod = 0;
  if (!fm_close(arb)) os_fault(kModule, __LINE__, "fm_bld_map() - fm__close failed");
  return 1;
}

void fm_free_map(FLD_MAP* map) {
  if (map != nullptr) free_entries(map);
}

// The callback that fm_set_lang passes to fm_bld_map. It flags text elements marked for
// translation that have no token reference; every occurrence of such an element is flagged, since
// the callback runs for each.
void bld_lang_map_helper(FLD_MAP_ENT* entry, const uint8_t* srec, FLD_MAP*) {
  using namespace structfmt;
  if (entry->type == kElemAlpha && srec[kElXlate] == '1' && get_le16(srec + kElTokenRef) == 0) entry->flag = 1;
}

// ---------------------------------------------------------------------------
// The process side

uint8_t* xlate_request() { return g_rec != nullptr ? g_rec : g_own; }

int load_xlate_proc() {
  // g_loading catches a call that comes back here from inside load or the INIT run, which would
  // otherwise start a second load. A missing process is not looked for again.
  if (g_proc != Proc::untried || g_loading) return g_proc == Proc::loaded;
  g_loading = true;
  uint8_t* rec = g_xproc.load != nullptr ? g_xproc.load() : nullptr;
  if (rec == nullptr) {
    g_proc = Proc::missing;
    g_loading = false;
    return 0;
  }
  // Must precede the INIT call, because xlate_request hands out g_rec only once it is set.
  g_rec = rec;
  g_proc = Proc::loaded;
  std::memset(g_rec, ' ', kSize);
  // The number words need real zeros after the blank fill; four blanks would read as 0x20202020.
  put_le32(g_rec + kLen, 0);
  put_le32(g_rec + kSrcLen, 0);
  put_le32(g_rec + kStatus, 0);
  put_le32(g_rec + kKind, XLATE_KIND_INVALID);
  call_xlate("INIT");
  // The log opens after INIT, so that call is not logged. Once fdopen succeeds the stream owns the
  // descriptor; only when it fails is the descriptor closed here.
  if (const char* path = std::getenv("KIVO_XLATE_LOG"); path != nullptr && *path != '\0') {
    int fd = ss_open_private(path, false);
    if (fd >= 0) g_log = ::fdopen(fd, "w");
    if (fd >= 0 && g_log == nullptr) ::close(fd);
  }
  g_loading = false;
  return 1;
}

// Expects the caller to have filled the languages, value, length and kind. It adds the operation
// and the source length without trailing blanks: "HELLO   " with length 8 gives 5.
void call_xlate(const char* op) {
  uint8_t* rec = xlate_request();
  put_bytes(rec, kOp, 4, op, std::strlen(op));
  uint32_t len = get_le32(rec + kLen);
  if (len > kTextLen) len = kTextLen;
  uint32_t src_len = trimmed_len(rec + kSource, len);
  put_le32(rec + kSrcLen, src_len);
  if (g_log != nullptr) {
    uint32_t kind = get_le32(rec + kKind);
    std::fprintf(g_log, "%s - %s - fld_len = %d, txt_len = %d\n", op,
                 kKindNames[kind < 6 ? kind : XLATE_KIND_INVALID], int(len), int(src_len));
    std::fprintf(g_log, "  %3.3s/%2.2s/%8.8s/%22.22s\n", reinterpret_cast<const char*>(rec + kAp),
                 reinterpret_cast<const char*>(rec + kVer), reinterpret_cast<const char*>(rec + kFile),
                 reinterpret_cast<const char*>(rec + kField));
    ut_hex_dump(g_log, rec + kInfo, kInfoLen);
    std::fprintf(g_log, "  Base = %3.3s, Derived = %3.3s\n", reinterpret_cast<const char*>(rec + kBase),
                 reinterpret_cast<const char*>(rec + kDerived));
    std::fprintf(g_log, "  Source = %*.*s\n", int(src_len), int(src_len), reinterpret_cast<const char*>(rec + kSource));
  }
  if (g_rec != nullptr && g_xproc.run != nullptr) g_xproc.run();
  if (g_log != nullptr) {
    uint32_t rl = trimmed_len(rec + kResult, len);
    std::fprintf(g_log, "  Result = %*.*s\n", int(rl), int(rl), reinterpret_cast<const char*>(rec + kResult));
    std::fprintf(g_log, "  status = %d\n", int(get_le32(rec + kStatus)));
    std::fflush(g_log);
  }
  // The case-changing languages are applied last and work from the source, so they replace what
  // the process returned. The log above shows the result before this step.
  char base[3], derived[3];
  std::memcpy(base, rec + kBase, 3);
  std::memcpy(derived, rec + kDerived, 3);
  fake_translate(base, derived);
}

void fake_translate(const char*, const char* derived) {
  enum { none, swap, upper, lower } mode = none;
  if (derived == nullptr) return;
  if (std::memcmp(derived, "SWP", 3) == 0) mode = swap;
  else if (std::memcmp(derived, "UPC", 3) == 0) mode = upper;
  else if (std::memcmp(derived, "LWC", 3) == 0) mode = lower;
  if (mode == none) return;
  uint8_t* rec = xlate_request();
  uint32_t n = get_le32(rec + kSrcLen);
  if (n > kTextLen) n = kTextLen;
  for (uint32_t i = 0; i < n; ++i) {
    int c = rec[kSource + i];
    // The else-if makes each letter change at most once: under SWP "aB1" becomes "Ab1". Bytes past
    // the trimmed source length keep what the result held.
    if (mode == upper || (mode == swap && std::islower(c))) c = std::toupper(c);
    else if (mode == lower || (mode == swap && std::isupper(c))) c = std::tolower(c);
    rec[kResult + i] = uint8_t(c);
  }
}

// ---------------------------------------------------------------------------
// Translation of values and records

int fm_xlate_fld_ex(const char* base, const char* derived, uint8_t* text, uint32_t length, const char* ap,
                    const char* ver, const char* field, const char* op, uint32_t kind, const uint8_t* info,
                    uint32_t info_len) {
  // Blank or equal languages and a nested call leave the text as it is. The return value is 1 on
  // every path, so it does not tell whether anything was translated.
  if (g_running || is_blank3(base) || is_blank3(derived) || std::memcmp(base, derived, 3) == 0) return 1;
  if (text == nullptr) return 1;
  g_running = true;
  // Loading runs the process's start, which may reach this text's buffer.
  std::vector<uint8_t> value(text, text + length);
  if (g_proc == Proc::untried) load_xlate_proc();
  uint8_t* rec = xlate_request();
  put_bytes(rec, kField, 22, field, field != nullptr ? std::strlen(field) : 0);
  put_bytes(rec, kAp, 3, ap, ap != nullptr ? std::strlen(ap) : 0);
  put_bytes(rec, kVer, 2, ver, ver != nullptr ? std::strlen(ver) : 0);
  put_bytes(rec, kFile, 8, nullptr, 0);
  put_le32(rec + kKind, kind);
  std::memcpy(rec + kBase, base, 3);
  std::memcpy(rec + kDerived, derived, 3);
  put_bytes(rec, kInfo, kInfoLen, info, info != nullptr ? info_len : 0);
  put_value(rec, value.data(), length);
  call_xlate(op);
  // Only the first kTextLen bytes of a longer text are translated; the rest stays untouched.
  std::memcpy(text, rec + kResult, length < kTextLen ? length : kTextLen);
  g_running = false;
  return 1;
}

int fm_xlate_fld(const char* base, const char* derived, uint8_t* text, uint32_t length, const char* ap,
                 const char* ver, const char* field, const char* op, uint32_t kind) {
  return fm_xlate_fld_ex(base, derived, text, length, ap, ver, field, op, kind, nullptr, 0);
}

namespace fmxlate_state {
// The record's primary key (its first key) in concatenated form.
void put_primary_key(uint8_t* rec, const ARB* arb, const PFB* pfb) {
  // Blanked first, so a file without keys, or with a key too long for the buffer, sends blank
  // information.
  std::memset(rec + kInfo, ' ', kInfoLen);
  if (pfb->pfb_pkb == nullptr || pfb->pfb_pkb->nkey == 0) return;
  const PKB_KEY& k = pfb->pfb_pkb->key[0];
  uint8_t key[256 * 8];
  size_t total = 0;
  for (uint32_t i = 0; i < k.nseg; ++i) total += k.seg[i].len;
  // Checked before fm_cpy writes the segments one after another into key.
  if (total > sizeof key) return;
  CMP_REQ q{key, arb->arb_rec, 1, 0, 0, uint8_t(k.nseg), k.seg};
  fm_cpy(&q);
  std::memcpy(rec + kInfo, key, total < kInfoLen ? total : kInfoLen);
}

// One flagged field of the handle's record.
void xlate_fld(const FLD_MAP_ENT* e, ARB* arb, const PFB* pfb, const char* op) {
  uint8_t* rec = xlate_request();
  uint32_t off = e->off, flen = e->len;
  // A field that starts past the record is skipped, and one that runs over its end is shortened.
  if (off >= arb->arb_rlen) return;
  if (off + flen > arb->arb_rlen) flen = arb->arb_rlen - off;
  if (flen > kTextLen) flen = kTextLen;
  // A variable-length record may end inside the field: only what is stored.
  bool cut = pfb->pfb_var && arb->arb_cur_len != 0 && arb->arb_cur_len < off + flen;
  uint32_t len = flen;
  if (cut) {
    if (arb->arb_cur_len <= off) return;
    // With the field at offset 100, length 30, and 110 bytes stored, only 10 bytes are sent.
    len = arb->arb_cur_len - off;
  }
  put_bytes(rec, kField, 22, e->name, std::strlen(e->name));
  put_value(rec, arb->arb_rec + off, len);
  call_xlate(op);
  // The full field length is copied, not just the part sent, because a translation may be longer
  // than its source. The stored length is then set to the end of the trimmed result: 14 characters
  // at offset 100 give 114.
  std::memcpy(arb->arb_rec + off, rec + kResult, flen);
  if (cut) arb->arb_cur_len = uint16_t(off + trimmed_len(rec + kResult, flen));
}
}  // namespace

// Decides from the handle and the map alone, so a record that needs no translation never causes
// the process to be loaded.
bool xlate_wanted(const ARB* arb, const STRM* strm) {
  if (arb == nullptr || strm == nullptr || g_running) return false;
  const auto* map = static_cast<const FLD_MAP*>(strm_pfb(strm)->pfb_fldmap);
  if (map == nullptr || !map->xlate_any) return false;
  const char* base = arb->arb_base_lang;
  const char* derived = arb->arb_lang;
  static const char kZero[3] = {0, 0, 0};
  return !is_blank3(base) && !is_blank3(derived) && std::memcmp(derived, kZero, 3) != 0 &&
         std::memcmp(base, derived, 3) != 0;
}

int xlate_rec(ARB* arb, STRM* strm, const char* op) {
  if (!xlate_wanted(arb, strm)) return 1;
  const PFB* pfb = strm_pfb(strm);
  const auto* map = static_cast<const FLD_MAP*>(pfb->pfb_fldmap);
  const char* base = arb->arb_base_lang;
  const char* derived = arb->arb_lang;
  g_running = true;
  if (g_proc == Proc::untried) load_xlate_proc();
  uint8_t* rec = xlate_request();
  const PATH& p = strm->strm_lfb->lfb_lfn->lfn_path;
  // Design files carry the application they describe in the source fields, and the request names
  // that one.
  bool design = std::memcmp(p.path_ap, "0AD", 3) == 0;
  std::memcpy(rec + kBase, base, 3);
  std::memcpy(rec + kDerived, derived, 3);
  std::memcpy(rec + kFile, p.path_nam, 8);
  std::memcpy(rec + kAp, design ? p.path_src_ap : p.path_ap, 3);
  std::memcpy(rec + kVer, design ? p.path_src_ver : p.path_ver, 2);
  put_le32(rec + kKind, XLATE_KIND_RECORD);
  // Taken before any field is translated, so the process sees the key with its untranslated values
  // even when a key field is itself flagged. These shared parts are filled once; xlate_fld sets
  // only the field name and value.
  put_primary_key(rec, arb, pfb);
  for (const FLD_MAP_ENT* e = map->list[0]; e != nullptr; e = e->link[1])
    if (e->flag) xlate_fld(e, arb, pfb, op);
  g_running = false;
  return 1;
}

int fm_set_lang(ARB* arb, const char* base, const char* derived) {
  if (arb == nullptr) return 1;
  // The languages are stored before any test, so a handle can also be switched back to equal
  // languages, which turns translation off in xlate_wanted. Both pointers must give at least 3
  // bytes.
  std::memcpy(arb->arb_base_lang, base, 3);
  std::memcpy(arb->arb_lang, derived, 3);
  STRM* strm = arb_strm(arb);
  if (strm == nullptr || std::memcmp(base, derived, 3) == 0 || is_blank3(base) || is_blank3(derived)) return 1;
  PFB* pfb = strm_pfb(strm);
  // The map hangs on the file's block and does not depend on the languages, so one build serves
  // later language changes.
  if (pfb->pfb_fldmap != nullptr) return 1;
  auto* map = fm_new<FLD_MAP>("fldmap");
  const PATH& p = strm->strm_lfb->lfb_lfn->lfn_path;
  if (!fm_bld_map(map, &p, bld_lang_map_helper, nullptr, nullptr)) {
    // Without a readable structure file the handle simply stays untranslated, and the next call
    // tries the build again.
    fm_free_map(map);
    fm_release(map);
    return 1;
  }
  // A map with no flagged field is kept too: it spares a rebuild, and xlate_wanted rejects it by
  // this one flag.
  for (const FLD_MAP_ENT* e = map->list[0]; e != nullptr; e = e->link[1])
    if (e->flag) map->xlate_any = 1;
  pfb->pfb_fldmap = map;
  return 1;
}

// Register before the first translation: load is consulted only while no attempt has been made, so
// a process registered after a failed attempt is not loaded.
void fm_on_xlate_proc(const FmXlateProc& proc) { g_xproc = proc; }
