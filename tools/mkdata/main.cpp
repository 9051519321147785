// kivo-mkdata DESCRIPTION DATADIR: writes the system files that a
// description names into a data directory (ZIVUVARO = DATADIR).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "filemgr/fms.h"
#include "foundation/com.h"
#include "foundation/ssunix.h"
#include "mkdata.h"
#include "program/bi.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kivo-mkdata DESCRIPTION DATADIR\n");
    return 2;
  }
  program_install();
  setenv("ZIVUVARO", argv[2], 1);
  com_fill();
  if (!ss_unix_init() || !ss_zuv_path(argv[0], &com->com_aux_path, &com->com_data_path, &com->r46600)) {
    std::fprintf(stderr, "kivo-mkdata: cannot set up the data directory %s\n", argv[2]);
    return 1;
  }
  if (!fms_init() || fms_table(1) == nullptr) {  // the native 32-bit driver
    std::fprintf(stderr, "kivo-mkdata: no native file driver in this build\n");
    return 1;
  }
  std::string err;
  if (!mkdata_load_file(argv[1], &err, true)) {
    // One error a line, each naming the line of the description.
    for (size_t at = 0;;) {
      size_t nl = err.find('\n', at);
      std::fprintf(stderr, "kivo-mkdata: %s: %s\n", argv[1],
                   err.substr(at, nl == std::string::npos ? std::string::npos : nl - at).c_str());
      if (nl == std::string::npos) break;
      at = nl + 1;
    }
    return 1;
  }
  return 0;
}
