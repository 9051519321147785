// The data pool of a process: it ends with the scope it was created at or
// with its family head's data, whichever comes first, and the constraint
// chain that lives in it is freed exactly once either way.
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "pi_fixture.h"
#include "procrt/internal/picns.h"
#include "procrt/internal/pidata.h"

namespace {

class RobustDataPool : public PiSession {
 protected:
  void SetUp() override {
    PiSession::SetUp();
    layouts({{0, "TST", 1, 0, 0, 8, 1}});
  }
  // Places P's data at the current frame scope and hangs a type-4
  // constraint block from its data pool.
  static void place(void* arg) {
    auto* p = static_cast<PCB*>(arg);
    pi_shr_data(p, com->com_gbl_scope, com->com_frm_scope);
    MmPool* pool = pi_data_pool(p);
    ASSERT_NE(pool, nullptr);
    auto* b = static_cast<PiScbKeys*>(mm_alloc(pool, sizeof(PiScbKeys)));
    std::memset(b, 0, sizeof *b);
    b->head.type = kScbKeys;
    b->vals = static_cast<uint8_t*>(mm_alloc(pool, 8));
    b->segs = static_cast<uint8_t*>(mm_alloc(pool, 8));
    b->head.next = static_cast<PiScb*>(p->cnst_chain);
    p->cnst_chain = b;
  }
  static void place_and_drop(void* arg) {
    place(arg);
    auto* p = static_cast<PCB*>(arg);
    pi_drop_data_pool(p);  // the replaced invoker of a chained process
    pi_drop_data_pool(p);
  }
};

TEST_F(RobustDataPool, ThePoolIsNamedWithItsNumberAtTheFrameScope) {
  place(&pcb);
  ASSERT_NE(pcb.data_pool, nullptr);
  char name[kMmNameLen];
  std::memcpy(name, " PISUBP    ", kMmNameLen);
  put_le32(reinterpret_cast<uint8_t*>(name) + 7, pcb.data_pool_no);
  EXPECT_EQ(mm_find_pool(name, com->com_frm_scope), pcb.data_pool);
  // A family head's data take the pool and its chain with them.
  pcb.family_head = 1;
  pi_free_data(&pcb, 1);
  EXPECT_EQ(mm_find_pool(name, com->com_frm_scope), nullptr);
  EXPECT_EQ(pcb.data_pool, nullptr);
  EXPECT_EQ(pcb.cnst_chain, nullptr);
}

// A SUB child's pool ends with the child's level, long before its family
// head frees the child's data: the chain is then only forgotten.
TEST_F(RobustDataPool, APoolEndedWithItsScopeIsNeverFreedAgain) {
  for (uint8_t head : {0, 1}) {
    SCOPED_TRACE(int(head));
    pcb.family_head = head;
    EXPECT_EQ(MARK(MARK_SUB, place, &pcb, ut_cleanup), INVOC_OK);
    EXPECT_EQ(pi_data_pool(&pcb), nullptr);
    EXPECT_EQ(pcb.cnst_chain, nullptr);
    pi_free_data(&pcb, 1);
  }
}

// A pool dropped inside its level is not released again when the level
// ends, and the PCB's data are freed afterwards without it.
TEST_F(RobustDataPool, ADroppedPoolIsReleasedOnce) {
  EXPECT_EQ(MARK(MARK_SUB, place_and_drop, &pcb, ut_cleanup), INVOC_OK);
  EXPECT_EQ(pcb.data_pool, nullptr);
  EXPECT_EQ(pcb.cnst_chain, nullptr);
  pcb.family_head = 1;
  pi_free_data(&pcb, 1);
}

}  // namespace
