// The handles of a report's summary tables, bucket arrays and copied
// summary references (formats/internal/opfmt.h): the words of a summary
// entry and an auto-total record hold them in place of addresses.
#include "formats/internal/opfmt.h"
#include "formats/internal/sumtbl_state.h"
#include "foundation/memory.h"

namespace sumtbl_state {

HandleTable<uint8_t> g_sums("sum entry");

}  // namespace sumtbl_state

HandleTable<uint8_t>& sum_handles() { return sumtbl_state::g_sums; }

void sum_tbl_free(uint8_t* tbl, size_t entries, uint32_t handle) {
  HandleTable<uint8_t>& h = sumtbl_state::g_sums;
  for (size_t i = 0; tbl != nullptr && i < entries; ++i) {
    uint8_t* e = tbl + i * kSumEntryBytes;
    for (size_t at : {size_t(SUME_BUCKETS), size_t(SUME_REF)})
      if (const uint32_t w = get_le32(e + at); w != 0) {
        mm_free(h.get(w));
        h.release(w);
      }
    if (const uint32_t w = get_le32(e + SUME_PARENT); w != 0) h.release(w);
  }
  if (handle != 0) h.release(handle);
  if (tbl != nullptr) mm_free(tbl);
}
#include "formats/internal/inst.h"
static_assert(kSumEntrySize == kSumEntryBytes && kSumBucketSize == kBucketLen);
