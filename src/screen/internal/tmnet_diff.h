// The sending half of a show that does not depend on the items: the screen
// differences against what the client shows, and the display block. Byte
// layouts: docs/formats/protocol-show.md.
//
// What holds:
// - A plane without a change sends nothing (a UTF-8 client's fixed
//   one-blank text message aside).
// - A compressed length always fits its 2-byte field: one that would not
//   is an internal fault naming the plane ("TMNETSRV"), never a wrapped
//   length, and nothing of that plane is sent.
// - The display block's terminal word goes as 0; the keymap handle as the
//   four bytes the client gave.
#pragma once

#include <cstdint>

#include "screen/internal/tmnet_img.h"
#include "screen/internal/tmnet_out.h"
#include "screen/internal/wm1_fmt.h"

// The second mask's bit of a client that keeps the attributes itself.
inline constexpr uint32_t TMNET_FEATURE2_OWN_ATTRS = 0x10;
// The first protocol version with 32-bit and extended attributes.
inline constexpr int kTmnetVersionAttr32 = 3;

// Text, attribute and extended-attribute differences between `scr` and
// `scr_old` (types 21, 22, 27), built in `scr_tmp`; the changed text goes
// into `scr_old` on the way. 1, or 0 after an internal fault.
int tmnet_put_differences(TmnetOut& out, TmnetImages& img, int version, uint32_t feat2);

// The display block (header type 12): 44 bytes, 56 for a UTF-8 client.
inline constexpr size_t kDisplayBlock = 44;
inline constexpr size_t kDisplayBlockUtf8 = 56;
void tmnet_put_display_block(TmnetOut& out, const wm::ShowRequest& req, uint32_t visible_boxes, bool utf8);
// The words both ends write into a display block as the wire has them:
// terminal 0, the cursor, time-out, key and result type big-endian, and
// the count of boxes that follow. Mode and keymap stay as they are.
void tmnet_put_display_words(uint8_t* b, const wm::ShowRequest& req, uint32_t boxes);

// `scr`'s text into `scr_sav`, but for the screen's last three rows.
void save_screen(TmnetImages& img, int32_t scr_rows);
// All three planes of `scr` into `scr_old`.
void sync_save_buffer(TmnetImages& img);
// True when `scr` and `scr_sav` differ in text above the screen's last
// three rows (a UTF-8 client's compare mode).
bool tmnet_compare_changed(const TmnetImages& img, int32_t scr_rows);
