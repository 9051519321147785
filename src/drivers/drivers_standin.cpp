// Stand-in for the external database and remote file drivers.
#include <cstdio>

#include "drivers/drivers.h"

int netio_serve(uint32_t) {
  std::fprintf(stderr, "kivo: the network file server is not built yet\n");
  return 0;
}
