// Child invocation and option acceptance: what each child result does to
// its parent, the walk over a frame's automatic children, and which
// options an image accepts, and the constraint a child's selection puts
// on its principal file.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/pcem.h"
#include "filemgr/filemgr.h"
#include "foundation/foundation.h"
#include "fp_fixture.h"
#include "procrt/internal/picns.h"
#include "procrt/internal/showfault.h"
#include "rtlib/rtlib.h"
#include "support/tracerec.h"

namespace {

using FpChild = FpSession;

// invoc_chld under a scope level: {level result (1 = returned), invoc_chld's
// own result}.
std::pair<uint32_t, int> invoke(PCB* pcb, const uint8_t* chld, int* invoked = nullptr) {
  // MARK hands its function one void pointer, and the lambda captures nothing, so arguments and
  // result travel through this struct. The -1 stays in r when the invocation leaves the level
  // without returning, which keeps that outcome apart from the results 0 and 1.
  struct Arg {
    PCB* pcb;
    const uint8_t* chld;
    int* invoked;
    int r;
  } a{pcb, chld, invoked, -1};
  // The level gives 1 when the lambda returns. When invoc_chld ends the parent instead, control
  // comes back here with the ending code and the assignment to x->r never happens.
  uint32_t lvl = MARK(MARK_PLAIN, [](void* p) {
    auto* x = static_cast<Arg*>(p);
    x->r = invoc_chld(x->pcb, x->chld, x->invoked);
  }, &a, ut_cleanup);
  return {lvl, a.r};
}

// Each case runs one child that ends with a fixed result and then looks at four outcomes: the
// parent's level, the first message, NEXT CHILD ID and the invoked flag. EXIT, for example, passes
// unchanged through a SUB parent but becomes END in a REL parent. For CANCEL the child's on-cancel
// action decides: 0 and 1 let the parent go on, 2 ends it with END and 3 with CANCEL.
TEST_F(FpChild, EachChildResultAndItsEffectOnTheParent) {
  struct Case {
    uint32_t child;     // the child's result
    uint8_t parent;     // the parent's invocation type
    uint8_t cancel;     // the child's on-cancel action
    uint32_t ends;      // the parent's level: 1 when it goes on, else the code it ends with
    const char* msg;    // the message left in the parent's list ("" none)
    const char* next;   // NEXT CHILD ID afterwards
  } cases[] = {
      {INVOC_OK, INVOC_TYPE_REL, 0, 1, "", "+   "},
      {INVOC_END, INVOC_TYPE_REL, 0, 1, "", "+   "},
      {INVOC_USER_END, INVOC_TYPE_REL, 0, 1, "", "-   "},
      {INVOC_DENIED, INVOC_TYPE_REL, 0, 1, "", "+   "},
      {INVOC_EXIT, INVOC_TYPE_SUB, 0, INVOC_EXIT, "", "    "},
      {INVOC_EXIT, INVOC_TYPE_REL, 0, INVOC_END, "", "    "},
      {INVOC_CANCEL, INVOC_TYPE_REL, 0, 1, "", "+   "},
      {INVOC_CANCEL, INVOC_TYPE_REL, 1, 1, "", "+   "},
      {INVOC_CANCEL, INVOC_TYPE_REL, 2, INVOC_END, "", "    "},
      {INVOC_CANCEL, INVOC_TYPE_REL, 3, INVOC_CANCEL, "", "    "},
      {INVOC_NOT_FOUND, INVOC_TYPE_REL, 0, 1, "message 200140", "+   "},
      {23, INVOC_TYPE_REL, 0, 1, "message 23", "+   "},
      {38, INVOC_TYPE_REL, 0, 1, "message 38", "+   "},
      {300540, INVOC_TYPE_REL, 0, 1, "message 300540", "+   "},
  };
  frames({{}});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.child) + " parent kind " + std::to_string(c.parent) + " cancel " +
                 std::to_string(c.cancel));
    children({{.cancel = c.cancel, .name = "KID"}});
    kid("KID", {c.child});
    pcb.invoc[INVOC_KIND] = c.parent;
    // Blank the field first, so that a sign found afterwards was stored by this invocation. The
    // cases that end the parent expect it to be still blank.
    put_text(opt() + kPdf7NextChild, 4, "");
    // Each case gets an empty message list, because the check below reads only the first message
    // and would otherwise find one from an earlier case.
    la_free_fi(pcb.msg_list);
    pcb.msg_list = la_create_fi(80, com->com_gbl_scope);
    int invoked = 0;
    auto [lvl, r] = invoke(&pcb, chld_recs[1].data(), &invoked);
    EXPECT_EQ(runs["KID"], 1u);
    runs.clear();
    EXPECT_EQ(lvl, c.ends);
    // invoc_chld has a result of its own only if it returned; when the parent was ended, r still
    // holds the -1 set in invoke.
    if (lvl == 1) {
      EXPECT_EQ(r, 1);
    }
    // The flag must be 1 in the cases that end the parent too, so invoc_chld has to store it
    // before it leaves the level. A result of INVOC_NOT_FOUND also counts as invoked.
    EXPECT_EQ(invoked, 1);
    std::vector<std::string> m = messages();
    EXPECT_EQ(m.empty() ? std::string() : m[0], c.msg);
    EXPECT_EQ(next_child(), c.next);
  }
}

TEST_F(FpChild, ExitTravelsThroughSubParentsUpToTheFirstRelatedOne) {
  // Three levels: a REL parent invokes SUB "MID", which invokes SUB "LEAF"
  // ending with EXIT. MID ends with EXIT, and the REL parent with END.
  frames({{}});
  children({{.name = "MID"}});
  std::vector<uint32_t> mid_saw;
  // MID acts as a parent itself: it builds its own PCB and borrows the outer one's data area
  // slots, module, message list and child table. Only the invocation type differs in substance,
  // SUB here against REL outside.
  pi_sys_register("TST", "MID", [&](uint8_t*) -> uint32_t {
    PCB mid;
    std::memset(static_cast<void*>(&mid), 0, sizeof mid);
    invoc_name(mid.invoc, "TST", "01", PT_INPUT, "MID", 'i');
    mid.invoc[INVOC_KIND] = INVOC_TYPE_SUB;
    mid.ira_slots = pcb.ira_slots;
    mid.ira_slot_count = pcb.ira_slot_count;
    mid.module = &mod;
    mid.msg_list = pcb.msg_list;
    mid.chld_tbl = pcb.chld_tbl;
    mid.chld_cnt = pcb.chld_cnt;
    // Work on a copy of the child record, since the outer invocation is still using the original
    // while MID runs and renaming that one to LEAF would change it underneath.
    std::vector<uint8_t> leaf(chld_recs[1].begin(), chld_recs[1].end());
    invoc_name(leaf.data() + CCHLD_INVOC, "TST", "01", PT_INPUT, "LEAF", 'k');
    auto [lvl, r] = invoke(&mid, leaf.data());
    mid_saw.push_back(lvl);
    // The code that ended MID's level becomes MID's own result, which is how LEAF's EXIT reaches
    // the outer parent. A level that returned normally would count as END.
    return lvl == 1 ? INVOC_END : lvl;
  });
  kid("LEAF", {INVOC_EXIT});
  pcb.invoc[INVOC_KIND] = INVOC_TYPE_REL;
  auto [lvl, r] = invoke(&pcb, chld_recs[1].data());
  // MID's level ended with EXIT, once: a SUB parent hands the code on as it is.
  EXPECT_EQ(mid_saw, (std::vector<uint32_t>{INVOC_EXIT}));
  // The REL parent stops the EXIT and ends with END, so a caller further up would not see EXIT.
  EXPECT_EQ(lvl, INVOC_END);
}

// The veto is given by clearing the include switch during event 61, the pre-invocation event. It
// holds for one child only: the switch must be back at '1' afterwards, or the next child would be
// suppressed as well.
TEST_F(FpChild, APreInvocationVetoSuppressesTheChildAndIsConsumed) {
  frames({{}});
  children({{.name = "KID", .eps = true}});
  kid("KID", {INVOC_END});
  char marker = 0;
  // The pending mark can be seen only while the event runs, so it is saved here; by the time
  // invoke returns it is blank again.
  eps["61 1"] = [&] {
    marker = char(opt()[kPdf7ChildPending]);
    opt()[kPdf7InclChld] = '0';
  };
  // Start from 1, so that the 0 expected below must have been written by invoc_chld.
  int invoked = 1;
  auto [lvl, r] = invoke(&pcb, chld_recs[1].data(), &invoked);
  EXPECT_EQ(lvl, 1u);
  // A vetoed invocation still returns 1 and lets the parent go on. Only the invoked flag tells
  // that the child did not run.
  EXPECT_EQ(r, 1);
  EXPECT_EQ(invoked, 0);
  EXPECT_EQ(marker, '*');
  EXPECT_EQ(opt()[kPdf7ChildPending], ' ');
  EXPECT_EQ(opt()[kPdf7InclChld], '1');
  EXPECT_EQ(runs["KID"], 0u);
  EXPECT_EQ(pcb.cur_chld, nullptr);
}

// Each invocation is traced in the child's name: 1028 for an option
// child, 1029 for an automatic one.
TEST_F(FpChild, EachInvocationIsTraced) {
  frames({{}});
  // The first child has no image and is therefore traced as automatic; the second belongs to image
  // 1, slot 7, and is traced as an option child.
  children({{.name = "KID"}, {.img = 1, .slot = 7, .name = "OPT"}});
  kid("KID", {INVOC_END});
  kid("OPT", {INVOC_END});
  TraceRecorder trace;
  trace.open = true;
  invoke(&pcb, chld_recs[1].data());
  invoke(&pcb, chld_recs[2].data());
  // Keep only the two invocation events, as other events may be recorded too. rfind with position
  // 0 matches solely at the start of the string, so it works as a prefix test.
  std::vector<std::string> child_events;
  for (const std::string& t : trace.calls)
    if (t.rfind("1028 ", 0) == 0 || t.rfind("1029 ", 0) == 0) child_events.push_back(t);
  EXPECT_EQ(child_events, (std::vector<std::string>{"1029 0 0 TST", "1028 0 0 TST"}));
}

// A child result of END normally lets a REL parent go on, as the first table shows. With chain
// mode 3 the parent itself ends with END, but not before the post-invocation event 62 has run.
TEST_F(FpChild, PostInvocationRunsAndChainModeThreeEndsTheParent) {
  frames({{}});
  children({{.chain = 3, .name = "KID", .eps = true}});
  kid("KID", {INVOC_END});
  auto [lvl, r] = invoke(&pcb, chld_recs[1].data());
  EXPECT_EQ(lvl, INVOC_END);
  EXPECT_EQ(ran, (std::vector<std::string>{"61 1", "62 1"}));
}

// Type 255 with a blank application code marks a child that names no process. Nothing is run, yet
// the parent sees what a child ending with END would give: invoked is 1 and the walk direction is
// forwards.
TEST_F(FpChild, ANoProcessChildCountsAsEnd) {
  frames({{}});
  children({{.name = ""}});
  uint8_t* inv = chld_recs[1].data() + CCHLD_INVOC;
  inv[INVOC_TYPE] = 255;
  std::memset(inv + INVOC_AP, ' ', 3);
  int invoked = 0;
  auto [lvl, r] = invoke(&pcb, chld_recs[1].data(), &invoked);
  EXPECT_EQ(lvl, 1u);
  EXPECT_EQ(invoked, 1);
  EXPECT_EQ(next_child(), "+   ");
}

// A child that names the mode it starts in gives DEFAULT MODE that mode;
// 0 and 255 name none, and the parent's MODE stays.
TEST_F(FpChild, TheChildsOwnStartMode) {
  struct Case {
    uint8_t start, want;
  } cases[] = {{0, 3}, {255, 3}, {1, 1}, {4, 4}};
  frames({{}});
  kid("KID", {INVOC_END});
  // The parent's mode is 3, a value no case names as a start mode, so a 3 in DEFAULT MODE can only
  // have come from the parent.
  proc()[kPdf11ModeNo] = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.start));
    children({{.name = "KID"}});
    chld_recs[1][CCHLD_C113] = c.start;
    // Clear the result of the previous case; 0 is not an expected value, so a mode that is not
    // stored shows up.
    areas[15][kPdf15DefaultMode] = 0;
    invoke(&pcb, chld_recs[1].data());
    EXPECT_EQ(areas[15][kPdf15DefaultMode], c.want);
  }
}

// A child that ended with INVOC_FATAL is reported in its own name; the
// session's current invocation is the parent's again afterwards.
std::string g_fault_proc;
TEST_F(FpChild, ACorruptChildIsReportedInItsOwnName) {
  frames({{}});
  children({{.name = "KID"}});
  kid("KID", {INVOC_FATAL});
  // Make the parent the session's current invocation, so that the last check can tell whether
  // invoc_chld put it back after switching to the child.
  os_err_set_invoc(pcb.invoc);
  g_fault_proc.clear();
  // The hook captures nothing and so writes to a global. It notes whose invocation is current at
  // the moment the fault is shown; names are blank padded, which is why six bytes are compared
  // with "KID   ".
  os_on_fault_show([] { g_fault_proc.assign(reinterpret_cast<const char*>(os_invoc() + INVOC_NAME), 6); });
  os_ready = 1;
  auto [lvl, r] = invoke(&pcb, chld_recs[1].data());
  os_ready = 0;
  // Put the regular fault display back, since the replacement is set outside the fixture and would
  // otherwise stay for later tests.
  os_on_fault_show(pi_show_fault);
  // A fatal end of the child does not end the parent: the invocation returns 1 as usual.
  EXPECT_EQ(lvl, 1u);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(g_fault_proc, "KID   ");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(os_invoc() + INVOC_NAME), 6), "PARENT");
}

// ---------------------------------------------------------------- the automatic-child walk

uint32_t walk(PCB* pcb) {
  // Same scheme as in invoke, but with one combined result: the walk's own FR_ code if it
  // returned, otherwise the code that ended the level.
  struct Arg {
    PCB* pcb;
    uint32_t r;
  } a{pcb, 0};
  uint32_t lvl = MARK(MARK_PLAIN, [](void* p) {
    auto* x = static_cast<Arg*>(p);
    x->r = invoc_auto_chld(x->pcb);
  }, &a, ut_cleanup);
  return lvl == INVOC_OK ? a.r : lvl;
}

// The walk starts at the end or child that NEXT CHILD ID names, and each child's result picks the
// neighbour to run next: 2 goes on, 5 goes back. In "one step back, then on", A gives 2, B gives
// 5, A runs again with 2, B now gives 2 and C finishes, hence ABABC. Running off the front gives
// FR_BACK, running off the end FR_DONE.
TEST_F(FpChild, TheAutomaticChildWalk) {
  struct Case {
    const char* what;
    const char* start;                  // NEXT CHILD ID before
    std::vector<std::vector<uint32_t>> results;  // per child A, B, C
    int veto_at;                        // the pre-invocation event of this child vetoes (0 none)
    uint32_t want;
    const char* order;                  // the children run, in order
  } cases[] = {
      {"forwards to the end", "    ", {{2}, {2}, {2}}, 0, FR_DONE, "ABC"},
      {"explicitly forwards", "+   ", {{2}, {2}, {2}}, 0, FR_DONE, "ABC"},
      {"backwards from the end", "-   ", {{5}, {5}, {5}}, 0, FR_BACK, "CBA"},
      {"one step back, then on", "    ", {{2}, {5, 2}, {2}}, 0, FR_DONE, "ABAB" "C"},
      {"back past the first", "    ", {{5}, {2}, {2}}, 0, FR_BACK, "A"},
      {"a veto skips the child", "    ", {{2}, {2}, {2}}, 2, FR_DONE, "AC"},
      {"by child id", "BBBB", {{2}, {2}, {2}}, 0, FR_DONE, "BC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    frames({{.chld_first = 1, .chld_last = 3}});
    pcb.cur_frm = frm_recs[1].data();
    children({{.name = "A", .id = "AAAA", .eps = true},
              {.name = "B", .id = "BBBB", .eps = true},
              {.name = "C", .id = "CCCC", .eps = true}});
    runs.clear();
    std::string order;
    const char* names[] = {"A", "B", "C"};
    for (int i = 0; i < 3; ++i) {
      // Captured by value below, because this copy and n go out of scope with the inner loop while
      // the process runs later, inside walk.
      std::vector<uint32_t> res = c.results[i];
      const char* n = names[i];
      pi_sys_register("TST", n, [&, res, n](uint8_t*) -> uint32_t {
        size_t k = runs[n]++;
        order += n;
        // The last listed result repeats once the list is used up. A has only {2}, for instance,
        // and gives 2 again on its second run.
        return res[std::min(k, res.size() - 1)];
      });
    }
    // Drop the veto of an earlier case, as the handlers are kept by event and child number.
    eps.clear();
    // The key is the event followed by the child's number, so veto_at 2 becomes "61 2" and
    // suppresses B. The walk then carries on to C in the same direction.
    if (c.veto_at != 0) eps["61 " + std::to_string(c.veto_at)] = [&] { opt()[kPdf7InclChld] = '0'; };
    put_text(opt() + kPdf7NextChild, 4, c.start);
    EXPECT_EQ(walk(&pcb), c.want);
    EXPECT_EQ(order, c.order);
    // A veto is used up by the child it suppressed; left at '0' it would have stopped C from
    // running too.
    EXPECT_EQ(opt()[kPdf7InclChld], '1');
  }
}

// Event 11 comes before any child is run, so a veto there skips the whole walk and not just one
// child. The direction asked for still decides the result: "-   " gives FR_BACK although nothing
// ran. The switch is reset here as well.
TEST_F(FpChild, AVetoFromSetExtendedValuesStopsTheWalk) {
  frames({{.chld_first = 1, .chld_last = 1}});
  pcb.cur_frm = frm_recs[1].data();
  children({{.name = "KID"}});
  kid("KID", {INVOC_END});
  eps["11"] = [&] { opt()[kPdf7InclChld] = '0'; };
  put_text(opt() + kPdf7NextChild, 4, "-   ");
  EXPECT_EQ(walk(&pcb), FR_BACK);
  EXPECT_EQ(runs["KID"], 0u);
  EXPECT_EQ(opt()[kPdf7InclChld], '1');
}

// A report frame past the module's frames runs its standard child (the
// standard children follow the design children) and goes on forwards.
TEST_F(FpChild, AReportFramePastTheFramesRunsItsStandardChild) {
  std::vector<uint8_t> em(kEmBlkSize, 0);
  // The module counts one frame while the table holds two, which makes frame 2, the current one,
  // lie past the module's own frames.
  put_le16(em.data() + EM_FRM_CNT, 1);
  mod.em = em.data();
  pcb.invoc[INVOC_TYPE] = PT_OUTPUT;
  frames({{}, {}});
  pcb.cur_frm = frm_recs[2].data();
  // The standard child names a system process the installation does not
  // describe, so that the one registered here runs in its place (the
  // standard headings' own processes are in the installation's data).
  children({{.name = "KID"}, {.frm = 2, .name = "STANDARD TEST HEADING"}});
  invoc_name(chld_recs[2].data() + CCHLD_INVOC, "0LA", "00", PT_OUTPUT, "STANDARD TEST HEADING", 'k');
  kid("KID", {INVOC_END});
  int heading = 0;
  pi_sys_register("0LA", "STANDARD TEST HEADING", [&](uint8_t*) -> uint32_t {
    ++heading;
    return INVOC_END;
  });
  EXPECT_EQ(walk(&pcb), FR_DONE);
  EXPECT_EQ(heading, 1);
  // The design child has no part in frame 2 and must stay untouched.
  EXPECT_EQ(runs["KID"], 0u);
  EXPECT_TRUE(ran.empty());  // not even Set Extended Values
  // em is local to this test, so the module must not keep a pointer to it.
  mod.em = nullptr;
}

// ---------------------------------------------------------------- option acceptance

TEST_F(FpChild, OptionChildrenByPhaseAndEntryLevel) {
  frames({{.img_first = 1, .img_last = 1}});
  images({1});
  pcb.cur_frm = frm_recs[1].data();
  pcb.cur_img = img_recs[1].data();
  children({{.img = 1, .slot = 5, .depth = 0, .name = "OPT0"}, {.img = 1, .slot = 6, .depth = 2, .name = "OPT2"}});
  struct Case {
    uint8_t phase, level;
    uint16_t option;
    int want;
  } cases[] = {
      {1, 0, 5, 1}, {1, 0, 6, 0}, {1, 2, 6, 1}, {1, 3, 6, 1}, {6, 9, 5, 1}, {6, 9, 6, 0},
      {7, 0, 6, 1}, {3, 0, 6, 1}, {1, 0, 7, 1},  // no child for 7: allowed
  };
  for (const Case& c : cases) {
    phase(c.phase);
    proc()[kPdf11EntryLevel] = c.level;
    EXPECT_EQ(is_opt_chld_allowed(&pcb, c.option), c.want)
        << "phase " << int(c.phase) << " level " << int(c.level) << " option " << c.option;
  }
  // The lookup goes by image and option number and gives the record itself, or null if the image
  // has no such child. Null is not a refusal: option 7 above has no child and is allowed.
  EXPECT_EQ(get_opt_cchld(&pcb, pcb.cur_img, 6), chld_recs[2].data());
  EXPECT_EQ(get_opt_cchld(&pcb, pcb.cur_img, 256), nullptr);
  EXPECT_EQ(get_opt_cchld(&pcb, pcb.cur_img, 9), nullptr);
  // An option child refused here is not invoked.
  phase(6);
  kid("OPT2", {INVOC_END});
  int invoked = 1;
  auto [lvl, r] = invoke(&pcb, chld_recs[2].data(), &invoked);
  // A refusal returns 0, unlike a pre-invocation veto, which returns 1; both leave invoked at 0.
  EXPECT_EQ(r, 0);
  EXPECT_EQ(invoked, 0);
  EXPECT_EQ(runs["OPT2"], 0u);
}

// Options are judged in groups. Those with an option child, and 262, follow the child rules; some
// codes are accepted whatever the program type; a menu refuses the others tried here; and the rest
// depend on phase, principal file and scrolling.
TEST_F(FpChild, VerifyOpt) {
  frames({{.img_first = 1, .img_last = 1}});
  images({1});
  pcb.cur_frm = frm_recs[1].data();
  pcb.cur_img = img_recs[1].data();
  children({{.img = 1, .slot = 5, .depth = 3, .name = "OPT"}});
  put_le16(frm_recs[1].data() + CFRM_EP + 3 * 4, 0xFFFF);  // no Option event of the frame
  // Zero-filled objects are enough, as the cases differ only in whether the PCB points to a file
  // area or scroll block at all.
  PiFileArea fa{};
  PiScroll sc{};
  struct Case {
    const char* what;
    uint8_t type;
    uint16_t option;
    uint8_t phase;
    bool pcf, scroll, intercept;
    int want;
  } cases[] = {
      {"no option", PT_INPUT, 0xFFFF, 7, true, false, false, 0},
      {"option child too deep in phase 1", PT_INPUT, 5, 1, true, false, false, 0},
      {"option child in phase 7", PT_INPUT, 5, 7, true, false, false, 1},
      {"option child intercepted by the image's code", PT_INPUT, 5, 1, true, false, true, 1},
      {"262 like a child code", PT_INPUT, 262, 1, false, false, false, 1},
      {"257 always", PT_MENU, 257, 1, false, false, false, 1},
      {"274 always", PT_MENU, 274, 1, false, false, false, 1},
      {"356 always", PT_INPUT, 356, 1, false, false, false, 1},
      {"a menu refuses the rest", PT_MENU, 271, 1, true, false, false, 0},
      {"259 needs a principal file", PT_INPUT, 259, 7, false, false, false, 0},
      {"259 with a principal file", PT_INPUT, 259, 7, true, false, false, 1},
      {"261 refused in phase 1", PT_INPUT, 261, 1, true, false, false, 0},
      {"261 refused in phase 6", PT_INPUT, 261, 6, true, false, false, 0},
      {"261 in phase 7", PT_INPUT, 261, 7, true, false, false, 1},
      {"271 accepted", PT_INPUT, 271, 1, false, false, false, 1},
      {"305 only in phase 2", PT_INPUT, 305, 7, true, false, false, 0},
      {"305 in phase 2", PT_INPUT, 305, 2, true, false, false, 1},
      {"320 without scrolling", PT_INPUT, 320, 7, true, false, false, 0},
      {"320 in phase 1", PT_INPUT, 320, 1, true, true, false, 0},
      {"325 scrolling in phase 7", PT_INPUT, 325, 7, true, true, false, 1},
      {"an unknown code", PT_INPUT, 999, 7, true, true, false, 0},
  };
  for (const Case& c : cases) {
    pcb.invoc[INVOC_TYPE] = c.type;
    put_le16(opt() + kPdf7Option, c.option);
    phase(c.phase);
    // At entry level 0 the child of depth 3 is refused in phase 1, so the intercepted case can
    // only be accepted because of the image's own code.
    proc()[kPdf11EntryLevel] = 0;
    pcb.pcf_fa = c.pcf ? reinterpret_cast<uint8_t*>(&fa) : nullptr;
    pcb.scroll = c.scroll ? &sc : nullptr;
    // The third entry of the image's event table holds 0 for a case with code of its own and
    // 0xFFFF for none, the same mark as in the frame's table above.
    put_le16(img_recs[1].data() + CIMG_EP + 2 * 4, c.intercept ? 0 : 0xFFFF);
    EXPECT_EQ(verify_opt(&pcb, nullptr), c.want) << c.what;
  }
  // fa and sc live in this function, so the PCB must let go of them before it ends.
  pcb.pcf_fa = nullptr;
  pcb.scroll = nullptr;
}

// Add, delete and change (265, 266, 268) each need their switch in the definition; inquire (267)
// does not. Under a mode lock the only option accepted here is add while already in mode 1, so 265
// passes with lock 1 and mode 1 but fails with lock 1 and mode 3.
TEST_F(FpChild, ModeOptions) {
  std::vector<uint8_t> em(kEmBlkSize, 0);
  mod.em = em.data();
  struct Case {
    const char* what;
    uint16_t option;
    uint8_t add, del, chg;  // the definition's mode switches
    uint8_t lock, mode;
    int want;
  } cases[] = {
      {"add allowed", 265, 1, 1, 1, 0, 3, 1},
      {"add not in the definition", 265, 0, 1, 1, 0, 3, 0},
      {"add under a lock outside add", 265, 1, 1, 1, 1, 3, 0},
      {"add under a lock in add", 265, 1, 1, 1, 1, 1, 1},
      {"delete allowed", 266, 1, 1, 1, 0, 3, 1},
      {"delete never under a lock", 266, 1, 1, 1, 1, 2, 0},
      {"delete not in the definition", 266, 1, 0, 1, 0, 3, 0},
      {"inquire", 267, 0, 0, 0, 0, 1, 1},
      {"inquire under a lock in add", 267, 1, 1, 1, 1, 1, 0},
      {"change allowed", 268, 1, 1, 1, 0, 1, 1},
      {"change not in the definition", 268, 1, 1, 0, 0, 3, 0},
      {"change under a lock in add", 268, 1, 1, 1, 1, 1, 0},
      {"not a mode option", 269, 1, 1, 1, 0, 3, 0},
  };
  for (const Case& c : cases) {
    // The three switches are adjacent bytes in the order add, delete, change.
    em[EM_SW_106] = c.add;
    em[EM_SW_106 + 1] = c.del;
    em[EM_SW_106 + 2] = c.chg;
    pcb.mode_lock = c.lock;
    proc()[kPdf11ModeNo] = c.mode;
    EXPECT_EQ(is_mode_opt_allowed(&pcb, c.option), c.want) << c.what;
  }
  // Without a PCB the answer is a plain refusal.
  EXPECT_EQ(is_mode_opt_allowed(nullptr, 265), 0);
  // A refused mode option tells the operator.
  frames({{}});
  pcb.cur_frm = frm_recs[1].data();
  // Switching add off in the definition makes verify_opt refuse 265, which must leave exactly one
  // message.
  em[EM_SW_106] = 0;
  pcb.mode_lock = 0;
  put_le16(opt() + kPdf7Option, 265);
  EXPECT_EQ(verify_opt(&pcb, nullptr), 0);
  EXPECT_EQ(messages(), (std::vector<std::string>{"message 300590"}));
  mod.em = nullptr;
}


// ---------------------------------------------------------------- the child's constraint

// A child with a compiled selection of two constraints: its field 4 (offset
// 2, length 3) equals the parent's field at offset 5 of data area 3, its
// field 9 (offset 10, length 2) the constant "XY", passed to an automatic
// child too; the constraints cover the child file's key 1.
class FpChildCns : public FpChild {
 protected:
  void SetUp() override {
    FpChild::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so without this check the
    // set-up would go on with a half-built fixture.
    if (HasFatalFailure()) return;
    em_cnst_fdb(&fdb_, kdb_, sdb_);
    int ok = 0;
    cnst_ = CREATE_EM_FI(&fdb_, &ok);
    ASSERT_TRUE(ok);
    // The constants file is reached in two ways: through the handle in the header em_, which is
    // what pc_put_cnst gets, and through the pointer in the module. Both must be in place before
    // the constants are stored below.
    put_le32(em_ + em_handle_off(EMS_CNST), fm_arb_handles.put(cnst_));
    mod.cnst_arb = cnst_;
    frames({{}});
    children({{.name = "KID"}});
    uint8_t* c = chld_recs[1].data();
    uint8_t ranges[2 * kCnsRangeSlot] = {};
    // Each range is field, offset and length in the child's record: field 4 at 2 for 3 bytes,
    // field 9 at 10 for 2 bytes.
    const uint16_t rng[2][3] = {{4, 2, 3}, {9, 10, 2}};
    for (int i = 0; i < 2; ++i)
      for (int w = 0; w < 3; ++w) put_le16(ranges + i * kCnsRangeEntry + 2 * w, rng[i][w]);
    uint8_t args[2 * kCnsArgSize] = {};
    // The first value is taken from the parent at run time: 3 bytes from offset 5 of data area 3.
    // Its place in the value string is left at 0.
    put_le16(args + CNS_ARG_SRC, 5);
    put_le32(args + CNS_ARG_REF, 3);
    args[CNS_ARG_KIND] = 1;
    put_le16(args + CNS_ARG_LEN, 3);
    uint8_t* a2 = args + kCnsArgSize;
    // The second value is a stored constant and goes to position 3, right behind the 3 bytes of
    // the first. The switch set on it, and not on the first, passes it to an automatic child as
    // well.
    put_le16(a2 + CNS_ARG_AT, 3);
    put_le32(a2 + CNS_ARG_REF, pc_put_cnst(em_, "XY", 2, 0));
    put_le16(a2 + CNS_ARG_LEN, 2);
    a2[CNS_ARG_SW] = 1;
    put_le32(c + CCHLD_CNS_CNT, 2);
    put_le32(c + CCHLD_RANGES, pc_put_cnst(em_, ranges, sizeof ranges, 0));
    put_le32(c + CCHLD_ARGS, pc_put_cnst(em_, args, sizeof args, 0));
    // The values together take 3 + 2 = 5 bytes; this must agree with the positions and lengths in
    // the arguments.
    put_le32(c + CCHLD_CNS_LEN, 5);
    c[CCHLD_KEY] = 1;
    c[CCHLD_COVERED] = 1;
    std::memcpy(c + CCHLD_FI_AP, "TST", 3);
    put_le32(c + CCHLD_FI_AREA, 1000005);
    std::memcpy(areas[3].data() + 5, "ORD", 3);
    // The child: its constraint chain as bld_pcf_scb builds it from the
    // invocation it got, and what its writes would take from it.
    pi_sys_register("TST", "KID", [this](uint8_t* inv) -> uint32_t {
      // Note the three table handles while they are valid, so that a test can check after the
      // invocation that they have been released.
      handles = {get_le32(inv + INVOC_KEY_TBL), get_le32(inv + INVOC_VAL_TBL), get_le32(inv + INVOC_VAL_AREA)};
      PCB kid;
      std::memset(static_cast<void*>(&kid), 0, sizeof kid);
      // The child sees its constraint only through the invocation block, so that block is copied
      // into an otherwise empty PCB and the automatic switch is set as the test wants it.
      std::memcpy(kid.invoc, inv, kInvocSize);
      kid.invoc[INVOC_AUTO] = automatic;
      bld_pcf_scb(&kid, com->com_gbl_scope);
      std::string seen = "key " + std::to_string(inv[INVOC_KEY_NO]) + " file " +
                         std::string(reinterpret_cast<const char*>(inv + INVOC_PCF_AP), 3) + ":" +
                         std::to_string(get_le32(inv + INVOC_PCF_AREA));
      auto* b = static_cast<PiScb*>(kid.cnst_chain);
      // The chain may be empty or start with a block of another type; the cast to PiScbKeys is
      // right only for kScbKeys.
      if (b != nullptr && b->type == kScbKeys) {
        auto* k = reinterpret_cast<PiScbKeys*>(b);
        seen += " values " + std::string(reinterpret_cast<char*>(k->vals), k->val_len) + " segs";
        for (uint32_t i = 0; i < k->count; ++i) {
          const uint8_t* s = k->segs + i * kCnsSegSize;
          // Each segment is written as field@offset+length, so field 4 at offset 2 with 3 bytes
          // reads "4@2+3".
          seen += " " + std::to_string(get_le16(s + CNS_SEG_FLD)) + "@" + std::to_string(get_le16(s + CNS_SEG_OFF)) +
                  "+" + std::to_string(get_le16(s + CNS_SEG_LEN));
        }
      } else {
        seen += " no constraint";
      }
      // Twelve dots and the closing zero stand for an empty record. pi_set_cns fills in the
      // constrained fields, and the dots that remain show which bytes it left alone: ORD lands at
      // 2 to 4 and XY at 10 and 11.
      char rec[13] = "............";
      pi_set_cns(&kid, reinterpret_cast<uint8_t*>(rec));
      seen += std::string(" writes ") + rec;
      // The key file and the chain belong to this local PCB and must be released before it goes
      // out of scope.
      if (kid.cnst_key_arb != nullptr) FM_CLOSE(kid.cnst_key_arb, 0);
      pi_free_cns(&kid);
      children_saw.push_back(seen);
      return INVOC_END;
    });
  }
  void TearDown() override {
    // cnst_ is still null if SetUp stopped early. The file is closed as scratch, before the base
    // fixture is taken down.
    if (cnst_ != nullptr) FM_CLOSE(cnst_, ARB_CLOSE_SCRATCH);
    FpChild::TearDown();
  }

  std::vector<std::string> children_saw;
  std::vector<uint32_t> handles;  // the handles the last invocation named
  uint8_t automatic = 0;          // how the child runs its constraint

 private:
  uint8_t em_[4096] = {};
  FDB fdb_;
  KDB kdb_[kEmMaxKdb];
  SDB sdb_[kEmMaxSdb];
  ARB* cnst_ = nullptr;
};

TEST_F(FpChildCns, TheChildIsConstrainedToTheParentsCurrentValues) {
  // Keep the record as compiled for the comparison at the end. Other sessions may share it, so
  // invoc_chld has to build its tables elsewhere and not write the current values into it.
  const std::array<uint8_t, kCchldSize> compiled = chld_recs[1];
  auto [lvl, r] = invoke(&pcb, chld_recs[1].data());
  EXPECT_EQ(lvl, 1u);
  // The parent's value changes: the next invocation passes the new one.
  std::memcpy(areas[3].data() + 5, "INV", 3);
  invoke(&pcb, chld_recs[1].data());
  EXPECT_EQ(children_saw, (std::vector<std::string>{
                              "key 1 file TST:1000005 values ORDXY segs 4@2+3 9@10+2 writes ..ORD.....XY",
                              "key 1 file TST:1000005 values INVXY segs 4@2+3 9@10+2 writes ..INV.....XY",
                          }));
  // The tables lived for the invocation only; the shared module's record
  // is as compiled.
  ASSERT_EQ(handles.size(), 3u);
  // The handles were set while the child ran, yet no longer lead to a buffer now.
  for (uint32_t h : handles) {
    EXPECT_NE(h, 0u);
    EXPECT_EQ(pi_invoc_buf(h), nullptr);
  }
  EXPECT_EQ(chld_recs[1], compiled);
}

TEST_F(FpChildCns, AnAutomaticChildTakesOnlyTheValuesPassedToIt) {
  // Without the first constraint the values close up: XY is now the whole value string, while its
  // segment still points to offset 10 of the record, and field 4 stays free for the child to
  // write.
  automatic = 1;
  invoke(&pcb, chld_recs[1].data());
  EXPECT_EQ(children_saw,
            (std::vector<std::string>{"key 1 file TST:1000005 values XY segs 9@10+2 writes ..........XY"}));
}

TEST_F(FpChildCns, AChildWithoutSelectionGetsNoConstraint) {
  // With a count of 0 and key 255 the child still learns its principal file, but gets no tables:
  // the handles are 0, no chain is built and the record keeps its dots.
  put_le32(chld_recs[1].data() + CCHLD_CNS_CNT, 0);
  chld_recs[1][CCHLD_KEY] = 255;
  invoke(&pcb, chld_recs[1].data());
  EXPECT_EQ(children_saw, (std::vector<std::string>{"key 255 file TST:1000005 no constraint writes ............"}));
  EXPECT_EQ(handles, (std::vector<uint32_t>{0, 0, 0}));
}

}  // namespace
