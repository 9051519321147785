// Look-ups into a compiled module: its compiled file records by key.
#include <gtest/gtest.h>

#include "formats/formats.h"
#include "compiler/pc_fixture.h"
#include "filemgr/descriptors.h"

namespace {

class PiCfi : public PcSession {};

TEST_F(PiCfi, CompiledFileRecordByApplicationAndName) {
  ASSERT_EQ(pc_prep(&pc), 1);
  ARB* cfi = emrec_arb(pc.em, em_handle_off(EMS_CFI));
  ASSERT_NE(cfi, nullptr);
  struct File {
    const char* ap;
    const char* name;
    uint16_t no;
  } files[] = {{"TST", "ORDERS  ", 1}, {"TST", "ORDERS2 ", 2}, {"0LA", "ORDERS  ", 3}};
  for (const File& f : files) {
    uint8_t rec[kCfiSize] = {};
    std::memcpy(rec + CFI_AP, f.ap, 3);
    // Names are blank-padded to eight bytes and copied without a terminator, so application and
    // name together make an eleven-byte key.
    std::memcpy(rec + CFI_NAME, f.name, 8);
    put_le16(rec + CFI_NO, f.no);
    // The buffer lives for one pass only, so the ARB is pointed at the new one before each write.
    cfi->arb_rec = rec;
    cfi->arb_rlen = cfi->arb_cur_len = kCfiSize;
    cfi->arb_mod = 0;
    ASSERT_EQ(fm_write(cfi), 1);
  }
  // The misses are near ones: ORDER is a prefix of stored names, and XYZ asks for a name stored
  // only under TST and 0LA.
  struct Case {
    const char* key;
    int no;  // 0: none
  } cases[] = {{"TSTORDERS  ", 1}, {"TSTORDERS2 ", 2}, {"0LAORDERS  ", 3}, {"TSTORDER   ", 0}, {"XYZORDERS  ", 0}};
  for (const Case& c : cases) {
    const uint8_t* r = pi_get_cfi(pc.em, reinterpret_cast<const uint8_t*>(c.key));
    // Null becomes 0, a number no stored file has, so one comparison covers hits and misses.
    EXPECT_EQ(r != nullptr ? int(get_le16(r + CFI_NO)) : 0, c.no) << c.key;
  }
  EXPECT_EQ(pi_get_cfi(nullptr, reinterpret_cast<const uint8_t*>("TSTORDERS  ")), nullptr);
}

}  // namespace
