// SET, APPEND, SET TEMP and SET TOT compiled by the field statement
// compilers and run by the interpreter. Fields resolve through a resolver
// the test installs; the compiled register loads are checked and the
// registers then point at the test's buffers, so each destination's bytes
// and each raised message can be compared with the model of the
// conversion rules (ii_move_model.h), and each emitted sequence with the
// instructions the pair is made of (ii_move_fixture.h).
#include <map>
#include <string>
#include <vector>

#include "compiler/compile.h"
#include "formats/formats.h"
#include "compiler/compiler_testseam.h"
#include "formats/design.h"
#include "filemgr/descriptors.h"
#include "foundation/conversions.h"
#include "foundation/codes.h"
#include "ii_move_model.h"
#include "interp/interp_testseam.h"

namespace {

using namespace move_model;

// ---------------------------------------------------------------- fields of the test

// A field: its element facts, as the dictionary would hold them.
struct Field {
  Elem e;
  uint8_t type = 0;          // 0: by kind (A 1, B 5, P 8, V 12, L 11)
  uint16_t tok = 0;          // width of the token texts of a coded field
  uint8_t kind = 1;          // 2: a group
  bool with_null = false;    // a null value (SET_IF_NULL is then emitted for it)
};

uint8_t type_of(const Field& f) {
  if (f.type != 0) return f.type;
  switch (f.e.kind) {
    case 'A': return kElemAlpha;
    case 'B': return kElemBinary;
    case 'P': return kElemPacked;
    case 'V': return kElemPackedV;
    default: return kElemLogic;
  }
}

// The compiled element of a field; its data-layout number is `dln`.
std::vector<uint8_t> celem_of(const Field& f, uint32_t dln) {
  std::vector<uint8_t> c(kCelemSize, 0);
  uint8_t* p = c.data();
  p[delem_off::kind] = f.kind;
  put_le16(p + delem_off::length, uint16_t(f.e.kind == 'V' ? 9 : f.e.len));
  put_le16(p + delem_off::occurs, 1);
  p[delem_off::type] = type_of(f);
  std::memset(p + delem_off::init_val, ' ', delem_off::kTextLen);
  std::memset(p + delem_off::null_val, ' ', delem_off::kNullLen);
  std::memset(p + delem_off::st_mask, ' ', delem_off::kTextLen);
  std::memset(p + delem_off::ds_mask, ' ', delem_off::kTextLen);
  std::memset(p + delem_off::tok_name, ' ', delem_off::kNameLen);
  p[delem_off::pad] = ' ';
  bool sgn = f.e.sgn || f.e.kind == 'P' || f.e.kind == 'V';
  p[delem_off::sign] = sgn ? '1' : '0';
  p[delem_off::hi] = uint8_t(f.e.kind == 'P' ? 2 * f.e.len - 1 - f.e.dec : f.e.kind == 'V' ? 15 : f.e.digits);
  p[delem_off::lo] = uint8_t(f.e.dec);
  if (f.tok != 0) {
    put_le16(p + delem_off::tok_len, f.tok);
    std::memcpy(p + delem_off::tok_name, "COLOURS", 7);
  }
  put_le32(p + CELEM_DLN, dln);
  // A file field: CFI 1 and its offset; all ones when it has no null value.
  put_le16(p + CELEM_NULL, f.with_null ? 1 : 0xFFFF);
  put_le16(p + CELEM_NULL + 2, f.with_null ? 40 : 0xFFFF);
  if (f.with_null) p[delem_off::null_val] = '?';
  p[CELEM_KIND] = 1;
  std::memcpy(p + CELEM_AP, "TST", 3);
  return c;
}

// The fields the resolver serves, by name; an application "ZZZ" is
// unknown to the module.
std::map<std::string, std::vector<uint8_t>>& scfld_fields() {
  static std::map<std::string, std::vector<uint8_t>> m;
  return m;
}
constexpr uint32_t kMsgNoAppl = 101910;

int resolve(ScBlk* sc, const uint8_t* opnd, uint8_t* celem) {
  if (std::memcmp(opnd + OPND_AP, "ZZZ", 3) == 0) {
    sc->err_no = kMsgNoAppl;
    return 0;
  }
  std::string name(reinterpret_cast<const char*>(opnd + OPND_NAME), kOpndNameLen);
  name.erase(name.find_last_not_of(' ') + 1);
  auto it = scfld_fields().find(name);
  if (it == scfld_fields().end()) {
    sc->err_no = 102360;
    return 0;
  }
  std::memcpy(celem, it->second.data(), kCelemSize);
  return 1;
}

std::vector<uint32_t>& g_reports() {
  static std::vector<uint32_t> r;
  return r;
}
int record(PcBlk*, int, const uint8_t*, uint32_t msg, uint32_t, uint32_t) {
  g_reports().push_back(msg);
  return 1;
}

// A field operand of a statement record.
void operand(uint8_t* at, const char* ap, const std::string& name, uint16_t occ = 0) {
  put_le16(at + OPND_OCC, occ);
  put_le16(at + OPND_OCC_KIND, kOccNumber);
  std::memcpy(at + OPND_AP, ap, 3);
  std::memset(at + OPND_NAME, ' ', kOpndNameLen);
  std::memcpy(at + OPND_NAME, name.data(), name.size());
}

// The length of the instruction at `i`, from its layout.
uint32_t length_at(const uint8_t* i) {
  switch (inst_op(i)) {
    case INST_NUM_TO_ALP: return inst_num_to_alp_len(get_le16(i + NUM_TO_ALP_OFF_MASK_LEN));
    case INST_FMT_ALP: return inst_fmt_alp_len(get_le16(i + FMT_ALP_OFF_MASK_LEN));
    case INST_ALP_TO_ALP: return inst_alp_to_alp_len(get_le16(i + ALP_TO_ALP_OFF_MASK_LEN));
    case INST_MOVE_CHAR: return kInstMoveCharLen;
    case INST_MOVE_CHAR_PAD: return kInstMoveCharPadLen;
    case INST_MOVE_PD: return kInstMovePdLen;
    case INST_MOVE_PD_SHFT: return kInstMovePdShftLen;
    case INST_MOVE_FIX_VAR: return kInstMoveFixVarLen;
    case INST_MOVE_VAR_FIX: return kInstMoveVarFixLen;
    case INST_MOVE_VAR_CHAR: return kInstMoveVarCharLen;
    case INST_MOVE_PD_CHAR: return kInstMovePdCharLen;
    case INST_MOVE_BIN_LOG: return kInstMoveBinLogLen;
    case INST_MOVE_FIX_LOG: return kInstMoveFixLogLen;
    case INST_BIN_TO_LOG: return kInstBinToLogLen;
    case INST_ALP_TO_BIN: return kInstAlpToBinLen;
    case INST_CMPRS_BIN: return kInstCmprsBinLen;
    case INST_SET_IF_NULL: return kInstSetIfNullLen;
    case INST_UNXPND: return kInstUnxpndLen;
    case INST_SET_BIN_TO_PD: return kInstSetBinToPdLen;
    case INST_SET_PD_TO_BIN: return kInstSetPdToBinLen;
    case INST_SET_BIN_TO_BIN: return kInstSetBinToBinLen;
    case INST_PD_TO_LOG: return kInstPdToLogLen;
    case INST_TOKEN_TO_ALP: return kInstTokenToAlpLen;
    case INST_APPEND: return kInstAppendLen;
    case INST_SET_TEMP: return kInstSetTempLen;
    case INST_COPY_SEG: return kInstCopySegLen;
    case INST_ABORT: return kInstAbortLen;
    case INST_IRA_1: case INST_IRA_2: return kInstIraLen;
    case INST_IRA_SUM: return kInstIraSumLen;
    case INST_IRA_SCAN: return kInstIraScanLen;
    case INST_IRA_BUCKET: return kInstIraBucketLen;
    case INST_LD_LEN1: case INST_LD_LEN2: case INST_LD_LEN3: return kInstLdLenLen;
    default: return kInstBareLen;
  }
}

class SetRun : public IiMoveFixture {
 protected:
  void SetUp() override {
    IiMoveFixture::SetUp();
    scfld_fields().clear();
    g_reports().clear();
    std::memset(&sc, 0, sizeof sc);
    ASSERT_EQ(sc_init_context(&sc), 1);
    sc.err_fn = record;
    sc.resolver = resolve;
    std::memset(stmt, 0, sizeof stmt);
  }

  // A statement of `opcode` with the destination and source fields D and
  // S (application TST unless given).
  void statement(uint16_t opcode, const char* dst_ap = "TST", const char* src_ap = "TST") {
    std::memset(stmt, 0, sizeof stmt);
    stmt[kStmtOwnerType] = PT_SUBR;
    put_le16(stmt + kStmtOpcode, opcode);
    operand(stmt + kStmtOperands, dst_ap, "D");
    operand(stmt + kStmtOperands + 30, src_ap, "S");
    sc.stmt = stmt;
  }
  void fields(const Field& d, const Field& s) {
    scfld_fields()["D"] = celem_of(d, 1);
    scfld_fields()["S"] = celem_of(s, 2);
  }
  // Compiles the statement from the start of block 1; the compiler's
  // result. The code is in `code`, its instructions' opcodes in `ops`.
  int compile(int (*fn)(ScBlk*, uint8_t*)) {
    sc.next_blk = 1;
    sc.next_off = 0;
    sc.set_br = nullptr;
    sc.err_no = 0;
    g_reports().clear();
    int r = fn(&sc, stmt);
    code.clear();
    ops.clear();
    if (sc.cur_blk != nullptr) code.assign(sc.cur_blk, sc.cur_blk + sc.next_off);
    for (uint32_t off = 0; off < code.size(); off += length_at(code.data() + off))
      ops.push_back(inst_op(code.data() + off));
    return r;
  }
  // The compiled code from instruction `first` on, as one block of the
  // fixture's run.
  Inst from(size_t first) {
    uint32_t off = 0;
    for (size_t k = 0; k < first; ++k) off += length_at(code.data() + off);
    Inst all(0, code.size() - off);
    std::memcpy(all.b.data(), code.data() + off, code.size() - off);
    return all;
  }

  ScBlk sc;
  uint8_t stmt[kStmtRecSize];
  std::vector<uint8_t> code;
  std::vector<uint16_t> ops;
};

// The opcodes of a pair's instructions as ii_move_fixture.h assembles
// them; the text conversions load length register 1 first.
std::vector<uint16_t> expected_ops(const Elem& d, const Elem& s) {
  std::vector<uint16_t> out{INST_IRA_1, INST_IRA_2};
  if (d.kind == 'A' && s.kind == 'V') {
    out.insert(out.end(), {INST_LD_LEN1, INST_NUM_TO_ALP, INST_FMT_ALP});
    return out;
  }
  for (const Inst& i : set_code(d, s)) {
    uint16_t op = inst_op(i.b.data());
    if (op == INST_NUM_TO_ALP || op == INST_LOG_TO_ALP) out.push_back(INST_LD_LEN1);
    out.push_back(op);
  }
  return out;
}

// The fields of the pairs: the fixture's elements, and text fields of
// types 2 and 13.
std::vector<Field> pair_fields() {
  std::vector<Field> out;
  for (const Elem& e : kElems) out.push_back(Field{e});
  out.push_back(Field{Elem{'A', 2}, kElemAlphaNc});
  out.push_back(Field{Elem{'A', 13}, kElemSubstr});
  return out;
}

std::string label(const Field& f) { return name(f.e) + "/" + std::to_string(type_of(f)); }

// ---------------------------------------------------------------- SET over every pair

TEST_F(SetRun, SetOfEveryPairCompilesToItsSequenceAndRunsAsTheModelSays) {
  int runs = 0;
  for (const Field& d : pair_fields()) {
    for (const Field& s : pair_fields()) {
      fields(d, s);
      statement(69);
      std::string what = label(d) + " <- " + label(s);
      ASSERT_EQ(compile(cmpl_set), 1) << what;
      EXPECT_TRUE(g_reports().empty()) << what;
      ASSERT_EQ(ops, expected_ops(d.e, s.e)) << what;
      EXPECT_EQ(get_le32(code.data() + IRA_OFF_SLOT), 1u) << what;
      EXPECT_EQ(get_le32(code.data() + kInstIraLen + IRA_OFF_SLOT), 2u) << what;
      // A packed variable shown as text: its picture is its element's, its
      // scale its own byte; the model leaves it out.
      if (d.e.kind == 'A' && s.e.kind == 'V') continue;
      Inst run_code = from(2);
      for (const char* v : kValues) {
        std::string value = v;
        if (s.e.kind != 'A' && value == " ") continue;
        if (s.e.kind == 'L' && value != "1" && value != "0" && value != " ") continue;
        std::optional<Bytes> src = source_bytes(s.e, value);
        if (!src) continue;
        Expect want = model(d.e, s.e, *src, value);
        size_t dsize = size_t(d.e.kind == 'V' ? 9 : d.e.len);
        Bytes dst(dsize, 0xEE);
        Bytes keep = *src;
        uint32_t msg = exec({run_code}, {dst.data(), src->data(), nullptr, nullptr});
        ++runs;
        EXPECT_EQ(msg, want.msg) << what << " \"" << value << "\"";
        if (want.msg == 0)
          EXPECT_EQ(dst, want.bytes) << what << " \"" << value << "\"";
        else
          EXPECT_EQ(dst, Bytes(dsize, 0xEE)) << what << " \"" << value << "\" (destination kept)";
        EXPECT_EQ(*src, keep) << what << " \"" << value << "\" (source kept)";
      }
    }
  }
  EXPECT_GT(runs, 1800);
}

// ---------------------------------------------------------------- a number into a masked text field

// A number SET into an A field with an edit mask goes through the mask as
// an entered text does: only the mask's placeholders (" ", "#", "@", "&",
// "*", "!") take characters; every other mask character, a digit "9"
// included, is a literal, and the text's characters standing under a
// literal are dropped, the literals themselves standing in the value.
// Under a mask of nines the number's text stands wholly under literals, so
// the field stays blank; under "#" placeholders it fills them from the
// left.
TEST_F(SetRun, ANumberSetIntoAMaskedTextFieldFillsOnlyTheMasksPlaceholders) {
  struct Case {
    const char* mask;
    std::string want;
  } cases[] = {
      {"#########", "1234     "},
      {"999999999", "         "},
      {"####99999", "123499999"},
      {"99999####", "         "},
      {"##-####", "12-4     "},
  };
  for (const Case& c : cases) {
    Field d{{'A', 9}};
    std::vector<uint8_t> dc = celem_of(d, 1);
    scfld_fields()["D"] = dc;
    std::memcpy(scfld_fields()["D"].data() + delem_off::st_mask, c.mask, std::strlen(c.mask));
    scfld_fields()["S"] = celem_of(Field{{'P', 6}}, 2);
    statement(69);
    ASSERT_EQ(compile(cmpl_set), 1) << c.mask;
    std::optional<Bytes> src = source_bytes(Elem{'P', 6}, "1234");
    ASSERT_TRUE(src.has_value());
    Bytes dst(9, 0xEE);
    EXPECT_EQ(exec({from(2)}, {dst.data(), src->data(), nullptr, nullptr}), 0u) << c.mask;
    EXPECT_EQ(std::string(dst.begin(), dst.end()), c.want) << c.mask;
  }
}

// ---------------------------------------------------------------- sequences of the edge cases

std::string bytes_of(const Inst& i) { return std::string(i.b.begin(), i.b.end()); }
std::string ira(uint16_t op, uint32_t slot) { return bytes_of(Inst(op, kInstIraLen).u32(IRA_OFF_SLOT, slot)); }
std::string loads() { return ira(INST_IRA_1, 1) + ira(INST_IRA_2, 2); }

TEST_F(SetRun, EdgeCasesCompileToTheirOneMove) {
  struct Case {
    Elem d, s;
    Inst move;
  } cases[] = {
      {{'A', 1}, {'A', 13}, Inst(INST_MOVE_CHAR, kInstMoveCharLen).u16(MOVE_CHAR_OFF_LEN, 1)},
      {{'A', 13}, {'A', 1},
       Inst(INST_MOVE_CHAR_PAD, kInstMoveCharPadLen).u16(MOVE_CHAR_PAD_OFF_LEN, 1).u16(MOVE_CHAR_PAD_OFF_PAD, 12)},
      {{'A', 5}, {'A', 5}, Inst(INST_MOVE_CHAR, kInstMoveCharLen).u16(MOVE_CHAR_OFF_LEN, 5)},
      {{'P', 9, 2}, {'P', 9, 2}, Inst(INST_MOVE_CHAR, kInstMoveCharLen).u16(MOVE_CHAR_OFF_LEN, 9)},
      {{'P', 7, 2}, {'P', 9, 2},
       Inst(INST_MOVE_PD, kInstMovePdLen).u16(MOVE_PD_OFF_SRC_LEN, 9).u16(MOVE_PD_OFF_DST_LEN, 7)},
      {{'P', 9, 3}, {'P', 9, 2},
       Inst(INST_MOVE_PD_SHFT, kInstMovePdShftLen).u32(MOVE_PD_SHFT_OFF_SRC_LEN, 9).u32(MOVE_PD_SHFT_OFF_DST_LEN, 9)
           .u32(MOVE_PD_SHFT_OFF_SHIFT, 1)},
      {{'P', 9, 1}, {'P', 9, 2},
       Inst(INST_MOVE_PD_SHFT, kInstMovePdShftLen).u32(MOVE_PD_SHFT_OFF_SRC_LEN, 9).u32(MOVE_PD_SHFT_OFF_DST_LEN, 9)
           .u32(MOVE_PD_SHFT_OFF_SHIFT, uint32_t(-1))},
  };
  for (const Case& c : cases) {
    fields(Field{c.d}, Field{c.s});
    statement(69);
    ASSERT_EQ(compile(cmpl_set), 1);
    EXPECT_EQ(std::string(code.begin(), code.end()), loads() + bytes_of(c.move)) << name(c.d) << " <- " << name(c.s);
  }
}

TEST_F(SetRun, SetTotInAnotherOwnerKindIsOnlyANop) {
  fields(Field{{'P', 5, 2}}, Field{{'P', 5, 2}});
  for (uint8_t kind : {uint8_t(PT_MENU), uint8_t(PT_INPUT), uint8_t(PT_QUERY), uint8_t(8)}) {
    statement(74);
    stmt[kStmtOwnerType] = kind;
    ASSERT_EQ(compile(cmpl_set_tot), 1);
    EXPECT_EQ(ops, std::vector<uint16_t>{INST_NOP}) << int(kind);
    EXPECT_TRUE(g_reports().empty());
  }
}

// A source with a null value: SET_IF_NULL first, carrying both elements'
// lengths, null-value references and kinds, its skip target the address
// after the statement's last instruction.
TEST_F(SetRun, SetIfNullSkipsToTheEndOfTheStatement) {
  Field d{{'P', 5, 2}, 0, 0, 1, true}, s{{'A', 7}, 0, 0, 1, true};
  fields(d, s);
  statement(69);
  ASSERT_EQ(compile(cmpl_set), 1);
  ASSERT_EQ(ops, (std::vector<uint16_t>{INST_IRA_1, INST_IRA_2, INST_SET_IF_NULL, INST_MOVE_PD_CHAR, INST_UNXPND}));
  const uint8_t* n = code.data() + 2 * kInstIraLen;
  EXPECT_EQ(get_le16(n + SET_IF_NULL_OFF_MOVE_LEN), 5);
  EXPECT_EQ(get_le16(n + SET_IF_NULL_OFF_CMP_LEN), 7);
  EXPECT_EQ(get_le32(n + SET_IF_NULL_OFF_VALUE), 1u | (40u << 16));
  EXPECT_EQ(n[SET_IF_NULL_OFF_VALUE_KIND], 1);
  EXPECT_EQ(n[SET_IF_NULL_OFF_NULL_KIND], 1);
  InstAddr skip = inst_addr_get(n + SET_IF_NULL_OFF_SKIP);
  EXPECT_EQ(skip.block, 1);
  EXPECT_EQ(skip.offset, code.size());
  EXPECT_EQ(sc.set_br, nullptr);
  // Text into text needs none, nor a logic destination.
  fields(Field{{'A', 5}, 0, 0, 1, true}, s);
  ASSERT_EQ(compile(cmpl_set), 1);
  EXPECT_EQ(ops, (std::vector<uint16_t>{INST_IRA_1, INST_IRA_2, INST_MOVE_CHAR}));
  fields(Field{{'L', 1}, 0, 0, 1, true}, s);
  ASSERT_EQ(compile(cmpl_set), 1);
  EXPECT_EQ(ops, (std::vector<uint16_t>{INST_IRA_1, INST_IRA_2, INST_ALP_TO_LOG}));
}

// A coded binary field shown as text: its token text, then the text
// reformatted over the token width.
TEST_F(SetRun, CodedBinaryIntoTextIsItsTokenText) {
  Field s{{'B', 2, 0, false, 5}, 0, 8};
  fields(Field{{'A', 13}}, s);
  statement(69);
  ASSERT_EQ(compile(cmpl_set), 1);
  ASSERT_EQ(ops, (std::vector<uint16_t>{INST_IRA_1, INST_IRA_2, INST_TOKEN_TO_ALP, INST_ALP_TO_ALP}));
  const uint8_t* t = code.data() + 2 * kInstIraLen;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t + TOKEN_TO_ALP_OFF_AP), 3), "TST");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t + TOKEN_TO_ALP_OFF_NAME), 22), "COLOURS               ");
  EXPECT_EQ(get_le16(t + TOKEN_TO_ALP_OFF_GROUP), 0);
  EXPECT_EQ(get_le16(t + TOKEN_TO_ALP_OFF_SRC_LEN), 2);
  EXPECT_EQ(get_le16(t + TOKEN_TO_ALP_OFF_DST_LEN), 13);
  const uint8_t* a = t + kInstTokenToAlpLen;
  EXPECT_EQ(get_le16(a + ALP_TO_ALP_OFF_LEN), 13);
  EXPECT_EQ(get_le16(a + ALP_TO_ALP_OFF_WIDTH), 8);
}

TEST_F(SetRun, UnknownApplicationCompilesIntoAnAbortAndSucceeds) {
  fields(Field{{'A', 5}}, Field{{'A', 5}});
  for (bool dst_unknown : {true, false}) {
    statement(69, dst_unknown ? "ZZZ" : "TST", dst_unknown ? "TST" : "ZZZ");
    ASSERT_EQ(compile(cmpl_set), 1);
    EXPECT_TRUE(g_reports().empty());
    EXPECT_EQ(ops.back(), INST_ABORT);
    EXPECT_EQ(get_le32(code.data() + code.size() - kInstAbortLen + ABORT_OFF_MSG), kMsgNoAppl);
  }
}

// Cells the matrix refuses: a date whose mask does not compile, a
// group with a number, a group of text (until the segment map).
TEST_F(SetRun, RefusedCellsReportOnce) {
  struct Case {
    Field d, s;
    uint32_t msg;
  } cases[] = {
      {Field{{'A', 8}, kElemDateAj}, Field{{'A', 8}}, 101690},
      {Field{{'A', 8}}, Field{{'A', 8}, kElemDateAg}, 101690},
      {Field{{'P', 5}, 0, 0, 2}, Field{{'A', 8}}, 101690},
      {Field{{'A', 20}, 0, 0, 2}, Field{{'A', 8}}, 300340},
  };
  // The group case without a map builder installed.
  sc_bld_map_hook = nullptr;
  for (const Case& c : cases) {
    fields(c.d, c.s);
    statement(69);
    EXPECT_EQ(compile(cmpl_set), 0) << label(c.d) << " <- " << label(c.s);
    EXPECT_EQ(g_reports(), std::vector<uint32_t>{c.msg}) << label(c.d) << " <- " << label(c.s);
  }
  sc_bld_map_hook = pc_bld_map_of;
  // A constant where the destination must be a field.
  fields(Field{{'A', 8}}, Field{{'A', 8}});
  statement(69, "   ");
  EXPECT_EQ(compile(cmpl_set), 0);
  EXPECT_EQ(g_reports(), std::vector<uint32_t>{102360});
}

// ---------------------------------------------------------------- APPEND

TEST_F(SetRun, AppendRunsTheSameWithEverySwitch) {
  fields(Field{{'A', 5}}, Field{{'A', 1}});
  statement(4);
  stmt[kStmtOperands + 60] = 1;
  ASSERT_EQ(compile(cmpl_append), 1);
  ASSERT_EQ(ops, (std::vector<uint16_t>{INST_IRA_1, INST_IRA_2, INST_APPEND}));
  const uint8_t* a = code.data() + 2 * kInstIraLen;
  EXPECT_EQ(get_le16(a + APPEND_OFF_DST_LEN), 5);
  EXPECT_EQ(get_le16(a + APPEND_OFF_SRC_LEN), 1);
  EXPECT_EQ(get_le16(a + APPEND_OFF_SEP), 1);
  struct Case {
    const char* before;
    const char* after;
  } cases[] = {
      {"A    ", "A B  "},  // one letter, one separator
      {"     ", " B   "},  // a blank field: the separator first
      {"ABC  ", "ABC B"},
      {"ABCD ", "ABCD "},  // no room for separator and letter
      {"ABCDE", "ABCDE"},  // a full field is left as it is
  };
  for (IiSwitches sw : {IiSwitches{false, false, true}, IiSwitches{false, true, true}, IiSwitches{false, false, false},
                        IiSwitches{false, true, false}}) {
    ii_set_switches_for_tests(sw);
    for (const Case& c : cases) {
      Bytes dst(c.before, c.before + 5), src{'B'};
      ASSERT_EQ(exec({from(2)}, {dst.data(), src.data(), nullptr, nullptr}), 0u);
      EXPECT_EQ(std::string(dst.begin(), dst.end()), c.after)
          << c.before << " check " << sw.check_append_len << " fast " << sw.fast_appends;
    }
  }
  // The separator digit left blank is the editor's default of one.
  stmt[kStmtOperands + 60] = ' ';
  ASSERT_EQ(compile(cmpl_append), 1);
  EXPECT_EQ(get_le16(code.data() + 2 * kInstIraLen + APPEND_OFF_SEP), 1);
}

TEST_F(SetRun, AppendRefusesWhatIsNotText) {
  struct Case {
    Field d, s;
    const char* dst_ap;
    uint32_t msg;
  } cases[] = {
      {Field{{'P', 5}}, Field{{'A', 1}}, "TST", 102230},
      {Field{{'A', 5}}, Field{{'B', 2, 0, false, 5}}, "TST", 102230},
      {Field{{'A', 5}}, Field{{'A', 1}}, "   ", 102360},
  };
  for (const Case& c : cases) {
    fields(c.d, c.s);
    statement(4, c.dst_ap);
    EXPECT_EQ(compile(cmpl_append), 0);
    EXPECT_EQ(g_reports(), std::vector<uint32_t>{c.msg}) << label(c.d) << " <- " << label(c.s);
  }
}

// ---------------------------------------------------------------- SET TEMP

// The substring rule: count bytes from the source's start to the
// destination's start, no more than either field holds from there; the
// rest of the counted destination range blank; a start before 1 or past
// the end of a field + 1 is 300170.
uint32_t substring(Bytes& dst, const Bytes& src, int dpos, int spos, int count) {
  int drest = int(dst.size()) - (dpos - 1), srest = int(src.size()) - (spos - 1);
  if (dpos < 1 || spos < 1 || drest < 0 || srest < 0) return 300170;
  int n = std::min({count, drest, srest});
  int want = std::min(count, drest);
  for (int k = 0; k < want; ++k) dst[size_t(dpos - 1 + k)] = k < n ? src[size_t(spos - 1 + k)] : ' ';
  return 0;
}

TEST_F(SetRun, SetTempMovesASubstringEitherWay) {
  scfld_fields()["F"] = celem_of(Field{{'A', 10}}, 1);
  scfld_fields()["TEMP 00001"] = celem_of(Field{{'A', 20}}, 2);
  struct Case {
    int temp_pos, len, fld_pos;
  } cases[] = {{1, 5, 1}, {3, 4, 2}, {18, 5, 1}, {1, 12, 8}, {21, 1, 1}, {1, 3, 11}, {22, 1, 1}, {1, 2, 12}, {0, 1, 1},
               {1, 0, 1}};
  for (bool into : {true, false}) {
    for (const Case& c : cases) {
      std::memset(stmt, 0, sizeof stmt);
      stmt[kStmtOwnerType] = PT_SUBR;
      put_le16(stmt + kStmtOpcode, 73);
      uint8_t* o = stmt + kStmtOperands;
      put_le16(o + 0, uint16_t(c.temp_pos));
      put_le16(o + 4, uint16_t(c.len));
      std::memcpy(o + 8, into ? "INTO" : "FROM", 4);
      put_le16(o + 12, uint16_t(c.fld_pos));
      operand(o + 16, "TST", "F");
      std::memcpy(o + 46, "00001", 5);
      sc.stmt = stmt;
      std::string what = std::string(into ? "INTO" : "FROM") + " temp " + std::to_string(c.temp_pos) + " len " +
                         std::to_string(c.len) + " field " + std::to_string(c.fld_pos);
      ASSERT_EQ(compile(cmpl_set_temp), 1) << what;
      uint16_t fld_load = into ? INST_IRA_2 : INST_IRA_1, tmp_load = into ? INST_IRA_1 : INST_IRA_2;
      ASSERT_EQ(ops, (std::vector<uint16_t>{fld_load, tmp_load, INST_LD_LEN1, INST_LD_LEN2, INST_LD_LEN3,
                                            INST_SET_TEMP}))
          << what;
      Bytes fld(10), tmp(20);
      for (size_t k = 0; k < fld.size(); ++k) fld[k] = uint8_t('a' + k);
      for (size_t k = 0; k < tmp.size(); ++k) tmp[k] = uint8_t('A' + k);
      Bytes want_fld = fld, want_tmp = tmp;
      uint32_t want = into ? substring(want_tmp, fld, c.temp_pos, c.fld_pos, c.len)
                           : substring(want_fld, tmp, c.fld_pos, c.temp_pos, c.len);
      uint8_t* dst = into ? tmp.data() : fld.data();
      uint8_t* src = into ? fld.data() : tmp.data();
      EXPECT_EQ(exec({from(2)}, {dst, src, nullptr, nullptr}), want) << what;
      if (want == 0) {
        EXPECT_EQ(fld, want_fld) << what;
        EXPECT_EQ(tmp, want_tmp) << what;
      }
    }
  }
}

TEST_F(SetRun, SetTempRefusesAnotherWordOrFieldType) {
  scfld_fields()["F"] = celem_of(Field{{'P', 5}}, 1);
  scfld_fields()["TEMP 00001"] = celem_of(Field{{'A', 20}}, 2);
  for (const char* word : {"ONTO", "INTO"}) {
    std::memset(stmt, 0, sizeof stmt);
    put_le16(stmt + kStmtOpcode, 73);
    uint8_t* o = stmt + kStmtOperands;
    std::memcpy(o + 8, word, 4);
    operand(o + 16, "TST", "F");
    std::memcpy(o + 46, "00001", 5);
    sc.stmt = stmt;
    EXPECT_EQ(compile(cmpl_set_temp), 0) << word;
    EXPECT_EQ(g_reports(), std::vector<uint32_t>{std::string(word) == "ONTO" ? 102460u : 101730u}) << word;
  }
}

// SET TOT in a statement set with totals: the accumulator (a packed
// variable) through the summary entry's bucket into the field, as a SET
// from a packed variable.
TEST_F(SetRun, SetTotSetsTheAccumulatorAsAPackedVariable) {
  sc_sum_ref_hook = [](ScBlk*, const uint8_t*, uint16_t, int kind) { return uint16_t(40 + kind); };
  const Elem acc{'V', 9};
  int runs = 0;
  for (const Elem& d : kElems) {
    fields(Field{d}, Field{{'P', 5, 2}});
    statement(74);
    ASSERT_EQ(compile(cmpl_set_tot), 1) << name(d);
    std::vector<uint16_t> want = expected_ops(d, acc);
    want.erase(want.begin() + 1);
    want.insert(want.begin() + 1, {INST_IRA_SUM, INST_IRA_BUCKET});
    ASSERT_EQ(ops, want) << name(d);
    EXPECT_EQ(get_le32(code.data() + kInstIraLen + IRA_SUM_OFF_INDEX), 42u);
    if (d.kind == 'A') continue;
    Inst run_code = from(3);
    for (const char* v : kValues) {
      std::optional<Bytes> src = source_bytes(acc, v);
      if (!src || std::string(v) == " ") continue;
      Expect e = model(d, acc, *src, v);
      Bytes dst(size_t(d.kind == 'V' ? 9 : d.len), 0xEE);
      EXPECT_EQ(exec({run_code}, {dst.data(), src->data(), nullptr, nullptr}), e.msg) << name(d) << " \"" << v << "\"";
      if (e.msg == 0) {
        EXPECT_EQ(dst, e.bytes) << name(d) << " \"" << v << "\"";
      }
      ++runs;
    }
  }
  sc_sum_ref_hook = pc_sum_ref_of;
  EXPECT_GT(runs, 200);
}

// The statement editor's layout of SET TEMP is the one the compiler reads.
TEST_F(SetRun, SetTempAsTheEditorWritesIt) {
  scfld_fields()["F"] = celem_of(Field{{'A', 10}}, 1);
  scfld_fields()["TEMP 00001"] = celem_of(Field{{'A', 20}}, 2);
  std::string line;
  SeParseErr err;
  ASSERT_EQ(se_layout_line("", "SET TEMP", {"00001", "3", "4", "INTO", "2", "TST", "F"}, &line, &err), 1)
      << err.column;
  std::memset(stmt, 0, sizeof stmt);
  ASSERT_EQ(se_parse_line(line.data(), line.size(), stmt, &err), 1) << line << " msg " << err.msg;
  sc.stmt = stmt;
  ASSERT_EQ(compile(cmpl_set_temp), 1) << line;
  Bytes fld{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'}, tmp(20, '.');
  ASSERT_EQ(exec({from(2)}, {tmp.data(), fld.data(), nullptr, nullptr}), 0u);
  EXPECT_EQ(std::string(tmp.begin(), tmp.end()), "..bcde..............");
}

// SET_IF_NULL run: a source holding its null value sets the destination's
// null value and skips to the end of the statement; any other value goes
// through the conversion. Both fields are work fields, their null values
// constants of the module (each constant holds its record number).
TEST_F(SetRun, SetIfNullRunsToTheEndOfTheStatementOrThroughTheMove) {
  Field d{{'P', 5, 2}, 0, 0, 1, true}, s{{'A', 7}, 0, 0, 1, true};
  fields(d, s);
  for (auto& [name, celem] : scfld_fields()) {
    put_le32(celem.data() + CELEM_NULL, name == "D" ? 1 : 2);
    celem[CELEM_KIND] = 2;
  }
  statement(69);
  ASSERT_EQ(compile(cmpl_set), 1);
  ASSERT_EQ(ops[2], INST_SET_IF_NULL);
  constants(2);
  // The fixture's register load stands where IRA_1 stood, so the code
  // keeps its offsets; IRA_2 becomes a harmless length load.
  Inst run_code = from(1);
  put_le16(run_code.b.data(), INST_LD_LEN4);
  Bytes null_src{2, 0, 0, 0, 0, 0, 0}, value{'1', '2', '.', '5', ' ', ' ', ' '};
  Bytes dst(5, 0xEE);
  ASSERT_EQ(exec({run_code}, {dst.data(), null_src.data(), nullptr, nullptr}), 0u);
  EXPECT_EQ(dst, (Bytes{1, 0, 0, 0, 0}));
  dst.assign(5, 0xEE);
  ASSERT_EQ(exec({run_code}, {dst.data(), value.data(), nullptr, nullptr}), 0u);
  EXPECT_EQ(dst, (Bytes{0, 0, 0x01, 0x25, 0x0C}));
}

// A text destination that asks for formatting is reformatted in place
// over what the move left in it: never more than its own length, though
// the source is longer.
// Every text type of source (1, 2 and 13) is reformatted in place: the
// text is in the field after the move, not in a work area.
TEST_F(SetRun, ReformattingReadsNoMoreThanTheDestinationHolds) {
  for (uint8_t type : {kElemAlpha, kElemAlphaNc, kElemSubstr}) {
    fields(Field{{'A', 3}}, Field{{'A', 13}, type});
    scfld_fields()["D"][delem_off::align] = 3;  // right-justified
    statement(69);
    ASSERT_EQ(compile(cmpl_set), 1);
    ASSERT_EQ(ops, (std::vector<uint16_t>{INST_IRA_1, INST_IRA_2, INST_MOVE_CHAR, INST_ALP_TO_ALP})) << int(type);
    const uint8_t* a = code.data() + 2 * kInstIraLen + kInstMoveCharLen;
    EXPECT_EQ(get_le16(a + ALP_TO_ALP_OFF_LEN), 3);
    EXPECT_EQ(get_le16(a + ALP_TO_ALP_OFF_WIDTH), 3);
    EXPECT_EQ(a[ALP_TO_ALP_OFF_JUST], kAlignRight);
    Bytes src{'A', 'B', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    Bytes dst(3, 0xEE);
    ASSERT_EQ(exec({from(2)}, {dst.data(), src.data(), nullptr, nullptr}), 0u);
    EXPECT_EQ(std::string(dst.begin(), dst.end()), " AB") << int(type);
  }
}

// The SCAN code's SET: the source comes from the active scan's record at
// its element's offset.
TEST_F(SetRun, ScanSetLoadsTheSourceFromTheScan) {
  fields(Field{{'A', 5}}, Field{{'A', 5}});
  put_le16(scfld_fields()["S"].data() + delem_off::offset, 24);
  statement(66);
  ASSERT_EQ(compile(cmpl_set), 1);
  ASSERT_EQ(ops, (std::vector<uint16_t>{INST_IRA_1, INST_IRA_SCAN, INST_MOVE_CHAR}));
  const uint8_t* i = code.data() + kInstIraLen;
  EXPECT_EQ(i[IRA_SCAN_OFF_REG], 2);
  EXPECT_EQ(get_le16(i + IRA_SCAN_OFF_OFF), 24);
}

// A destination without a null value has nothing to set: no SET_IF_NULL
// (its value reference would send the handler to register 3, which a SET
// never loads), and a null source goes through the conversion as any
// other value.
TEST_F(SetRun, DestinationWithoutNullValueGetsNoSetIfNull) {
  Field d{{'P', 5, 2}}, s{{'A', 7}, 0, 0, 1, true};
  fields(d, s);
  put_le32(scfld_fields()["S"].data() + CELEM_NULL, 2);
  scfld_fields()["S"][CELEM_KIND] = 2;
  statement(69);
  ASSERT_EQ(compile(cmpl_set), 1);
  EXPECT_EQ(ops, (std::vector<uint16_t>{INST_IRA_1, INST_IRA_2, INST_MOVE_PD_CHAR, INST_UNXPND}));
  constants(2);
  Inst run_code = from(1);
  put_le16(run_code.b.data(), INST_LD_LEN4);
  Bytes null_src{2, 0, 0, 0, 0, 0, 0}, dst(5, 0xEE);
  EXPECT_EQ(exec({run_code}, {dst.data(), null_src.data(), nullptr, nullptr}), 300540u);
}

// A group moves by the fragments of its map: each fragment with a
// destination is one COPY_SEG, its offsets relative to the two fields; a
// fragment past the source's end blank-fills.
TEST_F(SetRun, GroupMovesByTheFragmentsOfItsMap) {
  sc_bld_map_hook = [](ScBlk*, const uint8_t*, const uint8_t*, ARB* map) {
    struct Frag {
      uint32_t src, dst;
      uint16_t len;
    } frags[] = {{40, 100, 4}, {44, 104, 2}, {0xFFFFFFFFu, 106, 4}, {46, 0xFFFFFFFFu, 3}};
    for (const Frag& f : frags) {
      uint8_t rec[16] = {};
      put_le32(rec, f.src);
      put_le32(rec + 4, f.dst);
      put_le16(rec + 12, f.len);
      map->arb_rec = rec;
      map->arb_rlen = map->arb_cur_len = 16;
      map->arb_mod = 0;
      if (!fm_write(map)) return 0;
    }
    return 1;
  };
  fields(Field{{'A', 10}, 0, 0, 2}, Field{{'A', 6}});
  put_le16(scfld_fields()["D"].data() + delem_off::offset, 100);
  put_le16(scfld_fields()["S"].data() + delem_off::offset, 40);
  statement(69);
  ASSERT_EQ(compile(cmpl_set), 1);
  sc_bld_map_hook = pc_bld_map_of;
  auto seg = [](uint32_t len, uint32_t from, uint32_t to) {
    return bytes_of(Inst(INST_COPY_SEG, kInstCopySegLen).u32(COPY_SEG_OFF_LEN, len).u32(COPY_SEG_OFF_SRC, from)
                        .u32(COPY_SEG_OFF_DST, to));
  };
  EXPECT_EQ(std::string(code.begin(), code.end()), loads() + seg(4, 0, 0) + seg(2, 4, 4) + seg(4, kCopySegBlank, 6));
  Bytes src{'A', 'B', 'C', 'D', 'E', 'F'}, dst(10, 'x');
  ASSERT_EQ(exec({from(2)}, {dst.data(), src.data(), nullptr, nullptr}), 0u);
  EXPECT_EQ(std::string(dst.begin(), dst.end()), "ABCDEF    ");
}

// The accumulator of SET TOT is a packed variable of its own: the field's
// null value (in the field's form and length) is not one of its values,
// so no SET_IF_NULL compares the 9 accumulator bytes with it.
TEST_F(SetRun, SetTotComparesNoAccumulatorWithTheFieldsNullValue) {
  sc_sum_ref_hook = [](ScBlk*, const uint8_t*, uint16_t, int kind) { return uint16_t(40 + kind); };
  fields(Field{{'P', 5, 2}, 0, 0, 1, true}, Field{{'P', 5, 2}, 0, 0, 1, true});
  statement(74);
  ASSERT_EQ(compile(cmpl_set_tot), 1);
  sc_sum_ref_hook = pc_sum_ref_of;
  EXPECT_EQ(ops, (std::vector<uint16_t>{INST_IRA_1, INST_IRA_SUM, INST_IRA_BUCKET, INST_MOVE_FIX_VAR}));
}

}  // namespace
