// A file-manager session in this process over a data directory of its own
// that holds the system files of a new installation (prepare_data_dir):
// the native drivers registered, fm_init run, so the system files (SYSDIR,
// APPL, USER, MESSAGE...) open from the directory as in a session.
#pragma once

#include <string>
#include <vector>

#include "support/fmrecords.h"
#include "support/tempdir.h"


class FmDataDir {
 public:
  // Starts the file manager (check ok()) over a new installation, or one
  // that has been through its first run.
  explicit FmDataDir(bool installed = false);
  // Starts it over an existing data directory (one a session ran in).
  explicit FmDataDir(const std::string& existing);
  ~FmDataDir();  // closes every file and resets the file manager and drivers
  FmDataDir(const FmDataDir&) = delete;
  FmDataDir& operator=(const FmDataDir&) = delete;
  bool ok() const { return ok_; }
  // The native path of a system file's data part, "<dir>/<rel>.dat".
  std::string dat(const std::string& rel) const { return dir.file(rel) + ".dat"; }
  TempDir dir;

 private:
  void start(const std::string& path);
  bool ok_ = false;
};

struct KDB;
struct SDB;
// A design file's FDB set-up (INIT_DELEM_FDB, INIT_DWDGT_FDB ...).
using DesignFdbInit = void (*)(FDB*, KDB*, SDB*, const char*, const char*);

// The records of the design file that `init` sets up, of application
// `app` version `ver`, in the data directory `dir` (one a session ran in),
// opened without the system directory and the dictionary and read as
// fm_records reads them; {"no file manager"} when the file manager cannot
// start there.
std::vector<std::string> design_records(const std::string& dir, DesignFdbInit init, size_t len,
                                        bool as_stored = false, const char* app = "0XY", const char* ver = "01");
