// Selection statements of a query and the planning of its read path
// (formats/internal/pbutil.h has the rules this module keeps).
#include "formats/internal/pbutil.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/memory.h"
#include "foundation/foundation.h"
#include "foundation/system.h"
#include "formats/internal/pbfmt.h"


namespace {

// Indexed by the relation number that pb_cond decodes, 0 to 8; the order must stay in step with
// those numbers.
const char* const kRelNames[] = {"NONE", "EQ", "GE", "GT", "LE", "LT", "NE", "IN", "EX"};

// The operator words and their lengths.
constexpr char kWordAnd[] = "AND";
constexpr char kWordOr[] = "OR";
[[maybe_unused]] constexpr char kWordNot[] = "NOT";  // known, never accepted

// A NUL counts as a blank, so zero-filled and blank-filled fields both test as empty; a length of
// 0 is blank too.
bool blank_text(const char* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != ' ' && p[i] != '\0') return false;
  return true;
}

void skip_blanks(PbParse* c) {
  while (c->pos < c->end && *c->pos == ' ') ++c->pos;
}

// Does not return. The position is left where parsing stopped, which is how pb_parse_checked can
// report the offset of the error.
[[noreturn]] void parse_fail(PbParse* c, uint32_t err) {
  c->err = err;
  scope_jump(err);
}

// The operator word at the position, matched by its characters alone.
bool take_word(PbParse* c, const char* word) {
  // Leading blanks are consumed even when the word does not match. No delimiter is asked for after
  // the word, so "1AND2" reads like "1 AND 2", while lower case does not match.
  skip_blanks(c);
  size_t n = std::strlen(word);
  if (size_t(c->end - c->pos) < n || std::memcmp(c->pos, word, n) != 0) return false;
  c->pos += n;
  return true;
}

PbNode* new_node(PbParse* c, uint8_t kind) {
  // Without a pool the parse checks syntax only and builds no nodes, so callers must accept null.
  if (c->pool == nullptr) return nullptr;
  auto* n = static_cast<PbNode*>(mm_alloc(c->pool, sizeof(PbNode)));
  std::memset(n, 0, sizeof *n);
  n->kind = kind;
  // Numbers start at 1 and operands are numbered before their operator: in "1 AND 2" the
  // conditions become nodes 1 and 2 and the AND node 3. The log refers to nodes by these numbers.
  n->no = ++c->nodes;
  return n;
}

PbNode* op_node(PbParse* c, uint8_t op, PbNode* l, PbNode* r) {
  PbNode* n = new_node(c, PB_NODE_OP);
  if (n == nullptr) return nullptr;
  n->op = op;
  n->left = l;
  n->right = r;
  // The parent links are kept in step with the child links here; trim_tree relies on them when it
  // lifts a child.
  if (l != nullptr) l->parent = n;
  if (r != nullptr) r->parent = n;
  return n;
}

// The pointer returned leads into the vector and ends up in tree nodes, so the vector must not
// grow or move while a tree is in use. Among duplicates the first one wins.
PbCond* find_cond(std::vector<PbCond>& conds, uint8_t kind, uint32_t sno) {
  for (PbCond& c : conds)
    if (c.kind == kind && c.sno == sno) return &c;
  return nullptr;
}

PbNode* expression(PbParse* c);

// factor: "(" expression ")" or a sequence number.
PbNode* factor(PbParse* c) {
  skip_blanks(c);
  // The brackets are characters of the parse context rather than fixed ones.
  if (c->pos < c->end && *c->pos == c->lbr) {
    ++c->pos;
    PbNode* n = expression(c);
    skip_blanks(c);
    if (c->pos >= c->end || *c->pos != c->rbr) parse_fail(c, PB_ERR_SYNTAX);
    ++c->pos;
    return n;
  }
  uint32_t sno = 0;
  const char* start = c->pos;
  while (c->pos < c->end && *c->pos >= '0' && *c->pos <= '9') sno = sno * 10 + uint32_t(*c->pos++ - '0');
  // At least one digit is needed, which also catches an operand missing after an operator, as in
  // "1 AND".
  if (c->pos == start) parse_fail(c, PB_ERR_NUMBER);
  // Without a condition list the number has nothing to be looked up in, so its form is all that is
  // checked.
  if (c->conds == nullptr) return nullptr;
  PbCond* cond = find_cond(*c->conds, c->kind, sno);
  // A number that no condition of this statement's kind carries is reported as a syntax error,
  // with the position already past its digits.
  if (cond == nullptr) parse_fail(c, PB_ERR_SYNTAX);
  // The mark keeps finish_tree from adding this condition a second time.
  pb_cond_set_referenced(*cond, true);
  PbNode* n = new_node(c, PB_NODE_COND);
  if (n != nullptr) n->cond = cond;
  return n;
}

// term: factor { "AND" factor }
PbNode* term(PbParse* c) {
  // Groups from the left: "1 AND 2 AND 3" becomes (1 AND 2) AND 3.
  PbNode* n = factor(c);
  while (take_word(c, kWordAnd)) n = op_node(c, PB_OP_AND, n, factor(c));
  return n;
}

// expression: term { "OR" term }
PbNode* expression(PbParse* c) {
  // Each operand of OR is a whole term, which makes AND bind tighter: "1 OR 2 AND 3" becomes 1 OR
  // (2 AND 3).
  PbNode* n = term(c);
  while (take_word(c, kWordOr)) n = op_node(c, PB_OP_OR, n, term(c));
  return n;
}

void parse_mark(void* arg) { pb_parse_stmt(static_cast<PbParse*>(arg)); }

}  // namespace

const char* pb_rel_name(uint8_t rel) { return rel < 9 ? kRelNames[rel] : "?"; }

// Copies the fields out but keeps the pointer to the record, because the referenced mark is read
// and written there. The record must outlive the condition.
PbCond pb_cond(uint8_t* rec) {
  PbCond c{};
  c.rec = rec;
  c.kind = get_u8(rec + QSLCT_KIND);
  c.sno = get_le32(rec + QSLCT_SEQ);
  std::memcpy(c.lfc, rec + QSLCT_FLD_AP, 3);
  std::memcpy(c.lfld, rec + QSLCT_FLD_NAME, 22);
  c.sflag = rec[QSLCT_START];
  c.eflag = rec[QSLCT_END];
  std::memcpy(c.rfc, rec + QSLCT_SRC_AP, 3);
  std::memcpy(c.rval, rec + QSLCT_VALUE, 30);
  // Both a digit character and a raw byte from 0 to 8 are accepted: '3' and the byte 3 give
  // relation 3.
  uint8_t r = rec[QSLCT_REL];
  // The relation is kept as a digit; a blank or any other byte is none.
  c.rel = r >= '0' && r <= '8' ? uint8_t(r - '0') : r <= 8 ? r : uint8_t(PB_REL_NONE);
  c.active = rec[QSLCT_ACTIVE];
  return c;
}

bool pb_cond_referenced(const PbCond& c) { return c.rec[QSLCT_REFERENCED] == '1'; }
void pb_cond_set_referenced(const PbCond& c, bool on) { c.rec[QSLCT_REFERENCED] = on ? '1' : '0'; }
// With no application on the right side, the value is a constant and not the name of a field.
bool pb_cond_const(const PbCond& c) { return blank_text(c.rfc, 3); }
// Counts up to the last character that is neither blank nor NUL; inner blanks count, so "A B"
// gives 3 and an empty value 0.
int pb_cond_rlen(const PbCond& c) {
  int n = 30;
  while (n > 0 && (c.rval[n - 1] == ' ' || c.rval[n - 1] == '\0')) --n;
  return n;
}

// Resets the whole context, so anything else a caller sets, such as the node counter, must be set
// after this call. The text is pointed to, not copied.
void pb_load_parse(PbParse* ctx, const char* text, size_t len, uint8_t kind, std::vector<PbCond>* conds,
                   MmPool* pool) {
  *ctx = PbParse{};
  ctx->text = text;
  ctx->pos = text;
  ctx->end = text + len;
  ctx->kind = kind;
  ctx->conds = conds;
  ctx->pool = pool;
}

// A blank statement is valid and leaves a null root. Errors leave through scope_jump, so a caller
// needs a mark around it, as pb_parse_checked sets.
int pb_parse_stmt(PbParse* c) {
  c->err = 0;
  c->root = nullptr;
  skip_blanks(c);
  if (c->pos >= c->end || blank_text(c->pos, size_t(c->end - c->pos))) return 1;
  c->root = expression(c);
  skip_blanks(c);
  // Text left after a complete expression is an error, as in "1 2" or "1)".
  if (c->pos < c->end && !blank_text(c->pos, size_t(c->end - c->pos))) parse_fail(c, PB_ERR_SYNTAX);
  return 1;
}

int pb_parse_checked(PbParse* ctx, uint32_t* err, uint32_t* offset) {
  uint32_t rc = MARK(MARK_PLAIN, parse_mark, ctx, ut_cleanup);
  if (rc == INVOC_OK && ctx->err == 0) return 1;
  // The parser's own error comes first; the mark's code is reported when the parse ended for
  // another reason. The offset counts from 0.
  if (err != nullptr) *err = ctx->err != 0 ? ctx->err : rc;
  if (offset != nullptr) *offset = uint32_t(ctx->pos - ctx->text);
  return 0;
}

// Must run before a statement is parsed, since the marks live in the records: one left from an
// earlier parse would make finish_tree skip a condition that the statement no longer names.
void reset_qslct_mod(std::vector<PbCond>& conds, uint8_t kind) {
  for (PbCond& c : conds)
    if (c.kind == kind) pb_cond_set_referenced(c, false);
}

// Conditions the statement does not name still apply, joined by AND: "1 OR 2" with an unnamed
// condition 3 becomes (1 OR 2) AND 3. Inactive ones and those with a blank value are passed over.
PbNode* finish_tree(PbParse* ctx, PbNode* root) {
  if (ctx->conds == nullptr) return root;
  for (PbCond& c : *ctx->conds) {
    if (c.kind != ctx->kind || pb_cond_referenced(c) || c.active == '0' || blank_text(c.rval, 30)) continue;
    PbNode* n = new_node(ctx, PB_NODE_COND);
    if (n == nullptr) continue;
    n->cond = &c;
    root = root != nullptr ? op_node(ctx, PB_OP_AND, root, n) : n;
  }
  return root;
}

// Works from the leaves up and changes the tree in place. An operator that loses one operand is
// replaced by the other, so "1 OR 2" with 2 inactive becomes 1; one that loses both disappears,
// and null means no selection is left.
PbNode* trim_tree(PbNode* n) {
  if (n == nullptr) return nullptr;
  if (n->kind == PB_NODE_COND) return n->cond->rel == PB_REL_NONE || n->cond->active == '0' ? nullptr : n;
  n->left = trim_tree(n->left);
  n->right = trim_tree(n->right);
  if (n->left == nullptr && n->right == nullptr) return nullptr;
  PbNode* keep = n->left == nullptr ? n->right : n->right == nullptr ? n->left : n;
  if (keep != n) keep->parent = n->parent;
  return keep;
}

// Parses the kind 9 statement, then the kind 8 one, and joins their trees by AND. On failure it
// returns 0 with the error and offset of the statement that failed, and leaves the root unset.
int pb_slct_tree(const char* stmt9, const char* stmt8, size_t len, std::vector<PbCond>& conds, MmPool* pool,
                 PbNode** root, uint32_t* err, uint32_t* offset) {
  PbNode* trees[2] = {nullptr, nullptr};
  const char* texts[2] = {stmt9, stmt8};
  const uint8_t kinds[2] = {9, 8};
  uint32_t numbered = 0;
  for (int i = 0; i < 2; ++i) {
    reset_qslct_mod(conds, kinds[i]);
    PbParse ctx;
    pb_load_parse(&ctx, texts[i], len, kinds[i], &conds, pool);
    // Numbering goes on from the first tree, so that a node number is unique in the joined tree
    // and in the log.
    ctx.nodes = numbered;
    if (!pb_parse_checked(&ctx, err, offset)) return 0;
    trees[i] = finish_tree(&ctx, ctx.root);
    numbered = ctx.nodes;
  }
  PbNode* tree = trees[0];
  if (trees[0] != nullptr && trees[1] != nullptr) {
    PbParse ctx;
    // This context parses nothing; it only carries the pool and the node counter to op_node.
    pb_load_parse(&ctx, "", 0, 0, nullptr, pool);
    ctx.nodes = numbered;
    tree = op_node(&ctx, PB_OP_AND, trees[0], trees[1]);
  } else if (tree == nullptr) {
    tree = trees[1];
  }
  *root = trim_tree(tree);
  if (*root != nullptr) (*root)->parent = nullptr;
  return 1;
}

// ---------------------------------------------------------------- planning

namespace {

// The conditions reached from the root through AND nodes only.
void and_spine(const PbNode* n, std::vector<const PbNode*>& out) {
  // Only conditions that must hold for every selected record may narrow a key range. "1 AND (2 OR
  // 3) AND 4" yields 1 and 4, in that order; what stands below an OR is left out.
  if (n == nullptr) return;
  if (n->kind == PB_NODE_COND) {
    out.push_back(n);
  } else if (n->op == PB_OP_AND) {
    and_spine(n->left, out);
    and_spine(n->right, out);
  }
}

// GE and GT bound the start of this segment (and LE, LT its end) when the
// index reads it ascending: the order the file manager gives the segment
// from its key's order and its own, where a blank order is ascending (a
// key group whose members carry no order is read ascending), and a
// descending segment of a descending key ascends.
bool greater_starts(const PbPlan& p, const PbSeg& s) { return fm_seg_ord(p.order, s.order) == '+'; }

bool usable(const PbPlan& p, const PbSeg& s, const PbCond& c, bool start) {
  uint8_t flag = start ? c.sflag : c.eflag;
  if (flag == '0') return false;
  // A constant may bound the range when it is shorter than 23 characters; a value taken from a
  // field only when the flag is '1'.
  if (pb_cond_const(c) ? pb_cond_rlen(c) >= 23 : flag != '1') return false;
  switch (c.rel) {
    case PB_REL_EQ:
      // Equality bounds both ends; the other relations bound one end, which a descending segment
      // swaps: GE serves the start when ascending and the end when descending.
      return true;
    case PB_REL_GE:
    case PB_REL_GT:
      return greater_starts(p, s) == start;
    case PB_REL_LE:
    case PB_REL_LT:
      return greater_starts(p, s) != start;
    default:
      return false;
  }
}

// The start (or end) prefix of one key; adds to its weight.
void find_useful_constraint(PbPlan& p, bool start, PbFieldFn field, void* arg) {
  uint16_t prefix = 0, red = 0;
  uint8_t rel = 0;
  std::vector<const PbNode*>& taken = start ? p.beg_nodes : p.end_nodes;
  taken.clear();
  for (const PbSeg& s : p.segs) {
    const PbNode* use = nullptr;
    for (const PbNode* n : s.nodes)
      if (usable(p, s, *n->cond, start)) {
        use = n;
        break;
      }
    // A prefix has to be contiguous, so the first segment without a usable condition ends it, even
    // if later segments have one.
    if (use == nullptr) break;
    const PbCond& c = *use->cond;
    taken.push_back(use);
    prefix = uint16_t(prefix + s.len);
    // For example, two segments bound by EQ constants with blank flags add 20 for the start and 20
    // for the end, making 40; a flag of '1' would add 110 each time.
    p.weight = uint16_t(p.weight + ((start ? c.sflag : c.eflag) == '1' ? 110 : 10));
    rel = c.rel;
    // Only the shortfall of the last segment taken is deducted. With segments of 4 and 10 bytes
    // and a 3-character alpha constant on the second, the prefix is 14 - 7 = 7.
    red = 0;
    if (pb_cond_const(c) && field(arg, c.lfc, c.lfld).alpha) {
      int n = pb_cond_rlen(c);
      // A shorter constant constrains only its own length.
      if (n < s.len) red = uint16_t(s.len - n);
    }
  }
  uint16_t reduced = uint16_t(prefix - red);
  if (start) {
    p.beg_prefix = reduced;
    p.beg_rel = rel;
    p.beg_red = red;
  } else {
    p.end_prefix = reduced;
    p.end_rel = rel;
    p.end_red = red;
  }
}

}  // namespace

// Weighs each key and returns the index of the best plan, or -1 when no key is constrained. The
// plans are filled in on the way: segment nodes, prefixes, weights and uniqueness, which the log
// prints afterwards.
int find_plan(std::vector<PbPlan>& plans, const PbNode* root, PbFieldFn field, void* arg) {
  std::vector<const PbNode*> spine;
  and_spine(root, spine);
  for (PbPlan& p : plans) {
    for (PbSeg& s : p.segs) {
      s.nodes.clear();
      for (const PbNode* n : spine) {
        const PbCond& c = *n->cond;
        if (c.rel < PB_REL_EQ || c.rel > PB_REL_LT) continue;
        PbFieldInfo f = field(arg, c.lfc, c.lfld);
        // A condition belongs to a segment when its field lies in the primary file's record at
        // exactly the segment's offset.
        if (f.pcf && f.off == s.off) s.nodes.push_back(n);
      }
    }
    // Both calls below add to the weight, so it has to start from zero.
    p.weight = 0;
    find_useful_constraint(p, true, field, arg);
    find_useful_constraint(p, false, field, arg);
    p.unique = p.beg_prefix >= p.len && p.end_prefix >= p.len && !p.dups && p.beg_rel == PB_REL_EQ &&
               p.end_rel == PB_REL_EQ;
    // A fixed weight that replaces the sum instead of adding to it.
    if (p.unique) p.weight = 500;
  }
  int best = -1;
  for (size_t i = 0; i < plans.size(); ++i) {
    if (plans[i].weight == 0) continue;
    // The heavier plan wins, and between equal weights the lower key number, whatever the order of
    // the plans.
    if (best < 0 || plans[i].weight > plans[size_t(best)].weight ||
        (plans[i].weight == plans[size_t(best)].weight && plans[i].key_no < plans[size_t(best)].key_no))
      best = int(i);
  }
  return best;
}

// ---------------------------------------------------------------- the log

namespace {

std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* f, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, f);
  int n = std::vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  // vsnprintf returns the length it wanted, so longer output is cut to the 511 characters that
  // fit; an error gives an empty string.
  return std::string(buf, n < 0 ? 0 : size_t(n) < sizeof buf ? size_t(n) : sizeof buf - 1);
}

void log_tree(std::string& out, const PbNode* n, int level) {
  if (n == nullptr) return;
  // Prints an empty string padded to four blanks per level, so operands stand indented below their
  // operator.
  out += fmt("%*.*s%d - ", level * 4, level * 4, "", int(n->no));
  if (n->kind == PB_NODE_OP) {
    out += fmt("operator = %s\n", n->op == PB_OP_AND ? "AND" : n->op == PB_OP_OR ? "OR" : "NOT");
    log_tree(out, n->left, level + 1);
    log_tree(out, n->right, level + 1);
    return;
  }
  const PbCond& c = *n->cond;
  // The precisions matter: these fields are fixed-width without a terminator, and %22.22s stops
  // reading at 22 characters.
  out += fmt("sno = %d, %3.3s %22.22s %s %3.3s %22.22s %c %c\n", int(c.sno), c.lfc, c.lfld, pb_rel_name(c.rel),
             c.rfc, c.rval, c.sflag, c.eflag);
}

// SETs of the segments, then BEG AT or END AT.
void range_lines(std::vector<std::string>& out, const PbPlan& p, bool start, const char* fc) {
  const std::vector<const PbNode*>& nodes = start ? p.beg_nodes : p.end_nodes;
  if (nodes.empty()) return;
  for (const PbNode* n : nodes) {
    const PbCond& c = *n->cond;
    out.push_back(fmt("node %d - SET      %3.3s %22.22s  = %3.3s %22.22s\n", int(n->no), c.lfc, c.lfld, c.rfc,
                      c.rval));
  }
  // The bound line is printed once, with the node of the last segment taken, since that is where
  // the prefix ends.
  const PbNode* last = nodes.back();
  const PbCond& c = *last->cond;
  const char* in = pb_bound_exclusive(p, start) ? "EX" : "IN";
  out.push_back(fmt(start ? "node %d - BEG AT   %3.3s %8.8s %s %3.3s %22.22s (length %d)\n"
                          : "node %d - END AT   %3.3s %8.8s %s %3.3s %22.22s (length %d)\n",
                    int(last->no), fc, p.name, in, c.rfc, c.rval, int(start ? p.beg_prefix : p.end_prefix)));
}

}  // namespace

std::vector<std::string> pb_est_rng_lines(const PbPlan* plan, const char* pcf_fc, const char* pcf_name8,
                                          int hold) {
  std::vector<std::string> out;
  if (plan != nullptr) {
    range_lines(out, *plan, true, pcf_fc);
    range_lines(out, *plan, false, pcf_fc);
  } else {
    out.push_back(fmt("        - USE CC   %3.3s %8.8s\n", pcf_fc, pcf_name8));
  }
  // The file name is 8 bytes without a terminator: at most those are read.
  char name[9] = {}, by[9] = {};
  std::memcpy(name, pcf_name8, strnlen(pcf_name8, 8));
  // Without a plan the file is read by its own name, matching the USE CC line above.
  std::memcpy(by, plan != nullptr ? plan->name : name, 8);
  out.push_back(fmt("        - BEG READ %3.3s %22.22s   HOLD %d BY %22.22s\n", pcf_fc, name, hold, by));
  out.push_back("        - GOSUB    --- PROCESS QUERY RECORD\n");
  out.push_back(fmt("        - END READ %3.3s %8.8s\n", pcf_fc, pcf_name8));
  return out;
}

std::string pb_plan_log(const PbNode* root, const std::vector<PbPlan>& plans, const PbPlan* chosen,
                        const char* pcf_fc, const char* pcf_name8, int hold) {
  std::string out(80, '-');
  out += '\n';
  log_tree(out, root, 0);
  for (const PbPlan& p : plans) {
    for (size_t i = 0; i < p.segs.size(); ++i) {
      const PbSeg& s = p.segs[i];
      // The end is inclusive: offset 4 and length 10 print as (4 - 13).
      int first = s.off, last = s.off + s.len - 1;
      if (s.nodes.empty()) {
        out += fmt("Key %d - segment %d (%d - %d) is not referenced by selection expression\n", int(p.key_no),
                   int(i + 1), first, last);
        continue;
      }
      out += fmt("Key %d - segment %d (%d - %d) is referenced by nodes:\n", int(p.key_no), int(i + 1), first, last);
      for (const PbNode* n : s.nodes) out += fmt("  %d, rel = %s\n", int(n->no), pb_rel_name(n->cond->rel));
    }
    out += '\n';
  }
  for (const PbPlan& p : plans) {
    const char* uniq = p.unique ? " " : " not ";
    out += fmt("Key %d has a starting prefix of %d bytes\n", int(p.key_no), int(p.beg_prefix));
    out += fmt("  is%sfully constrained to a unique key\n", uniq);
    out += fmt("Key %d has an ending  prefix of %d bytes\n", int(p.key_no), int(p.end_prefix));
    out += fmt("  is%sfully constrained to a unique key\n", uniq);
    out += fmt("  is weighted at %d\n", int(p.weight));
  }
  for (const std::string& line : pb_est_rng_lines(chosen, pcf_fc, pcf_name8, hold)) out += line;
  return out;
}

void pb_query_log(const std::string& text) {
  // Logging is off when the variable is unset or empty, and a file that cannot be opened is passed
  // over without failing the query.
  const char* path = std::getenv("KIVO_QUERY_LOG");
  if (path == nullptr || *path == '\0') return;
  FILE* f = ss_fopen_private_as_user(path, true);
  if (f == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// ---------------------------------------------------------------- a query's selection

namespace {

// Does not return, so callers need no error path after it.
[[noreturn]] void slct_fatal(ARB* arb, const char* text) {
  checkstat(arb->arb_stat, text, KIVO_MODULE);
  os_fault(KIVO_MODULE, __LINE__, "%s", text);
  scope_jump(INVOC_FATAL);
}

// Positions a query-file stream at its first record: 1, or 0 when empty.
int start_first(ARB* arb, uint8_t* buf, uint16_t len, const char* text) {
  arb->arb_rec = buf;
  arb->arb_rlen = arb->arb_cur_len = len;
  arb->arb_partial = nullptr;
  arb->arb_key = nullptr;
  arb->arb_mod = ARB_FIRST;
  if (fm_start(arb)) return 1;
  // End of file and no record found both mean an empty file; any other status is fatal.
  if (arb->arb_stat == FI_EOF || arb->arb_stat == FI_NOF) return 0;
  slct_fatal(arb, text);
}

}  // namespace

int cmpl_slct(ARB* qparm, ARB* qslct, MmPool* pool, PbSlct* out) {
  std::vector<uint8_t> parm(kQparmSize, ' ');
  // The parameter record is required, so an empty file is fatal here, whereas a query without
  // selection records is valid.
  if (!start_first(qparm, parm.data(), kQparmSize, "can't start qparm file")) slct_fatal(qparm, "can't read qparm");
  qparm->arb_mod = 0;
  if (!fm_rdnxt(qparm)) slct_fatal(qparm, "can't read qparm");
  out->recs.clear();
  out->conds.clear();
  std::vector<uint8_t> rec(kQslctSize);
  if (start_first(qslct, rec.data(), kQslctSize, "can't start qslct")) {
    for (;;) {
      qslct->arb_rec = rec.data();
      qslct->arb_mod = 0;
      if (!fm_rdnxt(qslct)) break;
      // Stores a copy, which leaves the buffer free for the next read.
      out->recs.push_back(rec);
    }
  }
  // Each condition points into its record and the tree will point into the conditions, so both
  // lists are complete before the tree is built and must not be changed while it is in use.
  for (auto& r : out->recs) out->conds.push_back(pb_cond(r.data()));
  const char* s9 = reinterpret_cast<const char*>(parm.data() + QPARM_SLCT9);
  const char* s8 = reinterpret_cast<const char*>(parm.data() + QPARM_SLCT8);
  return pb_slct_tree(s9, s8, kQparmTextLen, out->conds, pool, &out->root, &out->err, &out->offset);
}

int cmpl_pos_ep(PbSlct* s, std::vector<PbPlan> plans, bool constrained, PbFieldFn field, void* arg,
                const char* pcf_fc, const char* pcf_name8, int hold) {
  // A read that is already constrained gets no plans, so chosen stays -1 and the log shows the USE
  // CC form.
  s->plans = constrained ? std::vector<PbPlan>{} : std::move(plans);
  s->chosen = s->plans.empty() ? -1 : find_plan(s->plans, s->root, field, arg);
  const PbPlan* chosen = s->chosen >= 0 ? &s->plans[size_t(s->chosen)] : nullptr;
  // Tested here as well as in pb_query_log, to avoid building the log text when nobody wants it.
  if (const char* path = std::getenv("KIVO_QUERY_LOG"); path != nullptr && *path != '\0')
    pb_query_log(pb_plan_log(s->root, s->plans, chosen, pcf_fc, pcf_name8, hold));
  return 1;
}
