// A whole kivo session as a child, in a data directory of its own (the
// system files of a new installation) into which the test loads fixture
// applications of tests/data. The stand-ins of the process runtime end as
// KIVO_STANDIN_RESULTS scripts them (a session given a script runs
// kivo_scripted, support/scripted.h); the processes that ran are read back
// from the activity log's BEGIN lines.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "filemgr/descriptors.h"
#include "support/child.h"
#include "support/datadir.h"
#include "support/fmdata.h"
#include "support/fmrecords.h"
#include "support/tempdir.h"

using Env = std::map<std::string, std::string>;

struct Session {
  Session() { prepare_data_dir(dir.path()); }
  TempDir dir;

  // One line per process run: "application/version/database type name",
  // blanks collapsed.
  std::string log() const;
  // Runs kivo with `args` in the session's directory (also its home), the
  // stand-ins scripted by `results`, the activity log in usage.log.
  // `input` goes to its standard input.
  ChildResult run(std::vector<std::string> args, const std::string& results, Env env = {},
                  const std::string& input = "");
  // Starts the process `proc` of type `type` ("subr", "inquiry" ...) of
  // application `app` on database XDB; the menu after it leaves (result 2).
  ChildResult start(const std::string& type, const std::string& proc, Env env = {}, const std::string& app = "0XY");
  // Starts the SUBR `proc` of "0XY", its build log in build.log; what it
  // wrote to run.out of the home directory ("(no file)" when nothing).
  std::string start_writing(const std::string& proc, ChildResult* r, Env env = {});

  // Loads descriptions of tests/data (kivo-mkdata's input) in order: "" when
  // all were written, else the first one that failed and what was said.
  std::string load(std::initializer_list<std::string> names);
  // The environment that keeps the build log of compiled processes in
  // build.log, with `more`.
  Env build_log(Env more = {}) const;
  // The path of the file `name` (a data file's "WORKF.key") anywhere under
  // the session's directory; "" when there is none.
  std::string find(const std::string& name) const;
  // Writes the SESSION file `name` (8 characters) of a background session
  // without a record: a session started with -s=NAME runs the process its
  // command line names. False when it could not be written.
  bool empty_session_file(const char* name) const;
};

// Loads the work file's fixture into a session (the orders application,
// tests/data/files-run.txt and damaged-run.txt) and runs FILE RUN, which
// creates WORKF and fills it: WORKF's native path without extension, or
// "" with what went wrong in *why.
std::string session_work_file(Session& s, std::string* why);

// The lines of a log that start with a prefix.
std::vector<std::string> lines_of(const std::string& log, const std::string& prefix);
// The rows of the screens a window-manager log shows ("| " lines),
// trailing blanks cut, and whether one of them holds a text.
std::vector<std::string> screen_rows(const std::string& log);
bool shows(const std::vector<std::string>& rows, const std::string& text);
// The same with the window and surface handles the lines name written as
// "wnd=W" and "srf=S" (handles are the session's own; 0 stays 0).
std::vector<std::string> lines_of_named(const std::string& log, const std::string& prefix);

// The descriptor of a native data file of `app` 01 in XDB: records of
// `rlen` bytes, one key of `key_len` bytes at `key_off` of the segment
// type `key_type` (its flags as the compiled file gives them), opened
// with access `acc` and full sharing, with the structure date its
// dictionary gives it (dictionary_date). The file descriptor points at
// the key and segment descriptors beside it, so it neither copies nor moves.
struct XdbFile {
  XdbFile(const char* app, const char* name, uint16_t rlen, uint8_t key_off, uint8_t key_len, uint8_t key_type,
          uint8_t acc);
  XdbFile(const XdbFile&) = delete;
  XdbFile& operator=(const XdbFile&) = delete;
  SDB sdb;
  KDB kdb;
  FDB f;
};

// The first `width` bytes (16) of every record of a native data file of
// `app` 01 in XDB (records of `rlen` bytes, one key: the first `key_len`
// bytes, of the segment type `key_type`)
// that a session left, read through the file manager over its data
// directory with the structure date its dictionary gives it
// (dictionary_date).
std::vector<std::string> xdb_records(const std::string& session_dir, const char* name, size_t width = 16,
                                     const char* app = "0XY", uint16_t rlen = 1000, uint8_t key_len = 4,
                                     uint8_t key_type = SDB_TEXT);

