// The screen's structure for a graphical client, steps of a show: the
// three automatic menus, the filter that hides the boxes nobody can see,
// the widgets placed in the visible boxes, and the boxes with their tokens.
// Each writes its pieces into a TmnetOut; the show sends them.
//
// What holds:
// - Box indices are 16-bit in the layer map (0xFFFF none), so every box of
//   a show can be found, not only the first 128.
// - The status area's rules (its last three rows, the line above them)
//   use the screen's size, where the window manager lays the status area,
//   never the images' larger one.
// - A widget entry's box index is checked against the box count before
//   use; a widget naming no box is skipped.
#pragma once

#include <cstdint>
#include <vector>

#include "screen/internal/scrsvc.h"
#include "screen/internal/tmnet_img.h"
#include "screen/internal/tmnet_msg.h"
#include "screen/internal/tmnet_out.h"
#include "screen/internal/tmnet_tok.h"
#include "screen/internal/wm1_fmt.h"

// Bits of the first agreed feature mask that shape a show.
inline constexpr uint32_t TMNET_FEATURE_FIELDS = 0x80;
inline constexpr uint32_t TMNET_FEATURE_WIDGETS = 0x200;
inline constexpr uint32_t TMNET_FEATURE_TOKEN_REF = 0x1000;
inline constexpr uint32_t TMNET_FEATURE_BOX_FILTER = 0x2000;
inline constexpr uint32_t TMNET_FEATURE_MENUS = 0x8000;
inline constexpr uint32_t TMNET_FEATURE_BOX_TOKENS = 0x10000;
inline constexpr uint32_t TMNET_FEATURE_FIELD_WIDGETS = 0x10000;
inline constexpr uint32_t TMNET_FEATURE_STATUS_BOXES = 0x80000;
inline constexpr uint32_t TMNET_FEATURE_ALPHA_COLOURS = 0x4000000;
inline constexpr uint32_t TMNET_FEATURE_LONG_TEXT = 0x40000000;
// Of the second mask: the client's active size follows the boxes.
inline constexpr uint32_t TMNET_FEATURE2_ACT_SIZE = 0x4;

// Box flags the show reads or sets.
inline constexpr uint32_t kBoxHidden = 0x10;
inline constexpr uint32_t kBoxScrollArea = 0x10000;
inline constexpr uint32_t kBoxRegion = 0x20000;
inline constexpr uint32_t kBoxStatus = 0x80000;
inline constexpr uint32_t kBoxLineFlag = 0x10000000;
inline constexpr uint32_t kBoxWindowFlag = 0x40000000;
inline constexpr uint32_t kBoxOutside = 0x80000000;
inline constexpr uint16_t kLayerNone = 0xFFFF;

// What the structure steps read besides the show request.
struct TmnetShowEnv {
  uint32_t feat = 0, feat2 = 0;        // the agreed masks
  int32_t rows = 0, cols = 0;          // the images' size (the client's largest)
  int32_t scr_rows = 0, scr_cols = 0;  // the screen's size
  const TmnetPlanes* scr = nullptr;    // the current image: texts and attributes
  uint16_t* layer = nullptr;           // (rows + 2) x (cols + 2) box indices
  TokEnv tok;
  // The widget definition behind a box's widget handle, or null.
  const uint8_t* (*box_widget)(uint32_t handle) = nullptr;
  WmTableTextFn table_text = nullptr;  // a table widget's text
  bool utf8() const { return (feat2 & TMNET_FEATURE2_UTF8) != 0; }
};

// Clamps a rectangle to 1..rows and 1..cols, then orders its corners.
void clip_rect(wm::Pos* top_left, wm::Pos* bottom_right, int32_t rows, int32_t cols);

// One entry of an automatic menu: its widget definition and whether the
// operator may choose it now.
struct TmnetMenuEntry {
  const uint8_t* widget = nullptr;
  bool enabled = true;
};
inline constexpr int kTmnetMenus = 3;  // 0 the process's, 1 the application's, 2 the system's
// The widget definition of an entry of a window's menu (wm_set_menus):
// the option's own widget when the entry has one, else nothing set but its
// action code, the entry's option, so that the client's choice comes back
// as the option's key; either with its enabled flag "0" when disabled.
// `def` holds wdef::kSize bytes.
void tmnet_menu_entry_def(const WmMenuEntry& entry, uint8_t* def);
// The menus (lists null: none) as type-81 messages, the system menu
// first; a menu whose checksum equals the one sent last goes as its
// "@USE=T" title alone. `cksum` holds the checksums sent last.
void send_auto_menus(TmnetOut& out, const std::vector<TmnetMenuEntry>* lists, const TmnetShowEnv& env,
                     uint32_t (&cksum)[kTmnetMenus]);

// Marks the boxes of the request nobody can see (flag 0x10), through the
// layer map.
void filter_boxes(wm::ShowRequest* req, const TmnetShowEnv& env);
// The widgets of the visible boxes (type 75); those that cannot be seen
// get their hidden byte.
void send_buttons(TmnetOut& out, wm::ShowRequest* req, const TmnetShowEnv& env);
// The number of boxes without flag 0x10.
uint32_t tmnet_visible_boxes(const wm::ShowRequest& req);
// The visible boxes (type 12) with their tokens. With the second mask's
// 0x4 the session's active size becomes the largest bottom row + 3 and the
// largest right column (at least 21 and 80).
void send_boxes(TmnetOut& out, const wm::ShowRequest& req, const TmnetShowEnv& env);
