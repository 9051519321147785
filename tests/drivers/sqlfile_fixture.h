// A record layout for the SQL file driver's tests: ELEMENT records of
// every element type, the decoded structure file they form (FILE record
// with its keys, the null-values image, the elements) and the record's
// values.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "drivers/internal/rsod.h"
#include "filemgr/structure.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/codes.h"

namespace sqlfile {

struct Field {
  const char* name;
  uint8_t type;
  uint16_t size;
  uint16_t occurs = 1;
  uint8_t hi = 0, lo = 0;
  char sign = '1';
  const char* mask = "";
  uint8_t kind = 1;
  uint32_t id = 0;      // element id (keys name it); 0: its position + 1
  uint8_t key_no = 255;
};

// One ELEMENT record as the dictionary compile writes it.
inline std::vector<uint8_t> elem_record(const Field& f, const char* file, uint16_t off, uint32_t id) {
  std::vector<uint8_t> r(kDelemSize, 0);
  std::string n = f.name;
  n.resize(22, ' ');
  std::memcpy(r.data() + delem_off::name, n.data(), 22);
  r[delem_off::kind] = f.kind;
  std::string last(22, ' ');
  std::memcpy(r.data() + delem_off::tok_name, last.data(), 22);
  put_le16(r.data() + delem_off::offset, off);
  put_le16(r.data() + delem_off::length, f.size);
  put_le16(r.data() + delem_off::occurs, f.occurs);
  std::string fn = file;
  fn.resize(8, ' ');
  std::memcpy(r.data() + delem_off::file, fn.data(), 8);
  put_le32(r.data() + delem_off::number, id);
  r[delem_off::key_pos] = 0;
  r[delem_off::key_no] = f.key_no == 255 ? 0 : f.key_no;
  r[191] = '+';
  r[192] = '0';
  r[delem_off::type] = f.type;
  std::string m = f.mask;
  m.resize(60, ' ');
  std::memcpy(r.data() + delem_off::st_mask, m.data(), 60);
  r[delem_off::sign] = uint8_t(f.sign);
  r[delem_off::hi] = f.hi;
  r[delem_off::lo] = f.lo;
  return r;
}

struct Key {
  uint32_t elem_id;
  uint16_t len;
};

// The decoded structure file of a record of `fields` laid out in order
// (occurrences one after the other); `null_image` of the record length
// becomes the null-values records when not empty.
inline StructFile structure(const char* file, const std::vector<Field>& fields, const std::vector<Key>& keys,
                            const std::vector<uint8_t>& null_image, uint16_t* rec_len = nullptr) {
  using namespace structfmt;
  StructFile sf;
  sf.header.assign(kRecLen, 0);
  sf.file.assign(kRecLen, 0);
  uint16_t off = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    const Field& f = fields[i];
    const uint32_t id = f.id != 0 ? f.id : uint32_t(i + 1);
    sf.elems.push_back(decode_struct_elem(elem_record(f, file, off, id).data()));
    if (!(f.kind >= 2 && f.kind <= 5)) off = uint16_t(off + f.size * f.occurs);
  }
  std::string fn = file;
  fn.resize(8, ' ');
  std::memcpy(sf.file.data() + kFileName, fn.data(), 8);
  sf.file[kFileKind] = 1;
  sf.file[kFileOrg] = 3;
  put_le16(sf.file.data() + kFileRecLen, off);
  sf.file[kFileKeys] = uint8_t(keys.size());
  for (size_t k = 0; k < keys.size(); ++k) {
    sf.file[kFileSegs + k] = 1;
    put_le16(sf.file.data() + kFileKeyLen + 2 * k, keys[k].len);
    put_le32(sf.file.data() + kFileKeyElem + 4 * k, keys[k].elem_id);
  }
  for (size_t at = 0; at < null_image.size(); at += kInitPiece) {
    std::vector<uint8_t> r(kRecLen, 0);
    std::memcpy(r.data(), fn.data(), 8);
    r[kInitKind] = 2;
    std::memcpy(r.data() + kInitData, null_image.data() + at, std::min<size_t>(kInitPiece, null_image.size() - at));
    sf.initials.push_back(r);
  }
  put_le32(sf.header.data() + kHdrInitials, uint32_t(sf.initials.size()));
  put_le32(sf.header.data() + kHdrElements, uint32_t(sf.elems.size()));
  if (rec_len != nullptr) *rec_len = off;
  return sf;
}

// The column map entry of field `f` at record offset `off` (element `no`)
// as the map builder makes it from a catalog row of the given SQL type and
// size; the builder's result.
inline int map_column(sbid* id, RsColMap* m, const Field& f, int sql_type, int size, uint16_t off, uint32_t no) {
  const std::vector<uint8_t> rec = elem_record(f, "T", off, no);
  RsCatalog cat{};
  std::snprintf(cat.col_nam, sizeof cat.col_nam, "%s", f.name);
  cat.col_type = sql_type;
  cat.col_size = size;
  std::memcpy(m->col_nam, cat.col_nam, sizeof m->col_nam);
  m->bind_off = -1;
  const int r = rs_bld_map(nullptr, 0, id, m, rec.data(), &cat);
  m->fld_off = off;
  return r;
}

}  // namespace sqlfile
