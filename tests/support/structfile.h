// Builder of structure files for tests (docs/formats/structure-file.md):
// the records of one file's structure file from its keys and elements, at
// the offsets of namespace structfmt.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/coding.h"
#include "filemgr/descriptors.h"
#include "filemgr/structure.h"

struct StructKeySpec {
  uint8_t segs;    // segment count
  uint16_t len;    // key length
  uint32_t elem;   // element id of the key's element
};

struct StructElemSpec {
  const char* name;
  uint16_t off, size;
  uint32_t id;
  uint8_t type;
  uint8_t key_no = 0;
  char dups = '0';
  uint8_t kind = 1;          // 2 and 3: a group
  const char* last = "";     // a group's last element
  uint16_t occurs = 1;
  uint16_t field = 0;        // the field number; 0: the element id
};

// What the FILE record and the header say besides keys and elements.
struct StructFileSpec {
  uint32_t date0 = 0, date1 = 0;  // the structure date
  char var = ' ';                 // '1': variable-length records
  uint8_t opt2 = 0, opt4 = 0;     // option bytes of the FILE record
  int initials = 1;               // INITIAL records (skipped by the readers)
};

// Header, FILE record, the INITIAL records and one ELEMENT record per
// element, each kRecLen bytes.
inline std::vector<std::string> structure_records(const char* file, uint8_t org, uint16_t rlen,
                                                  const std::vector<StructKeySpec>& keys,
                                                  const std::vector<StructElemSpec>& elems,
                                                  const StructFileSpec& spec = {}) {
  using namespace structfmt;
  const size_t first_elem = 2 + size_t(spec.initials);
  std::vector<std::string> recs(first_elem + elems.size(), std::string(kRecLen, '\0'));
  auto bytes = [&](size_t i) { return reinterpret_cast<uint8_t*>(recs[i].data()); };
  std::string name = file;
  name.resize(8, ' ');
  put_le32(bytes(0) + kHdrInitials, uint32_t(spec.initials));
  put_le32(bytes(0) + kHdrElements, uint32_t(elems.size()));
  uint8_t* f = bytes(1);
  std::memcpy(f + kFileName, name.data(), 8);
  f[kFileKind] = 1;
  f[kFileOrg] = org;
  f[kFileVar] = spec.var;
  f[kFileOpt2] = spec.opt2;
  f[kFileOpt4] = spec.opt4;
  put_le16(f + kFileRecLen, rlen);
  put_le32(f + kFileDate0, spec.date0);
  put_le32(f + kFileDate1, spec.date1);
  f[kFileKeys] = uint8_t(keys.size());
  for (size_t k = 0; k < keys.size(); ++k) {
    f[kFileSegs + k] = keys[k].segs;
    put_le16(f + kFileKeyLen + 2 * k, keys[k].len);
    put_le32(f + kFileKeyElem + 4 * k, keys[k].elem);
  }
  for (int i = 0; i < spec.initials; ++i) std::memset(bytes(2 + size_t(i)), 'I', 20);
  for (size_t i = 0; i < elems.size(); ++i) {
    const StructElemSpec& e = elems[i];
    uint8_t* r = bytes(first_elem + i);
    std::string n = e.name, l = e.last;
    n.resize(22, ' ');
    l.resize(22, ' ');
    std::memcpy(r + kElName, n.data(), 22);
    r[kElKind] = e.kind;
    std::memcpy(r + kElLast, l.data(), 22);
    put_le16(r + kElOffset, e.off);
    put_le16(r + kElSize, e.size);
    put_le16(r + kElOccurs, e.occurs);
    std::memcpy(r + kElFile, name.data(), 8);
    put_le32(r + kElId, e.id);
    r[kElKeyNo] = e.key_no;
    r[kElKeyOrd] = '+';
    r[kElDups] = uint8_t(e.dups);
    put_le16(r + kElField, e.field ? e.field : uint16_t(e.id));
    r[kElType] = e.type;
  }
  return recs;
}

// The path of the data file "CUST" of application "TST" version "01" in
// database "ABC", which the structure-file tests describe.
inline PATH cust_data_path() {
  PATH path;
  std::memset(&path, ' ', sizeof path);
  path.path_tmp_no = 0;
  std::memcpy(path.path_ap, "TST", 3);
  std::memcpy(path.path_ver, "01", 2);
  std::memcpy(path.path_nam, "CUST    ", 8);
  std::memcpy(path.path_db, "ABC", 3);
  path.path_type = PATH_TYPE_DATA;
  return path;
}

// The PORT file of the file named by `path`: sequential, records of at
// most 900, opened without dictionary or SYSDIR.
inline FDB port_file_fdb(const PATH& path) {
  FDB f;
  INIT_FDB(&f, FI_KIND_DISK, 900, 1, nullptr, 0);
  f.fdb_path = path;
  f.fdb_path.path_type = PATH_TYPE_PORTDATA;
  f.fdb_org = FI_ORG_SEQUENTIAL;
  f.fdb_acc = f.fdb_shr = 15;
  f.fdb_opt = FI_OPT_NO_DICT | FI_OPT_NO_SYSDIR;
  return f;
}

// The decoded structure of records built above; out->header stays empty
// when the header or the FILE record is missing.
inline bool parse_structure(const std::vector<std::string>& recs, StructFile* out) {
  size_t at = 0;
  return parse_struct_records(
      [&](uint8_t* rec) {
        if (at == recs.size()) return false;
        std::memcpy(rec, recs[at++].data(), structfmt::kRecLen);
        return true;
      },
      out);
}
