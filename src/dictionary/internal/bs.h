// The bootstrap of the system dictionaries (module "BS"): a new installation
// gets the design data and runtime files of the system applications from
// each application's SUMMARY description and the raw record files of the
// distribution (docs/formats/raw-file.md).
//
// The SUMMARY reader and the conversions between raw and native records
// live here once; the raw writer (tools/rawwrite) runs them the other way.
// Every count and place read from a SUMMARY is checked against the record
// length before use, and a conversion touches only bytes within the length
// of the record it is given. Every SUMMARY and raw file carries its
// checksum beside it, and the bootstrap checks them all before it writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "filemgr/descriptors.h"

// One field line: the byte-order conversion of its occurrences.
struct BsField {
  uint16_t type = 0, offset = 0, length = 0, occurs = 0;
};

struct BsSegment {
  char order = '+';
  uint16_t pos = 0, offset = 0, length = 0;
  uint8_t type = 0;
};

struct BsKey {
  char order = '+';
  uint8_t number = 0, flags = 0;
  std::vector<BsSegment> segments;
};

// One file of a SUMMARY, its prototypes as the SUMMARY holds them (raw).
struct BsFile {
  std::string name;  // 8 characters
  uint8_t kind = 0, org = 0;
  bool no_raw = false;  // FILE byte 14 "1": the file takes no raw data
  uint16_t rlen = 0;
  bool var = false;
  std::vector<BsKey> keys;
  std::vector<BsField> fields;
  std::vector<uint8_t> init, null;
};

inline constexpr int kBsMaxKeys = 16;
inline constexpr int kBsMaxSegments = 16;  // per key
inline constexpr int kBsMaxRecLen = 32767;

// Reads the SUMMARY's first line: true when it is the number 1.
bool bs_summary_header(std::FILE* in);
// Reads the next file of a SUMMARY: 1 with *out filled, 0 at the end (no
// further file line), -1 with the internal error's text in *err ("bs_import()
// - bad ... in summary").
int bs_summary_file(std::FILE* in, BsFile* out, std::string* err);

// Whether a field of this element type has a raw form of its own (binary,
// binary date, packed and packed date types).
bool bs_type_converted(uint16_t type);
// The conversions of one record of `len` bytes: raw to native and back.
void bs_raw_to_native(uint8_t* rec, size_t len, const std::vector<BsField>& fields);
void bs_native_to_raw(uint8_t* rec, size_t len, const std::vector<BsField>& fields);
// The statement operands of a record of the design file STMT, after (to
// native) or before (to raw) the field conversion.
void bs_stmt_to_native(uint8_t* rec, size_t len);
void bs_stmt_to_raw(uint8_t* rec, size_t len);
// The operand offsets converted for a statement opcode (empty: none).
std::vector<uint16_t> bs_stmt_operands(uint16_t opcode);

// Raw record file layout.
inline constexpr size_t kBsRawHeader = 512;
inline constexpr size_t kBsRawRecHeader = 12;
inline constexpr size_t kBsRawTrailer = 4;
namespace bs_raw_off {
inline constexpr size_t flags = 0;    // u16: value 2 says the word at 2 is set
inline constexpr size_t short_len = 2;  // u16: nonzero, record lengths are 16-bit
inline constexpr size_t state = 0;    // record header: bits 0 and 1 clear for a live record
inline constexpr size_t len16 = 2;    // record header: u16 length
inline constexpr size_t len32 = 4;    // record header: u32 length
}  // namespace bs_raw_off

// The checksum beside every SUMMARY and raw file of a distribution: the
// file "<path>.sha256", one line in the form of sha256sum (64 lower-case
// hexadecimal digits of the SHA-256 of the file's bytes, two blanks, the
// file's own name), written by the raw writer and checked by the bootstrap
// before it installs anything.
std::string bs_checksum_path(const std::string& path);
// Writes the checksum file of `path`: "" when written, else what failed.
std::string bs_seal(const std::string& path);
// "" when the checksum file of `path` is there and names the file's bytes,
// else what is wrong, naming the file.
std::string bs_check_seal(const std::string& path);

// The targets of the steps: the design data of an application version, the
// runtime's own files ("0LA" "00"), the system administration's; the file
// name blank (every file of a summary).
PATH bs_design_target(const char* ap, const char* ver);
PATH bs_la_target();
PATH bs_sa_target();
// True when the summary's file takes raw data into the target: a disk file
// without FILE byte 14 "1", of the target's name when it has one, and not
// the INITIAL file of design data (which the prototypes fill).
bool bs_takes_raw(const BsFile& f, const PATH& target);
// True when the file is the design data's STMT file, whose statement
// operands are converted besides its fields.
bool bs_stmt_file(const BsFile& f, const PATH& target);

// The descriptors of one file of a summary under a target.
struct BsDescr {
  FDB fdb{};
  KDB kdb[kBsMaxKeys]{};
  SDB sdb[kBsMaxKeys * kBsMaxSegments]{};
};
void bs_build_fdb(const BsFile& f, const PATH& target, BsDescr* d);
// The operating-system path of an identity under the session's data
// directory; empty when it cannot be built.
std::string bs_os_path(const PATH& p);
// The structure date the dictionary of an identity's application gives
// the file (its FILE design record); false when it has no record of it.
bool bs_dictionary_date(const PATH& p, uint32_t date[2]);
