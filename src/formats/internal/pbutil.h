// Selection statements of a query and the planning of its read path.
//
// A query selects PCF records by numbered conditions (QSLCT records) joined
// by up to two selection statements such as "1 AND (2 OR 3)". This module
// parses a statement into a Boolean tree (AND binds tighter than OR, both
// associate to the left; the operator words are matched by their characters
// alone, wherever they stand; "NOT" is known but never accepted), completes
// and trims the tree, and plans which PCF key the query reads along: the key
// whose leading segments the conditions of the AND spine constrain best.
//
// Invariants: a syntax error leaves the parse through scope_jump with its
// message number (200000 or 200010) and the offset reached stays in the
// context; the tree's nodes come from the caller's pool and point at the
// caller's copies of the QSLCT records, which outlive the tree; condition
// nodes in an OR subtree never constrain a key.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/codes.h"

struct MmPool;

// Message numbers of a selection statement's syntax errors.
inline constexpr uint32_t PB_ERR_SYNTAX = kMsgSlctSyntax;  // text left, missing ")", unknown sequence number
inline constexpr uint32_t PB_ERR_NUMBER = kMsgSlctNumber;  // a sequence number expected

// Relation codes of a condition.
enum : uint8_t {
  PB_REL_NONE = 0,
  PB_REL_EQ = 1,
  PB_REL_GE = 2,
  PB_REL_GT = 3,
  PB_REL_LE = 4,
  PB_REL_LT = 5,
  PB_REL_NE = 6,
  PB_REL_IN = 7,
  PB_REL_EX = 8,
};
// "EQ", "GE"... of a relation code; "NONE" for 0, "?" outside 0..8.
const char* pb_rel_name(uint8_t rel);

// The fields of a QSLCT record (112 bytes) this module reads, decoded.
struct PbCond {
  uint8_t kind;       // selection kind (8 or 9)
  uint32_t sno;       // sequence number
  char lfc[3];        // left operand: file code
  char lfld[22];      //   and field name
  uint8_t sflag;      // start flag: '0' never, '1' prefer, other allowed
  uint8_t eflag;      // end flag
  char rfc[3];        // right operand: file code, blank for a constant
  char rval[30];      //   field name or constant text
  uint8_t rel;        // relation code (PB_REL_*), from its digit
  uint8_t active;     // '0' disabled
  uint8_t* rec;       // the record copy: the referenced flag is set in it
};
// Decodes a QSLCT record copy; the condition keeps the address.
PbCond pb_cond(uint8_t* rec);
// The referenced flag of the record copy.
bool pb_cond_referenced(const PbCond& c);
void pb_cond_set_referenced(const PbCond& c, bool on);
// Right operand is a constant (blank file code).
bool pb_cond_const(const PbCond& c);
// Length of the right operand's text without trailing blanks.
int pb_cond_rlen(const PbCond& c);

// A node of the selection tree: an operator (kind 1) or a condition (kind 2).
enum : uint8_t { PB_NODE_OP = 1, PB_NODE_COND = 2 };
enum : uint8_t { PB_OP_OR = 1, PB_OP_AND = 2, PB_OP_NOT = 3 };
struct PbNode {
  uint8_t kind;
  uint8_t op;            // operator node: PB_OP_OR or PB_OP_AND
  PbNode* left;
  PbNode* right;
  PbNode* parent;
  const PbCond* cond;    // condition node
  uint32_t no;           // node number (1, 2, ... in the order made), for the log
  uint32_t branch[2];    // compiled branch addresses (left, right) or the test
};

// Parse context of one statement.
struct PbParse {
  const char* text = nullptr;  // the statement (offsets count from here)
  const char* pos = nullptr;   // current position
  const char* end = nullptr;   // end of the text
  char lbr = '(';
  char rbr = ')';
  uint8_t kind = 8;            // selection kind looked up
  // The conditions of the query (all kinds); null checks the syntax only
  // (any sequence number is accepted).
  std::vector<PbCond>* conds = nullptr;
  MmPool* pool = nullptr;      // node pool; null: no tree is built
  uint32_t nodes = 0;          // nodes made so far (numbering)
  uint32_t err = 0;            // error number after a failed parse
  PbNode* root = nullptr;      // the tree of the statement, or null
};

// Fills a parse context for a statement of `len` characters.
void pb_load_parse(PbParse* ctx, const char* text, size_t len, uint8_t kind, std::vector<PbCond>* conds,
                   MmPool* pool);
// Parses the statement; must run under a scope mark: a syntax error leaves
// it with scope_jump(error number) after setting ctx->err. 1 when valid.
int pb_parse_stmt(PbParse* ctx);
// Parses under a mark of its own: 1 when valid, else 0 with the error
// number and the offset reached.
int pb_parse_checked(PbParse* ctx, uint32_t* err, uint32_t* offset);

// Clears the referenced flag of every condition of `kind`.
void reset_qslct_mod(std::vector<PbCond>& conds, uint8_t kind);
// ANDs to the tree, in reading order, every condition of `kind` that no
// statement referenced, is not disabled and has a non-blank right operand.
PbNode* finish_tree(PbParse* ctx, PbNode* root);
// Drops condition nodes whose relation is 0 or whose condition is disabled;
// an operator that loses one side becomes its other side.
PbNode* trim_tree(PbNode* root);

// Builds the selection tree of a query from the two statements (kind 9,
// then kind 8), each completed by finish_tree; both: AND(kind 9, kind 8);
// then trimmed. 1, or 0 with the error and offset of the failing statement.
int pb_slct_tree(const char* stmt9, const char* stmt8, size_t len, std::vector<PbCond>& conds, MmPool* pool,
                 PbNode** root, uint32_t* err, uint32_t* offset);

// ---------------------------------------------------------------- planning

// A PCF field as the planner needs it.
struct PbFieldInfo {
  bool pcf = false;     // a field of the PCF
  uint16_t off = 0;     // offset in the record
  uint16_t len = 0;
  bool alpha = false;   // alphanumeric
};
// Resolves a condition's left operand (file code, field name).
using PbFieldFn = PbFieldInfo (*)(void* arg, const char* fc3, const char* fld22);

struct PbSeg {
  uint16_t off;
  uint16_t len;
  uint8_t order;  // '+', '-' or blank, as the SDB gives it (keycmp.h: fm_seg_ord)
  std::vector<const PbNode*> nodes;  // conditions referencing the segment
};
// One plan entry per PCF key.
struct PbPlan {
  uint8_t key_no = 0;
  uint8_t order = '+';        // key order character
  char name[8] = {};          // key name, for the generated statements
  uint16_t len = 0;           // key length in bytes
  bool dups = false;
  std::vector<PbSeg> segs;
  uint16_t beg_prefix = 0;
  uint8_t beg_rel = 0;
  uint16_t beg_red = 0;
  std::vector<const PbNode*> beg_nodes;  // the condition taken per start segment
  uint16_t end_prefix = 0;
  uint8_t end_rel = 0;
  uint16_t end_red = 0;
  std::vector<const PbNode*> end_nodes;
  uint16_t weight = 0;
  bool unique = false;
};

// Whether a plan's start (or end) bound leaves out the keys that equal it
// over its prefix: a GT start or an LT end. A GT start cut to a constant
// shorter than its segment keeps them: a key that begins with the constant
// and goes on is greater than it, and the selection drops the rest.
inline bool pb_bound_exclusive(const PbPlan& p, bool start) {
  return start ? p.beg_rel == PB_REL_GT && p.beg_red == 0 : p.end_rel == PB_REL_LT;
}

// Attaches the conditions of the AND spine to the segments they constrain
// and weighs every key; the chosen plan's index, or -1 for none.
int find_plan(std::vector<PbPlan>& plans, const PbNode* root, PbFieldFn field, void* arg);

// The statements the read loop is generated from, in order, as their log
// lines; `pcf_fc` the PCF's file code, `hold` the BEG READ hold mode.
std::vector<std::string> pb_est_rng_lines(const PbPlan* plan, const char* pcf_fc, const char* pcf_name8,
                                          int hold);

// The planning as the query log writes it: the rule, the tree, the
// segments, the weights and the generated statements.
std::string pb_plan_log(const PbNode* root, const std::vector<PbPlan>& plans, const PbPlan* chosen,
                        const char* pcf_fc, const char* pcf_name8, int hold);
// Appends text to the file named by KIVO_QUERY_LOG (created private, as the
// real user) when it is set.
void pb_query_log(const std::string& text);

// ---------------------------------------------------------------- a query's selection

struct ARB;

// The selection of a query as cmpl_slct leaves it: the copies of the QSLCT
// records the tree points at, the tree, and after cmpl_pos_ep the plans
// and the index of the chosen one (-1: no key).
struct PbSlct {
  std::vector<std::vector<uint8_t>> recs;
  std::vector<PbCond> conds;
  PbNode* root = nullptr;
  std::vector<PbPlan> plans;
  int chosen = -1;
  uint32_t err = 0;     // a statement that does not parse: its error
  uint32_t offset = 0;  //   and the offset reached
};

// Reads the QPARM record and every QSLCT record through the query files'
// streams (constrained to the query's process) and builds the tree of both
// statements in the query's pool. 1, or 0 when a statement does not parse.
// Read failures are fatal ("can't start qparm file", "can't read qparm",
// "can't start qslct").
int cmpl_slct(ARB* qparm, ARB* qslct, MmPool* pool, PbSlct* out);
// Plans the read path: no key when `plans` is empty (a PCF without keys)
// or the PCF stream is constrained; else the best key. With KIVO_QUERY_LOG
// the planning and the generated statements are appended to the log.
int cmpl_pos_ep(PbSlct* s, std::vector<PbPlan> plans, bool constrained, PbFieldFn field, void* arg,
                const char* pcf_fc, const char* pcf_name8, int hold);
