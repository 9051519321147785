// Structure dates (ddstruct.h).
#include "dictionary/internal/ddstruct.h"

#include <cstring>
#include <vector>

#include "dictionary/internal/dd1.h"
#include "dictionary/internal/ddcmpl.h"
#include "dictionary/internal/ddio.h"
#include "dictionary/internal/dfield.h"
#include "dictionary/internal/drecord.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/foundation.h"

namespace {

namespace el = delem_off;
namespace fl = dfield_off;
namespace lay = dfile_lay;

// ap is compared over three characters; file is held without its padding and is at most eight
// characters long.
struct Fixed {
  const char* ap;
  const char* file;
  uint32_t day, time;
};

// The system files' structure dates, so that the data files delivered
// with the system match their dictionaries.
constexpr Fixed kFixed[] = {
    {"0AD", "BITMAP", 0, 1},     {"0AD", "CHILD", 0, 2},     {"0AD", "CHR", 0, 2},       {"0AD", "DICTNARY", 0, 2},
    {"0AD", "DOCUMENT", 0, 3},   {"0AD", "DOMAIN", 0, 3},    {"0AD", "ELEMENT", 0, 2},   {"0AD", "EXCEPT", 0, 3},
    {"0AD", "FIELD", 0, 3},      {"0AD", "FILE", 0, 2},      {"0AD", "FRAME", 0, 2},     {"0AD", "IMAGE", 0, 3},
    {"0AD", "INITIAL", 0, 1},    {"0AD", "ITEM", 0, 2},      {"0AD", "PARAM", 0, 2},     {"0AD", "PROCESS", 0, 2},
    {"0AD", "RECORD", 0, 2},     {"0AD", "RESOURCE", 0, 1},  {"0AD", "RESNAMES", 0, 1},  {"0AD", "ROW", 0, 2},
    {"0AD", "SAVTRACE", 727506, 8432568},                     {"0AD", "SELECT", 0, 3},    {"0AD", "SORT", 0, 3},
    {"0AD", "STMT", 0, 2},       {"0AD", "TOKEN", 0, 3},     {"0AD", "WIDGET", 0, 1},    {"0AD", "XLAT", 0, 2},
    {"0SA", "APPL", 727775, 5933611},     {"0SA", "ATRIBUTE", 729813, 6131837}, {"0SA", "DATABASE", 0, 2},
    {"0SA", "DBXAP", 0, 2},               {"0SA", "DESIGNER", 727885, 3406181}, {"0SA", "DFLTMAP", 727642, 3908243},
    {"0SA", "DICTNARY", 729875, 3616703}, {"0SA", "DISPDEF", 729810, 4257539},  {"0SA", "EDITMSG", 728088, 3879925},
    {"0SA", "ENVIPARM", 729385, 6522794}, {"0SA", "ENVIRMST", 729366, 5728657}, {"0SA", "ENVIRON", 729384, 6839432},
    {"0SA", "ENVITEXT", 729385, 6554080}, {"0SA", "FLDMAP", 730234, 5829070},   {"0SA", "FORM", 727775, 5934912},
    {"0SA", "HOOK", 729792, 5078032},     {"0SA", "KEYMAP", 727642, 3908351},   {"0SA", "LANGUAGE", 729875, 3011147},
    {"0SA", "LOCK", 728607, 6203405},     {"0SA", "LUSER", 728568, 3735906},    {"0SA", "MANAGER", 727885, 3406920},
    {"0SA", "MAPDEF", 727642, 3908643},   {"0SA", "MAPKEY", 727642, 3908728},   {"0SA", "MAPTYPE", 728095, 7526867},
    {"0SA", "PASSWD", 730225, 6563936},   {"0SA", "PRINTER", 727775, 5935788},  {"0SA", "PROFILE", 727885, 3407979},
    {"0SA", "PRTCMNDS", 727938, 3428801}, {"0SA", "SCANPRF", 729930, 5863012},  {"0SA", "SECRARCV", 727893, 5387619},
    {"0SA", "SQL", 729123, 3713092},      {"0SA", "SYSDFLT", 0, 2},             {"0SA", "SYSDIR", 0, 2},
    {"0SA", "SYSDIRRC", 728543, 5223039}, {"0SA", "SYSPARM", 0, 2},             {"0SA", "TERMKEY", 727642, 3910334},
    {"0SA", "TERMTYPE", 726679, 4545523}, {"0SA", "USER", 0, 2},                {"0SA", "XLAT", 729875, 3643844},
};

bool same(const uint8_t* a, const uint8_t* b, size_t off, size_t n) { return std::memcmp(a + off, b + off, n) == 0; }
// A key type of 255 marks an element that is no key.
bool is_key(const uint8_t* e) { return e[fl::key_type] != 255; }
bool grouped(const uint8_t* e) { return e[el::kind] >= 2 && e[el::kind] <= 5; }

// The new element of a name in MELEM, or of an identity stamp.
bool new_element(DdCtx* ctx, const uint8_t* old, uint8_t* m, bool by_id) {
  // Blanks plus the name form the key for key 0. If that finds nothing and by_id is set, the
  // 8-byte stamp of the old element is tried through key 1, which finds an element under a changed
  // name.
  std::memset(m, ' ', kDdMelemSize);
  std::memcpy(m + el::name, old + el::name, el::kNameLen);
  if (dd_read(ctx->melem, 0, m, kDdMelemSize, false)) return true;
  if (!by_id) return false;
  std::memcpy(m + fl::id, old + fl::id, 8);
  return dd_read(ctx->melem, 1, m, kDdMelemSize, false) != 0;
}

// Step 3: one stored element against the new one.
bool element_same(const uint8_t* o, const uint8_t* n) {
  // Four bytes are compared: the 16-bit offset and the two bytes after it.
  if (!same(o, n, el::offset, 4)) return false;
  // A group that is a key on neither side needs only the same place. If either side is a key, the
  // four bytes from key_type must agree as well.
  if (grouped(o) || grouped(n)) return !(is_key(o) || is_key(n)) || same(o, n, fl::key_type, 4);
  if (!same(o, n, el::occurs, 2) || o[fl::key_type] != n[fl::key_type] || o[fl::order] != n[fl::order]) return false;
  // The key types are equal by now, so testing the new element covers both. Key number and
  // duplicates mean nothing for an element that is no key.
  if (is_key(n) && (o[fl::key_no] != n[fl::key_no] || o[fl::dups] != n[fl::dups])) return false;
  if (o[el::type] != n[el::type] || !same(o, n, el::null_val, el::kNullLen) || !same(o, n, el::st_mask, el::kTextLen))
    return false;
  if (n[el::type] == kElemAlpha) {
    if (o[el::align] != n[el::align] || o[el::pad] != n[el::pad]) return false;
    // The masks are already known to be equal, so a change of wrap counts only when both are
    // blank.
    if (!ut_not_blank(n + el::st_mask, el::kTextLen) && o[el::wrap] != n[el::wrap]) return false;
    // Only the step from '1' to '0' is a change of structure; going from '0' to '1' keeps the
    // date.
    if (o[el::lower] == '1' && n[el::lower] == '0') return false;
  }
  return o[el::sign] == n[el::sign] && o[el::lo] == n[el::lo] && o[el::hi] == n[el::hi];
}

}  // namespace

// Neither ap nor file needs a terminator: three and eight bytes are compared. *day and *time are
// left alone when no entry matches.
bool dd_fixed_struct_date(const char* ap, const char* file, uint32_t* day, uint32_t* time) {
  for (const Fixed& f : kFixed) {
    char name[8];
    // The entry is padded to the stored form, so "ROW" becomes "ROW" and five blanks. An entry
    // longer than eight characters would overrun name.
    std::memset(name, ' ', 8);
    std::memcpy(name, f.file, std::strlen(f.file));
    if (std::memcmp(ap, f.ap, 3) != 0 || std::memcmp(file, name, 8) != 0) continue;
    *day = f.day;
    *time = f.time;
    return true;
  }
  return false;
}

// Gives 1 when the stored definition and the new one have the same structure, so that the old date
// can stand. It must run before upd_src_fi replaces the FILE and ELEMENT records, or it would
// compare the new definition with itself.
int comp_struct(DdCtx* ctx, const uint8_t* fi) {
  uint8_t old[kDfileSize];
  std::memset(old, ' ', sizeof old);
  std::memcpy(old + dfile_off::name, ctx->file, 8);
  if (!dd_read(ctx->fi, 0, old, kDfileSize, false)) {
    // FI_NOF is the normal case of a file with no stored definition yet: it gives 0, and so a new
    // date. Another status is reported.
    if (ctx->fi->arb_stat != FI_NOF) checkstat(ctx->fi->arb_stat, "Bad FILE read", KIVO_MODULE);
    return 0;
  }
  // A change of org from 1 to 2 is accepted as the same structure, but one from 2 to 1 is not.
  if (old[lay::org] != fi[lay::org] && !(old[lay::org] == 1 && fi[lay::org] == 2)) return 0;
  if (old[18] != fi[18] || !same(old, fi, 19, 3) || !same(old, fi, lay::rlen, 2) ||
      old[lay::key_count] != fi[lay::key_count])
    return 0;
  // The count is a byte from the record, so kMaxKeys bounds the walk over the arrays. Sizes take
  // two bytes each: key 3 is at key_sizes + 6.
  for (int k = 0; k < fi[lay::key_count] && k < lay::kMaxKeys; ++k)
    if (old[lay::seg_counts + k] != fi[lay::seg_counts + k] || !same(old, fi, lay::key_sizes + 2 * k, 2)) return 0;
  auto stored = dd_file_records(ctx->elem, 2, ctx->file, el::file, kDelemSize, "Bad delem attach");
  uint8_t m[kDdMelemSize];
  for (auto& o : stored) {
    // The lookup is by name alone, so a stored element that was dropped or renamed is a change.
    // The loop runs over the stored elements; one that is only in MELEM is not visited.
    if (!new_element(ctx, o.data(), m, false)) return 0;
    const bool pass_old = o[el::kind] != 1 && !is_key(o.data());
    const bool pass_new = m[el::kind] != 1 && !is_key(m);
    // Elements of a kind other than 1 that are no key on either side are skipped here; the loop
    // over the keys below checks those inside a key group.
    if (pass_old && pass_new) continue;
    if (!element_same(o.data(), m)) return 0;
  }
  // The members of a group that is a key keep their places.
  for (int k = 0; k < old[lay::key_count] && k < lay::kMaxKeys; ++k) {
    // A key names its element by sequence number, four bytes per key: key 2 is at key_seqs + 8. A
    // number that no stored element has gives 0.
    const uint32_t seq = get_le32(old + lay::key_seqs + 4 * k);
    size_t at = 0;
    while (at < stored.size() && get_le32(stored[at].data() + fl::seq) != seq) ++at;
    if (at == stored.size()) return 0;
    const uint8_t* header = stored[at].data();
    // Only kind 2 has members to follow, from the header to the element named in its tok_name.
    // Other keys were compared in full above.
    if (header[el::kind] != 2) continue;
    // This relies on the order in which key 2 delivered the elements: the members follow their
    // header.
    for (size_t i = at + 1; i < stored.size(); ++i) {
      const uint8_t* o = stored[i].data();
      // Elements of kind 1 had their offsets compared in the first loop. The other kinds may have
      // been skipped there, so their places are checked here.
      if (o[el::kind] != 1) {
        if (!new_element(ctx, o, m, true) || !same(o, m, el::offset, 4)) return 0;
      }
      // Tested after the comparison, so that the closing element is checked too.
      if (std::memcmp(o + el::name, header + el::tok_name, el::kNameLen) == 0) break;
    }
  }
  return 1;
}

void dd_struct_date(DdCtx* ctx, uint8_t* fi) {
  uint32_t day, time;
  // A date from the table wins over any comparison: FILE of "0AD" gets day 0 and time 2 at each
  // call.
  if (dd_fixed_struct_date(ctx->ap, ctx->file, &day, &time)) {
    put_le32(fi + dfile_struct::date, day);
    put_le32(fi + dfile_struct::date + 4, time);
    return;
  }
  const uint32_t first = get_le32(fi + dfile_struct::date);
  // A first word of 0 or of all ones counts as no date, and comp_struct is then not called.
  // Otherwise the date already in fi stays if the structure is the same, and a new time replaces
  // it if not.
  if (first == 0 || first == 0xFFFFFFFFu || !comp_struct(ctx, fi)) os_kivo_time(fi + dfile_struct::date);
}
