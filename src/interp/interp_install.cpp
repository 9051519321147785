// The hooks the interpreter sets in the foundation (interp_install).
#include "foundation/rtargs.h"
#include "interp/interp.h"

void interp_install() {
  // Runtime subroutines read their arguments from the call's frame.
  rt_on_args(ii_arg_reader());
}
