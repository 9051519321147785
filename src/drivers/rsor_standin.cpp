// Stand-in for the Oracle adaptor until its client layer lands: the
// client library cannot be prepared, so every file of the Oracle build
// fails at its first use with a message that says why.
#include "drivers/internal/orio.h"

#include "foundation/codes.h"

int rsor_prepare(uint32_t* status) {
  la_sys_err("Oracle client library is not available");
  *status = FI_SYS_ERR;
  return 0;
}
