// The image loop (frames/fpimg.h): exec_img prepares the current frame's
// image once (window, items, region, messages), then shows it, verifies
// what was entered and dispatches the option until a frame result comes.
// The system processes it invokes get their parameters through the
// session's ENTRY, HELP and HELPOPT records (frames/fp.h).
#include "frames/internal/fpimg.h"

#include <cstdio>
#include <cstring>

#include "formats/formats.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "session/la.h"
#include "foundation/memory.h"
#include "foundation/pacdec.h"
#include "interp/interp.h"
#include "frames/internal/fp.h"
#include "frames/internal/fpchld.h"
#include "frames/internal/fpitm.h"
#include "frames/internal/fpwdgt.h"
#include "dictionary/dictionary.h"
#include "procrt/procrt.h"
#include "screen/screen.h"

namespace {
constexpr const char* kModule = KIVO_MODULE;

// The attribute masks of the fill display.
constexpr uint32_t kFillImage = 4677;
// Goes over the single cell at 1,1 after the mask for the whole image has been applied; see
// fill_display.
constexpr uint32_t kFillFirst = 12;

// Uses the pointer cached in the PCB when there is one and looks the record up otherwise. Callers
// of these three helpers test the result for null before they touch the bytes.
uint8_t* area7(const PCB* pcb) { return pcb->pdf7 != nullptr ? pcb->pdf7 : pi_pdf_rec(pcb, 7, kPdf7Size); }
uint8_t* area11(const PCB* pcb) { return pi_pdf_rec(pcb, 11, kPdf11CancelOk + 1); }
uint8_t* area13(const PCB* pcb) { return pi_pdf_rec(pcb, 13, kPdf13BufScroll + 1); }

// Copies exactly four bytes, so the id must be padded with blanks, as in "+   ". Without area 7
// the request is dropped silently.
void put_next_child(PCB* pcb, const char* id) {
  if (uint8_t* r = area7(pcb)) std::memcpy(r + kPdf7NextChild, id, 4);
}
// A missing area reads as a blank. Tests against '1' then fail, so cancelling is refused when area
// 11 cannot be had.
char pdf11_char(const PCB* pcb, int at) {
  const uint8_t* r = area11(pcb);
  return r != nullptr ? char(r[at]) : ' ';
}

// The window surfaces a process draws on: the physical one first, then the
// logical one.
uint32_t physical_srf(const PCB* pcb) { return pcb->show_srf[0]; }
uint32_t logical_srf(const PCB* pcb) { return pcb->show_srf[1] != 0 ? pcb->show_srf[1] : pcb->show_srf[0]; }

}  // namespace

namespace {
// The state of one call of exec_img.
struct ImgLoop {
  PCB* pcb;
  const uint8_t* frm = nullptr;
  const uint8_t* img = nullptr;
  // Entry of the current frame in pcb->frm_tbl. Its cur_img tells which image of the frame holds a
  // window between calls of exec_img.
  PiFrmEnt* fe = nullptr;
  // Entry of the image in pcb->img_tbl. Its region is the window handle, with 0 meaning no window;
  // it outlives this object, which is what allows a later call to reattach.
  PiImgEnt* ie = nullptr;
  uint32_t msg_cur0 = 0, msg_prv0 = 0;  // the process's lists on entry
  // new_msg receives the addresses of these two and may change them, so they can differ from the
  // entry handles until step 16 or leave puts those back.
  uint32_t cur = 0, prv = 0;            // the lists of the screen
  // Stays true until a show has succeeded and its messages were taken over; the first-time exits
  // and the widget fill hang on it.
  bool first = true;
  bool reattached = false;
  // Set by verify when mild messages should still be seen at the next entry level. Step 16 then
  // skips clearing the lists once and resets the flag.
  bool kept = false;
  // A failed verify clears the items' vfy marks, so this flag is what forces the next round to
  // verify again even if the operator changes nothing.
  bool verify_pending = false;
  // Row of the region that was current when the show returned, or 0 when the region state could
  // not be read.
  uint16_t reg_row = 0;

  explicit ImgLoop(PCB* p) : pcb(p) {}

  uint32_t wnd() const { return ie != nullptr ? ie->region : 0; }
  bool has_items() const { return !fp_img_items(img).empty(); }
  bool displayed() const { return frm[CFRM_DISPLAY] != 0; }
  uint8_t depth() const { return img[CIMG_DEPTH]; }

  // The message lists of the process as they were on entry, emptied.
  void restore_msgs() {
    // Only the two handles go back here. Emptying the lists is separate work, done by step 16 of
    // run and by fill_display.
    pcb->msg_list = msg_cur0;
    pcb->msg_prev = msg_prv0;
  }
  // Once the loop is running, results are returned through here, because cur and prv may no longer
  // be the lists the process came in with. The early returns of prepare bypass it, as the loop has
  // not moved the lists by then.
  uint32_t leave(uint32_t result) {
    restore_msgs();
    return result;
  }

  void actv() { wm::wm_actv(wm::wnd_handles().get(wnd())); }
  // Having no window is accepted, so this may be called before one is attached; a refused
  // deactivation is a fault.
  void deactv() {
    if (wnd() != 0 && !wm::wm_deactv(wm::wnd_handles().get(wnd()))) os_fault(kModule, __LINE__, "exec_img() - wm_deactv failed");
  }
  // Ends the process as the operator's cancel does.
  [[noreturn]] void cancel() {
    // The clean-up has to come before the jump, since scope_jump does not come back here.
    // ip_mod_end is called only when this process itself owns the log and is of one of the two
    // input types.
    deactv();
    if (pcb->mlog_owner == pcb && (pcb->invoc[INVOC_TYPE] == PT_INPUT || pcb->invoc[INVOC_TYPE] == PT_TBLSRC))
      fp_executors().ip_mod_end(pcb);
    restore_msgs();
    scope_jump(INVOC_CANCEL);
  }
  // Detaches and frees the image's window and forgets it in the frame entry.
  void drop_window(const char* text) {
    // Clearing both fields matters as much as the detach: prepare reattaches only if cur_img is
    // this image and region is not 0, so after this the next showing attaches a new window.
    if (wnd() != 0 && !wm::wm_detach(wm::wnd_handles().get(wnd()), true)) os_fault(kModule, __LINE__, "%s", text);
    ie->region = 0;
    fe->cur_img = nullptr;
  }

  // Runs a system process or a child with the process's surfaces and the
  // PCB as invoker, the window deactivated; its result.
  uint32_t run_child(uint8_t* inv, bool keep_cursor) {
    // The caller fills in what to run; the surfaces and the invoker's handle are added here. The
    // order is cursor saved, window deactivated, child run, window activated, cursor restored, so
    // that the cursor is put back into an active window.
    put_le32(inv + INVOC_SRF, pcb->show_srf[0]);
    put_le32(inv + INVOC_WND, pcb->show_srf[1]);
    put_le32(inv + INVOC_PCB, pi_pcb_handle(pcb));
    if (keep_cursor) save_curs_pos(pcb);
    deactv();
    pi_exec(inv);
    actv();
    if (keep_cursor) restore_curs_pos(pcb);
    return invoc_result(inv);
  }
  // 1 when the child ended well enough to read its answer.
  bool child_ok(uint8_t* inv) {
    // The corruption check comes before the cancel test, so it also takes place for a child that
    // was cancelled.
    uint32_t r = invoc_result(inv);
    if (was_chld_corrupt(inv, pcb)) return false;
    return r != INVOC_CANCEL;
  }

  // The returned value is a frame result only when *leave_now is set; otherwise it is 0 and the
  // loop goes on.
  uint32_t prepare(bool* leave_now);
  uint32_t run();
  bool verify(uint16_t option);
  // Option handlers: true with *result set when the image ends.
  bool dispatch(uint16_t option, uint32_t* result);
  bool opt_child(uint16_t option, uint32_t* result);
  bool opt_scan(uint32_t* result);
  bool opt_access_path(uint32_t* result);
  void opt_dyna_key();
  void opt_entry_attr();
  void opt_directory();
  void opt_help();
  void opt_item_help();
  void opt_option_help();
  bool opt_enter(uint32_t* result);
  uint32_t fill_display();
  uint32_t by_mode(uint32_t* result);
};

// Works in the order of its numbered steps: bypass tests, image, window, items, messages. The
// window comes from one of three places: the scroll control, a window kept from an earlier call,
// or a new attach. Later steps use frm, img, fe and ie without null tests, relying on the checks
// made here.
uint32_t ImgLoop::prepare(bool* leave_now) {
  *leave_now = false;
  msg_cur0 = pcb->msg_list;
  msg_prv0 = fp_msg_prev(pcb);
  uint8_t* r7 = area7(pcb);
  fp_set_option(pcb, kOptNone);
  pcb->pend_opt = 0;  // one left by another image does not carry over
  if (r7 != nullptr) put_text(r7 + kPdf7KeyMap, 10, fp_entry_level(pcb) != 0 ? "DATA ENTRY" : "MENU ENTRY");
  frm = pcb->cur_frm;
  // Runs before the alternate image number is read below, so a change it makes in area 7 counts
  // for the bypass test.
  fp_run_ep(pcb, 22);
  // 2. Bypassed by ALTERNATE IMAGE NUMBER 0.
  if (r7 != nullptr && r7[kPdf7AltImage] == 0 && frm[CFRM_IMG_MODE] != 1) {
    // The scroll position is put back to the start, so that a bypassed image leaves no old line
    // behind.
    if (auto* sc = static_cast<PiScroll*>(pcb->scroll)) sc->line = sc->line2 = 0;
    *leave_now = true;
    return FR_BYPASSED;
  }
  // 3. The image.
  img = fp_get_cimg(pcb);
  if (img == nullptr) pi_fatal(__LINE__, "exec_img() - no image");
  // The image's own bypass flag counts only in operation phase 2; in other phases the image is
  // prepared as usual.
  if (img[kCimgBypass] != 0 && fp_op_phase(pcb) == 2) {
    *leave_now = true;
    return FR_BYPASSED;
  }
  uint32_t fseq = get_le32(frm + CFRM_SEQ), iseq = get_le32(img + CIMG_SEQ);
  // Sequence numbers start at 1 and index the tables directly. With an img_cnt of 3, the values 1
  // to 3 pass while 0 and 4 are fatal, so img_tbl[3] must exist.
  if (fseq == 0 || fseq > pcb->frm_cnt || iseq == 0 || iseq > pcb->img_cnt)
    pi_fatal(__LINE__, "exec_img() - bad frame or image sequence");
  fe = &pcb->frm_tbl[fseq];
  ie = &pcb->img_tbl[iseq];
  // 4. The window.
  auto* sc = static_cast<PiScroll*>(pcb->scroll);
  // The scroll control counts only if it belongs to this very frame entry; one left for another
  // frame does not change how the window is obtained.
  bool scrolling = sc != nullptr && sc->frm == fe;
  if (scrolling) {
    // The scrolling region's window is the control's; its first showing
    // attaches it through the input processor, which hands it the slot.
    if (ip_reg_wnd(sc) == 0) fp_executors().ip_attach(pcb, &ie->region, img);
    else if (sc->reg != &ie->region) ie->region = *sc->reg;
    actv();
  } else if (fe->cur_img != nullptr && fe->cur_img != img) {
    // Another image of the same frame still holds the window. It is detached and cur_img cleared
    // first, so the tests below fall through to a new attach.
    PiImgEnt* old = &pcb->img_tbl[get_le32(fe->cur_img + CIMG_SEQ)];
    if (old->region != 0 && !wm::wm_detach(wm::wnd_handles().get(old->region), true)) os_fault(kModule, __LINE__, "exec_img() - wm_detach failed");
    old->region = 0;
    fe->cur_img = nullptr;
  }
  // Same image with its window still held: the window is moved to the image's position on the
  // proper surface instead of being built again.
  if (!scrolling && fe->cur_img == img && ie->region != 0) {
    uint32_t srf = img[kCimgShared] == '1' ? physical_srf(pcb) : logical_srf(pcb);
    if (!wm::wm_reattach(wm::wnd_handles().get(ie->region), wm::srf_handles().get(srf), {int16_t(get_le32(img + CIMG_POS)), int16_t(get_le32(img + CIMG_POS + 4))}))
      os_fault(kModule, __LINE__, "wm_reattach failed");
    reattached = true;
    actv();
  } else if (!scrolling) {
    // Recorded before the attach, so that the next call recognises the image; drop_window is what
    // takes it back.
    fe->cur_img = img;
    // Menus and frames of type 14 attach the window right here. Other processes leave it to the
    // input processor, which is given the address of the slot to fill.
    if (pcb->invoc[INVOC_TYPE] == PT_MENU || frm[CFRM_TYPE] == 14) {
      wm::WndDef def;
      wm::INIT_WND(&def, int16_t(get_le32(img + CIMG_POS)), int16_t(get_le32(img + CIMG_POS + 4)),
                   int16_t(get_le32(img + CIMG_POS + 8)), int16_t(get_le32(img + CIMG_POS + 12)), 0);
      // The window is attached at the scope of the process's pool, or at the common process scope
      // when there is no pool.
      uint32_t level = pcb->pool != nullptr ? pcb->pool->scope : com->com_proc_scope;
      if (!wm::wm_attach(&def, wm::srf_handles().get(logical_srf(pcb)), level)) os_fault(kModule, __LINE__, "exec_img() - wm_attach failed");
      ie->region = def.handle;
    } else {
      fp_executors().ip_attach(pcb, &ie->region, img);
    }
  }
  // 5. Items and region.
  pcb->cur_img = img;
  // A request for one reset: it is cleared once served, so later showings do not repeat it.
  if (ie->reset) {
    reset_itm_sig(pcb, img);
    ie->reset = 0;
  }
  if (has_items()) prep_itm(pcb, img);
  upd_scr(pcb, ie, reattached ? 1 : 0);
  reset_itm_sig(pcb, img);
  // Takes the scroll control's line from the window's region state. In phase 5, or when the state
  // cannot be read, the line stays as it was.
  if (scrolling && fp_phase(pcb) != 5) {
    WmRegState st{};
    if (wm_reg_state(wnd(), &st)) sc->line = st.cur_line;
  }
  // 6. The previous list starts with what the current one holds.
  uint8_t rec[kLaListHead + kLaTextMax];
  // Reads the current list record by record until a length of 0 comes back, filing each one in the
  // previous list.
  for (size_t i = 0;; ++i) {
    size_t n = la_list_rec(msg_cur0, i, rec, sizeof rec);
    if (n == 0) break;
    uint8_t* area = la_msg_rec(msg_prv0);
    if (area == nullptr) checkstat(FI_SYS_ERR, "can't add msg_prev", kModule, __LINE__);
    // The length n includes the first 4 bytes, which are not copied: a record of 24 bytes moves
    // 20. The area belongs to the previous list and is filled before la_add_msg_at is called.
    std::memcpy(area + 4, rec + 4, n - 4);
    if (!la_add_msg_at(msg_prv0, 0, nullptr, kModule, __LINE__)) checkstat(FI_SYS_ERR, "can't add msg_prev", kModule, __LINE__);
  }
  cur = msg_cur0;
  prv = msg_prv0;
  first = true;
  return 0;
}

// Step 15: true when the verify failed (the loop starts again).
bool ImgLoop::verify(uint16_t option) {
  // input means that at least one item waits to be verified, refresh that one of those is also
  // marked for redisplay.
  bool input = false, refresh = false;
  FpItmRange r = fp_img_items(img);
  // The test for 0 is needed because i is unsigned: with r.first at 0, counting down past 0 would
  // wrap to 65535 and the loop would go on.
  for (uint16_t i = r.last; i >= r.first && i != 0; --i) {
    PiItmEnt& e = pcb->itm_tbl[i];
    if (!e.vfy || e.itm == nullptr) continue;
    input = true;
    if (e.itm[CITM_I201] != 0) {  // marked for redisplay
      refresh = true;
      auto_dspl(pcb, i);
    }
  }
  // Nothing was entered and no earlier failure is open, so the option is dispatched without any
  // checks.
  if (!input && !verify_pending) return false;
  verify_pending = false;
  bool failed = false, redisplayed = false;
  // The look-ups run only on values that passed the edit, and so do the two exits further down.
  int passed = strong_edit(pcb);
  if (!passed) {
    failed = true;
  } else {
    int ok = 1;
    redisplayed = fp_dlu_exec(pcb, 0, &ok) != 0;
  }
  // The marks go even when the edit failed; verify_pending carries the failure into the next round
  // instead.
  for (uint16_t i = r.first; i <= r.last && i != 0; ++i) pcb->itm_tbl[i].edit = pcb->itm_tbl[i].vfy = 0;
  if (passed) {
    for (uint8_t ep : {uint8_t(44), uint8_t(41)}) {
      // Reset before each exit so that an error left by the one before is not counted twice. Both
      // exits run even if the first fails.
      pcb->error = 0;
      if (fp_run_ep(pcb, ep) == 1 && pcb->error != 0) failed = true;
    }
  }
  uint16_t sev = 0;
  uint32_t c = cur, p = prv;
  if (new_msg(&c, &p, &sev)) {
    // Mild messages do not hold up a record that still has entry levels to go. With depth 3 and
    // level 2, severity 1 sets kept and the entry moves on; at level 3, or with severity 2, the
    // same message fails the verify.
    if (sev <= 1 && fp_phase(pcb) == 1 && fp_entry_level(pcb) < depth())
      kept = true;
    else
      failed = true;
  }
  cur = c;
  prv = p;
  pcb->msg_list = cur;
  pcb->msg_prev = prv;
  (void)option;
  if (failed) verify_pending = true;
  // Outside phase 1 each verify counts as one at the last level. For redisplay items alone, the
  // extra show waits until then.
  bool last_level = fp_phase(pcb) != 1 || fp_entry_level(pcb) >= depth();
  if (redisplayed || (refresh && last_level)) {
    WmShowInfo show{};
    show.mode = 0x20;
    show.srf = pcb->show_srf[0];
    show.wnd = wnd();
    // A true result from this show restarts the loop even if nothing failed, so the option is not
    // dispatched in this round.
    if (wm_show(&show, nullptr)) return true;
  }
  return verify_pending;
}

// Maps the current mode to the frame result that enters the same mode again, for use after the
// access path has changed. A mode other than 2, 3 or 4 is a fault.
uint32_t ImgLoop::by_mode(uint32_t* result) {
  switch (fp_mode(pcb)) {
    case 3: return *result = FR_MODE_INQ;
    case 4: return *result = FR_MODE_CHG;
    case 2: return *result = FR_MODE_DEL;
    default:
      os_fault(kModule, __LINE__, "shouldn't be here");
      return *result = FR_DONE;
  }
}

bool ImgLoop::opt_child(uint16_t option, uint32_t* result) {
  // Finding no child for the option skips only the invocation; the result below is decided in the
  // same way.
  const uint8_t* chld = get_opt_cchld(pcb, img, option);
  if (chld != nullptr) {
    deactv();
    IiExecBlock blk{};
    II_EXEC_PROC(pcb, 11, &blk);
    invoc_chld(pcb, chld, nullptr);
    actv();
    set_curs_pos(kCursDefault, 0, pcb);
  }
  // With this switch on the image stays up after the child; otherwise the image ends and the frame
  // loop learns that a child option was taken.
  if (fp_switches().eps41) return false;
  *result = FR_OPT_CHILD;
  return true;
}

bool ImgLoop::opt_scan(uint32_t* result) {
  // A scan needs an item under the cursor, except in mode 1 or phase 6. Otherwise the operator
  // gets a message and stays on the image.
  if (pcb->curs_itm == 0 && fp_mode(pcb) != 1 && fp_phase(pcb) != 6) {
    clear_scan_arbs(pcb);
    la_add_msg(pcb->msg_list, kMsgNoScanItem, nullptr);
    return false;
  }
  uint8_t* inv = fp_invoc(FP_INV_SCAN);
  run_child(inv, true);
  // The scan's dialogs have ended; their windows go, so that the image the
  // operator goes on in is the one under the cursor again.
  if (pcb->invoc[INVOC_TYPE] == PT_INPUT || pcb->invoc[INVOC_TYPE] == PT_TBLSRC) fp_executors().ip_detach_children(pcb);
  if (!child_ok(inv)) return false;
  // Read from the PCB after the scan has ended. Unless it equals FR_DONE, nothing was chosen that
  // should end the image.
  if (fp_option(pcb) != FR_DONE) return false;
  put_next_child(pcb, "+   ");
  deactv();
  *result = fp_phase(pcb) == 6 ? FR_KEEP_POS : FR_DONE;
  return true;
}

// Returns true only when the key number really changed, with the result of the current mode, so
// that the frame starts again on the new path. Choosing the path already in use leaves the image
// up.
bool ImgLoop::opt_access_path(uint32_t* result) {
  const uint8_t* em = pcb->module != nullptr ? pcb->module->em : nullptr;
  PiFileArea* fa = pcb->pcf_fa != nullptr ? pi_file_area(pcb->pcf_fa) : nullptr;
  uint8_t* r11 = area11(pcb);
  bool query = !ut_is_all(pcb->invoc + INVOC_SQ_NAME, ' ', 30) && pcb->invoc[INVOC_SQ_NAME] != 0;
  // 1.
  if (query && fa != nullptr) {
    // For a query the current key is given up before the comparisons below, so the key used until
    // now no longer counts as the current one.
    fa->key_no = 255;
    if (r11 != nullptr) std::memset(r11 + kPdf11KeyDesc, ' ', 22);
  }
  pi_dyna_add(pcb, nullptr);
  if (em == nullptr || fa == nullptr) return false;
  // 2. The selectable paths.
  char names[kEntryPathMax * kEntryPathLen];
  uint8_t keys[kEntryPathMax];
  size_t count = 0;
  // The labels are 30 bytes each and the first blank or null one ends the list, while a path whose
  // switch is not 1 is merely skipped.
  for (size_t k = 0; k < size_t(kEmKeyTables); ++k) {
    const uint8_t* name = em + EM_KEY_LABELS + 30 * k;
    if (ut_is_all(name, ' ', 30) || name[0] == 0) break;
    if (em[EM_KEY_SW + k] != 1) continue;
    std::memcpy(names + kEntryPathLen * count, name, kEntryPathLen);
    // Keeps the table index beside the name, since skipped paths make the two differ. With three
    // labels and the second switched off, keys is {0, 2} and count is 2, so the operator's choice
    // 2 stands for key table 2.
    keys[count++] = uint8_t(k);
  }
  // Sets number and description together so they cannot disagree. Descriptions are 22 bytes each:
  // key 2 is taken from offset 44.
  auto make_current = [&](uint8_t key) {
    fa->key_no = key;
    if (r11 != nullptr) std::memcpy(r11 + kPdf11KeyDesc, em + EM_KEY_ELEMS + 22 * key, 22);
  };
  // 3. Exactly one.
  if (count == 1) {
    // The sole path is already in use, so there is nothing to choose and nothing to restart.
    if (keys[0] == fa->key_no) return false;
    make_current(keys[0]);
    by_mode(result);
    return true;
  }
  // 4. The choice through SELECT ACCESS PATH.
  ARB* a = fp_entry_arb();
  uint8_t rec[kEntryRecLen];
  std::memset(rec, ' ', sizeof rec);
  // Whether a record was there decides between update and add in fp_one_put. Blanking rec first
  // gives a new record defined contents.
  bool had = fp_one_read(a, rec, kEntryRecLen);
  fp_entry_put_paths(rec, names, keys, count, query);
  fp_one_put(a, rec, kEntryRecLen, had, "can't upd ENTRY", "can't add ENTRY");
  uint8_t* inv = fp_invoc(FP_INV_SAP);
  uint8_t profile[kFpProfileLen];
  // The profile is saved around the child and put back, so changes made there do not reach this
  // process. The way back comes before the child's result is tested, so it also covers a cancel.
  if (pcb->profile != nullptr) std::memcpy(profile, pcb->profile, kFpProfileLen);
  run_child(inv, false);
  if (pcb->profile != nullptr) std::memcpy(pcb->profile, profile, kFpProfileLen);
  if (!child_ok(inv)) return false;
  // 5. The answer.
  if (!fp_one_read(a, rec, kEntryRecLen)) checkstat(a->arb_stat, "can't read ENTRY", kModule, __LINE__);
  // The choice counts from 1; 0 or a number beyond the offered paths is treated as no choice.
  uint8_t choice = rec[ENTRY_CHOICE];
  if (choice == 0 || choice > count) return false;
  // The key number is read from the record at the position of the choice: choice 2 takes the
  // second byte at ENTRY_KEYNOS.
  uint8_t key = rec[ENTRY_KEYNOS + choice - 1];
  // Done before the comparison, so the description is refreshed even when the same path was chosen
  // again.
  if (r11 != nullptr) std::memcpy(r11 + kPdf11KeyDesc, em + EM_KEY_ELEMS + 22 * key, 22);
  if (key == fa->key_no) return false;
  make_current(key);
  by_mode(result);
  return true;
}

// Builds a key segment from the item under the cursor: address, length and type of its value and a
// label from its two texts. Does nothing when dynamic keys are switched off or the cursor is on no
// item.
void ImgLoop::opt_dyna_key() {
  if (fp_switches().disable_dynakeys || pcb->curs_itm == 0) return;
  const uint8_t* c = pcb->itm_tbl[pcb->curs_itm].itm;
  PiDynaSeg seg{};
  seg.addr = fp_itm_value(pcb, c);
  seg.len = fp_itm_len(c);
  seg.type = fp_itm_type(c);
  seg.ord = '+';
  // Length of a 30-byte text without its trailing blanks; 0 for a text of blanks only.
  auto trimmed = [](const uint8_t* p) {
    int n = 30;
    while (n > 0 && p[n - 1] == ' ') --n;
    return n;
  };
  char label[62];
  // The texts have no terminator, so the trimmed length is given as width and as precision. "CUST"
  // and "NO" become "CUST NO". The buffer holds the longest case: 30 + 1 + 30 characters and the
  // terminating null.
  std::snprintf(label, sizeof label, "%*.*s %*.*s", trimmed(c + CITM_TEXTS), trimmed(c + CITM_TEXTS),
                reinterpret_cast<const char*>(c + CITM_TEXTS), trimmed(c + CITM_TEXTS + 30),
                trimmed(c + CITM_TEXTS + 30), reinterpret_cast<const char*>(c + CITM_TEXTS + 30));
  put_text(reinterpret_cast<uint8_t*>(seg.name), sizeof seg.name, label);
  if (seg.addr != nullptr) pi_dyna_add(pcb, &seg);
}

// Passes three settings to the child in the ENTRY record and reads them back from it. They take
// effect only if the child ended without cancel or corruption.
void ImgLoop::opt_entry_attr() {
  ARB* a = fp_entry_arb();
  uint8_t rec[kEntryRecLen];
  std::memset(rec, ' ', sizeof rec);
  bool had = fp_one_read(a, rec, kEntryRecLen);
  const uint8_t* r13 = area13(pcb);
  rec[ENTRY_AUTO_READNEXT] = r13 != nullptr ? r13[kPdf13AutoReadnext] : ' ';
  rec[ENTRY_EXACT_KEY] = r13 != nullptr ? r13[kPdf13ExactKey] : ' ';
  PiItmEnt* item = pcb->curs_itm != 0 ? &pcb->itm_tbl[pcb->curs_itm] : nullptr;
  // Three states: blank when no item is under the cursor, otherwise '1' or '0'. The blank is also
  // what later says that there is nothing to take back.
  rec[ENTRY_CARRY] = item == nullptr ? ' ' : item->carry ? '1' : '0';
  fp_one_put(a, rec, kEntryRecLen, had, "can't upd ENTRY", "can't add ENTRY");
  uint8_t* inv = fp_invoc(FP_INV_SEA);
  run_child(inv, true);
  if (!child_ok(inv)) return;
  if (!fp_one_read(a, rec, kEntryRecLen)) checkstat(a->arb_stat, "can't read ENTRY", kModule, __LINE__);
  if (uint8_t* w13 = area13(pcb)) {
    w13[kPdf13AutoReadnext] = rec[ENTRY_AUTO_READNEXT];
    // A blank answer leaves the old value standing here, whereas the read-next setting above is
    // taken over as it comes.
    if (rec[ENTRY_EXACT_KEY] != ' ') w13[kPdf13ExactKey] = rec[ENTRY_EXACT_KEY];
  }
  if (item != nullptr && rec[ENTRY_CARRY] != ' ') item->carry = rec[ENTRY_CARRY] == '1' ? 1 : 0;
}

void ImgLoop::opt_directory() {
  const uint8_t* sys = pi_get_dsysparm();
  // Type 255 means that no directory process is set, and the option then does nothing.
  if (sys == nullptr || sys[kDsysparmDirType] == 255) return;
  uint8_t inv[kInvocSize];
  // Works on a local copy of the global invocation block, so the names filled in below do not
  // disturb it.
  std::memcpy(inv, pi_invoc, kInvocSize);
  invoc_name(inv, "   ", "  ", sys[kDsysparmDirType], "", 'd');
  std::memcpy(inv + INVOC_AP, sys + kDsysparmDirAp, 3);
  std::memcpy(inv + INVOC_NAME, sys + kDsysparmDirName, 30);
  inv[INVOC_KIND] = INVOC_TYPE_DET;
  uint8_t* r5 = pi_pdf_rec(pcb, 5, kPdf5NextDb + 3);
  uint8_t db[3];
  if (r5 != nullptr) {
    // The directory's data base is put in only for the run of the child. The old three bytes go
    // back right afterwards, whatever the child's result.
    std::memcpy(db, r5 + kPdf5NextDb, 3);
    std::memcpy(r5 + kPdf5NextDb, sys + kDsysparmDirDb, 3);
  }
  run_child(inv, false);
  if (r5 != nullptr) std::memcpy(r5 + kPdf5NextDb, db, 3);
  was_chld_corrupt(inv, pcb);
}

// Takes the help process named in the module first and falls back to the one in the parameters for
// the process's application and version. With neither, it returns without a message.
void ImgLoop::opt_help() {
  const uint8_t* em = pcb->module != nullptr ? pcb->module->em : nullptr;
  uint8_t inv[kInvocSize];
  std::memcpy(inv, pi_invoc, kInvocSize);
  bool sys_ap = IS_SYS_AP(reinterpret_cast<const char*>(pcb->invoc + INVOC_AP));
  // A process of a system application asks for version "00" of the help, any other for its own
  // version.
  const char* ver = sys_ap ? "00" : reinterpret_cast<const char*>(pcb->invoc + INVOC_VER);
  uint8_t* r7 = area7(pcb);
  uint8_t next_ver[2] = {' ', ' '};
  bool keep_ver = false;
  if (em != nullptr && !ut_is_all(em + kEmHelpAp, ' ', 3) && em[kEmHelpAp] != 0) {
    invoc_name(inv, "   ", "  ", kEmHelpType, "", 'h');
    std::memcpy(inv + INVOC_AP, em + kEmHelpAp, 3);
    std::memcpy(inv + INVOC_NAME, em + kEmHelpName, 30);
    std::memcpy(inv + INVOC_VER, ver, 2);
    inv[INVOC_KIND] = INVOC_TYPE_DET;
  } else {
    const uint8_t* parm = pi_get_dparm(reinterpret_cast<const char*>(pcb->invoc + INVOC_AP),
                                       reinterpret_cast<const char*>(pcb->invoc + INVOC_VER));
    if (parm == nullptr || ut_is_all(parm + kDparmHelpAp, ' ', 3)) return;
    invoc_name(inv, "   ", "  ", parm[kDparmHelpType], "", 'g');
    std::memcpy(inv + INVOC_AP, parm + kDparmHelpAp, 3);
    std::memcpy(inv + INVOC_NAME, parm + kDparmHelpName, 30);
    std::memcpy(inv + INVOC_VER, ver, 2);
    // For this application the help runs as a subprocess instead of detached, on the surface code
    // "TEST". The next version in area 7 is saved here and put back after the run.
    if (std::memcmp(pcb->invoc + INVOC_AP, "0AD", 3) == 0) {
      inv[INVOC_KIND] = INVOC_TYPE_SUB;
      std::memcpy(inv + INVOC_SRF_CODE, "TEST", 4);
      keep_ver = r7 != nullptr;
      if (keep_ver) std::memcpy(next_ver, r7 + kPdf7NextVer, 2);
    } else {
      inv[INVOC_KIND] = INVOC_TYPE_DET;
    }
  }
  run_child(inv, false);
  if (keep_ver) std::memcpy(r7 + kPdf7NextVer, next_ver, 2);
  was_chld_corrupt(inv, pcb);
}

void ImgLoop::opt_item_help() {
  const IiDynItm* rt = pcb->curs_itm == 0 ? fp_curs_rt_itm(pcb) : nullptr;
  // An item of the image under the cursor has priority; only without one is a run-time item looked
  // up. If both are missing there is nothing to explain.
  if (pcb->curs_itm == 0 && rt == nullptr) {
    la_add_msg(pcb->msg_list, kMsgNoHelp, nullptr);
    return;
  }
  ARB* a = fp_help_arb();
  uint8_t rec[kHelpRecLen];
  uint8_t old[kHelpRecLen];
  // Read only to learn whether a record exists. Its contents are not used, as bld_help_rec fills
  // the new record from the start.
  bool had = fp_one_read(a, old, kHelpRecLen);
  if (rt != nullptr)
    bld_help_rec(pcb, rt->citm, rt->bits, rt->ver, rec);
  else
    bld_help_itm(pcb, pcb->curs_itm, rec);
  fp_one_put(a, rec, kHelpRecLen, had, "can't upd HELP", "can't add HELP");
  uint8_t* inv = fp_invoc(FP_INV_HELP);
  run_child(inv, true);
  was_chld_corrupt(inv, pcb);
}

void ImgLoop::opt_option_help() {
  ARB* a = fp_helpopt_arb();
  // Emptied first, so that the records written for another image are not offered here.
  if (!fm_del_all(a)) checkstat(a->arb_stat, "empty helpopt", kModule, __LINE__);
  const uint8_t* em = pcb->module != nullptr ? pcb->module->em : nullptr;
  const bool children = em != nullptr && pcb->chld_tbl != nullptr;
  uint32_t iseq = get_le32(img + CIMG_SEQ);
  int written = 0;
  // Child entries count from 1. Without a module or a child table no pass is made, and the message
  // for missing help follows.
  for (uint16_t i = 1; children && i <= pcb->chld_cnt; ++i) {
    const uint8_t* c = pcb->chld_tbl[i].chld;
    if (c == nullptr || get_le32(c + CCHLD_IMG_SEQ) != iseq) continue;
    uint8_t rec[kHelpOptRecLen];
    rec[HELPOPT_NO] = c[CCHLD_SLOT];  // the option that selects the child
    std::memcpy(rec + HELPOPT_AP, c + CCHLD_AP, 3);
    rec[HELPOPT_TYPE] = c[CCHLD_TYPE];
    std::memcpy(rec + HELPOPT_NAME, c + CCHLD_NAME, 30);
    // rec lives only for this pass, so the ARB is pointed at it again before each write.
    a->arb_rec = rec;
    a->arb_rlen = a->arb_cur_len = kHelpOptRecLen;
    a->arb_mod = 0;
    if (!fm_write(a)) checkstat(a->arb_stat, "write help", kModule, __LINE__);
    ++written;
  }
  // With no options to list, a message is given instead of running the process on an empty file.
  if (written == 0) {
    la_add_msg(pcb->msg_list, kMsgNoHelp, nullptr);
    return;
  }
  uint8_t* inv = fp_invoc(FP_INV_HELPOPT);
  run_child(inv, true);
  was_chld_corrupt(inv, pcb);
}

bool ImgLoop::opt_enter(uint32_t* result) {
  put_next_child(pcb, "+   ");
  // Done for all outcomes of ENTER, so a path that stays on the image has to activate the window
  // again.
  deactv();
  uint8_t level = fp_entry_level(pcb), phase = fp_phase(pcb);
  // Entry goes up one level at a time. With depth 3, level 1 becomes 2 and the image is run again;
  // at level 3 the entry is complete and goes on below.
  if (phase == 1 && level != 0 && level < depth()) {
    fp_set_entry_level(pcb, uint8_t(level + 1));
    *result = FR_AGAIN;
    return true;
  }
  FpItmRange r = fp_img_items(img);
  // In mode 1 the values of items with carry set are saved in the item table. Items without an
  // address or a length are passed over.
  if (fp_mode(pcb) == 1 && !r.empty()) {
    for (uint16_t i = r.first; i <= r.last; ++i) {
      PiItmEnt& e = pcb->itm_tbl[i];
      if (!e.carry || e.itm == nullptr) continue;
      uint8_t* v = fp_itm_value(pcb, e.itm);
      uint16_t len = fp_itm_len(e.itm);
      if (v == nullptr || len == 0) continue;
      // Allocated from the process's pool once per item and used again for later records, so the
      // length of an item must not grow afterwards.
      if (e.carry_val == nullptr) e.carry_val = static_cast<uint8_t*>(mm_alloc(pcb->pool, len));
      std::memcpy(e.carry_val, v, len);
    }
  }
  if (pcb->invoc[INVOC_TYPE] == PT_MENU) {
    fp_set_entry_level(pcb, 0);
    // Takes back the level that step 14 of run stored for this ENTER, so that a menu starts
    // afresh.
    fe->w[0] = 0;
    *result = FR_AGAIN;
    return true;
  }
  if (frm[CFRM_IMG_MODE] == 3 && phase != 2 && phase != 6) {
    *result = FR_AGAIN;
    return true;
  }
  // ENTER on the add screen that ends a new record (the chain's last
  // frame, without automatic children) while the record is still as it
  // was offered writes nothing: a record of blanks under a blank key would
  // be stored. The screen stays, saying that a value is required.
  if (phase == 1 && get_le32(frm + CFRM_NEXT) == 0 && get_le16(frm + CFRM_CHLD_FIRST) == 0 && fp_pcf_unchanged(pcb)) {
    la_add_msg(pcb->msg_list, kMsgNoBlank, nullptr);
    // Undoes the deactivation made at the start of this method, because the operator goes on in
    // this image.
    actv();
    return false;
  }
  // Dispositions 2 and 3 give the window up now. With others it is kept, and the next prepare can
  // reattach it.
  uint8_t disp = img[kCimgDisposition];
  if (disp == 2 || disp == 3) drop_window("wm_detach failed");
  *result = FR_DONE;
  return true;
}

// Phase 5 shows a record without waiting for an option: it sets the attributes, shows the image if
// buffer scrolling is on, empties both message lists and asks for the next record.
uint32_t ImgLoop::fill_display() {
  fp_use_rwdgt(pcb, img);
  uint8_t all[wm::kCallerChrSize], one[wm::kCallerChrSize];
  wm::caller_chr_put(all, {1, 1, int32_t(get_le32(img + CIMG_POS + 8)), int32_t(get_le32(img + CIMG_POS + 12)), kFillImage,
                           0, 0, 0});
  wm::caller_chr_put(one, {1, 1, 1, 1, kFillFirst, 0, 0, 0});
  wm::Twnd* w = wm::wnd_handles().find(wnd());
  if (!wm::wm_upd_chr(w, all, kFillImage) || !wm::wm_upd_chr(w, one, kFillFirst))
    os_fault(kModule, __LINE__, "exec_img() - wm_upd_chr failed");
  uint8_t* r13 = area13(pcb);
  if (r13 != nullptr && r13[kPdf13BufScroll] == '1') {
    // No option is read in this phase, so cancelling is decided here. Apart from the control bit,
    // the conditions are those of cancel_ok in dispatch.
    if ((com_dbg_ctl_bits & 0x40000u) != 0 && pdf11_char(pcb, kPdf11CancelOk) == '1' && com->com_acl_abort != '0' &&
        pcb->invoc[INVOC_CANCEL_REACT] != 0)
      scope_jump(INVOC_CANCEL);
    WmShowInfo show{};
    show.mode = 0x02;
    show.srf = pcb->show_srf[0];
    show.wnd = wnd();
    wm_show(&show, nullptr);
    r13[kPdf13BufScroll] = '1';
  }
  if (!la_clear_fi(msg_cur0)) checkstat(FI_SYS_ERR, "can't clear cur msg", kModule, __LINE__);
  if (!la_clear_fi(msg_prv0)) checkstat(FI_SYS_ERR, "can't clear prv msg", kModule, __LINE__);
  return leave(FR_NEXT_REC);
}

// True ends the image with *result; false keeps it up, and run starts another round. Options that
// end the process leave through scope_jump and return neither.
bool ImgLoop::dispatch(uint16_t option, uint32_t* result) {
  if (fp_is_child_opt(option)) return opt_child(option, result);
  // Three parties must agree: area 11, the common area and the invoker. Cancel and end of session
  // both depend on it and are ignored otherwise.
  bool cancel_ok = pdf11_char(pcb, kPdf11CancelOk) == '1' && com->com_acl_abort != '0' &&
                   pcb->invoc[INVOC_CANCEL_REACT] != 0;
  switch (option) {
    case kOptScan:
      return opt_scan(result);
    case kOptAccessPath:
      if (fp_phase(pcb) == 6) return opt_access_path(result);
      opt_dyna_key();
      return false;
    case kOptBack:
      // On the frame with sequence 1 there is nothing to go back to unless first_exit is set.
      if (get_le32(frm + CFRM_SEQ) == 1 && !pcb->first_exit) return false;
      drop_window("exec_img() - wm_detach failed");
      put_next_child(pcb, "-   ");
      *result = FR_BACK;
      return true;
    case kOptNextRec:
      *result = FR_NEXT_REC;
      return true;
    // One formula serves the four cases, so the options and the FR_MODE results must be numbered
    // in the same order: the option two above kOptModeAdd gives FR_MODE_ADD + 2. Reordering one
    // set alone would mix up the modes.
    case kOptModeAdd:
    case kOptModeDelete:
    case kOptModeInquire:
    case kOptModeChange:
      *result = FR_MODE_ADD + (option - kOptModeAdd);
      return true;
    case kOptRestartMode:
      *result = FR_RESTART2;
      return true;
    case kOptEntryAttr:
      opt_entry_attr();
      return false;
    case kOptDirectory:
      opt_directory();
      return false;
    case kOptHelp:
      opt_help();
      return false;
    // Needs no break, since scope_jump leaves the process. The window, the log and the lists must
    // therefore be dealt with before it.
    case kOptEnd:
      deactv();
      if (pcb->mlog_owner == pcb && (pcb->invoc[INVOC_TYPE] == PT_INPUT || pcb->invoc[INVOC_TYPE] == PT_TBLSRC))
        fp_executors().ip_mod_end(pcb);
      restore_msgs();
      scope_jump(INVOC_END);
    case kOptItemHelp:
      opt_item_help();
      return false;
    case kOptCancel:
      if (!cancel_ok) return false;
      cancel();
    case kOptOptionHelp:
      opt_option_help();
      return false;
    case kOptEnter:
      return opt_enter(result);
    case kOptDelete:
      *result = FR_DELETE;
      return true;
    case kOptRestart326:
      *result = FR_RESTART;
      return true;
    case kOptEndSession:
      if (!cancel_ok) return false;
      restore_msgs();
      scope_jump(INVOC_END_SESSION);
    default:
      if (option >= kOptScrollFirst && option <= kOptScrollLast) {
        *result = FR_SCROLL;
        return true;
      }
      os_fault(kModule, __LINE__, "exec_img() - option not yet implemented");
      return false;
  }
}

// Each round displays the items, shows the image, verifies and dispatches. A failed verify goes
// back to step 7 before the lists are cleared, so its messages appear with the next show; an
// option that keeps the image up starts a new round as well.
uint32_t ImgLoop::run() {
  bool out = false;
  uint32_t r = prepare(&out);
  if (out) return r;
  int keep_flag = 0;
  for (;;) {
    // 7.
    pcb->msg_list = cur;
    uint8_t phase = fp_phase(pcb);
    if (displayed() && phase == 2) la_add_msg(pcb->msg_list, kMsgDeleteMode, nullptr);
    if (displayed() && phase == 3 && (fp_mode(pcb) == 2 || fp_mode(pcb) == 4))
      la_add_msg(pcb->msg_list, kMsgInquireMode, nullptr);
    // 8.
    int ok = 1;
    fp_dlu_exec(pcb, 1, &ok);
    // 9.
    if (first) {
      fp_fill_rwdgt(pcb, img);
      if (phase != 1 && phase != 6) fp_run_ep(pcb, 41);
      if (fp_keaterm_on() && displayed() && phase != 5) {
        uint8_t* r5 = pi_pdf_rec(pcb, 5, kPdf5NextDb + 3);
        uint8_t db[3];
        // As in opt_directory, the data base is exchanged only while the process runs and then
        // restored.
        if (r5 != nullptr) {
          std::memcpy(db, r5 + kPdf5NextDb, 3);
          std::memcpy(r5 + kPdf5NextDb, fp_keaterm_db(), 3);
        }
        uint8_t* inv = fp_invoc(FP_INV_KEA_SOI);
        // Started directly and not through run_child, so the window is not deactivated and
        // activated around it.
        put_le32(inv + INVOC_SRF, pcb->show_srf[0]);
        put_le32(inv + INVOC_WND, pcb->show_srf[1]);
        put_le32(inv + INVOC_PCB, pi_pcb_handle(pcb));
        pi_exec(inv);
        if (r5 != nullptr) std::memcpy(r5 + kPdf5NextDb, db, 3);
      }
      if (phase == 1 && pcb->scroll != nullptr) {
        int32_t base = int32_t(get_le32(frm + CFRM_POS));
        WmRegState st{};
        // The row of the current region in the top window of the process's
        // logical surface.
        wm::ShowInfo on{};
        on.log = wm::srf_handles().find(logical_srf(pcb));
        int row = wm_reg_state(wnd(), &st) ? wm::wm_get_reg_row(&on, st.cur_line) : 0;
        // The region's row counts from 1 and is laid onto the frame's position: base 5 and row 3
        // give 7. Row 0 means that none was found, and base is used as it is.
        if (uint8_t* r7 = area7(pcb)) put_le32(r7 + kPdf7CursRow, uint32_t(row == 0 ? base : base + row - 1));
      }
      fp_run_ep(pcb, 42);
      fp_run_ep(pcb, 23);
      fp_intercept_walk(pcb);
    } else {
      // Clears the option of the round before, so that it cannot be taken for a new reply. For the
      // first round prepare has done this.
      fp_set_option(pcb, kOptNone);
    }
    // 10.
    if (has_items()) dspl_itm(pcb, img);
    // 11.
    if (!displayed()) {
      // An image that is not displayed ends here, after its exits and look-ups have run but before
      // a show or an option.
      fp_use_rwdgt(pcb, img);
      pcb->curs_req = kCursNone;
      return leave(FR_DONE);
    }
    // 12.
    if (phase == 5) return fill_display();
    // 13.
    // A show without an operator's reply ends the process as its cancel
    // does; a show that cannot be had cannot go on.
    if (int shown = show_scr(pcb, ie, 1, cur, first ? 1 : 0, &keep_flag); shown != 1) {
      // cancel does not return, so the lines below apply only to the other failures of the show.
      if (shown == kShowNoReply) cancel();
      restore_msgs();
      scope_jump(INVOC_FATAL);
    }
    WmRegState st{};
    reg_row = wm_reg_state(wnd(), &st) ? st.cur_line : 0;
    if (first) {
      uint16_t sev = 0;
      // On the first round the messages are taken over right after they were shown; in later
      // rounds verify does this.
      new_msg(&cur, &prv, &sev);
      pcb->msg_list = cur;
      pcb->msg_prev = prv;
      first = false;
    }
    uint16_t option = fp_option(pcb);
    // 14.
    if (option == kOptEnter || fp_switches().eps42) fe->w[0] = uint32_t(fp_entry_level(pcb) + 1);
    // 15.
    if (has_items() && fp_entry_level(pcb) != 0 && (option == kOptEnter || option <= kOptChildLast) &&
        (fp_phase(pcb) == 1 || fp_phase(pcb) == 7 || frm[CFRM_TYPE] == 14)) {
      // Reached only for ENTER or options up to the last child option, with an entry level set.
      // Other options, such as help or cancel, work even while the input is wrong.
      if (verify(option)) continue;
    }
    // 16.
    if (kept) {
      // The lists are left alone for one round, so mild messages from verify still stand when the
      // next level is shown.
      pcb->msg_prev = prv;
      kept = false;
    } else {
      if (!la_clear_fi(msg_prv0)) checkstat(FI_SYS_ERR, "can't clear prev. msg", kModule, __LINE__);
      if (!la_clear_fi(msg_cur0)) checkstat(FI_SYS_ERR, "can't clear cur. msg", kModule, __LINE__);
      cur = msg_cur0;
      prv = msg_prv0;
      restore_msgs();
    }
    // Selects the region the operator was in at the show again before the option acts on it.
    if (reg_row != 0) wm_sel_reg(wnd(), reg_row);
    // 17.
    uint32_t result = 0;
    if (dispatch(option, &result)) return leave(result);
  }
}
}  // namespace

// Builds the record for an item of the table. An unset attribute counts as 0, so only the item's
// own mask can then set the attribute flag, and the version is that of the process.
void bld_help_itm(PCB* pcb, uint16_t item, uint8_t* rec) {
  const PiItmEnt& e = pcb->itm_tbl[item];
  bld_help_rec(pcb, e.itm, e.chr_attr == kFpChrUnset ? 0 : e.chr_attr, nullptr, rec);
}

// Fills the whole record, so rec needs no preparation but must have room for kHelpRecLen bytes. A
// null own_ver selects the version of the process.
void bld_help_rec(PCB* pcb, const uint8_t* c, uint32_t attrs, const char* own_ver, uint8_t* rec) {
  std::memset(rec, 0, kHelpRecLen);
  const uint8_t* cv = c + CITM_CNV;
  uint8_t type = cv[cnv_off::type];
  rec[HELP_KIND] = 4;
  std::memcpy(rec + HELP_FLD_AP, c + CITM_FLD_AP, 3);
  rec[HELP_B4] = 255;
  std::memset(rec + HELP_FLD_NAME, ' ', 30);
  // The name has 22 bytes in a field of 30; the blanks set just before remain as the last 8.
  std::memcpy(rec + HELP_FLD_NAME, c + CITM_FLD_NAME, 22);
  std::memset(rec + HELP_BLANKS, ' ', 1264);
  rec[HELP_DEPTH] = c[CITM_DEPTH];
  rec[HELP_FLAG1] = c[CITM_SW_57] == 1 ? '1' : '0';
  rec[HELP_FLAG2] = c[CITM_SW_57 + 1] == 1 ? '1' : '0';
  rec[HELP_ITM_KIND] = c[CITM_KIND];
  rec[HELP_REDISPLAY] = c[CITM_I201] == 1 ? '1' : '0';
  // The bit may come from the attributes passed in or from the item's own mask; either one is
  // enough.
  rec[HELP_ATTR4] = ((attrs | get_le32(c + CITM_ATTR_MSK)) & 4) != 0 ? '1' : '0';
  int8_t scan = int8_t(c[CITM_SCAN_KEY]);
  // Widened with its sign: a byte of 255 is -1 and is stored as 65535, not as 255.
  put_le16(rec + HELP_SCAN_KEY, uint16_t(int16_t(scan)));
  rec[HELP_CNV_FLAG] = cv[cnv_off::blank_ok] == 1 ? '1' : '0';
  rec[HELP_SCAN_ON] = scan == 1 ? '1' : '0';
  const char* ver = own_ver != nullptr ? own_ver : reinterpret_cast<const char*>(pcb->invoc + INVOC_VER);
  std::memcpy(rec + HELP_VER, ver, 2);
  bool num = type == 5 || type == 8 || type == 12;
  // The start value of the module's scan item bounds a scan-keyed number:
  // a binary as held, a packed one converted.
  const uint8_t* em = pcb->module != nullptr ? pcb->module->em : nullptr;
  uint32_t bound = 0;
  // Without a number type, a scan key or a module, the bound stays 0.
  if (num && scan != 0 && em != nullptr)
    bound = type == 5 ? get_le32(em + EM_SCAN_START) : uint32_t(pd_cvb(em + EM_SCAN_START, 16));
  put_le32(rec + HELP_NUM_BOUND, bound);
  bool date = type == 3 || type == 4 || type == 6 || type == 7 || type == 9 || type == 10 || type == 15;
  rec[HELP_NUM_FLAG] = num && cv[cnv_off::num_signed] == 1 ? '1' : '0';
  rec[HELP_DATE_ATTR] = date ? cv[cnv_off::dat_item] : 0;
  std::memset(rec + HELP_MASK, ' ', kCnvMaskLen);
  // Each group of types keeps its mask in a different place. Types in none of the groups, such as
  // 11, keep the blank mask.
  if (type == 1 || type == 2 || type == 13)
    std::memcpy(rec + HELP_MASK, cv + cnv_off::alp_mask, kCnvMaskLen);
  else if (date)
    std::memcpy(rec + HELP_MASK, cv + cnv_off::dat_ds_mask, kCnvMaskLen);
  else if (num)
    std::memcpy(rec + HELP_MASK, cv + cnv_off::num_mask, kCnvMaskLen);
  uint16_t dlu = get_le16(c + CITM_DLU);
  rec[HELP_HAS_DLU] = dlu != 0 ? 1 : 0;
  // Blanks three fields of 3, 8 and 22 bytes in one go, which relies on their standing side by
  // side in the record. They stay blank for an item without a look-up.
  std::memset(rec + HELP_DLU_AP, ' ', 3 + 8 + 22);
  rec[HELP_DLU_PARTIAL] = '0';
  rec[HELP_DLU_FAIL] = 0;
  if (dlu != 0) {
    std::memcpy(rec + HELP_DLU_FILE, c + CITM_FILE, 8);
    std::memcpy(rec + HELP_DLU_AP, c + CITM_111, 3);
    const uint8_t* cd = get_cdlu(pcb, dlu);
    rec[HELP_DLU_PARTIAL] = cd[CDLU_PARTIAL] != 0 ? '1' : '0';
    // The field of the item that starts the look-up: its key field.
    uint32_t key_itm = get_le32(cd + CDLU_FIRST_ITM);
    // A key item number of 0, one beyond the table or one without an item leaves the key field
    // blank.
    if (key_itm != 0 && key_itm <= pcb->itm_cnt && pcb->itm_tbl[key_itm].itm != nullptr)
      std::memcpy(rec + HELP_DLU_KEY_FLD, pcb->itm_tbl[key_itm].itm + CITM_FLD_NAME, 22);
    rec[HELP_DLU_FAIL] = cd[CDLU_FAIL];
  }
  put_le32(rec + HELP_ROWS, get_le32(cv + cnv_off::rows));
  put_le32(rec + HELP_WIDTH, get_le32(cv + cnv_off::width));
}

// The loop object lives for this call only; what must last, such as the window handle, the entry
// level and the carried values, is kept in the PCB and its tables. Cancel and end options leave by
// a scope jump and do not return to the caller.
uint32_t exec_img(PCB* pcb) {
  ImgLoop loop(pcb);
  return loop.run();
}

// ---------------------------------------------------------------- the system processes' stand-ins

namespace {
// The operator leaves a system process without changing anything.
uint32_t sys_end(const uint8_t*) { return INVOC_END; }
// Reads the one record of a session file and writes it back as it was.
void sys_touch(ARB* a, size_t len) {
  if (a == nullptr) return;
  // Sized for the longer of the two records, as the same helper serves ENTRY and HELP.
  uint8_t rec[kHelpRecLen > kEntryRecLen ? kHelpRecLen : kEntryRecLen];
  // Without a record nothing is written, so no empty one comes into being.
  if (fp_one_read(a, rec, uint16_t(len))) fp_one_put(a, rec, uint16_t(len), true, "can't upd ENTRY", "can't add ENTRY");
}
}  // namespace

// The record comes back unchanged, so a caller that reads its answer from ENTRY finds the values
// it put there.
uint32_t fp_sys_entry_attributes(uint8_t* inv) {
  sys_touch(fp_entry_arb(), kEntryRecLen);
  return sys_end(inv);
}
uint32_t fp_sys_help(uint8_t* inv) {
  sys_touch(fp_help_arb(), kHelpRecLen);
  return sys_end(inv);
}
uint32_t fp_sys_help_option(uint8_t* inv) { return sys_end(inv); }
uint32_t fp_sys_keaterm(uint8_t* inv) { return sys_end(inv); }
