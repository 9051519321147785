// The test seams of mm.cpp that foundation_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "foundation/foundation_testseam.h"

#include <cstdlib>
#include <vector>

#include "foundation/internal/mm_int.h"

void mm_set_heap_for_tests(MmHeapAlloc alloc) {
  using namespace mm_detail;
  heap_seam = alloc;
}

void mm_reset_for_tests() {
  using namespace mm_detail;
  std::vector<MmPool*> pools;
  for (auto* p = static_cast<MmPool*>(mm_ctl.all.first); p != nullptr; p = static_cast<MmPool*>(p->all.next))
    pools.push_back(p);
  mm_ctl.check_mem = false;
  for (MmPool* p : pools) {
    p->flags &= uint8_t(~MM_WATCHED);
    for (auto* e = static_cast<MmEnvelope*>(p->list.first); e; e = static_cast<MmEnvelope*>(e->in_pool.next))
      e->flags &= uint8_t(~MM_WATCHED);
    mm_destroy_pool(p);
  }
  for (auto& [h, text] : labels()) std::free(text);
  labels().clear();
  while (MmSlab* s = mm_ctl.kept_slabs) {
    mm_ctl.kept_slabs = slab_head(s)->next;
    std::free(s);
  }
  mm_ctl = MmControl{};
  heap_seam = nullptr;
  read_switches();
}
