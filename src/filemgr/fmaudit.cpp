// Audit of file operations (fmaudit.h): the file-operation events written
// with the audit trail's XML writer.
#include "filemgr/internal/fmaudit.h"

#include <array>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "filemgr/internal/fdb.h"
#include "filemgr/internal/fmxlate.h"
#include "foundation/codes.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "filemgr/internal/ut_struct.h"
#include "filemgr/internal/fmaudit_state.h"

using namespace fmaudit_state;

namespace fmaudit_state {

// Writes file operations as XML events of the audit trail. The calls for single operations first
// ask on() whether the stream wants that kind, then open an event, write its parts and close it,
// so start and end tags must stay paired. Field names and values come from a map that
// audit_field_map builds on first use and keeps in audit_maps(); while it is built, add_entry
// receives the fields and appends them through g_building. A restructure is described by auditMod
// instead, one change block at a time.
std::string_view trimmed(const uint8_t* p, size_t n) {
  while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\0')) --n;
  return {reinterpret_cast<const char*>(p), n};
}

void element(AuditStream* s, const char* name, std::string_view v) {
  // The precision is needed because a view has no terminator. Passing the value as an argument
  // also keeps a percent sign in record data from being read as a format.
  auditAddElement(s, name, "%.*s", int(v.size()), v.data());
}

// Gives the field's readable text: through the conversion add_entry compiled, or as the stored
// bytes when there is none. Trailing blanks are dropped either way, so a blank field gives an
// empty value. The record must reach at least to offset + length.
std::string value_of(const AuditMapEntry& e, const uint8_t* rec) {
  std::string t = e.text ? e.text(rec + e.offset, e.length)
                         : std::string(reinterpret_cast<const char*>(rec + e.offset), e.length);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

// fieldName and, for fields of more than one occurrence, its number.
void field_heading(AuditStream* s, const AuditMapEntry& e) {
  element(s, "fieldName", e.name);
  // The map counts occurrences from 0, the trail from 1: the first of three is written as 1. A
  // field that occurs once gets no number.
  if (e.occurrences > 1) auditAddElement(s, "occurrence", "%d", e.occurrence + 1);
}

// Finds the first field that starts exactly at the offset. An offset inside a field does not
// match, and a file without a map gives null.
const AuditMapEntry* entry_at(const AuditFileInfo& f, uint16_t offset) {
  if (f.map == nullptr) return nullptr;
  for (const AuditMapEntry& e : *f.map)
    if (e.offset == offset) return &e;
  return nullptr;
}

// Identifies the record by its key 0, for indexed files only. The offsets in key0 are looked up in
// the field map, and the value written is that of the whole field found there, even if the key
// segment covers less of it.
void record_id(AuditStream* s, const AuditFileInfo& f, const uint8_t* rec) {
  if (!f.indexed) return;
  auditStartTag(s, "eventRecordID");
  for (uint16_t off : f.key0) {
    const AuditMapEntry* e = entry_at(f, off);
    // A segment that starts at no mapped field has neither name nor conversion, so it is left out.
    if (e == nullptr) continue;
    auditStartTag(s, "keySegment");
    field_heading(s, *e);
    element(s, "fieldValue", value_of(*e, rec));
    auditEndTag(s, "keySegment");
  }
  auditEndTag(s, "eventRecordID");
}

// Opens the event and leaves it open: the caller adds its own parts and must finish with
// auditEndEvent.
void heading(AuditStream* s, const AuditFileInfo& f, const char* type) {
  auditStartEvent(s, type);
  auditWriteSessionID(s);
  auditWriteFileID(s, f.path, f.struct_date);
  auditWriteProcessID(s);
}

// Writes one field element per map entry, so an array field appears once per occurrence. Without a
// map the eventData element is still written, but empty.
void all_fields(AuditStream* s, const AuditFileInfo& f, const uint8_t* rec) {
  auditStartTag(s, "eventData");
  if (f.map)
    for (const AuditMapEntry& e : *f.map) {
      auditStartTag(s, "field");
      field_heading(s, e);
      element(s, "fieldValue", value_of(e, rec));
      auditEndTag(s, "field");
    }
  auditEndTag(s, "eventData");
}

// The null test must come first: it lets callers pass no stream at all when nothing is audited.
bool on(AuditStream* s, AuditKind kind) { return s != nullptr && s->sw[kind]; }

void record_event(AuditStream* s, const AuditFileInfo& f, const uint8_t* rec, const char* type) {
  heading(s, f, type);
  record_id(s, f, rec);
  all_fields(s, f, rec);
  auditEndEvent(s);
}

const char* part_name(uint8_t part) {
  static const char* const names[] = {"??", "th", "ss", "mm", "hh", "DD", "MM", "YY", "CC"};
  return part <= 8 ? names[part] : "??";
}

const char* organisation_name(uint8_t org) {
  static const char* const names[] = {"ONE RECORD", "SEQUENTIAL", "INDEXED", "RELATIVE", "RDB"};
  // Organisations count from 1 while the table starts at 0, so 3 gives "INDEXED". The range test
  // keeps 0 from reading in front of the table.
  return org >= 1 && org <= 5 ? names[org - 1] : "<invalid>";
}

const char* class_name(uint8_t cls) {
  static const char* const names[] = {"UNKNOWN",   "DOMAIN",  "GROUP HEADER", "GROUP TRAILER", "SUBSTRING",
                                      "SYNONYM",   "ALPHA",   "NUMERIC",      "DATE",          "LOGIC"};
  return cls <= 9 ? names[cls] : "UNKNOWN";
}

// Takes a signed value, since -1 is a regular code; a caller holding the raw byte must cast it, as
// 0xFF would otherwise arrive as 255.
const char* key_type_name(int8_t kt) {
  switch (kt) {
    case -1: return "NOT A KEY";
    case 0: return "PRIMARY";
    case 1: return "ALTERNATE";
    case 2: return "PARTIAL";
    default: return "<invalid>";
  }
}

void old_new(AuditStream* s, const char* tag, std::string_view o, std::string_view n) {
  auditStartTag(s, tag);
  element(s, "old", o);
  element(s, "new", n);
  auditEndTag(s, tag);
}

void old_new_num(AuditStream* s, const char* tag, uint32_t o, uint32_t n) {
  // The temporary strings live until the call returns, which is long enough for the views old_new
  // takes.
  old_new(s, tag, std::to_string(o), std::to_string(n));
}

// The view points into the element record, so it is valid only as long as the change block is.
std::string_view elem_name(const uint8_t* e) { return trimmed(e + ELEM_NAME, 22); }

// A change of one element's field: fieldName, then the old and new values
// under the given names.
void elem_change(AuditStream* s, const char* tag, const uint8_t* ne, const char* old_name, std::string_view o,
                 const char* new_name, std::string_view n) {
  auditStartTag(s, tag);
  element(s, "fieldName", elem_name(ne));
  element(s, old_name, o);
  element(s, new_name, n);
  auditEndTag(s, tag);
}

// Each attribute bit stands alone. With attributes 5 (4 + 1), bits 1 and 4 give "compressed" and
// bit 2 gives "notCompressed".
const char* compression(uint8_t attrs, uint8_t bit) { return attrs & bit ? "compressed" : "notCompressed"; }

// Describes one change block: a header whose byte 5 is the change code, then the new element
// record, then the old one. Codes 0 to 6 concern the whole file and take their values from the two
// file descriptions; the element codes read the two records in the block.
void auditMod(AuditStream* s, const AuditFdbInfo& of, const AuditFdbInfo& nf, const uint8_t* mod) {
  const uint8_t* ne = mod + kModHeaderSize;
  const uint8_t* oe = ne + kElementRecSize;
  // Element numbers are stored little-endian, so they are read bytewise and not through a cast,
  // which would depend on the machine's order and alignment.
  auto num16 = [](const uint8_t* e, int at) { return std::to_string(get_le16(e + at)); };
  switch (mod[5]) {
    case 0: old_new(s, "organizationChange", organisation_name(of.organisation), organisation_name(nf.organisation)); break;
    case 1: old_new(s, "variableLengthChange", of.variable ? "variable" : "fixed", nf.variable ? "variable" : "fixed"); break;
    case 2: old_new_num(s, "recordSizeChange", of.record_length, nf.record_length); break;
    case 3: old_new(s, "recordCompressionChange", compression(of.attributes, 1), compression(nf.attributes, 1)); break;
    case 4: old_new(s, "primaryKeyCompressionChange", compression(of.attributes, 2), compression(nf.attributes, 2)); break;
    case 5: old_new(s, "alternateKeyCompressionChange", compression(of.attributes, 4), compression(nf.attributes, 4)); break;
    case 6: old_new_num(s, "keyCountChange", of.key_count, nf.key_count); break;
    case 11: {
      // These two bytes also serve date fields, where they give the highest and lowest part: 8 and
      // 5 read as date(CC-DD).
      uint8_t d = ne[ELEM_DIGITS], p = ne[ELEM_DECIMALS];
      uint16_t occurs = get_le16(ne + ELEM_OCCURS);
      auditStartTag(s, "newElement");
      element(s, "fieldName", elem_name(ne));
      element(s, "fieldType", audit_field_type(ne[ELEM_TYPE], get_le16(ne + ELEM_LENGTH), d + p, d, d, p));
      // A stored count of 0 means a plain field and is reported as 1.
      auditAddElement(s, "occurrences", "%d", occurs ? occurs : 1);
      element(s, "rawLength", num16(ne, ELEM_LENGTH));
      element(s, "offset", num16(ne, ELEM_OFFSET));
      auditEndTag(s, "newElement");
      break;
    }
    case 12: elem_change(s, "dataTypeChange", ne, "oldType", class_name(oe[ELEM_CLASS]), "newType", class_name(ne[ELEM_CLASS])); break;
    case 13: elem_change(s, "offsetChange", ne, "oldOffset", num16(oe, ELEM_OFFSET), "newOffset", num16(ne, ELEM_OFFSET)); break;
    case 14: elem_change(s, "lengthChange", ne, "oldLength", num16(oe, ELEM_LENGTH), "newLength", num16(ne, ELEM_LENGTH)); break;
    case 15:
      // The cast restores the sign: a stored 0xFF becomes -1, "NOT A KEY".
      elem_change(s, "keyTypeChange", ne, "oldType", key_type_name(int8_t(oe[ELEM_KEY_TYPE])), "newType",
                  key_type_name(int8_t(ne[ELEM_KEY_TYPE])));
      break;
    case 18:
      elem_change(s, "occurrencesChange", ne, "oldOccurrenctCount", num16(oe, ELEM_OCCURS), "newOccurrenctCount",
                  num16(ne, ELEM_OCCURS));
      break;
    // For this code and those up to 25 the trail tells only that the setting changed, with no old
    // or new value.
    case 19: element(s, "storageMaskChange", ""); break;
    case 20: element(s, "justificationChange", ""); break;
    case 21: element(s, "lowerCaseAllowedChange", ""); break;
    case 22: element(s, "paddingChange", ""); break;
    case 23: element(s, "wrapChange", ""); break;
    case 24: element(s, "signChange", ""); break;
    case 25: element(s, "digitCountChange", ""); break;
    case 26:
      auditStartTag(s, "deletedElement");
      // The name is taken from the old record; if that is blank, the new record's name is used.
      element(s, "fieldName", elem_name(elem_name(oe).empty() ? ne : oe));
      auditEndTag(s, "deletedElement");
      break;
    case 27:
      // The key order is a single character, passed as a view of length 1 because no terminator
      // follows it in the record.
      elem_change(s, "keyOrderChange", ne, "oldKeyOrder", {reinterpret_cast<const char*>(oe + ELEM_KEY_ORDER), 1},
                  "newKeyOrder", {reinterpret_cast<const char*>(ne + ELEM_KEY_ORDER), 1});
      break;
    default:  // 7 to 10, 16, 17 and unknown codes are not audited
      break;
  }
}

}  // namespace

// The type code decides which arguments count: text types use the length, date types the two
// parts, numeric types a and b. Type 1 with length 30 gives "alpha(30)", and an unlisted type is
// reported with its number.
std::string audit_field_type(uint8_t type, int length, int a, int b, uint8_t date_hi, uint8_t date_lo) {
  char buf[64];
  switch (type) {
    case 1: case 2: case 13: case 14:
      std::snprintf(buf, sizeof buf, "alpha(%d)", length);
      return buf;
    case 3: case 4: case 6: case 7: case 9: case 10: case 15:
      std::snprintf(buf, sizeof buf, "date(%s-%s)", part_name(date_hi), part_name(date_lo));
      return buf;
    case 5: case 8: case 12:
      std::snprintf(buf, sizeof buf, "numeric(%d.%d)", a, b);
      return buf;
    case 11:
      return "logic";
    default:
      std::snprintf(buf, sizeof buf, "unknown(%d)", int(type));
      return buf;
  }
}

void audit_read(AuditStream* s, const AuditFileInfo& f, const uint8_t* rec) {
  if (on(s, AUDIT_READ)) record_event(s, f, rec, "Read");
}

// A written record is a new one, hence the insert switch and the "Insert" event; changes to an
// existing record go through audit_rewrite.
void audit_write(AuditStream* s, const AuditFileInfo& f, const uint8_t* rec) {
  if (on(s, AUDIT_INSERT)) record_event(s, f, rec, "Insert");
}

// Takes the record as it was held before the delete, as its content can be reported from nowhere
// else.
void audit_delete(AuditStream* s, const AuditFileInfo& f, const uint8_t* held) {
  if (on(s, AUDIT_DELETE)) record_event(s, f, held, "Delete");
}

void audit_rewrite(AuditStream* s, const AuditFileInfo& f, const uint8_t* held, const uint8_t* rec) {
  if (!on(s, AUDIT_UPDATE)) return;
  heading(s, f, "Update");
  // The key is taken from the held record, so the event names the record by the identity it had
  // before the change.
  record_id(s, f, held);
  auditStartTag(s, "eventData");
  if (f.map)
    for (const AuditMapEntry& e : *f.map) {
      // Stored bytes are compared, not converted text, which spares the conversion of unchanged
      // fields. Two different encodings of the same value therefore still count as a change. If
      // nothing differs, the event is written with empty eventData.
      if (std::memcmp(held + e.offset, rec + e.offset, e.length) == 0) continue;
      auditStartTag(s, "field");
      field_heading(s, e);
      element(s, "oldValue", value_of(e, held));
      element(s, "newValue", value_of(e, rec));
      auditEndTag(s, "field");
    }
  auditEndTag(s, "eventData");
  auditEndEvent(s);
}

// Describes the structure and not a record, so no key or values are written.
void audit_create(AuditStream* s, const AuditFileInfo& f) {
  if (!on(s, AUDIT_FILE_CREATE)) return;
  heading(s, f, "FileCreate");
  auditStartTag(s, "structure");
  if (f.map)
    for (const AuditMapEntry& e : *f.map) {
      // The map has an entry per occurrence, but the structure needs each field once: the first
      // entry stands for the array, with its count and the offset where it starts.
      if (e.occurrence != 0) continue;
      auditStartTag(s, "field");
      element(s, "fieldName", e.name);
      element(s, "fieldType", audit_field_type(e.type, e.length, e.length, e.digits2, e.date_hi, e.date_lo));
      auditAddElement(s, "occurrences", "%d", e.occurrences ? e.occurrences : 1);
      auditAddElement(s, "rawLength", "%d", e.length);
      auditAddElement(s, "offset", "%d", e.offset);
      auditEndTag(s, "field");
    }
  auditEndTag(s, "structure");
  auditEndEvent(s);
}

void audit_restruct(AuditStream* s, const AuditFileInfo& f, const AuditFdbInfo& old_fdb, const AuditFdbInfo& new_fdb,
                    const std::vector<const uint8_t*>& mods) {
  if (!on(s, AUDIT_RESTRUCTURE)) return;
  auditStartEvent(s, "Restructure");
  auditWriteSessionID(s);
  auditWriteFileID(s, f.path, f.struct_date);
  auditStartTag(s, "eventData");
  // One event covers the whole restructure, with the changes in the order of the list. A block
  // whose code auditMod does not audit adds nothing.
  for (const uint8_t* m : mods) auditMod(s, old_fdb, new_fdb, m);
  auditEndTag(s, "eventData");
  auditEndEvent(s);
}

// ---------------------------------------------------------------------------
// The audit field map

namespace fmaudit_state {

// Holds the maps by map_key. Pointers to its values survive later insertions, so audit_field_map
// can hand them out; clearing the table ends them.
std::unordered_map<std::string, std::vector<AuditMapEntry>>& audit_maps() {
  static std::unordered_map<std::string, std::vector<AuditMapEntry>> maps;
  return maps;
}
std::vector<AuditMapEntry>* g_building = nullptr;  // the map fm_bld_map's entries go to

// Decides which files share a map. Under application "0AD" the source application, source version
// and name count: "ABC", "01" and "ITEMS   " give "ABC/01/ITEMS". For "0SA" and "0LA" the
// application and name are enough. Elsewhere the data base joins them, but the version does not,
// so versions of such a file share one map.
std::string map_key(const PATH* p) {
  auto part = [](const char* s, size_t n) { return std::string(trimmed(reinterpret_cast<const uint8_t*>(s), n)); };
  std::string ap(p->path_ap, 3);
  std::string name = part(p->path_nam, 8);
  if (ap == "0AD") return std::string(p->path_src_ap, 3) + "/" + std::string(p->path_src_ver, 2) + "/" + name;
  if (ap == "0SA" || ap == "0LA") return ap + "/" + name;
  return ap + "/" + std::string(p->path_db, 3) + "/" + name;
}

bool is_date(uint8_t t) {
  return t == kElemDateAj || t == kElemDateAg || t == kElemDateBj || t == kElemDateBg || t == kElemDatePj ||
         t == kElemDatePg || t == kElemDateUni;
}

// One entry per field occurrence, with a conversion compiled once from the
// structure record: its element bytes without initial or null value and
// without coded values, a date's stored mask as its storage and display
// mask, a number's display mask from its digits and decimals.
void add_entry(FLD_MAP_ENT* fe, const uint8_t* srec, FLD_MAP* map) {
  using namespace structfmt;
  AuditMapEntry e;
  e.name = fe->name;
  e.offset = fe->off;
  e.length = fe->len;
  e.type = fe->type;
  e.occurrence = fe->occ;
  // A count of 0 or 1 becomes 1, so field_heading writes no occurrence number for a plain field.
  e.occurrences = fe->occurs > 1 ? fe->occurs : 1;
  e.digits2 = srec[kElDecimals];
  if (is_date(fe->type)) {
    e.date_hi = srec[kElDigits];
    // For a date the two bytes that otherwise hold digits and decimals name its highest and lowest
    // part.
    e.date_lo = srec[kElDecimals];
  }
  uint8_t delem[kDelemSize];
  // The element's bytes are copied first; the steps below then overwrite the parts the audit must
  // not use.
  std::memcpy(delem, srec, kDelemSize);
  std::memset(delem + delem_off::tok_name, ' ', delem_off::kNameLen);
  // Blanks everything from the initial value up to the stored mask in one go, which relies on
  // these fields being adjacent in that order.
  std::memset(delem + delem_off::init_val, ' ', delem_off::st_mask - delem_off::init_val);
  // A date is stored and shown by its stored mask (no application or
  // system mask is asked for); other fields have no mask.
  for (size_t m : {delem_off::st_mask, delem_off::ds_mask}) {
    if (is_date(fe->type))
      std::memcpy(delem + m, srec + kElDateMask, delem_off::kTextLen);
    else
      std::memset(delem + m, ' ', delem_off::kTextLen);
  }
  // A number is shown with its digits and decimals, signed.
  if (fe->type == kElemBinary || fe->type == kElemPacked || fe->type == kElemPackedV) {
    // Builds the mask as text: 5 digits and 2 decimals give "-99999.99", no decimals give
    // "-99999". The limits of 30 and 20 bound it to 52 characters, and the copy cuts it at the
    // field's width. The display mask was blanked above, so a shorter mask stays blank-padded.
    std::string mask(1, '-');
    mask.append(std::min<size_t>(srec[kElDigits], 30), '9');
    if (srec[kElDecimals] != 0) mask.append(1, '.').append(std::min<size_t>(srec[kElDecimals], 20), '9');
    std::memcpy(delem + delem_off::ds_mask, mask.data(), std::min(mask.size(), delem_off::kTextLen));
  }
  // With length 0 and the blank name set above, the element refers to no coded values.
  put_le16(delem + delem_off::tok_len, 0);
  // The path's fields have no terminators, so they are copied into strings that end in 0.
  char ap[4] = {map->path.path_ap[0], map->path.path_ap[1], map->path.path_ap[2], 0};
  char ver[3] = {map->path.path_ver[0], map->path.path_ver[1], 0};
  // Shared ownership keeps the compiled block alive for as long as a copy of the entry's
  // conversion exists, without duplicating the block for each copy.
  auto cnv = std::make_shared<std::array<uint8_t, kCnvSize>>();
  cnv->fill(0);
  static const uint32_t kLimits[2] = {1, 32767};  // one row, as wide as a value can be
  // If the conversion cannot be compiled, e.text stays empty and value_of shows the stored bytes.
  if (cv_get_cnv_area(cnv->data(), delem, ap, ver, kLimits)) {
    e.text = [cnv](const uint8_t* field, uint16_t length) {
      // Each conversion runs on a copy of the compiled block, which a run
      // leaves changed.
      std::array<uint8_t, kCnvSize> run = *cnv;
      std::string t;
      // The conversion gets its own copy of the field, so the record being audited cannot be
      // changed by it.
      std::vector<uint8_t> copy(field, field + length);
      // A value that does not convert, such as damaged data, is still audited, as its stored
      // bytes.
      if (!cv_itoe_text(run.data(), copy.data(), &t)) t.assign(reinterpret_cast<const char*>(field), length);
      return t;
    };
  }
  // Works only while audit_field_map has set g_building, which stays null outside a build.
  g_building->push_back(std::move(e));
}

}  // namespace

// Returns the file's field map, building it on the first request and then serving it from the
// table. The result is never null, but it can be empty.
const std::vector<AuditMapEntry>* audit_field_map(const PATH* identity) {
  std::string key = map_key(identity);
  auto& maps = audit_maps();
  if (auto it = maps.find(key); it != maps.end()) return &it->second;
  std::vector<AuditMapEntry> built;
  if (g_building == nullptr) {  // not while a map is being built
    // The callback receives no list to fill, so the target is passed through this global. It must
    // be set before fm_bld_map runs and cleared before built goes out of scope. The test above
    // keeps a nested request from redirecting the outer map's entries.
    g_building = &built;
    FLD_MAP map{};
    fm_bld_map(&map, identity, add_entry, nullptr, nullptr);
    fm_free_map(&map);
    g_building = nullptr;
  }
  // Moves the finished list into the table and returns the stored one, as the local list ends
  // here.
  return &(maps[key] = std::move(built));
}
