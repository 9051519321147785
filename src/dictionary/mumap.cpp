// The translation maps (mumap.h). The fixed maps are written as lists of
// native widths: the preparation lays them end to end, so a table cannot
// describe an offset twice or leave a gap.
#include "dictionary/internal/mumap.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/codes.h"

namespace {

// One run of equal fields of a fixed map: `count` fields of native width
// `nw`, each of `kind` and portable width `pw`.
struct Run {
  // The portable width is stated here and not derived, because a fixed map may give a number more
  // or fewer columns than its native range needs.
  uint16_t nw;
  uint8_t kind;
  uint16_t pw;
  int count = 1;
  // Copied into the entries by mu_fixed_map. In these tables the time stamps are the runs that set
  // them, as first and last date part.
  uint8_t p1 = 0, p2 = 0;
};

constexpr uint8_t kText = MU_K_TEXT, kUns = MU_K_UNSIGNED, kSgn = MU_K_SIGNED, kLog = MU_K_LOGIC;
// Time stamps: binary dates of parts 8 (century) to 1 (hundredths).
constexpr Run kStamp{8, MU_K_DATE_AJ + 3, 16, 1, 8, 1};  // DATE-BG
// One run of n stamps side by side. Each takes 8 native bytes and 16 columns, two for each of the
// parts 8 to 1.
Run stamps(int n) {
  Run r = kStamp;
  r.count = n;
  return r;
}

// The compile writes text, not numbers, in some one-byte places of the
// FILE record (15, 16 and the number-group bytes 95 to 97) and of the
// ELEMENT record (185 to 187): they go as that text, one byte in their two
// columns.
const std::vector<Run>& runs_of(int which) {
  // The lists are built on the first call and kept, so the returned reference stays valid. Here
  // two 4-byte numbers lie at offsets 0 and 4 and at columns 0 and 12, which makes a portable
  // length of 23.
  static const std::vector<Run> hdr = {{4, kUns, 11, 2}};
  // The order must match the header that mu_proto_to_port writes by hand: name at offset 0, image
  // byte at 8, piece number at 9. The columns are 0, 9 and 14.
  static const std::vector<Run> init = {{8, kText, 8}, {1, kUns, 4}, {4, kUns, 11}};
  // The 128 bytes need 172 Base64 columns: 43 groups of three bytes, the last one partly filled,
  // with four characters each.
  static const std::vector<Run> atr = {{8, kText, 8}, {128, MU_K_BASE64, 172}, {14, kText, 14}, {256, kText, 256}};
  static const std::vector<Run> file = {
      {8, kText, 8},   {4, kText, 4},   {1, kUns, 2, 2},  {1, kLog, 1},     {1, kText, 2, 2}, {1, kLog, 1, 6},
      {30, kText, 30, 2}, {4, kText, 4, 3}, {1, kText, 2, 3}, {2, kUns, 6}, {4, kUns, 9, 2}, stamps(4),
      {4, kUns, 8, 10}, {1, kUns, 2},   {1, kUns, 3, 17}, {2, kUns, 4, 17}, {4, kUns, 8, 17}, {1, kLog, 1},
      {3, kText, 3}};
  static const std::vector<Run> elem = {
      {4, kUns, 9},       {1, kLog, 1},       {22, kText, 22},    {1, kUns, 2},     {22, kText, 22},
      {2, kUns, 6, 3},    {8, kText, 8},      {4, kUns, 8},       stamps(3),        {1, kLog, 1},
      {1, kUns, 2, 2},    {30, kText, 30, 3}, {1, kText, 2, 3},   {1, kUns, 2},     {1, kSgn, 2},
      {1, kUns, 4},       {1, kText, 1},      {1, kLog, 1},       {1, kUns, 2, 2},  {30, kText, 30, 2},
      {3, kText, 3},      {8, kText, 8},      {22, kText, 22},    {4, kText, 4, 3}, {2, kUns, 4},
      {1, kUns, 3},       {60, kText, 60},    {33, kText, 33},    {60, kText, 60, 2}, {1, kUns, 2, 2},
      {30, kText, 30, 2}, {2, kUns, 6},       {1, kUns, 2, 3},    {1, kLog, 1},     {1, kText, 1},
      {1, kLog, 1, 2},    {1, kUns, 3, 2},    {3, kText, 3}};
  // The verb entry is what walk uses to choose an operand group, so its place in this list decides
  // when the operands are visited.
  static const std::vector<Run> stmt = {
      {1, kUns, 3},  {30, kText, 30}, {1, kUns, 3},   {4, kUns, 8},   {1, kUns, 4, 2}, {2, kText, 2},
      {4, kUns, 8},  {1, kUns, 4},    {3, kText, 3},  {4, kUns, 8},   {2, kUns, 6, 2}, stamps(2),
      {3, kText, 3, 2}, {5, kText, 5}, {1, kText, 1}, {2, MU_K_VERB, 8}, {2, kText, 2}};
  // A selector without a case gets the statement runs, but mu_fixed_map adds the operand groups
  // for MU_MAP_STMT alone.
  switch (which) {
    case MU_MAP_STRUCT_HDR: return hdr;
    case MU_MAP_FILE: return file;
    case MU_MAP_ELEMENT: return elem;
    case MU_MAP_INIT_HDR: return init;
    case MU_MAP_ATRIBUTE: return atr;
    default: return stmt;
  }
}

// The operand groups of the statement map, one line an opcode list and its
// fields: "o" an occurrence (4 bytes, 6 columns), "N" text of N bytes,
// "N>M" text of N bytes in M columns, "NuM" unsigned of N bytes in M
// columns, "Nl" a logic byte.
struct OpGroup {
  // Each opcode is used directly as an index into an array of kMuOpGroups elements, so it must be
  // below that number. If an opcode stood in two lists, the later one would win.
  std::vector<int> opcodes;
  // Only widths are written; offsets and columns follow from the order. In "3;30;1u4;1l;1u4;28>22"
  // the bytes add up to 3+30+1+1+1+28 = 64, and the last 6 bytes of the final text do not reach
  // the portable form.
  const char* fields;
};
const std::vector<OpGroup>& op_groups() {
  static const std::vector<OpGroup> g = {
      {{2, 40, 44, 53, 58, 76, 87, 88, 89, 90, 91}, "3;30;1u4;1l;1u4;28>22"},
      {{3, 4, 38, 52}, "o;3;23;o;3;23;1u4;3"},
      {{5, 9, 10, 11, 25, 27, 28, 41, 46, 48, 49, 50, 56, 81, 82, 92, 93, 94, 95, 105, 106}, "o;3;23;o;30>26"},
      {{6, 30}, "3;8;1u4;o;3;23;22>17"},
      {{7}, "o;o;o;o;48>40"},
      {{8}, "3;8;1u4;23;29>26"},
      {{12}, "o;59;1"},
      {{13}, "o;3;23;1l;1l;1u4;31>26"},
      {{15}, "3;8;1l;52"},
      {{16, 17, 18, 19, 66, 69, 74, 119}, "o;3;23;o;3;23;4"},
      {{20, 23, 24, 71, 72, 78}, "o;3;23;o;3;23;1;3"},
      {{21, 36}, "3;30;31"},
      {{22, 51}, "3;8;1l;1u4;51>48"},
      {{26, 33, 116}, "3;8;53"},
      {{31}, "o;60>58"},
      {{37, 42, 54}, "30;34"},
      {{39, 64, 67, 84}, "3;8;1u4;52>49"},
      {{43}, "1l;63"},
      {{55, 61, 118}, "o;3;23;1u4;1l;32>27"},
      {{57}, "o;3;23;o;o;o;22>16"},
      {{59, 60}, "3;8;1u4;1u4;23;28>25"},
      {{62, 75, 120, 121}, "o;3;23;1u4;33>26"},
      {{63, 70, 108, 109, 122}, "o;3;23;34>32"},
      {{65}, "o;3;23;1l;1u4;32>27"},
      {{68}, "3;8;23;30"},
      {{73}, "o;o;4;o;o;3;23;5;13>5"},
      {{77}, "30;o;3;23;4>2"},
      {{86}, "50;14"},
      {{96}, "o;3;23;1u4;1u4;32>24"},
      {{97}, "o;3;23;3;8;14;9>7"},
      {{98}, "3;8;14;o;3;23;9>7"},
      {{99}, "3;8;14;39"},
      // The attribute's value ends with the operand area: its last field
      // is the area's last 6 bytes.
      {{100}, "3;8;17;o;3;23;6"},
      {{101, 102, 103}, "3;8;3;8;42"},
      {{110, 111, 123}, "o;3;22;1u4;1u4;22;9>1"},
      {{112}, "o;3;22;1u4;22;10>5"},
      {{113}, "o;3;22;34>32"},
      {{114, 115}, "o;3;22;1u4;33>28"},
      {{117}, "o;3;23;1u8;33>24"},
  };
  return g;
}

// The entries of one group's field text.
std::vector<TmeEntry> group_entries(const char* fields) {
  std::vector<TmeEntry> out;
  // Each field must start with "o" or a digit. strtoul would not move past anything else, and the
  // loop would never end. Offsets and columns are left for lay_out to fill in.
  const char* p = fields;
  while (*p != '\0') {
    TmeEntry e;
    if (*p == 'o') {
      e.kind = MU_K_OCCURS;
      e.nwidth = 4;
      e.pwidth = 6;
      ++p;
    } else {
      // strtoul leaves end on the character after the width, and that character chooses the kind.
      // "1u4" gives a width of 1, stops at "u" and then reads 4 columns.
      char* end = nullptr;
      e.nwidth = uint16_t(std::strtoul(p, &end, 10));
      p = end;
      if (*p == '>') {
        e.pwidth = uint16_t(std::strtoul(p + 1, &end, 10));
        p = end;
        // MU_K_TEXT2 marks text that loses its tail in the portable form, as "28>22" does. With as
        // many columns as bytes, or more, it is ordinary text.
        e.kind = e.pwidth < e.nwidth ? MU_K_TEXT2 : MU_K_TEXT;
      } else if (*p == 'u') {
        e.kind = MU_K_UNSIGNED;
        e.pwidth = uint16_t(std::strtoul(p + 1, &end, 10));
        p = end;
      } else if (*p == 'l') {
        e.kind = MU_K_LOGIC;
        e.pwidth = 1;
        ++p;
      } else {
        e.kind = MU_K_TEXT;
        e.pwidth = e.nwidth;
      }
    }
    out.push_back(e);
    if (*p == ';') ++p;
  }
  return out;
}

// Lays entries end to end from a native offset and a column; returns the
// largest column plus width.
uint16_t lay_out(std::vector<TmeEntry>::iterator from, std::vector<TmeEntry>::iterator to, uint16_t noff,
                 uint16_t col) {
  uint16_t end = 0;
  for (auto it = from; it != to; ++it) {
    // The entry's own offset is set first, then update_tme_blk gives it the column and moves col
    // on. The end is taken after that call because the call may also fill in a missing width.
    it->noff = noff;
    update_tme_blk(&*it, &col);
    noff = uint16_t(noff + it->nwidth);
    end = std::max<uint16_t>(end, uint16_t(it->col + it->pwidth));
  }
  return end;
}

// The field kind of a date element type: DATE-AJ, DATE-AG, DATE-BJ,
// DATE-BG, DATE-PJ, DATE-PG are kinds 9 to 14.
uint8_t date_kind(uint8_t type) {
  // The caller passes date types only, so the default case stands for DATE-PG and not for an
  // unknown type.
  switch (type) {
    case kElemDateAj: return MU_K_DATE_AJ;
    case kElemDateAg: return MU_K_DATE_AJ + 1;
    case kElemDateBj: return MU_K_DATE_AJ + 2;
    case kElemDateBg: return MU_K_DATE_AJ + 3;
    case kElemDatePj: return MU_K_DATE_AJ + 4;
    default: return MU_K_DATE_PG;
  }
}

// The time stamps of the fixed maps: binary dates of parts 8 to 1.
void stamp_dates(MuMap* m) {
  // dates runs parallel to entries, one element for each index, so that converters can use the
  // same index in both. Entries that are not dates keep an empty MuDate.
  m->dates.assign(m->entries.size(), MuDate{});
  uint8_t mask[60];
  // The mask is a blank-padded field of 60 bytes without a terminator, so just the 16 characters
  // are copied over the blanks.
  std::memset(mask, ' ', sizeof mask);
  std::memcpy(mask, "0807060504030201", 16);
  // The result of the compile is not looked at here. It stays in the ok member of the MuDate,
  // which the date conversions test when a field is handled.
  for (size_t i = 0; i < m->entries.size(); ++i) {
    const TmeEntry& e = m->entries[i];
    if (e.kind >= MU_K_DATE_AJ && e.kind <= MU_K_DATE_PG)
      mu_date_compile(mask, e.p1, e.p2, kElemDateBg, e.nwidth, &m->dates[i]);
  }
}

// Walks a record's entries in order: the common part, and for a
// statement record after its verb the operand group of the opcode the
// verb entry gives back through *op.
template <class Each>
bool walk(const MuMap& m, Each each) {
  // The callback returns false to stop the walk with an error. A field it merely passes over must
  // return true, or the rest of the record would be lost.
  for (size_t i = 0; i < m.common; ++i) {
    uint16_t op = 0;
    if (!each(i, &op)) return false;
    // Only a map that has entries after its common part has operand groups. In other maps a verb
    // is a field like the rest and the walk goes on.
    if (m.entries[i].kind == MU_K_VERB && m.common < m.entries.size()) {
      // The group can be chosen only after the callback has handled the verb, because on import
      // the opcode exists only once its text has been converted. A callback that leaves op alone
      // selects group 0.
      const size_t g = m.group_of(op);
      for (size_t j = m.group[g]; j < m.group_end[g]; ++j)
        if (!each(j, &op)) return false;
      return true;
    }
  }
  return true;
}

// The test relies on the six date kinds being consecutive numbers.
bool is_date(const TmeEntry& e) { return e.kind >= MU_K_DATE_AJ && e.kind <= MU_K_DATE_PG; }

// A field past the record's end is reported as a note and not as an error, so shorter records can
// still be converted.
std::string past_note(const TmeEntry& e, size_t rlen) {
  return "element beyond end of record - offset " + std::to_string(e.noff) + ", len " + std::to_string(e.nwidth) +
         ", rec_size " + std::to_string(rlen);
}

// Here native points at the field itself, not at the start of the record. Dates go another way
// because they need the compiled mask kept under the same index.
bool convert_in(const MuMap& m, size_t i, const char* text, size_t len, MuForm form, uint8_t* native,
                std::string* why) {
  const TmeEntry& e = m.entries[i];
  if (is_date(e)) return mu_date_to_native(e, m.dates[i], text, len, native, why);
  return mu_fld_to_native(e, text, len, form, native, why);
}

// Fields that may go as their stored bytes in an as-stored map (mumap.h).
bool numeric(const TmeEntry& e) {
  // Logic bytes are missing here on purpose: both as-stored functions treat them before they ask
  // this question.
  return is_date(e) || e.kind == MU_K_SIGNED || e.kind == MU_K_UNSIGNED || e.kind == MU_K_OCCURS ||
         e.kind == MU_K_PACKED || e.kind == MU_K_VPACKED;
}
// The bytes go before the mark as Base64 when that fits, else as
// themselves (one byte always: an occurrence of 4 bytes in 6 columns).
bool stored_raw(const TmeEntry& e) { return e.nwidth == 1 || (size_t(e.nwidth) + 2) / 3 * 4 + 1 > e.pwidth; }
// The bytes' text before the mark; 0 when it does not fit there.
size_t stored_len(const TmeEntry& e) {
  // One column is kept for the mark. A stamp of 8 bytes in 16 columns takes 12 Base64 characters;
  // 4 bytes in 6 columns would need 8 and go raw; 2 bytes in 4 columns would need 4 plus the mark
  // and also go raw.
  const size_t n = stored_raw(e) ? e.nwidth : (size_t(e.nwidth) + 2) / 3 * 4;
  return n + 1 <= e.pwidth ? n : 0;
}
// Offset and column stay unset, as the callers hand over the field's own bytes and text. Just the
// width matters for the conversion.
TmeEntry base64_of(const TmeEntry& e) {
  TmeEntry b;
  b.kind = MU_K_BASE64;
  b.nwidth = e.nwidth;
  b.pwidth = mu_port_width(MU_K_BASE64, e.nwidth, 0, 0);
  return b;
}

// Export, as-stored map: *text is the field's portable text; it is kept
// when it reads back to the stored bytes, else replaced by the bytes.
void as_stored_out(const MuMap& m, size_t i, const uint8_t* native, MuForm form, std::string* text) {
  const TmeEntry& e = m.entries[i];
  // A byte outside the five listed goes out as itself. 'Y' and 'N' are excluded because the fixed
  // form already uses these letters for '1' and '0', and import could not tell them apart.
  if (e.kind == MU_K_LOGIC) {
    const uint8_t c = native[0];
    if (c != '0' && c != '1' && c != ' ' && c != 'Y' && c != 'N') text->assign(1, char(c));
    return;
  }
  if (!numeric(e) || e.nwidth == 0) return;
  // An occurrence of one of its four kinds goes as its text: the value
  // of a field without an occurrence (kind 2) means nothing.
  if (e.kind == MU_K_OCCURS && e.nwidth >= 4 && get_le16(native + 2) <= 3) return;
  // The buffer starts as blanks, so bytes the conversion leaves alone compare as blanks.
  std::vector<uint8_t> back(e.nwidth, ' ');
  std::string why;
  // The text is tested by reading it back. An unsigned byte of 200 in two columns gives "0+",
  // which reads back as 0, so the byte itself and the mark replace it. A byte of 7 gives "7+" and
  // is kept.
  if (convert_in(m, i, text->data(), text->size(), form, back.data(), &why) &&
      std::memcmp(back.data(), native, e.nwidth) == 0)
    return;
  // When the bytes and the mark do not fit the columns, the converted text stays.
  const size_t n = stored_len(e);
  if (n == 0) return;
  std::string raw;
  if (stored_raw(e)) raw.assign(reinterpret_cast<const char*>(native), e.nwidth);
  else mu_fld_to_port(base64_of(e), native, MuForm::fixed, &raw);
  // Padding up to the last column but one puts the mark in the field's last column, the place
  // where as_stored_in looks for it.
  raw.resize(size_t(e.pwidth) - 1, ' ');
  raw += kMuAsStored;
  *text = std::move(raw);
}

// Import, as-stored map: a field's bytes given as stored. false when the
// text is not such a field (it is then converted as usual).
bool as_stored_in(const TmeEntry& e, const char* text, size_t len, uint8_t* native, bool* ok, std::string* why) {
  // This mirrors as_stored_out: the five usual characters are left to the normal conversion,
  // another one is the stored byte. Empty text counts as a blank.
  if (e.kind == MU_K_LOGIC) {
    const char c = len > 0 ? text[0] : ' ';
    if (c == '0' || c == '1' || c == ' ' || c == 'Y' || c == 'N') return false;
    native[0] = uint8_t(c);
    *ok = true;
    return true;
  }
  const size_t n = stored_len(e);
  // The return value says whether the field was given as stored, while *ok says whether its bytes
  // could be read. A caller must look at *ok only after true.
  if (!numeric(e) || n == 0 || len < n + 1 || text[len - 1] != kMuAsStored) return false;
  if (stored_raw(e)) {
    std::memcpy(native, text, e.nwidth);
    *ok = true;
  } else {
    *ok = mu_fld_to_native(base64_of(e), text, n, MuForm::fixed, native, why);
  }
  return true;
}

bool field_in(const MuMap& m, size_t i, const char* text, size_t len, MuForm form, uint8_t* rec,
              std::string* why) {
  const TmeEntry& e = m.entries[i];
  // The as-stored reading comes first, since a marked field is not a number or date that the usual
  // conversion is meant to read. Both ways get the address of the field within the record.
  bool ok = false;
  if (m.as_stored && as_stored_in(e, text, len, rec + e.noff, &ok, why)) return ok;
  return convert_in(m, i, text, len, form, rec + e.noff, why);
}

}  // namespace

// Gives the entry its column and moves *col past it and one separator column: 11 columns at column
// 0 put the next field at column 12. A width of 0 asks for the natural width of the kind.
void update_tme_blk(TmeEntry* e, uint16_t* col) {
  e->col = *col;
  if (e->pwidth == 0) {
    // Without a stated width the text gets a column for each byte, so nothing is cut and the
    // narrowed kind no longer applies.
    if (e->kind == MU_K_TEXT2) e->kind = MU_K_TEXT;
    e->pwidth = mu_port_width(e->kind, e->nwidth, e->p1, e->p2);
  }
  *col = uint16_t(*col + e->pwidth + 1);
}

// Builds a map anew on each call: runs become single entries, these are laid out, and the
// statement map then gets one operand group for each opcode.
MuMap mu_fixed_map(int which) {
  MuMap m;
  for (const Run& r : runs_of(which))
    for (int i = 0; i < r.count; ++i) {
      TmeEntry e;
      e.nwidth = r.nw;
      e.kind = r.kind;
      e.pwidth = r.pw;
      e.p1 = r.p1;
      e.p2 = r.p2;
      m.entries.push_back(e);
    }
  m.plen = lay_out(m.entries.begin(), m.entries.end(), 0, 0);
  // common must be taken before the operand groups are appended, because walk uses it as the end
  // of the part that all statements share.
  m.common = m.entries.size();
  m.as_stored = true;
  if (which != MU_MAP_STMT) {
    stamp_dates(&m);
    return m;
  }
  // Every operand group starts again at the operand part.
  std::array<const char*, kMuOpGroups> fields;
  // An opcode that no list names gets a single text field of 64 bytes, so its operands pass
  // through as characters.
  fields.fill("64");
  for (const OpGroup& g : op_groups())
    for (int op : g.opcodes) fields[size_t(op)] = g.fields;
  for (size_t k = 0; k < kMuOpGroups; ++k) {
    // Groups are kept as index ranges, first included and end excluded. Iterators would not do,
    // because appending later groups can move the vector's storage.
    const size_t first = m.entries.size();
    for (const TmeEntry& e : group_entries(fields[k])) m.entries.push_back(e);
    m.group[k] = uint32_t(first);
    m.group_end[k] = uint32_t(m.entries.size());
    // Each group is laid out from the same offset and column, so the groups overlay one another
    // and just one of them applies to a record.
    const uint16_t end =
        lay_out(m.entries.begin() + long(first), m.entries.end(), kStmtOperandOff, kStmtOperandCol);
    // The portable length is that of the widest group, so that the blank text a fixed export
    // starts with has room for each statement.
    m.plen = std::max(m.plen, end);
  }
  // This has to follow the last append, since it sizes dates to the number of entries.
  stamp_dates(&m);
  return m;
}

// Builds the map of a user file from its structure, one entry for each occurrence of an element.
// On false *out may hold the entries made so far and must not be used.
bool fill_tme_fi(const StructFile& sf, uint16_t rlen, MuMap* out, std::string* why) {
  out->entries.clear();
  out->dates.clear();
  uint16_t col = 0;
  for (const StructElem& el : sf.elems) {
    if (el.kind >= 2 && el.kind <= 5) continue;  // groups, substrings, synonyms
    const uint8_t* r = el.raw.data();
    TmeEntry proto;
    proto.nwidth = el.size;
    switch (el.type) {
      case kElemAlpha:
      case kElemAlphaNc:
        proto.kind = MU_K_TEXT;
        // For text, p1 is the switch that makes the field conversions exchange the paragraph mark.
        proto.p1 = r[delem_off::wrap];
        break;
      case kElemDateAj: case kElemDateAg: case kElemDateBj: case kElemDateBg: case kElemDatePj: case kElemDatePg:
        proto.kind = date_kind(el.type);
        // For dates, p1 and p2 are the first and last date part, from which the width follows:
        // parts 8 to 3 take 12 columns.
        proto.p1 = r[delem_off::hi];
        proto.p2 = r[delem_off::lo];
        break;
      case kElemBinary:
        proto.kind = r[delem_off::sign] == '1' ? MU_K_SIGNED : MU_K_UNSIGNED;
        proto.p1 = r[delem_off::hi];
        proto.p2 = r[delem_off::lo];
        // The flag is set when either of the two length bytes is not zero. It lets a negative
        // value go as an empty CSV field, see mu_fld_to_port.
        proto.flag = (r[delem_off::tok_len] | r[delem_off::tok_len + 1]) != 0 ? 1 : 0;
        break;
      case kElemPacked:
      case kElemPackedV:
        proto.kind = el.type == kElemPacked ? MU_K_PACKED : MU_K_VPACKED;
        proto.p1 = r[delem_off::hi];
        proto.p2 = r[delem_off::lo];
        break;
      case kElemLogic:
        proto.kind = MU_K_LOGIC;
        break;
      // An unknown type ends the whole map; leaving the element out would silently drop its data
      // from the export.
      default:
        *why = "element " + el.name + " of type " + std::to_string(el.type) + " has no portable form";
        return false;
    }
    // An occurrence count of 0 means a plain element, which is there once.
    const int occurs = el.occurs == 0 ? 1 : el.occurs;
    // The sum is made in size_t so that it cannot wrap at 16 bits. Since it is held to rlen, the
    // offsets computed below also fit their 16-bit members.
    if (size_t(el.offset) + size_t(occurs) * el.size > rlen) {
      *why = "element " + el.name + " beyond end of record - offset " + std::to_string(el.offset) + ", len " +
             std::to_string(el.size * occurs) + ", rec_size " + std::to_string(rlen);
      return false;
    }
    MuDate date;
    // The mask is compiled once, before the occurrences are made, and all of them share the
    // result.
    if (is_date(proto) && !mu_date_compile(r + delem_off::st_mask, proto.p1, proto.p2, el.type, el.size, &date)) {
      *why = "element " + el.name + " - bad element length";
      return false;
    }
    for (int u = 0; u < occurs; ++u) {
      TmeEntry e = proto;
      e.noff = uint16_t(el.offset + u * el.size);
      update_tme_blk(&e, &col);
      // An entry without columns must not leave a separator behind, so the column that
      // update_tme_blk added is taken back. The other occurrences have the same width, hence the
      // break.
      if (e.pwidth == 0) {
        col = uint16_t(col - 1);
        break;
      }
      out->entries.push_back(e);
      out->dates.push_back(date);
    }
  }
  // Columns only grow here, so the last entry's end is the portable length.
  out->plen = out->entries.empty() ? 0 : uint16_t(out->entries.back().col + out->entries.back().pwidth);
  out->common = out->entries.size();
  return true;
}

// Fields that begin at offset stored or later are written as empty although they lie within the
// record. quote_all belongs to the caller and carries over from one record to the next.
bool mu_record_to_port(const MuMap& m, const uint8_t* rec, size_t rlen, MuForm form, bool* quote_all,
                       std::string* out, std::vector<std::string>* notes, std::string* why, size_t stored) {
  out->clear();
  // Starting from blanks gives the separators and the skipped fields their content without further
  // work.
  if (form == MuForm::fixed) out->assign(m.plen, ' ');
  bool first = true;
  std::string text;
  const bool ok = walk(m, [&](size_t i, uint16_t* op) {
    const TmeEntry& e = m.entries[i];
    const bool past = size_t(e.noff) + e.nwidth > rlen;
    if (past || e.noff >= stored) {
      if (past) notes->push_back(past_note(e, rlen));
      // A skipped field still takes its place in the CSV line, or the fields after it would shift.
      // One past the end leaves nothing between the commas; an unstored one goes through
      // mu_csv_append and may be quoted.
      if (form == MuForm::csv) {
        if (!first) *out += ',';
        first = false;
        if (!past) mu_csv_append(out, std::string(), quote_all);
      }
      return true;
    }
    // The opcode is read from the native bytes, so it reaches walk even when the verb's text is
    // blank.
    if (e.kind == MU_K_VERB) *op = get_le16(rec + e.noff);
    text.clear();
    const bool done = is_date(e) ? mu_date_to_port(e, m.dates[i], rec + e.noff, &text)
                                 : mu_fld_to_port(e, rec + e.noff, form, &text);
    if (!done) {
      *why = "field at offset " + std::to_string(e.noff) + " of kind " + std::to_string(e.kind) + " not converted";
      return false;
    }
    // The text has to be complete before this step, which compares it with the stored bytes.
    if (m.as_stored) as_stored_out(m, i, rec + e.noff, form, &text);
    if (form == MuForm::fixed) {
      if (size_t(e.col) + text.size() > out->size()) out->resize(size_t(e.col) + text.size(), ' ');
      out->replace(e.col, text.size(), text);
      return true;
    }
    if (!first) *out += ',';
    first = false;
    // Trailing blanks are dropped in CSV, and import fills them in again for text. Leading blanks
    // stay and make mu_csv_append quote.
    text.erase(text.find_last_not_of(' ') + 1);  // all blanks: npos + 1 is 0
    mu_csv_append(out, text, quote_all);
    return true;
  });
  if (ok && form == MuForm::csv) *out += "\r\n";
  return ok;
}

bool mu_port_to_record(const MuMap& m, const char* port, size_t plen, bool check_separators, uint8_t* rec,
                       size_t rlen, std::vector<std::string>* notes, std::string* why, uint8_t fill) {
  // Bytes that no field covers, or that a narrowed text does not carry, keep the fill value.
  std::memset(rec, fill, rlen);
  std::string field;
  return walk(m, [&](size_t i, uint16_t* op) {
    const TmeEntry& e = m.entries[i];
    // A character in the column before a field shows that the text was made with another layout.
    // The first field has no such column, and a text that ends early is not checked beyond its
    // end.
    if (check_separators && e.col > 0 && e.col <= plen && port[e.col - 1] != ' ') {
      *why = "bad portable file - non-blank character found between portable fields";
      return false;
    }
    if (size_t(e.noff) + e.nwidth > rlen) {
      notes->push_back(past_note(e, rlen));
      return true;
    }
    // The field always has its full width here. Where the portable text is too short the missing
    // columns read as blanks, which keeps the sign or mark position right.
    field.assign(e.pwidth, ' ');
    if (e.col < plen) field.replace(0, std::min<size_t>(e.pwidth, plen - e.col), port + e.col, std::min<size_t>(e.pwidth, plen - e.col));
    if (!field_in(m, i, field.data(), field.size(), MuForm::fixed, rec, why)) {
      *why = "field at column " + std::to_string(e.col) + ": " + *why;
      return false;
    }
    // The verb has just been converted from text, so its opcode is now in the record and can
    // choose the operand group.
    if (e.kind == MU_K_VERB) *op = get_le16(rec + e.noff);
    return true;
  });
}

bool mu_csv_to_record(const MuMap& m, const std::vector<std::string>& fields, uint8_t* rec, size_t rlen,
                      std::vector<std::string>* notes, std::string* why) {
  std::memset(rec, ' ', rlen);
  size_t next = 0;
  const bool ok = walk(m, [&](size_t i, uint16_t* op) {
    // A line may have fewer fields than the map. The walk then runs on without effect and the
    // remaining bytes stay blank.
    if (next == fields.size()) return true;
    const TmeEntry& e = m.entries[i];
    // The field is used up even if it lies past the record's end, matching the empty place the
    // export leaves. After the step, next is also the field's number counted from 1, as the
    // messages need it.
    const std::string& f = fields[next++];
    if (size_t(e.noff) + e.nwidth > rlen) {
      notes->push_back(past_note(e, rlen));
      return true;
    }
    if (!field_in(m, i, f.data(), f.size(), MuForm::csv, rec, why)) {
      *why = "field " + std::to_string(next) + ": " + *why;
      return false;
    }
    if (e.kind == MU_K_VERB) *op = get_le16(rec + e.noff);
    return true;
  });
  // Surplus fields are an error, since they have no place in the record. The message shows at most
  // 400 characters of the first one.
  if (ok && next < fields.size()) {
    *why = "record has too many fields: field " + std::to_string(next + 1) + " \"" + fields[next].substr(0, 400) + "\"";
    return false;
  }
  return ok;
}

// Counts per piece, because each piece starts a new PORT record even when the one before it is not
// full.
size_t MuProtoLayout::port_records() const {
  size_t n = 0;
  for (const MuMap& p : pieces) n += mu_port_pieces(p.plen);
  return n;
}

// Splits the record's map into pieces of kInitPieceLen bytes, each with its own header fields.
// Export and import must use a layout made from the same map and length.
MuProtoLayout mu_proto_layout(const MuMap& data, size_t rlen) {
  MuProtoLayout lay;
  const MuMap hdr = mu_fixed_map(MU_MAP_INIT_HDR);
  // The division rounds up, so one byte more than kInitPieceLen gives two pieces. An empty record
  // still has one, which holds just the header.
  const size_t npieces = rlen == 0 ? 1 : (rlen + kInitPieceLen - 1) / kInitPieceLen;
  for (size_t p = 0; p < npieces; ++p) {
    const size_t lo = p * kInitPieceLen, hi = std::min(rlen, lo + kInitPieceLen);
    MuMap m;
    m.entries = hdr.entries;
    m.dates = hdr.dates;
    for (size_t i = 0; i < data.entries.size(); ++i) {
      const TmeEntry& e = data.entries[i];
      // a and b bound the part of the field inside this piece, end excluded. When a is not below
      // b, the field lies in another piece or has no width.
      const size_t a = std::max<size_t>(e.noff, lo), b = std::min<size_t>(size_t(e.noff) + e.nwidth, hi);
      if (a >= b) continue;
      TmeEntry c = e;
      // Offsets count from the start of the piece's own record, where the data follow the header.
      c.noff = uint16_t(kInitHdrLen + a - lo);
      if (a != e.noff || b != size_t(e.noff) + e.nwidth) {
        // Cut at the boundary: text stays text, anything else goes as bytes.
        c.nwidth = uint16_t(b - a);
        // Half of a number or date has no text of its own, so its bytes go as Base64. Text can be
        // cut anywhere and keeps p1, its paragraph switch.
        const bool text = e.kind == MU_K_TEXT || e.kind == MU_K_TEXT2;
        c.kind = text ? MU_K_TEXT : MU_K_BASE64;
        c.p2 = 0;
        c.flag = 0;
        if (!text) c.p1 = 0;
        c.pwidth = mu_port_width(c.kind, c.nwidth, c.p1, c.p2);
      }
      m.entries.push_back(c);
      // A date is added for each entry, needed or not, to keep the two lists in step.
      m.dates.push_back(data.dates.size() > i ? data.dates[i] : MuDate{});
    }
    uint16_t col = 0;
    // Columns are given out afresh over header and data together; the offsets set above remain.
    for (TmeEntry& e : m.entries) update_tme_blk(&e, &col);
    m.plen = m.entries.empty() ? 0 : uint16_t(m.entries.back().col + m.entries.back().pwidth);
    m.common = m.entries.size();
    lay.pieces.push_back(std::move(m));
  }
  return lay;
}

bool mu_proto_to_port(const MuProtoLayout& lay, const char* file8, uint8_t image, const uint8_t* proto,
                      size_t rlen, std::vector<std::string>* port, std::string* why) {
  port->clear();
  std::vector<uint8_t> rec;
  std::vector<std::string> notes;
  std::string text;
  bool quote_all = false;
  for (size_t p = 0; p < lay.pieces.size(); ++p) {
    // The inner min keeps the subtraction from going below zero. For an empty record n is 0 and
    // the piece consists of its header.
    const size_t lo = p * kInitPieceLen, n = std::min(rlen - std::min(rlen, lo), kInitPieceLen);
    rec.assign(kInitHdrLen + n, ' ');
    // These bytes follow the MU_MAP_INIT_HDR runs; a change there has to be made here too. file8
    // must supply 8 characters, and pieces are numbered from 1.
    std::memcpy(rec.data(), file8, 8);
    rec[8] = image;
    put_le32(rec.data() + 9, uint32_t(p + 1));
    std::memcpy(rec.data() + kInitHdrLen, proto + lo, n);
    if (!mu_record_to_port(lay.pieces[p], rec.data(), rec.size(), MuForm::fixed, &quote_all, &text, &notes, why))
      return false;
    // The text is cut into records of at most kPortRecMax characters without any marks, so the
    // import has to know the layout to join them again.
    for (size_t at = 0, k = 0; k < mu_port_pieces(text.size()); ++k, at += kPortRecMax)
      port->push_back(text.substr(at, kPortRecMax));
  }
  return true;
}

bool mu_port_to_proto(const MuProtoLayout& lay, const std::vector<std::string>& port, size_t rlen,
                      std::vector<std::vector<uint8_t>>* initial, std::string* why) {
  // With the count checked first, taking port[next++] below cannot run past the end.
  if (port.size() != lay.port_records()) {
    *why = "prototype of " + std::to_string(port.size()) + " PORT records, its layout takes " +
           std::to_string(lay.port_records());
    return false;
  }
  initial->clear();
  std::vector<std::string> notes;
  size_t next = 0;
  for (size_t p = 0; p < lay.pieces.size(); ++p) {
    const MuMap& m = lay.pieces[p];
    std::string text;
    for (size_t k = 0; k < mu_port_pieces(m.plen); ++k) text += port[next++];
    const size_t lo = p * kInitPieceLen, n = std::min(rlen - std::min(rlen, lo), kInitPieceLen);
    std::vector<uint8_t> rec(kInitHdrLen + n);
    if (!mu_port_to_record(m, text.data(), text.size(), true, rec.data(), rec.size(), &notes, why)) return false;
    // The number in the header must be the piece's place in the order, so swapped or repeated
    // records are refused.
    if (get_le32(rec.data() + 9) != p + 1) {
      *why = "prototype piece " + std::to_string(get_le32(rec.data() + 9)) + " where " + std::to_string(p + 1) +
             " belongs";
      return false;
    }
    // The pieces are kept with their headers, in native form and in order. After a later failure
    // *initial holds the earlier pieces.
    initial->push_back(std::move(rec));
  }
  return true;
}
