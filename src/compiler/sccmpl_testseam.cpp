// The test seams of sccmpl.cpp that compiler_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "compiler/compiler_testseam.h"
#include "compiler/internal/sccmpl_state.h"

ScCmplFn sc_cmpl_fn_for_tests(uint32_t opcode, ScCmplFn fn) {
  using namespace sccmpl_state;
  ScCmplFn old = g_fn_override[opcode];
  g_fn_override[opcode] = fn;
  return old;
}
