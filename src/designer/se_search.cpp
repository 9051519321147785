// The statement editor's search and replace (se.h): a text looked for in
// the lines as the editor shows them, from the cursor to the end of the
// list, each hit offered for replacement inside its operand field.
#include <algorithm>
#include <cstring>
#include <string>

#include "designer/internal/se_browse.h"
#include "designer/se.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "screen/screen.h"
#include "session/la.h"

namespace {

constexpr const char* kModule = "SE8.C";
constexpr uint32_t kHitBit = 64, kFixBits = 0x320F;
constexpr const char kSearchTxt[] = "                   Search For";
constexpr const char kReplaceTxt[] = " OLD =                                   NEW =";
constexpr const char kLastOcc[] = "Last Occurrence of String Already on Screen";
constexpr const char kNoOcc[] = "Search String Not Found - Cancel to Continue";

void beep(SeEditBlk* blk) { blk->show_flags |= 0x04; }

// The internal faults of the hit line's attribute runs.
const SeHighlightFaults kSearchHit{"upd_chr() - chr start", "search() - fm_read", "search() - upd_chr"};
const SeHighlightFaults kSearchOff{"upd_chr() - chr start", "search() - fm_read", "search() - wm_upd_chr"};
const SeHighlightFaults kReplaceHit{"upd_chr() - chr start", "replace() - fm_read", "replace() - wm_upd_chr"};
const SeHighlightFaults kReplaceCase{"upd_chr() - chr start", "asm_stmt_chr()", "wm_upd_reg() fail"};
const SeHighlightFaults kLastOff{"upd_chr() - chr start", "search() - fm_read", "wm_upd_chr() failed"};

wm::Twnd* wnd(SeEditBlk* blk, SeWnd n) { return wm::wnd_handles().get(blk->wnd[n]); }

// The prompt's line: its own text with its input items, or a message.
void write_prompt(SeEditBlk* blk, int replace, const char* message) {
  const SeWnd n = replace ? SE_WND_REPLACE : SE_WND_SEARCH;
  const SeWork f = replace ? SE_FI_REPLACE : SE_FI_SEARCH;
  wm::Twnd* w = wnd(blk, n);
  if (w == nullptr) return;
  // The two prompt texts leave blank gaps for the typed fields: OLD is laid at offset 7 and NEW at
  // 47, each 30 wide, or the single search text at 30. The line is first stretched to the window
  // width, which has to reach these offsets because replace() throws when its start lies past the
  // end of the string.
  std::string line(message != nullptr ? message : replace ? kReplaceTxt : kSearchTxt);
  line.resize(size_t(blk->cols), ' ');
  if (message == nullptr) {
    if (replace) {
      line.replace(7, 30, blk->old_text, 30);
      line.replace(47, 30, blk->new_text, 30);
    } else {
      line.replace(30, 30, blk->old_text, 30);
    }
  }
  // The newest region is dropped before its successor is written, so repeated calls do not pile
  // regions up in the window.
  if (w->reg_count > 0 && !wm::wm_del_reg(w, w->reg_count)) os_fault(kModule, __LINE__, "%s", "replace() - wm_del_reg");
  // A message goes out without input items, so the texts cannot be typed over until the prompt
  // line is written again.
  const bool items = message == nullptr;
  if (!wm::wm_write_reg(w, line.c_str(), items ? blk->itm[f] : nullptr, items ? blk->chr[f] : nullptr))
    os_fault(kModule, __LINE__, "%s", replace ? "replace()- wm_write_reg" : "search() - wm_write_reg");
}

// A rendered line (kSeLineWidth) of a statement.
void render(const uint8_t* stmt, char* out) {
  std::memset(out, ' ', kSeLineWidth);
  se_gen_stmt(out, kSeLineWidth, stmt);
}

// Distance from the top line shown. It is negative for a line above the screen and rows or more
// for one below, so callers test the range before using it.
int row_index_of(const SeEditBlk& blk, const SeLine* l) { return int(se_line_no(l)) - int(se_top_no(blk)); }

// The hit line on the screen with the cursor on it.
void show_hit(SeEditBlk* blk, SeLine* l, int col, const SeHighlightFaults& faults) {
  int index = row_index_of(*blk, l);
  if (index < 0 || index >= blk->rows) {
    se_center_around_line(blk, l);
    // Centring changes the top line, so the index taken before it is stale.
    index = row_index_of(*blk, l);
  }
  // List index 0 stands on screen row 2; this offset of 2 recurs wherever a row and an index are
  // converted.
  blk->row = index + 2;
  blk->col = col;
  se_row_highlight(blk, index, 0, kHitBit, faults);
}

void unhighlight(SeEditBlk* blk, SeLine* l, const SeHighlightFaults& faults = kSearchOff) {
  if (l == nullptr) return;
  const int index = row_index_of(*blk, l);
  if (index >= 0 && index < blk->rows) se_row_highlight(blk, index, 0, 0, faults);
}

// Parses line_buf into the statement on row index; 1 when it passes
// (also when the undefined-name warning is not due).
int parse_hit(SeEditBlk* blk, SeLine* l, int index, SeParseErr* err, const char* fail) {
  blk->row = index + 2;
  *err = SeParseErr{};
  // The parse works on the live record, not on a copy, so a caller that may back out has to save
  // the record first.
  const int ok = se_degen_stmt(blk, l->stmt, err);
  if (!ok) return 0;
  return se_undefined_name_warning(blk, l->stmt, *err, fail) ? 0 : 1;
}

// The row's texts from a rendered line.
void row_from_line(SeEditBlk* blk, int index, const char* line) {
  // Line layout: T/F in offsets 0 to 4, verb from 6, operand text from 15. Offsets 5 and 14 are
  // separators and are not copied.
  SeRowText& t = blk->rows_shown[size_t(index)];
  std::memcpy(t.tf, line, 5);
  std::memcpy(t.verb, line + 6, 8);
  std::memcpy(t.text, line + 15, 64);
}

}  // namespace

// Length of a blank-padded 30 character text, from 1 to 30. Trailing blanks are dropped, but a
// wholly blank text counts as one blank. One closing underscore is also dropped, which lets a text
// end in blanks: "AB _" gives 3, that is "AB" and a blank. A lone underscore stays as it is.
int se_text_len(const char* t) {
  int n = 30;
  if (t[29] == ' ') {
    n = 29;
    while (n > 0 && t[n - 1] == ' ') --n;
    if (n == 0) n = 1;
  }
  if (n > 1 && t[n - 1] == '_') --n;
  return n;
}

// Exact, case-sensitive match. The result counts from 1, and is -1 for no match or when the text
// is longer than the line.
int is_sub_str(const char* line, int len, const char* text, int tlen) {
  for (int i = 0; i + tlen <= len; ++i)
    if (std::memcmp(line + i, text, size_t(tlen)) == 0) return i + 1;
  return -1;
}

// Builds in out the line as it would read after the replacement and returns 1, or returns 0 when
// the hit does not lie wholly inside one visible operand field. The record itself is not touched;
// out must hold kSeLineWidth characters.
int chk_replace(SeEditBlk* blk, char* out, const char* line, int line_len, const uint8_t* stmt, int col, int old_len,
                int new_len) {
  // col counts from 1 and the operand text begins in column 16, so column 20 gives 4. A negative
  // value is a hit in the T/F or verb columns, which is refused.
  const int at = col - 16;  // in the operand text, from 0
  if (at < 0) return 0;
  size_t count = 0;
  const SeOperandDesc* row = xme_stmt_desc(get_le16(stmt + kStmtOpcode), &count);
  const SeOperandDesc* field = nullptr;
  for (size_t k = 0; k < count; ++k) {
    const SeOperandDesc& d = row[k];
    if (d.col == kSeHidden || d.kind == XME_FILLER) continue;
    // Both ends of the hit must fit. With a field at 4 of width 8, a 4 character hit at 9 would
    // end at 13, past 12, and is refused.
    if (at >= int(d.col) && at + old_len <= int(d.col) + int(d.width)) {
      field = &d;
      break;
    }
  }
  if (field == nullptr) return 0;
  std::memcpy(out, line, size_t(std::min<int>(line_len, int(kSeLineWidth))));
  std::memcpy(out, stmt + kStmtTf, 5);
  std::memcpy(out + 6, opcode_tbl[get_le16(stmt + kStmtOpcode)], kSeVerbLen);
  const int h = col - 1;                         // the hit in the line, from 0
  const int end = 15 + int(field->col) + int(field->width);  // past the field
  // The rest of the field behind the hit is kept aside, since the blanking below wipes it. The fit
  // test above guarantees that its length is not negative.
  const std::string tail(line + h + old_len, line + end);
  std::memset(out + h, ' ', size_t(end - h));
  // Text moves only inside the field, and what no longer fits is cut from its end. In an 8 wide
  // field "ABCDEF" plus two blanks, replacing CD by WXYZ puts 4 characters, then 2 of the 4 kept
  // ones, giving "ABWXYZEF". Later fields keep their columns.
  int put = std::min(new_len, end - h);
  std::memcpy(out + h, blk->new_text, size_t(put));
  const int rest = std::min<int>(int(tail.size()), end - h - put);
  if (rest > 0) std::memcpy(out + h + put, tail.data(), size_t(rest));
  return 1;
}

int search(SeEditBlk* blk, int replace) {
  blk->dstmt_last.fill(0);
  if (blk->row < 2) blk->row = 2;
  // Where the cursor goes on leaving. It starts as the entry position and follows each hit taken,
  // so a search without hits returns the cursor to where it was.
  int back_row = blk->row, back_col = blk->col;
  const SeWnd pn = replace ? SE_WND_REPLACE : SE_WND_SEARCH;
  se_set_menu(blk, replace ? 12 : 16);
  wm::Twnd* pw = wnd(blk, pn);
  if (pw != nullptr && !wm::wm_reattach(pw, wm::srf_handles().get(blk->srf), {2, 1}))
    os_fault(kModule, __LINE__, "%s", "search() - wm_reattach");
  write_prompt(blk, replace, nullptr);
  blk->tf_attr = 0;  // the T/F columns plain while the search runs
  asm_scr(blk, -1, "search() - wm_upd_reg");
  // skip starts the scan one column past the last hit; all replaces without asking; at_once runs
  // one pass without reading a key; waiting_end means the end message is up and the next Enter
  // only brings the prompt back.
  bool skip = false, all = false, replaced = false, at_once = false, any_hit = false, waiting_end = false;
  int result = 1;
  SeLine* hit_line = nullptr;
  SeLine* scan_line = se_cursor_line(*blk);
  int scan_col = blk->col - 1;
  bool prompt_show = true;  // the next exchange is the prompt's
  for (;;) {
    // The default lets a pass that reads no key go straight on to the scan.
    int key = SE_KEY_ENTER;
    if (!all && !at_once) {
      if (prompt_show) {
        WmShowReply reply;
        se_upd_status_area(blk);
        if (!se_show_window(blk, blk->wnd[pn], 1, replace ? 8 : 31, &key, &reply)) {
          // Key 356 is the one failure taken as a cancel; any other is an internal fault.
          if (key != 356) os_fault(kModule, __LINE__, "%s", "search() - wm_show");
          key = SE_KEY_CANCEL;
        }
        blk->show_flags = 0;
      } else {
        (void)se_exchange(blk, &key, "search() - wm_show");
      }
      if (key == SE_KEY_HELP_OPT || key == SE_KEY_HELP_ITEM) {
        se_help(blk);
        continue;
      }
    }
    // Good for one pass, so each path that wants to go on unasked sets it again.
    at_once = false;
    if (key == SE_KEY_CANCEL || key == SE_KEY_END) {
      result = 0;
      break;
    }
    if (key != SE_KEY_ENTER) {
      if (key != 6) beep(blk);
      continue;
    }
    if (waiting_end) {
      // A new pass from the last hit's line.
      waiting_end = false;
      write_prompt(blk, replace, nullptr);
      if (!replace) se_set_menu(blk, 16);
      // any_hit stays set across passes, so after a hit the new pass begins at that line from its
      // first column, otherwise at the cursor line. Nothing is scanned yet: the prompt comes up
      // first and the texts can be changed.
      scan_line = hit_line != nullptr ? hit_line : se_cursor_line(*blk);
      scan_col = 0;
      skip = false;
      prompt_show = true;
      if (!any_hit) scan_line = se_cursor_line(*blk);
      continue;
    }
    // Measured on every pass, because the prompt may have changed the texts in between.
    const int len = se_text_len(blk->old_text);
    const int new_len = se_text_len(blk->new_text);
    // The scan.
    char line[kSeLineWidth];
    SeLine* found = nullptr;
    int found_col = 0;
    for (SeLine* l = scan_line; l != nullptr; l = se_next(l)) {
      render(l->stmt, line);
      // Resuming one column past the start of the last hit finds overlapping hits and moves each
      // pass forward, which is what brings a replace-all to its end.
      const int from = scan_col + (skip ? 1 : 0);
      // The position is relative to from and counts from 1, so their sum is a screen column: from
      // 20 and pos 3 mean offset 22, column 23. The width test keeps the remaining length
      // positive.
      const int pos = from < int(kSeLineWidth) ? is_sub_str(line + from, int(kSeLineWidth) - from, blk->old_text, len) : -1;
      if (pos > 0) {
        found = l;
        found_col = from + pos;
        break;
      }
      // The starting column applies to the first line alone; later lines are scanned from their
      // beginning.
      scan_col = 0;
      skip = false;
    }
    if (found == nullptr) {
      // The end of the list.
      beep(blk);
      // Without this the loop would read no key and run into the end of the list again and again.
      all = false;
      write_prompt(blk, replace, any_hit ? kLastOcc : kNoOcc);
      if (any_hit) {
        unhighlight(blk, hit_line);
        blk->row = back_row;
        blk->col = back_col;
        se_set_menu(blk, replace ? 15 : 17);
      }
      waiting_end = true;
      prompt_show = true;
      continue;
    }
    // Set before the user answers, so the next pass resumes behind this hit whether it is replaced
    // or declined.
    scan_line = found;
    scan_col = found_col - 1;
    skip = true;
    // The cursor and the highlight move to the hit.
    auto take_hit = [&] {
      if (hit_line != found) unhighlight(blk, hit_line, replace ? kReplaceHit : kSearchOff);
      hit_line = found;
      any_hit = true;
      show_hit(blk, found, found_col, replace ? kReplaceHit : kSearchHit);
      // Read after show_hit, which may have centred the list and moved the hit to another row.
      back_row = blk->row;
      back_col = found_col;
    };
    if (replace) {
      char out[kSeLineWidth];
      // Checked before the hit is taken, so a hit that cannot be replaced neither moves the cursor
      // nor counts for the message at the end.
      if (!chk_replace(blk, out, line, int(kSeLineWidth), found->stmt, found_col, len, new_len)) {
        at_once = true;  // passed over
        continue;
      }
      take_hit();
      if (!all) {
        se_set_menu(blk, 13);
        for (;;) {
          (void)se_exchange(blk, &key, "wm_show failed");
          // The user may have moved the cursor during the exchange; the row index below is derived
          // from blk->row and must name the hit's row.
          blk->row = back_row;
          blk->col = back_col;
          if (key == SE_KEY_HELP_OPT || key == SE_KEY_HELP_ITEM) {
            se_help(blk);
            continue;
          }
          // Enter replaces this hit, 8 leaves it and goes on, 9 replaces it and the remaining ones
          // unasked, cancel and end stop.
          if (key == SE_KEY_ENTER || key == SE_KEY_CANCEL || key == SE_KEY_END || key == 8 || key == 9) break;
          beep(blk);
        }
        if (key == 9) {
          all = true;
          key = SE_KEY_ENTER;
        }
      }
      if (key == SE_KEY_CANCEL || key == SE_KEY_END) {
        result = 0;
        break;
      }
      if (key == SE_KEY_ENTER) {
        const int index = blk->row - 2;
        SeRec saved_rec{};
        // Kept for backing out, since even a failed parse has been given the live record.
        std::memcpy(saved_rec.data(), found->stmt, kStmtRecSize);
        std::memcpy(blk->line_buf, out, kSeLineWidth);
        blk->line_buf[kSeLineWidth] = '\0';
        SeParseErr err;
        bool restored = false, stop = false;
        if (!parse_hit(blk, found, index, &err, "search() - wm_reattach failed")) {
          // Offered for correction.
          const uint16_t mode = blk->mode;
          blk->mode = SE_MODE_EDIT;
          blk->tf_attr = -1;
          asm_scr(blk, -1, "wm_upd_reg() fail");
          // The rejected text goes into the row after the repaint, so the user corrects the
          // replaced line and not the stored statement.
          row_from_line(blk, index, out);
          se_set_menu(blk, 14);
          for (;;) {
            blk->row = index + 2;
            // A column of 0 means the error names no place, and the cursor then goes to the hit.
            blk->col = err.column != 0 ? int(err.column) : found_col;
            se_row_highlight(blk, index, blk->col, kFixBits, kReplaceHit);
            int k = 0;
            (void)se_exchange(blk, &k, "wm_show failed");
            blk->row = index + 2;
            if (k == 12) {
              beep(blk);
              continue;
            }
            if (k == 6) {
              blk->upcase = !blk->upcase;
              se_row_highlight(blk, index, 0, 0, kReplaceCase);
              continue;
            }
            if (k == SE_KEY_ENTER) {
              // The corrected row is read back and parsed again. On failure the loop repeats with
              // the cursor at the new error.
              se_row_to_line_buf(blk, index);
              if (parse_hit(blk, found, index, &err, "wm_reattach failed")) break;
              continue;
            }
            if (k == SE_KEY_CANCEL || k == SE_KEY_END || k == 8) {
              // Backing out puts the record back. Key 8 gives up this replacement only, while
              // cancel and end also stop the whole run.
              std::memcpy(found->stmt, saved_rec.data(), kStmtRecSize);
              restored = true;
              stop = k != 8;
              break;
            }
            beep(blk);
          }
          // The mode is put back before the repaint, and the menu chosen at the end depends on it
          // too.
          blk->mode = mode;
          blk->tf_attr = 0;
          asm_scr(blk, -1, "replace() - wm_upd_reg");
        }
        // Reached with an accepted statement, either at once or after correction; a restored one
        // is neither audited nor counted as a change.
        if (!restored) {
          se_redraw_row(blk, found->stmt, "replace() - asm_stmt");
          audit_update_chg(blk, found->stmt);
          replaced = true;
        }
        if (stop) {
          result = 0;
          break;
        }
        // After a correction given up with key 8, a key is awaited on the screen before the scan
        // goes on, unless all is set.
        if (restored && !all) {
          se_set_menu(blk, 12);
          prompt_show = false;
          continue;
        }
      }
      se_set_menu(blk, 12);
      at_once = true;
      continue;
    }
    // A hit of a search.
    take_hit();
    // From here on Enter on the list itself finds the next hit; the prompt returns after the end
    // message.
    prompt_show = false;
  }
  // The end.
  blk->row = back_row;
  blk->col = back_col;
  unhighlight(blk, hit_line, kLastOff);
  if (pw != nullptr && !wm::wm_detach(pw, false)) os_fault(kModule, __LINE__, "%s", "se_edit() - wm_detach");
  // Set only when a replacement was kept, so a plain search leaves the flag as it was.
  if (replaced) blk->modified = true;
  // The XCopy prompts while an XCOPY session marks its range.
  int menu = 0;
  // An XCOPY session takes precedence over the mode, for a replace as well: option 1 gives menu 2
  // and option 2 gives menu 3. Otherwise a pending range in the editor's mode gets its own menu
  // back, but only after a search; a replace ends with menu 0.
  if (const int x = se_xcopy_opt(); x == 1 || x == 2) {
    menu = 1 + x;
  } else if (!replace) {
    switch (blk->mode) {
      case SE_MODE_DELETE_THRU: menu = 18; break;
      case SE_MODE_MOVE_THRU: menu = 5; break;
      case SE_MODE_COPY_THRU: menu = 7; break;
      case SE_MODE_SELECT_THRU: menu = 20; break;
      default: menu = 0;
    }
  }
  se_set_menu(blk, menu);
  // The T/F attribute, with the extra bit when upcase is on, is set for this one repaint and then
  // returned to -1.
  blk->tf_attr = 14 | (blk->upcase ? 0x400 : 0);
  asm_scr(blk, -1, "se_edit() - wm_write_reg");
  blk->tf_attr = -1;
  return result;
}
