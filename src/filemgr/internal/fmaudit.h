// Audit of file operations: the "Read", "Insert", "Update", "Delete",
// "FileCreate" and "Restructure" events of a file that has an audit stream
// (foundation/internal/audit.h; event shapes in docs/formats/audit.md).
//
// The writers take what they describe explicitly (the file's identity, its
// audit field map, key 0, the records), so the record operations call them
// with what they hold and nothing here reaches into open-file blocks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/services.h"

// One entry of a file's audit field map, in structure order.
struct AuditMapEntry {
  std::string name;           // field name without trailing blanks
  uint16_t offset = 0;        // of this occurrence in the record
  uint16_t length = 0;
  uint8_t type = 1;           // element type
  uint16_t occurrence = 0;    // 0 for the first
  uint16_t occurrences = 1;   // occurrence count
  uint8_t digits2 = 0;        // numeric types: the element's second digit count
  uint8_t date_hi = 0;        // date types: part numbers of the high and low parts
  uint8_t date_lo = 0;
  // The field's conversion to display text; without one the bytes are the
  // text. Trailing blanks are cut from whatever it gives.
  std::function<std::string(const uint8_t* field, uint16_t length)> text;
};

struct AuditFileInfo {
  const uint8_t* path = nullptr;         // 28-byte PATH block
  const uint8_t* struct_date = nullptr;  // structure date (time value) or null
  bool indexed = false;                  // organisation INDEXED: events carry the record id
  std::vector<uint16_t> key0;            // offsets of the segments of key 0
  const std::vector<AuditMapEntry>* map = nullptr;
};

// The audit field map of a file: built from its structure file on first
// use and kept for the session under the file's name ("AP/DB/NAME"; for
// "0AD" the source application and version, for "0SA" and "0LA" no
// database). Each entry converts its field to the text a user sees. A file
// without a structure file has an empty map.
struct PATH;
const std::vector<AuditMapEntry>* audit_field_map(const PATH* identity);

// Each does nothing without a stream or with its event switch off.
void audit_read(AuditStream* s, const AuditFileInfo& f, const uint8_t* rec);
void audit_write(AuditStream* s, const AuditFileInfo& f, const uint8_t* rec);
// `held` is the record as read with hold; only fields that differ are sent.
void audit_rewrite(AuditStream* s, const AuditFileInfo& f, const uint8_t* held, const uint8_t* rec);
void audit_delete(AuditStream* s, const AuditFileInfo& f, const uint8_t* held);
void audit_create(AuditStream* s, const AuditFileInfo& f);

// What a restructure compares of the old and new file descriptions.
struct AuditFdbInfo {
  uint8_t organisation;  // 1 ONE RECORD, 2 SEQUENTIAL, 3 INDEXED, 4 RELATIVE, 5 RDB
  bool variable;
  uint32_t record_length;
  uint8_t attributes;    // 0x01 records, 0x02 primary key, 0x04 alternate keys compressed
  uint32_t key_count;
};
// Modification record: 8-byte header (byte 5 the code, byte 6 a key
// number), the new ELEMENT record, the old ELEMENT record.
inline constexpr int kModHeaderSize = 8;
inline constexpr int kElementRecSize = 592;
inline constexpr int kModRecSize = kModHeaderSize + 2 * kElementRecSize;
// ELEMENT record fields the audit reads.
enum ElementOffset : int {
  ELEM_NAME = 5,          // 22
  ELEM_CLASS = 27,        // u8
  ELEM_OFFSET = 50,       // u16
  ELEM_LENGTH = 52,       // u16
  ELEM_OCCURS = 54,       // u16
  ELEM_KEY_TYPE = 189,    // i8: -1 not a key, 0 primary, 1 alternate, 2 partial
  ELEM_KEY_ORDER = 191,   // character
  ELEM_TYPE = 302,        // u8 element type
  ELEM_DIGITS = 587,      // u8 digits, or the high date part
  ELEM_DECIMALS = 588,    // u8 decimals, or the low date part
};
// "Restructure": one element of "eventData" per modification record, in
// the order given (the modification file read from its start).
void audit_restruct(AuditStream* s, const AuditFileInfo& f, const AuditFdbInfo& old_fdb, const AuditFdbInfo& new_fdb,
                    const std::vector<const uint8_t*>& mods);

// The "fieldType" text of an element type: alpha(length), date(high-low),
// numeric(a.b), logic.
std::string audit_field_type(uint8_t type, int length, int a, int b, uint8_t date_hi, uint8_t date_lo);
