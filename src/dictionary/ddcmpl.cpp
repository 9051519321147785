// The record layout compile (ddcmpl.h).
#include "dictionary/internal/ddcmpl.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dictionary/internal/dd1.h"
#include "dictionary/internal/ddano.h"
#include "dictionary/internal/ddelem.h"
#include "dictionary/internal/ddinit.h"
#include "dictionary/internal/ddio.h"
#include "dictionary/internal/ddomain.h"
#include "dictionary/internal/dfield.h"
#include "dictionary/internal/drecord.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/memory.h"
#include "foundation/foundation.h"

namespace {

namespace el = delem_off;
namespace fl = dfield_off;
namespace lay = dfile_lay;

// GROUP work record: one open group.
namespace grp {
inline constexpr size_t level = 0;     // u16
inline constexpr size_t header = 2;    // 22
inline constexpr size_t last = 24;     // 22
inline constexpr size_t length = 46;   // u16
inline constexpr size_t offset = 48;   // u16
// Stays 0 until upd_group runs for the header itself; upd_group then compares it with the sequence
// of a synonym's base.
inline constexpr size_t first = 52;    // u32 sequence of the header
inline constexpr size_t segs = 56;     // u16 segment total
// Segment position of the member added last; with last_segs it tells where the next member must
// start to be adjacent.
inline constexpr size_t last_pos = 58; // u16
inline constexpr size_t last_segs = 60;  // u16
// 1 while the members follow each other without a gap; it decides the group's element type when
// the group closes.
inline constexpr size_t contiguous = 62;
// Slot of the group in the file's key tables, stored by proc_key and used by proc_group once the
// size is known.
inline constexpr size_t key_index = 65;
}  // namespace grp

// The element's segment position; 255 marks a field that is no key.
constexpr size_t kSegPos = delem_off::field_no;
// Used in two fields: as a key type it means the field is no key, as a key number it means none is
// assigned.
constexpr uint8_t kNoKey = 255;

// The RECORD gives its file no kind.
constexpr uint32_t kMsgNoFileKind = 100720;

enum : uint8_t { KIND_PLAIN = 1, KIND_HEADER = 2, KIND_TRAILER = 3, KIND_SUBSTR = 4, KIND_SYNONYM = 5 };

// The state of one file's compile.
struct Layout {
  // Points to cmpl_fi's working copy of the FILE record, which is copied to the caller at the end.
  uint8_t* fi;
  // Indexed by key number; true when a field has claimed that number.
  bool keys[lay::kMaxKeys] = {};
  // Count of open groups, and also the GROUP key of the innermost one.
  int level = 0;
  // Offset of the next plain field, and after the last field the record length.
  uint32_t running = 0;
  // Next segment position. It starts at 1 because headers and trailers carry 0 for no position.
  uint32_t pos = 1;
  // Once set it stays set; the compile goes on with the remaining fields so that their messages
  // appear too.
  bool error = false;
};

const uint8_t* name_of(const uint8_t* r) { return r + el::name; }
// A count of 0 is read as 1, so products of length and count do not vanish.
size_t occurs(const uint8_t* e) { return std::max<size_t>(1, get_le16(e + el::occurs)); }
uint16_t segments(const uint8_t* e) { return get_le16(e + ddwork_off::segments); }
void field_msg(DdCtx* ctx, uint32_t no, const uint8_t* r) { dd_err(ctx, no, DD_KIND_FIELD, name_of(r)); }
void file_msg(DdCtx* ctx, uint32_t no) { dd_err(ctx, no, DD_KIND_FILE, reinterpret_cast<const uint8_t*>(ctx->file)); }
bool blank(const uint8_t* p, size_t n) { return !ut_not_blank(p, n); }

// The message of a misalignment by `d` bytes (1 to 3): a warning when
// KIVO_ALLOW_MISALIGNS is set, else its stricter form.
uint32_t misalign_msg(uint32_t d) {
  // Only the presence of the variable counts, not its value.
  const bool allow = std::getenv("KIVO_ALLOW_MISALIGNS") != nullptr;
  switch (d) {
    case 1: return allow ? 100040 : 100045;
    case 2: return allow ? 100050 : 100055;
    default: return allow ? 100060 : 100065;
  }
}

// ---------------------------------------------------------------- copied elements

void no_domain_ranges(uint8_t* e) {
  e[el::rng_kind] = e[el::rng_kind + 1] = 255;
  std::memset(e + el::rng_lo, ' ', 2 * el::kRngLen);
  put_le16(e + el::tok_len, 0);
}

// Label from the field or its name; the headings from the field when it
// has one, else heading 2 from the label.
void labels(const uint8_t* f, uint8_t* e) {
  std::memcpy(e + el::label, f + fl::label, el::kLabelLen);
  // The label area is blanked before the name goes in, so no other bytes remain behind a shorter
  // name.
  if (blank(e + el::label, el::kLabelLen)) {
    std::memset(e + el::label, ' ', el::kLabelLen);
    std::memcpy(e + el::label, f + fl::name, fl::kNameLen);
  }
  std::memcpy(e + fl::head1, f + fl::head1, 60);
  if (blank(f + fl::head1, 60)) std::memcpy(e + fl::head2, e + el::label, el::kLabelLen);
}

// The elements of kinds 2 to 5: a trailer and a header from the field, a
// substring and a synonym from the base element held in `e`.
void cpy_elem(const uint8_t* f, uint8_t* e) {
  // For headers and trailers `e` is built anew; for substrings and synonyms it must already hold
  // the compiled base element, and whatever is not overwritten here is inherited from it.
  const uint8_t kind = f[fl::kind];
  if (kind == KIND_TRAILER || kind == KIND_HEADER) {
    std::memset(e, ' ', kDelemSize);
    // The work area behind the stored element is zeroed rather than blanked, because it holds
    // binary words such as the segment count.
    std::memset(e + kDelemSize, 0, kDdMelemSize - kDelemSize);
    std::memcpy(e, f, fl::kFirst);
    std::memset(e + el::init_val, ' ', el::kTextLen + el::kNullLen + 2 * el::kTextLen);
    no_domain_ranges(e);
    put_le16(e + kSegPos, 0);
    // A length of 0 lets a trailer add nothing to its groups; a header gets its real length from
    // proc_group when the group closes.
    put_le16(e + el::length, 0);
    put_le16(e + ddwork_off::segments, 0);
    const uint8_t tail[] = {2, 0, 0, '1', ' ', '0'};
    std::memcpy(e + el::dspl, tail, sizeof tail);
  }
  // These values replace what the common part above copied from the field, so this block has to
  // come after it.
  if (kind == KIND_TRAILER) {
    put_le32(e, 0);
    e[fl::work] = '0';
    std::memset(e + el::tok_name, ' ', el::kNameLen);
    put_le16(e + el::offset, 0);
    put_le16(e + el::occurs, 1);
    e[92] = '0';
    e[94] = 0;
    std::memset(e + el::label, ' ', 90);
    e[fl::usage] = 0;
    // With no key type, compile_field does not call proc_key for a trailer.
    e[fl::key_type] = kNoKey;
    e[fl::key_no] = 0;
    e[fl::order] = e[fl::dups] = ' ';
    e[fl::rng_kind] = e[fl::rng_kind + 1] = 255;
    std::memset(e + fl::rng1, ' ', 60);
    std::memset(e + fl::ref_ap, ' ', 33);
    e[el::type] = 0;
    e[el::sign] = '0';
    e[el::hi] = e[el::lo] = 0;
  } else if (kind == KIND_HEADER) {
    if (get_le16(e + el::occurs) == 0) put_le16(e + el::occurs, 1);
    if (blank(e + el::label, el::kLabelLen)) std::memcpy(e + el::label, f + fl::name, fl::kNameLen);
    if (blank(e + fl::head1, 60)) std::memcpy(e + fl::head2, e + el::label, el::kLabelLen);
    e[el::hi] = e[el::lo] = 0;
  } else {
    // Substring or synonym of the base in `e`.
    std::memcpy(e + el::name, f + fl::name, fl::kNameLen);
    e[el::kind] = kind;
    std::memcpy(e + el::tok_name, f + fl::domain, el::kNameLen);
    std::memcpy(e + 64, f + 64, 20);
    labels(f, e);
    e[fl::usage] = 0;
    e[fl::key_type] = f[fl::key_type];
    e[fl::key_no] = f[fl::key_no];
    e[fl::order] = f[fl::order];
    e[fl::dups] = f[fl::dups];
    std::memcpy(e + fl::ref_ap, f + fl::ref_ap, 33);
    // A synonym keeps the base's offset, length, type and segment position, so it describes the
    // same bytes and leaves before the substring changes below.
    if (kind == KIND_SYNONYM) {
      e[fl::work] = f[fl::work];
      std::memcpy(e + 92, f + 92, 3);
      return;
    }
    // The field gives a start counted from 1 within the base: a base at offset 20 and a start of 3
    // give 22.
    put_le16(e + el::offset, uint16_t(get_le16(e + el::offset) + get_le16(f + el::offset) - 1));
    put_le16(e + el::length, get_le16(f + el::length));
    put_le16(e + el::occurs, uint16_t(std::max<size_t>(1, get_le16(f + el::occurs))));
    e[92] = f[92];
    e[94] = f[94];
    std::memcpy(e + fl::rng_kind, f + fl::rng_kind, 62);
    // A substring covers only part of the base's value, so the base's texts and ranges are not
    // carried over.
    std::memset(e + el::init_val, ' ', el::kTextLen);
    std::memset(e + el::st_mask, ' ', 2 * el::kTextLen);
    no_domain_ranges(e);
    e[el::dspl] = 2;
    e[el::subtype] = 0;
    e[el::align] = 0;
    e[el::pad] = ' ';
    e[el::wrap] = '0';
  }
}

// ---------------------------------------------------------------- plain fields

int fi_usage_type(DdCtx* ctx, Layout* L, const uint8_t* e, uint8_t dom_type) {
  struct Row {
    uint8_t type, usage;
    size_t slot, slot2;
    uint32_t msg;
  };
  // Each row pairs a domain type and usage with the word of the FILE record that remembers the
  // field's sequence. Rows with a second slot fill both words, so usage 4 of type 3 clashes with
  // an earlier usage 2 or 3. A second slot of 0 means there is none.
  static const Row kRows[] = {
      {3, 2, 140, 0, 100400}, {3, 3, 144, 0, 100410}, {3, 4, 140, 144, 100390}, {4, 2, 164, 0, 100640},
      {4, 3, 168, 0, 100650}, {4, 4, 172, 0, 100470}, {4, 5, 176, 0, 100480},   {1, 2, 148, 0, 100440},
      {1, 3, 152, 0, 100450}, {1, 4, 148, 152, 100430}, {2, 2, 156, 0, 100300}, {2, 3, 160, 0, 100310}};
  for (const Row& r : kRows) {
    if (r.type != dom_type || r.usage != e[fl::usage]) continue;
    // A nonzero word means an earlier field already has this usage; the second one is refused and
    // the first stays recorded.
    if (get_le32(L->fi + r.slot) != 0 || (r.slot2 != 0 && get_le32(L->fi + r.slot2) != 0)) {
      field_msg(ctx, r.msg, e);
      return 0;
    }
    put_le32(L->fi + r.slot, get_le32(e + fl::seq));
    if (r.slot2 != 0) put_le32(L->fi + r.slot2, get_le32(e + fl::seq));
    return 1;
  }
  // A pair that is not in the table needs no slot and is accepted.
  return 1;
}

// Builds the element of a plain field from its domain and places it at L->running. It does not
// advance the layout; compile_field does that after success, so a refused field takes no space.
int cmpl_dom_fld(DdCtx* ctx, Layout* L, const uint8_t* f, uint8_t* e) {
  dd_progress(ctx, "\t\t", f + fl::name, fl::kNameLen, "domain field");
  uint8_t dom[kDdomainSize];
  if (!get_ddom(ctx, f, dom)) return 0;
  std::memset(e, ' ', kDdMelemSize);
  if (!bld_elem(ctx, dom, f, e)) return 0;
  const uint8_t type = e[el::type];
  const uint16_t len = get_le16(e + el::length);
  const bool two = (dom[ddomain_off::eff_type] == 2 && dom[ddomain_off::storage] == 1 && len == 8) ||
                   type == kElemPackedV || (type == kElemDatePj && e[el::lo] <= 4);
  // Eight-byte values of one domain storage, kElemPackedV and short kElemDatePj elements count as
  // two segments, all others as one. Group and key segment totals build on this.
  put_le16(e + ddwork_off::segments, two ? 2 : 1);
  if ((type == kElemBinary || type == kElemDateBj || type == kElemDateBg) && len != 0) {
    // Eight-byte values need only a 4-byte boundary. A 4-byte value at offset 6 is 2 bytes short
    // of the next boundary and gets the message for 2; an 8-byte value at offset 4 gets none.
    const uint32_t unit = len == 8 ? 4 : len;
    if (L->running % unit != 0) {
      const uint32_t d = len - L->running % len;
      if (d % 4 != 0 && d < 8) field_msg(ctx, misalign_msg(d % 4), e);
    }
  }
  // A record reaches at most 32767 bytes before its last field and 65535
  // in all: the offset and the record length are 16-bit words.
  if (L->running >= 32767 || L->running + size_t(len) * occurs(e) > 65535) {
    dd_err(ctx, 100690, DD_KIND_FILE, name_of(e));
    return 0;
  }
  put_le16(e + el::offset, uint16_t(L->running));
  // cmpl_fi starts this flag at '1'; one plain field with another usage turns it off for the file.
  if (e[fl::usage] != 1) L->fi[lay::all_usage1] = '0';
  return fi_usage_type(ctx, L, e, dom[ddomain_off::eff_type]);
}

// ---------------------------------------------------------------- groups

bool read_group(DdCtx* ctx, int level, uint8_t* g, bool hold) {
  // The level is the whole key, so there is one open group per level. Callers that rewrite the
  // record must ask for the hold.
  std::memset(g, 0, kDdGroupSize);
  put_le16(g + grp::level, uint16_t(level));
  return dd_read(ctx->group, 0, g, kDdGroupSize, hold) != 0;
}

// A field of this file by name (FIELD key 0).
bool read_field(DdCtx* ctx, const uint8_t* name, uint8_t* f) {
  // The name alone is the key, so the record found may belong to another file; cmpl_group_hdr
  // therefore compares the file name itself.
  std::memset(f, ' ', kDfieldSize);
  std::memcpy(f + fl::name, name, fl::kNameLen);
  if (dd_read(ctx->fld, 0, f, kDfieldSize, false)) return true;
  if (ctx->fld->arb_stat != FI_NOF) checkstat(ctx->fld->arb_stat, "Bad fld read", KIVO_MODULE);
  return false;
}

int cmpl_group_hdr(DdCtx* ctx, Layout* L, const uint8_t* f, uint8_t* e) {
  dd_progress(ctx, "\t\t", f + fl::name, fl::kNameLen, "group header");
  bool open_already = false;
  // Looks for an open group that names this header as its last member. The scan runs before the
  // new record is written, so the new group is not compared with itself.
  dd_each(ctx->group, 0, nullptr, 0, kDdGroupSize, [&](const uint8_t* g) {
    open_already = open_already || std::memcmp(g + grp::last, f + fl::name, fl::kNameLen) == 0;
    return true;
  });
  uint8_t g[kDdGroupSize] = {};
  put_le16(g + grp::level, uint16_t(L->level));
  std::memcpy(g + grp::header, f + fl::name, fl::kNameLen);
  std::memcpy(g + grp::last, f + fl::domain, fl::kNameLen);
  g[grp::contiguous] = 1;
  // The record is written before the checks below, so even a refused header leaves a GROUP record
  // that matches the level compile_field has already raised.
  if (!dd_write(ctx->group, g, kDdGroupSize)) checkstat(ctx->group->arb_stat, "Bad group write", KIVO_MODULE);
  cpy_elem(f, e);
  uint8_t last[kDfieldSize];
  // The domain field of a header names the group's last member, which must be a field of this same
  // file.
  if (!read_field(ctx, f + fl::domain, last) || std::memcmp(last + fl::file, ctx->file, 8) != 0) {
    field_msg(ctx, 100290, f);
    return 0;
  }
  if (open_already) {
    field_msg(ctx, 100370, f);
    return 0;
  }
  return 1;
}

// Closes a group when its last member has been added: totals go to the header's element, the GROUP
// record is deleted and the level drops by one.
int proc_group(DdCtx* ctx, Layout* L, uint8_t* g, const uint8_t* e) {
  // Only the innermost group may close. If a field ends group 1 while group 2 is still open, the
  // groups overlap and the field is refused; if it ends both, group 2 closes first and then group
  // 1 matches.
  if (get_le16(g + grp::level) != L->level) {
    field_msg(ctx, 100280, e);
    return 0;
  }
  uint8_t h[kDdMelemSize];
  std::memset(h, ' ', sizeof h);
  std::memcpy(h + el::name, g + grp::header, fl::kNameLen);
  int ok = 1;
  if (dd_read(ctx->melem, 0, h, kDdMelemSize, true)) {
    const uint16_t glen = get_le16(g + grp::length);
    put_le16(h + el::length, glen);
    h[el::type] = g[grp::contiguous] ? kElemAlpha : kElemAlphaNc;
    put_le16(h + el::offset, get_le16(g + grp::offset));
    put_le16(h + ddwork_off::segments, get_le16(g + grp::segs));
    // proc_key could only reserve a slot for a group key, since the length was unknown then; the
    // segment count and size are filled in here and checked as proc_key does for single fields.
    if (h[fl::key_type] != kNoKey) {
      const int k = g[grp::key_index];
      uint8_t* fi = L->fi;
      fi[lay::seg_counts + k] = uint8_t(get_le16(g + grp::segs));
      // A key may have at most 255 bytes.
      if (glen >= 256) ok = 0;
      put_le16(fi + lay::key_sizes + 2 * k, glen);
      const uint32_t primary = get_le16(fi + lay::key_sizes);
      // Type 0 is the primary key in slot 0. Its size is added to that of each other key already
      // in the table, because those may have been compiled first.
      if (h[fl::key_type] == 0) {
        for (int j = 1; j < fi[lay::key_count]; ++j)
          if (get_le16(fi + lay::key_sizes + 2 * j) + uint32_t(glen) > 65535) ok = 0;
      } else if (glen + primary >= 65536) {
        ok = 0;
      }
      if (!ok) field_msg(ctx, 100270, h);
    }
    if (!dd_rewrite(ctx->melem, h, kDdMelemSize)) checkstat(ctx->melem->arb_stat, "Bad melem rewrite", KIVO_MODULE);
  } else if (ctx->melem->arb_stat != FI_NOF) {
    checkstat(ctx->melem->arb_stat, "read melem fi", KIVO_MODULE);
  }
  uint8_t del[kDdGroupSize];
  std::memcpy(del, g, kDdGroupSize);
  dd_release(ctx->group);
  if (!dd_delete(ctx->group, 0, del, kDdGroupSize)) checkstat(ctx->group->arb_stat, "Bad group delete", KIVO_MODULE);
  // The level drops even when the key was refused, so the enclosing groups can still close.
  --L->level;
  return ok;
}

// Adds one element to the open group at `level`. compile_field calls it for each open level, so a
// member of an inner group counts in the outer ones too.
int upd_group(DdCtx* ctx, Layout* L, int level, const uint8_t* e) {
  uint8_t g[kDdGroupSize];
  if (!read_group(ctx, level, g, true)) return 0;
  const uint8_t kind = e[el::kind];
  if (kind == KIND_SYNONYM) {
    // A synonym of a member of the group itself.
    uint8_t b[kDdMelemSize];
    std::memset(b, ' ', sizeof b);
    std::memcpy(b + el::name, e + el::tok_name, el::kNameLen);
    // A base whose sequence is not below the group's first lies inside the group: with a header at
    // 10, a base at 12 is refused and one at 8 is accepted.
    if (dd_read(ctx->melem, 0, b, kDdMelemSize, false) && get_le32(b + fl::seq) >= get_le32(g + grp::first)) {
      dd_release(ctx->group);
      field_msg(ctx, 100210, e);
      return 0;
    }
  }
  // Headers are left out because their members are added one by one. A member of length 4 that
  // occurs 3 times adds 12.
  if (kind != KIND_HEADER) put_le16(g + grp::length, uint16_t(get_le16(g + grp::length) + get_le16(e + el::length) * occurs(e)));
  if (get_le32(g + grp::first) == 0) put_le32(g + grp::first, get_le32(e + fl::seq));
  if (kind != KIND_HEADER && kind != KIND_TRAILER) {
    const uint16_t pos = get_le16(e + kSegPos);
    const uint16_t segs = uint16_t(segments(e) * occurs(e));
    // The first member with a position sets the group's offset. Later ones must start where the
    // previous one ended: after position 3 with 2 segments, position 5 is expected, and anything
    // else marks the group as not contiguous.
    if (get_le16(g + grp::segs) == 0 && pos != 0) put_le16(g + grp::offset, get_le16(e + el::offset));
    else if (get_le16(g + grp::last_pos) + get_le16(g + grp::last_segs) != pos) g[grp::contiguous] = 0;
    put_le16(g + grp::last_pos, pos);
    put_le16(g + grp::last_segs, segs);
    put_le16(g + grp::segs, uint16_t(get_le16(g + grp::segs) + segs));
  }
  if (!dd_rewrite(ctx->group, g, kDdGroupSize)) checkstat(ctx->group->arb_stat, "bad group rewrite", KIVO_MODULE);
  // The totals must already include this last member, so the close comes after the update.
  if (std::memcmp(g + grp::last, e + el::name, el::kNameLen) == 0) return proc_group(ctx, L, g, e);
  return 1;
}

// ---------------------------------------------------------------- substrings and synonyms

int cmpl_syn_substr(DdCtx* ctx, const uint8_t* f, uint8_t* e) {
  dd_progress(ctx, "\t\t", f + fl::name, fl::kNameLen, "syn. or substring");
  std::memset(e, ' ', kDdMelemSize);
  // The base is looked up among the elements compiled so far, so it has to come earlier in the
  // file than the field that refers to it.
  std::memcpy(e + el::name, f + fl::domain, el::kNameLen);
  if (!dd_read(ctx->melem, 0, e, kDdMelemSize, false)) {
    if (ctx->melem->arb_stat != FI_NOF) checkstat(ctx->melem->arb_stat, "Bad element read ", KIVO_MODULE);
    uint8_t base[kDfieldSize];
    // Tells three causes apart: the base field does not exist, it comes later in sequence, or it
    // should have been compiled but has no element.
    if (!read_field(ctx, f + fl::domain, base)) field_msg(ctx, 100710, f);
    else if (get_le32(base + fl::seq) > get_le32(f + fl::seq)) field_msg(ctx, 100180, f);
    else field_msg(ctx, 100170, f);
    return 0;
  }
  if (f[fl::kind] == KIND_SUBSTR) {
    // Start and length are counted from 1: start 3 with length 4 ends at byte 6, so the base must
    // be at least 6 long.
    if (get_le16(f + el::offset) + get_le16(f + el::length) - 1 > get_le16(e + el::length)) field_msg(ctx, 100580, f);
    // A substring of a repeated base is refused, because its single offset could not say which
    // occurrence is meant.
    if (occurs(e) > 1) {
      field_msg(ctx, 100590, e);
      return 0;
    }
    cpy_elem(f, e);
    return 1;
  }
  // Only a plain element can have a synonym; headers, trailers, substrings and other synonyms are
  // refused as a base.
  if (e[el::kind] >= KIND_HEADER && e[el::kind] <= KIND_SYNONYM) {
    field_msg(ctx, 100600, f);
    return 0;
  }
  // A synonym may repeat less often than its base but not more, or it would reach past the base's
  // bytes.
  if (std::max<size_t>(1, get_le16(f + fl::occurs)) > occurs(e)) {
    field_msg(ctx, 100610, f);
    return 0;
  }
  cpy_elem(f, e);
  e[fl::key_no] = kNoKey;
  return 1;
}

// ---------------------------------------------------------------- keys

int proc_key(DdCtx* ctx, Layout* L, uint8_t* e, uint8_t designer) {
  // Enters a key into the file's key tables. `designer` is the number from the FIELD record;
  // number_keys settles the final numbers after all fields are done.
  uint8_t* fi = L->fi;
  // Numbers above the table's count as none.
  if (designer < lay::kMaxKeys) {
    if (L->keys[designer]) {
      field_msg(ctx, 100240, e);
      return 0;
    }
    L->keys[designer] = true;
    e[fl::key_no] = designer;
  } else {
    e[fl::key_no] = kNoKey;
  }
  // Slot 0 is for the primary key, type 0. Other keys take the next slot; in an indexed file the
  // count starts at 1, so the first of them gets slot 1.
  int index = 0;
  if (e[fl::key_type] != 0) {
    index = fi[lay::key_count];
    if (index + 1 > lay::kMaxKeys) {
      dd_err(ctx, 100800, DD_KIND_FILE, name_of(e));
      return 0;
    }
    fi[lay::key_count] = uint8_t(index + 1);
  }
  // The size of a group is unknown until its last member, so only the sequence is stored here and
  // the slot is left in the GROUP record for proc_group.
  if (e[el::kind] == KIND_HEADER) {
    put_le32(fi + lay::key_seqs + 4 * index, get_le32(e + fl::seq));
    uint8_t g[kDdGroupSize];
    if (!read_group(ctx, L->level, g, true)) checkstat(ctx->group->arb_stat, "Bad group read", KIVO_MODULE);
    g[grp::key_index] = uint8_t(index);
    if (!dd_rewrite(ctx->group, g, kDdGroupSize)) checkstat(ctx->group->arb_stat, "group file rewrite", KIVO_MODULE);
    return 1;
  }
  const uint32_t size = uint32_t(get_le16(e + el::length)) * uint32_t(occurs(e));
  fi[lay::seg_counts + index] = uint8_t(segments(e) * occurs(e));
  // The size is capped at 65535 so that it fits the 16-bit word; a size of 256 or more is refused
  // just below.
  put_le16(fi + lay::key_sizes + 2 * index, uint16_t(std::min<uint32_t>(size, 65535)));
  put_le32(fi + lay::key_seqs + 4 * index, get_le32(e + fl::seq));
  if (size >= 256) {
    field_msg(ctx, 100660, e);
    return 0;
  }
  const uint32_t primary = get_le16(fi + lay::key_sizes);
  bool too_long = false;
  // Keys compiled before the primary were summed without its final size, so the check is repeated
  // against each of them when the primary arrives.
  if (index == 0) {
    for (int j = 1; j < fi[lay::key_count]; ++j) too_long = too_long || get_le16(fi + lay::key_sizes + 2 * j) + primary > 65535;
  } else {
    too_long = size + primary >= 65536;
  }
  if (too_long) {
    dd_err(ctx, 100810, DD_KIND_FILE, reinterpret_cast<const uint8_t*>(ctx->file));
    return 0;
  }
  return 1;
}

// ---------------------------------------------------------------- one field

void compile_field(DdCtx* ctx, Layout* L, uint8_t* f) {
  // Compiles one field, which the caller must have read with hold. The element goes through its
  // kind's builder, then the open groups, then the key tables, and is written last so that it
  // carries its key number.
  uint8_t e[kDdMelemSize];
  std::memset(e, ' ', kDelemSize);
  std::memset(e + kDelemSize, 0, kDdMelemSize - kDelemSize);
  int ok = 0;
  switch (f[fl::kind]) {
    case KIND_PLAIN:
      ok = cmpl_dom_fld(ctx, L, f, e);
      if (ok) {
        // Space is taken for all occurrences: length 4 occurring 3 times at offset 10 moves the
        // next field to 22.
        L->running += uint32_t(get_le16(e + el::length) * occurs(e));
        put_le16(e + kSegPos, uint16_t(L->pos));
        L->pos += uint32_t(segments(e) * occurs(e));
      }
      break;
    case KIND_HEADER:
      // The level must rise first, because cmpl_group_hdr writes the GROUP record under it.
      ++L->level;
      ok = cmpl_group_hdr(ctx, L, f, e);
      break;
    case KIND_TRAILER:
      cpy_elem(f, e);
      ok = 1;
      break;
    case KIND_SUBSTR:
    case KIND_SYNONYM: ok = cmpl_syn_substr(ctx, f, e); break;
    default: field_msg(ctx, 102660, f); break;
  }
  if (!ok) {
    // A refused field writes no element and changes no group, but the hold on its FIELD record has
    // to be released before the next one is read.
    L->error = true;
    dd_release(ctx->fld);
    return;
  }
  if (L->level > 0) {
    if (e[el::kind] == KIND_SUBSTR) field_msg(ctx, 100570, e);
    // Goes from the innermost group outward, since a close lowers L->level and the next outer
    // group must then be the innermost.
    for (int level = L->level; level >= 1; --level)
      if (!upd_group(ctx, L, level, e)) L->error = true;
  }
  put_le32(e, e[el::kind] == KIND_TRAILER ? 0 : get_le32(L->fi + dfile_off::number));
  std::memcpy(e + 185, L->fi + lay::class0, 3);
  // Each of the three 4-byte codes falls back on the file's own code separately.
  for (int c = 0; c < 3; ++c)
    if (blank(e + fl::codes + 4 * c, 4)) std::memcpy(e + fl::codes + 4 * c, L->fi + lay::codes + 4 * c, 4);
  // Comes after the group update: a header's group is open by now, and proc_key needs its record
  // to store the slot.
  if (e[fl::key_type] != kNoKey && !proc_key(ctx, L, e, f[fl::key_no])) {
    L->error = true;
    dd_release(ctx->fld);
    return;
  }
  if (!dd_write(ctx->melem, e, kDdMelemSize)) checkstat(ctx->melem->arb_stat, "bad melem write", KIVO_MODULE);
  // The domain compile may have rewritten the field: it is read again.
  if (!dd_read(ctx->fld, 0, f, kDfieldSize, true) || !dd_rewrite(ctx->fld, f, kDfieldSize))
    checkstat(ctx->fld->arb_stat, "bad fld rewrite", KIVO_MODULE);
}

// Step 8: key numbers, the FIELD records' key numbers and the images.
void number_keys(DdCtx* ctx, Layout* L, bool* primary) {
  int highest = 0;
  for (int k = 1; k < lay::kMaxKeys; ++k)
    if (L->keys[k]) highest = k;
  // True when the claimed numbers leave a gap. A primary key with others numbered 1 and 3 gives a
  // count of 3, and 3 + 1 exceeds it, so the others become 1 and 2.
  const bool renumber = highest + 1 > L->fi[lay::key_count];
  if (renumber) std::fill(L->keys + 1, L->keys + lay::kMaxKeys, false);
  // The elements are collected before the loop because it rewrites the same MELEM records the walk
  // would be reading.
  std::vector<std::vector<uint8_t>> all;
  dd_each(ctx->melem, 0, nullptr, 0, kDdMelemSize, [&](const uint8_t* r) {
    all.emplace_back(r, r + kDdMelemSize);
    return true;
  });
  for (auto& m : all) {
    uint8_t* e = m.data();
    const uint8_t type = e[fl::key_type];
    const uint8_t was = e[fl::key_no];
    if (type == 0) {
      e[fl::key_no] = 0;
      *primary = true;
    } else if (type == kNoKey) {
      e[fl::key_no] = kNoKey;
    } else if (e[fl::key_no] == 0 || e[fl::key_no] == kNoKey || renumber) {
      // Takes the lowest free number from 1 upward; 0 is left to the primary key.
      int k = 1;
      while (k < lay::kMaxKeys && L->keys[k]) ++k;
      if (k < lay::kMaxKeys) L->keys[k] = true;
      e[fl::key_no] = uint8_t(k < lay::kMaxKeys ? k : kNoKey);
    }
    // The element carries the key number its FIELD record gets.
    if (e[fl::key_no] != was) {
      uint8_t r[kDdMelemSize];
      std::memcpy(r, e, sizeof r);
      // The held read goes into a scratch buffer, so that the new key number in `e` is not
      // overwritten before the rewrite.
      if (!dd_read(ctx->melem, 0, r, kDdMelemSize, true)) checkstat(ctx->melem->arb_stat, "Bad melem read", KIVO_MODULE);
      if (!dd_rewrite(ctx->melem, e, kDdMelemSize)) checkstat(ctx->melem->arb_stat, "Bad melem rewrite", KIVO_MODULE);
    }
    uint8_t f[kDfieldSize];
    std::memset(f, ' ', sizeof f);
    std::memcpy(f + fl::name, e + el::name, fl::kNameLen);
    if (!dd_read(ctx->fld, 0, f, kDfieldSize, true)) checkstat(ctx->fld->arb_stat, "Bad FIELD read", KIVO_MODULE);
    f[fl::key_no] = e[fl::key_no];
    if (!dd_rewrite(ctx->fld, f, kDfieldSize)) checkstat(ctx->fld->arb_stat, "Bad FIELD write", KIVO_MODULE);
    // Only plain elements go into the images; headers, substrings and synonyms cover bytes that
    // plain fields already own.
    if (e[el::kind] == KIND_PLAIN) {
      // init_etoi runs only when null_etoi has succeeded, and a failure of either marks the file
      // as failed.
      const int n = null_etoi(ctx, e);
      if (!n || !init_etoi(ctx, e)) L->error = true;
    }
  }
}

// Step 10: the file number and the second number.
void give_numbers(DdCtx* ctx, uint8_t* fi) {
  // Runs only for a file that compiled without errors. The time of change is set only when a
  // number really differs from the stored one.
  const uint32_t before = get_le32(fi + dfile_off::number);
  uint32_t number = before;
  if (!proc_ano(ctx, &number, fi[lay::row], fi[lay::col], DD_ANO_FILE, nullptr)) return;
  put_le32(fi + dfile_off::number, number);
  if (number != before) os_kivo_time(fi + lay::changed);
  uint32_t second = get_le32(fi + dfile_off::number2);
  // The two numbers must differ, so a second equal to the first is dropped and allocated anew.
  if (second == number) second = 0;
  const uint32_t was = get_le32(fi + dfile_off::number2);
  int ok;
  if (fi[lay::second_kind] == '1') {
    // The smaller of the two class bytes decides the group for row and column alike. The
    // comparison is signed, so bytes from 0x80 upward count as lower than the rest.
    const uint8_t row = uint8_t(std::min(int8_t(fi[lay::row]), int8_t(fi[lay::second_row])));
    const uint8_t col = uint8_t(std::min(int8_t(fi[lay::col]), int8_t(fi[lay::second_col])));
    ok = proc_ano(ctx, &second, row, col, DD_ANO_SECOND_RAW, nullptr);
  } else {
    ok = proc_ano(ctx, &second, fi[lay::row], fi[lay::col], DD_ANO_SECOND, nullptr);
  }
  if (!ok) return;
  put_le32(fi + dfile_off::number2, second);
  if (second != was) os_kivo_time(fi + lay::changed);
}

}  // namespace

// Compiles the file in `out` and returns 1 on success, 0 after messages. All work is done on a
// copy that goes back to `out` in both cases, so the caller must look at the result before using
// the record.
int cmpl_fi(DdCtx* ctx, uint8_t* out) {
  uint8_t fi[kDfileSize];
  std::memcpy(fi, out, sizeof fi);
  Layout L{fi};
  os_kivo_time(fi + dfile_off::compiled);
  fi[lay::all_usage1] = '1';
  // The 40 bytes are ten 4-byte words, as many as the different slots in fi_usage_type's table.
  std::memset(fi + lay::usage, 0, 40);
  // An indexed file has slot 0 reserved for its primary key, which may come after other keys in
  // the field order.
  fi[lay::key_count] = fi[lay::org] == lay::kIndexed ? 1 : 0;
  std::memset(fi + lay::seg_counts, 0, lay::key_seqs + 4 * lay::kMaxKeys - lay::seg_counts);
  dd_progress(ctx, "", reinterpret_cast<const uint8_t*>(ctx->file), 8, "file");
  auto fields = dd_file_records(ctx->fld, 3, ctx->file, fl::file, kDfieldSize, "Bad Read Next ");
  if (fields.empty()) {
    file_msg(ctx, 100260);
    std::memcpy(out, fi, sizeof fi);
    return 0;
  }
  for (auto& f : fields) {
    // The records were collected in a list beforehand, so each one is read again with hold before
    // compile_field may rewrite it.
    if (!dd_read(ctx->fld, 0, f.data(), kDfieldSize, true)) checkstat(ctx->fld->arb_stat, "bad fld constraint", KIVO_MODULE);
    compile_field(ctx, &L, f.data());
  }
  // A group still open here never met its last member; the message names the innermost one.
  if (L.level > 0) {
    uint8_t g[kDdGroupSize];
    if (read_group(ctx, L.level, g, false)) dd_err(ctx, 100630, DD_KIND_FIELD, g + grp::header);
    L.error = true;
  }
  // Fits the 16-bit word because cmpl_dom_fld refuses a field that would take the record past
  // 65535 bytes.
  put_le16(fi + lay::rlen, uint16_t(L.running));
  if (L.running == 0) {
    file_msg(ctx, 100700);
    L.error = true;
  } else if (ctx->progress && L.running % 4 != 0) {
    // A length of 10 is 2 bytes short of a multiple of 4 and gives the message for 2; a length of
    // 9 gives the one for 3.
    file_msg(ctx, misalign_msg(4 - L.running % 4));
  }
  // A file is not stored (kind 0, a record area only), a disk file or a
  // memory file: any other kind byte (a RECORD that gives none) would be
  // taken for a disk file by some and refused by others, so it is refused
  // here, before anything is written back.
  if (fi[lay::kind] > FI_KIND_MEM) {
    file_msg(ctx, kMsgNoFileKind);
    L.error = true;
  }
  ctx->rec_len = L.running;
  // Both images must exist before number_keys runs. At least 1 byte is requested, so an empty
  // record does not ask for a block of size 0.
  ctx->init_img = static_cast<uint8_t*>(mm_alloc(ctx->pool, std::max<uint32_t>(1, L.running)));
  ctx->null_img = static_cast<uint8_t*>(mm_alloc(ctx->pool, std::max<uint32_t>(1, L.running)));
  std::memset(ctx->init_img, ' ', L.running);
  std::memset(ctx->null_img, ' ', L.running);
  bool primary = false;
  // Runs even after errors, so that its own messages are reported in the same compile.
  number_keys(ctx, &L, &primary);
  if (fi[lay::org] == lay::kIndexed && !primary) {
    file_msg(ctx, 100670);
    L.error = true;
  }
  // Allocation marks numbers as taken in the BITMAP file, so a failed compile must not get this
  // far.
  if (!L.error) give_numbers(ctx, fi);
  std::memcpy(out, fi, sizeof fi);
  return L.error ? 0 : 1;
}
