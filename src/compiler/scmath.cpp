// CALC, COMPUTE and TOTAL (scmath.h): the recursive-descent parser of CALC
// expressions, its tree, and the three statement compilers.
#include "compiler/internal/scmath.h"

#include <cstdio>
#include <cstring>

#include "compiler/internal/ibmath.h"
#include "compiler/internal/sccmpl.h"
#include "compiler/internal/scref.h"
#include "formats/design.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/memory.h"
#include "foundation/foundation.h"
#include "formats/formats.h"

// Each row holds the name, the code stored in the function's node, and the argument count that
// tells the parser whether to demand a comma and a second expression. The row with code 0 ends the
// search in find_fn, so a new function goes before it and needs a code other than 0.
const CalcFn calc_fn_tbl[] = {
    {"ACOS", 1, 1},   {"ASIN", 2, 1},  {"ATAN", 3, 1}, {"ATAN2", 19, 2}, {"COS", 4, 1},  {"SIN", 5, 1},
    {"TAN", 6, 1},    {"COSH", 7, 1},  {"SINH", 8, 1}, {"TANH", 9, 1},   {"EXP", 10, 1}, {"LOG", 11, 1},
    {"LOG10", 12, 1}, {"MOD", 13, 2},  {"POW", 14, 2}, {"SQRT", 15, 1},  {"CEIL", 16, 1}, {"ABS", 17, 1},
    {"FLOOR", 18, 1}, {"", 0, 0},
};

namespace {

constexpr const char* kModule = KIVO_MODULE;
constexpr uint32_t kMsgCalc = 101060;
constexpr uint32_t kMsgCompute = 101160;
constexpr uint32_t kMsgTotal = 101780;
constexpr uint32_t kMsgEmptyNumber = 102520;
constexpr uint32_t kMsgNoFunction = FI_NOF;  // an unknown function name: not in the table
constexpr uint32_t kMsgNoAppl = 101910;

// Statement record offsets of the three statements.
constexpr size_t kCalcResult = kStmtOperands;        // letter, then "I" or blank
constexpr size_t kCalcResultKind = kStmtOperands + 2;  // u16: 1 a variable
constexpr size_t kCalcText = kStmtOperands + 4;
constexpr size_t kCalcTextLen = 59;
constexpr size_t kComputeDst = kStmtOperands;
constexpr size_t kComputeSrc = kStmtOperands + kOpndSize;
constexpr size_t kComputeOp = kStmtOperands + 2 * kOpndSize;
// Fifteen digits and a sign take 16 half-bytes, which is the 8 digit bytes of the accumulator in
// cmpl_total.
constexpr int kPackedVarDigits = 15;
// Owner kinds whose statement sets keep totals.
constexpr uint8_t kTotalOwners[] = {3, 4, 6, 7, 9};

// ---------------------------------------------------------------- the parser

[[noreturn]] void syntax() { scope_jump(kMsgCalc); }

// Without build the grammar is still checked but no node exists, so callers must accept null. Each
// node is also chained through made, newest first, because a syntax error jumps out of the
// recursion and the chain is then the way to find the nodes again.
CalcNode* make(CalcParse* p, uint8_t kind, uint8_t code) {
  if (!p->build) return nullptr;
  auto* n = static_cast<CalcNode*>(mm_alloc(sc_pool(), sizeof(CalcNode)));
  std::memset(n, 0, sizeof *n);
  n->kind = kind;
  n->code = code;
  n->made = p->made;
  p->made = n;
  return n;
}
CalcNode* make_op(CalcParse* p, uint8_t kind, uint8_t code, CalcNode* left, CalcNode* right) {
  CalcNode* n = make(p, kind, code);
  if (n != nullptr) {
    n->left = left;
    n->right = right;
  }
  return n;
}

// last is the final character itself, not one past it; null stands for an empty text.
bool more(const CalcParse* p) { return p->last != nullptr && p->cur <= p->last; }
// Moves the cursor over blanks before it looks. The end of the text and a NUL byte inside it both
// give '\0'; sc_parse_calc tells them apart with more().
char peek(CalcParse* p) {
  while (more(p) && *p->cur == ' ') ++p->cur;
  return more(p) ? *p->cur : '\0';
}
void expect(CalcParse* p, char c) {
  if (peek(p) != c) syntax();
  ++p->cur;
}

CalcNode* expression(CalcParse* p);

// The lengths must agree before the bytes are compared, so "ATAN" does not match the row of
// "ATAN2".
const CalcFn* find_fn(const char* name, size_t len) {
  for (const CalcFn* f = calc_fn_tbl; f->code != 0; ++f)
    if (std::strlen(f->name) == len && std::memcmp(f->name, name, len) == 0) return f;
  return nullptr;
}

CalcNode* terminal(CalcParse* p) {
  char c = peek(p);
  if (c >= 'A' && c <= 'Z') {
    CalcNode* n = make(p, kCalcNodeVar, 0);
    const char* letter = p->cur++;
    uint32_t form = kCalcVarPacked;
    // The suffix must follow the letter directly, since no blanks are skipped here: "AI+1" has a
    // binary variable, while in "A I" the letter stands alone as a packed one.
    if (more(p) && *p->cur == 'I' && p->cur != p->last) {
      form = kCalcVarBinary;
      ++p->cur;
    } else {
      p->decimal = 1;
    }
    if (n != nullptr) {
      n->text = letter;
      n->word = form;
    }
    return n;
  }
  if (c == '@') {
    // The name is everything up to the parenthesis, blanks included, so "@SIN (A)" looks up "SIN "
    // and finds nothing.
    const char* name = ++p->cur;
    while (more(p) && *p->cur != '(') ++p->cur;
    if (!more(p) || p->cur == name) syntax();
    const CalcFn* f = find_fn(name, size_t(p->cur - name));
    if (f == nullptr) {
      // The number is stored before the jump, which carries only the general CALC message;
      // sc_calc_parse leaves it in the parse block for its caller.
      p->err_no = kMsgNoFunction;
      syntax();
    }
    ++p->cur;
    CalcNode* first = expression(p);
    CalcNode* second = nullptr;
    if (f->args == 2) {
      expect(p, ',');
      second = expression(p);
    }
    expect(p, ')');
    return make_op(p, kCalcNodeFn, f->code, first, second);
  }
  const char* start = p->cur;
  while (more(p) && ((*p->cur >= '0' && *p->cur <= '9') || *p->cur == '.')) {
    if (*p->cur == '.') p->decimal = 1;
    ++p->cur;
  }
  // Any character that starts no operand ends up here, as does the end of the text: "A+" fails
  // with this number when the right operand is looked for.
  if (p->cur == start) {
    p->err_no = kMsgEmptyNumber;
    syntax();
  }
  CalcNode* n = make(p, kCalcNodeNum, 0);
  if (n != nullptr) {
    // The node points into the caller's text and keeps only a length, so that text must outlive
    // the tree.
    n->text = start;
    n->word = uint32_t(p->cur - start);
  }
  return n;
}

CalcNode* factor(CalcParse* p) {
  char c = peek(p);
  if (c == '-') {
    ++p->cur;
    // The minus applies to the next factor alone: "-A*B" is (-A)*B, and "--A" nests two '~' nodes.
    // The right side stays null.
    return make_op(p, kCalcNodeOp, '~', factor(p), nullptr);
  }
  if (c == '(') {
    ++p->cur;
    CalcNode* e = expression(p);
    expect(p, ')');
    return e;
  }
  return terminal(p);
}

// One level of left-associative binary operators over the next level.
CalcNode* operators(CalcParse* p, CalcNode* (*next)(CalcParse*), char op1, char op2) {
  CalcNode* left = next(p);
  // Folding into left on each turn makes equal operators group from the left: "A-B-C" becomes
  // (A-B)-C.
  for (char c = peek(p); c == op1 || c == op2; c = peek(p)) {
    ++p->cur;
    CalcNode* right = next(p);
    left = make_op(p, kCalcNodeOp, uint8_t(c), left, right);
  }
  return left;
}

// Precedence comes from the nesting: expression takes whole terms as operands, so "A+B*C"
// multiplies first.
CalcNode* term(CalcParse* p) { return operators(p, factor, '*', '/'); }
CalcNode* expression(CalcParse* p) { return operators(p, term, '+', '-'); }

// ---------------------------------------------------------------- statement helpers

// The error number of a statement, kept when the caller asked for silence.
int report(ScBlk* sc, bool silent, uint32_t msg) { return silent ? 0 : sc_err(sc, msg); }

// An operand that failed: an unknown application compiled into an ABORT
// and the statement succeeds; otherwise the operand compiler's number.
int operand_failed(ScBlk* sc, bool silent) {
  if (sc->err_no == kMsgNoAppl) return 1;
  return report(sc, silent, sc->err_no);
}

ComputeOpnd describe(const uint8_t* celem) {
  ComputeOpnd o{};
  o.type = celem[delem_off::type];
  o.len = uint8_t(get_le16(celem + delem_off::length));
  o.digits = celem[delem_off::hi];
  o.dec = celem[delem_off::lo];
  o.sgn = celem[delem_off::sign] == '1';
  return o;
}

bool numeric(uint8_t type) { return type == kElemBinary || type == kElemPacked || type == kElemPackedV; }

// The operator and the rest of COMPUTE and TOTAL, the operands loaded.
int compute_tail(ScBlk* sc, uint8_t* stmt, ComputeOpnd dst, ComputeOpnd src, uint32_t msg, bool silent) {
  // A reference into the statement record, so the change of '1' to 'P' and '2' to 'M' is written
  // back to the caller's statement.
  char& op = reinterpret_cast<char&>(stmt[kComputeOp]);
  if (op == '1') op = 'P';
  if (op == '2') op = 'M';
  // The test for '\0' is needed because strchr would find the string's own terminator and accept
  // it as an operator.
  if (op == '\0' || std::strchr("+-*/PM", op) == nullptr || !numeric(dst.type)) return report(sc, silent, msg);
  bool hash = op == 'P' || op == 'M';
  if (is_elem_alp(src.type) && hash) {
    bld_compute_cnv(sc, src.len);
    // From here on the source is described as the converted packed value, so the checks and
    // builders below no longer see the alphanumeric field.
    src = ComputeOpnd{kElemPacked, 16, 31, 0, 0};
  } else if (!numeric(src.type)) {
    return report(sc, silent, msg);
  }
  // 'P' refuses every binary target, 'M' only a binary target with a binary source.
  if ((op == 'P' && dst.type == kElemBinary) || (op == 'M' && dst.type == kElemBinary && src.type == kElemBinary))
    return report(sc, silent, msg);
  bld_compute(sc, dst, 1);
  bld_compute(sc, src, 2);
  // The operator is built first and the '=' step after it; if the operator is refused, '=' is not
  // attempted.
  if (!bld_compute_eval(sc, op, dst, src) || !bld_compute_eval(sc, '=', dst, src)) return report(sc, silent, msg);
  return 1;
}

}  // namespace

// ---------------------------------------------------------------- the parse

void calc_fault(const char* module, int line, const char* text) {
  os_fault(module, line, "%s", text);
  scope_jump(INVOC_FATAL);
}

void sc_parse_calc(void* arg) {
  auto* p = static_cast<CalcParse*>(arg);
  CalcNode* root = expression(p);
  // peek passes over the trailing blanks of the fixed-width field. Anything left, such as the
  // second letter of "A B", is an error, and more() also catches a NUL byte.
  if (peek(p) != '\0' || more(p)) syntax();
  if (p->build && p->tree != nullptr) *p->tree = root;
}

// Nothing to release here: sc_calc_parse frees the nodes itself after a failed MARK.
void parse_cleanup(uint32_t) {}

int sc_calc_parse(CalcParse* p, const char* text, size_t len) {
  p->cur = text;
  p->last = len > 0 ? text + len - 1 : nullptr;
  p->made = nullptr;
  p->err_no = 0;
  if (p->tree != nullptr) *p->tree = nullptr;
  if (MARK(MARK_PLAIN, sc_parse_calc, p, parse_cleanup) == INVOC_OK) return 1;
  // The chain is walked instead of the tree because nodes may not be joined yet: in "A+" the node
  // of A has no parent when the parse fails.
  while (p->made != nullptr) {
    CalcNode* n = p->made;
    p->made = n->made;
    mm_free(n);
  }
  if (p->tree != nullptr) *p->tree = nullptr;
  return 0;
}

// Wraps each binary variable in a '$' node, so "A+BI" becomes A + $(BI). The root itself may be
// replaced, so callers must store the result. Run it once per tree, as a second pass would wrap
// the same variables again.
CalcNode* promote_tree(CalcNode* node) {
  switch (node->kind) {
    case kCalcNodeVar:
      if (node->word == kCalcVarBinary) {
        auto* wrap = static_cast<CalcNode*>(mm_alloc(sc_pool(), sizeof(CalcNode)));
        std::memset(wrap, 0, sizeof *wrap);
        wrap->kind = kCalcNodeOp;
        wrap->code = '$';
        wrap->left = node;
        return wrap;
      }
      return node;
    case kCalcNodeNum: return node;
    case kCalcNodeOp:
    case kCalcNodeFn:
      node->left = promote_tree(node->left);
      // Null for '~' and for functions of one argument.
      if (node->right != nullptr) node->right = promote_tree(node->right);
      return node;
    default: calc_fault(kModule, __LINE__, "promote_tree() - unexpected case switch");
  }
}

// Children go before their parent. This follows left and right, not made, so it also reaches the
// '$' nodes, which promote_tree never puts on the chain.
void free_nodes(CalcNode* node) {
  if (node == nullptr) return;
  switch (node->kind) {
    case kCalcNodeVar:
    case kCalcNodeNum: break;
    case kCalcNodeOp:
    case kCalcNodeFn:
      free_nodes(node->left);
      free_nodes(node->right);
      break;
    default: calc_fault(kModule, __LINE__, "free_nodes() - unexpected case switch");
  }
  mm_free(node);
}

// ---------------------------------------------------------------- statement compilers

int cmpl_calc(ScBlk* sc, uint8_t* stmt) {
  // Read before sc_set_err puts the statement's own number in place of the request for silence.
  bool silent = sc->err_no == kScSilent;
  sc_set_err(sc, kMsgCalc);
  const char* result = reinterpret_cast<const char*>(stmt + kCalcResult);
  bool var_form = result[0] >= 'A' && result[0] <= 'Z' && (result[1] == 'I' || result[1] == ' ');
  if (var_form && get_le16(stmt + kCalcResultKind) != 1) return report(sc, silent, kMsgCalc);
  CalcNode* tree = nullptr;
  CalcParse p{};
  p.build = 1;
  p.decimal = 1;
  p.tree = &tree;
  if (!sc_calc_parse(&p, reinterpret_cast<const char*>(stmt + kCalcText), kCalcTextLen))
    return report(sc, silent, kMsgCalc);
  tree = promote_tree(tree);
  int ok = bld_calc(sc, result, tree);
  // Freed before ok is tested, so the tree is released whether or not bld_calc succeeded.
  free_nodes(tree);
  if (!ok) return report(sc, silent, kMsgCalc);
  return 1;
}

int cmpl_compute(ScBlk* sc, uint8_t* stmt) {
  bool silent = sc->err_no == kScSilent;
  sc_set_err(sc, kMsgCompute);
  uint8_t dst[kCelemSize], src[kCelemSize];
  int kind = 0;
  if (!sc_cmpl_ref(sc, stmt + kComputeDst, dst, 1, &kind, kRefField)) return operand_failed(sc, silent);
  // The source element enters its compile as a copy of the target's, so the target has to be
  // compiled first.
  std::memcpy(src, dst, kCelemSize);
  if (!sc_cmpl_ref(sc, stmt + kComputeSrc, src, 2, &kind, 0)) return operand_failed(sc, silent);
  return compute_tail(sc, stmt, describe(dst), describe(src), kMsgCompute, silent);
}

int cmpl_total(ScBlk* sc, uint8_t* stmt) {
  bool silent = sc->err_no == kScSilent;
  sc_set_err(sc, kMsgTotal);
  if (std::memchr(kTotalOwners, stmt[kStmtOwnerType], sizeof kTotalOwners) == nullptr) {
    // Under other owners the statement still succeeds and leaves just a NOP.
    bld_bare(sc, INST_NOP);
    return 1;
  }
  uint8_t dst[kCelemSize], src[kCelemSize];
  if (!sc_cmpl_sum(sc, stmt + kComputeDst, dst, 1, 2)) return operand_failed(sc, silent);
  // The accumulator is a packed variable: 8 digit bytes and its scale.
  ComputeOpnd acc{kElemPackedV, 9, kPackedVarDigits, 0, 1};
  std::memcpy(src, dst, kCelemSize);
  int kind = 0;
  if (!sc_cmpl_ref(sc, stmt + kComputeSrc, src, 2, &kind, 0)) return operand_failed(sc, silent);
  // The target is passed as acc, not as describe(dst); the element in dst only served as the
  // starting content of src.
  return compute_tail(sc, stmt, acc, describe(src), kMsgTotal, silent);
}
