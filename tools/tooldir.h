// The start the data-directory tools share (kivo-mkdata, kivo-rawwrite):
// the help request, and a session's set-up on the data directory named on
// the command line.
#pragma once

#include <cstdlib>
#include <cstring>

#include "foundation/foundation.h"
#include "foundation/system.h"
#include "program/bi.h"

// Whether the only argument asks for the usage (--help, -h).
inline bool tool_wants_help(int argc, char** argv) {
  return argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
}

// Installs the layers and sets the session up on the data directory `dir`
// (ZIVUVARO), as kivo itself would be started there; false when the
// directory cannot be used.
inline bool tool_use_datadir(const char* argv0, const char* dir) {
  program_install();
  setenv("ZIVUVARO", dir, 1);
  com_fill();
  return ss_unix_init() && ss_zuv_path(argv0, &com->com_aux_path, &com->com_data_path, &com->r46600);
}
