// Stand-in for the bootstrap and the native file descriptors.
#include <sysexits.h>

#include <cstdio>

#include "dictionary/dictionary.h"

// Start-up returns the bootstrap's result as the exit status: here
// EX_UNAVAILABLE, which the bootstrap itself never returns, so that no
// script reads a bootstrap that built nothing as a clean end.
int bs_bootstrap() {
  std::fprintf(stderr, "kivo: the bootstrap of the system dictionaries is not built yet: nothing was built\n");
  return EX_UNAVAILABLE;
}
