// Stand-in for the dictionary compiler and the bootstrap.
#include <cstdio>

#include "dictionary/dictionary.h"

int dd_init() { return 1; }
int bs_bootstrap() {
  std::fprintf(stderr, "kivo: the bootstrap of the system dictionaries is not built yet\n");
  return 0;
}
