// Whole sessions restructure a data file: kivo compiles DDCUST, creates its
// data file and fills it with a few hundred records; the design then
// changes and a process CALLs ",DB_RESTRUCT" for the file. The test reads
// the records and the structure file the run left.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "filemgr/fdb.h"
#include "filemgr/fmfi.h"
#include "filemgr/macros.h"
#include "filemgr/sysfdb.h"
#include "foundation/coding.h"
#include "support/fmdata.h"
#include "support/fmrecords.h"
#include "support/session.h"

namespace {

class DbRestructSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "ddcmpl-run.txt", "ddlayout-run.txt", "rtdsgn-run.txt",
                      "dsgn-whole-run.txt", "dbrest-run.txt"}),
              "");
  }
  // The FILE record of DDCUST in the dictionary.
  std::string file_record() {
    FmDataDir data(s.dir.path());
    if (!data.ok()) return "no file manager";
    FDB f;
    KDB k[kSysMaxKeys];
    SDB sd[kSysMaxSegs];
    INIT_DFI_FDB(&f, k, sd, "0XY", "01");
    f.fdb_opt = FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
    for (const std::string& r : fm_records(f, 304))
      if (r.compare(0, 8, "DDCUST  ") == 0) return r;
    return "no FILE record";
  }
  // The records of DDCUST's data file in key order, `len` bytes each, read
  // with the structure date of the FILE record `fi`.
  std::vector<std::string> data_records(const std::string& fi, size_t len) {
    FmDataDir data(s.dir.path());
    if (!data.ok()) return {"no file manager"};
    // Its keys: the number (4 bytes at 0) and the name (10 bytes at 4).
    SDB sdb[2];
    KDB kdb[2];
    init_sdb_func(&sdb[0], 1, 0, 4, 8, ' ');
    init_sdb_func(&sdb[1], 2, 4, 10, SDB_TEXT, ' ');
    INIT_KDB(&kdb[0], 0, '+', 21, &sdb[0], 1);
    INIT_KDB(&kdb[1], 1, '+', 17, &sdb[1], 1);
    FDB f;
    INIT_FDB(&f, FI_KIND_DISK, int(len), 0, kdb, 2);
    INIT_DB_PATH(&f, "XDB", "0XY", "01", "DDCUST", PATH_TYPE_DATA);
    f.fdb_acc = 1;
    f.fdb_shr = 15;
    f.fdb_opt = FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
    const auto* d = reinterpret_cast<const uint8_t*>(fi.data()) + 132;
    f.fdb_date[0] = get_le32(d);
    f.fdb_date[1] = get_le32(d + 4);
    return fm_records(f, len);
  }
  std::string structure() { return read_file(s.dir.file("XDB/0XY/Struct/DDCUST.dat")); }
  Session s;
};

// Not yet passing: the generated RESTRUCTURE process now reads the old data
// through OLDPATH's path and copies every record with its keys, but the
// status words of the ENTRY record come back blank, the added field is left
// zero instead of its initial value, and the structure file keeps the old
// record.
TEST_F(DbRestructSession, DISABLED_AChangedDesignCarriesItsRecordsOver) {
  ChildResult r;
  ASSERT_EQ(s.start_writing("dd_whole", &r, {{"DD_SUMMARY_FILE", "1"}}),
            "0 0\ncreate 1\nopen 0\nread 7 NEW\nread 42 SECOND\n")
      << r.out << r.err;
  ASSERT_EQ(s.start_writing("db_fill", &r), "filled 400\n") << r.out << r.err;
  const std::string old_fi = file_record();
  const std::vector<std::string> old_records = data_records(old_fi, 14);
  ASSERT_EQ(old_records.size(), 302u) << old_records[0];

  // A field added at the end, DL-NAME lengthened to 20.
  const std::string grow = s.dir.file("grow.txt");
  write_file(grow,
             "domain 0XY 01 DL-LONG type=4 storage=1 len=20\n"
             "field 0XY 01 DL-CITY domain=DL-TEXT file=DDCUST seq=3 init=TOWN\n");
  ASSERT_EQ(load_data_dir(s.dir.path(), grow), "");
  EXPECT_EQ(s.start_writing("db_restr", &r, {{"DD_SUMMARY_FILE", "1"}}), "0 0\nrestruct 104260\n")
      << r.out << r.err;
  const std::string fi = file_record();
  EXPECT_EQ(get_le16(reinterpret_cast<const uint8_t*>(fi.data()) + 98), 24);
  const std::vector<std::string> now = data_records(fi, 24);
  ASSERT_EQ(now.size(), old_records.size()) << now[0];
  for (size_t i = 0; i < now.size(); ++i) {
    EXPECT_EQ(now[i].substr(0, 14), old_records[i]) << i;
    EXPECT_EQ(now[i].substr(14, 10), "TOWN      ") << i;
  }
  EXPECT_EQ(structure().substr(1016, 304), fi);
}

}  // namespace
