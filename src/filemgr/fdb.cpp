// File, key and segment descriptors: the templates every descriptor starts
// from, the builders that fill them and the parser of keys written as text.
#include "filemgr/internal/fdb.h"

#include <cstdlib>
#include <cstring>

#include "filemgr/internal/keycmp.h"

FDB fm_fdb;
KDB fm_kdb;
SDB fm_sdb;

namespace {
// The templates hold their values from the start, so the builders work
// before start-up too; fm_fill_templates puts them back.
struct TemplateInit {
  TemplateInit() { fm_fill_templates(); }
} template_init;
}  // namespace

void fm_fill_templates() {
  fm_fdb = FDB{};
  PATH& p = fm_fdb.fdb_path;
  std::memset(&p, ' ', sizeof p);
  p.path_tmp_no = 0;
  std::memcpy(p.path_ver, "00", 2);
  std::memcpy(p.path_src_ver, "00", 2);
  p.path_type = PATH_TYPE_DATA;
  fm_fdb.fdb_nkey = 1;
  fm_fdb.fdb_kind = FI_KIND_DISK;
  fm_fdb.fdb_org = FI_ORG_INDEXED;
  fm_fdb.fdb_acc = 15;
  fm_fdb.fdb_shr = 15;
  fm_fdb.fdb_date[0] = 0xFFFFFFFFu;
  fm_fdb.fdb_date[1] = 0xFFFFFFFFu;

  fm_kdb = KDB{};
  fm_kdb.kdb_ord = '+';
  fm_kdb.kdb_nseg = 1;

  fm_sdb = SDB{0, 0, 0, SDB_TEXT, ' '};
}

void INIT_FDB(FDB* fdb, uint8_t kind, uint16_t rlen, uint8_t var, KDB* kdb, uint8_t nkey) {
  *fdb = fm_fdb;
  fdb->fdb_kdb = kdb;
  fdb->fdb_nkey = nkey;
  fdb->fdb_kind = kind;
  fdb->fdb_rlen = rlen;
  fdb->fdb_var = var;
  if (nkey == 0) fdb->fdb_org = FI_ORG_SEQUENTIAL;
}

void INIT_KDB(KDB* kdb, uint8_t no, uint8_t ord, uint8_t flg, SDB* sdb, uint8_t nseg) {
  // The leading bytes of the template: the key length starts at 0.
  kdb->kdb_len = fm_kdb.kdb_len;
  kdb->kdb_no = no;
  kdb->kdb_ord = ord;
  kdb->kdb_flg = flg;
  kdb->kdb_nseg = nseg;
  kdb->kdb_sdb = sdb;
}

void init_sdb_func(SDB* sdb, uint16_t fld, uint16_t off, uint16_t len, uint8_t type, uint8_t ord) {
  sdb->sdb_fld = fld;
  sdb->sdb_off = off;
  sdb->sdb_len = len;
  sdb->sdb_type = type;
  sdb->sdb_ord = ord;
}

int fm_parse_keys(const char* spec, KDB* kdb, int max_kdb, SDB* sdb, int max_sdb, uint8_t base_flg,
                  uint8_t seg_ord) {
  int nkey = 0, nsdb = 0;
  const char* p = spec;
  for (;;) {
    while (*p == ' ' || *p == '|') ++p;
    if (*p == '\0') return nkey;
    uint8_t flg = base_flg;
    if (std::strncmp(p, "dup ", 4) == 0) {
      flg |= KDB_DUP;
      p += 4;
    } else if (std::strncmp(p, "maint ", 6) == 0) {
      flg = KDB_MAINT;
      p += 6;
    }
    if (nkey == max_kdb) return -1;
    SDB* first = sdb + nsdb;
    uint8_t nseg = 0;
    while (*p != '\0' && *p != '|') {
      char* end;
      unsigned long off = std::strtoul(p, &end, 0);
      unsigned long len = std::strtoul(end + 1, &end, 10);
      uint8_t type = SDB_TEXT;
      if (*end == 'b') {
        type = SDB_BINARY;
        ++end;
      }
      if (nsdb == max_sdb || !fm_key_seg_ok(type, uint16_t(len))) return -1;
      init_sdb_func(&sdb[nsdb++], 0, uint16_t(off), uint16_t(len), type, seg_ord);
      ++nseg;
      p = end;
      while (*p == ' ') ++p;
    }
    INIT_KDB(&kdb[nkey], uint8_t(nkey), '+', flg, first, nseg);
    ++nkey;
  }
}
