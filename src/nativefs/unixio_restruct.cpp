// Restructure in place of a native file: the check of the differences
// between the old and the new structure, and the header change that lets
// the file keep its records when the new structure reads them as they are.
#include "nativefs/unixio_drv.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

// ---------------------------------------------------------------------------
// Restructure in place.

namespace {

const char* org_name(int org) {
  static const char* const kNames[] = {"<invalid>", "ONE RECORD", "SEQUENTIAL", "INDEXED", "RELATIVE", "RDB"};
  return org >= 1 && org <= 5 ? kNames[org] : kNames[0];
}

}  // namespace

namespace unixio_detail {

// Change records (one per difference, from the structure check): u16 code,
// u16 old value, u16 new value, 22-byte field name, then the field's
// definition; only what the in-place test needs is read.
template <class A>
int Drv<A>::restruct(LFB* lfb, ARB* changes, FDB* nfdb, FDB* ofdb) {
  if (changes == nullptr || nfdb == nullptr || ofdb == nullptr) return 0;
  FILE* log = nullptr;
  if (const char* p = std::getenv("KIVO_RESTRUCT_LOG"); p != nullptr && *p != '\0') log = ss_fopen_private(p, true);
  auto* id = id_from<A>(lfb->lfb_pfb->pfb_id);
  if (log) std::fprintf(log, "\n*** Restructure (%3.3s) of %s\n", com->com_user_id, id ? id->path : "");
  bool can = true;
  std::vector<std::pair<int, uint32_t>> len_changes;
  const bool newvar = nfdb->fdb_var != 0;
  changes->arb_mod = ARB_FIRST;
  int more = fm_start(changes);
  changes->arb_mod = 0;
  while (more && fm_rdnxt(changes)) {
    const uint8_t* r = changes->arb_rec;
    int code = get_le16(r);
    uint32_t from = get_le16(r + 2), to = get_le16(r + 4);
    const char* fld = reinterpret_cast<const char*>(r + 6);
    auto verdict = [&] { return can ? "TRUE" : "FALSE"; };
    switch (code) {
      case 0:
        can = false;
        if (log) std::fprintf(log, "Organization change - from %s to %s, can_handle = %s\n", org_name(int(from)),
                              org_name(int(to)), verdict());
        break;
      case 1:
        can = can && newvar;
        len_changes.emplace_back(code, to);
        if (log) std::fprintf(log, "Variable length change - from %s to %s, can_handle = %s\n",
                              from ? "variable" : "fixed", to ? "variable" : "fixed", verdict());
        break;
      case 2: case 9:
        can = can && to >= from && newvar;
        len_changes.emplace_back(code, to);
        if (log) std::fprintf(log, "Record length change - from %d to %d, can_handle = %s\n", int(from), int(to),
                              verdict());
        break;
      case 3:
        if (log) std::fprintf(log, "Compression change - ignored\n");
        break;
      case 4: case 5:
        if (log) std::fprintf(log, "Key compression change - from %s to %s, ignored\n",
                              from ? "compressed" : "uncompressed", to ? "compressed" : "uncompressed");
        break;
      case 6:
        can = false;
        if (log) std::fprintf(log, "Key count change - from %d to %d, can_handle = %s\n", int(from), int(to), verdict());
        break;
      case 11: {
        // from: the new field's offset; the two 33-byte areas of its definition.
        bool at_end = from >= ofdb->fdb_rlen;
        bool same = changes->arb_rlen >= 28 + 363 + 33 && std::memcmp(r + 28 + 303, r + 28 + 363, 33) == 0;
        can = can && at_end && newvar && same;
        if (log) std::fprintf(log, "New field found - %22.22s, can_handle = %s\n", fld, verdict());
        break;
      }
      default:
        can = false;
        if (log) std::fprintf(log, "Field definition change (%d) - %22.22s, can_handle = %s\n", code, fld, verdict());
        break;
    }
  }
  if (log) {
    std::fputs(can ? "Using quick restructure strategy\n" : "Can't use quick restructure strategy, sorry\n", log);
    std::fclose(log);
  }
  if (!can || id == nullptr) return 0;
  BrfOpen<A>* f = id->file;
  bool opened = false;
  if (f == nullptr) {
    uint16_t st = kNtvOk;
    unsigned o = ofdb->fdb_org == FI_ORG_INDEXED ? 0 : kBrfOptNoIndex;
    f = open_file(&st, id, id->path, o, ofdb->fdb_var ? 0 : ofdb->fdb_rlen, false);
    if (f == nullptr) return 0;
    opened = true;
  }
  int ok = 1;
  if (!len_changes.empty()) {
    brfgethdr(f);
    for (auto& [code, to] : len_changes) {
      f->hdr.flags &= ~kBrfFixedLength;
      if (code != 1) f->hdr.reclen = 0;
      (void)to;
    }
    ok = brfputhdr(f) == kNtvOk;
  }
  if (opened) brfclose(f);
  return ok;
}

// Both builds of the driver take their restructure from here.
template int Drv<Addr32>::restruct(LFB* lfb, ARB* changes, FDB* nfdb, FDB* ofdb);
template int Drv<Addr64>::restruct(LFB* lfb, ARB* changes, FDB* nfdb, FDB* ofdb);

}  // namespace unixio_detail
