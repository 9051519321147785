// The state of cisamio.cpp that its test seams (cisamio_testseam.cpp)
// reset: only cisamio.cpp and the seams include this header.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "disam/disam.h"
#include "drivers/internal/cisamio.h"

namespace cisamio_state {

constexpr int kKeyBuf = 256;

struct KeyList {
  int nkeys = 0;
  int ref_of_slot[kRmsMaxKeys] = {};
  int slot_of_ref[kRmsMaxKeys] = {};
  IsKeyDesc desc[kRmsMaxKeys] = {};
  int len[kRmsMaxKeys] = {};
  int minlen = 0;
};

struct CisFile {
  int fd = -1;
  KeyList keys;
  int cursor = 0;  // stream that last positioned the cursor
  int locks = 0;
  bool indexed = false;
  uint8_t org = 0;
  int off = 0;  // 4 for files that are not indexed
  std::string name;
};

struct CisStream {
  int state = 0;  // 0 none, 1 positioned by find, 2 after a get
  int krf = 0;
  bool dups = false;
  bool locked = false;
  int start_len = 0;
  uint8_t locked_id[kKeyBuf] = {};
  uint8_t pos_key[kKeyBuf] = {};
  uint8_t cur_id[kKeyBuf] = {};
  int file = 0;
};

extern std::unique_ptr<CisStream> streams[kRmsStreams];
extern std::unique_ptr<CisFile> files[kRmsFiles];
extern std::vector<uint8_t> buf;
extern int debug;  // -1 not read yet
extern std::string last_text;

}  // namespace cisamio_state
