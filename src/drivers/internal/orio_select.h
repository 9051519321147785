// Key-range query sequences of the Oracle build: a tree of key-segment
// nodes walked once per query.
//
// Begin nodes hang from the root through their begin-child links, end
// nodes through their end-child links; a common prefix is written once by
// re-hanging the end chain below the last equal begin node. Each walk
// writes one conjunctive query; the states the walk leaves behind make the
// next one. Every key value is a bound parameter (the texts hold markers
// in the file's style), bound in the order the conditions are written.
#pragma once

#include <cstdint>
#include <string>

#include "drivers/internal/odio_select.h"

struct ARB;
struct KDB;
struct FSCB;

// Node states.
enum : uint8_t {
  OR_ROOT = 1, OR_DONE = 2, OR_EQ = 3, OR_BEG = 4, OR_BEG_STRICT = 5, OR_END = 6, OR_END_STRICT = 7,
};
// Begin and end modes.
enum : uint8_t { OR_EXACT = 1, OR_FROM = 2, OR_AFTER = 3, OR_UPTO = 4, OR_BEFORE = 5 };

struct OrNode {
  uint8_t state = 0;
  bool skip = false;
  uint16_t pos = 0;          // the node's value in the tree's value bytes
  uint16_t len = 0;          // the bound length
  RsColMap* map = nullptr;
  uint8_t dir = 1;           // 1 when the segment's order equals the key's
  uint8_t equal = 0;         // begin and end values of this level are the same
  OrNode* parent = nullptr;
  OrNode* beg = nullptr;
  OrNode* end = nullptr;
};

// One bound value of the current query, in the order of its marker.
struct OrParam {
  RsColMap* map;
  const uint8_t* value;
  int len;
};

struct OrTree {
  OrNode root;
  OrNode beg[kSbMaxSegs], end[kSbMaxSegs];
  int nbeg = 0, nend = 0;
  uint8_t beg_mode = OR_FROM, end_mode = OR_UPTO;
  int key_idx = 0;
  int nconds = 0;            // conditions written into the current query
  bool ended = false;        // the sequence has ended: no further query
  const KDB* kdb = nullptr;
  std::string vals;          // the values as bound (end values padded with 0xFF)
  OrParam params[2 * kSbMaxSegs];
  int nparams = 0;
};

// Builds the tree of a start: begin value (none with option 0x04), end
// value from the constraint unless KIVO_NO_END_CONSTRAINTS, the common
// prefix re-hung, the states set. 0 with the status in the ARB when a key
// segment names no column.
int append_where(sbid* id, ARB* arb, const KDB* kdb, int key_idx, const FSCB* cnst, OrTree* t);
// Sets the states of `node` and the nodes below it.
void prep_tree(OrTree* t, OrNode* node, uint8_t beg_mode);
// Writes one query's conditions into `w`.
void walk_tree(const sbid* id, OrTree* t, OrNode* node, std::string* w);
// One condition: connector, column, operator, marker; its value bound.
void emit(const sbid* id, OrTree* t, OrNode* node, std::string* w);
// The next query's whole text in the command buffer and its parameters;
// false when the sequence has ended.
bool nxt_query_txt(sbid* id, const uint8_t* fld_list, OrTree* t);
// "select " + INDEX hint + qualified select list + " from " table + select hint.
void or_start_select_stmt(sbid* id, const uint8_t* fld_list, const char* after_select);
