// GETPROP, PUTPROP, MOVEPROP and DELPROP on the process's ATRIBUTE file
// (opened into its file control area), and COMMIT, ROLLBACK and SAVEPOINT
// against a recording driver: what each hands the driver, and what a
// refusal does with a scripted answer of the error screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/codes.h"
#include "interp/ii_cnv_block.h"
#include "interp/ii_fi_fixture.h"
#include "dictionary/dictionary.h"
#include "rtlib/rtlib.h"
#include "procrt/procrt_testseam.h"

namespace {

constexpr uint32_t kFieldSlot = 22;  // the field of GETPROP and PUTPROP (register 1)
constexpr uint32_t kKeySlot = 23;    // the object's primary key value (register 2)

// A driver that records the transaction steps it is asked for (not the
// change of the session's commit mode) and refuses them when told.
struct Recorder {
  static inline std::vector<std::string> calls;
  static inline bool refuse = false;
  static int transact(int op, int phase, uint8_t* mode, intptr_t arg, AlogChannel*, int) {
    if (op == 5) return 1;  // the session's commit mode set
    std::string a = arg == 0 ? "-" : std::string(reinterpret_cast<const char*>(arg), 4);
    calls.push_back(std::to_string(op) + "/" + std::to_string(phase) + "/" + char(mode != nullptr ? *mode : '?') +
                    "/" + a);
    return refuse ? 0 : 1;
  }
};

class IiProp : public IiFi {
 protected:
  void SetUp() override {
    IiFi::SetUp();
    piprop_session_start();
    ASSERT_EQ(ii_init(), 1);
    ASSERT_EQ(rt_init(), 1);  // ERROR DISPLAY
    FDB f;
    KDB k[kSysMaxKeys];
    SDB s[kSysMaxSegs];
    INIT_DATRIB_FDB(&f, k, s, "TST", "01");
    INIT_DB_PATH(&f, "DB1", "TST", "01", "ATRIBUTE", PATH_TYPE_SESS);
    f.fdb_kind = env->memory() ? FI_KIND_MEM : FI_KIND_DISK;
    f.fdb_opt = FI_OPT_LEAVE_OPEN | FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
    ASSERT_EQ(fm_create(&f, 1), 1) << f.fdb_stat;
    made.push_back(f.fdb_arb);
    f.fdb_arb = nullptr;
    compile(f);
    auto o = open_();
    ASSERT_EQ(exec(o.data()), uint32_t(INVOC_OK));
    ASSERT_NE(fa()->arb, nullptr) << status();
    key("1001");
    table = fms_fn{};
    table.transact = Recorder::transact;
    fms_register(FMS_TYPE_ODBC, &table);
    Recorder::calls.clear();
    Recorder::refuse = false;
  }
  void TearDown() override {
    fms_register(FMS_TYPE_ODBC, nullptr);
    pi_sys_reset();
    piprop_session_start();
    IiFi::TearDown();
  }

  void key(const std::string& k) {
    std::memset(areas[kKeySlot].data(), ' ', 8);
    std::memcpy(areas[kKeySlot].data(), k.data(), k.size());
  }
  // GETPROP or PUTPROP of property `prop` of an ORDERS record (8-character
  // key) into or from a field of 10 characters (alpha) or a 4-byte binary.
  std::vector<uint8_t> prop_inst(uint16_t op, const char* prop, bool number) {
    std::vector<uint8_t> b(kInstGetPropLen + 4, 0);
    put_le16(b.data(), op);
    put_le32(b.data() + GETPROP_OFF_SLOT, kFaSlot);
    std::memcpy(b.data() + GETPROP_OFF_AP, "TST", 3);
    std::memcpy(b.data() + GETPROP_OFF_KIND, "ORDERS  ", 8);
    put_text(b.data() + GETPROP_OFF_NAME, 14, prop);
    put_le32(b.data() + GETPROP_OFF_KEY_LEN, 8);
    ii_test_cnv_block(b.data() + GETPROP_OFF_CNV, number, 10);
    return b;
  }
  std::vector<uint8_t> move_inst(uint16_t op, const char* prop) {
    std::vector<uint8_t> b(kInstMovePropLen + 4, 0);
    put_le16(b.data(), op);
    put_le32(b.data() + MOVEPROP_OFF_SLOT, kFaSlot);
    std::memcpy(b.data() + MOVEPROP_OFF_AP, "TST", 3);
    std::memcpy(b.data() + MOVEPROP_OFF_KIND, "ORDERS  ", 8);
    put_text(b.data() + MOVEPROP_OFF_NAME, 14, prop);
    put_le32(b.data() + MOVEPROP_OFF_KEY_LEN, 8);
    return b;
  }
  // Runs an instruction with the registers on the field and the key.
  uint32_t run(std::vector<uint8_t>& b) {
    ctx.reg[0] = areas[kFieldSlot].data();
    ctx.reg[1] = areas[kKeySlot].data();
    return exec(b.data());
  }
  std::string field(size_t n = 10) { return std::string(reinterpret_cast<char*>(areas[kFieldSlot].data()), n); }
  void set_field(const std::string& v) {
    std::memset(areas[kFieldSlot].data(), ' ', 10);
    std::memcpy(areas[kFieldSlot].data(), v.data(), v.size());
  }
  // The stored value of a property of object `name` ("(none)": missing).
  std::string stored(const char* name, const char* prop) {
    uint8_t v[kPropValueLen];
    std::string n = std::string(name) + std::string(8 - std::strlen(name), ' ');
    if (!pi_get_prop(fa()->arb, "ORDERS", reinterpret_cast<const uint8_t*>(n.data()), 8, prop, v)) return "(none)";
    std::string s(reinterpret_cast<char*>(v), kPropValueLen);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  uint16_t option() const { return get_le16(pdf7.data() + kPdf7Option); }

  fms_fn table{};
};

TEST_P(IiProp, GetOfAMissingPropertyGivesBlankOrZero) {
  set_field("leftover");
  auto g = prop_inst(INST_GETPROP, "COLOUR", false);
  EXPECT_EQ(run(g), uint32_t(INVOC_OK));
  EXPECT_EQ(field(), std::string(10, ' '));
  EXPECT_EQ(ctx.pc, g.data() + kInstGetPropLen);
  put_le32(areas[kFieldSlot].data(), 77);
  auto n = prop_inst(INST_GETPROP, "COUNT", true);
  EXPECT_EQ(run(n), uint32_t(INVOC_OK));
  EXPECT_EQ(get_le32(areas[kFieldSlot].data()), 0u);
}

TEST_P(IiProp, PutThenGetAndABlankPutDeletes) {
  set_field("red");
  auto p = prop_inst(INST_PUTPROP, "COLOUR", false);
  ASSERT_EQ(run(p), uint32_t(INVOC_OK));
  EXPECT_EQ(stored("1001", "COLOUR"), "red");
  set_field("");
  auto g = prop_inst(INST_GETPROP, "COLOUR", false);
  ASSERT_EQ(run(g), uint32_t(INVOC_OK));
  EXPECT_EQ(field(), "red       ");
  put_le32(areas[kFieldSlot].data(), 42);
  auto pn = prop_inst(INST_PUTPROP, "COUNT", true);
  ASSERT_EQ(run(pn), uint32_t(INVOC_OK));
  put_le32(areas[kFieldSlot].data(), 0);
  auto gn = prop_inst(INST_GETPROP, "COUNT", true);
  ASSERT_EQ(run(gn), uint32_t(INVOC_OK));
  EXPECT_EQ(get_le32(areas[kFieldSlot].data()), 42u);
  // A blank field deletes the property.
  set_field("");
  ASSERT_EQ(run(p), uint32_t(INVOC_OK));
  EXPECT_EQ(stored("1001", "COLOUR"), "(none)");
}

TEST_P(IiProp, MoveAndDelete) {
  set_field("red");
  auto p = prop_inst(INST_PUTPROP, "COLOUR", false);
  ASSERT_EQ(run(p), uint32_t(INVOC_OK));
  // MOVEPROP: register 1 the new name, register 2 the old.
  std::memcpy(areas[kFieldSlot].data(), "0999    ", 8);
  auto m = move_inst(INST_MOVEPROP, "");
  ASSERT_EQ(run(m), uint32_t(INVOC_OK));
  EXPECT_EQ(ctx.pc, m.data() + kInstMovePropLen);
  EXPECT_EQ(stored("1001", "COLOUR"), "(none)");
  EXPECT_EQ(stored("0999", "COLOUR"), "red");
  key("0999");
  auto d = move_inst(INST_DELPROP, "COLOUR");
  ASSERT_EQ(run(d), uint32_t(INVOC_OK));
  EXPECT_EQ(stored("0999", "COLOUR"), "(none)");
  ASSERT_EQ(run(d), uint32_t(INVOC_OK));  // a missing property deletes as done
}

// A write the file refuses is a run-time error with the file's status; so
// is a move onto a property the new name has already.
TEST_P(IiProp, AFailedPropertyWriteIsARuntimeError) {
  catch_raised();
  set_field("red");
  auto p = prop_inst(INST_PUTPROP, "COLOUR", false);
  ASSERT_EQ(run(p), uint32_t(INVOC_OK));
  key("2002");
  ASSERT_EQ(run(p), uint32_t(INVOC_OK));
  ASSERT_EQ(raised, 0u);
  std::memcpy(areas[kFieldSlot].data(), "2002    ", 8);
  key("1001");
  auto m = move_inst(INST_MOVEPROP, "");
  run(m);
  EXPECT_EQ(raised, uint32_t(FI_DUP_KEY));
  raised = 0;
  FM_CLOSE(fa()->arb, 0);
  set_field("blue");
  run(p);
  EXPECT_NE(raised, 0u);
  EXPECT_EQ(raised, fa()->arb->arb_stat);
}

TEST_P(IiProp, WithoutAnOpenFileNothingIsFound) {
  fa()->arb = nullptr;
  set_field("leftover");
  auto g = prop_inst(INST_GETPROP, "COLOUR", false);
  EXPECT_EQ(run(g), uint32_t(INVOC_OK));
  EXPECT_EQ(field(), std::string(10, ' '));
}

struct TransactCase {
  const char* what;
  uint16_t op;
  uint8_t all;  // ROLLBACK's +4
  const char* want;
};

// What each statement hands the drivers: the operation, the process's
// commit mode and the savepoint name from register 1 (none for ROLLBACK of
// the whole transaction).
TEST_P(IiProp, TransactionsPassTheirOperationModeAndName) {
  const TransactCase cases[] = {
      {"COMMIT", INST_COMMIT, 0, "1/2/3/-"},
      {"ROLLBACK of the whole transaction", INST_ROLLBACK, 1, "2/2/3/-"},
      {"ROLLBACK to a savepoint", INST_ROLLBACK, 0, "2/2/3/SP01"},
      {"SAVEPOINT", INST_SAVEPOINT, 0, "3/2/3/SP01"},
  };
  areas[13][kPdf13Commit] = '3';
  for (const TransactCase& c : cases) {
    Recorder::calls.clear();
    std::vector<uint8_t> b(kInstRollbackLen + 4, 0);
    put_le16(b.data(), c.op);
    b[ROLLBACK_OFF_ALL] = c.all;
    set_field("SP01");
    EXPECT_EQ(run(b), uint32_t(INVOC_OK)) << c.what;
    ASSERT_EQ(Recorder::calls.size(), 1u) << c.what;
    EXPECT_EQ(Recorder::calls[0], c.want) << c.what;
    EXPECT_EQ(ctx.pc, b.data() + (c.op == INST_ROLLBACK ? kInstRollbackLen : kInstBareLen)) << c.what;
  }
}

struct RefusalCase {
  const char* what;
  uint16_t op;
  uint32_t reply;  // the error screen's result
  uint32_t want;   // the level's result
};

// A refused transaction step shows 200650 with its text; when the screen
// says cancel, OPTION becomes 278 and the process leaves with 3; otherwise
// it goes on.
TEST_P(IiProp, ARefusalShowsTheScreenAndMayLeave) {
  const RefusalCase cases[] = {
      {"ROLLBACK, cancelled", INST_ROLLBACK, INVOC_CANCEL, INVOC_EXIT},
      {"ROLLBACK, going on", INST_ROLLBACK, INVOC_OK, INVOC_OK},
      {"COMMIT, cancelled", INST_COMMIT, INVOC_CANCEL, INVOC_EXIT},
      {"SAVEPOINT, going on", INST_SAVEPOINT, INVOC_OK, INVOC_OK},
  };
  Recorder::refuse = true;
  for (const RefusalCase& c : cases) {
    int shown = 0;
    uint32_t reply = c.reply;
    pi_sys_register("0LA", "ERROR MESSAGE", [&](uint8_t*) {
      ++shown;
      return reply;
    });
    put_le16(pdf7.data() + kPdf7Option, 0);
    std::vector<uint8_t> b(kInstRollbackLen + 4, 0);
    put_le16(b.data(), c.op);
    b[ROLLBACK_OFF_ALL] = 1;
    EXPECT_EQ(run(b), c.want) << c.what;
    EXPECT_EQ(shown, 1) << c.what;
    std::string text(reinterpret_cast<const char*>(MADDR(ii_err_dspl_arb(), 1)) + ERRD_OFF_TEXT2, 30);
    EXPECT_EQ(text, "Savepoints unsupported in ODBC") << c.what;
    EXPECT_EQ(option(), c.want == INVOC_EXIT ? 278 : 0) << c.what;
    pi_sys_reset();
  }
}

INSTANTIATE_TEST_SUITE_P(Drivers, IiProp, ::testing::Values(uint16_t(FMS_TYPE_MM), uint16_t(FMS_TYPE_UNIX)),
                         driver_name);

}  // namespace
