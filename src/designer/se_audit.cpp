// The statement editor's change audit (se.h): every statement record says
// who added it and when, and who changed it last and when; the editor
// stamps with the time it was started and the session's user, and option
// 98 shows the stamps in place of the statement text.
#include <cstring>

#include "designer/se.h"
#include "filemgr/filemgr.h"
#include "formats/formats.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "procrt/procrt.h"
#include "screen/screen.h"

namespace {

// Stamps statement records with a user and a time, and turns those stamps back into text.
// audit_init stores one time, one three-character user id and one compiled date mask in the edit
// block; the update functions and audit_get_str work from these fields, so it has to run first.
// kStmtNoStamp in the first four bytes of a stamp means it is not set. The menu functions build a
// small window, keep it detached between showings and turn the picked item into the block's mode,
// which decides the stamp audit_get_str renders.
constexpr const char* kModule = "SE_AUDIT.C";
constexpr const char kPriorTo2[] = "Added prior to version 2.0";
constexpr const char kTooLong[] = "Date format is too long";
constexpr int kWndRow = 10, kWndCol = 28, kWndRows = 5, kWndCols = 24;
constexpr uint32_t kAttrTitle = 192;

// An internal fault: reported, and the operation goes no further.
void audit_fault(int line, const char* text) { os_fault(kModule, line, "%s", text); }

wm::Twnd* audit_window(const SeEditBlk* blk) {
  // The handle is checked before it is resolved, so one that is zero or no longer valid gives null
  // and callers need test just the pointer.
  return blk->audit_wnd != 0 && wm::wnd_handles().valid(blk->audit_wnd) ? wm::wnd_handles().get(blk->audit_wnd)
                                                                         : nullptr;
}

// The session's user id: the predefined USER ID of the editing process.
const uint8_t* user_id(const SeEditBlk* blk) {
  const uint8_t* user = blk->pcb != nullptr ? pi_pdf(blk->pcb, 16) : nullptr;
  return user != nullptr ? user + kPdf16User : nullptr;
}

}  // namespace

// Compiles the mask inside the block's own buffer, so mask60 must supply as many bytes as
// stamp_mask holds. The compile takes d as input and output: the length, type, ordinal and h24 it
// leaves there are stored only on success, and audit_get_str hands the same values to the
// formatter.
bool audit_set_mask(SeEditBlk* blk, const uint8_t* mask60) {
  std::memcpy(blk->stamp_mask, mask60, sizeof blk->stamp_mask);
  date_desc d;
  d.msk = blk->stamp_mask;
  d.msk_len = uint16_t(sizeof blk->stamp_mask);
  d.hi = PART_CC;
  d.lo = PART_TH;
  d.type = kElemAlpha;
  d.h24 = 1;
  if (cv_cmpl_date_msk(&d) == 0) return false;
  blk->stamp_mask_len = d.msk_len;
  blk->stamp_type = d.type;
  blk->stamp_ordinal = d.ordinal;
  blk->stamp_h24 = d.h24;
  return true;
}

void audit_init(SeEditBlk* blk) {
  if (blk == nullptr) {
    audit_fault(__LINE__, "Audit init failed, edit block is undefined");
    return;
  }
  const uint8_t* user = user_id(blk);
  if (user == nullptr) {
    audit_fault(__LINE__, "Audit init failed, pcb is undefined");
    return;
  }
  std::memcpy(blk->stamp_user, user, 3);
  // One time is taken for the whole edit session. audit_update_chg depends on this, since it
  // recognises a statement added in the session by an equal stamp.
  os_kivo_time(blk->edit_stamp);
  // The mask of the edited application, compiled for a whole time value.
  const SeEditReq& req = se_context();
  // Both buffers are one byte longer than what is copied into them and start zeroed, so the
  // request's fixed-width fields arrive terminated.
  char ap[4] = {}, ver[3] = {};
  std::memcpy(ap, req.ap, 3);
  std::memcpy(ver, req.ver, 2);
  uint8_t mask[60];
  ut_get_date_msk(mask, ap, ver);
  if (!audit_set_mask(blk, mask)) audit_fault(__LINE__, "Audit init failed date mask compile");
}

namespace {

// The user an update stamps with; null (after the fault) without an edit
// block or a current process.
const uint8_t* update_user(SeEditBlk* blk) {
  if (blk == nullptr) {
    audit_fault(__LINE__, "Audit update failed, edit block is undefined");
    return nullptr;
  }
  // A zero first byte is taken as no user having been stored, which is how an audit_init that
  // stopped early shows up here.
  if (blk->stamp_user[0] == 0) {
    audit_fault(__LINE__, "Audit update failed, pcb is undefined");
    return nullptr;
  }
  return blk->stamp_user;
}

}  // namespace

// Resets the whole audit part of the record, so a copied statement loses its earlier history: the
// added stamp and user become this session's, the eight bytes of the changed stamp are filled with
// the marker in two halves, and the changing user becomes blanks.
void audit_update_add(SeEditBlk* blk, uint8_t* stmt) {
  const uint8_t* user = update_user(blk);
  if (user == nullptr) return;
  std::memcpy(stmt + kStmtAdded, blk->edit_stamp, 8);
  put_le32(stmt + kStmtChanged, kStmtNoStamp);
  put_le32(stmt + kStmtChanged + 4, kStmtNoStamp);
  std::memcpy(stmt + kStmtAddedBy, user, 3);
  std::memset(stmt + kStmtChangedBy, ' ', 3);
}

// A statement added in this session keeps its changed stamp untouched, so adding a line and then
// editing it still reads as never changed. Several changes in one session store the same time and
// user again.
void audit_update_chg(SeEditBlk* blk, uint8_t* stmt) {
  const uint8_t* user = update_user(blk);
  if (user == nullptr) return;
  if (std::memcmp(stmt + kStmtAdded, blk->edit_stamp, 8) == 0) return;  // added in this call
  std::memcpy(stmt + kStmtChanged, blk->edit_stamp, 8);
  std::memcpy(stmt + kStmtChangedBy, user, 3);
}

// Renders one stamp into a blank-filled field of len characters and returns the length without
// trailing blanks. No terminator is written, so the caller must go by the returned length. After a
// failed conversion the prefix may already stand in text although 0 is returned.
size_t audit_get_str(SeEditBlk* blk, const uint8_t* stmt, char* text, size_t len) {
  if (blk == nullptr) {
    audit_fault(__LINE__, "Audit get string failed, edit block is undefined");
    return 0;
  }
  if (stmt == nullptr) {
    audit_fault(__LINE__, "Audit get string failed, stmt is undefined");
    return 0;
  }
  if (text == nullptr) {
    audit_fault(__LINE__, "Audit get string failed, string is undefined");
    return 0;
  }
  std::memset(text, ' ', len);
  const char* prefix;
  size_t stamp_at, user_at;
  if (blk->mode == SE_MODE_AUDIT_ADD) {
    if (get_le32(stmt + kStmtAdded) == kStmtNoStamp) {
      const size_t n = std::min(len, sizeof kPriorTo2 - 1);
      std::memcpy(text, kPriorTo2, n);
      return n;
    }
    prefix = "Added ";
    stamp_at = kStmtAdded;
    user_at = kStmtAddedBy;
  } else if (blk->mode == SE_MODE_AUDIT_CHG) {
    // A statement that was never changed gives an empty result, unlike a missing added stamp,
    // which gets a text of its own.
    if (get_le32(stmt + kStmtChanged) == kStmtNoStamp) return 0;
    prefix = "Changed ";
    stamp_at = kStmtChanged;
    user_at = kStmtChangedBy;
  } else {
    return 0;
  }
  const size_t plen = std::strlen(prefix);
  // With no room beyond the prefix nothing is written. The test also keeps len - plen, used below
  // as the size of the date field, above zero.
  if (plen >= len) return 0;
  std::memcpy(text, prefix, plen);
  // The stamp into its parts, then through the mask after the prefix.
  uint8_t stamp[8];
  std::memcpy(stamp, stmt + stamp_at, 8);
  date_desc in;
  if (!GREG_BIN_TO_STD(&in, stamp)) {
    audit_fault(__LINE__, "Audit get string failed date conversion");
    return 0;
  }
  date_desc out;
  // The date is formatted straight into the caller's buffer behind the prefix, with the rest of
  // the buffer as its field.
  out.val = reinterpret_cast<uint8_t*>(text + plen);
  out.len = uint16_t(len - plen);
  out.msk = blk->stamp_mask;
  out.msk_len = blk->stamp_mask_len;
  out.hi = PART_CC;
  out.lo = PART_TH;
  out.type = blk->stamp_type;
  out.ordinal = blk->stamp_ordinal;
  out.h24 = blk->stamp_h24;
  out.display = 1;
  std::memcpy(out.part, in.part, sizeof out.part);
  if (!cv_ston_date(&out)) {
    audit_fault(__LINE__, "Audit get string failed date conversion");
    return 0;
  }
  // The formatter's output may be shorter than its field, so its end is found by stepping back
  // over blanks, but no further than the prefix.
  size_t end = len;
  while (end > plen && text[end - 1] == ' ') --end;
  // The tail takes seven characters, " by " and a three-character user, and one more must stay
  // free. With "Added " and a ten-character date, end is 16, the user lands at 20 to 22 and the
  // result is 23 long. In a field of 23 characters the too-long text would replace it all.
  if (len - end > 7) {
    std::memcpy(text + end, " by ", 4);
    std::memcpy(text + end + 4, stmt + user_at, 3);
    // A user id padded with blanks would leave them at the end, so the length is trimmed once
    // more.
    end += 7;
    while (end > 0 && text[end - 1] == ' ') --end;
    return end;
  }
  std::memset(text, ' ', len);
  const size_t n = std::min(len, sizeof kTooLong - 1);
  std::memcpy(text, kTooLong, n);
  return n;
}

void audit_menu_init(SeEditBlk* blk) {
  if (blk == nullptr) {
    audit_fault(__LINE__, "Audit menu init failed, edit block is undefined");
    return;
  }
  wm::WndDef def;
  wm::INIT_WND(&def, kWndRow, kWndCol, kWndRows, kWndCols, 0);
  wm::Tsrf* srf = blk->srf != 0 && wm::srf_handles().valid(blk->srf) ? wm::srf_handles().get(blk->srf) : nullptr;
  wm::Twnd* w = srf != nullptr ? wm::WM_ATTACH(&def, srf, com->com_gbl_scope) : nullptr;
  if (w == nullptr) {
    audit_fault(__LINE__, "Audit menu init failed window attach");
    return;
  }
  // The handle is stored before the work files are created, so audit_menu_clr can still release
  // the window when a later step fails.
  blk->audit_wnd = w->handle;
  blk->audit_chr_fi = se_work_file("AC", uint16_t(wm::kCallerChrSize));
  if (blk->audit_chr_fi == nullptr) {
    audit_fault(__LINE__, "Audit menu init failed creation of chr file");
    return;
  }
  blk->audit_itm_fi = se_work_file("AI", uint16_t(wm::kItemSize));
  if (blk->audit_itm_fi == nullptr) {
    audit_fault(__LINE__, "Audit menu init failed creation of item file");
    return;
  }
  std::string text(size_t(kWndRows) * size_t(kWndCols), ' ');
  const std::string title = "VIEW AUDIT INFO";
  // Centres the title in the first row: 15 characters in 24 columns start at offset (24 - 15) / 2
  // = 4, the fifth column.
  text.replace(size_t(kWndCols - int(title.size())) / 2, title.size(), title);
  se_put_run(blk->audit_chr_fi, 1, 1, kWndCols, kAttrTitle, "Audit menu init failed write of chr file");
  // The first text is padded to 19 characters, the length of the second, so both items cover the
  // same width.
  static const char* const kItems[2] = {"1) Show Add Info   ", "2) Show Change Info"};
  for (int i = 0; i < 2; ++i) {
    const size_t n = std::strlen(kItems[i]);
    std::memcpy(blk->audit_items[i], kItems[i], n);
    // The offset must agree with the position given to se_put_item: for the first item 2 * 24 + 1
    // = 49, which is row 3, column 2.
    text.replace(size_t(2 + i) * size_t(kWndCols) + 1, n, kItems[i]);
    se_put_item(blk->audit_itm_fi, 3 + i, 2, int(n), blk->audit_items[i], &blk->audit_addr,
                "Audit menu init failed write of item file");
  }
  if (!wm::wm_write_reg(w, text.c_str(), blk->audit_itm_fi, blk->audit_chr_fi))
    audit_fault(__LINE__, "Audit menu init failed write of window region");
  // The window is detached but kept, because audit_menu_show attaches the same one again through
  // the stored handle.
  if (!wm::wm_detach(w, false)) {
    audit_fault(__LINE__, "Audit menu init failed window detach");
    return;
  }
}

void audit_menu_show(SeEditBlk* blk) {
  if (blk == nullptr) {
    audit_fault(__LINE__, "Audit menu show failed, edit block is undefined");
    return;
  }
  wm::Twnd* w = audit_window(blk);
  wm::Tsrf* srf = blk->srf != 0 && wm::srf_handles().valid(blk->srf) ? wm::srf_handles().get(blk->srf) : nullptr;
  if (w == nullptr || srf == nullptr) {
    audit_fault(__LINE__, "Audit menu show failed update of region");
    return;
  }
  // The cursor position is kept aside and put back after the menu, so the editor returns to the
  // line it was on.
  const int row = blk->row, col = blk->col;
  if (!wm::wm_upd_reg(w, blk->audit_itm_fi, blk->audit_chr_fi))
    audit_fault(__LINE__, "Audit menu show failed update of region");
  if (!wm::wm_reattach(w, srf, wm::Pos{kWndRow, kWndCol}))
    audit_fault(__LINE__, "Audit menu show failed while reattaching window");
  int key = 0;
  WmShowReply reply;
  if (!se_show_window(blk, blk->audit_wnd, kWndRows, kWndCols, &key, &reply) && key != 356)
    audit_fault(__LINE__, "Audit menu show failed, unable to show window");
  // The keys match the numbers in the item texts. Any other key, including one left by a failed
  // show, goes back to the normal mode and so ends an audit view.
  blk->mode = key == 1 ? SE_MODE_AUDIT_ADD : key == 2 ? SE_MODE_AUDIT_CHG : SE_MODE_NORMAL;
  if (!wm::wm_detach(w, false)) {
    audit_fault(__LINE__, "Audit menu show failed while detaching window");
    return;
  }
  blk->row = row;
  blk->col = col;
  // Comes last because the screen has to be assembled with the new mode and the restored cursor.
  asm_scr(blk);
}

void audit_menu_clr(SeEditBlk* blk) {
  if (blk == nullptr) {
    audit_fault(__LINE__, "Audit menu clear failed, edit block is undefined");
    return;
  }
  if (wm::Twnd* w = audit_window(blk)) wm::wm_detach(w, true);
  // The handle and the file pointers are cleared after release, so a repeated call finds no window
  // to detach and no file to close.
  blk->audit_wnd = 0;
  for (ARB** fi : {&blk->audit_itm_fi, &blk->audit_chr_fi}) {
    if (*fi != nullptr) (void)FM_CLOSE(*fi, ARB_CLOSE_SCRATCH);
    *fi = nullptr;
  }
  se_release_addr(&blk->audit_addr);
}
