// A file-manager session over memory files (support/dictfiles.h) in which
// tests write dictionary records and read them back through the process
// runtime's readers.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dictionary/dictionary_testseam.h"
#include "foundation/foundation.h"
#include "dictionary/internal/pidict.h"
#include "support/dictfiles.h"

class DictSession : public ::testing::Test {
 protected:
  void SetUp() override {
    com_fill();
    com->com_conn = 5;  // internal faults are logged without asking the console
    files_ = std::make_unique<DictFiles>();
    ASSERT_TRUE(files_->ok());
    pidict_reset_for_tests();
    os_set_user_record(nullptr);
  }
  void TearDown() override {
    pidict_reset_for_tests();
    os_set_user_record(nullptr);
    files_.reset();
  }
  static void put_record(const char* file, const std::vector<uint8_t>& rec) {
    ASSERT_EQ(dict_put_record(file, rec), "") << file;
  }
  static std::vector<uint8_t> blanks(size_t n, std::initializer_list<std::pair<size_t, std::string>> fields = {}) {
    return dict_blanks(n, fields);
  }
  static std::string pad(const std::string& s, size_t n) { return s + std::string(n - s.size(), ' '); }
  static const uint8_t* u8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

 private:
  std::unique_ptr<DictFiles> files_;
};
