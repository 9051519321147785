// The process trace: records of each kind in a memory file, the steering
// fields a level reports, pops and pushes of the level stack, log lines,
// and a trace whose file closes under it.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "formats/formats.h"
#include "foundation/services.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/foundation_testseam.h"
#include "procrt/procrt.h"
#include "rtlib/internal/rtpass.h"
#include "rtlib/internal/rttrace.h"
#include "executors/executors_testseam.h"
#include "rtlib/rtlib_testseam.h"
#include "support/fmdata.h"
#include "support/tempdir.h"

namespace {

class RtTrace : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fm.ok());
    rttrace_reset_for_tests();
    rtmacros_reset_for_tests();
    com->com_yes_no[1] = 'Y';
    com->com_yes_no[3] = 'N';
    pcb = std::make_unique<PCB>();
    std::memcpy(pcb->invoc + INVOC_AP, "TST", 3);
    pcb->invoc[INVOC_TYPE] = 2;  // INPUT
    put_text(pcb->invoc + INVOC_NAME, 30, "ORDERS");
    for (size_t i = 0; i < slots.size(); ++i) {
      areas[i].fill('0');
      slots[i] = areas[i].data();
    }
    pcb->ira_slots = slots.data();
    pcb->ira_slot_count = uint32_t(slots.size() - 1);
    file = mem_file(kTraceRecLen);
  }
  void TearDown() override {
    rttrace_reset_for_tests();
    com->com_usage_log = 0;
    alog_reset_for_tests();
  }
  ARB* mem_file(uint16_t rlen) {
    FDB f;
    INIT_FDB(&f, FI_KIND_MEM, rlen, 0, nullptr, 0);
    INIT_UNIQUE_PATH(&f, "RT", "TR", PATH_TYPE_DATA);
    EXPECT_EQ(FM_CREATE(&f, com->com_gbl_scope, 1, FI_OPT_LEAVE_OPEN, 15, 15), 1) << f.fdb_stat;
    return f.fdb_arb;
  }
  // Record n (from 1) of the trace file, a time in it masked.
  std::string rec(uint32_t n) {
    const uint8_t* r = MADDR(file, n);
    if (r == nullptr) return "(none)";
    std::string s(reinterpret_cast<const char*>(r), kTraceRecLen);
    if (s.compare(8, 4, "\xFF\xFF\xFF\xFF") != 0) s.replace(8, 4, "TTTT");
    return s;
  }
  uint8_t* pdf(uint32_t slot, uint32_t off) { return areas[slot].data() + off; }

  FmDataDir fm;
  std::unique_ptr<PCB> pcb;
  std::array<std::array<uint8_t, 700>, 16> areas{};
  std::array<uint8_t*, 16> slots{};
  ARB* file = nullptr;
};

std::string trace_le32(uint32_t v) {
  uint8_t b[4];
  put_le32(b, v);
  return std::string(reinterpret_cast<char*>(b), 4);
}
std::string trace_pad(const std::string& s, size_t n, char c = ' ') { return (s + std::string(n, c)).substr(0, n); }
std::string z(size_t n) { return std::string(n, '\0'); }

TEST_F(RtTrace, GoldenRecordsOfEachKind) {
  ASSERT_EQ(rt_trace_start(file, pcb.get()), 1);
  // A process starts (kind 1, a level pushed after, a time).
  EXPECT_EQ(rt_trace(0xC01, 0, 600000, pcb.get(), nullptr), 1);
  const std::string level1 = trace_le32(0) + trace_le32(1) + "TTTT" + std::string(1, '\1') + "TST" + trace_pad("", 8) + trace_pad("", 22) +
                             trace_pad("", 34) + trace_le32(600000) + std::string(1, '\2') + trace_pad("ORDERS", 30) + z(1) + trace_le32(0) +
                             z(2) + "  " + trace_le32(0) + z(1) + "   " + z(4);
  EXPECT_EQ(rec(1), level1);
  // A file (kind 8): the PATH's application and name, inside level 1.
  std::string path = trace_pad("", 28);
  std::memcpy(path.data() + 4, "TST", 3);
  std::memcpy(path.data() + 9, "ORDFILE ", 8);
  EXPECT_EQ(rt_trace(8, 0, 603600, pcb.get(), path.data()), 2);
  EXPECT_EQ(rec(2), trace_le32(1) + trace_le32(2) + trace_le32(0xFFFFFFFF) + std::string(1, '\x08') + "TST" + "ORDFILE " + trace_pad("", 22) +
                        trace_pad("", 34) + trace_le32(603600) + z(1) + trace_pad("", 30) + z(1) + trace_le32(0) + z(2) + "  " + trace_le32(0) +
                        z(1) + "   " + z(4));
  // A message only.
  EXPECT_EQ(rt_trace(0, 0, 602700, pcb.get(), nullptr), 3);
  EXPECT_EQ(rec(3), trace_le32(1) + trace_le32(3) + trace_le32(0xFFFFFFFF) + z(1) + z(3) + z(8) + z(22) + trace_pad("", 34) + trace_le32(602700) +
                        z(1) + z(30) + z(1) + trace_le32(0) + z(2) + "  " + trace_le32(0) + z(1) + "   " + z(4));
  // An event point of an image (kind 6, event point 41: level 3) with its
  // frame and image.
  std::vector<uint8_t> frm(200, 0), img(200, 0), chld(kCchldSize, 0);
  frm[CFRM_TYPE] = 4;
  put_le32(frm.data() + CFRM_SEQ, 77);
  img[CIMG_NO] = 3;
  pcb->cur_frm = frm.data();
  pcb->cur_img = img.data();
  uint8_t event[18] = {};
  put_le16(event + 16, 41);
  EXPECT_EQ(rt_trace(6, 0, 600300, pcb.get(), event), 4);
  std::string r4 = rec(4);
  EXPECT_EQ(r4[12], 6);
  EXPECT_EQ(r4.substr(13, 3), "TST");
  EXPECT_EQ(uint8_t(r4[115]), 4);
  EXPECT_EQ(r4.substr(116, 4), trace_le32(77));
  EXPECT_EQ(uint8_t(r4[120]), 3);
  EXPECT_EQ(uint8_t(r4[128]), 41);
  // Event points above 46: a child with an image is level 4, without 5.
  put_le32(chld.data() + CCHLD_SEQ, 9);
  chld[CCHLD_SLOT] = 5;
  pcb->cur_chld = chld.data();
  put_le16(event + 16, 50);
  EXPECT_EQ(rt_trace(7, 0, 0, pcb.get(), event), 5);
  EXPECT_EQ(uint8_t(rec(5)[121]), 5);
  EXPECT_EQ(rec(5).substr(124, 4), trace_le32(9));
  EXPECT_EQ(uint8_t(rec(5)[120]), 0);  // no image: level 5
  put_le32(chld.data() + CCHLD_IMG_SEQ, 2);
  EXPECT_EQ(rt_trace(7, 0, 0, pcb.get(), event), 6);
  EXPECT_EQ(uint8_t(rec(6)[120]), 3);  // level 4: the image number
  // A field change (kind 9): the submission switch as the no letter.
  *pdf(1, 630) = '0';
  EXPECT_EQ(rt_trace(9, 0, 0, pcb.get(), pdf(1, 630)), 7);
  EXPECT_EQ(rec(7), trace_le32(1) + trace_le32(7) + trace_le32(0xFFFFFFFF) + std::string(1, '\x09') + "---" + trace_pad("", 8) +
                        trace_pad("SUBMIT PROCESS", 22) + trace_pad("N", 34) + trace_le32(0) + z(1) + trace_pad("", 30) + z(1) + trace_le32(0) +
                        z(2) + "  " + trace_le32(0) + z(1) + "   " + z(4));
}

TEST_F(RtTrace, SteeringFieldsByProcessType) {
  struct Case {
    uint8_t type;
    uint32_t msg;
    uint8_t kind;  // 2: detached
    std::vector<std::string> fields;
  } cases[] = {
      {2, 0, 0, {"CANCEL OK", "MODE", "AUTO READNEXT"}},
      {18, 0, 0, {"CANCEL OK", "MODE", "AUTO READNEXT"}},
      {9, 0, 0, {"CANCEL OK", "AUTO READNEXT"}},
      {1, 0, 0, {"CANCEL OK"}},
      // A process start checks only the first three.
      {2, 600000, 0, {"CANCEL OK"}},
      // ... and a detached one's none.
      {2, 600000, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.msg));
    rttrace_reset_for_tests();
    file = mem_file(kTraceRecLen);
    pcb->invoc[INVOC_TYPE] = c.type;
    pcb->invoc[INVOC_KIND] = c.kind;
    *pdf(3, 0) = '1';
    *pdf(11, 40) = 1;
    *pdf(13, 0) = '1';
    ASSERT_EQ(rt_trace_start(file, pcb.get()), 1);
    *pdf(3, 0) = '0';   // CANCEL OK
    *pdf(11, 40) = 2;   // MODE
    *pdf(13, 0) = '0';  // AUTO READNEXT
    const int seq = rt_trace(1, 0, c.msg, pcb.get(), nullptr);
    std::vector<std::string> got;
    for (int n = 1; n < seq; ++n) {
      std::string r = rec(uint32_t(n));
      EXPECT_EQ(r[12], 9);
      got.push_back(rt_trimmed(r.data() + 24, 22));
    }
    EXPECT_EQ(got, c.fields);
    // A field change never checks the fields itself.
    *pdf(3, 0) = '1';
    const int change = rt_trace(9, 0, 0, pcb.get(), pdf(11, 40));
    EXPECT_EQ(change, seq + 1);
    EXPECT_EQ(rec(uint32_t(change + 1)), "(none)");
  }
}

TEST_F(RtTrace, PopsAndDeepNesting) {
  ASSERT_EQ(rt_trace_start(file, pcb.get()), 1);
  // 250 levels, each kept.
  std::vector<uint32_t> seqs;
  for (int i = 0; i < 250; ++i) seqs.push_back(uint32_t(rt_trace(0x401, 0, 0, pcb.get(), nullptr)));
  ASSERT_EQ(rt_trace_depth(), 251u);
  for (size_t i = 0; i < seqs.size(); ++i) EXPECT_EQ(rt_trace_entry_seq(i + 1), seqs[i]);
  // A pop to a sequence above every entry's does nothing.
  rt_trace(0x200, 9999, 0, pcb.get(), nullptr);
  EXPECT_EQ(rt_trace_depth(), 251u);
  // A pop to level 100's sequence leaves the 99 below it.
  rt_trace(0x200, seqs[99], 0, pcb.get(), nullptr);
  EXPECT_EQ(rt_trace_depth(), 100u);
  // A pop that changes a steering field traces it on the way.
  *pdf(3, 0) = '1';
  const int before = rt_trace(1, 0, 0, pcb.get(), nullptr);  // traces CANCEL OK for the top level first
  EXPECT_EQ(rec(uint32_t(before - 1))[12], 9);
  *pdf(3, 0) = '0';
  rt_trace(0x200, seqs[0], 0, pcb.get(), nullptr);
  EXPECT_EQ(rt_trace_depth(), 1u);
  EXPECT_EQ(rt_trimmed(rec(uint32_t(before + 1)).data() + 24, 22), "CANCEL OK");
  // With only the base left, a pop to 0 does nothing.
  rt_trace(0x200, 0, 0, pcb.get(), nullptr);
  EXPECT_EQ(rt_trace_depth(), 1u);
}

TEST_F(RtTrace, TheLogNumbersEventsWithoutAFile) {
  TempDir dir;
  const std::string log = dir.file("usage.log");
  com->com_usage_log = alog_handle(alog_file(log.c_str(), nullptr, 256));
  EXPECT_FALSE(rt_trace_is_open());
  // Log only: the events are numbered all the same.
  EXPECT_EQ(rt_trace(0xC01, 0, 0, pcb.get(), nullptr), 1);
  std::string path = trace_pad("", 28);
  std::memcpy(path.data() + 4, "TST", 3);
  std::memcpy(path.data() + 9, "ORDFILE ", 8);
  EXPECT_EQ(rt_trace(8, 0, 0, pcb.get(), path.data()), 2);
  *pdf(1, 630) = '1';
  EXPECT_EQ(rt_trace(9, 0, 0, pcb.get(), pdf(1, 630)), 3);
  // The field changed since the level began: the next event traces it
  // first. A message without text prints nothing for a message-only event.
  EXPECT_EQ(rt_trace(0, 0, 999999, pcb.get(), nullptr), 5);
  alog_reset_for_tests();
  com->com_usage_log = 0;
  const std::string text = read_file(log);
  EXPECT_NE(text.find("TST:"), std::string::npos) << text;
  EXPECT_NE(text.find(":ORDERS\n"), std::string::npos) << text;
  EXPECT_NE(text.find("TST ORDFILE \n"), std::string::npos) << text;
  EXPECT_NE(text.find("--- SUBMIT PROCESS         = Y\n"), std::string::npos) << text;
}

TEST_F(RtTrace, AClosedFileStopsTheTraceAndShortRecordsAreRefused) {
  EXPECT_EQ(rt_trace_start(mem_file(100), pcb.get()), 0);
  EXPECT_EQ(rt_trace_arb, nullptr);  // the refused file is not the trace's
  ASSERT_EQ(rt_trace_start(file, pcb.get()), 1);
  EXPECT_TRUE(rt_trace_is_open());
  EXPECT_EQ(rt_trace_arb, file);
  EXPECT_EQ(rt_trace(1, 0, 0, pcb.get(), nullptr), 1);
  FM_CLOSE(file, ARB_CLOSE_SCRATCH);
  EXPECT_FALSE(rt_trace_is_open());
  EXPECT_EQ(rt_trace_arb, nullptr);
  EXPECT_EQ(rt_trace(1, 0, 0, pcb.get(), nullptr), 0);
  EXPECT_EQ(rt_trace_depth(), 0u);
}

}  // namespace
