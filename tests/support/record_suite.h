// The file manager's record-operation cases as one table, run on any file
// driver: open and create, read exact, next and previous, start, write,
// rewrite, delete, hold and release, commit and rollback, duplicate keys,
// statuses. A driver is done when the table passes on it.
//
// To run it on a driver, give a RecordSuiteDriver:
//
//   class MyDriver : public RecordSuiteDriver {
//     std::string name() const override { return "C-ISAM"; }
//     void place(FDB* fdb, const std::string& file) override {
//       // path (application, version, database, name), options and
//       // masks that make the file manager of this process bind the
//       // suite's file to the driver under test
//     }
//     std::string gap(const std::string& c) const override {
//       return c == "read previous" ? "no read-previous slot" : "";
//     }
//   };
//   TEST(MyDriverRecords, Suite) { MyDriver d; run_record_suite(d); }
//
// The file manager must be started and the driver registered before
// run_record_suite (the driver's own fixture does that). The suite fills
// the descriptor (kRecordSuiteLen-byte records, indexed; key 1 an 8-byte
// text code at 0, unique; key 2 a signed 4-byte binary number at 8, with
// duplicates) and calls place() once per case with a name of its own
// ("RS01", "RS02" ...), then creates the file with FI_OPT_LEAVE_OPEN and
// access and share 15 unless place() set other masks. Every case that
// fails is reported with the driver's name and the case's; a case whose
// gap() is not empty is run and reported only when it unexpectedly passes
// (so a gap closed by a driver's change is seen).
#pragma once

#include <string>
#include <vector>

struct FDB;

inline constexpr int kRecordSuiteLen = 32;

class RecordSuiteDriver {
 public:
  virtual ~RecordSuiteDriver() = default;
  // Shown in failures.
  virtual std::string name() const = 0;
  // Points the suite's descriptor at a file named `file` of this driver.
  virtual void place(FDB* fdb, const std::string& file) = 0;
  // Why a case cannot pass on this driver, or "" when it must.
  virtual std::string gap(const std::string& case_name) const {
    (void)case_name;
    return "";
  }
};

struct KDB;
struct SDB;
// The suite's descriptor before place(): kRecordSuiteLen-byte records,
// indexed, key 1 the code and key 2 the number as above, access and share
// 15; kdb and sdb hold two entries each and outlive the descriptor's use.
void record_suite_fdb(FDB* fdb, KDB* kdb, SDB* sdb);

// The names of the cases, in the order they run.
std::vector<std::string> record_suite_cases();
// Runs every case on the driver.
void run_record_suite(RecordSuiteDriver& driver);
