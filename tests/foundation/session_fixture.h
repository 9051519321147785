// A whole kivo session as a child, in a data directory of its own (the
// system files of a new installation). A session given a script of
// results runs kivo_scripted, whose processes end as the script says
// (support/scripted.h); the processes that ran are read back from the
// activity log's BEGIN lines.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "filemgr/fdb.h"
#include "filemgr/fmfi.h"
#include "filemgr/sysfdb.h"
#include "support/child.h"
#include "support/datadir.h"
#include "support/fmdata.h"
#include "support/scripted.h"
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
    args.insert(args.begin(), results.empty() ? kivo_bin() : kivo_scripted_bin());
    env["ZIVUVARO"] = dir.path();
    env["HOME"] = dir.path();
    env["KIVO_STANDIN_RESULTS"] = results;
    env.emplace("KIVO_USAGE_LOG", dir.file("usage.log"));
    env.emplace("KIVO_USAGE_BITS", "0x9");
    return run_child(args, env);
  }
};

// The lines of a call log that start with a prefix.
inline std::vector<std::string> lines_of(const std::string& log, const std::string& prefix) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(at, end - at);
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
    at = end + 1;
  }
  return out;
}

// The first `width` bytes (16) of every record of a native data file of "0XY" 01 in
// XDB (1000-byte records, one key: the first 4 bytes) that a session left,
// read through the file manager over its data directory; `structure` is the
// second word of the structure date of its directory entry (9000,
// structure).
inline std::vector<std::string> xdb_records(const std::string& session_dir, const char* name, uint32_t structure,
                                            size_t width = 16) {
  FmDataDir data(session_dir);
  if (!data.ok()) return {"no file manager"};
  SDB sdb;
  KDB kdb;
  init_sdb_func(&sdb, 0, 0, 4, SDB_TEXT, ' ');
  INIT_KDB(&kdb, 0, '+', 21, &sdb, 1);  // the key's flags as the compiled file gives them
  FDB f;
  INIT_FDB(&f, FI_KIND_DISK, 1000, 0, &kdb, 1);
  INIT_DB_PATH(&f, "XDB", "0XY", "01", name, PATH_TYPE_DATA);
  f.fdb_acc = 1;
  f.fdb_shr = 15;
  f.fdb_date[0] = 9000;
  f.fdb_date[1] = structure;
  std::vector<std::string> out;
  for (const std::string& r : fm_records(f, 1000)) out.push_back(r.rfind("open failed", 0) == 0 ? r : r.substr(0, width));
  return out;
}
