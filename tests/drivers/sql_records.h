// The record suite (support/record_suite.h) on a file kept in an SQL
// database through the ODBC driver: the files of tests/data/recsuite-run.txt,
// one per data source; each case starts on a new table (the old one
// dropped with the server's own SQL through the probe's statement).
#pragma once

#include <string>

#include "drivers/internal/odio.h"
#include "drivers/internal/rsod.h"
#include "filemgr/filemgr.h"
#include "support/record_suite.h"
#include "sqlcreate_fm.h"

namespace sql_records {

// The cases the SQL drivers (ODBC and Oracle) leave out, each with its
// reason; "" for every other case.
inline std::string key_range_gap(const std::string& c) {
  if (c == "read previous") return "the SQL driver has no read-previous slot";
  return "";
}

class SqlFiles : public RecordSuiteDriver {
 public:
  SqlFiles(const char* name, const char* file, const char* table, RsConnect* probe)
      : name_(name), file_(file), table_(table), probe_(probe) {}
  std::string name() const override { return name_; }
  void place(FDB* fdb, const std::string&) override {
    // The last case's transaction ends (and the mode is " " again) before
    // its table goes.
    fm_commit(1, ' ', 0);
    sqlcreate_fm::exec(probe_, "drop table if exists " + table_);
    INIT_DB_PATH(fdb, "XDB", "0XY", "01", file_.c_str(), PATH_TYPE_DATA);
  }
  std::string gap(const std::string& c) const override { return key_range_gap(c); }

 private:
  std::string name_, file_, table_;
  RsConnect* probe_;
};

}  // namespace sql_records
