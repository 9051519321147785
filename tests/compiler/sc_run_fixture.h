// Statements compiled by the statement compile driver and then run by the
// interpreter: the fields of the statements resolve through a small
// dictionary of the test (each field's data-layout number is its slot of
// the module's IRA table, which points at a buffer of the test), the
// constants go to the module's constant table, and the compiled INST file
// runs as the module's instruction table. A run-time error is caught
// through the debugger's seam, so the test sees its message number.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "compiler/internal/scref.h"
#include "filemgr/filemgr.h"
#include "foundation/conversions.h"
#include "foundation/memory.h"
#include "foundation/foundation.h"
#include "interp/dbg.h"
#include "interp/interp_testseam.h"
#include "interp/interp.h"
#include "formats/formats.h"
#include "rtlib/rtlib_testseam.h"
#include "support/interp_scripts.h"
#include "procrt/procrt.h"
#include "sc_fixture.h"
#include "support/module_run.h"
#include "rtlib/rtlib.h"

// A field of the test dictionary: application TST unless named "0LA".
struct RunField {
  std::string ap;
  std::string name;
  uint8_t type;
  uint16_t len;
  uint8_t dec = 0;
  bool sgn = false;
  uint8_t align = 0;
  uint8_t hi = 0, lo = 0;  // a date's part range
};

class ScRunSession : public ScSession, public ModuleRun {
 protected:
  void SetUp() override {
    ScSession::SetUp();
    std::memcpy(pc.ap, "TST", 3);
    std::memcpy(pc.ver, "01", 2);
    sc.resolver = resolve;
    fields().clear();
    ii_reset_for_tests();
    rtinit_reset_for_tests();
    catch_raised(&raised());
    set_up_module(&rpcb, sc.inst_arb, emrec_arb(pc.em, em_handle_off(EMS_CNST)), "ORDERS");
  }
  void TearDown() override {
    tear_down_module(&rpcb);
    ii_reset_for_tests();
    rtinit_reset_for_tests();
    ScSession::TearDown();
  }

  // Declares a field: its slot and a blank (alpha) or zero buffer.
  void field(const RunField& f) {
    uint8_t* c = celem(f);
    if (auto m = masks.find(f.name); m != masks.end()) {
      std::memcpy(c + delem_off::st_mask, m->second.data(), m->second.size());
      std::memcpy(c + delem_off::ds_mask, m->second.data(), m->second.size());
    }
    if (auto r = ranges.find(f.name); r != ranges.end()) {
      for (size_t i = 0; i < r->second.size() && i < 2; ++i) {
        c[delem_off::rng_kind + i] = r->second[i].first;
        std::memset(c + delem_off::rng_lo + i * delem_off::kRngLen, ' ', delem_off::kRngLen);
        std::memcpy(c + delem_off::rng_lo + i * delem_off::kRngLen, r->second[i].second.data(), r->second[i].second.size());
      }
    }
    uint32_t slot = uint32_t(fields().size() + 1);
    put_le32(c + CELEM_DLN, slot);
    std::string key = f.ap + f.name;
    fields()[key] = std::vector<uint8_t>(c, c + kCelemSize);
    values[slot] = std::vector<uint8_t>(std::max<size_t>(f.len, 16), is_elem_alp(f.type) || f.type == kElemLogic ? ' ' : 0);
    slots[key] = slot;
  }
  // A field's value (its first bytes).
  void set(const std::string& name, const std::string& bytes, const std::string& ap = "TST") {
    std::vector<uint8_t>& v = values.at(slots.at(ap + name));
    std::memcpy(v.data(), bytes.data(), bytes.size());
  }
  std::string value(const std::string& name, size_t len, const std::string& ap = "TST") {
    return std::string(reinterpret_cast<const char*>(values.at(slots.at(ap + name)).data()), len);
  }

  // The instruction names from an address to the first INST_END, without
  // the "INST_" prefix, separated by blanks (before the code runs: a run
  // relocates the instructions in place).
  std::string sequence(uint16_t block = 1, uint16_t off = 0) {
    std::string out;
    for (int n = 0; n < 64; ++n) {
      uint8_t* i = blk(block) + off;
      uint16_t op = inst_op(i);
      if (op == INST_END) return out;
      if (op == INST_BNB) {
        ++block;
        off = 0;
        continue;
      }
      if (!out.empty()) out += ' ';
      out += name_of(op);
      uint32_t len = length_of(i, off);
      if (len == 0) return out + " ?";
      off = uint16_t(off + inst_round(len));
    }
    return out + " ...";
  }
  // The first instruction of opcode op from the entry, or null.
  uint8_t* find(uint16_t op, uint16_t block = 1, uint16_t off = 0) {
    for (int n = 0; n < 64; ++n) {
      uint8_t* i = blk(block) + off;
      if (inst_op(i) == op) return i;
      uint32_t len = length_of(i, off);
      if (inst_op(i) == INST_END || len == 0) return nullptr;
      off = uint16_t(off + inst_round(len));
    }
    return nullptr;
  }

  // Runs the code at an address as an event point's level does; the level's
  // result. The mask it ended with goes to `mask`, a message raised to
  // raised().
  uint32_t run(uint16_t block = 1, uint16_t off = 0) {
    std::vector<uint8_t*> ira(slots.size() + 1, nullptr);
    for (auto& [slot, v] : values) ira[slot] = v.data();
    module.ira = ira.data();
    module.ira_count = uint32_t(slots.size());
    raised() = 0;
    IiExecBlock b{};
    b.pcb = &rpcb;
    b.blk = block;
    b.off = off;
    b.ep = 5;
    b.inst_arb = sc.inst_arb;
    b.tf_final = kTfUnset;
    uint32_t r = run_level(&b);
    mask = b.tf_final;
    module.ira = nullptr;
    return r;
  }
  // The outcome at a level: "T", "F" or "-".
  std::string outcome(int level = 10) const {
    uint32_t v = GET_TF(level, &mask);
    return v == TF_TRUE ? "T" : v == TF_FALSE ? "F" : "-";
  }

  static uint32_t& raised() {
    static uint32_t r;
    return r;
  }

  PCB rpcb;
  std::map<uint32_t, std::vector<uint8_t>> values;
  std::map<std::string, uint32_t> slots;
  uint32_t mask = kTfUnset;
  std::map<std::string, std::string> masks;  // storage and display masks of date fields, by name
  // The two range conditions (relation, value) of fields, by name.
  std::map<std::string, std::vector<std::pair<uint8_t, std::string>>> ranges;

 private:
  static std::map<std::string, std::vector<uint8_t>>& fields() {
    static std::map<std::string, std::vector<uint8_t>> d;
    return d;
  }
  static int resolve(ScBlk* sc, const uint8_t* opnd, uint8_t* celem) {
    std::string ap(reinterpret_cast<const char*>(opnd + OPND_AP), 3);
    std::string name(reinterpret_cast<const char*>(opnd + OPND_NAME), kOpndNameLen);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (ap == "ZZZ") {
      sc->err_no = 101910;
      return 0;
    }
    auto it = fields().find(ap + name);
    if (it == fields().end()) {
      sc->err_no = 102080;
      return 0;
    }
    std::memcpy(celem, it->second.data(), kCelemSize);
    return 1;
  }
  // The compiled element of a field.
  uint8_t* celem(const RunField& f) {
    static uint8_t c[kCelemSize];
    std::memset(c, 0, sizeof c);
    bool number = f.type == kElemBinary || f.type == kElemPacked || f.type == kElemPackedV;
    if (number) {
      uint8_t digits = f.type == kElemBinary ? (f.len == 1 ? 3 : f.len == 2 ? 5 : 10) : f.type == kElemPacked ? uint8_t(2 * f.len - 1) : 15;
      INIT_NUM_DELEM(c, f.len, digits);
      std::string mask = "-" + std::string(digits, '9');
      std::memcpy(c + delem_off::st_mask, mask.data(), mask.size());
      c[delem_off::hi] = uint8_t(digits - f.dec);
      c[delem_off::lo] = f.dec;
      c[delem_off::sign] = f.sgn ? '1' : '0';
    } else {
      INIT_ALP_DELEM(c, f.len);
      c[delem_off::align] = f.align;
      if (is_elem_date(f.type)) {
        c[delem_off::hi] = f.hi;
        c[delem_off::lo] = f.lo;
      }
    }
    c[delem_off::type] = f.type;
    put_le32(c + delem_off::area, 2000001);
    put_le16(c + CELEM_NULL, 0xFFFF);  // no null value
    std::memcpy(c + CELEM_AP, f.ap.data(), 3);
    return c;
  }
  static std::string name_of(uint16_t op) {
    for (const InstInfo& n : kInstInfo)
      if (n.op == op) return std::string(n.name + 5);
    return std::to_string(op);
  }
  // The stored length of the instruction at i, as the load-time walk reads
  // it; 0 when it is no instruction of the list.
  static uint32_t length_of(const uint8_t* i, uint16_t off) { return inst_stored_len(i, kInstBlockSize - off); }
};
