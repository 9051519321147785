// A whole kivo session as a child, in a data directory of its own (the
// system files of a new installation). The stand-ins of the process
// runtime end as KIVO_STANDIN_RESULTS scripts them; the processes that ran
// are read back from the activity log's BEGIN lines.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/child.h"
#include "support/datadir.h"
#include "support/tempdir.h"

struct Session {
  Session() { prepare_data_dir(dir.path()); }
  TempDir dir;
  // One line per process run: "application/version/database type name",
  // blanks collapsed.
  std::string log() const {
    std::istringstream in(read_file(dir.file("usage.log")));
    std::string line, out;
    while (std::getline(in, line)) {
      if (line.rfind("BEGIN: ", 0) != 0) continue;
      line = line.substr(7, line.find(" invoc=") - 7);
      std::string run;
      for (char c : line)
        if (c != ' ' || (!run.empty() && run.back() != ' ')) run += c;
      while (!run.empty() && run.back() == ' ') run.pop_back();
      out += run + "\n";
    }
    return out;
  }
  ChildResult run(std::vector<std::string> args, const std::string& results,
                  std::map<std::string, std::string> env = {}) {
    args.insert(args.begin(), kivo_bin());
    env["ZIVUVARO"] = dir.path();
    env["HOME"] = dir.path();
    env["KIVO_STANDIN_RESULTS"] = results;
    env.emplace("KIVO_USAGE_LOG", dir.file("usage.log"));
    env.emplace("KIVO_USAGE_BITS", "0x9");
    return run_child(args, env);
  }
};
