// CALL of runtime subroutines by name, compiled from statement text with
// the PASS statements of their arguments and run by the interpreter
// through the IFNS file: the routine fills the field passed by reference,
// and the level and return code tell whether it worked.
#include <gtest/gtest.h>

#include "compiler/internal/sccmpl.h"
#include "foundation/foundation.h"
#include "interp/interp.h"
#include "interp/interp_testseam.h"
#include "rtlib/rtfns.h"
#include "sc_run_fixture.h"
#include "rtlib/rtlib.h"
#include "procrt/procrt_testseam.h"

namespace {

class ScCallRun : public ScRunSession {
 protected:
  void SetUp() override {
    slots.clear();  // a case may set the fixture up again
    values.clear();
    ScRunSession::SetUp();
    ASSERT_EQ(ii_init(), 1);
    ASSERT_EQ(rt_init(), 1);  // ERROR DISPLAY
    ii_call_reset_for_tests();
    field({"TST", "PLAIN", kElemAlpha, 3});
    field({"TST", "CODED", kElemAlpha, 8});
    field({"TST", "BACK", kElemAlpha, 3});
    area3.assign(64, 0);
    ira_slots.assign(17, nullptr);
    ira_slots[3] = area3.data();
    rpcb.ira_slots = ira_slots.data();
    rpcb.ira_slot_count = 16;
  }
  void TearDown() override {
    ii_call_reset_for_tests();
    ScRunSession::TearDown();
  }
  uint32_t return_code() const { return get_le32(area3.data() + 4); }

  std::vector<uint8_t> area3;
  std::vector<uint8_t*> ira_slots;
};

// ".UT_BASE64_ENCODE" fills the field passed by reference from the text
// passed by value; ".UT_BASE64_DECODE" gives the text back.
TEST_F(ScCallRun, Base64RowsRoundTripAPassedText) {
  set("PLAIN", "abc");
  add(1, 10, "", "PASS", {"TST", "CODED", "", "FIELD", "Y"});
  add(1, 20, "", "PASS", {"TST", "PLAIN", "", "FIELD", "N"});
  add(1, 30, "", "CALL", {"", ".UT_BASE64_ENCODE", "", "N", "N", "0"});
  add(1, 40, "", "PASS", {"TST", "BACK", "", "FIELD", "Y"});
  add(1, 50, "", "PASS", {"TST", "CODED", "", "FIELD", "N"});
  add(1, 60, "", "CALL", {"", ".UT_BASE64_DECODE", "", "N", "N", "0"});
  ASSERT_EQ(compile(), 1) << first_msg();
  EXPECT_EQ(run(), INVOC_OK) << raised() << " " << ut_dbg;
  EXPECT_EQ(value("CODED", 8), "YWJj    ");
  EXPECT_EQ(value("BACK", 3), "abc");
  EXPECT_EQ(return_code(), 3u);  // the decoded length
  EXPECT_EQ(outcome(), "T");  // the level of the last CALL
  EXPECT_TRUE(ii_pif_entries().size() == 1) << "the PASS entries are used up";
}

// A routine that fails sets the level false and the return code 0; a
// name no row holds leaves the level false without calling anything.
TEST_F(ScCallRun, AFailingRowSetsTheLevelFalse) {
  struct Case {
    const char* what;
    const char* name;
  } cases[] = {{"text that is not Base64", ".UT_BASE64_DECODE"}, {"no such row", ".UT_NO_SUCH_ROUTINE"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    set("PLAIN", "a!c");
    set("BACK", "###");
    put_le32(area3.data() + 4, 99);
    add(1, 10, "", "PASS", {"TST", "BACK", "", "FIELD", "Y"});
    add(1, 20, "", "PASS", {"TST", "PLAIN", "", "FIELD", "N"});
    add(1, 30, "", "CALL", {"", c.name, "", "N", "N", "0"});
    ASSERT_EQ(compile(), 1) << first_msg();
    EXPECT_EQ(run(), INVOC_OK) << raised() << " " << ut_dbg;
    EXPECT_EQ(value("BACK", 3), "###");
    EXPECT_EQ(outcome(), "F");
    EXPECT_EQ(return_code(), std::string(c.name) == ".UT_NO_SUCH_ROUTINE" ? 99u : 0u);
  }
}

// A "," passes the caller's PCB first, a "." does not. The routines of the
// loader and the statement list take no PCB, the frame processor's
// FP_UPD_CHR takes it first, the library's Base64 routines find their
// arguments either way. A constant name whose prefix does not fit is
// refused when the statement compiles; a name computed at run time is not
// found, so nothing is called with shifted arguments.
TEST_F(ScCallRun, APrefixThatDoesNotFitTheRoutineIsRefused) {
  struct Case {
    const char* name;
    bool fits;
  } cases[] = {
      {".PL_GEN_NAM", true},  {",PL_GEN_NAM", false},      {", PL_GEN_NAM", false},
      {",pl_bld", false},     {",SC_STMT_LIST", false},    {",FP_UPD_CHR", true},
      {".FP_UPD_CHR", false}, {",UT_BASE64_ENCODE", true}, {".UT_BASE64_ENCODE", true},
      {",atol", true},       {",NO_SUCH_ROUTINE", true},
  };
  sc_on_call_pcb(rt_pcb_of_name);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    add(1, 10, "", "CALL", {"", c.name, "", "N", "N", "0"});
    EXPECT_EQ(compile(), c.fits ? 1 : 0) << first_msg();
  }
  sc_on_call_pcb(nullptr);
}

TEST_F(ScCallRun, ARoutineNamedAtRunTimeWithAPrefixThatDoesNotFitIsNotCalled) {
  field({"TST", "RNAME", kElemAlpha, 22});
  field({"TST", "STAMP", kElemAlpha, 8});
  field({"TST", "MODNAME", kElemAlpha, 8});
  struct Case {
    const char* name;
    const char* outcome;
  } cases[] = {{",PL_GEN_NAM", "F"}, {".PL_GEN_NAM", "T"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set("RNAME", c.name);
    set("STAMP", "AAAABBBB");
    set("MODNAME", "########");
    add(1, 10, "", "PASS", {"TST", "STAMP", "", "FIELD", "N"});
    add(1, 20, "", "PASS", {"TST", "MODNAME", "", "FIELD", "Y"});
    add(1, 30, "", "CALL", {"TST", "RNAME", "", "N", "N", "0"});
    ASSERT_EQ(compile(), 1) << first_msg();
    EXPECT_EQ(run(), INVOC_OK) << raised() << " " << ut_dbg;
    EXPECT_EQ(outcome(), c.outcome);
    EXPECT_EQ(value("MODNAME", 8) != "########", std::string(c.outcome) == "T") << value("MODNAME", 8);
    TearDown();
    SetUp();
    field({"TST", "RNAME", kElemAlpha, 22});
    field({"TST", "STAMP", kElemAlpha, 8});
    field({"TST", "MODNAME", kElemAlpha, 8});
  }
}

}  // namespace
