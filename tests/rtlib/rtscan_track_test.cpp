// The scan track records: the family's first process, one record per
// process and item kept by the family head's list, the static record of a
// request without an item, and no record outliving its process.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/coding.h"
#include "foundation/codes.h"
#include "procrt/procrt.h"
#include "rtlib/internal/rtscan.h"
#include "rtlib/rtlib_testseam.h"
#include "scan_golden.h"

namespace {

struct Family {
  ~Family() {
    for (PCB* p : pcbs)
      if (p != nullptr) pi_pcb_free(p);
    scan_track_reset_for_tests();
  }
  PCB* process(PCB* invoker, bool head) {
    PCB* p = pi_pcb_new();
    pcbs.push_back(p);
    p->family_head = head ? 1 : 0;
    put_le32(p->invoc + INVOC_PCB, pi_pcb_handle(invoker));
    return p;
  }
  void end(PCB* p) {
    for (PCB*& q : pcbs)
      if (q == p) q = nullptr;
    pi_pcb_free(p);
  }
  std::vector<PCB*> pcbs;
};

TEST(ScanTrack, FoundationIsTheFamilyStart) {
  Family f;
  PCB* top = f.process(nullptr, false);
  PCB* head = f.process(top, true);
  PCB* child = f.process(head, false);
  PCB* grandchild = f.process(child, false);
  EXPECT_EQ(get_foundation(grandchild), head);
  EXPECT_EQ(get_foundation(head), head);
  EXPECT_EQ(get_foundation(top), top);  // no invoker ends the walk
  EXPECT_EQ(get_foundation(nullptr), nullptr);
}

TEST(ScanTrack, NewRecordBytes) {
  Family f;
  PCB* head = f.process(nullptr, true);
  PCB* child = f.process(head, false);
  uint8_t* first = get_scan_track(head, 3);
  uint8_t* second = get_scan_track(child, 7);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Links are handles of the list's records: the second follows the first.
  const uint32_t second_h = get_le32(first + TRK_NEXT);
  EXPECT_NE(second_h, 0u);
  EXPECT_EQ(get_le32(first + TRK_PREV), 0u);
  EXPECT_EQ(get_le32(second + TRK_NEXT), 0u);
  EXPECT_NE(get_le32(second + TRK_PREV), 0u);
  uint8_t want[kScanTrackLen] = {};
  put_le32(want + TRK_PREV, get_le32(second + TRK_PREV));
  put_le32(want + TRK_PCB, pi_pcb_handle(child));
  put_le32(want + TRK_ITEM, 7);
  want[TRK_FILE] = 0xFF;
  want[TRK_PATH] = 0xFF;
  EXPECT_EQ(std::memcmp(second, want, kScanTrackLen), 0);
  EXPECT_EQ(scan_track_count(), 2u);
}

TEST(ScanTrack, SameProcessAndItemFindsItsRecord) {
  Family f;
  PCB* head = f.process(nullptr, true);
  PCB* child = f.process(head, false);
  uint8_t* rec = get_scan_track(child, 4);
  rec[TRK_FILE] = 2;
  rec[TRK_PATH] = 1;
  EXPECT_EQ(get_scan_track(child, 4), rec);
  EXPECT_EQ(get_scan_track(child, 4)[TRK_FILE], 2);
  EXPECT_NE(get_scan_track(child, 5), rec);
  EXPECT_NE(get_scan_track(head, 4), rec);
  EXPECT_EQ(scan_track_count(), 3u);
}

TEST(ScanTrack, NoItemGivesTheStaticRecordReset) {
  Family f;
  PCB* head = f.process(nullptr, true);
  uint8_t* st = get_scan_track(head, 0);
  st[TRK_FILE] = 1;
  st[TRK_NO_START] = 1;
  uint8_t* again = get_scan_track(head, 0);
  EXPECT_EQ(again, st);
  EXPECT_EQ(again[TRK_FILE], 0xFF);
  EXPECT_EQ(again[TRK_PATH], 0xFF);
  EXPECT_EQ(again[TRK_NO_START], 0);
  EXPECT_EQ(scan_track_count(), 0u);
  EXPECT_EQ(get_scan_track(nullptr, 1), nullptr);
}

// A child that scanned and ended leaves nothing behind: the next walk of
// its parent's list unlinks its records without reading freed memory.
TEST(ScanTrack, EndedChildIsDroppedAtTheNextWalk) {
  Family f;
  PCB* head = f.process(nullptr, true);
  PCB* parent = f.process(head, false);
  get_scan_track(parent, 1)[TRK_FILE] = 3;
  PCB* child = f.process(parent, false);
  get_scan_track(child, 1);
  get_scan_track(child, 2);
  PCB* later = f.process(parent, false);
  get_scan_track(later, 1);
  EXPECT_EQ(scan_track_count(), 4u);
  f.end(child);
  uint8_t* rec = get_scan_track(parent, 1);
  EXPECT_EQ(rec[TRK_FILE], 3);
  EXPECT_EQ(scan_track_count(), 2u);
  // The list stays linked around the gap.
  uint8_t* last = get_scan_track(later, 1);
  EXPECT_EQ(get_le32(last + TRK_NEXT), 0u);
  EXPECT_EQ(scan_track_count(), 2u);
}

TEST(ScanTrack, EndedFamilyHeadTakesItsList) {
  Family f;
  PCB* head = f.process(nullptr, true);
  get_scan_track(head, 1);
  get_scan_track(head, 2);
  PCB* other = f.process(nullptr, true);
  get_scan_track(other, 1);
  f.end(head);
  EXPECT_EQ(scan_track_count(), 1u);
}

}  // namespace

namespace {

// The RT routines' record byte for byte (scan_golden.h): the second of a
// family's list, its PCB word the child's handle, its item 7.
TEST(ScanTrack, GoldenBytes) {
  Family f;
  PCB* head = f.process(nullptr, true);
  PCB* child = f.process(head, false);
  get_scan_track(head, 3);
  const uint8_t* r = get_scan_track(child, 7);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(get_le32(r + TRK_PCB), pi_pcb_handle(child));
  EXPECT_EQ(scan_golden(r, kScanTrackLen, {TRK_NEXT, TRK_PREV, TRK_PCB}), kGoldenTrackRt);
}

}  // namespace
