// CALC, COMPUTE and TOTAL: the CALC expression parser with its tree, and
// the statement compilers of the three statements. The instructions they
// leave are built by compiler/ibmath.h; the interpreter's math family runs
// them.
//
// CALC variables are the work fields of "0LA" named by one letter "A" to
// "Z" (packed variables) or by a letter and "I" (binary); numbers are
// constants converted into packed variables.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compiler/compiler.h"

struct ScBlk;
struct CalcNode;

// ---------------------------------------------------------------- the expression tree

enum : uint8_t {
  kCalcNodeVar = 0,  // a variable: text -> its letter; word 1 packed, 2 binary
  kCalcNodeNum = 1,  // a number: text -> its digits and points; word = their length
  kCalcNodeOp = 2,   // an operator: code "+", "-", "*", "/", "~" (negation), "$" (binary to packed)
  kCalcNodeFn = 3,   // a function: code from calc_fn_tbl; left its first argument, right its second or null
};
inline constexpr uint32_t kCalcVarPacked = 1;
inline constexpr uint32_t kCalcVarBinary = 2;

// A node of the tree, from the compiler's pool " SC_POOL   ".
struct CalcNode {
  uint8_t kind;
  uint8_t code;
  const char* text;  // variables and numbers
  uint32_t word;
  CalcNode* left;    // operators and functions (unary ones: left only)
  CalcNode* right;
  CalcNode* made;    // the node made before this one by the same parse
};

// One function of the CALC table: a name of up to 6 characters, its code
// (what INST_CALC_FN carries) and its number of arguments.
struct CalcFn {
  char name[7];
  uint8_t code;
  uint8_t args;
};
extern const CalcFn calc_fn_tbl[];  // ended by an entry of code 0

// Every binary variable wrapped in a "$" node; the (new) root.
CalcNode* promote_tree(CalcNode* node);
// Frees a tree.
void free_nodes(CalcNode* node);

// An internal fault of the CALC compile: the text goes to the fault
// report of `module` and the compile ends.
[[noreturn]] void calc_fault(const char* module, int line, const char* text);

// ---------------------------------------------------------------- statement compilers

int cmpl_calc(ScBlk* sc, uint8_t* stmt);
int cmpl_compute(ScBlk* sc, uint8_t* stmt);
int cmpl_total(ScBlk* sc, uint8_t* stmt);
