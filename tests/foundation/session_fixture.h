// A whole kivo session as a child, in a data directory of its own (the
// system files of a new installation), with the
// process-runtime stand-in scripted through KIVO_STANDIN_RESULTS and its
// runs logged to KIVO_STANDIN_LOG.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/child.h"
#include "support/datadir.h"
#include "support/tempdir.h"

struct Session {
  Session() { prepare_data_dir(dir.path()); }
  TempDir dir;
  std::string log() const { return read_file(dir.file("runs.log")); }
  ChildResult run(std::vector<std::string> args, const std::string& results,
                  std::map<std::string, std::string> env = {}) {
    args.insert(args.begin(), kivo_bin());
    env["ZIVUVARO"] = dir.path();
    env["HOME"] = dir.path();
    env["KIVO_STANDIN_RESULTS"] = results;
    env["KIVO_STANDIN_LOG"] = dir.file("runs.log");
    return run_child(args, env);
  }
};
