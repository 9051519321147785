// The compiler's services to the layers above it: start-up (pc_init, the
// module tables; sc_init, the statement compiler's pool), the process
// compile the loader starts, the item runs the interpreter redraws with,
// the names of event points, and the hooks the runtime library sets at its
// start (the compile error list, the CALL names' PCB use).
#pragma once

#include <cstddef>
#include <cstdint>

struct ARB;
struct PcBlk;

int pc_init();
int sc_init();

// The stamp statement's 50-character identifier text for a process whose
// design record holds the 8-byte date `date8`: three blocks of 16
// hexadecimal digits of an HMAC-SHA-256 under the installation's stamp key
// ("stamp.key" of the data directory, made 0600 at its first use),
// separated by the two hexadecimal digits of `flag`. 1, or 0 (out
// untouched) when the key cannot be had.
int sc_gen_secure_id(char* out, uint8_t flag, const uint8_t* date8);

// Compiles the process of the compile block: the next widget number 1,
// the module's sub-files and pool at the caller's level (so that they
// outlive the compile), then pc_bld one scope level deeper. 1 when that
// level ended with 1; 0 otherwise, the header's error word telling why.
int pc_cmpl(PcBlk* pc);

// The name of an event point for the process type, at most 18 characters
// without trailing blanks, in a buffer the next call overwrites; null for
// a code without a name or a message missing from the message file.
const char* sc_get_ep_name(int code, int proc_type);

// Messages of the item compile.
inline constexpr uint32_t kPcMsgItmOverlap = 101890;  // over another item or non-blank image text
// An item's characteristic runs (pc_itm_runs) merged into the image's
// CCHR records (subdiv_cchr), owned by the item. Returns the number of runs.
int pc_itm_chr(const uint8_t* citm, ARB* cchr, uint32_t bits, uint32_t mask, uint32_t lit_bits, uint32_t lit_mask);

// Where the compile error records go and how they are shown, given by the
// runtime library at its start (rt_init): the file CMPLERR (null before
// it exists: the records are lost), the prepared invocation of the list,
// and the runner of an invocation. Unset, records are lost and nothing is
// shown.
struct PcCmplErrHooks {
  ARB* (*file)() = nullptr;
  uint8_t* (*invoc)() = nullptr;
  void (*run)(uint8_t* invoc) = nullptr;
};
void pc_on_cmpl_err(const PcCmplErrHooks& hooks);

// How the runtime subroutine of a name (n characters after the "," or
// ".") takes the caller's PCB (CallPcb, foundation/internal/call.h), or -1 for a
// name no row holds: given by the runtime library at its start. Unset,
// CALL's constant names are not checked against the routines.
using ScCallPcbHook = int (*)(const char* name, size_t n);
void sc_on_call_pcb(ScCallPcbHook hook);

// ---------------------------------------------------------------- the CALC parser as others run it
// The statement editor's checker parses an expression without building it.
// The tree and the statement compilers are the compiler's own
// (compiler/internal/scmath.h).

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

// What the door gathers from compiler/internal/ (README, "Public headers"),
// after the declarations above, which those headers use.
#include "compiler/internal/pcdsgn.h"
#include "compiler/internal/sclist.h"
