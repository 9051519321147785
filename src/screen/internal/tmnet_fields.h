// Field descriptions for a graphical client, a step of a show: every item
// of the screen that the client should draw as a control, found by a walk
// over the cells of the current image, described from the last one met to
// the first: a 12-byte record, the value text (with an edit picture where
// one applies), a token reference for coded fields, the field's widget
// tokens and a long text. Byte layouts: docs/formats/protocol-show.md.
//
// What holds:
// - Conversions work on a copy of the item's conversion block; the item's
//   own block is never changed.
// - Colours of a cell go into a copy of the field's widget, so they never
//   stick to the widget for a later show.
// - Every text token is built within its 2,048 bytes (tmnet_tok.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "screen/internal/tmnet_menus.h"
#include "screen/internal/wm3_pos.h"

// An item as the descriptions read it.
struct TmnetFieldItem {
  wm::ItemInfo info;
  std::string value;            // the item's value as it stands (its snapshot)
  std::vector<uint8_t> cnv;     // a copy of its conversion block (kCnvSize bytes), or none
  std::vector<uint8_t> widget;  // the definition of the widget beginning at its start, or none
};

// The window manager's answers the descriptions need, as a table of calls.
struct TmnetFieldFns {
  // The item under a screen cell: 1 with `out` filled, 0 when none lies there.
  int (*item_at)(wm::Pos cell, TmnetFieldItem* out);
  // The value's external form through a copy of the item's conversion
  // block, at most `width` characters: 1, or 0 when it does not convert.
  int (*external)(const TmnetFieldItem& item, int32_t width, std::string* out);
  // The value as a 16-character universal date: 1, or 0.
  int (*universal_date)(const TmnetFieldItem& item, char* out16);
};

// The colour table of the 4-bit colour codes of a cell (0: no colour).
struct TmnetColour {
  uint8_t rgba[4];
  const char* text;
};
extern const TmnetColour kTmnetColours[16];

// Sizes of the 12-byte field record and of a token reference.
inline constexpr size_t kFieldRecSize = 12;
inline constexpr size_t kTokenRefSize = 24;

// The descriptions of the screen's fields (feature 0x80), type 72.
void send_fields_and_pictures(TmnetOut& out, const TmnetShowEnv& env, const TmnetFieldFns& fns);

// The window manager's items as the descriptions read them: wm_get_itm
// with the snapshot, the item's record and widget copied; external forms
// through cv_itoe on a copy of the item's conversion block; universal
// dates through wm_get_date.
const TmnetFieldFns& tmnet_wm_field_fns();
