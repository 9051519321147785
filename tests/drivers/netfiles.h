// What the remote driver's record-suite runs share: the directory record
// KIVO_DATA_SERVER makes at the file manager's start, and the suite's
// files bound to type 7 with the driver's named gaps.
#pragma once

#include <cstring>
#include <string>

#include "drivers/cisam_fixture.h"
#include "filemgr/filemgr.h"
#include "filemgr/layouts.h"
#include "foundation/coding.h"
#include "support/record_suite.h"

// Every file of the session on driver type 7 of host:port, until
// override_dsysdir is cleared.
inline void net_remote_dir(const char* host, uint16_t port) {
  static uint8_t dir[DIR_SIZE];
  std::memset(dir, ' ', sizeof dir);
  put_le16(dir + DIR_TYPE, FMS_TYPE_NET);
  dir[DIR_CHK] = '0';
  std::memcpy(dir + DIR_HOST, host, std::strlen(host));
  put_le16(dir + DIR_PORT, port);
  override_dsysdir = dir;
}

// The record suite on remote files: the suite's files bound to type 7,
// native files on the server. The driver's table has no read-previous slot
// and no transaction slot.
class NetFiles : public RecordSuiteDriver {
 public:
  explicit NetFiles(std::string how) : how_(std::move(how)) {}
  std::string name() const override { return "KivoNET " + how_; }
  void place(FDB* fdb, const std::string& file) override { place_tst(fdb, file); }
  std::string gap(const std::string& c) const override {
    if (c == "read previous") return "the driver has no read-previous slot (16)";
    if (c == "commit and rollback" || c == "the commit vote vetoed while a row is held")
      return "the driver has no transaction slot";
    return "";
  }

 private:
  std::string how_;
};
