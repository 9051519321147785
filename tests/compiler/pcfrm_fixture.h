// Frames, children and their widgets compiled through the driver: the
// design files FRAME, CHILD and WIDGET of TST 01 declared beside PROCESS
// and STMT, and the helpers that write their records and read the
// compiled ones back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/internal/pcchr.h"
#include "compiler/internal/pcdsgn.h"
#include "compiler/internal/pcerr.h"
#include "compiler/internal/pcfrm.h"
#include "pccmpl_fixture.h"
#include "pcfld_fixture.h"
#include "support/dictfiles.h"

// s blank-padded to n bytes, as a record's fixed-width field holds it.
inline std::string pad(const std::string& s, size_t n) { return s + std::string(n - s.size(), ' '); }

inline constexpr char kFrmFiles[] =
    "file SYSDIR\n"
    "rec 0=\"   \" 3=TST 6=01 8=FRAME 16=u32:0 20=u16:1 564=\"   \" 567=\" \" 568=u32:7000 572=u32:94\n"
    "rec 0=\"   \" 3=TST 6=01 8=CHILD 16=u32:0 20=u16:1 564=\"   \" 567=\" \" 568=u32:7000 572=u32:95\n"
    "rec 0=\"   \" 3=TST 6=01 8=WIDGET 16=u32:0 20=u16:1 564=\"   \" 567=\" \" 568=u32:7000 572=u32:96\n";

// The design files FILE, ELEMENT and INITIAL of the runtime's application
// "0LA" (created empty when missing), numbered beside those above, for
// the runtime's files a test compiles or the installation's dictionary
// loaded (dict_design_load).
inline std::string la_design_files() {
  return dict_entries_text("0LA", "00", 93, {"ELEMENT"}) +
         "file SYSDIR\n"
         "rec 0=\"   \" 3=0LA 6=00 8=FILE 16=u32:0 20=u16:1 564=\"   \" 567=\" \" 568=u32:7000 572=u32:99\n"
         "file ELEMENT 0LA 00\nfile FILE 0LA 00\nfile INITIAL 0LA 00\n";
}

// A FRAME record line of a process (type digit as the process form
// writes it): image mode 1, display off, position 2, 3, size 10, 40,
// sizing and standard codes 0, no break field; extras override.
inline std::string frame_line(uint8_t ptype, const std::string& proc, int ftype, int no, const std::string& extras = "") {
  return "rec 0=u8:" + std::to_string(ptype) + " 1=" + proc + " 31=u8:" + std::to_string(ftype) +
         " 32=u32:" + std::to_string(no) +
         " 66=u8:1 67=0 68=u32:2 72=u32:3 76=u32:10 80=u32:40 84=u8:0 85=000 88=u8:0 89=0 90=00000 95=zero:2 "
         "97=00 99=u8:0 100=u8:0 101=00 128=u16:0 131=0 132=u32:0 " +
         extras + "\n";
}

// A CHILD record line: a sub-process of TST on a frame or image; extras
// override.
inline std::string child_line(uint8_t ptype, const std::string& proc, int ftype, int fno, int img, int slot, int no,
                              uint8_t cptype, const std::string& cname, const std::string& extras = "") {
  return "rec 0=u8:" + std::to_string(ptype) + " 1=" + proc + " 31=u8:" + std::to_string(ftype) +
         " 32=u32:" + std::to_string(fno) + " 36=u8:" + std::to_string(img) + " 37=u8:" + std::to_string(slot) +
         " 40=u32:" + std::to_string(no) + " 44=u8:" + std::to_string(cptype) + " 45=TST 48=" + cname +
         " 78=zero:4 82=u8:0 83=u8:0 84=u8:0 85=u8:0 86=u8:0 87=0 114=00 149=zero:2 " + extras + "\n";
}

// A SELECT record line: the child (frame type 1 number 1, frame level,
// child 1) of MENU PICK or of the owner given, its field and a constant or
// source field.
inline std::string select_line(uint32_t seq, const std::string& fld_ap, const std::string& fld, uint16_t occ,
                               const std::string& src_ap, const std::string& src, const std::string& extras = "",
                               const std::string& owner = "0=u8:1 1=PICK 31=u8:1 32=u32:1 36=u8:0 37=u8:0 40=u32:1") {
  return "rec " + owner + " 44=u32:" + std::to_string(seq) + " 48=0 49=" + fld_ap + " 52=" + fld +
         " 74=u16:" + std::to_string(occ) + " 76=u8:1 77=\"" + src_ap + "\" 80=\"" + src +
         "\" 110=u16:0 112=0 113=0 114=0 118=0 119=0 " + extras + "\n";
}

class PcFrmTest : public PcCmpl {
 protected:
  void SetUp() override {
    PcCmpl::SetUp();
    if (HasFatalFailure()) return;
    design(kFrmFiles);
  }
  // Compiles a process of TST 01; the result of pc_cmpl.
  int compile(uint8_t type, const char* proc) {
    start(type, proc);
    return pc_cmpl(&pc);
  }
  // The compiled records of a sub-file in record-id order.
  std::vector<std::vector<uint8_t>> recs(PcSub s, size_t len) {
    std::vector<std::vector<uint8_t>> out;
    ARB* arb = pc.sub[s];
    for (uint32_t id = 1; arb != nullptr; ++id) {
      const uint8_t* r = rec_at(arb, id);
      if (r == nullptr) break;
      out.emplace_back(r, r + len);
    }
    return out;
  }
  // The message numbers of the compile's error records.
  std::vector<uint32_t> error_msgs() {
    return cmpl_msgs(errors());
  }
};
