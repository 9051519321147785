// The state of disam.cpp that its test seams (disam_testseam.cpp) reset:
// only disam.cpp and the seams include this header.
#pragma once

#include <sqlite3.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "disam/disam.h"

namespace disam_state {

// One open of a file.
struct IsOpen {
  sqlite3* db = nullptr;
  int lock_fd = -1;
  int mode = 0;
  int reclen = 0;  // largest record
  int minlen = 0;  // smallest record (variable length)
  bool varlen = false;
  bool file_locked = false;  // holds the islock byte
  std::vector<IsKeyDesc> keys;
  std::vector<std::pair<std::string, sqlite3_stmt*>> stmts;
  // The cursor: the index, and the position as (key, record number).
  int idx = 0;
  std::vector<uint8_t> cur_key;
  int64_t cur_id = INT64_MIN;
  bool pending = true;   // the next IS_NEXT reads the record at the position
  bool has_cur = false;  // the position is a record (IS_CURR reads it)
  bool at_end = false;   // nothing lies after the position
  std::set<int64_t> held;  // record numbers locked by this open

  ~IsOpen() {
    for (auto& s : stmts) sqlite3_finalize(s.second);
    if (db != nullptr) sqlite3_close_v2(db);
    if (lock_fd >= 0) ::close(lock_fd);
  }
};

// The opens, by descriptor; a closed descriptor's slot is empty.
extern std::vector<std::unique_ptr<IsOpen>> opens;

}  // namespace disam_state
