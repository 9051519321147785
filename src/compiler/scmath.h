// The CALC expression parser as others run it: the statement editor's
// checker parses an expression without building it. The tree and the
// statement compilers are the compiler's own (compiler/internal/scmath.h).
#pragma once

#include <cstddef>
#include <cstdint>

struct CalcNode;

// The parse of one CALC expression.
struct CalcParse {
  uint32_t err_no;     // 102520 an empty number, 200450 an unknown function name, else 0
  uint8_t build;       // 0: check only; 1: build the tree
  uint8_t decimal;     // set by a packed variable or a decimal point
  const char* cur;     // the next character
  const char* last;    // the last character of the text
  CalcNode** tree;     // receives the root (build mode)
  CalcNode* made;      // every node made, newest first (freed after a failure)
};

// Parses a whole expression: the function of a scope level (MARK, kind
// 5); an invalid text leaves the level with 101060. The statement
// editor's checker calls it with build 0.
void sc_parse_calc(void* parse);
// The empty clean-up of the parse's level.
void parse_cleanup(uint32_t level);
// Checks or builds: 1 when the text (len characters) is a valid
// expression, else 0 with the parse's error number. In build mode the
// tree is in *tree on success; after a failure every node is freed.
int sc_calc_parse(CalcParse* p, const char* text, size_t len);
