// Builder of structure files for tests (docs/formats/structure-file.md):
// the records of one file's structure file from its keys and elements, at
// the offsets of namespace structfmt.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/coding.h"
#include "foundation/ut_struct.h"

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
};

// Header, FILE record, one INITIAL record (skipped by the readers) and one
// ELEMENT record per element, each kRecLen bytes.
inline std::vector<std::string> structure_records(const char* file, uint8_t org, uint16_t rlen,
                                                  const std::vector<StructKeySpec>& keys,
                                                  const std::vector<StructElemSpec>& elems, uint32_t date0 = 0,
                                                  uint32_t date1 = 0) {
  using namespace structfmt;
  std::vector<std::string> recs(3 + elems.size(), std::string(kRecLen, '\0'));
  auto bytes = [&](size_t i) { return reinterpret_cast<uint8_t*>(recs[i].data()); };
  std::string name = file;
  name.resize(8, ' ');
  put_le32(bytes(0) + kHdrInitials, 1);
  put_le32(bytes(0) + kHdrElements, uint32_t(elems.size()));
  uint8_t* f = bytes(1);
  std::memcpy(f + kFileName, name.data(), 8);
  f[kFileKind] = 1;
  f[kFileOrg] = org;
  f[kFileVar] = ' ';
  put_le16(f + kFileRecLen, rlen);
  put_le32(f + kFileDate0, date0);
  put_le32(f + kFileDate1, date1);
  f[kFileKeys] = uint8_t(keys.size());
  for (size_t k = 0; k < keys.size(); ++k) {
    f[kFileSegs + k] = keys[k].segs;
    put_le16(f + kFileKeyLen + 2 * k, keys[k].len);
    put_le32(f + kFileKeyElem + 4 * k, keys[k].elem);
  }
  std::memset(bytes(2), 'I', 20);
  for (size_t i = 0; i < elems.size(); ++i) {
    const StructElemSpec& e = elems[i];
    uint8_t* r = bytes(3 + i);
    std::string n = e.name, l = e.last;
    n.resize(22, ' ');
    l.resize(22, ' ');
    std::memcpy(r + kElName, n.data(), 22);
    r[kElKind] = e.kind;
    std::memcpy(r + kElLast, l.data(), 22);
    put_le16(r + kElOffset, e.off);
    put_le16(r + kElSize, e.size);
    put_le16(r + kElOccurs, 1);
    std::memcpy(r + kElFile, name.data(), 8);
    put_le32(r + kElId, e.id);
    r[kElKeyNo] = e.key_no;
    r[kElKeyOrd] = '+';
    r[kElDups] = uint8_t(e.dups);
    put_le16(r + kElField, uint16_t(e.id));
    r[kElType] = e.type;
  }
  return recs;
}
