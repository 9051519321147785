// The record suite on native files and on C-ISAM files, plain and with
// typed key parts ("ISKEYSEG").
#include <gtest/gtest.h>

#include "drivers/cisam_fixture.h"

namespace {

class NativeFiles : public RecordSuiteDriver {
 public:
  std::string name() const override { return "native"; }
  void place(FDB* fdb, const std::string& file) override { place_tst(fdb, file); }
  // Answers, for a case named by its exact text, why these files cannot run it; an empty string
  // means there is no gap. A case renamed elsewhere would silently stop matching here.
  std::string gap(const std::string& c) const override {
    if (c == "commit and rollback" || c == "the commit vote vetoed while a row is held")
      return "native files keep no transaction";
    return "";
  }
};

class CisamFiles : public RecordSuiteDriver {
 public:
  explicit CisamFiles(bool typed) : typed_(typed) {}
  std::string name() const override { return typed_ ? "C-ISAM (ISKEYSEG)" : "C-ISAM"; }
  void place(FDB* fdb, const std::string& file) override { place_tst(fdb, file); }
  std::string gap(const std::string& c) const override {
    if (c == "read previous") return "the driver has no read-previous slot";
    if (c == "commit and rollback" || c == "the commit vote vetoed while a row is held")
      return "the driver has no transaction slot";
    if (c == "rewrite onto an existing unique key")
      return "a rewrite finds its record by the primary key, which it therefore cannot change";
    // Reversing a little-endian value puts its high byte first, so bytewise order matches numeric
    // order among values of one sign. Across signs it fails: -1 becomes FF FF FF FF and sorts
    // after 1, 00 00 00 01.
    if (!typed_ && c == "negative binary keys in numeric order")
      return "reversed bytes order binary values of one sign only";
    return "";
  }

 private:
  // Changes only the label and the negative-key gap; it does not switch the driver, so it has to
  // agree with KIVO_ISKEYSEG.
  bool typed_;
};

TEST(RecordSuite, NativeFiles) {
  DiskDriverEnv env(false);
  NativeFiles d;
  run_record_suite(d);
}

TEST(RecordSuite, CisamFiles) {
  DiskDriverEnv env(true);
  CisamFiles d(false);
  run_record_suite(d);
}

TEST(RecordSuite, CisamFilesWithTypedKeyParts) {
  setenv("KIVO_ISKEYSEG", "1", 1);
  DiskDriverEnv env(true);
  CisamFiles d(true);
  run_record_suite(d);
}

}  // namespace
