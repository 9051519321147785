// A loop of money arithmetic, for the interpreter benchmark and the test of
// its result: SUBR "MONEY LOOP" of application "TST" version "01" (save
// flag "0"), written as the data-directory loader's text
// (tools/mkdata/mkdata.h) together with the design files it needs.
//
// Its event point 1 runs `n` turns of a loop over packed work fields of
// TST (2 decimals each), every turn:
//   AMOUNT := AMOUNT + 7.31, less 999.97 when it went above 999.99 (an IF)
//   LINE   := AMOUNT * 0.0725, rounded half up to 2 decimals (COMPUTE
//             stores into a field of 2 decimals)
//   TOTAL  := TOTAL + LINE
// after it zeroed AMOUNT and TOTAL and set the loop's end into the binary
// CALC variable NI. money_loop_cents gives TOTAL for `n` turns, computed
// here in integers.
//
// SUBR "COUNT LOOP" of the same design, for the dispatch benchmark: its
// event point 1 zeroes TOTAL and adds 0.01 to it in each of `n` turns of
// the same kind of loop, so TOTAL ends as n cents.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "filemgr/filemgr.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "foundation/memory.h"
#include "interp/interp.h"
#include "procrt/procrt.h"
#include "support/dictfiles.h"

inline constexpr const char* kMoneyAp = "TST";
inline constexpr const char* kMoneyVer = "01";
inline constexpr const char* kMoneyName = "MONEY LOOP";
inline constexpr const char* kCountName = "COUNT LOOP";

// The work fields: packed, 2 decimals, each a work area of TST of its own
// (AMOUNT 1, LINE 2, TOTAL 3).
inline constexpr uint32_t kMoneyTotalArea = 3;  // TOTAL: 8 bytes, 15 digits
inline constexpr int kMoneyTotalLen = 8;

// The step, the wrap and the rate, as the statements below spell them.
inline constexpr int64_t kMoneyStepCents = 731;        // 7.31
inline constexpr int64_t kMoneyAboveCents = 99999;      // 999.99
inline constexpr int64_t kMoneyWrapCents = 99997;      // 999.97
inline constexpr int64_t kMoneyRateTenThousandths = 725;  // 0.0725

inline std::string money_loop_design(int64_t n) {
  std::string t =
      dict_entries_text(kMoneyAp, kMoneyVer, 91, {"PROCESS", "STMT", "ELEMENT"}) +
      "element TST 01 AMOUNT work=1 number=1 offset=0 len=6 type=8 digits=9 decimals=2 586=1 "
      "mask=-999999999.99 dmask=-999999999.99\n"
      "element TST 01 LINE work=1 number=2 offset=0 len=6 type=8 digits=9 decimals=2 586=1 "
      "mask=-999999999.99 dmask=-999999999.99\n"
      "element TST 01 TOTAL work=1 number=3 offset=0 len=8 type=8 digits=13 decimals=2 586=1 "
      "mask=-9999999999999.99 dmask=-9999999999999.99\n"
      "process TST 01 SUBR \"MONEY LOOP\" desc=\"Money arithmetic in a loop\" save=0 stamp=9100,300\n"
      "process TST 01 SUBR \"COUNT LOOP\" desc=\"A counting loop\" save=0 stamp=9100,300\n";
  const char* const body[] = {
      "COMPUTE TST TOTAL \"\" - TST TOTAL",
      "COMPUTE TST AMOUNT \"\" - TST AMOUNT",
      "CALC NI #",
      "\"BEG LOOP\" II 1 NI 1",
      "COMPUTE TST AMOUNT \"\" + \"\" 7.31",
      "IF TST AMOUNT \"\" GT \"\" 999.99",
      "tf=T COMPUTE TST AMOUNT \"\" - \"\" 999.97",
      "COMPUTE TST LINE \"\" - TST LINE",
      "COMPUTE TST LINE \"\" + TST AMOUNT",
      "COMPUTE TST LINE \"\" * \"\" 0.0725",
      "COMPUTE TST TOTAL \"\" + TST LINE",
      "\"END LOOP\" II",
      "END",
  };
  const char* const count[] = {
      "COMPUTE TST TOTAL \"\" - TST TOTAL",
      "CALC NI #",
      "\"BEG LOOP\" II 1 NI 1",
      "COMPUTE TST TOTAL \"\" + \"\" 0.01",
      "\"END LOOP\" II",
      "END",
  };
  auto add = [&](const char* name, const char* line) {
    std::string s = line;
    if (size_t at = s.find('#'); at != std::string::npos) s.replace(at, 1, std::to_string(n));
    t += std::string("stmt TST 01 SUBR \"") + name + "\" ep=1 " + s + "\n";
  };
  for (const char* line : body) add(kMoneyName, line);
  for (const char* line : count) add(kCountName, line);
  return t;
}

// TOTAL after `n` turns, in cents.
inline int64_t money_loop_cents(int64_t n) {
  int64_t amount = 0, total = 0;
  for (int64_t i = 0; i < n; ++i) {
    amount += kMoneyStepCents;
    if (amount > kMoneyAboveCents) amount -= kMoneyWrapCents;
    total += (amount * kMoneyRateTenThousandths + 5000) / 10000;
  }
  return total;
}

// The process of a session that holds the fixture (SUBR `name` of the
// design): its module (from pl_get) and its data placed (pi_shr_data), as a
// process start leaves them; run() then runs event point 1 as the run loop
// of a process does.
class MoneyLoop {
 public:
  explicit MoneyLoop(const char* name = kMoneyName) : name_(name) {}
  // False when the module cannot be had (the reason in pcb.result).
  bool load() {
    pcb = PCB{};
    invoc_name(pcb.invoc, kMoneyAp, kMoneyVer, PT_SUBR, name_, 'k');
    std::memcpy(pcb.lang, com->com_lang, 3);
    if (pl_get(&pcb, 1) != 1) return false;
    pi_shr_data(&pcb, com->com_proc_scope, com->com_frm_scope);
    if (PlModule* m = pcb.module; m->ira != nullptr && pcb.ira_slots != nullptr) {
      std::memcpy(m->ira, pcb.ira_slots, (size_t(std::min(m->ira_count, pcb.ira_slot_count)) + 1) * sizeof(uint8_t*));
      m->cur_user = &pcb;
    }
    total_ = pi_find_addr(&pcb, kMoneyAp, kMoneyTotalArea, 0, 0, nullptr);
    return total_ != nullptr;
  }
  // One run of event point 1: the level's result (INVOC_OK), or the
  // run-time errors' count as 1000 + n.
  uint32_t run() {
    IiExecBlock blk{};
    Run r{this, &blk};
    uint32_t result = MARK(MARK_PLAIN, [](void* p) {
      auto* r = static_cast<Run*>(p);
      II_EXEC_PROC(&r->loop->pcb, 1, r->blk);
    }, &r, ut_cleanup);
    return result == INVOC_OK && blk.word[kIiErrCount] != 0 ? 1000 + blk.word[kIiErrCount] : result;
  }
  // TOTAL in cents.
  int64_t total_cents() const {
    std::string d = cv_pd_digits(total_, kMoneyTotalLen);
    int64_t v = d.empty() ? 0 : std::stoll(d);
    return cv_pd_neg(total_, kMoneyTotalLen) ? -v : v;
  }
  // TOTAL as text with 2 decimals ("-1234.05").
  std::string total_text() const { return money_text(total_cents()); }
  static std::string money_text(int64_t cents) {
    uint64_t a = cents < 0 ? uint64_t(-cents) : uint64_t(cents);
    char text[32];
    std::snprintf(text, sizeof text, "%s%llu.%02llu", cents < 0 ? "-" : "", static_cast<unsigned long long>(a / 100),
                  static_cast<unsigned long long>(a % 100));
    return text;
  }

  PCB pcb{};

 private:
  struct Run {
    MoneyLoop* loop;
    IiExecBlock* blk;
  };
  const char* name_;
  uint8_t* total_ = nullptr;
};
