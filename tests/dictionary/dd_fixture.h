// A dictionary compile over memory files: the design files of "TST" 01
// written by kivo-mkdata forms, the MESSAGE1 and MESSAGE2 files the
// compile reports into, the base language's message texts.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dictionary/internal/dd1.h"
#include "dictionary/internal/ddio.h"
#include "dictionary/internal/ddupd.h"
#include "dictionary/internal/dmsg1.h"
#include "dictionary/internal/dmsg2.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "mkdata.h"
#include "pidict_fixture.h"
#include "session/la.h"
#include "session/session_testseam.h"

// One message as MESSAGE2 keeps it.
struct DdMsg {
  uint32_t number;
  uint8_t kind;
  std::string name;
  bool operator==(const DdMsg&) const = default;
};
inline std::ostream& operator<<(std::ostream& o, const DdMsg& m) {
  return o << m.number << "/" << int(m.kind) << "/'" << m.name << "'";
}

class DdCompile : public DictSession {
 protected:
  void SetUp() override {
    DictSession::SetUp();
    la_reset_for_tests();
    la_set_msg_reader(la_source_reader);
    std::memcpy(com->com_lang, "ENG", 3);
    char code[4] = "00 ";
    ASSERT_EQ(la_slct(code, 1), 1);
    com->com_hard_blank = 0xA0;
    msg1_ = create(INIT_MSG1_FDB);
    msg2_ = create(INIT_MSG2_FDB);
    ASSERT_NE(msg1_, nullptr);
    ASSERT_NE(msg2_, nullptr);
    load("appl TST 01\nappl BAS 01\n");
  }
  void TearDown() override {
    la_reset_for_tests();
    DictSession::TearDown();
  }
  static ARB* create(void (*init)(FDB*, KDB*, SDB*, const char*, const char*)) {
    FDB f;
    KDB k[kSysMaxKeys];
    SDB s[kSysMaxSegs];
    init(&f, k, s, "TST", "01");
    return FM_CREATE(&f, com->com_gbl_scope, 0, FI_OPT_LEAVE_OPEN | FI_OPT_NO_SYSDIR, 15, 15) ? f.fdb_arb : nullptr;
  }
  // A design file of "TST" 01, opened or created in the global scope.
  static ARB* design(void (*init)(FDB*, KDB*, SDB*, const char*, const char*)) {
    FDB f;
    KDB k[kSysMaxKeys];
    SDB s[kSysMaxSegs];
    init(&f, k, s, "TST", "01");
    if (FM_OPEN(&f, com->com_gbl_scope, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 15, 15)) return f.fdb_arb;
    init(&f, k, s, "TST", "01");
    if (FM_CREATE(&f, com->com_gbl_scope, 0, FI_OPT_LEAVE_OPEN | FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 15, 15))
      return f.fdb_arb;
    ADD_FAILURE() << "no design file: " << f.fdb_stat;
    return nullptr;
  }
  static void load(const std::string& text) {
    std::string err;
    ASSERT_EQ(mkdata_load_text(text, &err), 1) << err;
  }
  // DD_CMPL of "TST" 01 and `file` (8 characters) one level deeper: the
  // level's result (1, or INVOC_FATAL after an internal error).
  uint32_t compile(const std::string& file, bool progress = false) {
    static uint8_t name[13];
    static ARB *m1, *m2;
    static bool with_pcb;
    std::memcpy(name, "TST01", 5);
    std::memcpy(name + 5, (file + "        ").data(), 8);
    m1 = msg1_;
    m2 = msg2_;
    with_pcb = !progress;
    return MARK(
        MARK_PLAIN,
        [](void*) {
          static int pcb_stand_in;
          dd_cmpl(with_pcb ? reinterpret_cast<PCB*>(&pcb_stand_in) : nullptr, name, m1, m2);
        },
        nullptr, ut_cleanup);
  }
  // Every record of a file of "TST" (or another application) 01.
  static std::vector<std::vector<uint8_t>> records(void (*init)(FDB*, KDB*, SDB*, const char*, const char*),
                                                   uint16_t len, const char* ap = "TST") {
    FDB f;
    KDB k[kSysMaxKeys];
    SDB s[kSysMaxSegs];
    init(&f, k, s, ap, "01");
    std::vector<std::vector<uint8_t>> out;
    if (!FM_OPEN(&f, com->com_gbl_scope, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 15, 15)) return out;
    dd_each(f.fdb_arb, 0, nullptr, 0, len, [&](const uint8_t* r) {
      out.emplace_back(r, r + len);
      return true;
    });
    FM_CLOSE(f.fdb_arb, 0);
    return out;
  }
  // The INITIAL records of a file of "TST" 01 with their own lengths, in key
  // order.
  static std::vector<std::vector<uint8_t>> init_recs(const char* file) {
    std::vector<std::vector<uint8_t>> out;
    FDB f;
    KDB k[kSysMaxKeys];
    SDB s[kSysMaxSegs];
    INIT_DINIT_FDB(&f, k, s, "TST", "01");
    if (!FM_OPEN(&f, com->com_gbl_scope, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 15, 15)) return out;
    dd_each(f.fdb_arb, 0, nullptr, 0, kDinitSize, [&](const uint8_t* r) {
      if (std::memcmp(r, pad(file, 8).data(), 8) == 0) out.emplace_back(r, r + f.fdb_arb->arb_cur_len);
      return true;
    });
    FM_CLOSE(f.fdb_arb, 0);
    return out;
  }
  std::vector<std::vector<uint8_t>> raw(ARB* a, uint16_t len) {
    std::vector<std::vector<uint8_t>> out;
    dd_each(a, 0, nullptr, 0, len, [&](const uint8_t* r) {
      out.emplace_back(r, r + len);
      return true;
    });
    return out;
  }
  std::vector<DdMsg> messages() {
    std::vector<DdMsg> out;
    for (auto& r : raw(msg2_, kDmsg2Size)) {
      std::string n(reinterpret_cast<const char*>(r.data() + dmsg2_off::name), 22);
      n.erase(n.find_last_not_of(' ') + 1);
      out.push_back({get_le32(r.data() + dmsg2_off::number), r[dmsg2_off::kind], n});
    }
    return out;
  }
  // The ELEMENT record of a name, or empty.
  static std::vector<uint8_t> element(const std::string& name) {
    for (auto& r : records(INIT_DELEM_FDB, kDelemSize))
      if (std::string(reinterpret_cast<const char*>(r.data() + delem_off::name), 22) == pad(name, 22)) return r;
    return {};
  }
  // Empties MESSAGE1 and MESSAGE2.
  void clear_messages() {
    dd_empty(msg1_, kDmsg1Size);
    dd_empty(msg2_, kDmsg2Size);
  }
  // A context over the result files and a header of "TST" 01 for the
  // routines that record messages, with the TOKEN file when asked.
  DdCtx context() {
    DdCtx c;
    std::memcpy(c.ap, "TST", 3);
    std::memcpy(c.ver, "01", 2);
    std::memset(c.file, ' ', 8);
    c.msg1 = msg1_;
    c.msg2 = msg2_;
    uint8_t h[kDmsg1Size] = {};
    std::memcpy(h, "TST01        ", 13);
    dd_write(msg1_, h, kDmsg1Size);
    return c;
  }
  ARB* msg1_ = nullptr;
  ARB* msg2_ = nullptr;
};
