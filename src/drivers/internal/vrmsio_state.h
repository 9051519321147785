// The state of vrmsio.cpp that its test seams (vrmsio_testseam.cpp) reset:
// only vrmsio.cpp and the seams include this header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drivers/drivers.h"
#include "drivers/internal/cisamio.h"
#include "filemgr/filemgr.h"

namespace vrmsio_state {

struct Seg {
  SDB sdb;
  uint8_t mark;
};

struct VrmsFab;
struct VrmsStrm;

struct VrmsId {
  std::string path;
  std::vector<XABKEY> xab;     // in key-reference order, chained
  std::vector<int> xab_of_kdb; // KDB index -> XABKEY index
  std::vector<int> first_seg;  // KDB index -> first segment in segs
  std::vector<Seg> segs;
  int nrev = 0;
  uint16_t rlen = 0;
  std::vector<uint8_t> rec;
  uint16_t nopen = 0;
  std::vector<VrmsFab*> fabs;
  bool typed = false;
};

struct VrmsFab {
  FAB fab;
  NAM nam;
  char esa[256] = {};
  uint32_t use = 0;
  uint8_t open = 0;
  std::vector<VrmsStrm*> strms;
  VrmsId* id = nullptr;
};

struct VrmsStrm {
  STRM* strm = nullptr;
  RAB rab;
  RAB rab2;
  bool rab_conn = false;
  bool rab2_conn = false;
  RAB* hold_rab = nullptr;
  uint8_t pos = 0;  // 0 none, 1 positioned, 2 saved for a re-read
  uint8_t key_idx = 0;
  std::vector<uint8_t> pos_key;
  uint8_t pos_rid[kRmsRfaSize] = {};
  uint8_t hold = 0;  // 0 none, 1 locked, 2 image without lock, 3 locked with image
  uint8_t hold_id[kRmsRfaSize] = {};
  std::vector<uint8_t> image;
  VrmsFab* fr = nullptr;
  uint8_t key[256] = {};
  uint8_t key2[256] = {};
};

// The last condition value and status given back.
struct LastCond {
  uint32_t value;
  uint32_t sts;
};

extern std::vector<VrmsId*> ids;
extern bool cisam_segreq;
extern bool segreq_read;
extern LastCond last_cond;

}  // namespace vrmsio_state
