// The server's images of a graphical client's screen. With a client the
// window manager draws nothing: its line updates and scrolls write into
// the current image `scr`, and a show later sends the client the
// differences between `scr` and `scr_old`, what the client is known to
// show. The images are made at the session's first terminal attach, at the
// largest size the client reports, from the global scope's pool, and never
// resized.
//
// Cell (r, c), both from 1, has index (r - 1) * cols + (c - 1). Every plane
// holds tmnet_rle_worst(cells) elements, so that a show can compress its
// differences in place. Blank: text 0x20; unknown attributes: words of
// four 0x20 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "screen/internal/wm1_fmt.h"

struct tmnet_conn;

struct TmnetPlanes {
  uint8_t* text = nullptr;   // one character a cell
  uint32_t* attr = nullptr;  // the attribute mask of the run over the cell
  uint32_t* attx = nullptr;  // the run's colour byte
};

struct TmnetImages {
  int16_t rows = 0, cols = 0;
  uint32_t cells = 0;
  TmnetPlanes scr, scr_old, scr_sav, scr_tmp;
  // (rows + 2) x (cols + 2) cells with a border of one, for the box filter;
  // 16-bit so that a screen numbers more than 127 boxes.
  uint16_t* layer = nullptr;
};
// The session's images (all null before the first attach).
TmnetImages& tmnet_images();

// Sizes a client may report: 1 to 1,000 rows or columns.
inline constexpr uint32_t kTmnetMaxSize = 1000;

// The attach exchange: TMNET_MSG_ATTACH (a header of length 0), then three
// TMNET_MSG_RC pairs from the client: screen, standard and largest size.
// With a block (com_trm) they go to the session's size pairs, the actual
// size being the screen size and a largest size below it raised to it,
// and the images are made at the largest size when there are none yet.
// Without a block (a reconnection) they are read and dropped. 1, or 0 when
// the exchange failed or a size lies outside 1 to 1,000 (logged, mask 2).
int tmnet_img_attach(tmnet_conn* conn, uint8_t* block);

// Scrolls an area of `scr` (all three planes): direction 0 up, 1 down,
// 2 left, 3 right, by `count` lines or columns. The area is clipped to
// the screen and nothing outside it moves; lines freed by an up or down
// move are blank with words 0, columns freed by a left or right move blank
// with 0x20 bytes.
void tmnet_img_scroll(wm::Pos top_left, wm::Pos size, int direction, int count);

// Writes one line piece and its attribute runs into `scr`: each run's cells
// get its mask (0xB0 added to one with 0x00100000, 0x00100000 to one with
// all of 0xB0, neither when it has 0x1) and colour, cells no run covers keep
// their words, and a piece without runs has words 0. A request that
// fails the check (no text, outside the image) is written to the exception
// report and copies nothing. 1.
int tmnet_img_upd_scr(const wm::LineUpdate& u);

// The exception report of a refused line update, `time` an 8-byte time
// value; the file "<image name>.log" it is appended to.
std::string tmnet_upd_scr_report(const wm::LineUpdate& u, int32_t row, int32_t col, int32_t len, int64_t offset,
                                 const uint8_t* time);
std::string tmnet_upd_scr_report_path();

// A reconnection's client shows nothing yet: `scr_old` and `scr_sav` become
// blank with 0x20 attribute bytes.
void tmnet_img_forget_client();
