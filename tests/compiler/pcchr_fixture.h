// The widget, resource and characteristic compile of a process ORDERS of
// TST 01 (pcchr.h): the design files WIDGET, RESOURCE and CHR declared
// beside the field dictionary, a compiled frame 1/1 with its image 1
// (sequence 1), and the build log as the compile's trace.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "compiler/internal/pcchr.h"
#include "compiler/internal/pcerr.h"
#include "compiler/internal/pcfld.h"
#include "compiler/internal/pcitm.h"
#include "compiler/internal/pcparts.h"
#include "foundation/coding.h"
#include "pccmpl_fixture.h"
#include "pcfld_fixture.h"
#include "formats/design.h"
#include "formats/formats.h"
#include "rtlib/rtlib_testseam.h"
#include "support/tempdir.h"

class PcChr : public PcFld {
 protected:
  void SetUp() override {
    PcFld::SetUp();
    if (HasFatalFailure()) return;
    rtinit_reset_for_tests();
    ASSERT_EQ(rt_init(), 1);
    log = std::filesystem::temp_directory_path() / ("pcchr-" + std::to_string(::getpid()) + ".log");
    std::filesystem::remove(log);
    setenv("KIVO_EM_BLD_LOG", log.c_str(), 1);
    process(PT_INPUT);
    pc.cap = cap;
    pc.next_wdgt = 1;
    uint8_t f[kCfrmSize] = {};
    f[CFRM_TYPE] = 1;
    put_le32(f + CFRM_NO, 1);
    put_le32(f + CFRM_SEQ, 1);
    ASSERT_EQ(emrec_put(pc.sub[PCS_CFRM], f, kCfrmSize), 1);
    std::memset(cimg, 0, sizeof cimg);
    put_le32(cimg + CIMG_FRM_SEQ, 1);
    cimg[CIMG_NO] = 1;
    put_le32(cimg + CIMG_SEQ, 1);
    ASSERT_EQ(emrec_put(pc.sub[PCS_CIMG], cimg, kCimgSize), 1);
  }
  void TearDown() override {
    unsetenv("KIVO_EM_BLD_LOG");
    std::filesystem::remove(log);
    rtinit_reset_for_tests();
    PcFld::TearDown();
  }
  std::string extra_dict() const override {
    return "file SYSDIR\n"
           "rec 0=\"   \" 3=TST 6=01 8=WIDGET 16=u32:0 20=u16:1 564=\"   \" 567=\" \" 568=u32:7000 572=u32:96\n"
           "rec 0=\"   \" 3=TST 6=01 8=RESOURCE 16=u32:0 20=u16:1 564=\"   \" 567=\" \" 568=u32:7000 572=u32:97\n"
           "rec 0=\"   \" 3=TST 6=01 8=CHR 16=u32:0 20=u16:1 564=\"   \" 567=\" \" 568=u32:7000 572=u32:98\n";
  }
  // The process ORDERS of a type is the one compiled.
  void process(uint8_t type) {
    std::memset(pc.dproc, ' ', kDprocSize);
    pc.dproc[0] = type;
    std::memcpy(pc.dproc + 1, "ORDERS", 6);
    pc.em[EM_PROC_TYPE] = type;
  }
  // Writes design records and opens the design files the driver opens.
  void designs(const std::string& lines) {
    design(lines);
    for (int slot : {PCD_WIDGET, PCD_RESOURCE, PCD_CHR}) (void)pc_open_src(&pc, cap, slot);
  }
  // A master widget of image 1 of frame 1/1 of ORDERS.
  void master(uint8_t* m, uint32_t kind, uint8_t ptype, const char* name) {
    pi_init_mwdgt(m);
    put_le32(m + mwdgt::kind, kind);
    m[mwdgt::ptype] = ptype;
    put_text(m + mwdgt::pname, 30, "ORDERS");
    m[mwdgt::ftype] = 1;
    put_le32(m + mwdgt::fno, 1);
    m[mwdgt::img] = 1;
    put_le32(m + mwdgt::row, 2);
    put_le32(m + mwdgt::col, 5);
    put_text(m + mwdgt::name, 30, name);
  }
  std::vector<std::vector<uint8_t>> all(PcSub s, uint16_t len) { return pc_sub_copies(pc.sub[s], len, "test walk"); }
  // Compiles the first widget, a button of image 1 named after the named
  // resource (kind 2) it shows; its WDGT record.
  std::vector<uint8_t> resource_button(const char* res) {
    uint8_t m[kMwdgtSize];
    master(m, kWdgtButton, PT_INPUT, res);
    m[mwdgt::res_kind] = kResNamed;
    put_text(m + mwdgt::res_name, 30, res);
    EXPECT_EQ(cmpl_wdgt(&pc, m, nullptr), 1);
    auto w = all(PCS_WDGT, kWdgtSize);
    EXPECT_EQ(w.size(), 1u);
    return w.empty() ? std::vector<uint8_t>(kWdgtSize) : w[0];
  }
  std::vector<uint32_t> messages() {
    return cmpl_msgs(cmpl_errors(nullptr));
  }
  std::string trace() const { return std::filesystem::exists(log) ? read_file(log.string()) : std::string(); }

  uint8_t cimg[kCimgSize];
  std::filesystem::path log;
};

