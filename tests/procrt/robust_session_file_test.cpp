// Resuming from a SESSION file that does not fit: an area's contents record
// longer or shorter than the area, and categories out of order.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "susp_fixture.h"
#include "procrt/internal/pishr.h"
#include "procrt/internal/pisusp.h"

namespace {

using RobustSessionFile = PiSusp;

std::string area(const PiAdb& a) { return std::string(reinterpret_cast<const char*>(a.data), a.len); }

// Each area is the entry's length: a longer record is cut to it, a shorter
// one leaves zeros after it, and both are logged (privately).
TEST_F(RobustSessionFile, AnAreaTakesAtMostItsLengthAndZerosTheRestOfAShorterRecord) {
  SessRecs recs = lead();
  recs.push_back(u32(0));
  recs.push_back(u32(1));
  recs.push_back(saa_head("TST", "01", 3));
  recs.push_back(adb(false, 0, 0));
  recs.push_back(adb(true, 0, 600));  // a block of its own from the heap
  recs.push_back(adb(true, 0, 8));
  recs.push_back(adb(true, 0, 8));
  std::string longer;
  for (int i = 0; i < 700; ++i) longer += char('A' + i % 26);
  recs.push_back(longer);
  recs.push_back("XYZ");                                   // shorter
  recs.push_back("12345678");                              // as long
  for (uint32_t c = 2; c < 13; ++c) recs.push_back(u32(c));
  write("RESUMEME", recs);
  pi_resume(&pcb, "RESUMEME");
  std::vector<PiSaa*> got = pi_saas_of(&pcb, 1);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0]->last(), 3u);
  const struct {
    uint32_t i;
    std::string want;
  } cases[] = {{1, longer.substr(0, 600)}, {2, std::string("XYZ\0\0\0\0\0", 8)}, {3, "12345678"}};
  for (const auto& c : cases) {
    const PiAdb& a = got[0]->e[c.i];
    ASSERT_NE(a.data, nullptr) << c.i;
    EXPECT_EQ(area(a), c.want) << c.i;
    EXPECT_EQ(a.received, kAdbKeep) << c.i;
    EXPECT_EQ(a.anc, nullptr) << c.i;
  }
  std::string log = read_file(log_path());
  EXPECT_NE(log.find("*** area 1.1: record of 700 bytes for an area of 600"), std::string::npos) << log;
  EXPECT_NE(log.find("*** area 1.2: record of 3 bytes for an area of 8"), std::string::npos) << log;
  EXPECT_EQ(log.find("area 1.3"), std::string::npos) << log;
  struct stat st{};
  ASSERT_EQ(stat(log_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Categories must come in order: one out of order stops the resume there,
// logged, and nothing of it or after it is restored.
TEST_F(RobustSessionFile, ACategoryOutOfOrderStopsTheResume) {
  SessRecs recs = lead();
  recs.push_back(u32(0));
  recs.push_back(saa_head("TST", "01", 1));
  recs.push_back(adb(false, 0, 0));
  recs.push_back(adb(true, 0, 4));
  recs.push_back("CAT0");
  recs.push_back(u32(2));  // 1 expected
  recs.push_back(saa_head("TST", "01", 1));
  recs.push_back(adb(false, 0, 0));
  recs.push_back(adb(true, 0, 4));
  recs.push_back("CAT2");
  write("OUTOFORD", recs);
  pi_resume(&pcb, "OUTOFORD");
  ASSERT_EQ(pi_saas_of(&pcb, 0).size(), 1u);
  EXPECT_EQ(area(pi_saas_of(&pcb, 0)[0]->e[1]), "CAT0");
  EXPECT_TRUE(pi_saas_of(&pcb, 2).empty());
  EXPECT_NE(read_file(log_path()).find("*** shr_cat 2 != shr_cat_vfy 1, abort resume"), std::string::npos);
}

// A file area's contents are never taken: the area is placed afresh.
TEST_F(RobustSessionFile, AFileAreasContentsAreDropped) {
  SessRecs recs = lead();
  recs.push_back(u32(0));
  recs.push_back(saa_head("TST", "01", 1));
  recs.push_back(adb(false, 0, 0));
  recs.push_back(adb(true, 1, 68));
  recs.push_back(std::string(68, '\xff'));
  for (uint32_t c = 1; c < 13; ++c) recs.push_back(u32(c));
  write("FILEAREA", recs);
  pi_resume(&pcb, "FILEAREA");
  ASSERT_EQ(pi_saas_of(&pcb, 0).size(), 1u);
  const PiAdb& a = pi_saas_of(&pcb, 0)[0]->e[1];
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(a.anc, nullptr);
  EXPECT_EQ(a.kind, 1);
}

}  // namespace
