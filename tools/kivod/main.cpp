// kivod: the connection broker (kivod.h).
//
//   kivod [-port=N] [-portfile=FILE] [-rundir=DIR] [-engine=PROGRAM] [-ssl=TYPE] [-- SESSION ARGS...]
//
// The engine is "kivo" beside this program unless named; the installation's
// data directory is found from it as kivo finds its own (ZIVUVARO). The
// LOGIN time limit is the setting KIVO_BROKER_LOGIN_LIMIT (seconds).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "session/osstart.h"
#include "foundation/ut_crypt.h"
#include "kivod.h"
#include "program/bi.h"

namespace {

bool value(const char* arg, const char* name, std::string* out) {
  size_t n = std::strlen(name);
  if (std::strncmp(arg, name, n) != 0) return false;
  *out = arg + n;
  return true;
}

int usage(const char* why) {
  std::fprintf(stderr, "kivod: %s\n", why);
  std::fprintf(stderr,
               "usage: kivod [-port=N] [-portfile=FILE] [-rundir=DIR] [-engine=PROGRAM] [-ssl=TYPE] [-- SESSION ARGS]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  KivodConfig cfg;
  cfg.login_limit = kivod_login_limit();
  std::string self = argv[0];
  cfg.engine = self.substr(0, self.rfind('/') + 1) + "kivo";
  cfg.run_dir = "/tmp";
  int i = 1;
  for (; i < argc; ++i) {
    std::string v;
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
  ut_set_user_reader(fm_user_reader);
  return kivod_run(cfg);
}
