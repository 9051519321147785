// Oracle adaptor: a table's definition. Oracle's column types written by
// the adaptor itself (CHAR, VARCHAR, CLOB, DATE, NUMBER, NUMERIC) with the
// nullability always given, the tablespace and storage clauses of CREATE
// TABLE, the index names and the creation and dropping of the indexes of
// a file's keys.
//
// Invariants: a FLDMAP type text passes the same check as the ODBC
// build's; a storage text reaches the statement only as an identifier
// (tablespace), a size or count of digits with an optional K, M or G, or
// "unlimited" for maxextents; nothing is written past the statement
// buffer.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drivers/internal/rsddl.h"
#include "drivers/internal/rsor.h"
#include "filemgr/structure.h"
#include "foundation/codes.h"
#include "foundation/foundation.h"

namespace rsor {

using namespace rsddl;

int rs_bld_col(sbid* id, OrConnect*, const void* keys, const uint8_t* elem, SbOut* out, const uint8_t* fldmap) {
  const Fld f = field_of(elem);
  bool key = is_key_seg(id, keys, nullptr, f.off) != 0;
  bool numeric = false;
  const size_t start = out->len;
  bool fits = true;
  std::string type = fldmap != nullptr ? ut_trimmed(reinterpret_cast<const char*>(fldmap + kFmType), 60) : "";
  if (!type.empty()) {
    bool unused = false;
    const int r = fldmap_clause(type, f, out, &unused, &numeric, true);
    if (r == 0) return 0;
    fits = r == 1;
  } else {
    switch (f.type) {
      case kElemAlpha:
      case kElemLogic:
        if (f.len >= 4001) fits = add(out, " clob");
        else if (id->varchar_flag == '1') fits = add(out, " varchar(%d)", f.len);
        else if (key || f.len < 6) fits = add(out, " char(%d)", f.len);
        else fits = add(out, " varchar(%d)", f.len);
        break;
      case kElemDateAj: case kElemDateAg: case kElemDateBj: case kElemDateBg: case kElemDatePj: case kElemDatePg:
        if (f.hi == PART_CC && f.lo == PART_SS) {
          const char* ndk = std::getenv("KIVO_RDBMS_NDK");
          if (!key) {
            fits = add(out, " date");
          } else if (ndk != nullptr) {
            fits = add(out, " date");
            if (std::strcmp(ndk, "NULL") == 0) key = false;  // nullable as any other column
          } else {
            fits = add(out, " varchar(%d)", 14);
          }
        } else {
          fits = add(out, " varchar(%d)", (f.hi - f.lo) * 2 + 2);
        }
        break;
      case kElemBinary:
        numeric = true;
        if (f.len == 1) fits = add(out, " number(3,0)");
        else if (f.len == 2) fits = add(out, " number(5,0)");
        else if (f.len == 4) fits = add(out, " number(10,0)");
        break;
      case kElemPacked:
        numeric = true;
        fits = add(out, " numeric(%d,%d) ", f.hi + f.lo, f.lo);
        break;
      default:
        return 0;
    }
  }
  const char flag = fldmap != nullptr ? char(fldmap[kFmNull]) : ' ';
  if (!fits) {
  } else if (flag != ' ' && flag != 0) {
    fits = add(out, flag == '1' ? " null" : " not null");
  } else if (key) {
    fits = add(out, " not null");
  } else if (numeric && id->num_nulls == '1') {
    fits = add(out, " not null");
  } else {
    fits = add(out, " null");
  }
  if (!fits) {
    out->len = start;
    out->buf[start] = 0;
    return 0;
  }
  return 1;
}

// ---------------------------------------------------------------- storage clauses

namespace {

constexpr const char* kStorageWords[12] = {"tablespace", "initial",  "next",            "pctincrease",
                                           "minextents", "maxextents", "pctfree",       "pctused",
                                           "freelists",  "free_group", "initrans",      "maxtrans"};
// The FMS Controls keywords, for the refusal.
constexpr const char* kStorageKeywords[12] = {"tablespace", "initial",  "next",            "pctincrease",
                                              "minextents", "maxextents", "pctfree",       "pctused",
                                              "freelists",  "freelist_groups", "initrans", "maxtrans"};

// A size or count: digits with an optional K, M or G ("unlimited" too
// for maxextents).
bool storage_value_ok(const std::string& v, bool unlimited_ok) {
  if (unlimited_ok) {
    std::string low = v;
    for (char& ch : low) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    if (low == "unlimited") return true;
  }
  size_t n = v.size();
  if (n > 0 && std::strchr("KMGkmg", v[n - 1]) != nullptr) --n;
  if (n == 0 || n > 18) return false;
  for (size_t i = 0; i < n; ++i)
    if (!std::isdigit(static_cast<unsigned char>(v[i]))) return false;
  return true;
}

}  // namespace

int rs_adjust_create(sbid* id, SbOut* out, uint32_t* status) {
  // Every text is checked before anything is written.
  for (int i = 0; i < 12; ++i) {
    const std::string& v = id->storage[i];
    if (v.empty()) continue;
    const bool ok = i == 0 ? sb_ident_ok(v.c_str()) : storage_value_ok(v, i == 5);
    if (!ok) {
      char msg[160];
      std::snprintf(msg, sizeof msg, "Invalid %s value \"%.60s\" in FMS Controls", kStorageKeywords[i], v.c_str());
      la_sys_err(msg);
      if (status != nullptr) *status = FI_SYS_ERR;
      return 0;
    }
  }
  bool fits = true;
  if (!id->storage[0].empty()) fits = add(out, "tablespace %s ", id->storage[0].c_str());
  bool any = false;
  for (int i = 1; i < 12; ++i) any = any || !id->storage[i].empty();
  if (fits && any) {
    fits = add(out, "storage( ");
    for (int i = 1; i < 12 && fits; ++i)
      if (!id->storage[i].empty()) fits = add(out, "%s %s ", kStorageWords[i], id->storage[i].c_str());
    if (fits) fits = add(out, ")");
  }
  if (!fits) {
    la_sys_err("CREATE TABLE text does not fit its buffer");
    if (status != nullptr) *status = FI_SYS_ERR;
    return 0;
  }
  return 1;
}

// ---------------------------------------------------------------- indexes

const char* rs_idx_name(const char* table, int key_no) { return rsddl::index_name(table, key_no, false); }

int bld_index(sbid* id, const KDB* key, SbOut* out, OrConnect* c, int key_no) {
  out->len = 0;
  out->buf[0] = 0;
  const bool unique = !(key->kdb_flg & KDB_DUP);
  if (!add(out, "create%sindex %s on %s", unique ? " unique " : " ", rs_idx_name(id->tbl_nam, key_no), id->tbl_nam) ||
      !seg_list(id, *key, key->kdb_sdb, true, out))
    return 0;
  return rs_exec_ex(c, out->buf, 1);
}

namespace {
int key_count(const StructFile& sf) {
  return sf.file.size() > structfmt::kFileKeys ? std::min<int>(sf.file[structfmt::kFileKeys], structfmt::kMaxKeys) : 0;
}
}  // namespace

int rs_bld_keys(sbid* id, const void* keys, SbOut* out, OrConnect* c) {
  const auto* sf = static_cast<const StructFile*>(keys);
  for (int k = 0; k < key_count(*sf); ++k) {
    SDB sdb[255];
    KDB kdb{};
    if (!struct_key(*sf, k, &kdb, sdb)) return 0;
    kdb.kdb_sdb = sdb;
    if (!bld_index(id, &kdb, out, c, k)) return 0;
  }
  return 1;
}

int rs_drop_keys(sbid* id, const void* keys, SbOut* out, OrConnect* c) {
  const auto* sf = static_cast<const StructFile*>(keys);
  for (int k = 0; k < key_count(*sf); ++k) {
    out->len = 0;
    out->buf[0] = 0;
    if (!add(out, "drop index %s", rs_idx_name(id->tbl_nam, k)) || !rs_exec_ex(c, out->buf, 1)) return 0;
  }
  return 1;
}

}  // namespace rsor
