// Restructure in place of a native file: the check of the differences
// between the old and the new structure, and the header change that lets
// the file keep its records when the new structure reads them as they are.
#include "nativefs/internal/unixio_drv.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "filemgr/structure.h"
#include "foundation/codes.h"

// ---------------------------------------------------------------------------
// Restructure in place.

namespace {

constexpr size_t kElemKeyNo = 190;  // ELEMENT: the key number

const char* org_name(int org) {
  static const char* const kNames[] = {"<invalid>", "ONE RECORD", "SEQUENTIAL", "INDEXED", "RELATIVE", "RDB"};
  return org >= 1 && org <= 5 ? kNames[org] : kNames[0];
}

}  // namespace

namespace unixio_detail {

// Change records (filemgr/internal/fmstruct.h, docs/formats/change-record.md): the
// code at 5, a key index at 6, the new element's definition at 8 (the old
// one's for a deleted field); file-level values come from the two FDBs.
template <class A>
int Drv<A>::restruct(LFB* lfb, ARB* changes, FDB* nfdb, FDB* ofdb) {
  if (changes == nullptr || nfdb == nullptr || ofdb == nullptr) return 0;
  std::vector<std::vector<uint8_t>> mods;
  if (!fm_restruct_mods(changes, &mods)) return 0;
  FILE* log = nullptr;
  if (const char* p = std::getenv("KIVO_RESTRUCT_LOG"); p != nullptr && *p != '\0') log = ss_fopen_private(p, true);
  auto* id = id_from<A>(lfb->lfb_pfb->pfb_id);
  if (log) std::fprintf(log, "\n*** Restructure (%3.3s) of %s\n", com->com_user_id, id ? id->path : "");
  bool can = true;
  std::vector<int> len_changes;
  const bool newvar = nfdb->fdb_var != 0;
  auto onoff = [](bool on, const char* yes, const char* no) { return on ? yes : no; };
  for (const std::vector<uint8_t>& m : mods) {
    const uint8_t* r = m.data();
    const uint8_t* el = r + kModHeaderSize;
    const int code = r[5];
    const char* fld = reinterpret_cast<const char*>(el + ELEM_NAME);
    auto verdict = [&] { return can ? "TRUE" : "FALSE"; };
    switch (code) {
      case 0:
        can = false;
        if (log) std::fprintf(log, "Organization change - from %s to %s, can_handle = %s\n", org_name(ofdb->fdb_org),
                              org_name(nfdb->fdb_org), verdict());
        break;
      case 1:
        can = can && newvar;
        len_changes.push_back(code);
        if (log) std::fprintf(log, "Variable length change - from %s to %s, can_handle = %s\n",
                              onoff(ofdb->fdb_var != 0, "variable", "fixed"), onoff(newvar, "variable", "fixed"),
                              verdict());
        break;
      case 2: case 9:
        can = can && nfdb->fdb_rlen >= ofdb->fdb_rlen && newvar;
        len_changes.push_back(code);
        if (log) std::fprintf(log, "Record length change - from %d to %d, can_handle = %s\n", int(ofdb->fdb_rlen),
                              int(nfdb->fdb_rlen), verdict());
        break;
      case 3:
        if (log) std::fprintf(log, "Compression change - ignored\n");
        break;
      case 4: case 5: {
        const uint8_t bit = code == 4 ? 0x02 : 0x04;
        if (log) std::fprintf(log, "Key compression change - from %s to %s, ignored\n",
                              onoff(ofdb->fdb_attr & bit, "compressed", "uncompressed"),
                              onoff(nfdb->fdb_attr & bit, "compressed", "uncompressed"));
        break;
      }
      case 6:
        can = false;
        if (log) std::fprintf(log, "Key count change - from %d to %d, can_handle = %s\n", int(ofdb->fdb_nkey),
                              int(nfdb->fdb_nkey), verdict());
        break;
      case 7: case 8: case 27:
        can = false;
        if (log) std::fprintf(log, "Key segment count or size change (key number %d), can_handle = %s\n",
                              code == 27 ? int(el[kElemKeyNo]) : int(r[6]), verdict());
        break;
      case 11: {
        // The field starts at or after the old record's end and its
        // initial and null values agree: old records read as they are.
        const bool at_end = get_le16(el + ELEM_OFFSET) >= ofdb->fdb_rlen;
        const bool same = std::memcmp(el + delem_off::init_val, el + delem_off::null_val, delem_off::kNullLen) == 0;
        can = can && at_end && newvar && same;
        if (log) std::fprintf(log, "New field found - %22.22s, can_handle = %s\n", fld, verdict());
        break;
      }
      case 14:
        can = false;
        if (log) std::fprintf(log, "Field length changed - %22.22s, can_handle = %s\n", fld, verdict());
        break;
      case 15: case 16: case 17:
        can = false;
        if (log) std::fprintf(log, "Key definition change (%d) - %22.22s, can_handle = %s\n", code, fld, verdict());
        break;
      case 18:
        can = false;
        if (log) std::fprintf(log, "Occurrence count changed - %22.22s, can_handle = %s\n", fld, verdict());
        break;
      case 26:
        can = false;
        if (log) std::fprintf(log, "Field deleted - %22.22s, can_handle = %s\n", fld, verdict());
        break;
      default:  // 10, 12, 13, 19 to 25 and any other code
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
    for (int code : len_changes) {
      f->hdr.flags &= ~kBrfFixedLength;
      if (code != 1) f->hdr.reclen = 0;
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
