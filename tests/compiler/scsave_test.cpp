// STORE, RESTORE, PUSH, POP, UNPACK and IF DIFF: the code each statement
// compiles into, its errors, and the compiled code run by the interpreter
// on buffers the test owns (the module's IRA table points at them).
//
// Fields resolve through a resolver the test installs; files are declared
// through the process compiler's stand-in, which gives the CFI records the
// test sets; the fields of a file or group come from ELEMENT design records
// of TST 01.
#include <map>
#include <string>
#include <vector>

#include "compiler/internal/ibfld.h"
#include "compiler/internal/scref.h"
#include "compiler/internal/scsave.h"
#include "filemgr/descriptors.h"
#include "filemgr/layouts.h"
#include "foundation/conversions.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "interp/interp_testseam.h"
#include "formats/formats.h"
#include "interp/interp.h"
#include "rtlib/rtlib_testseam.h"
#include "support/interp_scripts.h"
#include "procrt/procrt.h"
#include "sc_fixture.h"
#include "support/dictfiles.h"
#include "rtlib/rtlib.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The resolver is a plain function pointer and cannot carry a pointer to the fixture, so fixture
// and resolver meet in this one static map. It outlives a test and has to be cleared by the next
// one.
std::map<std::string, Bytes>& save_fields_() {
  static std::map<std::string, Bytes> d;
  return d;
}

// Pads and cuts in one step: n blanks are appended and the first n characters kept. A longer name
// is shortened silently, so ORDERSXYZ padded to 8 would become ORDERSXY.
std::string save_pad(const std::string& s, size_t n) { return (s + std::string(n, ' ')).substr(0, n); }

// Takes application and name from the operand as one run of bytes, which works because they lie
// next to each other there. ZZZ plays the application that cannot be found (101910), and a missing
// key is an unknown field (102080).
int save_resolver(ScBlk* sc, const uint8_t* opnd, uint8_t* celem) {
  std::string key(reinterpret_cast<const char*>(opnd + OPND_AP), 3 + kOpndNameLen);
  if (key.compare(0, 3, "ZZZ") == 0) {
    sc->err_no = 101910;
    return 0;
  }
  auto it = save_fields_().find(key);
  if (it == save_fields_().end()) {
    sc->err_no = 102080;
    return 0;
  }
  std::memcpy(celem, it->second.data(), kCelemSize);
  return 1;
}

// Data-layout numbers and areas of the fixture.
constexpr uint32_t kOrdersArea = 2000001, kOthersArea = 2000002;
// These numbers are also the indexes of the run tests' IRA table, so two fields or handles must
// not share one.
constexpr uint32_t kOrdersRec = 50, kOrdersHdl = 51, kOthersRec = 52;
constexpr uint32_t kContentHdl = 60, kCompareHdl = 61;
// The order has to match the stack names in SetUp, since both are walked with the same index.
constexpr uint32_t kStackDln[4] = {30, 31, 32, 33};  // PRIVATE, SUBPROCESS, RELATED, DETACHED
constexpr uint16_t kOrdersLen = 64;
constexpr uint8_t kSaveLevel = 6;

// Fixture for compiling single statements. SetUp builds one consistent picture of files, fields
// and stacks, compile_one compiles a statement against it, and since reads back what was emitted.
class ScSave : public ScSession {
 protected:
  void SetUp() override {
    ScSession::SetUp();
    std::memcpy(pc.ap, "TST", 3);
    std::memcpy(pc.ver, "01", 2);
    sc.resolver = save_resolver;
    // The level is copied into the PUSH, POP and COMPARE instructions, and it also decides which
    // bits of the context the run tests read.
    sc.tf_level = kSaveLevel;
    auto& d = save_fields_();
    d.clear();
    // File ORDERS: NAME, LINES (3 occurrences), a group of both, AMOUNT.
    Bytes& name = field("NAME", kElemAlpha, 20, 1, 7, 0, "ORDERS");
    std::memcpy(name.data() + delem_off::label, save_pad("Customer name", 30).data(), 30);
    field("LINES", kElemAlpha, 12, 3, 8, 20, "ORDERS");
    field("AMOUNT", kElemPacked, 5, 1, 9, 56, "ORDERS");
    // Kind 2 marks a group and kind 3 its end. The length 56 is NAME's 20 plus 3 * 12 for LINES,
    // and tok_name holds the last member, LINES.
    field("ITEMS", kElemAlpha, 56, 1, 10, 0, "ORDERS")[delem_off::kind] = 2;
    std::memcpy(d["TST" + save_pad("ITEMS", 22)].data() + delem_off::tok_name, save_pad("LINES", 22).data(), 22);
    field("ITEMS-END", kElemAlpha, 1, 1, 11, 0, "ORDERS")[delem_off::kind] = 3;
    field("OTHER", kElemAlpha, 4, 1, 13, 0, "OTHERS");
    field("CODE", kElemAlpha, 2, 1, 15, 0, "LOOKUP");  // a file without a record area here
    // Work fields: MEMO shared with related processes, NOTE private.
    Bytes& memo = field("MEMO", kElemAlpha, 30, 1, 12, 0, "");
    // Marks MEMO as a work field, so PUSH takes its share category from the two codes below
    // instead of from a file. NOTE leaves those codes at zero and gets the private stack.
    memo[kDelemWork] = '1';
    memo[CELEM_KIND] = 2;
    memo[185] = '2';
    memo[186] = '1';
    Bytes& note = field("NOTE", kElemAlpha, 8, 1, 14, 0, "");
    note[kDelemWork] = '1';
    note[CELEM_KIND] = 2;
    const char* stacks[4] = {"ILF STACK PRIVATE", "ILF STACK SUBPROCESS", "ILF STACK RELATED", "ILF STACK DETACHED"};
    for (int i = 0; i < 4; ++i) field(stacks[i], kElemAlpha, 16, 1, kStackDln[i], 0, "", "0LA");

    // The category picks the stack in PUSH and POP: 6 leads to the related stack, 10 for OTHERS to
    // the detached one and 2 for LOOKUP to the subprocess one.
    cfi("TSTORDERS  ", kOrdersArea, kOrdersRec, kOrdersHdl, 6, kOrdersLen);
    cfi("TSTOTHERS  ", kOthersArea, kOthersRec, 0, 10, 32);
    record_area(kOrdersArea, kOrdersLen);
    record_area(kOthersArea, 32);
    cfi("TSTLOOKUP  ", 0, 0, 0, 2, 0);
    // The two lists are declared with nothing but a handle number, which is all that the list
    // instructions carry of them.
    cfi("0LACONTENT ", 0, 0, kContentHdl, 0, 0);
    cfi("0LACOMPARE ", 0, 0, kCompareHdl, 0, 0);
    // Makes ORDERS the principal file. A blank UNPACK operand stands for it, and the ORIGINAL
    // forms accept no other file.
    std::memcpy(pc.em + EM_PCF_AP, "TST", 3);
    std::memcpy(pc.em + EM_PCF_NAME, "ORDERS  ", 8);
    put_le16(pc.em + EM_PCF_RLEN, kOrdersLen);
    put_le32(pc.em + EM_PCF_DLN, kOrdersRec);
  }
  // Builds an element and stores it under its key, replacing one already there. The reference
  // returned points into the map and stays valid while more fields are added, because std::map
  // does not move its entries.
  Bytes& field(const std::string& name, uint8_t type, uint16_t len, uint16_t occurs, uint32_t dln, uint16_t offset,
               const std::string& file, const char* ap = "TST") {
    Bytes c(kCelemSize, 0);
    if (type == kElemPacked) {
      INIT_NUM_DELEM(c.data(), len, uint8_t(2 * len - 1));
      std::string mask = "-" + std::string(size_t(2 * len - 1), '9');
      std::memcpy(c.data() + delem_off::st_mask, mask.data(), mask.size());
    } else {
      INIT_ALP_DELEM(c.data(), len);
    }
    // Written after the initialiser, since types other than packed, such as the binary IB, pass
    // through the alphanumeric one.
    c[delem_off::type] = type;
    c[delem_off::kind] = 1;
    std::memcpy(c.data() + delem_off::name, save_pad(name, 22).data(), 22);
    put_le16(c.data() + delem_off::occurs, occurs);
    // Work fields and fields of other files get the area of ORDERS as well. That is why the PUSH
    // of MEMO, NOTE and CODE expects a save slot in kOrdersArea.
    put_le32(c.data() + delem_off::area, kOrdersArea);
    put_le16(c.data() + delem_off::offset, offset);
    std::memcpy(c.data() + delem_off::file, save_pad(file, 8).data(), 8);
    put_le32(c.data() + CELEM_DLN, dln);
    c[CELEM_KIND] = 1;
    std::memcpy(c.data() + CELEM_AP, ap, 3);
    Bytes& slot = save_fields_()[std::string(ap) + save_pad(name, 22)];
    slot = c;
    return slot;
  }
  // The record area's own data-layout entry, as declaring its file makes
  // it (save areas are views of it).
  void record_area(uint32_t area, uint32_t len) {
    uint8_t d[kDlfSize] = {};
    // An area number holds type and number together; quotient and remainder split it, so 2000001
    // becomes type 2, number 1.
    d[DLF_TYPE] = uint8_t(area / kAreaCodeDiv);
    std::memcpy(d + DLF_AP, "TST", 3);
    put_le32(d + DLF_ANO, area % kAreaCodeDiv);
    put_le32(d + DLF_LEN, len);
    d[DLF_OWNER] = 1;
    (void)add_dlf(&pc, d);
  }
  // A file declared to the module (application and name, 11 characters).
  void cfi(const std::string& key, uint32_t area, uint32_t rec, uint32_t hdl, uint8_t cat, uint16_t rlen) {
    Bytes c(kCfiSize, 0);
    // The key must have all 11 characters, with the name padded to eight, because both copies take
    // fixed lengths.
    std::memcpy(c.data() + CFI_AP, key.data(), 3);
    std::memcpy(c.data() + CFI_NAME, key.data() + 3, 8);
    put_le32(c.data() + CFI_REC_AREA, area);
    put_le32(c.data() + CFI_REC_DLN, rec);
    put_le32(c.data() + CFI_HDL_DLN, hdl);
    c[CFI_SHR_CAT] = cat;
    put_le16(c.data() + CFI_FDB + fdbfmt::kRlen, rlen);
    declare_file(c);
  }

  // A statement record: opcode, operand (application, name, occurrence)
  // and the kind byte after it.
  static Bytes stmt(uint16_t opcode, const std::string& ap, const std::string& name, uint8_t kind, uint16_t occ = 0,
                    uint16_t occ_kind = kOccNumber) {
    Bytes r(kStmtRecSize, 0);
    // The 10 given here comes back in the expected reports, and 5 is the entry point used when the
    // code is run.
    place(r.data(), 5, 10);
    put_le16(r.data() + kStmtOpcode, opcode);
    uint8_t* o = r.data() + kStmtOperands;
    std::memset(o, ' ', kStmtOperandLen);
    put_le16(o + OPND_OCC, occ);
    // Occurrence 0 means no occurrence here, whatever kind the caller passes, so a test of a loop
    // index needs its two characters in occ.
    put_le16(o + OPND_OCC_KIND, occ == 0 ? uint16_t(kOccNone) : occ_kind);
    std::memcpy(o + OPND_AP, save_pad(ap, 3).data(), 3);
    // Application and 23 characters of name fill the operand up to the kind byte behind it.
    std::memcpy(o + OPND_NAME, save_pad(name, 23).data(), 23);
    o[kOpndSize] = kind;
    return r;
  }
  int compile_one(uint16_t opcode, const std::string& ap, const std::string& name, uint8_t kind, uint16_t occ = 0,
                  uint16_t occ_kind = kOccNumber) {
    Bytes r = stmt(opcode, ap, name, kind, occ, occ_kind);
    // Set for each statement, since the record is local to this call and sc has to point at the
    // one being compiled.
    sc.stmt = r.data();
    uint16_t op = opcode;
    // 122 is UNPACK and 117 is IF DIFF; STORE 75, RESTORE 62, PUSH 120 and POP 121 share one
    // compiler, which tells them apart by the opcode in the record.
    return op == 122 ? cmpl_unpack(&sc, r.data()) : op == 117 ? cmpl_compare(&sc, r.data()) : cmpl_xxstore(&sc, r.data());
  }
  // The code emitted from `start` in block 1 on, the BNBs that close full
  // blocks left out.
  std::string since(uint16_t start) {
    // Joins the code from start in block 1 up to the current position. In each full block the
    // branch to the next one is searched backwards from the end, and what lies from it on is
    // dropped, so expected strings need not know where a block ended.
    std::string out;
    uint16_t off = start;
    // Blocks after the first are read from offset 0, which the loop step sets.
    for (uint16_t b = 1; b < sc.next_blk; ++b, off = 0) {
      std::string bnb = op(INST_BNB) + addr(uint16_t(b + 1), 0);
      uint32_t end = kInstBlockUsable;
      while (end > off && code(b, end, 8) != bnb) end -= 4;
      out += code(b, off, end - off);
    }
    return out + code(sc.next_blk, off, uint32_t(sc.next_off - off));
  }
  // Gives the data-layout number of a save copy, making the entry if there is none yet. The
  // statement compiled afterwards has to arrive at the same number.
  uint32_t save(uint32_t area, uint8_t kind, uint32_t off) { return pc_get_ira(&pc, "TST", area, kind, off); }
  uint32_t reports_of(uint32_t msg) {
    uint32_t n = 0;
    for (const ScReport& r : reports()) n += r.msg == msg ? 1 : 0;
    return n;
  }

  // Instruction strings.
  static std::string ira(int reg, uint32_t slot) { return op(uint16_t(INST_IRA_1 + 2 * (reg - 1))) + le32(slot); }
  static std::string move(uint16_t len) { return op(INST_MOVE_CHAR) + le16(len) + le16(0); }
  // The level, the length and a zero word come before the application and the name, which is
  // padded to 23 characters as in the operand.
  static std::string pushpop(uint16_t code, uint32_t level, uint16_t len, const std::string& ap, const std::string& name) {
    return op(code) + le32(level) + le16(len) + le32(0) + ap + save_pad(name, 23);
  }
};

// ---------------------------------------------------------------- STORE, RESTORE, PUSH, POP

TEST_F(ScSave, StoreRestorePushPopCode) {
  // Register 1 is the target and register 2 the source of the move, so STORE and RESTORE of the
  // same data differ in which register gets the field and which the copy. Kinds 1 and 3 use save
  // area 3, kinds 7 and 6 save area 2, and kinds 8 and 9 the original record.
  struct Case {
    const char* what;
    uint16_t op;
    const char* name;
    uint8_t kind;
    std::string code;  // built in the loop from the expected pieces
  };
  uint16_t start = sc.next_off;
  // Each case's expected code, by the pieces the design asks for.
  uint32_t amount3 = save(kOrdersArea, 3, 56), amount2 = save(kOrdersArea, 2, 56);
  uint32_t rec3 = save(kOrdersArea, 3, 0), rec2 = save(kOrdersArea, 2, 0);
  // The braced list is four characters, the first being the register to adjust. STORE ORIGINAL
  // adjusts its target, register 1, and RESTORE ORIGINAL its source, register 2. Both registers
  // are first loaded with the field itself.
  std::string adj1 = op(INST_ORIG_ADJ) + le32(kOrdersRec) + std::string{1, 0, 0, 0};
  std::string adj2 = op(INST_ORIG_ADJ) + le32(kOrdersRec) + std::string{2, 0, 0, 0};
  Case cases[] = {
      {"STORE FIELD", 75, "AMOUNT", 1, ira(2, 9) + ira(1, amount3) + move(5)},
      {"RESTORE FIELD", 62, "AMOUNT", 1, ira(1, 9) + ira(2, amount3) + move(5)},
      {"STORE DEFAULT FIELD", 75, "AMOUNT", 7, ira(2, 9) + ira(1, amount2) + move(5)},
      {"RESTORE ORIGINAL FIELD", 62, "AMOUNT", 8, ira(1, 9) + ira(2, 9) + adj2 + move(5)},
      {"STORE ORIGINAL FIELD", 75, "AMOUNT", 8, ira(2, 9) + ira(1, 9) + adj1 + move(5)},
      {"STORE RECORD", 75, "ORDERS", 3, ira(2, kOrdersRec) + ira(1, rec3) + move(kOrdersLen)},
      {"RESTORE DEFAULT RECORD", 62, "ORDERS", 6, ira(1, kOrdersRec) + ira(2, rec2) + move(kOrdersLen)},
      {"STORE ORIGINAL RECORD", 75, "ORDERS", 9,
       ira(2, kOrdersRec) + op(INST_ORIG_COPY) + le32(kOrdersLen) + le32(0) + std::string{2, 1, 0, 0}},
      {"RESTORE ORIGINAL RECORD", 62, "ORDERS", 9,
       ira(1, kOrdersRec) + op(INST_ORIG_COPY) + le32(kOrdersLen) + le32(0) + std::string{1, 0, 0, 0}},
      // PUSH and POP: register 3 holds the stack field of the data's share
      // category (ORDERS is shared with related processes: 6).
      {"PUSH FIELD of a related file", 120, "AMOUNT", 1,
       ira(2, 9) + ira(1, amount3) + ira(3, kStackDln[2]) + pushpop(INST_PUSH, kSaveLevel, 5, "TST", "AMOUNT")},
      {"POP FIELD of a related file", 121, "AMOUNT", 1,
       ira(1, 9) + ira(2, amount3) + ira(3, kStackDln[2]) + pushpop(INST_POP, kSaveLevel, 5, "TST", "AMOUNT")},
      {"PUSH RECORD of a related file", 120, "ORDERS", 3,
       ira(2, kOrdersRec) + ira(1, rec3) + ira(3, kStackDln[2]) + pushpop(INST_PUSH, kSaveLevel, kOrdersLen, "TST", "ORDERS")},
      {"PUSH RECORD of a detached file", 120, "OTHERS", 3,
       ira(2, kOthersRec) + ira(1, save(kOthersArea, 3, 0)) + ira(3, kStackDln[3]) +
           pushpop(INST_PUSH, kSaveLevel, 32, "TST", "OTHERS")},
  };
  // MEMO and NOTE are work fields with their own share codes (MEMO 2 and
  // 1: category 6, related; NOTE none: private); CODE's file LOOKUP is
  // shared with subprocesses (category 2).
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken anew for each case, because the statements are compiled one behind the other.
    start = sc.next_off;
    reports().clear();
    EXPECT_EQ(compile_one(c.op, "TST", c.name, c.kind), 1);
    EXPECT_EQ(reports(), std::vector<ScReport>{});
    EXPECT_EQ(since(start), c.code);
  }
  struct Work {
    const char* name;
    uint32_t dln, stack;
    uint16_t len;
  } works[] = {{"MEMO", 12, kStackDln[2], 30}, {"NOTE", 14, kStackDln[0], 8}, {"CODE", 15, kStackDln[1], 2}};
  // The same PUSH is compiled for three fields whose share category has different origins, and
  // only the field's number, stack slot, length and name change in the code.
  for (const Work& w : works) {
    SCOPED_TRACE(w.name);
    start = sc.next_off;
    EXPECT_EQ(compile_one(120, "TST", w.name, 1), 1);
    EXPECT_EQ(since(start), ira(2, w.dln) + ira(1, save(kOrdersArea, 3, 0)) + ira(3, w.stack) +
                                pushpop(INST_PUSH, kSaveLevel, w.len, "TST", w.name));
  }
}

// Statements that a program writes rather than the editor leave the
// occurrence of an operand without one as four blanks; they compile as the
// parser's "no occurrence" does.
TEST_F(ScSave, ABlankOccurrenceIsNoOccurrence) {
  struct Case {
    const char* what;
    uint16_t op;
    const char* name;
    uint8_t kind;
  } cases[] = {{"STORE FIELD", 75, "AMOUNT", 1},
               {"RESTORE FIELD", 62, "AMOUNT", 1},
               {"RESTORE DEFAULT FIELD", 62, "AMOUNT", 7},
               {"STORE RECORD", 75, "ORDERS", 3},
               {"RESTORE DEFAULT RECORD", 62, "ORDERS", 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint16_t start = sc.next_off;
    ASSERT_EQ(compile_one(c.op, "TST", c.name, c.kind), 1);
    std::string parsed = since(start);
    Bytes r = stmt(c.op, "TST", c.name, c.kind);
    // Four bytes cover the occurrence and its kind. Read as a number the blanks would be 0x2020,
    // occurrence 8224, so they have to be recognised before any range check.
    std::memset(r.data() + kStmtOperands + OPND_OCC, ' ', 4);
    sc.stmt = r.data();
    reports().clear();
    start = sc.next_off;
    EXPECT_EQ(cmpl_xxstore(&sc, r.data()), 1);
    EXPECT_EQ(reports(), std::vector<ScReport>{});
    EXPECT_EQ(since(start), parsed);
  }
}

// A statement that fails (or compiles into ABORT): its operand and kind,
// the message reported (0: none, it succeeds) and the code it leaves.
struct ErrorCase {
  const char* what;
  uint16_t op;
  const char* ap;
  const char* name;
  uint8_t kind;
  uint32_t msg;
  std::string code;
};

// Most failures leave no code. An original field of another file is refused after its first load,
// so ira(1, 13) stays behind, and an unknown application is a success that leaves an ABORT.
TEST_F(ScSave, StoreErrors) {
  ErrorCase cases[] = {
      {"kind 0", 75, "TST", "AMOUNT", 0, 102960, ""},
      {"kind 2", 62, "TST", "AMOUNT", 2, 102960, ""},
      {"kind 4", 120, "TST", "AMOUNT", 4, 102960, ""},
      {"kind 10", 121, "TST", "ORDERS", 10, 102960, ""},
      {"record without application", 75, "", "ORDERS", 3, 102270, ""},
      {"record name of nine characters", 75, "TST", "ORDERSXYZ", 3, 102440, ""},
      {"blank record name", 62, "TST", "", 6, 102440, ""},
      {"file that cannot be declared", 75, "TST", "NOFILE", 3, 102440, ""},
      {"original record of another file", 75, "TST", "OTHERS", 9, 102640, ""},
      {"original field of another file", 62, "TST", "OTHER", 8, 102640, ira(1, 13)},
      {"unknown field", 75, "TST", "NOPE", 1, 102080, ""},
      {"record of an unknown application", 75, "ZZZ", "ORDERS", 3, 0, op(INST_ABORT) + le32(101910) + le32(0)},
      {"field of an unknown application", 120, "ZZZ", "AMOUNT", 1, 0, op(INST_ABORT) + le32(101910) + le32(0)},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    reports().clear();
    uint16_t start = sc.next_off;
    EXPECT_EQ(compile_one(c.op, c.ap, c.name, c.kind), c.msg == 0 ? 1 : 0);
    if (c.msg == 0)
      EXPECT_EQ(reports(), std::vector<ScReport>{});
    else
      EXPECT_EQ(reports(), (std::vector<ScReport>{{7, c.msg, 10, c.op}}));
    EXPECT_EQ(since(start), c.code);
  }
}

// A statement whose error number is kScSilent on entry fails without a
// report.
TEST_F(ScSave, SilentFailuresAreNotReported) {
  struct Case {
    uint16_t op;
    const char* name;
    uint8_t kind;
  } cases[] = {{75, "AMOUNT", 2}, {62, "NOPE", 1}, {120, "ORDERSXYZ", 3}, {117, "NAME", 3}, {122, "NOPE", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    reports().clear();
    // Set before each statement because it is an input as well as a result: the compiler has to
    // see it on entry and must not replace it with the number of the failure it finds.
    sc.err_no = kScSilent;
    EXPECT_EQ(compile_one(c.op, "TST", c.name, c.kind), 0);
    EXPECT_EQ(reports(), std::vector<ScReport>{});
    EXPECT_EQ(sc.err_no, kScSilent);
  }
}

// The operand layouts the statement parser gives these statements: the
// operand at 88 and the kind byte at 118.
TEST_F(ScSave, ParserPutsOperandAndKindWhereTheCompilersReadThem) {
  // Each line is laid out from its operands and then parsed back, so the bytes checked are the
  // parser's and not those stmt builds by hand. The kind numbers depend on the verb: DEFAULT is 1
  // for IF DIFF, whereas FIELD is 1 for STORE.
  struct Case {
    const char* verb;
    std::vector<std::string> operands;
    uint16_t op;
    int kind;  // -1: none
  } cases[] = {
      {"STORE", {"TST", "AMOUNT", "", "FIELD"}, 75, 1},
      {"RESTORE", {"TST", "ORDERS", "", "DEFAULT RECORD"}, 62, 6},
      {"PUSH", {"TST", "AMOUNT", "", "ORIGINAL FIELD"}, 120, 8},
      {"POP", {"TST", "ORDERS", "", "ORIGINAL RECORD"}, 121, 9},
      {"IF DIFF", {"TST", "ORDERS", "", "ORIGINAL"}, 117, 2},
      {"IF DIFF", {"TST", "AMOUNT", "", "DEFAULT"}, 117, 1},
      {"UNPACK", {"TST", "LINES", "2"}, 122, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verb);
    uint8_t rec[kStmtRecSize];
    place(rec, 5, 10);
    std::string line;
    SeParseErr err;
    ASSERT_EQ(se_layout_line("", c.verb, c.operands, &line, &err), 1) << err.column;
    ASSERT_EQ(se_parse_line(line.data(), line.size(), rec, &err), 1) << line << " msg " << err.msg;
    EXPECT_EQ(get_le16(rec + kStmtOpcode), c.op);
    const uint8_t* o = rec + kStmtOperands;
    EXPECT_EQ(bytes(o + OPND_AP, 3), "TST");
    EXPECT_EQ(bytes(o + OPND_NAME, 22), save_pad(c.operands[1], 22));
    if (c.kind >= 0) {
      EXPECT_EQ(int(o[kOpndSize]), c.kind);
    }
    if (c.op == 122) {
      EXPECT_EQ(get_le16(o + OPND_OCC), 2);
      EXPECT_EQ(get_le16(o + OPND_OCC_KIND), kOccNumber);
    }
  }
}

// ---------------------------------------------------------------- UNPACK and IF DIFF

class ScList : public ScSave {
 protected:
  void SetUp() override {
    ScSave::SetUp();
    // The ELEMENT records of file ORDERS in key-2 order: NAME, the group
    // ITEMS (NAME is before it; LINES is its last member), LINES, its end,
    // AMOUNT.
    design(dict_entries_text("TST", "01", 95, {"ELEMENT"}));
    // The records repeat the lengths, occurrences and offsets given to field() in ScSave::SetUp. A
    // field changed in one place has to be changed in the other, or the expected instructions no
    // longer describe one layout.
    design(
        "file ELEMENT TST 01\n"
        "element TST 01 NAME file=ORDERS seq=1 len=20\n"
        "element TST 01 ITEMS file=ORDERS seq=2 kind=2 len=56 28=LINES\n"
        "element TST 01 LINES file=ORDERS seq=3 len=12 occ=3 offset=20\n"
        "element TST 01 ITEMS-END file=ORDERS seq=4 kind=3\n"
        "element TST 01 AMOUNT file=ORDERS seq=5 len=5 offset=56\n"
        "element TST 01 OTHER file=OTHERS seq=1 len=4\n");
  }
  // The label of a field, its description in the lists.
  static std::string label(const std::string& name) {
    return bytes(save_fields_()["TST" + save_pad(name, 22)].data() + delem_off::label, 30);
  }
  // The conversion block a field's list instruction carries.
  Bytes cnv_of(const std::string& name, uint16_t stmt_op, uint16_t limit) {
    // Built with the same routine as the compiler's block and the same opcode, after which the
    // text length is limited to the list's column: kFldUnpackTextLen for UNPACK and
    // kFldChangeTextLen for IF DIFF.
    Bytes cnv(kCnvSize, 0);
    EXPECT_EQ(ib_celem_to_cnv(&sc, save_fields_()["TST" + save_pad(name, 22)].data(), cnv.data(), "TST", stmt_op), 1);
    put_le16(cnv.data() + cnv_off::ext_len, limit);
    return cnv;
  }
  std::string unpack(const std::string& name, uint16_t occ, uint16_t offset) {
    const Bytes& c = save_fields_()["TST" + save_pad(name, 22)];
    Bytes cnv = cnv_of(name, 122, kFldUnpackTextLen);
    // The instruction holds everything the list entry needs, so name, label and offset are fixed
    // at compile time and only the value comes from register 1.
    return op(INST_UNPACK_FLD) + le32(kContentHdl) + bytes(cnv.data(), kCnvSize) + save_pad(name, 22) + label(name) +
           le16(occ) + le16(0) + le32(get_le32(c.data() + CELEM_NULL)) + std::string{char(c[CELEM_KIND]), 0} +
           le16(offset);
  }
  std::string compare(const std::string& name, uint16_t len, uint16_t occ, uint16_t offset) {
    Bytes cnv = cnv_of(name, 117, kFldChangeTextLen);
    // The parts differ in order from INST_UNPACK_FLD: the level comes first, because the
    // comparison sets a T/F value, and the conversion block follows the label.
    return op(INST_COMPARE_FLD) + le32(kSaveLevel) + le32(kCompareHdl) + le32(len) + save_pad(name, 22) + label(name) +
           bytes(cnv.data(), kCnvSize) + le16(occ) + le16(offset);
  }
  static std::string occ_load(int reg, uint32_t slot, uint16_t size, uint16_t occ) {
    // The first occurrence is at the field's own address and needs no step, so it takes the plain
    // load.
    if (occ <= 1) return ira(reg, slot);
    return op(uint16_t(INST_IRA_OCC_1 + 2 * (reg - 1))) + le32(slot) + le32(size) + le16(occ) + le16(0);
  }
  // UNPACK and IF DIFF begin with the same instruction and differ in the list handle it is given.
  static std::string start(uint32_t list) { return op(INST_COMPARE_START) + le32(kSaveLevel) + le32(list); }
};

// ORDERS is not a field the resolver knows, so the name is taken as a file. The group ITEMS and
// its end give no entries of their own, which leaves NAME, three LINES and AMOUNT in sequence
// order.
TEST_F(ScList, UnpackOfAFileTakesEveryOccurrenceOfItsPlainFields) {
  EXPECT_EQ(compile_one(122, "TST", "ORDERS", 0), 1) << first_msg();
  std::string want = start(kContentHdl) + ira(1, 7) + unpack("NAME", 1, 0);
  for (uint16_t occ = 1; occ <= 3; ++occ) want += occ_load(1, 8, 12, occ) + unpack("LINES", occ, 20);
  want += ira(1, 9) + unpack("AMOUNT", 1, 56);
  EXPECT_EQ(since(0), want);
  EXPECT_EQ(reports(), std::vector<ScReport>{});
}

TEST_F(ScList, BlankOperandIsThePrincipalFileAndAGroupEndsAtItsLastMember) {
  EXPECT_EQ(compile_one(122, "", "", 0), 1);
  // The code of the principal file is only checked for success; the comparison starts behind it,
  // with the group.
  uint16_t file_end = sc.next_off;
  EXPECT_EQ(compile_one(122, "TST", "ITEMS", 0), 1);
  // ITEMS covers NAME by its length, yet the list holds LINES alone: it starts after the group's
  // own record and stops at the member named in it.
  std::string want = start(kContentHdl);
  for (uint16_t occ = 1; occ <= 3; ++occ) want += occ_load(1, 8, 12, occ) + unpack("LINES", occ, 20);
  EXPECT_EQ(since(file_end), want);
  EXPECT_EQ(reports(), std::vector<ScReport>{});
}

TEST_F(ScList, ASingleFieldIsLoadedAtTheOccurrenceItsOperandNames) {
  field("IB", kElemBinary, 4, 1, 20, 0, "", "0LA");
  uint16_t index = uint16_t('I' | 'B' << 8);
  EXPECT_EQ(compile_one(122, "TST", "LINES", 0, index, kOccIndex), 1);
  // The bound 3 is the number of LINES, followed by register 1 and a zero byte. The list entry
  // says occurrence 1, as the index has no value yet when the statement is compiled.
  EXPECT_EQ(since(0), start(kContentHdl) + ira(1, 8) + op(INST_OCC_BIN) + le32(20) + le32(12) + le16(3) +
                          std::string(1, char(1)) + std::string(1, char(0)) + unpack("LINES", 1, 20));
  uint16_t two = sc.next_off;
  EXPECT_EQ(compile_one(122, "TST", "LINES", 0, 2), 1);
  EXPECT_EQ(since(two), start(kContentHdl) + occ_load(1, 8, 12, 2) + unpack("LINES", 2, 20));
  uint16_t from = sc.next_off;
  EXPECT_EQ(compile_one(117, "TST", "LINES", 0, 3), 1);
  // Both sides are moved to occurrence 3: register 1 in the record and register 2 in save area 3,
  // where LINES has the same offset 20.
  EXPECT_EQ(since(from), start(kCompareHdl) + occ_load(1, 8, 12, 3) + op(INST_IRA_OCC_2) +
                             le32(save(kOrdersArea, 3, 20)) + le32(12) + le16(3) + le16(0) + compare("LINES", 12, 3, 20));
  EXPECT_EQ(reports(), std::vector<ScReport>{});
}

// Register 1 holds the field in each case, and the kind picks what register 2 points to: save area
// 3, save area 2, or the field's place in the original record. The last is reached by loading the
// field and letting INST_ORIG_ADJ shift the register.
TEST_F(ScList, IfDiffLoadsTheCopyItsKindNames) {
  uint32_t name3 = save(kOrdersArea, 3, 0), name2 = save(kOrdersArea, 2, 0);
  struct Case {
    uint8_t kind;
    std::string copy;
  } cases[] = {
      {0, ira(2, name3)},
      {1, ira(2, name2)},
      {2, ira(2, 7) + op(INST_ORIG_ADJ) + le32(kOrdersRec) + std::string{2, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    uint16_t from = sc.next_off;
    EXPECT_EQ(compile_one(117, "TST", "NAME", c.kind), 1);
    EXPECT_EQ(since(from), start(kCompareHdl) + ira(1, 7) + c.copy + compare("NAME", 20, 1, 0));
  }
  EXPECT_EQ(reports(), std::vector<ScReport>{});
}

// The expected code is empty in each case, so the checks come before INST_COMPARE_START. A refused
// statement therefore leaves no instruction that would clear a list.
TEST_F(ScList, Errors) {
  ErrorCase cases[] = {
      {"IF DIFF of kind 3", 117, "TST", "NAME", 3, 102280, ""},
      {"UNPACK of a constant", 122, "", "12", 0, 102360, ""},
      {"IF DIFF of a constant", 117, "", "12", 0, 102360, ""},
      {"UNPACK of a group's end", 122, "TST", "ITEMS-END", 0, 102280, ""},
      {"IF DIFF ORIGINAL of another file", 117, "TST", "OTHER", 2, 102640, ""},
      {"IF DIFF ORIGINAL of another file by name", 117, "TST", "OTHERS", 2, 102640, ""},
      {"UNPACK of an unknown name", 122, "TST", "NO SUCH FIELD", 0, 102080, ""},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    reports().clear();
    uint16_t from = sc.next_off;
    EXPECT_EQ(compile_one(c.op, c.ap, c.name, c.kind), 0);
    EXPECT_EQ(reports(), (std::vector<ScReport>{{7, c.msg, 10, c.op}}));
    EXPECT_EQ(since(from), c.code);
  }
}

// ---------------------------------------------------------------- compiled code run

// The compiled code run by the interpreter: the module's IRA table points
// at buffers of the test.
class ScSaveRun : public ScList {
 protected:
  void SetUp() override {
    ScList::SetUp();
    ii_reset_for_tests();
    rtinit_reset_for_tests();
    slots.assign(100, nullptr);
    std::memset(&module, 0, sizeof module);
    module.inst_arb = sc.inst_arb;
    module.ira = slots.data();
    // The count is the highest usable index, 99, not the size of the table.
    module.ira_count = uint32_t(slots.size() - 1);
    pcb.module = &module;
    // The slots below keep raw pointers into these buffers, so they may be refilled at the same
    // length but must not grow.
    rec.assign(kOrdersLen, ' ');
    save3.assign(kOrdersLen, ' ');
    before.assign(kOrdersLen, ' ');
    pcb.before_img = before.data();
    slots[kOrdersRec] = rec.data();
    slots[7] = rec.data();        // NAME at 0
    slots[8] = rec.data() + 20;   // LINES at 20
    slots[9] = rec.data() + 56;   // AMOUNT at 56
    // Asking for the numbers here also creates the entries, and the statements compiled later find
    // them again. Of save area 3 only the offsets 0 and 56 have slots: 0 serves the record and
    // NAME, 56 serves AMOUNT.
    slots[save(kOrdersArea, 3, 0)] = save3.data();
    slots[save(kOrdersArea, 3, 56)] = save3.data() + 56;
    // The four stack fields share one list, so the category chosen by the compiler does not change
    // where a value is pushed in these tests.
    for (uint32_t s : kStackDln) slots[s] = reinterpret_cast<uint8_t*>(&shared_list);
    slots[kContentHdl] = reinterpret_cast<uint8_t*>(&content_fa);
    slots[kCompareHdl] = reinterpret_cast<uint8_t*>(&compare_fa);
  }
  void TearDown() override {
    // The push test changes the switches, which are global, so they go back to the values other
    // tests expect before the interpreter is reset.
    ii_set_switches_for_tests(IiSwitches{false, false, true});
    ii_reset_for_tests();
    rtinit_reset_for_tests();
    ScList::TearDown();
  }
  // Compiles a statement followed by END; its address.
  InstAddr compiled(uint16_t opcode, const std::string& ap, const std::string& name, uint8_t kind) {
    // The address is taken before compiling, since next_blk and next_off move on with each
    // instruction. INST_END closes the piece, so running one statement does not continue into the
    // next one compiled.
    InstAddr a{sc.next_blk, sc.next_off};
    EXPECT_EQ(compile_one(opcode, ap, name, kind), 1);
    bld_end(&sc, INST_END);
    EXPECT_EQ(reports(), std::vector<ScReport>{});
    return a;
  }
  // Runs the code at a (with the process pcb); the context stays.
  uint32_t run(InstAddr a, PCB* p = nullptr) {
    IiExecBlock b{};
    b.pcb = p != nullptr ? p : &pcb;
    b.blk = a.block;
    b.off = a.offset;
    b.ep = 5;
    b.inst_arb = sc.inst_arb;
    // A fresh context removes the T/F bits of the previous run. It is a member so that level_bits
    // can read the result after the run has ended.
    ctx = IiCtx{};
    // MARK passes on a single pointer, so block and context travel together.
    IiExecPair pair{&b, &ctx};
    uint32_t r = MARK(MARK_EVENT, ii_exec_mark, &pair, ut_cleanup);
    // A run that ends abnormally is reported here with the interpreter's text, and the caller
    // still gets the code to stop on.
    if (r != INVOC_OK) ADD_FAILURE() << "run ended " << r << ": " << ut_dbg;
    return r;
  }
  // The T/F value at the statements' level (two bits from level - 2).
  uint32_t level_bits() const { return (ctx.tf_msk >> (kSaveLevel - 2)) & 3u; }
  // An indexed memory file (records of `len` bytes, keys as kivo-mkdata
  // writes them), the list of a file area.
  ARB* list_file(PiFileArea* fa, uint16_t len, const char* keys, const char* code) {
    // Creates the list as an indexed memory file and hangs it into the file area. The slot points
    // at that area, so the compiled code finds the list without a change to the table.
    FDB f;
    KDB kdb[2];
    SDB sdb[4];
    int n = fm_parse_keys(keys, kdb, 2, sdb, 4, 0, ' ');
    INIT_FDB(&f, FI_KIND_MEM, len, 0, kdb, uint8_t(n));
    INIT_UNIQUE_PATH(&f, "TS", code, PATH_TYPE_DATA);
    EXPECT_EQ(FM_CREATE(&f, com->com_gbl_scope, 0, 0x883, 15, 15), 1) << f.fdb_stat;
    // The ARB exists only once the create call has succeeded, so it is read from the FDB
    // afterwards.
    fa->arb = f.fdb_arb;
    return f.fdb_arb;
  }
  // The records of a list in order.
  static std::vector<Bytes> records(ARB* arb, uint16_t len) {
    std::vector<Bytes> out;
    Bytes buf(len);
    // Reads go into buf, so each record is copied out before the next read overwrites it.
    arb->arb_rec = buf.data();
    arb->arb_rlen = len;
    arb->arb_key_no = 0;
    arb->arb_partial = nullptr;
    arb->arb_mod = ARB_FIRST;
    // An empty list has no first record to start at, and the result is then an empty vector.
    if (!fm_start(arb)) return out;
    arb->arb_mod = 0;
    while (fm_rdnxt(arb)) {
      out.push_back(buf);
      arb->arb_mod = 0;
    }
    return out;
  }

  PlModule module;
  std::vector<uint8_t*> slots;
  Bytes rec, save3, before;
  IiStackList shared_list{};
  PiFileArea content_fa{}, compare_fa{};
  IiCtx ctx{};
};

TEST_F(ScSaveRun, StoreAndRestoreRoundTripOfAFieldAndARecord) {
  // All four statements are compiled before the first run, so the same code is run on changing
  // buffer contents.
  InstAddr store_f = compiled(75, "TST", "AMOUNT", 1), restore_f = compiled(62, "TST", "AMOUNT", 1);
  InstAddr store_r = compiled(75, "TST", "ORDERS", 3), restore_r = compiled(62, "TST", "ORDERS", 3);
  std::memcpy(rec.data() + 56, "\x12\x34\x56\x78\x9C", 5);
  ASSERT_EQ(run(store_f), INVOC_OK);
  EXPECT_EQ(bytes(save3.data() + 56, 5), "\x12\x34\x56\x78\x9C");
  // The 56 bytes before AMOUNT are still blank, which shows that the move started at the field's
  // offset and not at the record's.
  EXPECT_EQ(bytes(save3.data(), 56), std::string(56, ' '));  // only the field
  std::memcpy(rec.data() + 56, "\x00\x00\x00\x00\x0C", 5);
  ASSERT_EQ(run(restore_f), INVOC_OK);
  EXPECT_EQ(bytes(rec.data() + 56, 5), "\x12\x34\x56\x78\x9C");

  // 8 + 48 + 5 + 3 characters make the full 64, so the last 3 bytes, which belong to no field, are
  // checked as well.
  std::string whole = std::string("ORDER 17") + std::string(48, '.') + "\x01\x02\x03\x04\x0C" + "xyz";
  std::memcpy(rec.data(), whole.data(), kOrdersLen);
  ASSERT_EQ(run(store_r), INVOC_OK);
  // Refilling at the same length keeps the vector's storage, so the slots still point at the
  // record.
  rec.assign(kOrdersLen, '#');
  ASSERT_EQ(run(restore_r), INVOC_OK);
  EXPECT_EQ(bytes(rec.data(), kOrdersLen), whole);
}

TEST_F(ScSaveRun, PushAndPopThroughTheCompiledStackField) {
  InstAddr push = compiled(120, "TST", "AMOUNT", 1), pop = compiled(121, "TST", "AMOUNT", 1);
  // The copy stands for a second process. Without its own stack pointer cleared it would share the
  // first one's stacks even when sharing is switched off.
  PCB other = pcb;
  other.push_stacks = nullptr;
  struct Case {
    const char* what;
    bool shared;
    bool other_pops;
    bool found;
  } cases[] = {
      {"the same process", false, false, true},
      {"another process, own stacks", false, true, false},
      {"another process, shared stacks", true, true, true},
  };
  // Each case pushes 42, overwrites the field with 999999999 and pops. A successful pop brings 42
  // back, while one that finds nothing leaves the overwritten value and sets the T/F value to
  // false.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ii_set_switches_for_tests(IiSwitches{c.shared, false, true});
    std::memcpy(rec.data() + 56, "\x00\x00\x00\x04\x2C", 5);
    ASSERT_EQ(run(push), INVOC_OK);
    std::memcpy(rec.data() + 56, "\x99\x99\x99\x99\x9C", 5);
    ASSERT_EQ(run(pop, c.other_pops ? &other : &pcb), INVOC_OK);
    EXPECT_EQ(level_bits(), c.found ? TF_TRUE : TF_FALSE);
    EXPECT_EQ(bytes(rec.data() + 56, 5), c.found ? std::string("\x00\x00\x00\x04\x2C", 5) : "\x99\x99\x99\x99\x9C");
    // An empty stack: false, the field as it was.
    if (c.found) {
      ASSERT_EQ(run(pop, c.other_pops ? &other : &pcb), INVOC_OK);
      EXPECT_EQ(level_bits(), TF_FALSE);
      EXPECT_EQ(bytes(rec.data() + 56, 5), std::string("\x00\x00\x00\x04\x2C", 5));
    } else {
      // Takes the value left by the first process off its stack, which proves it was kept and lets
      // the next case start with empty stacks.
      ASSERT_EQ(run(pop, &pcb), INVOC_OK);  // the value waits on the pusher's stack
      EXPECT_EQ(level_bits(), TF_TRUE);
    }
  }
}

TEST_F(ScSaveRun, UnpackWritesEveryOccurrenceAsText) {
  // The key is the 22 characters of the name and then the occurrence as two binary bytes, so three
  // LINES can stand side by side and come back in order.
  ARB* content = list_file(&content_fa, kFldUnpackRecSize, "0:22 22:2b", "UN");
  InstAddr a = compiled(122, "TST", "LINES", 0);  // one occurrence named: the first
  InstAddr all = compiled(122, "TST", "ORDERS", 0);
  std::memcpy(rec.data(), "ACME                ", 20);
  std::memcpy(rec.data() + 20, "first line  second line third line  ", 36);
  // The digits are 000001234 and the sign D is negative, which gives the text -1234 without
  // leading zeros.
  std::memcpy(rec.data() + 56, "\x00\x00\x01\x23\x4D", 5);
  ASSERT_EQ(run(a), INVOC_OK);
  EXPECT_EQ(records(content, kFldUnpackRecSize).size(), 1u);
  ASSERT_EQ(run(all), INVOC_OK);  // COMPARE_START empties the list first
  std::vector<Bytes> got = records(content, kFldUnpackRecSize);
  // One NAME, three LINES and one AMOUNT make five. The single entry of the first run is gone,
  // otherwise its key would have met the first LINES again.
  ASSERT_EQ(got.size(), 5u);
  struct Want {
    const char* name;
    uint16_t occ, offset;
    std::string text;
  } want[] = {{"AMOUNT", 1, 56, "-1234"},  // in the order of the list's key: name, occurrence
              {"LINES", 1, 20, "first line"},
              {"LINES", 2, 20, "second line"},
              {"LINES", 3, 20, "third line"},
              {"NAME", 1, 0, "ACME"}};
  // The text is checked in two parts, the value with its padding in the first 40 characters and
  // plain blanks in the rest of the column.
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const uint8_t* r = got[i].data();
    EXPECT_EQ(bytes(r + FLD_UNP_NAME, 22), save_pad(want[i].name, 22));
    EXPECT_EQ(get_le16(r + FLD_UNP_OCC), want[i].occ);
    EXPECT_EQ(get_le16(r + FLD_UNP_OFFSET), want[i].offset);
    EXPECT_EQ(bytes(r + FLD_UNP_TEXT, 40), save_pad(want[i].text, 40));
    EXPECT_TRUE(ut_is_blank(r + FLD_UNP_TEXT + 40, kFldUnpackTextLen - 40));
  }
}

TEST_F(ScSaveRun, IfDiffRecordsOneChangedFieldAndIsFalseWithoutChanges) {
  ARB* changes = list_file(&compare_fa, kFldChangeRecSize, "0:22", "CH");
  InstAddr a = compiled(117, "TST", "NAME", 0);
  // Record and saved copy start out equal, so the first run covers the case without changes: false
  // and no entry.
  std::memcpy(rec.data(), "ACME                ", 20);
  std::memcpy(save3.data(), "ACME                ", 20);
  ASSERT_EQ(run(a), INVOC_OK);
  EXPECT_EQ(level_bits(), TF_FALSE);
  EXPECT_EQ(records(changes, kFldChangeRecSize).size(), 0u);

  // Only the record changes; the saved copy keeps ACME, and the two texts in the entry can then be
  // told apart.
  std::memcpy(rec.data(), "ACME LTD            ", 20);
  ASSERT_EQ(run(a), INVOC_OK);
  EXPECT_EQ(level_bits(), TF_TRUE);
  std::vector<Bytes> got = records(changes, kFldChangeRecSize);
  ASSERT_EQ(got.size(), 1u);
  const uint8_t* r = got[0].data();
  EXPECT_EQ(bytes(r + FLD_CHG_NAME, 22), save_pad("NAME", 22));
  EXPECT_EQ(bytes(r + FLD_CHG_DESC, 30), save_pad("Customer name", 30));
  // FLD_CHG_OLD holds the text from register 1, the record's present value, and FLD_CHG_NEW the
  // one from register 2, the saved copy. Read by their names alone the two would be taken the
  // other way round.
  EXPECT_EQ(bytes(r + FLD_CHG_OLD, kFldChangeTextLen), save_pad("ACME LTD", kFldChangeTextLen));
  EXPECT_EQ(bytes(r + FLD_CHG_NEW, kFldChangeTextLen), save_pad("ACME", kFldChangeTextLen));
  EXPECT_EQ(get_le16(r + FLD_CHG_OCC), 1);
  EXPECT_EQ(get_le16(r + FLD_CHG_OFFSET), 0);

  // The next run starts from an empty list again.
  std::memcpy(save3.data(), "ACME LTD            ", 20);
  ASSERT_EQ(run(a), INVOC_OK);
  EXPECT_EQ(level_bits(), TF_FALSE);
  EXPECT_EQ(records(changes, kFldChangeRecSize).size(), 0u);
}

}  // namespace
