// Handles of fields passed by reference: "rt_get_addr" and "get_addr" store
// a handle of their first field in their 4-byte target; the handle reaches
// the field's bytes and no further, and dies with the scope level of the
// process that asked for it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "passcall.h"
#include "rtlib/internal/rtaddr.h"
#include "rtlib/rtfns.h"
#include "rtlib/rtlib_testseam.h"

namespace {

using RtFn = int (*)(void* const*, int);

// Scans kivo_calls up to the entry whose name is null. An unknown name gives null, which ask would
// call unchecked, so the first test asserts both names before using them.
RtFn system_call(const char* name) {
  for (const KivoCall* c = kivo_calls; c->name != nullptr; ++c)
    if (std::strcmp(c->name, name) == 0) return c->fn;
  return nullptr;
}

class RtAddr : public ::testing::Test {
 protected:
  // Two tests compare rt_addr_count with an exact number, so references left by an earlier test
  // would upset them.
  void TearDown() override { rtaddr_reset_for_tests(); }
};

// Asks for the handle of `field` into a target of `target_size` bytes
// (filled with 0xEE first); the call's result.
int ask(const char* routine, uint8_t* field, uint32_t field_size, uint8_t* target, uint32_t target_size) {
  std::memset(target, 0xEE, target_size);
  PassCall p;
  // The order counts: the field is the first entry, the target the second. The destructor of p
  // resets the pushed entries on return, so callers of ask check handles that have outlived the
  // argument list.
  p.field(field, field_size);
  p.field(target, target_size, kElemBinary);
  return p.call(system_call(routine));
}

TEST_F(RtAddr, StoresAHandleOfTheField) {
  ASSERT_NE(system_call("rt_get_addr"), nullptr);
  ASSERT_NE(system_call("get_addr"), nullptr);
  struct Case {
    const char* routine;
    uint32_t target_size;
    bool stored;
  };
  // An 8-byte target is accepted but has just its first four bytes written; targets of 2 and 3
  // bytes are refused and stay untouched.
  const Case cases[] = {
      {"rt_get_addr", 4, true},  {"get_addr", 4, true},  {"rt_get_addr", 8, true},
      {"rt_get_addr", 2, false}, {"get_addr", 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.routine) + " target " + std::to_string(c.target_size));
    uint8_t field[10] = "ABCDEFGHI";
    uint8_t target[8];
    const int rc = ask(c.routine, field, sizeof field, target, c.target_size);
    if (!c.stored) {
      EXPECT_EQ(rc, 0);
      for (uint32_t i = 0; i < c.target_size; ++i) EXPECT_EQ(target[i], 0xEE) << "byte " << i;
      continue;
    }
    const uint32_t h = get_le32(target);
    ASSERT_NE(h, 0u);
    // get_addr returns 1 for success, while rt_get_addr returns the handle itself, hence the cast
    // to int.
    EXPECT_EQ(rc, std::strcmp(c.routine, "get_addr") == 0 ? 1 : int(h));
    for (uint32_t i = 4; i < c.target_size; ++i) EXPECT_EQ(target[i], 0xEE) << "past the word, byte " << i;
    EXPECT_EQ(rt_addr_field(h, 0, sizeof field), field);
    EXPECT_EQ(rt_addr_field(h, 9, 1), field + 9);
    EXPECT_EQ(rt_addr_field(h, 0, sizeof field + 1), nullptr) << "past the field's size";
    EXPECT_EQ(rt_addr_field(h, 10, 1), nullptr);
    // In 32 bits 0xFFFFFFFF + 2 wraps to 1, which a plain test of the sum against 10 would let
    // through.
    EXPECT_EQ(rt_addr_field(h, 0xFFFFFFFFu, 2), nullptr);
  }
}

TEST_F(RtAddr, TwoFieldsTwoHandles) {
  uint8_t a[4] = {}, b[30] = {};
  uint8_t ta[4], tb[4];
  ASSERT_NE(ask("rt_get_addr", a, sizeof a, ta, 4), 0);
  ASSERT_NE(ask("rt_get_addr", b, sizeof b, tb, 4), 0);
  const uint32_t ha = get_le32(ta), hb = get_le32(tb);
  EXPECT_NE(ha, hb);
  EXPECT_EQ(rt_addr_field(ha, 0, 4), a);
  EXPECT_EQ(rt_addr_field(hb, 0, 30), b);
  EXPECT_EQ(rt_addr_field(ha, 0, 30), nullptr) << "the first field's handle keeps its own size";
  EXPECT_EQ(rt_addr_field(ha ^ 1u, 0, 1), nullptr) << "a forged word";
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(ask("get_addr", a, sizeof a, ta, 4), 0);
    EXPECT_EQ(get_le32(ta), ha) << "asked again, the same field keeps its handle";
  }
  // Four requests for a and one for b leave two references.
  EXPECT_EQ(rt_addr_count(), 2u);
}

TEST_F(RtAddr, HandleDiesWithItsProcess) {
  struct Run {
    uint8_t field[6] = "inner";
    uint32_t h = 0;
  } run;
  uint8_t outer[6] = "outer";
  uint8_t t[4];
  ASSERT_NE(ask("rt_get_addr", outer, sizeof outer, t, 4), 0);
  const uint32_t kept = get_le32(t);
  // The lambda captures nothing, so field and handle travel through arg. A failed ASSERT leaves
  // the lambda alone, which is why run.h is checked again after MARK.
  auto process = [](void* arg) {
    auto* r = static_cast<Run*>(arg);
    uint8_t target[4];
    ASSERT_NE(ask("get_addr", r->field, sizeof r->field, target, 4), 0);
    r->h = get_le32(target);
    EXPECT_EQ(rt_addr_field(r->h, 0, 6), r->field) << "alive while the process runs";
  };
  // run lives in the test's own frame, so its field is still valid memory after the process ends.
  // A null from the lookup then comes from the ended scope level, not from lost storage.
  ASSERT_EQ(MARK(MARK_PROC, process, &run, ut_cleanup), INVOC_OK);
  ASSERT_NE(run.h, 0u);
  EXPECT_EQ(rt_addr_field(run.h, 0, 1), nullptr) << "the process ended";
  EXPECT_EQ(rt_addr_field(kept, 0, 6), outer) << "the caller's own handle lives on";

  // A later process at the same level neither revives the dead handle nor
  // is confused with it; the ended process's reference is swept.
  Run second;
  ASSERT_EQ(MARK(MARK_PROC, process, &second, ut_cleanup), INVOC_OK);
  EXPECT_EQ(rt_addr_field(run.h, 0, 1), nullptr);
  auto probe = [](void* arg) {
    auto* r = static_cast<Run*>(arg);
    EXPECT_EQ(rt_addr_field(r->h, 0, 1), nullptr) << "a new process at the old level";
  };
  ASSERT_EQ(MARK(MARK_PROC, probe, &run, ut_cleanup), INVOC_OK);
  // outer already has a live reference, so this request adds none; a count of 1 means those of run
  // and second are gone.
  ASSERT_NE(ask("rt_get_addr", outer, sizeof outer, t, 4), 0);
  EXPECT_EQ(rt_addr_count(), 1u) << "only the caller's own reference is left";
}

TEST_F(RtAddr, MissingFieldGivesNothing) {
  uint8_t target[4];
  std::memset(target, 0xEE, 4);
  // The target is the first entry here and no second one follows, so a handle has nowhere to go.
  PassCall p;
  p.field(target, 4, kElemBinary);
  EXPECT_EQ(p.call(system_call("rt_get_addr")), 0);
  EXPECT_EQ(get_le32(target), 0xEEEEEEEEu);
}

}  // namespace
