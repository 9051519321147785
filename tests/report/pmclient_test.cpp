// A report of a client printer handed to the connected graphical client:
// the client receives the print file and the job file and is asked to
// print them (the bytes it reads are the transcript); with SCRATCH both
// files are then removed. The client's end is a socket pair.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "../screen/tmnet_fixture.h"
#include "foundation/foundation.h"
#include "report/pmunix.h"
#include "report/report_testseam.h"
#include "screen/tmnet.h"
#include "support/fmdata.h"

namespace {
using namespace tmnet_bytes;

// The client's answer to a file sent: accepted under `path`.
Bytes accepted(const std::string& path) { return cat({{0, 1}, be32(uint32_t(path.size())), text(path), {0, 1}}); }

class PmClient : public TmnetEngineEnd {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data.ok());
    TmnetEngineEnd::SetUp();
    tmnet_handshake_reset(TMNET_FEATURE_GUI | kTmnetFeatureSendFile, 0);
    pmunix_reset_for_tests();
    setenv("KIVO_PRT_FI_DIR", data.dir.file("prt").c_str(), 1);
  }
  void TearDown() override {
    tmnet_handshake_reset();
    TmnetEngineEnd::TearDown();
    pmunix_reset_for_tests();
  }
  FmDataDir data;
};

TEST_F(PmClient, AClientPrinterGetsBothFilesAndScratchRemovesThem) {
  pm_blk pm;
  pm_blank(&pm);
  pm.mode = PM_MODE_SPOOL;
  pm.disp = PM_DISP_SCRATCH;
  pm.print = 1;
  pm.client_prt = '1';
  char path[kPmPathLen];
  ASSERT_EQ(pm_bld(&pm, path), 1);
  std::string line = "CLIENT REPORT";
  PLB plb{line.data(), nullptr, nullptr, uint16_t(line.size()), nullptr, 0, PLB_CR_LINE_CNT, 1, nullptr, nullptr};
  ASSERT_EQ(pm.slots.write(&pm, &plb), 1);
  client_says(cat({accepted("C:/t/PRTFI000"), accepted("C:/t/PRTFI000.cfg")}));
  ASSERT_EQ(pm.slots.cleanup(nullptr, &pm), 1);
  const Bytes said = client_reads();
  const std::string got(said.begin(), said.end());
  EXPECT_NE(got.find("PRTFI000"), std::string::npos);
  EXPECT_NE(got.find("CLIENT REPORT"), std::string::npos);
  EXPECT_NE(got.find("-mode=SPOOL\n-disposition=SCRATCH\n"), std::string::npos);
  EXPECT_NE(got.find("$print: -config=\"C:/t/PRTFI000.cfg\" \"C:/t/PRTFI000\""), std::string::npos);
  EXPECT_NE(access(data.dir.file("prt/PRTFI000").c_str(), F_OK), 0);
  EXPECT_NE(access(data.dir.file("prt/PRTFI000.cfg").c_str(), F_OK), 0);
}

}  // namespace
