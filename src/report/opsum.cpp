// Automatic totals (report.h, report/internal/opsum.h): the summary table
// of a process with one packed bucket a range level for each total, the
// roll of a level's buckets into the level above (or into the invoker's
// total), the items that show a total pointed at their bucket, and the
// standard subtotal's value records (STDTSUM).
//
// What holds:
// - Entry n of the summary table is summary reference n of the module
//   (their numbers start at 1; entry 0 is blank); the layout is
//   formats/internal/opfmt.h, its words handles of sum_handles().
// - A bucket keeps its scale: a roll keeps the larger scale of the two and
//   lowers it only to fit the 8-byte bucket; a sum whose integer digits
//   alone do not fit is an arithmetic overflow (300540), which ends the
//   process rather than print a wrong total.
#include <algorithm>
#include <cstring>
#include <vector>

#include "executors/executors.h"
#include "filemgr/filemgr.h"
#include "formats/formats.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "foundation/pacdec.h"
#include "frames/frames.h"
#include "procrt/procrt.h"
#include "report/internal/opsum.h"
#include "report/internal/rmbuf.h"
#include "report/report.h"
#include "session/la.h"

namespace {

constexpr const char* kModule = "OP.C";
constexpr uint32_t kMsgOverflow = 300540;
constexpr int kWorkLen = 16;


// The module's summary references, in their numbers' order.
std::vector<std::vector<uint8_t>> sum_refs(const PCB* pcb) {
  const uint8_t* em = op_em_of(pcb);
  ARB* a = em != nullptr ? emrec_arb(em, EM_SUM_H) : nullptr;
  std::vector<std::vector<uint8_t>> out;
  if (a == nullptr) return out;
  out = rm_all_records(a, uint16_t(kSumSize));
  std::sort(out.begin(), out.end(),
            [](const auto& x, const auto& y) { return get_le16(x.data() + SUM_NO) < get_le16(y.data() + SUM_NO); });
  return out;
}

bool same_field(const uint8_t* a, const uint8_t* b) {
  return std::memcmp(a + SUM_AP, b + SUM_AP, 3) == 0 && std::memcmp(a + SUM_AREA, b + SUM_AREA, 8) == 0;
}

size_t entry_count(const PCB* pcb) { return pcb->sum_tbl != nullptr ? size_t(pcb->sum_own) + pcb->sum_inh + 1 : 0; }
uint8_t* entry_at(const PCB* pcb, size_t i) { return pcb->sum_tbl + i * kSumEntryBytes; }

void clear_bucket(uint8_t* b) {
  std::memcpy(b, com->com_pd_zero, 8);
  b[kBucketScale] = 0;
}

// The levels of a process's buckets: the levels of its range table (the
// browse stream's levels, which it knows only once its query has run), at
// least one.
uint16_t bucket_levels(const PCB* pcb) {
  const uint16_t n = pcb->sort_entries != nullptr ? uint16_t(pcb->sort_count) : 0;
  return std::max<uint16_t>(n, 1);
}

// Whether a process now runs an image of a detail frame.
bool runs_detail_image(const PCB* p) {
  return p->cur_frm != nullptr && p->cur_frm[CFRM_TYPE] == 0 && p->cur_img != nullptr;
}

// The entry of an invoker that a total of this process rolls into: the
// first invoker, up to the report's starting process, that runs an image
// of its detail frame and has the same total (its own, or its first
// inherited one); 0 when none.
uint32_t find_parent(const PCB* pcb, const uint8_t* ref) {
  for (const PCB* p = pi_invoker(pcb); p != nullptr; p = pi_invoker(p)) {
    if (!runs_detail_image(p)) return 0;
    const std::vector<std::vector<uint8_t>> refs = sum_refs(p);
    // The child holds a handle of the invoker's entry until its own
    // entries go (pi_free_sums), before the invoker's.
    for (const auto& r : refs)
      if (same_field(r.data(), ref)) {
        const uint16_t no = get_le16(r.data() + SUM_NO);
        if (r[SUM_ACC] != 1 || no >= entry_count(p)) return 0;
        return sum_handles().put(entry_at(p, no));
      }
    // A total the invoker lacks: its first inherited entry, when that is
    // this total.
    if (p->sum_inh != 0) {
      uint8_t* first = entry_at(p, size_t(p->sum_own) + 1);
      const uint8_t* iref = sum_handles().find(get_le32(first + SUME_REF));
      if (iref != nullptr && same_field(iref, ref)) return sum_handles().put(first);
    }
    if (p == pcb->rpt_start) return 0;
  }
  return 0;
}

}  // namespace

const uint8_t* op_em_of(const PCB* pcb) { return pcb->module != nullptr ? pcb->module->em : nullptr; }

void op_bld_sum(PCB* pcb) {
  // 1., 2.
  if (pcb == nullptr) {
    os_fault(kModule, __LINE__, "NULL pcb pointer");
    return;
  }
  const uint8_t flag = pcb->invoc[INVOC_AUTO];
  if (flag != 0 && flag != 3 && pcb->invoc[INVOC_TYPE] == PT_OUTPUT) return;
  const bool report_module = pcb->invoc[INVOC_TYPE] == PT_OUTPUT || pcb->invoc[INVOC_TYPE] == PT_INQ;
  ARB* atot = report_module && pcb->rpt_start != nullptr ? pcb->rpt_start->atot_arb : nullptr;
  // 3. The old entries go.
  pi_free_sums(pcb);
  const std::vector<std::vector<uint8_t>> refs = sum_refs(pcb);
  uint16_t own = 0;
  for (const auto& r : refs) own = std::max(own, get_le16(r.data() + SUM_NO));
  // 4. The totals of the automatic children one level down that this
  // module lacks.
  std::vector<AtotRec> inherited;
  for (const auto& rec : atot != nullptr ? rm_all_records(atot, uint16_t(ATOT_SIZE)) : std::vector<std::vector<uint8_t>>{}) {
    const AtotRec a = atot_get(rec.data());
    const uint8_t* ref = a.ref != 0 ? sum_handles().find(a.ref) : nullptr;
    if (a.depth != uint8_t(pcb->nest + 1) || ref == nullptr) continue;
    const bool mine = std::any_of(refs.begin(), refs.end(), [&](const auto& r) { return same_field(r.data(), ref); });
    if (!mine) inherited.push_back(a);
  }
  if (own == 0 && inherited.empty()) return;
  // 5. The entries, from the process's pool.
  pcb->sum_own = own;
  pcb->sum_inh = uint16_t(inherited.size());
  const size_t n = size_t(own) + inherited.size() + 1;
  pcb->sum_tbl = static_cast<uint8_t*>(mm_alloc(pcb->pool, n * kSumEntryBytes));
  mm_label(pcb->sum_tbl, "pcb_sum for %.30s", reinterpret_cast<const char*>(pcb->invoc + INVOC_NAME));
  std::memset(pcb->sum_tbl, 0, n * kSumEntryBytes);
  pcb->sum_handle = sum_handles().put(pcb->sum_tbl);
  const uint16_t levels = bucket_levels(pcb);
  // 8. A total's buckets, cleared; 7. the invoker's total it rolls into.
  auto buckets = [&](uint8_t* e, const uint8_t* ref) {
    auto* b = static_cast<uint8_t*>(mm_alloc(pcb->pool, size_t(levels) * kBucketLen));
    mm_label(b, "sum_bucket for %.30s", reinterpret_cast<const char*>(pcb->invoc + INVOC_NAME));
    for (uint16_t l = 0; l < levels; ++l) clear_bucket(b + size_t(l) * kBucketLen);
    put_le32(e + SUME_BUCKETS, sum_handles().put(b));
    put_le16(e + SUME_LAST, uint16_t(levels - 1));
    put_le32(e + SUME_PARENT, find_parent(pcb, ref));
  };
  // 6. Own entries by their references' numbers, then the inherited ones
  // with a copy of the contributing item's reference.
  for (const auto& r : refs) {
    const uint16_t no = get_le16(r.data() + SUM_NO);
    if (no == 0 || r[SUM_ACC] != 1) continue;
    buckets(entry_at(pcb, no), r.data());
  }
  for (size_t i = 0; i < inherited.size(); ++i) {
    uint8_t* e = entry_at(pcb, size_t(own) + 1 + i);
    const AtotRec& a = inherited[i];
    auto* ref = static_cast<uint8_t*>(mm_alloc(pcb->pool, kSumSize));
    std::memcpy(ref, sum_handles().get(a.ref), kSumSize);
    put_le32(e + SUME_REF, sum_handles().put(ref));
    put_le32(e + SUME_PCB, a.pcb);
    put_le32(e + SUME_ITEM, a.item);
    put_le32(e + SUME_IMAGE, a.image);
    buckets(e, ref);
  }
}

uint32_t op_sum_ref_copy(const PCB* pcb, const uint8_t* citm, MmPool* pool) {
  const uint32_t dln = get_le32(citm + CITM_TOT_DLN);
  if (dln == 0) return 0;
  const uint16_t occ = std::max<uint16_t>(get_le16(citm + CITM_TOT_OCC), 1);
  for (const auto& r : sum_refs(pcb)) {
    if (get_le32(r.data() + SUM_DLN) != dln || get_le16(r.data() + SUM_OCC) != occ) continue;
    auto* copy = static_cast<uint8_t*>(mm_alloc(pool, kSumSize));
    std::memcpy(copy, r.data(), kSumSize);
    return sum_handles().put(copy);
  }
  return 0;
}

void op_atot_release(ARB* atot) {
  if (atot == nullptr) return;
  for (const auto& rec : rm_all_records(atot, uint16_t(ATOT_SIZE))) {
    const uint32_t h = atot_get(rec.data()).ref;
    if (uint8_t* ref = h != 0 ? sum_handles().find(h) : nullptr) {
      mm_free(ref);
      sum_handles().release(h);
    }
  }
}

namespace {
// The roll of two buckets whose values are whole 15-digit numbers, scales
// at most 3 apart, and whose sum needs no more than the bucket's 15
// digits: in binary, with the result the packed path gives (the larger
// scale, nothing to normalise). False, nothing changed, for any other.
bool roll_small(uint8_t* target, uint8_t* source) {
  constexpr int64_t kDigits15 = 1'000'000'000'000'000;
  int64_t t = 0, s = 0;
  if (!pd_to_i64(target, 8, &t) || !pd_to_i64(source, 8, &s)) return false;
  uint8_t scale = target[kBucketScale];
  const uint8_t sscale = source[kBucketScale];
  const int shift = int(scale) - int(sscale);
  if (shift > 3 || shift < -3) return false;
  static constexpr int64_t kPow[4] = {1, 10, 100, 1000};
  if (shift > 0) s *= kPow[shift];
  if (shift < 0) {
    t *= kPow[-shift];
    scale = sscale;
  }
  const int64_t sum = t + s;
  if (sum >= kDigits15 || sum <= -kDigits15 || !pd_of_i64(target, 8, sum)) return false;
  target[kBucketScale] = scale;
  clear_bucket(source);
  return true;
}
}  // namespace

int op_roll_bucket(uint8_t* target, uint8_t* source) {
  if (roll_small(target, source)) return 1;
  uint8_t t[kWorkLen], s[kWorkLen];
  std::memset(t, 0, kWorkLen);
  std::memset(s, 0, kWorkLen);
  if (!pd_set(t, kWorkLen, target, 8) || !pd_set(s, kWorkLen, source, 8)) return 0;
  uint8_t scale = target[kBucketScale];
  const uint8_t sscale = source[kBucketScale];
  // 2. The larger scale kept.
  if (scale > sscale) {
    if (!pd_shft(s, kWorkLen, scale - sscale)) return 0;
  } else if (sscale > scale) {
    if (!pd_shft(t, kWorkLen, sscale - scale)) return 0;
    scale = sscale;
  }
  if (!pd_add(t, kWorkLen, s, kWorkLen)) return 0;
  // 3. Normalised to the 8-byte bucket: the digits beyond its 15 dropped
  // from the right, the scale lowered as much; never below 0.
  int digits = 0;
  for (int i = 0; i < 2 * kWorkLen - 1; ++i) {
    const uint8_t byte = t[i / 2];
    const uint8_t d = i % 2 == 0 ? uint8_t(byte >> 4) : uint8_t(byte & 0x0F);
    if (d != 0) {
      digits = 2 * kWorkLen - 1 - i;
      break;
    }
  }
  const int excess = digits - 15;
  if (excess > 0) {
    if (excess > scale) return 0;
    pd_shft(t, kWorkLen, -excess);
    scale = uint8_t(scale - excess);
  }
  // 4. Stored.
  if (!pd_set(target, 8, t, kWorkLen)) return 0;
  target[kBucketScale] = scale;
  clear_bucket(source);
  return 1;
}

void op_sum_roll(PCB* pcb) {
  for (size_t i = 0; i < entry_count(pcb); ++i) {
    uint8_t* e = entry_at(pcb, i);
    uint8_t* b = get_le32(e + SUME_BUCKETS) != 0 ? sum_handles().get(get_le32(e + SUME_BUCKETS)) : nullptr;
    if (b == nullptr) continue;
    const uint16_t last = get_le16(e + SUME_LAST);
    const uint16_t level = std::min(pcb->cur_level, last);
    uint8_t* source = b + size_t(level) * kBucketLen;
    uint8_t* target = nullptr;
    if (level > 0) {
      target = source - kBucketLen;
    } else if (const uint32_t ph = get_le32(e + SUME_PARENT); ph != 0) {
      if (const uint8_t* parent = sum_handles().get(ph)) {
        uint8_t* pb = sum_handles().get(get_le32(parent + SUME_BUCKETS));
        if (pb != nullptr) target = pb + size_t(get_le16(parent + SUME_LAST)) * kBucketLen;
      }
    }
    if (target == nullptr) {
      clear_bucket(source);
      continue;
    }
    if (!op_roll_bucket(target, source)) {
      // A total that no longer fits its bucket is not printed wrong: the
      // process ends with the overflow in its messages.
      la_add_msg(pcb->msg_list, kMsgOverflow, nullptr);
      scope_jump(INVOC_CANCEL);
    }
  }
}

bool oitm_just(const uint8_t* cnv, uint16_t width, uint8_t* just, uint16_t* out_width) {
  *out_width = width;
  switch (cnv[cnv_off::type]) {
    case kElemAlpha:
    case kElemAlphaNc:
    case kElemSubstr: {
      const uint8_t align = cnv[cnv_off::alp_align];
      *just = kJustLeft;
      // In bit order, so that the last bit that is set decides.
      for (const uint8_t bit : {kAlignAsIs, kAlignLeft, kAlignRight, kAlignJustify, kAlignCentre}) {
        if ((align & bit) == 0) continue;
        *just = bit == kAlignRight ? kJustRight : bit == kAlignCentre ? kJustCentre : kJustLeft;
      }
      return true;
    }
    case kElemDateAj:
    case kElemDateAg:
    case kElemDateBj:
    case kElemDateBg:
    case kElemDatePj:
    case kElemDatePg:
    case kElemDateUni:
    case kElemLogic:
      *just = kJustLeft;
      return true;
    case kElemBinary:
    case kElemPacked:
    case kElemPackedV: {
      if (cnv[cnv_off::num_mask_len] == 0) {
        *just = kJustLeft;
        return true;
      }
      *just = kJustRight;
      const int trail = cnv[cnv_off::num_regions + 2] + cnv[cnv_off::num_regions + 3];
      *out_width = uint16_t(std::max(0, int(width) - trail));
      return true;
    }
    default:
      return false;
  }
}

uint8_t* op_level_bucket(const PCB* pcb, uint16_t sum_no, uint16_t level) {
  if (sum_no == 0 || sum_no >= entry_count(pcb)) return nullptr;
  return sum_entry_bucket(entry_at(pcb, sum_no), level);
}

namespace {

// A bucket's value as a packed field of `len` bytes with `dec` decimals, or
// a packed variable (its scale kept), in the process's pool; null for
// another type or a value the field cannot hold.
uint8_t* op_total_value(PCB* pcb, const uint8_t* bucket, uint8_t type, uint16_t len, uint8_t dec) {
  if (type == kElemPackedV && len == kBucketLen) {
    auto* v = static_cast<uint8_t*>(mm_alloc(pcb->pool, kBucketLen));
    std::memcpy(v, bucket, kBucketLen);
    return v;
  }
  if (type != kElemPacked || len == 0 || len > kWorkLen) return nullptr;
  uint8_t w[kWorkLen];
  std::memset(w, 0, sizeof w);
  if (!pd_set(w, kWorkLen, bucket, 8)) return nullptr;
  if (!pd_shft(w, kWorkLen, int32_t(dec) - int32_t(bucket[kBucketScale]))) return nullptr;
  auto* v = static_cast<uint8_t*>(mm_alloc(pcb->pool, len));
  if (!pd_set(v, len, w, kWorkLen)) {
    mm_free(v);
    return nullptr;
  }
  return v;
}

}  // namespace

const uint8_t* op_item_bucket(const PCB* pcb, const uint8_t* citm, uint16_t level) {
  const uint32_t dln = get_le32(citm + CITM_TOT_DLN);
  if (dln == 0) return nullptr;
  const uint16_t occ = std::max<uint16_t>(get_le16(citm + CITM_TOT_OCC), 1);
  for (const auto& r : sum_refs(pcb))
    if (get_le32(r.data() + SUM_DLN) == dln && get_le16(r.data() + SUM_OCC) == occ)
      return op_level_bucket(pcb, get_le16(r.data() + SUM_NO), level);
  return nullptr;
}

uint32_t op_total_item(PCB* pcb, const uint8_t* citm, uint8_t* item_rec) {
  return op_bucket_item(pcb, op_item_bucket(pcb, citm, pcb->cur_level), item_rec);
}

uint32_t op_bucket_item(PCB* pcb, const uint8_t* b, uint8_t* item_rec) {
  if (b == nullptr) return 0;
  // The bucket in the form of the item's field, in a copy the item names
  // while its image is written.
  uint8_t* c = item_rec + CITM_CNV;
  const uint8_t type = c[cnv_off::type];
  const uint16_t len = get_le16(c + cnv_off::int_len);
  uint8_t* value = op_total_value(pcb, b, type, len, c[cnv_off::num_dec]);
  if (value == nullptr) return 0;
  const uint32_t h = cv_addr_put(value);
  put_le32(c + cnv_off::int_addr, h);
  put_le32(c + cnv_off::null_addr, h);
  c[cnv_off::addr_mode] = kCnvViaAddr;
  c[cnv_off::int_addr_ind] = 0;
  return h;
}
