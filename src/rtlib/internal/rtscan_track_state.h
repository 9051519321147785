// The state of rtscan_track.cpp that its test seams (rtlib_testseam.cpp) reset and
// set: only rtscan_track.cpp and the seams include this header.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include "foundation/coding.h"
#include "foundation/memory.h"
#include "procrt/procrt.h"
#include "rtlib/internal/rtscan.h"

namespace rtscan_track_state {

struct TrackRec {
  uint8_t b[kScanTrackLen];
};

struct Tracks {
  HandleTable<TrackRec> recs{"SCAN TRACK"};
  std::map<uint32_t, uint32_t> heads;  // family head's PCB handle -> first record
  uint8_t stat[kScanTrackLen] = {};
  // The lists still held when the session ends go with it.
  ~Tracks() { drop_all(); }

  void free_rec(uint32_t h) {
    std::unique_ptr<TrackRec> owned(recs.find(h));
    recs.release(h);
  }
  void free_list(uint32_t first) {
    while (first != 0) {
      TrackRec* r = recs.find(first);
      if (r == nullptr) break;
      uint32_t next = get_le32(r->b + TRK_NEXT);
      free_rec(first);
      first = next;
    }
  }
  void drop_all() {
    for (auto& [head, first] : heads) free_list(first);
    heads.clear();
  }
};

Tracks& tracks();

}  // namespace rtscan_track_state
