// Translation maps of the portable converter: for one kind of record,
// every field that goes into the portable form, where it lies in the
// native record, how wide it is there, which field kind converts it and
// where it lands in the portable record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dictionary/internal/muport.h"
#include "filemgr/structure.h"
#include "formats/design.h"  // kStmtOperandLen

// The converter's own maps.
enum : int {
  MU_MAP_STRUCT_HDR = 1,  // the header record of a STRUCT file
  MU_MAP_FILE = 2,        // the FILE design record
  MU_MAP_ELEMENT = 3,     // the ELEMENT design record
  MU_MAP_INIT_HDR = 4,    // the header of an INITIAL (prototype) record
  MU_MAP_STMT = 5,        // statement records
  MU_MAP_ATRIBUTE = 6,    // the ATRIBUTE design record
};

inline constexpr int kMuOpGroups = 125;        // opcodes 0 to 123, then the group of any other
inline constexpr uint16_t kStmtOperandOff = 88;  // the operand part of a statement record
inline constexpr uint16_t kStmtOperandCol = 163;
inline constexpr char kMuAsStored = '#';  // the mark of a field's bytes as stored

// A prepared map: entries with their native offsets, widths and columns.
// A statement map holds the common part (entries [0, common)), then one
// operand group per opcode: group[k] is the first entry of opcode k's
// group, which ends before group_end[k].
struct MuMap {
  std::vector<TmeEntry> entries;
  std::vector<MuDate> dates;  // by entry: the compiled storage of a date field
  uint16_t plen = 0;  // portable length: the largest column plus width
  size_t common = 0;
  std::array<uint32_t, kMuOpGroups> group{};
  std::array<uint32_t, kMuOpGroups> group_end{};
  // The converter's own maps carry the system's records byte for byte: a
  // number, date or occurrence whose portable text would not read back to
  // the bytes stored (a blank or all-ones stamp, an identity in a stamp's
  // place, a byte past the digits its columns hold) goes as those bytes,
  // marked by kMuAsStored in its last column: as Base64 when that fits
  // before the mark, else as the bytes themselves when they fit (one byte,
  // an occurrence). A logic byte other than "0", "1" and blank goes as
  // itself.
  bool as_stored = false;
  // The operand group of an opcode: any opcode past the table's, and the
  // blank verb (65535), take the last one (64 characters of text).
  size_t group_of(uint16_t opcode) const { return opcode < kMuOpGroups - 1 ? opcode : kMuOpGroups - 1; }
};

// Sets an entry's column to *col and, when its portable width is 0, the
// width its kind gives (a kind 15 of no width becomes kind 2); 0 for a
// kind without one. *col advances past the field and its blank.
void update_tme_blk(TmeEntry* e, uint16_t* col);

// One of the converter's own maps, prepared.
MuMap mu_fixed_map(int which);

// The map of a data file from its stored elements (in key-2 order): every
// plain field once per occurrence; groups, substrings and synonyms
// contribute nothing of their own. false with the reason in *why for an
// element type no map can carry, a DATE-UNI or a field past the record
// length `rlen`.
bool fill_tme_fi(const StructFile& sf, uint16_t rlen, MuMap* out, std::string* why);

// One record through a map. Fields the native record does not hold (a
// record shorter than the map) are skipped, each with a note naming it.
//
// Export: the portable record, fixed (the map's portable length, fields
// at their columns) or a CSV line ended by "\r\n" (quote_all as in
// mu_csv_append). A field lying wholly past `stored`, the bytes a
// variable-length record holds as stored, goes as the form's empty value
// (blanks, an empty CSV value): the record was written without it. false
// with the reason in *why when a field cannot be written.
bool mu_record_to_port(const MuMap& m, const uint8_t* rec, size_t rlen, MuForm form, bool* quote_all,
                       std::string* out, std::vector<std::string>* notes, std::string* why,
                       size_t stored = SIZE_MAX);
// Import of a fixed portable record into rec (rlen bytes, filled with
// `fill` first: blanks for data, zero bytes for the records of a
// structure file). With check_separators every field but the first must
// follow a blank. false with the reason in *why.
bool mu_port_to_record(const MuMap& m, const char* port, size_t plen, bool check_separators, uint8_t* rec,
                       size_t rlen, std::vector<std::string>* notes, std::string* why, uint8_t fill = ' ');
// Import of the fields of one CSV line: more fields than the map has is
// refused.
bool mu_csv_to_record(const MuMap& m, const std::vector<std::string>& fields, uint8_t* rec, size_t rlen,
                      std::vector<std::string>* notes, std::string* why);

// Prototype records (the initial-value and null-value images of a
// record) as the structure section carries them. A prototype is stored in
// INITIAL records of a 13-byte header (file name, image kind, piece number
// from 1) and at most 1000 bytes of the image each. Each piece has a map
// of its own: the INITIAL header's fields, then the data fields of the
// piece at their offsets in the INITIAL record; a field that crosses a
// piece boundary is cut in two, text as text and any other kind as
// Base64, so that every byte comes back. Export and import share the
// layout and the count of PORT records each piece takes.
inline constexpr size_t kInitHdrLen = 13;
inline constexpr size_t kInitPieceLen = 1000;
struct MuProtoLayout {
  std::vector<MuMap> pieces;
  // The PORT records of one prototype: each piece's portable record in
  // records of 900 characters.
  size_t port_records() const;
};
MuProtoLayout mu_proto_layout(const MuMap& data, size_t rlen);
// A prototype image of rlen bytes as PORT records.
bool mu_proto_to_port(const MuProtoLayout& lay, const char* file8, uint8_t image, const uint8_t* proto,
                      size_t rlen, std::vector<std::string>* port, std::string* why);
// The INITIAL records of a prototype from its PORT records (exactly
// lay.port_records() of them).
bool mu_port_to_proto(const MuProtoLayout& lay, const std::vector<std::string>& port, size_t rlen,
                      std::vector<std::vector<uint8_t>>* initial, std::string* why);
