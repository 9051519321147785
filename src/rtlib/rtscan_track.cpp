// The scan track records: one per scanned process and item, in a list that
// belongs to the family's first process (docs/formats/scan.md).
//
// A list lives in this table under the PCB handle of its family head and
// its records are the table's own, so a list and its records go together:
// a head whose handle no longer resolves takes its whole list with it, and
// a record whose process's handle no longer resolves is unlinked when a
// walk meets it. The links and the process are 32-bit handles; nothing in
// a record is an address.
#include <cstring>
#include <map>
#include <memory>

#include "foundation/coding.h"
#include "foundation/memory.h"
#include "procrt/procrt.h"
#include "rtlib/internal/rtscan.h"
#include "rtlib/internal/rtscan_track_state.h"

using namespace rtscan_track_state;

namespace rtscan_track_state {


Tracks& tracks() {
  static Tracks t;
  return t;
}

TrackRec* rec_of(uint32_t h) { return tracks().recs.find(h); }

void free_rec(uint32_t h) { tracks().free_rec(h); }

void free_list(uint32_t first) { tracks().free_list(first); }

// Drops the lists of family heads that have ended.
void drop_ended_heads() {
  auto& heads = tracks().heads;
  for (auto it = heads.begin(); it != heads.end();) {
    if (pi_pcb_of(it->first) != nullptr) {
      ++it;
      continue;
    }
    free_list(it->second);
    it = heads.erase(it);
  }
}

void unlink(uint32_t* first, uint32_t h) {
  TrackRec* r = rec_of(h);
  uint32_t next = get_le32(r->b + TRK_NEXT), prev = get_le32(r->b + TRK_PREV);
  if (prev != 0)
    put_le32(rec_of(prev)->b + TRK_NEXT, next);
  else
    *first = next;
  if (next != 0) put_le32(rec_of(next)->b + TRK_PREV, prev);
  free_rec(h);
}

}  // namespace

PCB* get_foundation(PCB* pcb) {
  while (pcb != nullptr && pcb->family_head == 0) {
    PCB* inv = pi_invoker(pcb);
    if (inv == nullptr) break;
    pcb = inv;
  }
  return pcb;
}

uint8_t* get_scan_track(PCB* pcb, uint32_t item, const uint8_t* fresh) {
  if (pcb == nullptr) return nullptr;
  Tracks& t = tracks();
  if (item == 0) {
    std::memset(t.stat, 0, kScanTrackLen);
    t.stat[TRK_FILE] = t.stat[TRK_PATH] = kScanNoChoice;
    return t.stat;
  }
  drop_ended_heads();
  const uint32_t head = pi_pcb_handle(get_foundation(pcb));
  const uint32_t self = pi_pcb_handle(pcb);
  uint32_t& first = t.heads[head];
  // The whole list is walked, so that every record of an ended process goes.
  uint32_t last = 0;
  TrackRec* found = nullptr;
  for (uint32_t h = first; h != 0;) {
    TrackRec* r = rec_of(h);
    const uint32_t next = get_le32(r->b + TRK_NEXT);
    const uint32_t owner = get_le32(r->b + TRK_PCB);
    if (pi_pcb_of(owner) == nullptr) {
      unlink(&first, h);
    } else {
      if (owner == self && get_le32(r->b + TRK_ITEM) == item) found = r;
      last = h;
    }
    h = next;
  }
  if (found != nullptr) return found->b;
  auto* r = new TrackRec{};
  const uint32_t h = t.recs.put(r);
  put_le32(r->b + TRK_PREV, last);
  put_le32(r->b + TRK_PCB, self);
  put_le32(r->b + TRK_ITEM, item);
  if (fresh != nullptr)
    std::memcpy(r->b + TRK_FILE, fresh, 3);
  else
    r->b[TRK_FILE] = r->b[TRK_PATH] = kScanNoChoice;
  if (last != 0)
    put_le32(rec_of(last)->b + TRK_NEXT, h);
  else
    first = h;
  return r->b;
}

size_t scan_track_count() {
  drop_ended_heads();
  return tracks().recs.live();
}
