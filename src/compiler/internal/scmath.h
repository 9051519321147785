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

struct ScBlk;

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
