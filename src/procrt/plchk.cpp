// The checks of a module read from its EM file (plchk.h). They read the
// module as load_em left it (its sub-files as memory files, read without
// copy) and change nothing. Every size is computed in 64 bits.
#include "procrt/internal/plchk.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "compiler/pcem.h"
#include "filemgr/layouts.h"
#include "foundation/coding.h"
#include "interp/interp.h"
#include "procrt/internal/pidata.h"
#include "procrt/internal/pishr.h"
#include "procrt/internal/plem.h"

namespace {

// The longest data area: an area keeps its length in 16 bits.
constexpr uint64_t kAreaMax = 0xFFFF;
constexpr uint8_t kLastKind = 6;  // loop-control area

std::vector<PlRec> sub(const uint8_t* em, EmSub s) { return pl_sub_records(emrec_arb(em, em_handle_off(s))); }

// The highest area number of each application and area type the data
// layouts name: a CAP record's counters never pass them (the compiler
// raises a counter only to an entry's number).
using Highest = std::map<std::string, uint32_t>;
std::string type_key(const uint8_t* ap, uint8_t type) { return std::string(reinterpret_cast<const char*>(ap), 3) + char(type); }

const char* check_cap(const uint8_t* em, const Highest& high) {
  for (const PlRec& r : sub(em, EMS_CAP))
    for (uint8_t t = 0; t < kAreaTypes; ++t) {
      uint32_t counter = get_le32(r.p + CAP_HIGH + 4 * t);
      if (counter == 0) continue;
      auto it = high.find(type_key(r.p + CAP_AP, t));
      if (it == high.end() || counter > it->second) return "an area counter past the data layouts";
    }
  return nullptr;
}

// A keyed file's key descriptors (KDB record `id`) and their segments
// (the SDB record the first key names), as relocation takes them.
const char* check_keys(const std::vector<PlRec>& kdb, const std::vector<PlRec>& sdb, const uint8_t* cfi) {
  const uint8_t* fdb = cfi + CFI_FDB;
  uint8_t nkey = fdb[fdbfmt::kNkey];
  if (nkey == 0) return nullptr;
  uint32_t id = get_le32(fdb + fdbfmt::kKdb);
  if (id == 0 || id > kdb.size() || kdb[id - 1].len < uint32_t(nkey) * kEmKdbEntry) return "a file's keys outside its records";
  const uint8_t* kdbs = kdb[id - 1].p;
  uint64_t nseg = 0;
  for (int k = 0; k < nkey; ++k) nseg += kdbs[k * kEmKdbEntry + kdbfmt::kNseg];
  uint32_t sid = get_le32(kdbs + kdbfmt::kSdb);
  if (sid == 0 || sid > sdb.size() || sdb[sid - 1].len < nseg * kEmSdbEntry) return "a file's segments outside its records";
  return nullptr;
}

// Each image's child count is met by children of that image.
const char* check_children(const uint8_t* em) {
  std::map<uint32_t, uint32_t> per_image;
  for (const PlRec& c : sub(em, EMS_CCHLD)) ++per_image[get_le32(c.p + CCHLD_IMG_SEQ)];
  for (const PlRec& r : sub(em, EMS_CIMG)) {
    uint8_t want = r.p[CIMG_CHLD_CNT];
    if (want != 0 && per_image[get_le32(r.p + CIMG_SEQ)] < want) return "an image with fewer children than it counts";
  }
  return nullptr;
}

}  // namespace

const char* pl_check_dla(const uint8_t* dla, uint32_t n) {
  if (n == 0) return nullptr;
  if (dla == nullptr) return "no data layouts";
  uint64_t area = 0;  // length of the area placed last; 0: none yet
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* e = dla + size_t(i) * kDlfSize;
    uint32_t no = get_le32(e + DLF_NO), off = get_le32(e + DLF_OFF), len = get_le32(e + DLF_LEN);
    uint8_t kind = e[DLF_KIND];
    if (no == 0 || no > n) return "a data-layout number outside the module";
    if (kind > kLastKind) return "a data layout of no kind";
    if (len > kAreaMax) return "a data area too long";
    if (kind < 2 && (e[DLF_TYPE] >= kShrCats || get_le32(e + DLF_ANO) == 0)) return "a shared area outside its table";
    // As the run time places them: an area (offset 0, or a position or
    // loop-control area) gets storage of its own; a field lies in the
    // area placed before it.
    const bool own = kind == 5 || kind == 6;
    if (off == 0 || own) {
      area = kind == 1 && len < kPiFileAreaAlloc ? kPiFileAreaAlloc : len;
      continue;
    }
    if (area != 0 && uint64_t(off) + len > area) return "a field outside its area";
  }
  return nullptr;
}

const char* pl_check_em(const uint8_t* em) {
  uint32_t n = get_le32(em + EM_DLF_CNT);
  const uint8_t* dla = pc_dla(em);
  if (const char* why = pl_check_dla(dla, n)) return why;
  Highest high;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* e = dla + size_t(i) * kDlfSize;
    uint32_t& h = high[type_key(e + DLF_AP, e[DLF_TYPE])];
    h = std::max(h, get_le32(e + DLF_ANO));
  }
  if (const char* why = check_cap(em, high)) return why;
  std::vector<PlRec> kdb = sub(em, EMS_KDB), sdb = sub(em, EMS_SDB);
  for (const PlRec& cfi : sub(em, EMS_CFI))
    if (const char* why = check_keys(kdb, sdb, cfi.p)) return why;
  if (const char* why = check_children(em)) return why;
  return inst_walk_blocks(emrec_arb(em, em_handle_off(EMS_INST)));
}
