// The file statements through the statement compile driver: the files are
// declared to the module as compiled records (its CFI sub-file) with their
// data-layout entries, their fields by the tests' resolver; each case
// checks the instruction bytes left in block 1 or the error reported.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "compiler/pcem.h"
#include "compiler/internal/pcparts.h"
#include "compiler/internal/scfi.h"
#include "filemgr/layouts.h"
#include "filemgr/filemgr.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "formats/formats.h"
#include "sc_resolver.h"

namespace {

constexpr uint8_t kOrgOne = 1, kOrgRel = 4, kOrgIdx = 3;

// A file of the tests: application, name, organisation, kind, variable
// flag, record length.
struct TestFile {
  const char* ap;
  const char* name;
  uint8_t org;
  uint8_t kind;
  uint8_t var;
  uint16_t rlen;
};
constexpr TestFile kFiles[] = {
    {"TST", "ORDERS", kOrgIdx, 1, 0, 100},  // keyed
    {"TST", "CONTROL", kOrgOne, 1, 0, 40},  // one record, no key
    {"TST", "HISTORY", kOrgRel, 1, 0, 60},  // record numbers
    {"TST", "NOTES", kOrgRel, 1, 1, 80},    // record numbers, variable length
    {"TST", "WORK", kOrgIdx, 2, 0, 30},     // memory-resident
    {"TST", "ODD", kOrgIdx, 3, 0, 30},      // a kind the statements refuse
    {"0SA", "USERS", kOrgIdx, 1, 0, 50},    // a system application's file
    {"0LA", "OLDPATH", kOrgIdx, 1, 0, 28},  // the runtime's path file
    {"0DO", "OLDDATA", kOrgIdx, 1, 0, 28},  // a file whose path OLDPATH gives
    {"TST", "ATRIBUTE", kOrgIdx, 1, 0, 400},  // the attributes of records
};

std::string fi_pad(const std::string& s, size_t n) { return (s + std::string(n, ' ')).substr(0, n); }
std::string hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string o;
  for (unsigned char c : s) {
    o += d[c >> 4];
    o += d[c & 15];
    o += ' ';
  }
  return o;
}

class ScFi : public ScDictSession {
 protected:
  void SetUp() override {
    ScDictSession::SetUp();
    uint32_t area = 1 * kAreaCodeDiv + 40;
    for (const TestFile& f : kFiles) {
      ++area;
      std::vector<uint8_t> cfi(kCfiSize, 0);
      std::memcpy(cfi.data() + CFI_AP, f.ap, 3);
      std::memcpy(cfi.data() + CFI_NAME, fi_pad(f.name, 8).data(), 8);
      cfi[CFI_FDB + fdbfmt::kKind] = f.kind;
      cfi[CFI_FDB + fdbfmt::kOrg] = f.org;
      cfi[CFI_FDB + fdbfmt::kVar] = f.var;
      put_le16(cfi.data() + CFI_FDB + fdbfmt::kRlen, f.rlen);
      put_le32(cfi.data() + CFI_REC_AREA, area);
      put_le32(cfi.data() + CFI_HDL_AREA, area);
      cfi[CFI_FLAGS] = 1;
      put_le16(cfi.data() + CFI_NO, uint16_t(area % 100));
      declare_file(cfi);
      rec_dln[f.name] = dlf(f.ap, area, 0, f.rlen);
      slot[f.name] = dlf(f.ap, area, 1, 68);
    }
    // Fields of ORDERS: the key ORD-NO (key 1), AMOUNT, and the key
    // field CUST-NO of key 2; HISTORY's record number field SEQ-NO.
    field("ORD-NO", "ORDERS", 0, 8, kElemAlpha, 1, 1, 501);
    field("AMOUNT", "ORDERS", 8, 4, kElemBinary, 255, 0, 502);
    field("CUST-NO", "ORDERS", 12, 6, kElemAlpha, 1, 2, 503);
    field("SEQ-NO", "HISTORY", 0, 4, kElemBinary, 255, 0, 504);
    field("H-TEXT", "HISTORY", 4, 10, kElemAlpha, 255, 0, 505);
  }
  void TearDown() override {
    com->com_maint = 0;
    ScDictSession::TearDown();
  }

  uint32_t dlf(const char* ap, uint32_t area, uint8_t kind, uint32_t len) {
    uint8_t d[kDlfSize] = {};
    d[DLF_TYPE] = uint8_t(area / kAreaCodeDiv);
    std::memcpy(d + DLF_AP, ap, 3);
    put_le32(d + DLF_ANO, area % kAreaCodeDiv);
    put_le32(d + DLF_LEN, len);
    d[DLF_KIND] = kind;
    d[DLF_OWNER] = 1;
    return add_dlf(&pc, d);
  }
  void field(const char* name, const char* file, uint16_t off, uint16_t len, uint8_t type, uint8_t key_pos,
             uint8_t key_no, uint32_t dln) {
    Celem c(kCelemSize, 0);
    if (type == kElemBinary) {
      INIT_NUM_DELEM(c.data(), len, 9);
      std::memcpy(c.data() + delem_off::st_mask, "-999999999", 10);
    } else
      INIT_ALP_DELEM(c.data(), len);
    std::memcpy(c.data() + delem_off::name, pad22(name).data(), 22);
    c[delem_off::kind] = 1;
    put_le16(c.data() + delem_off::offset, off);
    put_le16(c.data() + delem_off::occurs, 1);
    std::memcpy(c.data() + delem_off::file, fi_pad(file, 8).data(), 8);
    c[delem_off::key_pos] = key_pos;
    c[190] = key_no;
    put_le32(c.data() + delem_off::area, 1 * kAreaCodeDiv + 41);
    put_le32(c.data() + CELEM_DLN, dln);
    c[CELEM_KIND] = 1;
    std::memcpy(c.data() + CELEM_AP, "TST", 3);
    dictionary_()["TST" + pad22(name)] = c;
  }

  // Compiles and returns the bytes of block 1 before the closing END.
  std::string compiled() {
    int ok = compile();
    EXPECT_EQ(ok, 1) << first_msg();
    std::string all = code(1, 0, 2016);
    std::string end = op(INST_END);
    // The closing END is the last non-zero word.
    size_t n = all.size();
    while (n >= 4 && all.compare(n - 4, 4, std::string(4, '\0')) == 0) n -= 4;
    EXPECT_GE(n, 4u);
    EXPECT_EQ(all.substr(n - 4, 4), end);
    return all.substr(0, n - 4);
  }
  // The single message a failing compile reported.
  uint32_t failed() {
    EXPECT_EQ(compile(), 0);
    EXPECT_EQ(reports().size(), 1u);
    return first_msg();
  }
  // The stored compiled record of a file.
  std::vector<uint8_t> stored_cfi(const char* ap, const char* name) {
    std::vector<uint8_t> r(kCfiSize, 0);
    std::memcpy(r.data() + CFI_AP, ap, 3);
    std::memcpy(r.data() + CFI_NAME, fi_pad(name, 8).data(), 8);
    EXPECT_EQ(emrec_read_key(pc.sub[PCS_CFI], 0, r.data(), kCfiSize), 1);
    return r;
  }

  std::map<std::string, uint32_t> rec_dln, slot;
};

std::string b(uint8_t v) { return std::string(1, char(v)); }
// The file operand of the older forms and of the newer ones.
const std::string kOrdersOld = "TSTORDERS  ";
const std::string kOrdersNew = le16(0) + le16(2) + "TST" + pad22("ORDERS");
std::string zeros(size_t n) { return std::string(n, '\0'); }
// The T/F level of a statement without conditions.
constexpr uint32_t kFiLevel = 10;
std::string ira1(uint32_t dln) { return op(INST_IRA_1) + le32(dln); }

// Golden bytes of the file and record statements.
TEST_F(ScFi, FileStatementsGoldenBytes) {
  add(1, 10, "", "IF EXIST", {"TST", "ORDERS", "2"});
  add(1, 20, "", "CREATE", {"TST", "WORK", "Y", "1", "LOAD"});
  add(1, 30, "", "SCRATCH", {"TST", "WORK", "3", "Y"});
  add(1, 40, "", "OPEN", {"TST", "ORDERS", "N", "2", "Y"});
  add(1, 50, "", "CLOSE", {"TST", "ORDERS", "Y"});
  add(1, 60, "", "CLOSE", {"TST", "ORDERS", "N"});
  add(1, 70, "", "DELETE", {"TST", "ORDERS"});
  add(1, 80, "", "WRITE", {"TST", "ORDERS", "1"});
  add(1, 90, "", "REWRITE", {"TST", "ORDERS", "0"});
  add(1, 100, "", "COMMIT");
  add(1, 110, "", "ROLLBACK");
  std::string got = compiled();
  std::string want = op(INST_IF_EXIST) + le32(kFiLevel) + le32(slot["ORDERS"]) + b(2) + b(0) + zeros(2) +
                     op(INST_CREATE) + le32(kFiLevel) + le32(slot["WORK"]) + "1" + b(1) + b(1) + b(0) +
                     op(INST_SCRATCH) + le32(kFiLevel) + le32(slot["WORK"]) + b(3) + "1" + zeros(2) +
                     op(INST_OPEN) + le32(kFiLevel) + le32(slot["ORDERS"]) + le32(0) + "0" + b(2) + "1" + b(0) +
                     op(INST_CLOSE) + le32(slot["ORDERS"]) + "1" + zeros(3) +
                     op(INST_CLOSE) + le32(slot["ORDERS"]) + "0" + zeros(3) +
                     op(INST_DELETE) + le32(kFiLevel) + le32(slot["ORDERS"]) +
                     op(INST_WRITE) + le32(kFiLevel) + le32(slot["ORDERS"]) + b(1) + zeros(3) + le32(0) + zeros(4) +
                     op(INST_REWRITE) + le32(kFiLevel) + le32(slot["ORDERS"]) + b(0) + zeros(3) + le32(0) + zeros(4) +
                     op(INST_COMMIT) + op(INST_ROLLBACK) + b(1) + zeros(3);
  EXPECT_EQ(hex(got), hex(want));
  // The use the statements make of the files: OPEN and CREATE every
  // access and the run-time flags cleared, OPEN's own-open bit, WRITE,
  // REWRITE and DELETE their bits.
  std::vector<uint8_t> orders = stored_cfi("TST", "ORDERS"), work = stored_cfi("TST", "WORK");
  EXPECT_EQ(orders[CFI_FDB + fdbfmt::kAcc], 15);
  EXPECT_EQ(get_le32(orders.data() + CFI_FDB + fdbfmt::kOpt) & 0x4400u, 0x400u);
  EXPECT_EQ(orders[CFI_FLAGS], 0);
  EXPECT_EQ(work[CFI_FDB + fdbfmt::kAcc], 15);
  EXPECT_EQ(work[CFI_FLAGS], 0);
}

// WRITE, REWRITE and DELETE in a process of type 3 mark the file written
// in such a process; READ only reads it and leaves its flags.
TEST_F(ScFi, WritesOfABatchProcessMarkTheFile) {
  pc.em[EM_PROC_TYPE] = 3;
  add(1, 10, "", "WRITE", {"TST", "ORDERS", "0"});
  add(1, 20, "", "READ", {"TST", "HISTORY", "0", "0", "7"});
  compiled();
  std::vector<uint8_t> orders = stored_cfi("TST", "ORDERS"), hist = stored_cfi("TST", "HISTORY");
  EXPECT_EQ(orders[CFI_FDB + fdbfmt::kAcc], 2);
  EXPECT_EQ(get_le32(orders.data() + CFI_FDB + fdbfmt::kOpt), 0x4000u);
  EXPECT_EQ(hist[CFI_FDB + fdbfmt::kAcc], 1);
  EXPECT_EQ(hist[CFI_FLAGS], 1);
}

// OPEN of a file of "0DO" reads its path from OLDPATH of "0LA": the second
// slot names OLDPATH's control area, declared for reading.
TEST_F(ScFi, OpenOfAnOldDataFileNamesTheOldPathFile) {
  design("file APPL\nrec 4=0DO 7=01\n");
  add(1, 10, "", "OPEN", {"0DO", "OLDDATA", "N", "0", "N"});
  std::string want = op(INST_OPEN) + le32(kFiLevel) + le32(slot["OLDDATA"]) + le32(slot["OLDPATH"]) + "0" + b(0) +
                     "0" + b(0);
  EXPECT_EQ(hex(compiled()), hex(want));
  EXPECT_EQ(stored_cfi("0LA", "OLDPATH")[CFI_FDB + fdbfmt::kAcc], 1);
  EXPECT_EQ(stored_cfi("0DO", "OLDDATA")[CFI_FDB + fdbfmt::kAcc], 0);
}

// The reads: READ by key (the key field's value in register 1), by record
// number (a constant converted to a 4-byte binary), of a one-record file;
// READNEXT with and without a key, READPREV; SELECT.
TEST_F(ScFi, RecordStatementsGoldenBytes) {
  add(1, 10, "", "READ", {"TST", "ORDERS", "1", "2", "ORD-NO"});
  add(1, 20, "", "READ", {"TST", "CONTROL", "4", "3"});
  add(1, 30, "", "READNEXT", {"TST", "ORDERS", "2", "1"});
  add(1, 40, "", "READPREV", {"TST", "ORDERS", "3", "0", "CUST-NO"});
  add(1, 50, "", "SELECT", {"TST", "ORDERS", "CUST-NO"});
  std::string got = compiled();
  std::string read1 = ira1(501) + op(INST_READ) + le32(kFiLevel) + le32(slot["ORDERS"]) + le16(8) + le16(0) + b(1) +
                      b(kElemAlpha) + zeros(2) + le32(0x40) + b(2) + zeros(3) + le32(0) + zeros(4);
  std::string read2 = op(INST_READ) + le32(kFiLevel) + le32(slot["CONTROL"]) + zeros(4) + zeros(4) + le32(0x400040) +
                      b(3) + zeros(3) + le32(0) + zeros(4);
  ASSERT_GE(got.size(), read1.size() + read2.size() + 2 * 40 + 36);
  EXPECT_EQ(hex(got.substr(0, read1.size() + read2.size())), hex(read1 + read2));
  size_t at = read1.size() + read2.size();
  const auto* rn = reinterpret_cast<const uint8_t*>(got.data() + at);
  uint32_t pos1 = get_le32(rn + READNEXT_OFF_POS);
  std::string next = op(INST_READNEXT) + le32(kFiLevel) + le32(slot["ORDERS"]) + le32(pos1) + zeros(4) + "1" + b(0) +
                     zeros(2) + le32(0xC0) + b(1) + zeros(3) + le32(0) + zeros(4);
  EXPECT_EQ(hex(got.substr(at, 40)), hex(next));
  const auto* rp = rn + kInstReadNextLen;
  uint32_t pos2 = get_le32(rp + READNEXT_OFF_POS);
  EXPECT_NE(pos1, pos2);  // each statement its own position area
  EXPECT_NE(pos1, slot["ORDERS"]);
  std::string prev = op(INST_READPREV) + le32(kFiLevel) + le32(slot["ORDERS"]) + le32(pos2) + le16(6) + le16(12) +
                     "0" + b(2) + zeros(2) + le32(0x200040) + b(0) + zeros(3) + le32(0) + zeros(4);
  EXPECT_EQ(hex(got.substr(at + 40, 40)), hex(prev));
  std::string select = op(INST_SELECT) + le32(slot["ORDERS"]) + le16(6) + le16(12) + b(2) + fi_pad("CUST-NO", 22) + b(0);
  EXPECT_EQ(hex(got.substr(at + 80)), hex(select));
}

// A record number given as a constant is a 4-byte binary constant in
// register 1; given as a numeric field, the field.
TEST_F(ScFi, ReadByRecordNumber) {
  add(1, 10, "", "READ", {"TST", "HISTORY", "0", "0", "7"});
  add(1, 20, "", "READ", {"TST", "HISTORY", "0", "0", "SEQ-NO"});
  std::string got = compiled();
  ASSERT_EQ(got.size(), 8u + 36u + 8u + 36u);
  EXPECT_EQ(inst_op(reinterpret_cast<const uint8_t*>(got.data())), INST_CNST_1);
  std::string read = op(INST_READ) + le32(kFiLevel) + le32(slot["HISTORY"]) + le16(4) + le16(0) + b(0) +
                     b(kElemBinary) + zeros(2) + le32(0) + b(0) + zeros(3) + le32(0) + zeros(4);
  EXPECT_EQ(hex(got.substr(8, 36)), hex(read));
  EXPECT_EQ(hex(got.substr(44)), hex(ira1(504) + read));
}

// A file field named instead of a file: the statement works on the
// field's file and the instruction carries the field's group map.
TEST_F(ScFi, AFieldNamedInsteadOfAFileCarriesItsGroupMap) {
  add(1, 10, "", "WRITE", {"TST", "AMOUNT", "1"});
  std::string want = op(INST_WRITE) + le32(kFiLevel) + le32(slot["ORDERS"]) + b(1) + zeros(3) + le32(8) + le16(8) +
                     le16(4) + zeros(4) + zeros(4);
  EXPECT_EQ(hex(compiled()), hex(want));
}

// BEG AT and END AT: a field value is one segment of its length, a
// constant of a keyed file 22 alphanumerics, of a record-number file a
// 4-byte binary; EX sets option 0x10.
TEST_F(ScFi, KeyRangeGoldenBytes) {
  add(1, 10, "", "BEG AT", {"TST", "ORDERS", "EX", "TST", "ORD-NO"});
  add(1, 20, "", "END AT", {"TST", "ORDERS", "IN", "", "A100"});
  add(1, 30, "", "BEG AT", {"TST", "HISTORY", "IN", "", "7"});
  std::string got = compiled();
  std::string beg = ira1(501) + op(INST_BEG_AT) + le32(slot["ORDERS"]) + le16(8) + zeros(2) + le32(0x10) + b(1) +
                    b(1) + le16(0) + le16(0) + le16(8) + le16(0) + zeros(2);
  ASSERT_EQ(got.size(), beg.size() + 2 * (8 + 28));
  EXPECT_EQ(hex(got.substr(0, beg.size())), hex(beg));
  std::string end = op(INST_END_AT) + le32(slot["ORDERS"]) + le16(22) + zeros(2) + le32(0) + b(1) + b(1) + le16(0) +
                    le16(0) + le16(22) + le16(0) + zeros(2);
  EXPECT_EQ(inst_op(reinterpret_cast<const uint8_t*>(got.data() + beg.size())), INST_CNST_1);
  EXPECT_EQ(hex(got.substr(beg.size() + 8, 28)), hex(end));
  std::string rel = op(INST_BEG_AT) + le32(slot["HISTORY"]) + le16(4) + zeros(2) + le32(0) + b(1) + b(1) + le16(0) +
                    le16(0) + le16(4) + le16(0) + zeros(2);
  EXPECT_EQ(hex(got.substr(beg.size() + 36 + 8)), hex(rel));
}

// Two BEG READs of one file before its END READ (the T and F branch of a
// condition) share the loop area and leave after the END READ; the hold
// type 4 byte of BEG_READ_START sits before the map; a key field is loaded
// into register 1.
TEST_F(ScFi, BegReadLoopsShareTheirEndRead) {
  add(1, 10, "", "BEG READ", {"TST", "ORDERS", "4", "CUST-NO"});
  add(1, 20, "", "BEG READ", {"TST", "ORDERS", "1"});
  add(1, 30, "", "END READ", {"TST", "ORDERS"});
  std::string got = compiled();
  const auto* p = reinterpret_cast<const uint8_t*>(got.data());
  ASSERT_EQ(got.size(), 8u + 32 + 28 + 32 + 28 + 16);
  EXPECT_EQ(hex(got.substr(0, 8)), hex(ira1(503)));
  uint32_t loop = get_le32(p + 8 + BEG_READ_START_OFF_LOOP);
  std::string start1 = op(INST_BEG_READ_START) + le32(slot["ORDERS"]) + le32(loop) + le16(6) + le16(12) + b(2) +
                       b(1) + zeros(2) + le32(0) + zeros(8);
  EXPECT_EQ(hex(got.substr(8, 32)), hex(start1));
  std::string exit = addr(1, uint16_t(got.size()));
  std::string read1 = op(INST_BEG_READ) + le32(slot["ORDERS"]) + le32(loop) + exit + le32(0x400040) + le32(0) +
                      zeros(4);
  EXPECT_EQ(hex(got.substr(40, 28)), hex(read1));
  std::string start2 = op(INST_BEG_READ_START) + le32(slot["ORDERS"]) + le32(loop) + zeros(4) + b(0) + b(0) +
                       zeros(2) + le32(0) + zeros(8);
  EXPECT_EQ(hex(got.substr(68, 32)), hex(start2));
  std::string read2 = op(INST_BEG_READ) + le32(slot["ORDERS"]) + le32(loop) + exit + le32(0x40) + le32(0) + zeros(4);
  EXPECT_EQ(hex(got.substr(100, 28)), hex(read2));
  std::string end = op(INST_END_READ) + le32(loop) + le32(0) + zeros(4);
  EXPECT_EQ(hex(got.substr(128)), hex(end));
}

// A BEG READ left open is forgotten at the end of its event point: an
// END READ of the next event point has none to close.
TEST_F(ScFi, OpenBegReadsEndWithTheirEventPoint) {
  add(1, 10, "", "BEG READ", {"TST", "ORDERS", "0"});
  add(2, 10, "", "END READ", {"TST", "ORDERS"});
  EXPECT_EQ(compile(), 0);
  EXPECT_EQ(reports(), (std::vector<ScReport>{{7, 101300, 10, 113}}));
}

// Each older lower-case form compiles to the same instructions as its
// newer form.
struct FormPair {
  const char* name;
  std::vector<std::pair<std::string, std::vector<std::string>>> older, newer;
};
class ScFiForms : public ScFi, public ::testing::WithParamInterface<FormPair> {
 protected:
  std::string compile_all(const std::vector<std::pair<std::string, std::vector<std::string>>>& stmts) {
    uint32_t seq = 10;
    for (const auto& [verb, ops] : stmts) {
      add(1, seq, "", verb, ops);
      seq += 10;
    }
    return compiled();
  }
};
TEST_P(ScFiForms, OlderFormCompilesLikeTheNewer) {
  std::string older = compile_all(GetParam().older);
  TearDown();
  SetUp();
  std::string newer = compile_all(GetParam().newer);
  EXPECT_FALSE(newer.empty());
  EXPECT_EQ(hex(older), hex(newer));
}
INSTANTIATE_TEST_SUITE_P(
    Forms, ScFiForms,
    ::testing::Values(
        FormPair{"read", {{"read", {"TST", "ORDERS", "1", "2", "ORD-NO"}}}, {{"READ", {"TST", "ORDERS", "1", "2", "ORD-NO"}}}},
        FormPair{"readnext", {{"readnext", {"TST", "ORDERS", "2", "3", "CUST-NO"}}},
                 {{"READNEXT", {"TST", "ORDERS", "2", "3", "CUST-NO"}}}},
        FormPair{"write", {{"write", {"TST", "ORDERS", "2"}}}, {{"WRITE", {"TST", "ORDERS", "2"}}}},
        FormPair{"rewrite", {{"rewrite", {"TST", "ORDERS", "3"}}}, {{"REWRITE", {"TST", "ORDERS", "3"}}}},
        FormPair{"loop",
                 {{"beg read", {"TST", "ORDERS", "4", "CUST-NO"}}, {"end read", {"TST", "ORDERS"}}},
                 {{"BEG READ", {"TST", "ORDERS", "4", "CUST-NO"}}, {"END READ", {"TST", "ORDERS"}}}}),
    [](const ::testing::TestParamInfo<FormPair>& i) { return std::string(i.param.name); });

// The compile errors of the statements' edge cases: each reported once,
// the statement without instruction.
struct FiErrCase {
  const char* name;
  std::string verb;
  std::vector<std::string> ops;
  uint32_t msg;
};
class ScFiErr : public ScFi, public ::testing::WithParamInterface<FiErrCase> {};
TEST_P(ScFiErr, IsReportedOnce) {
  add(1, 10, "", GetParam().verb, GetParam().ops);
  EXPECT_EQ(failed(), GetParam().msg);
}
INSTANTIATE_TEST_SUITE_P(
    Edges, ScFiErr,
    ::testing::Values(
        FiErrCase{"ReadOfAFileWithoutKeysNamesAKey", "READ", {"TST", "CONTROL", "0", "0", "ORD-NO"}, 102860},
        FiErrCase{"ReadNextOfAFileWithoutKeys", "READNEXT", {"TST", "CONTROL", "0", "0"}, 102740},
        FiErrCase{"ReadPrevOfARecordNumberFileWithAKey", "READPREV", {"TST", "HISTORY", "0", "0", "SEQ-NO"}, 102980},
        FiErrCase{"ReadByANonKeyField", "READ", {"TST", "ORDERS", "0", "0", "AMOUNT"}, 103000},
        FiErrCase{"ReadOfAKeyedFileWithoutKey", "READ", {"TST", "ORDERS", "0", "0"}, 103000},
        FiErrCase{"ReadByAnAlphanumericRecordNumber", "READ", {"TST", "HISTORY", "0", "0", "H-TEXT"}, 103010},
        FiErrCase{"DeleteOfARecordNumberFile", "DELETE", {"TST", "HISTORY"}, 102590},
        FiErrCase{"WriteOfASystemApplicationsFile", "WRITE", {"0SA", "USERS", "0"}, 200180},
        FiErrCase{"DeleteOfASystemApplicationsFile", "DELETE", {"0SA", "USERS"}, 200180},
        FiErrCase{"RewriteOfAVariableFileWithoutKeys", "REWRITE", {"TST", "NOTES", "0"}, 102780},
        FiErrCase{"BegReadOfAFileWithoutKeys", "BEG READ", {"TST", "CONTROL", "0"}, 102990},
        FiErrCase{"BegReadOfARecordNumberFileWithAKey", "BEG READ", {"TST", "HISTORY", "0", "SEQ-NO"}, 102980},
        FiErrCase{"EndReadWithoutBegRead", "END READ", {"TST", "ORDERS"}, 101300},
        FiErrCase{"CreateOfAFileOfAnotherKind", "CREATE", {"TST", "ODD", "N", "0", "NONE"}, 103330},
        FiErrCase{"OpenOfAnUndeclaredFile", "OPEN", {"TST", "NOFILE", "N", "0", "N"}, 102450},
        FiErrCase{"SelectOfAFileWithoutKeyedAccess", "SELECT", {"TST", "HISTORY", "SEQ-NO"}, 102740},
        FiErrCase{"SelectByANonKeyField", "SELECT", {"TST", "ORDERS", "AMOUNT"}, 103000},
        FiErrCase{"UseCcOfAFileThatIsNotThePrincipalFile", "USE CC", {"TST", "ORDERS"}, 102640},
        FiErrCase{"BegAtOfAFileWithoutKeys", "BEG AT", {"TST", "CONTROL", "IN", "", "1"}, 102740},
        FiErrCase{"BegAtOfARecordNumberByText", "BEG AT", {"TST", "HISTORY", "IN", "TST", "H-TEXT"}, 103010}),
    [](const ::testing::TestParamInfo<FiErrCase>& i) { return std::string(i.param.name); });

// Option bytes the editor does not produce, written into the statement.
struct ByteCase {
  const char* name;
  uint16_t opcode;
  std::vector<std::pair<size_t, std::string>> at;  // operand offset and bytes
  uint32_t msg;
};
class ScFiBytes : public ScFi, public ::testing::WithParamInterface<ByteCase> {};
TEST_P(ScFiBytes, IsReportedOnce) {
  uint8_t rec[kStmtRecSize];
  place(rec, 1, 10);
  std::memset(rec + kStmtTf, ' ', 5);
  std::memset(rec + kStmtOperands, ' ', kStmtOperandLen);
  put_le16(rec + kStmtOpcode, GetParam().opcode);
  for (const auto& [off, text] : GetParam().at) std::memcpy(rec + kStmtOperands + off, text.data(), text.size());
  add_rec(rec);
  EXPECT_EQ(failed(), GetParam().msg);
}
INSTANTIATE_TEST_SUITE_P(
    Options, ScFiBytes,
    ::testing::Values(ByteCase{"CreateShareOption", 22, {{0, kOrdersOld}, {11, "X"}}, 102790},
                      ByteCase{"CreateFailType", 22, {{0, kOrdersOld}, {12, ""}}, 102630},
                      ByteCase{"CreateMemoryMode", 22, {{0, kOrdersOld}, {13, ""}}, 103330},
                      ByteCase{"OpenShareOption", 51, {{0, kOrdersOld}, {11, "2"}}, 102790},
                      ByteCase{"CloseReleaseOption", 15, {{0, kOrdersOld}, {11, "X"}}, 102760},
                      ByteCase{"ScratchFailType", 67, {{0, kOrdersOld}, {11, ""}}, 102630},
                      ByteCase{"IfExistFailType", 39, {{0, kOrdersOld}, {11, ""}}, 102630},
                      ByteCase{"BegAtMode", 6, {{0, kOrdersOld}, {11, ""}}, 102680},
                      ByteCase{"ReadHoldType", 110, {{0, kOrdersNew}, {29, ""}}, 102670},
                      ByteCase{"ReadFailType", 110, {{0, kOrdersNew}, {30, ""}}, 102630},
                      ByteCase{"WriteFailType", 114, {{0, kOrdersNew}, {29, ""}}, 102630}),
    [](const ::testing::TestParamInfo<ByteCase>& i) { return std::string(i.param.name); });

// An application the module does not know compiles into ABORT 102260 and
// the compile succeeds; IF EXIST tests nothing and says so.
TEST_F(ScFi, UnknownApplicationCompilesIntoAbort) {
  add(1, 10, "", "READ", {"ZZZ", "ORDERS", "0", "0"});
  add(1, 20, "", "DELETE", {"ZZZ", "ORDERS"});
  add(1, 30, "", "IF EXIST", {"ZZZ", "ORDERS", "1"});
  std::string abort = op(INST_ABORT) + le32(102260) + le32(0);
  std::string exist = op(INST_IF_EXIST) + le32(kFiLevel) + le32(0) + b(1) + b(1) + zeros(2);
  EXPECT_EQ(hex(compiled()), hex(abort + abort + exist));
}

// Writes to a system application's file pass in maintainer mode.
TEST_F(ScFi, MaintainerModeWritesSystemFiles) {
  com->com_maint = 1;
  add(1, 10, "", "WRITE", {"0SA", "USERS", "0"});
  std::string want = op(INST_WRITE) + le32(kFiLevel) + le32(slot["USERS"]) + zeros(4) + le32(0) + zeros(4);
  EXPECT_EQ(hex(compiled()), hex(want));
}

// The query engine's BEG AT and END AT: the value a 4-byte binary, the
// key length and segment count the caller's.
TEST_F(ScFi, QueryEngineFormsOfBegAtAndEndAt) {
  uint8_t rec[kStmtRecSize];
  place(rec, 1, 10);
  std::memset(rec + kStmtTf, ' ', 5);
  std::memset(rec + kStmtOperands, ' ', kStmtOperandLen);
  put_le16(rec + kStmtOpcode, 6);
  std::string v = le16(0) + le16(2) + "   " + pad22("12");
  std::memcpy(rec + kStmtOperands, kOrdersOld.data(), kOrdersOld.size());
  rec[kStmtOperands + 11] = 8;
  std::memcpy(rec + kStmtOperands + 12, v.data(), v.size());
  sc.stmt = rec;
  ASSERT_EQ(cmpl_beg_at_internal(&sc, rec, 1, 4), 1);
  ASSERT_EQ(cmpl_end_at_internal(&sc, rec, 1, 4), 1);
  const uint8_t* p = blk(1);
  std::string at = le32(slot["ORDERS"]) + le16(4) + zeros(2) + le32(0x10) + b(1) + b(1) + le16(0) + le16(0) +
                   le16(4) + le16(0) + zeros(2);
  EXPECT_EQ(inst_op(p), INST_CNST_1);
  EXPECT_EQ(hex(bytes(p + 8, 28)), hex(op(INST_BEG_AT) + at));
  EXPECT_EQ(inst_op(p + 36), INST_CNST_1);
  EXPECT_EQ(hex(bytes(p + 44, 28)), hex(op(INST_END_AT) + at));
}

// ... and for an application whose PARAM record gives it the type "UTL".
TEST_F(ScFi, AUtilityApplicationWritesSystemFiles) {
  design("file PARAM TST 01\nrec 35=ENG 178=UTL\n");
  add(1, 10, "", "DELETE", {"0SA", "USERS"});
  EXPECT_EQ(hex(compiled()), hex(op(INST_DELETE) + le32(kFiLevel) + le32(slot["USERS"])));
}

// USE CC of the principal file; REWRITE and DELETE of the principal file
// in an update process set the module's hold switch.
TEST_F(ScFi, PrincipalFileStatements) {
  std::memcpy(pc.em + EM_PCF_AP, "TST", 3);
  std::memcpy(pc.em + EM_PCF_NAME, "ORDERS  ", 8);
  pc.em[EM_PROC_TYPE] = 7;
  add(1, 10, "", "USE CC", {"TST", "ORDERS"});
  add(1, 20, "", "DELETE", {"TST", "ORDERS"});
  std::string got = compiled();
  ASSERT_EQ(got.size(), 12u + 12u);
  const auto* p = reinterpret_cast<const uint8_t*>(got.data());
  EXPECT_EQ(hex(got.substr(0, 8)), hex(op(INST_USE_CC) + le32(slot["ORDERS"])));
  EXPECT_NE(get_le32(p + USE_CC_OFF_POS), 0u);
  EXPECT_EQ(pc.em[EM_HOLD], 1);
}

// ROLLBACK to a named savepoint and SAVEPNT load the name into register 1.
TEST_F(ScFi, SavepointsLoadTheirName) {
  add(1, 10, "", "SAVEPNT", {"", "POINT1"});
  add(1, 20, "", "ROLLBACK", {"", "POINT1"});
  std::string got = compiled();
  ASSERT_EQ(got.size(), 8u + 4u + 8u + 8u);
  const auto* p = reinterpret_cast<const uint8_t*>(got.data());
  EXPECT_EQ(inst_op(p), INST_CNST_1);
  EXPECT_EQ(hex(got.substr(8, 4)), hex(op(INST_SAVEPOINT)));
  EXPECT_EQ(inst_op(p + 12), INST_CNST_1);
  EXPECT_EQ(hex(got.substr(20)), hex(op(INST_ROLLBACK) + b(0) + zeros(3)));
}

}  // namespace

namespace {

// The attribute statements of a file without keys: the value in register
// 1, no primary key (length 0), the application's ATRIBUTE file declared
// with the statement's use bit.
TEST_F(ScFi, AttributeStatementsGoldenBytes) {
  add(1, 10, "", "PUTATTR", {"TST", "CONTROL", "COLOUR", "TST", "AMOUNT"});
  add(1, 20, "", "DELATTR", {"TST", "CONTROL", "COLOUR"});
  add(1, 30, "", "MOVEATTR", {"TST", "CONTROL", "", "NEWNAME"});
  std::string got = compiled();
  ASSERT_EQ(got.size(), 8u + 260u + 40u + 8u + 40u);
  const auto* p = reinterpret_cast<const uint8_t*>(got.data());
  EXPECT_EQ(hex(got.substr(0, 8)), hex(ira1(502)));
  std::string put = op(INST_PUTPROP) + le32(slot["ATRIBUTE"]) + "TST" + fi_pad("CONTROL", 8) + fi_pad("COLOUR", 14) +
                    pad22("AMOUNT") + b(0) + le32(0);
  EXPECT_EQ(hex(got.substr(8, 60)), hex(put));
  EXPECT_NE(got.substr(68, 200), zeros(200));  // the field's conversion block
  std::string del = op(INST_DELPROP) + le32(slot["ATRIBUTE"]) + "TST" + fi_pad("CONTROL", 8) + fi_pad("COLOUR", 14) +
                    zeros(3) + le32(0);
  EXPECT_EQ(hex(got.substr(268, 40)), hex(del));
  EXPECT_EQ(inst_op(p + 308), INST_CNST_1);
  std::string move = op(INST_MOVEPROP) + le32(slot["ATRIBUTE"]) + "TST" + fi_pad("CONTROL", 8) + std::string(14, ' ') +
                     zeros(3) + le32(0);
  EXPECT_EQ(hex(got.substr(316)), hex(move));
  EXPECT_EQ(stored_cfi("TST", "ATRIBUTE")[CFI_FDB + fdbfmt::kAcc], 2 | 8 | 4);
}

}  // namespace

namespace {

// CUST of TST 01 in the design files: the key CUST-NO and the fields
// CUST NAME and CUST CITY.
const char kCustDict[] =
    "file SYSDIR\n"
    "rec 0=\"   \" 3=TST 6=01 8=ELEMENT 16=u32:0 20=u16:1 564=\"   \" 567=\" \" 568=u32:7000 572=u32:93\n"
    "filedef TST 01 CUST rlen=40 number=5000001 number2=5000002 struct=9000,1 keys=1 "
    "181=u8:1 232=u32:1 116=u32:77 120=u32:88 172=u32:0 176=u32:0\n"
    "element TST 01 CUST-NO file=CUST seq=1 number=5000001 offset=0 len=6 keytype=1 keyno=0 "
    "300=u16:1 191=+ 192=1 94=u8:0\n"
    "element TST 01 \"CUST NAME\" file=CUST seq=2 number=5000001 offset=6 len=20 300=u16:2 94=u8:0\n"
    "element TST 01 \"CUST CITY\" file=CUST seq=3 number=5000001 offset=26 len=14 300=u16:3 94=u8:0\n"
    "filedef TST 01 ADDR rlen=30 number=5000003 number2=5000004 struct=9000,1 keys=1 "
    "181=u8:2 232=u32:1 116=u32:77 120=u32:88 172=u32:0 176=u32:0\n"
    "element TST 01 ADDRKEY file=ADDR seq=1 number=5000003 kind=2 offset=0 len=10 keytype=1 keyno=0 "
    "28=ZIP 191=+ 192=1 94=u8:0\n"
    "element TST 01 TOWN file=ADDR seq=2 number=5000003 offset=0 len=6 300=u16:1 191=+ 94=u8:0\n"
    "element TST 01 ZIP file=ADDR seq=3 number=5000003 offset=6 len=4 300=u16:2 191=+ 94=u8:0\n"
    "element TST 01 STREET file=ADDR seq=4 number=5000003 offset=10 len=20 300=u16:3 94=u8:0\n";

class ScFiDesign : public ScSession {
 protected:
  void SetUp() override {
    ScSession::SetUp();
    if (HasFatalFailure()) return;
    design(kCustDict);
    std::memcpy(pc.ap, "TST", 3);
    std::memcpy(pc.ver, "01", 2);
    pc.scope = com->com_scope_lvl;
    FDB f;
    KDB k[kSysMaxKeys];
    SDB s[kSysMaxSegs];
    INIT_DFI_FDB(&f, k, s, "TST", "01");
    ASSERT_EQ(FM_OPEN(&f, pc.scope, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 1, 15), 1) << f.fdb_stat;
    // ATRIBUTE given as a compiled record with its control area.
    constexpr uint32_t kArea = 1 * kAreaCodeDiv + 70;
    std::vector<uint8_t> cfi(kCfiSize, 0);
    std::memcpy(cfi.data() + CFI_AP, "TST", 3);
    std::memcpy(cfi.data() + CFI_NAME, "ATRIBUTE", 8);
    cfi[CFI_FDB + fdbfmt::kKind] = 1;
    cfi[CFI_FDB + fdbfmt::kOrg] = kOrgIdx;
    put_le32(cfi.data() + CFI_HDL_AREA, kArea);
    declare_file(cfi);
    uint8_t d[kDlfSize] = {};
    d[DLF_TYPE] = 1;
    std::memcpy(d + DLF_AP, "TST", 3);
    put_le32(d + DLF_ANO, kArea % kAreaCodeDiv);
    put_le32(d + DLF_LEN, 68);
    d[DLF_KIND] = 1;
    d[DLF_OWNER] = 1;
    atribute = add_dlf(&pc, d);
  }
  uint32_t atribute = 0;
};

// GETATTRS of CUST's record reads one attribute a field, named by the
// field's name without the file's name and its separator; each loads the
// field into register 1 and CUST's primary key CUST-NO into register 2.
TEST_F(ScFiDesign, GetAttrsReadsOneAttributeAField) {
  add(1, 10, "", "GETATTRS", {"TST", "CUST", "TST", "CUST"});
  ASSERT_EQ(compile(), 1) << first_msg();
  const uint8_t* p = blk(1);
  const char* names[] = {"NO", "NAME", "CITY"};
  const char* fields[] = {"CUST-NO", "CUST NAME", "CUST CITY"};
  uint32_t key_slot = 0;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(inst_op(p), INST_IRA_1) << i;
    ASSERT_EQ(inst_op(p + 8), INST_IRA_2) << i;
    if (i == 0) key_slot = get_le32(p + 12);
    EXPECT_EQ(get_le32(p + 12), key_slot) << i;
    if (i == 0) {
      EXPECT_EQ(get_le32(p + 4), key_slot);  // CUST-NO itself
    }
    const uint8_t* g = p + 16;
    ASSERT_EQ(inst_op(g), INST_GETPROP) << i;
    EXPECT_EQ(get_le32(g + GETPROP_OFF_SLOT), atribute);
    EXPECT_EQ(bytes(g + GETPROP_OFF_AP, 11), "TSTCUST    ");
    EXPECT_EQ(bytes(g + GETPROP_OFF_NAME, 14), fi_pad(names[i], 14)) << i;
    EXPECT_EQ(bytes(g + GETPROP_OFF_ELEM, 22), pad22(fields[i])) << i;
    EXPECT_EQ(get_le32(g + GETPROP_OFF_KEY_LEN), 6u);
    p = g + kInstGetPropLen;
  }
  EXPECT_EQ(inst_op(p), INST_END);
}

}  // namespace

namespace {

// The runtime's scan fields of "0LA" come from the tests' dictionary, its
// other fields (the PUSH stacks) are 256-byte work fields, the others come
// from the design files.
int scan_resolver(ScBlk* sc, const uint8_t* opnd, uint8_t* celem) {
  if (std::memcmp(opnd + OPND_AP, "0LA", 3) == 0) {
    if (test_resolver(sc, opnd, celem)) return 1;
    std::memset(celem, 0, kCelemSize);
    INIT_ALP_DELEM(celem, 256);
    std::memcpy(celem + delem_off::name, opnd + OPND_NAME, 22);
    put_le32(celem + CELEM_DLN, 990);
    celem[CELEM_KIND] = 2;
    std::memcpy(celem + CELEM_AP, "0LA", 3);
    return 1;
  }
  if (pc_fld(reinterpret_cast<const char*>(opnd + OPND_AP), reinterpret_cast<const char*>(opnd + OPND_NAME), 0, celem,
             sc->pc))
    return 1;
  sc->err_no = get_le32(sc->pc->em + EM_ERRNO);
  return 0;
}

class ScFiScan : public ScFiDesign {
 protected:
  void SetUp() override {
    ScFiDesign::SetUp();
    if (HasFatalFailure()) return;
    dictionary_().clear();
    uint32_t dln = 900;
    for (const char* name : {"SCANCTX FI", "SCANOPT FI NAM"}) {
      Celem c(kCelemSize, 0);
      INIT_ALP_DELEM(c.data(), 8);
      std::memcpy(c.data() + delem_off::name, pad22(name).data(), 22);
      put_le32(c.data() + CELEM_DLN, ++dln);
      c[CELEM_KIND] = 2;
      std::memcpy(c.data() + CELEM_AP, "0LA", 3);
      dictionary_()["0LA" + pad22(name)] = c;
    }
    sc.resolver = scan_resolver;
  }
};

// SCAN of CUST NAME from the screen field CUST CITY: the instruction, then
// its three routines, each opened by the test of a runtime field against
// the file's name (skipping to the routine's END) and closed by an END.
TEST_F(ScFiScan, ScanAndItsThreeRoutines) {
  add(1, 10, "", "SCAN", {"TST", "CUST CITY", "", "TST", "CUST NAME"});
  ASSERT_EQ(compile(), 1) << ::testing::PrintToString(reports());
  const uint8_t* blk1 = blk(1);
  ASSERT_EQ(inst_op(blk1), INST_SCAN);
  auto at = [&](const uint8_t* word) { return blk1 + get_le16(word + 2); };
  for (int off : {SCAN_OFF_SETUP, SCAN_OFF_BUD, SCAN_OFF_CANCEL, SCAN_OFF_CONT})
    EXPECT_EQ(get_le16(blk1 + off), 1) << off;  // all in block 1
  const uint8_t* setup = at(blk1 + SCAN_OFF_SETUP);
  const uint8_t* bud = at(blk1 + SCAN_OFF_BUD);
  const uint8_t* cancel = at(blk1 + SCAN_OFF_CANCEL);
  const uint8_t* cont = at(blk1 + SCAN_OFF_CONT);
  EXPECT_EQ(setup, blk1 + kInstScanLen);
  // Each routine: IRA_1 of the runtime field, CNST_2 of the file name,
  // SCAN_TST of 8 bytes whose target is the routine's END, the next
  // routine right after that END.
  struct R {
    const uint8_t* start;
    const uint8_t* next;
    uint32_t field;
  } routines[] = {{setup, bud, 901}, {bud, cancel, 902}, {cancel, cont, 902}};
  for (const R& r : routines) {
    EXPECT_EQ(bytes(r.start, 8), ira1(r.field));
    EXPECT_EQ(inst_op(r.start + 8), INST_CNST_2);
    const uint8_t* tst = r.start + 16;
    ASSERT_EQ(inst_op(tst), INST_SCAN_TST);
    EXPECT_EQ(get_le32(tst + SCAN_TST_OFF_LEN), 8u);
    const uint8_t* end = at(tst + SCAN_TST_OFF_TARGET);
    EXPECT_EQ(inst_op(end), INST_END_STMT);
    EXPECT_EQ(end + 4, r.next);
  }
  // The cancel routine: the test, then POP of B, then END.
  const uint8_t* after_test = cancel + 16 + kInstScanTstLen;
  EXPECT_LT(after_test, at(cancel + 16 + SCAN_TST_OFF_TARGET));
  EXPECT_EQ(inst_op(cont), INST_END);
  // The whole: SCAN (slot 3, continue 404, routines at 24, 144, 308);
  // set-up: the test, PUSH of CUST NAME (data-layout 4, its save copy 6,
  // the stack 990), SET CUST NAME = CUST CITY (7); bud: the test, the scan
  // form of SET CUST CITY = CUST NAME (IRA_SCAN at the field's offset 6),
  // DISPLAY of CUST CITY (DSPL_DEF, occurrences 1 and 1), POP; neither
  // SET has a formatting step, the fields' justification bytes being blank;
  // cancel: the test, POP; the closing END. Each test's constant is a
  // record of its own (1, 2, 3).
  const char* golden =
      "44 02 00 00 03 00 00 00 01 00 94 01 01 00 18 00 01 00 90 00 01 00 34 01 3c 00 00 00 85 03 00 00 "
      "36 00 00 00 01 00 00 00 8c 00 00 00 01 00 8c 00 08 00 00 00 3e 00 00 00 04 00 00 00 3c 00 00 00 "
      "06 00 00 00 40 00 00 00 de 03 00 00 62 00 00 00 0a 00 00 00 14 00 00 00 00 00 54 53 54 43 55 53 "
      "54 20 4e 41 4d 45 20 20 20 20 20 20 20 20 20 20 20 20 20 20 3c 00 00 00 04 00 00 00 3e 00 00 00 "
      "07 00 00 00 74 00 00 00 0e 00 06 00 16 00 00 00 3c 00 00 00 86 03 00 00 36 00 00 00 02 00 00 00 "
      "8c 00 00 00 01 00 30 01 08 00 00 00 3c 00 00 00 07 00 00 00 bc 00 00 00 02 00 06 00 72 00 00 00 "
      "0e 00 00 00 70 02 00 00 54 53 54 43 55 53 54 20 43 49 54 59 20 20 20 20 20 20 20 20 20 20 20 20 "
      "20 00 00 00 01 00 00 00 01 00 00 00 00 00 00 00 3c 00 00 00 04 00 00 00 3e 00 00 00 06 00 00 00 "
      "40 00 00 00 de 03 00 00 64 00 00 00 0a 00 00 00 14 00 00 00 00 00 54 53 54 43 55 53 54 20 4e 41 "
      "4d 45 20 20 20 20 20 20 20 20 20 20 20 20 20 20 16 00 00 00 3c 00 00 00 86 03 00 00 36 00 00 00 "
      "03 00 00 00 8c 00 00 00 01 00 90 01 08 00 00 00 3c 00 00 00 04 00 00 00 3e 00 00 00 06 00 00 00 "
      "40 00 00 00 de 03 00 00 64 00 00 00 0a 00 00 00 14 00 00 00 00 00 54 53 54 43 55 53 54 20 4e 41 "
      "4d 45 20 20 20 20 20 20 20 20 20 20 20 20 20 20 16 00 00 00 0a 00 00 00 ";
  EXPECT_EQ(hex(bytes(blk1, size_t(cont - blk1) + 4)), golden);
  // The scanned file is declared for reading and its key fields listed.
  EXPECT_GT(get_le32(pc.em + EM_FI_CNT), 0u);
}

// BEG AT with a key group as its value: the group's file's record in
// register 1 and one segment a member, up to the group's last member.
TEST_F(ScFiScan, BegAtOfAKeyGroupListsItsMembers) {
  add(1, 10, "", "BEG AT", {"TST", "ADDR", "IN", "TST", "ADDRKEY"});
  ASSERT_EQ(compile(), 1) << ::testing::PrintToString(reports());
  const uint8_t* p = blk(1);
  ASSERT_EQ(inst_op(p), INST_IRA_1);
  std::vector<uint8_t> cfi(kCfiSize, 0);
  std::memcpy(cfi.data() + CFI_AP, "TST", 3);
  std::memcpy(cfi.data() + CFI_NAME, "ADDR    ", 8);
  ASSERT_EQ(emrec_read_key(pc.sub[PCS_CFI], 0, cfi.data(), kCfiSize), 1);
  EXPECT_EQ(get_le32(p + 4), get_le32(cfi.data() + CFI_REC_DLN));
  std::string beg = op(INST_BEG_AT) + le32(get_le32(cfi.data() + CFI_HDL_DLN)) + le16(10) + zeros(2) + le32(0) +
                    b(2) + b(0) + le16(0) + le16(0) + le16(6) + le16(0) + le16(0) + le16(6) + le16(4) + le16(0) +
                    zeros(2);
  EXPECT_EQ(hex(bytes(p + 8, 36)), hex(beg));
  EXPECT_EQ(inst_op(p + 44), INST_END);
}

// SCAN of a constant is refused; of an unknown application it is an ABORT.
TEST_F(ScFiScan, ScanOfAConstantOrAnUnknownApplication) {
  uint8_t rec[kStmtRecSize];
  place(rec, 1, 10);
  std::memset(rec + kStmtTf, ' ', 5);
  std::memset(rec + kStmtOperands, ' ', kStmtOperandLen);
  put_le16(rec + kStmtOpcode, 66);
  std::string a = le16(0) + le16(2) + "TST" + pad22("CUST CITY"), b = le16(3) + le16(2) + "   " + pad22("ABC");
  std::memcpy(rec + kStmtOperands, a.data(), a.size());
  std::memcpy(rec + kStmtOperands + 30, b.data(), b.size());
  add_rec(rec);
  EXPECT_EQ(compile(), 0);
  EXPECT_EQ(reports(), (std::vector<ScReport>{{7, 102360, 10, 66}}));
  TearDown();
  SetUp();
  add(1, 10, "", "SCAN", {"TST", "CUST CITY", "", "ZZZ", "NAME"});
  ASSERT_EQ(compile(), 1) << first_msg();
  EXPECT_EQ(bytes(blk(1), 12), op(INST_ABORT) + le32(102260) + le32(0));
}

}  // namespace
