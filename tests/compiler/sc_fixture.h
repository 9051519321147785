// Statements of one owner compiled by the statement compile driver: a
// prepared module of TST 01 (pc_fixture.h), a STMT memory file the tests
// fill with statements parsed by the editors' parser, and an error callback
// that records every report.
#pragma once

#include <string>
#include <vector>

#include "compiler/compiler_testseam.h"
#include "compiler/internal/sccmpl.h"
#include "formats/design.h"
#include "filemgr/filemgr.h"
#include "foundation/codes.h"
#include "pc_fixture.h"

// One report of the error callback.
struct ScReport {
  int kind;
  uint32_t msg;
  uint32_t seq;
  uint16_t op;
  bool operator==(const ScReport&) const = default;
};
inline std::ostream& operator<<(std::ostream& o, const ScReport& r) {
  return o << "{kind " << r.kind << " msg " << r.msg << " seq " << r.seq << " op " << r.op << "}";
}

class ScSession : public PcSession {
 protected:
  void SetUp() override {
    PcSession::SetUp();
    ASSERT_EQ(pc_prep(&pc), 1);
    ASSERT_EQ(sc_init(), 1);
    reports().clear();
    FDB f;
    INIT_TSTMT_FDB(&f, kdb, sdb);
    ASSERT_EQ(FM_CREATE(&f, com->com_gbl_scope, 0, 0x883, 15, 15), 1) << f.fdb_stat;
    stmts = f.fdb_arb;
    std::memset(&sc, 0, sizeof sc);
    sc.pc = &pc;
    sc.pcb = &pcb;
    ASSERT_EQ(sc_init_context(&sc), 1);
    put_le32(pc.em + em_handle_off(EMS_INST), fm_arb_handles.put(sc.inst_arb));
    sc.err_fn = record;
    sc.stmt_arb = stmts;
  }
  void TearDown() override {
    for (int op = 0; op < kScVerbCount; ++op) sc_cmpl_fn_for_tests(op, nullptr);
    PcSession::TearDown();
  }

  // A file already declared to the module: its CFI record (application
  // and name at CFI_AP and CFI_NAME) in the module's CFI sub-file, where
  // pc_fi finds it before reading any design.
  void declare_file(std::vector<uint8_t> cfi) {
    ASSERT_EQ(cfi.size(), size_t(kCfiSize));
    ASSERT_EQ(emrec_put(pc.sub[PCS_CFI], cfi.data(), kCfiSize), 1);
  }

  static std::vector<ScReport>& reports() {
    static std::vector<ScReport> r;
    return r;
  }
  static int record(PcBlk*, int kind, const uint8_t* stmt, uint32_t msg, uint32_t, uint32_t) {
    reports().push_back({kind, msg, get_le32(stmt + kStmtSeq), get_le16(stmt + kStmtOpcode)});
    return 1;
  }

  // The owner (process ORDERS, type 1) and place of a statement record.
  static void place(uint8_t* rec, uint8_t ep, uint32_t seq) {
    SeStmtOwner owner;
    owner.type = PT_MENU;
    owner.name = "ORDERS";
    owner.ep = ep;
    owner.seq = seq;
    se_stmt_init(rec, owner);
  }
  // A statement of process ORDERS at event point ep, parsed from
  // its T/F columns, verb and operand texts.
  void add(uint8_t ep, uint32_t seq, const std::string& tf, const std::string& verb,
           const std::vector<std::string>& operands = {}) {
    uint8_t rec[kStmtRecSize];
    place(rec, ep, seq);
    std::string line;
    SeParseErr err;
    ASSERT_EQ(se_layout_line(tf, verb, operands, &line, &err), 1) << verb << " column " << err.column;
    ASSERT_EQ(se_parse_line(line.data(), line.size(), rec, &err), 1) << line << " msg " << err.msg;
    add_rec(rec);
  }
  // A statement built by hand: owner and place as add's, the opcode, blank
  // operands.
  void add_op(uint8_t ep, uint32_t seq, const std::string& tf, uint16_t opcode) {
    uint8_t rec[kStmtRecSize];
    place(rec, ep, seq);
    std::memcpy(rec + kStmtTf, (tf + "     ").data(), 5);
    put_le16(rec + kStmtOpcode, opcode);
    add_rec(rec);
  }
  // A statement record as given.
  void add_rec(uint8_t* rec) { write_rec(stmts, rec, kStmtRecSize); }
  // Writes a record of len bytes.
  static void write_rec(ARB* arb, uint8_t* rec, uint16_t len) {
    arb->arb_rec = rec;
    arb->arb_rlen = arb->arb_cur_len = len;
    arb->arb_mod = 0;
    ASSERT_EQ(fm_write(arb), 1) << arb->arb_stat;
  }
  // Positions the statement handle on its first record.
  void first() {
    stmts->arb_rec = cur;
    stmts->arb_rlen = kStmtRecSize;
    stmts->arb_key_no = 0;
    stmts->arb_partial = nullptr;
    stmts->arb_mod = ARB_FIRST;
    EXPECT_EQ(fm_start(stmts), 1);
    stmts->arb_mod = 0;
    EXPECT_EQ(fm_rdnxt(stmts), 1);
  }
  // Compiles the owner from its first statement.
  int compile() {
    first();
    return sc_cmpl(&sc, nullptr);
  }
  // Compiles the statements added; the numbers of the messages reported,
  // of statement `seq` only unless it is 0.
  std::vector<uint32_t> compile_msgs(uint32_t seq = 0) {
    compile();
    std::vector<uint32_t> msgs;
    for (const ScReport& r : reports())
      if (seq == 0 || r.seq == seq) msgs.push_back(r.msg);
    return msgs;
  }
  // One statement at event point 1, sequence 10, parsed from its verb and
  // operand texts, compiled: the numbers of the messages reported.
  std::vector<uint32_t> compile_one(const std::string& verb, const std::vector<std::string>& operands) {
    add(1, 10, "", verb, operands);
    return compile_msgs();
  }
  // The first message reported, 0 when none: what a failed compile says.
  static uint32_t first_msg() { return reports().empty() ? 0 : reports()[0].msg; }

  uint8_t* blk(uint32_t n) { return rec_at(sc.inst_arb, n); }
  // Instruction bytes of block n from off, as a string.
  std::string code(uint32_t n, uint32_t off, uint32_t len) { return bytes(blk(n) + off, len); }
  // The records of a sub-file in order (read by record id).
  std::vector<std::string> records(int header_off, uint32_t count, size_t size) {
    std::vector<std::string> out;
    ARB* a = emrec_arb(pc.em, header_off);
    for (uint32_t i = 1; i <= count; ++i) {
      uint8_t* r = rec_at(a, i);
      out.push_back(r != nullptr ? bytes(r, size) : std::string());
    }
    return out;
  }

  KDB kdb[kSysMaxKeys];
  SDB sdb[kSysMaxSegs];
  ARB* stmts = nullptr;
  uint8_t cur[kStmtRecSize];
  ScBlk sc;
};

// Little-endian byte strings for golden records.
inline std::string le16(uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }
inline std::string le32(uint32_t v) { return le16(uint16_t(v)) + le16(uint16_t(v >> 16)); }
inline std::string addr(uint16_t block, uint16_t off) { return le16(block) + le16(off); }
// An instruction head: opcode, flags 0, 0.
inline std::string op(uint16_t code) { return le16(code) + std::string(2, '\0'); }
inline std::string trap(const std::string& a, uint32_t seq, uint16_t ep, uint16_t toc) {
  return a + le32(seq) + le16(ep) + le16(toc);
}
inline std::string toc(uint8_t ep, uint16_t no, uint16_t owner, uint32_t first, uint32_t last) {
  return std::string{char(ep), '\0'} + le16(no) + le16(owner) + le16(0) + le32(first) + le32(last);
}
