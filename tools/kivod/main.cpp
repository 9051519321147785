// kivod: the connection broker (kivod.h).
//
//   kivod [-port=N] [-portfile=FILE] [-rundir=DIR] [-engine=PROGRAM] [-ssl=TYPE] [-- SESSION ARGS...]
//
// The engine is "kivo" beside this program unless named; the installation's
// data directory is found from it as kivo finds its own (ZIVUVARO). Its
// limits are settings (kivod_read_settings). --help prints the usage and
// exits 0; a wrong argument is named with the usage and exits 2.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "session/sesstart.h"
#include "foundation/services.h"
#include "kivod.h"
#include "program/bi.h"

namespace {

bool value(const char* arg, const char* name, std::string* out) {
  size_t n = std::strlen(name);
  if (std::strncmp(arg, name, n) != 0) return false;
  *out = arg + n;
  return true;
}

const char kUsage[] =
    "usage: kivod [-port=N] [-portfile=FILE] [-rundir=DIR] [-engine=PROGRAM] [-ssl=TYPE] [-- SESSION ARGS...]\n"
    "\n"
    "The connection broker: listens on 127.0.0.1 port N (0 or none: a free port,\n"
    "written to FILE with -portfile and named on standard error), agrees TLS with\n"
    "each client (the credential directory KIVO_SSL_DIR, default ssl in the data\n"
    "directory), checks its LOGIN against the installation's USER file (ZIVUVARO),\n"
    "and starts an engine for the session: PROGRAM (default kivo beside kivod)\n"
    "with the SESSION ARGS, on a pair of named pipes in a directory of its own\n"
    "under DIR (default /tmp). TYPE is the transport the broker asks for (2 to 7,\n"
    "default 6: TLS preferred). Settings: KIVO_BROKER_LOGIN_LIMIT,\n"
    "KIVO_BROKER_PRELOGIN_MAX, KIVO_BROKER_WRITE_LIMIT. It runs until SIGTERM or\n"
    "SIGINT (Ctrl-C), which end its sessions first; its log goes to standard\n"
    "error.\n";

int usage(const char* why) {
  std::fprintf(stderr, "kivod: %s\n%s", why, kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  KivodConfig cfg;
  kivod_read_settings(&cfg);
  std::string self = argv[0];
  cfg.engine = self.substr(0, self.rfind('/') + 1) + "kivo";
  cfg.run_dir = "/tmp";
  int i = 1;
  for (; i < argc; ++i) {
    std::string v;
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--") == 0) {
      ++i;
      break;
    }
    if (value(argv[i], "-port=", &v)) {
      char* end = nullptr;
      long p = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || p < 0 || p > 65535) return usage("bad port");
      cfg.port = uint16_t(p);
    } else if (value(argv[i], "-portfile=", &v)) {
      cfg.port_file = v;
    } else if (value(argv[i], "-rundir=", &v)) {
      cfg.run_dir = v;
    } else if (value(argv[i], "-engine=", &v)) {
      cfg.engine = v;
    } else if (value(argv[i], "-ssl=", &v)) {
      cfg.ssl_type = std::atoi(v.c_str());
      if (cfg.ssl_type < 2 || cfg.ssl_type > 7) return usage("bad transport type");
    } else {
      return usage((std::string("unknown argument ") + argv[i]).c_str());
    }
  }
  for (; i < argc; ++i) cfg.session_args.push_back(argv[i]);

  // The system layer on the installation's data directory, as the engine
  // starts it before it checks a user.
  program_install();
  std::string engine = cfg.engine;
  char* os_argv[] = {engine.data(), nullptr};
  if (os_init(1, os_argv) != 1) {
    std::fprintf(stderr, "kivod: can't start the system layer on the data directory\n");
    return 1;
  }
  ut_set_user_reader(bi_user_reader);
  return kivod_run(cfg);
}
