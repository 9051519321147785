// The show cycle of the window manager (namespace wm): the screen prepared
// for the front end (message line, keymap, redraw, boxes and widgets), the
// front end asked for a key, and the keys the window manager answers itself
// (panning, clock ticks, more messages, the text-editing keys of multi-row
// items); entered input converted with its error marks; time-outs and a
// lost link answered; the caller told where the operator left the cursor.
//
// Parts: wm3_show.cpp the loop and the text-editing keys, wm3_prep.cpp the
// preparation and the status area, wm3_etoi.cpp the conversion of entered
// input, wm3_dump.cpp the memory dump to the HTML5 trace.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "screen/internal/wm1.h"

struct ARB;

namespace wm {

// Keys the show compares.
enum : int32_t {
  kKeySplit = 263,       // split the row of a multi-row item at the cursor
  kKeyEndParag = 264,    // end the paragraph at the cursor
  kKeyReflow = 269,      // re-flow the item
  kKeyCancel = 278,      // accepted although an item failed
  kKeyMoreMsgs = 279,    // "SHOW MORE MESSAGES"
  kKeyJoin = 329,        // join the next row up to the cursor
  kKeyAccept = 333,
  kKeyAcceptAndGo = 334,
  kKeyDeferred = 337,
  kKeyAcceptAndGo2 = 338,
  kKeyLinkLost = 355,
  kKeyLinkGone = 356,
};
// Result types of a front-end show.
enum : int32_t { kResultKey = 0x01, kResultClock = 0x02, kResultBeep = 0x04 };
// Mode bits of a show block.
enum : uint8_t {
  kModeWait = 0x01,
  kModeRedraw = 0x02,
  kModeBeep = 0x04,
  kModeInput = 0x08,
  kModeRedraw2 = 0x20,
  kModeSave = 0x40,
};

// What a show needs of the process it shows for (null: no process): its
// own time-out and key, its application, the window of its current image
// and its PCB's handle, which the front end and the runtime's "SHOW MORE
// MESSAGES" runner get.
struct ShowProc {
  int32_t timeout = 0;
  int16_t timeout_key = 0;
  std::string app;  // three characters
  Twnd* wnd = nullptr;
  uint32_t pcb = 0;
};
// Runs "SHOW MORE MESSAGES" of "0LA" as a detached input process invoked
// by the process, with the show's surfaces; set by the runtime. Unset, the
// message file is shown in a message box.
using MoreMsgsFn = void (*)(const ShowProc& proc, Tsrf* phys, Tsrf* log);
void wm_on_more_msgs(MoreMsgsFn fn);

// A show with no update files, no process and the result block freed: the
// result of wm_show_new.
int wm_show(ShowInfo* si, uint32_t msgs);
// The full show (`msgs` the message list to show on the message line, 0
// none). 1 when a key was accepted; for a mode of exactly " " the front
// end's result byte.
int wm_show_new(ShowInfo* si, uint32_t msgs, ARB* dropinfo, ARB* dropprop, uint8_t keep, const ShowProc* proc);

// A front end's result block (selected keys as a client sends them), kept
// under a handle until freed.
uint32_t result_block_new(std::vector<uint8_t> bytes);
const std::vector<uint8_t>* result_block_get(uint32_t h);
void result_block_free(uint32_t h);

// An item's display text bound to its place in the region text for a
// conversion, given back at the end of the scope.
class DispBind {
 public:
  DispBind(Treg* g, uint8_t* item);
  ~DispBind();
  DispBind(const DispBind&) = delete;
  DispBind& operator=(const DispBind&) = delete;

 private:
  uint8_t* cnv_;
  uint32_t old_ext_ = 0, old_stride_ = 0, h_ = 0;
};

// An item's text as its region shows it (rows joined), display length long.
std::string item_shown_text(const Treg* g, const uint8_t* item);

// The message file a child process of the show reads (0 outside one).
uint32_t wm_msg_arb();
// Whether the last front-end show lost its link and could not get it back
// (its key became 356): nobody is there to answer another show.
bool wm_link_gone();

// The time-out of a front-end show and its key.
struct ShowTimeout {
  int32_t timeout = 0;
  int32_t key = 0;
};
ShowTimeout show_timeout(const ShowInfo& si, const ShowProc* proc);

// Whether an injected cursor without a key is applied at once: decided once
// from "client.client.version.num" (unset or not a decimal number: yes; a
// client older than 50205.05: no).
bool alt_pos_fix();

// ---------------------------------------------------------------- status area (wm1_start.cpp)
// The status surface's windows and the message line, built by the start.
struct StatusArea {
  Twnd* status_wnd = nullptr;       // row 1: the status line
  Twnd* msg_wnd = nullptr;          // row 2: the message line
  std::vector<uint8_t> clock_item;  // the clock's item record (empty: no clock)
  std::vector<std::vector<uint8_t>> field_items;  // database, application, version, user
  std::vector<uint8_t> msg_item;    // the message item's record
  std::vector<uint8_t> msg_text;    // the message text block: u32 0, u16 2, u16 width, text
  uint32_t msg_text_h = 0;          // its handle for the item's value
  uint32_t msg_list = 0;            // xwm's message list
  std::string more_text;            // message 900
  ARB* si = nullptr;                // the status line's item and run files
  ARB* sc = nullptr;
  ARB* mi = nullptr;
  ARB* mw = nullptr;
  ARB* mc = nullptr;
};
StatusArea& status_area();

// Where the status line's words and fields stand (columns from 1) on a
// line of `w` columns, given the lengths of the words for database,
// application and user and the clock's display length `d`. The compact
// layout, for a line too narrow, shows no words and no clock (0 columns).
struct StatusLayout {
  bool compact = false;
  int32_t db_word = 0, db = 0, ap_word = 0, ap = 0, ver = 0, user_word = 0, user = 0, clock = 0;
};
StatusLayout status_layout(int32_t w, int32_t l1, int32_t l2, int32_t l3, int32_t d);

// Builds the status surface (com_stat_srf): the status-line window with
// its words, fields and clock, the message window with its item and list, the more-messages
// text (message 900). 1; 0 after an internal error.
int wm_build_status();
// Ends the status surface, its windows and the message list (the end of
// the session).
void wm_free_status();

// ---------------------------------------------------------------- preparation (wm3_prep.cpp)

// The boxes and widgets of a show's surfaces.
struct BoxCounts {
  uint32_t boxes = 0;
  uint32_t widgets = 0;
};
BoxCounts count_boxes(const ShowInfo& si);
// How often a show allocated its box array (tests see repeated shows of
// one layout allocate once).
uint32_t box_allocations();

// Prepares the screen for a show: the message line from `msgs`, the
// keymap, the mode, the redraw (modes 0x02 and 0x20), the boxes and
// widgets, the menus. 1; 0 after an internal error.
int prep_scr(ShowInfo* si, uint32_t msgs);
// The message line's text as the last preparation set it.
std::string msg_line_text();

// ---------------------------------------------------------------- conversion (wm3_etoi.cpp)
// Converts the pending input of one surface's items; the first failure
// (when `*fail_kind` is still 0) sets it to `kind` and `*slot` to the
// item's surface position. Failed items are marked 0x0200 and their
// messages added to the message list `msgs`.
void etoi(Tsrf* srf, Pos* slot, uint8_t* fail_kind, uint8_t kind, uint32_t msgs);

// ---------------------------------------------------------------- memory dump (wm3_dump.cpp)
// One process of the stack a dump prints: its handle, invocation type,
// scope level, application, version, type and name, its current frame
// (number and class) and image number when it shows one.
struct ProcStackLine {
  uint32_t id = 0;
  uint8_t invoc_kind = 0;
  int32_t scope = 0;
  std::string app, ver, name;
  uint8_t type = 0;
  bool has_frame = false;
  int32_t frame_no = 0, frame_class = 0;
  bool has_image = false;
  int32_t image_no = 0;
};
// The process stack of a PCB (by handle), from the process up through its
// invokers; set by the runtime. Unset, a dump prints no process stack.
// Defined with the show (wm3_show.cpp).
using ProcStackFn = std::vector<ProcStackLine> (*)(uint32_t pcb);
void wm_on_proc_stack(ProcStackFn fn);

// Writes one dump of the model to `out` (the lines of the HTML5 trace);
// for a show with a process (`stack` not null) its process stack first.
void wm_mem_dump(std::FILE* out, const ShowInfo& si, const Pos& cursor, uint32_t count, uint32_t mask,
                 const std::vector<ProcStackLine>* stack);

}  // namespace wm

// Called as each show of screen.h begins (wm_show, wm_show_new of
// wm3_show_call.cpp), before its block is translated: the point where a
// test library linked in reads the model as the show finds it. Weak in
// the product (wmhook.cpp), which never replaces it: nothing.
void wm_hook_show_call();
