// The comparison of a file's stored definition with the dictionary's, and
// the change records it writes (db.h).
//
// What holds:
// - The comparison reads only, but for the design files of "0AD", whose
//   STRUCT file takes the dictionary's structure date as soon as the dates
//   are found to differ.
// - Change records are numbered from 0 in the order the steps find them:
//   file, initial values, elements new against old, deleted elements,
//   group keys.
#include <cstring>
#include <vector>

#include "dictionary/internal/db.h"
#include "dictionary/internal/dd1.h"
#include "dictionary/internal/ddio.h"
#include "dictionary/internal/ddstruct.h"
#include "dictionary/internal/ddupd.h"
#include "dictionary/internal/drecord.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/foundation.h"

namespace {

namespace de = delem_off;

// FILE record fields the comparison reads.
namespace fi {
inline constexpr size_t org = 13;
inline constexpr size_t var = 18;
inline constexpr size_t rec_comp = 19;
inline constexpr size_t pkey_comp = 20;
inline constexpr size_t akey_comp = 21;
inline constexpr size_t rec_len = 98;     // u16
inline constexpr size_t stamp = 124;      // u32 x 2: compile stamp
inline constexpr size_t key_count = 180;  // u8
inline constexpr size_t key_segs = 181;   // u8 per key
inline constexpr size_t key_size = 198;   // u16 per key
inline constexpr size_t key_elem = 232;   // u32 per key: the key field's sequence
}  // namespace fi
// Each per-key array in the FILE record has 17 slots: key_segs runs from 181 to 197, key_size
// starts at 198 and takes 17 * 2 bytes, and key_elem follows at 232.
constexpr int kKeyIndexes = 17;
constexpr uint8_t kOrgOneRecord = 1;
constexpr uint8_t kOrgSequential = 2;

// ELEMENT record fields beside those of delem.h.
constexpr size_t kElSeq = 64;     // u32 sequence (key 2, after the file name)
constexpr size_t kElStamp = 68;   // u32 x 2: identity stamp (key 4)
constexpr size_t kElCmpl = 84;    // u32 x 2: compile stamp
constexpr size_t kElKeyNo = 190;
constexpr size_t kElKeyOrd = 191;
constexpr size_t kElDups = 192;
constexpr uint8_t kElByName = 0;
constexpr uint8_t kElByFile = 2;
constexpr uint8_t kElByStamp = 4;
// Value of key_pos in an element that is part of no key.
constexpr uint8_t kNotKey = 255;
constexpr uint8_t kPlain = 1;
constexpr uint8_t kGroup = 2;

constexpr const char* kModule = "DB";

using Rec = std::vector<uint8_t>;

// Dates are left out because element() compares their digits but not their sign.
bool is_numeric(uint8_t t) { return t == kElemBinary || t == kElemPacked || t == kElemPackedV; }
// An element by name or by identity stamp; empty when there is none.
Rec elem_by(ARB* a, uint8_t key_no, const uint8_t* from) {
  // `from` is a whole ELEMENT record that supplies the key bytes. Whatever key number is not
  // kElByName is looked up by stamp, so kElByFile must not be passed here.
  return key_no == kElByName ? db_read_elem(a, key_no, from + de::name, de::name, de::kNameLen)
                             : db_read_elem(a, key_no, from + kElStamp, kElStamp, 8);
}

// Gathers the outcome of one comparison. The result only rises, from kDbSameStruct through
// kDbDateOnly to kDbChanged: mod() sets the highest value and at_least_date() lifts only the
// lowest.
struct Compare {
  // May be null: differences then still count and still set the result, but no record is written.
  ARB* chg;
  uint32_t seq = 0;
  uint32_t result = kDbSameStruct;

  void file(uint8_t code) { mod(DBMOD_FILE, code, 0, nullptr, nullptr); }
  void elem(uint8_t code, const uint8_t* first, const uint8_t* second = nullptr) {
    mod(DBMOD_ELEM, code, 0, first, second);
  }
  void mod(uint8_t level, uint8_t code, uint8_t key, const uint8_t* first, const uint8_t* second) {
    write_dbmod(&seq, chg, level, code, key, first, second);
    result = kDbChanged;
  }
  void at_least_date() {
    if (result == kDbSameStruct) result = kDbDateOnly;
  }

  void file_level(const uint8_t* n, const uint8_t* o) {
    // One change of organization is accepted: old 1 (one record) to new 2 (sequential) gives no
    // record, while old 2 to new 1 gives DBMOD_ORG.
    const bool org_ok = n[fi::org] == o[fi::org] || (o[fi::org] == kOrgOneRecord && n[fi::org] == kOrgSequential);
    if (!org_ok) file(DBMOD_ORG);
    if (n[fi::var] != o[fi::var]) file(DBMOD_VAR);
    if (get_le16(n + fi::rec_len) != get_le16(o + fi::rec_len)) file(DBMOD_RECLEN);
    if (n[fi::rec_comp] != o[fi::rec_comp]) file(DBMOD_REC_COMP);
    if (n[fi::pkey_comp] != o[fi::pkey_comp]) file(DBMOD_PKEY_COMP);
    if (n[fi::akey_comp] != o[fi::akey_comp]) file(DBMOD_AKEY_COMP);
    if (n[fi::key_count] != o[fi::key_count]) file(DBMOD_KEY_COUNT);
    // All 17 slots are compared whatever key_count says. Sizes have a loop of their own, so the
    // segment changes of all keys are numbered before the first size change.
    for (int k = 0; k < kKeyIndexes; ++k)
      if (n[fi::key_segs + k] != o[fi::key_segs + k]) mod(DBMOD_KEY, DBMOD_KEY_SEGS, uint8_t(k), nullptr, nullptr);
    for (int k = 0; k < kKeyIndexes; ++k)
      if (get_le16(n + fi::key_size + 2 * k) != get_le16(o + fi::key_size + 2 * k))
        mod(DBMOD_KEY, DBMOD_KEY_SIZE, uint8_t(k), nullptr, nullptr);
  }

  // The dictionary's INITIAL records against the old ones, side by side.
  void initial(const std::vector<Rec>& now, const std::vector<Rec>& was) {
    for (size_t i = 0; i < now.size(); ++i) {
      // Records are paired by position. One with no partner, or with a partner of another length,
      // is a size change and its bytes are not compared. Past this test the lengths are equal, and
      // the min() below keeps the compare length at 0, not a wrapped huge number, for a record
      // shorter than its head.
      if (i >= was.size() || was[i].size() != now[i].size()) {
        file(DBMOD_INIT_SIZE);
      } else if (std::memcmp(now[i].data() + kDinitHead, was[i].data() + kDinitHead,
                             was[i].size() - std::min(was[i].size(), kDinitHead)) != 0) {
        file(DBMOD_INIT_VALUE);
      }
    }
  }

  // A new element against its old one.
  void element(const uint8_t* n, const uint8_t* o) {
    const bool plain = n[de::kind] == kPlain || o[de::kind] == kPlain;
    const bool key = n[de::key_pos] != kNotKey || o[de::key_pos] != kNotKey;
    // A pair that is plain on neither side and in no key on either side is passed over here. The
    // non-plain members of a group key are checked in the last step of comp_struct_fi.
    if (!plain && !key) return;
    if (n[de::kind] != o[de::kind]) elem(DBMOD_TYPE, n, o);
    if (get_le16(n + de::offset) != get_le16(o + de::offset)) elem(DBMOD_OFFSET, n, o);
    if (get_le16(n + de::length) != get_le16(o + de::length)) elem(DBMOD_LENGTH, n, o);
    if (n[de::key_pos] != o[de::key_pos]) elem(DBMOD_KEY_TYPE, n, o);
    if (n[kElKeyNo] != o[kElKeyNo]) elem(DBMOD_KEY_NO, n, o);
    if (n[kElDups] != o[kElDups]) elem(DBMOD_DUPS, n, o);
    if (n[kElKeyOrd] != o[kElKeyOrd]) elem(DBMOD_KEY_ORDER, n, o);
    // Only pairs that are plain on both sides go on. Their kinds are then equal, so the DBMOD_TYPE
    // above and the one below cannot both be written for the same pair.
    if (n[de::kind] != kPlain || o[de::kind] != kPlain) return;
    if (get_le16(n + de::occurs) != get_le16(o + de::occurs)) elem(DBMOD_OCCURS, n, o);
    if (n[de::type] != o[de::type]) elem(DBMOD_TYPE, n, o);
    if (std::memcmp(n + de::st_mask, o + de::st_mask, de::kTextLen) != 0) elem(DBMOD_MASK, n, o);
    const uint8_t type = n[de::type];
    if (type == kElemAlpha) {
      // The mask length without trailing blanks; 0 means there is no mask. Justification and pad
      // count only with a mask, wrap only without one.
      size_t mask_len = de::kTextLen;
      while (mask_len > 0 && n[de::st_mask + mask_len - 1] == ' ') --mask_len;
      if (mask_len > 0 && n[de::align] != o[de::align]) elem(DBMOD_JUSTIFY, n, o);
      // Switching lower to '1' is a recorded change; switching it to another value asks for no
      // more than the date-only result.
      if (n[de::lower] != o[de::lower]) {
        at_least_date();
        if (n[de::lower] == '1') elem(DBMOD_LOWER, n, o);
      }
      if (mask_len > 0 && n[de::pad] != o[de::pad]) elem(DBMOD_PAD, n, o);
      if (mask_len == 0 && n[de::wrap] != o[de::wrap]) elem(DBMOD_WRAP, n, o);
    } else if (is_numeric(type) || is_elem_date(type)) {
      if (is_numeric(type) && n[de::sign] != o[de::sign]) elem(DBMOD_SIGN, n, o);
      if (n[de::hi] != o[de::hi] || n[de::lo] != o[de::lo]) elem(DBMOD_DIGITS, n, o);
    }
  }
};

// Reads the STRUCT file's FILE record with hold and gives it the
// dictionary's structure date.
void struct_date_rewrite(ARB* strct, const uint8_t* dict_fi) {
  uint8_t rec[1016];
  FmArbKeep keep(strct);
  strct->arb_rec = rec;
  strct->arb_rlen = strct->arb_cur_len = sizeof rec;
  strct->arb_key = nullptr;
  strct->arb_key_len = 0;
  strct->arb_key_no = 0;
  strct->arb_mod = ARB_FIRST;
  if (!fm_start(strct)) checkstat(strct->arb_stat, "STRUCT file start ", kModule);
  // The first record is only stepped over, without hold. The second, read with hold below, is the
  // FILE record that gets the date.
  strct->arb_mod = 0;
  if (!fm_rdnxt(strct)) checkstat(strct->arb_stat, "STRUCT file read ", kModule);
  strct->arb_mod = ARB_HOLD;
  if (!fm_rdnxt(strct)) checkstat(strct->arb_stat, "STRUCT file read ", kModule);
  std::memcpy(rec + dfile_struct::date, dict_fi + dfile_struct::date, 8);
  strct->arb_mod = 0;
  strct->arb_cur_len = sizeof rec;
  if (!fm_rewrite(strct)) checkstat(strct->arb_stat, "Bad STRUCT rewrite ", kModule);
}

}  // namespace

// Copies the records of one file in the order of key `key_no`. `file` must hold 8 bytes, and `at`
// is where the file name stands in the record, which differs between the dictionary files.
std::vector<std::vector<uint8_t>> db_file_recs(ARB* a, uint8_t key_no, const char* file, size_t at, uint16_t len,
                                               const char* text, bool own_len) {
  std::vector<std::vector<uint8_t>> out;
  if (!dd_each(a, key_no, reinterpret_cast<const uint8_t*>(file), 8, len, [&](const uint8_t* r) {
        // The walk starts at the file name, so the first record bearing another name ends it.
        if (std::memcmp(r + at, file, 8) != 0) return false;
        // With own_len the copy is as long as the record just read, at most `len`; without it the
        // copy is `len` bytes.
        out.emplace_back(r, r + (own_len ? std::min<uint32_t>(a->arb_cur_len, len) : len));
        return true;
      }))
    checkstat(a->arb_stat, text, kModule);
  return out;
}

// The blank buffer with the key placed at `at` serves both as the key and as the place the record
// is read into. Not found and end of file give an empty vector, which callers take as "no such
// element"; other failures go to checkstat.
std::vector<uint8_t> db_read_elem(ARB* a, uint8_t key_no, const uint8_t* key, size_t at, size_t len) {
  Rec r(kDelemSize, ' ');
  std::memcpy(r.data() + at, key, len);
  if (dd_read(a, key_no, r.data(), kDelemSize, false)) return r;
  if (a->arb_stat != FI_NOF && a->arb_stat != FI_EOF) checkstat(a->arb_stat, "Bad elem read", kModule);
  return {};
}

void write_dbmod(uint32_t* seq, ARB* chg, uint8_t level, uint8_t code, uint8_t key_index, const uint8_t* first,
                 const uint8_t* second) {
  // The number is taken before the test for a null file, so the count goes up even when nothing is
  // written.
  const uint32_t n = (*seq)++;
  if (chg == nullptr) return;
  // Zeroed first, so the parts that do not apply stay zero: the key index outside DBMOD_KEY, both
  // element images outside DBMOD_ELEM, and the old image of a new element.
  uint8_t rec[kDbModSize] = {};
  put_le32(rec + dbmod_off::seq, n);
  rec[dbmod_off::level] = level;
  rec[dbmod_off::code] = code;
  if (level == DBMOD_KEY) rec[dbmod_off::key] = key_index;
  if (level == DBMOD_ELEM && first != nullptr) std::memcpy(rec + dbmod_off::elem, first, kDelemSize);
  if (level == DBMOD_ELEM && second != nullptr) std::memcpy(rec + dbmod_off::old, second, kDelemSize);
  if (!dd_write(chg, rec, kDbModSize)) checkstat(chg->arb_stat, "Change record write failed", kModule);
}

// Checks that the dictionary's definition is compiled, then compares structure dates, and goes
// into detail only when these differ. The early returns leave before a change record is written.
uint32_t comp_struct_fi(const PATH* path, DbCtx* ctx, ARB* chg) {
  Compare c{chg};
  // The dictionary's FILE record, compiled as it stands.
  Rec dict_fi(kDfileSize, ' ');
  std::memcpy(dict_fi.data(), path->path_nam, 8);
  if (!dd_read(ctx->h[DB_FI], 0, dict_fi.data(), kDfileSize, false)) {
    dd_report(ctx->h[DB_FI]->arb_stat, "FILE read failed", __LINE__);
    return kDbNoFileRec;
  }
  // All ones in either half of the compile stamp marks the file as not compiled.
  if (get_le32(dict_fi.data() + fi::stamp) == 0xFFFFFFFFu || get_le32(dict_fi.data() + fi::stamp + 4) == 0xFFFFFFFFu)
    return kDbNotCompiled;
  Rec first;
  if (!dd_each(ctx->h[DB_ELEM], kElByFile, reinterpret_cast<const uint8_t*>(path->path_nam), 8, kDelemSize,
               [&](const uint8_t* r) {
                 // The callback returns false at once, so just one element is looked at. The name
                 // test is needed because the record found may belong to another file; `first`
                 // then stays empty and the file counts as not compiled.
                 if (std::memcmp(r + de::file, path->path_nam, 8) == 0) first.assign(r, r + kDelemSize);
                 return false;
               }))
    checkstat(ctx->h[DB_ELEM]->arb_stat, "Bad elem attach", kModule);
  // The first element must carry the same compile stamp as the FILE record; otherwise the two do
  // not come from the same compile.
  if (first.empty() || std::memcmp(first.data() + kElCmpl, dict_fi.data() + fi::stamp, 8) != 0) return kDbNotCompiled;

  // The old definition.
  if (!bld_old_src_fi(ctx)) return kDbNoFileRec;
  Rec old_fi(kDfileSize, ' ');
  std::memcpy(old_fi.data(), path->path_nam, 8);
  if (!dd_read(ctx->h[DB_OLD_FI], 0, old_fi.data(), kDfileSize, false))
    checkstat(ctx->h[DB_OLD_FI]->arb_stat, "FILE file read", kModule);
  // Equal dates settle it: the structure is taken as the same and no field is compared.
  if (std::memcmp(old_fi.data() + dfile_struct::date, dict_fi.data() + dfile_struct::date, 8) == 0)
    return kDbSameStruct;
  // The dates differ, so the result is date-only from here on unless a step below finds a change.
  c.result = kDbDateOnly;
  if (std::memcmp(path->path_ap, "0AD", 3) == 0) struct_date_rewrite(ctx->h[DB_STRUCT], dict_fi.data());

  c.file_level(dict_fi.data(), old_fi.data());
  // Read with their own lengths, since initial() tells a size change by the length of the copies.
  c.initial(db_file_recs(ctx->h[DB_INIT], 0, path->path_nam, 0, kDinitSize, "Bad attach", true),
            db_file_recs(ctx->h[DB_OLD_INIT], 0, path->path_nam, 0, kDinitSize, "Bad init attach ", true));

  // Elements, new against old.
  ARB* old_elem = ctx->h[DB_OLD_ELEM];
  // In sequence order, which the group key step at the end relies on to walk from a group to its
  // members.
  const std::vector<Rec> now = db_file_recs(ctx->h[DB_ELEM], kElByFile, path->path_nam, de::file, kDelemSize,
                                         "Bad elem attach");
  for (const Rec& n : now) {
    // Name first, then identity stamp, so a renamed element still meets its old self. If CITY
    // became TOWN, no old TOWN is found, but the stamp leads to CITY and the two are compared as
    // one element.
    Rec o = elem_by(old_elem, kElByName, n.data());
    if (o.empty()) {
      o = elem_by(old_elem, kElByStamp, n.data());
      if (o.empty()) {
        // A new element that is not plain gives no change record here; if it lies inside a group
        // key, the last step records it.
        if (n[de::kind] == kPlain) c.elem(DBMOD_NEW_ELEM, n.data());
        else c.at_least_date();
        continue;
      }
      c.at_least_date();
    }
    c.element(n.data(), o.data());
  }

  // Deleted elements.
  for (const Rec& o : db_file_recs(old_elem, kElByFile, path->path_nam, de::file, kDelemSize, "Bad elem attach")) {
    if (o[de::kind] != kPlain) continue;
    if (!elem_by(ctx->h[DB_ELEM], kElByName, o.data()).empty()) continue;
    // Still present under its old stamp means renamed, not deleted.
    if (!elem_by(ctx->h[DB_ELEM], kElByStamp, o.data()).empty()) continue;
    c.elem(DBMOD_DELETED, o.data());
  }

  // The members of group keys that are not plain fields.
  const int keys = std::min<int>(dict_fi[fi::key_count], kKeyIndexes);
  for (int k = 0; k < keys; ++k) {
    // key_elem holds the sequence of the key's element, 4 bytes per key: for k = 2 it is read at
    // 232 + 8 = 240.
    const uint32_t seq = get_le32(dict_fi.data() + fi::key_elem + 4 * k);
    size_t at = now.size();
    for (size_t i = 0; i < now.size(); ++i)
      if (get_le32(now[i].data() + kElSeq) == seq) at = i;
    // A key on a plain field needs nothing more, as element() has compared it; a sequence that
    // matches no element is skipped too.
    if (at == now.size() || now[at][de::kind] != kGroup) continue;
    // The group's tok_name is the name of its last member, where the walk below stops.
    const uint8_t* last = now[at].data() + de::tok_name;
    for (size_t i = at + 1; i < now.size(); ++i) {
      const uint8_t* m = now[i].data();
      // Plain members were compared in full above. Nested groups may have been passed over there,
      // yet their offset and length shape the key.
      if (m[de::kind] != kPlain) {
        Rec o = elem_by(old_elem, kElByName, m);
        if (!o.empty()) {
          if (get_le16(m + de::offset) != get_le16(o.data() + de::offset)) c.elem(DBMOD_OFFSET, m, o.data());
          if (get_le16(m + de::length) != get_le16(o.data() + de::length)) c.elem(DBMOD_LENGTH, m, o.data());
        } else {
          c.at_least_date();
          // A stamp match means the nested group was only renamed, which is no change by itself.
          if (elem_by(old_elem, kElByStamp, m).empty()) c.elem(DBMOD_NEW_ELEM, m);
        }
      }
      // Tested after the member is handled, so the last one is compared too.
      if (std::memcmp(m + de::name, last, de::kNameLen) == 0) break;
    }
  }
  return c.result;
}
