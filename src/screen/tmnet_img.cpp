// The server's screen images: attach, scroll and line update (tmnet_img.h).
#include "screen/internal/tmnet_img.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "foundation/memory.h"
#include "foundation/system.h"
#include "screen/internal/tmnet_log.h"
#include "screen/internal/tmnet_msg.h"
#include "screen/internal/tmnet_rle.h"
#include "session/sesproc.h"
#include "screen/internal/tmnet_img_state.h"

using namespace tmnet_img_state;

namespace tmnet_img_state {

// The one set of images of this process, which the functions below change without taking a lock. A
// null g_img.scr.text means that no attach has made the images yet; scroll, line update and forget
// test it before they touch a cell.
TmnetImages g_img;

constexpr uint32_t kBlankWord = 0x20202020;

// Reserves tmnet_rle_worst(cells) elements rather than `cells`, so a plane has room past the last
// screen cell. Nothing is filled here: make_images runs blank_image on the planes before they are
// used.
template <typename T>
T* alloc_plane(size_t cells) {
  return static_cast<T*>(mm_alloc(mm_scope_pool(), tmnet_rle_worst(cells) * sizeof(T)));
}

TmnetPlanes alloc_image(size_t cells) {
  TmnetPlanes p;
  p.text = alloc_plane<uint8_t>(cells);
  p.attr = alloc_plane<uint32_t>(cells);
  p.attx = alloc_plane<uint32_t>(cells);
  return p;
}

// Text blank, attribute bytes 0x20, overhead included.
void blank_image(const TmnetPlanes& p, size_t cells) {
  // Has to be the element count alloc_plane used: a smaller one would leave the tail unset, a
  // larger one would write past the planes.
  const size_t n = tmnet_rle_worst(cells);
  std::memset(p.text, ' ', n);
  std::fill(p.attr, p.attr + n, kBlankWord);
  std::fill(p.attx, p.attx + n, kBlankWord);
}

void make_images(int16_t rows, int16_t cols) {
  g_img.rows = rows;
  g_img.cols = cols;
  g_img.cells = uint32_t(rows) * uint32_t(cols);
  const size_t cells = g_img.cells;
  for (TmnetPlanes* p : {&g_img.scr, &g_img.scr_old, &g_img.scr_sav, &g_img.scr_tmp}) {
    *p = alloc_image(cells);
    blank_image(*p, cells);
  }
  // The layer map has two rows and two columns more than the screen, so its line stride is cols +
  // 2 and a plane offset does not fit it. A 24 x 80 screen has 1920 cells but 26 x 82 = 2132 layer
  // entries.
  const size_t layer = size_t(rows + 2) * size_t(cols + 2);
  g_img.layer = static_cast<uint16_t*>(mm_alloc(mm_scope_pool(), layer * sizeof(uint16_t)));
  std::fill(g_img.layer, g_img.layer + layer, uint16_t(0));
}

// Both numbers of the pair must pass, zero included, before a size reaches the int16_t casts and
// the allocations of make_images.
bool size_ok(const uint32_t pair[2]) {
  return pair[0] >= 1 && pair[0] <= kTmnetMaxSize && pair[1] >= 1 && pair[1] <= kTmnetMaxSize;
}

// `width` cells of line `from` of every plane to line `to`, from column `left`.
void copy_cells(size_t to, size_t from, size_t n) {
  TmnetPlanes& s = g_img.scr;
  // memmove, because a sideways scroll moves cells within one line, where source and target
  // overlap. The three planes move together, or a character would end up with another cell's
  // attributes. Text takes one byte a cell, attr and attx a 32-bit word, hence the different byte
  // counts.
  std::memmove(s.text + to, s.text + from, n);
  std::memmove(s.attr + to, s.attr + from, n * sizeof(uint32_t));
  std::memmove(s.attx + to, s.attx + from, n * sizeof(uint32_t));
}

// Writes spaces to the text and `word` to both attribute planes. Neither `at` nor `n` is checked
// against the image, so callers clip first.
void blank_cells(size_t at, size_t n, uint32_t word) {
  TmnetPlanes& s = g_img.scr;
  std::memset(s.text + at, ' ', n);
  std::fill(s.attr + at, s.attr + at + n, word);
  std::fill(s.attx + at, s.attx + at + n, word);
}

// Turns a 1-based position into a 0-based index inside the image: with hi = 24, 0 gives 0, 5 gives
// 4 and 30 gives 23. The inner max keeps the upper bound at 1 or more, since std::clamp needs its
// bounds in order.
int32_t clip(int32_t v, int32_t hi) { return std::clamp(v, int32_t(1), std::max(hi, int32_t(1))) - 1; }

// Bytes of a fixed field up to its first NUL.
std::string field(const uint8_t* p, size_t n) {
  // The count stops at n, so a field filled to its last byte, with no NUL in it, is not read past
  // its end.
  size_t k = 0;
  while (k < n && p[k] != 0) ++k;
  return std::string(reinterpret_cast<const char*>(p), k);
}

// Spaces and NULs both count as blank, in any mix, and a length of 0 is blank too.
bool blank(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != ' ' && p[i] != 0) return false;
  return true;
}

}  // namespace

TmnetImages& tmnet_images() { return g_img; }

// Returns 1 when the attach is done, 0 when the exchange fails or a size is out of range. com and
// g_img stay untouched until all three pairs have been read and checked, so a failed attach keeps
// the earlier sizes.
int tmnet_img_attach(tmnet_conn* conn, uint8_t* block) {
  tmnet_dbg_log(1, "srv_attach: Attach function called");
  if (!tmnet_send_msg(conn, TMNET_MSG_ATTACH | TMNET_MSG_HEADER, 0, nullptr)) return 0;
  uint32_t screen[2], standard[2], largest[2];
  // The answers arrive in this order, each as rows then columns. All are taken off the connection
  // before the first is judged.
  if (!tmnet_recv_rc(conn, screen) || !tmnet_recv_rc(conn, standard) || !tmnet_recv_rc(conn, largest)) return 0;
  for (const uint32_t* p : {screen, standard, largest}) {
    if (!size_ok(p)) {
      tmnet_dbg_log(2, "srv_attach: size %u x %u reported by the client is outside 1 to %u", p[0], p[1],
                    kTmnetMaxSize);
      return 0;
    }
  }
  if (block == nullptr) return 1;  // a reconnection: the images keep their size
  // The largest size is raised to cover the current screen, each dimension by itself: a screen of
  // 50 x 132 with a reported largest of 43 x 160 gives 50 x 160.
  largest[0] = std::max(largest[0], screen[0]);
  largest[1] = std::max(largest[1], screen[1]);
  com->com_scr_rows = com->com_act_rows = screen[0];
  com->com_scr_cols = com->com_act_cols = screen[1];
  put_le32(com->r48788, standard[0]);
  put_le32(com->r48788 + 4, standard[1]);
  com->com_scr_max_rows = largest[0];
  com->com_scr_max_cols = largest[1];
  // The planes take the largest size, not the current one, and are made only while there are none.
  if (g_img.scr.text == nullptr) make_images(int16_t(largest[0]), int16_t(largest[1]));
  return 1;
}

void tmnet_img_scroll(wm::Pos tl, wm::Pos size, int direction, int count) {
  tmnet_dbg_log(1, "srv_scroll: Scroll function called");
  if (g_img.scr.text == nullptr) return;
  const int32_t rows = g_img.rows, cols = g_img.cols;
  // The corner is 1-based and is moved into the image; the size is then cut at the right and
  // bottom edges. On 24 rows, tl.row 20 with size.row 10 gives top 19 and height 5.
  const int32_t top = std::max(std::min(rows, tl.row) - 1, 0);
  const int32_t left = std::max(std::min(cols, tl.col) - 1, 0);
  const int32_t height = std::max(std::min(size.row, rows - top), 0);
  const int32_t width = std::max(std::min(size.col, cols - left), 0);
  // An empty area or a count below 1 changes nothing. The cases below rely on this, as their n
  // would otherwise be zero or negative.
  if (height == 0 || width == 0 || count <= 0) return;
  auto at = [&](int32_t line, int32_t col) { return size_t(line) * size_t(cols) + size_t(col); };
  switch (direction) {
    case 0: {
      const int32_t n = std::min(count, height);
      for (int32_t i = 0; i < height - n; ++i) copy_cells(at(top + i, left), at(top + i + n, left), size_t(width));
      for (int32_t i = height - n; i < height; ++i) blank_cells(at(top + i, left), size_t(width), 0);
      break;
    }
    case 1: {
      const int32_t n = std::min(count, height);
      for (int32_t i = height - n - 1; i >= 0; --i) copy_cells(at(top + i + n, left), at(top + i, left), size_t(width));
      for (int32_t i = 0; i < n; ++i) blank_cells(at(top + i, left), size_t(width), 0);
      break;
    }
    case 2: {
      const int32_t n = std::min(count, width);
      for (int32_t i = 0; i < height; ++i) {
        // Moves each line left by n columns and blanks the n columns freed at its right end. The
        // copy must come first, since blanking before it would wipe cells still to be moved.
        copy_cells(at(top + i, left), at(top + i, left + n), size_t(width - n));
        blank_cells(at(top + i, left + width - n), size_t(n), kBlankWord);
      }
      break;
    }
    case 3: {
      const int32_t n = std::min(count, width);
      for (int32_t i = 0; i < height; ++i) {
        // The mirror image of case 2: content moves right and the n leftmost columns of the area
        // are blanked.
        copy_cells(at(top + i, left + n), at(top + i, left), size_t(width - n));
        blank_cells(at(top + i, left), size_t(n), kBlankWord);
      }
      break;
    }
    default:
      break;
  }
}

std::string tmnet_upd_scr_report_path() { return std::string(os_info(10)) + ".log"; }

std::string tmnet_upd_scr_report(const wm::LineUpdate& u, int32_t row, int32_t col, int32_t len, int64_t offset,
                                 const uint8_t* time) {
  std::string out(60, '=');
  out += '\n';
  char line[256];
  date_desc d;
  uint8_t t[8];
  std::memcpy(t, time, sizeof t);
  GREG_BIN_TO_STD(&d, t);
  std::snprintf(line, sizeof line, " Date/Time: %02d%02d-%02d-%02d %02d:%02d:%02d.%02d\n", d.part[0], d.part[1],
                d.part[2], d.part[3], d.part[4], d.part[5], d.part[6], d.part[7]);
  out += line;
  out += std::string("Engine Ver: ") + kEngineVersion + "\n";
  std::snprintf(line, sizeof line, "   User ID: %3.3s\n", field(com->com_user_id, 3).c_str());
  out += line;
  std::snprintf(line, sizeof line, "  Database: %3.3s\n", field(com->com_db, 3).c_str());
  out += line;
  const uint8_t* inv = os_invoc();
  // The process line is left out when there is no invocation data or its first field is blank.
  if (inv != nullptr && !blank(inv + INVOC_AP, 3)) {
    std::snprintf(line, sizeof line, "   Process: %3.3s %2.2s / %s / %-30.30s\n", field(inv + INVOC_AP, 3).c_str(),
                  field(inv + INVOC_VER, 2).c_str(), ut_getProcTypeStr(inv[INVOC_TYPE]),
                  field(inv + INVOC_NAME, 30).c_str());
    out += line;
  }
  out += "\ntmnet_srv_upd_scr() exception details\n\n";
  const std::pair<const char*, int64_t> values[] = {
      {"tmnet_rows = %lld \n", g_img.rows}, {"tmnet_cols = %lld \n", g_img.cols}, {"tmline_row = %lld \n", u.row},
      {"tmline_col = %lld \n", u.col},      {"tmline_len = %lld \n", u.len},      {"scr.c_len  = %lld \n", g_img.cells},
      {"row        = %lld \n", row},        {"col        = %lld \n", col},        {"len        = %lld \n", len},
      {"offset     = %lld \n", offset}};
  for (const auto& [fmt, v] : values) {
    // Each format takes %lld, so the values are gathered as int64_t and cast to long long to match
    // it on every platform.
    std::snprintf(line, sizeof line, fmt, static_cast<long long>(v));
    out += line;
  }
  out += "--\n";
  return out;
}

int tmnet_img_upd_scr(const wm::LineUpdate& u) {
  tmnet_dbg_log(1, "srv_upd_scr: Update Screen function called");
  if (g_img.scr.text == nullptr) {
    tmnet_dbg_log(2, "srv_upd_scr: no screen image before the terminal attach");
    return 1;
  }
  const int32_t cols = g_img.cols;
  const int32_t row = clip(u.row, g_img.rows);
  const int32_t col = clip(u.col, cols);
  // The text is cut at the right edge and does not wrap: on 80 columns, a piece of 10 at column 75
  // has col 74 and keeps 6 cells.
  const int32_t len = std::max(std::min(int32_t(u.len), cols - col), 0);
  const int64_t offset = int64_t(row) * cols + col;
  // The last guard before the raw copies. A null text ends here even for length 0, and so does a
  // negative u.len, which is below the len of 0 it was raised to. The update is then dropped, a
  // report is written if the file opens, and the result is still 1.
  if (offset < 0 || offset > int64_t(g_img.cells) ||
      offset + len > int64_t(g_img.cells) || u.text == nullptr || int32_t(u.len) < len) {
    uint8_t now[8];
    os_kivo_time(now);
    const std::string report = tmnet_upd_scr_report(u, row, col, len, offset, now);
    UniqueFile f(ss_fopen_private_as_user(tmnet_upd_scr_report_path().c_str(), true));
    if (f != nullptr) std::fwrite(report.data(), 1, report.size(), f.get());
    return 1;
  }
  TmnetPlanes& s = g_img.scr;
  std::memcpy(s.text + offset, u.text, size_t(len));
  // Run columns count from the start of the row, not from the start of the piece, so runs are
  // placed from row_start while the text goes to offset.
  const size_t row_start = size_t(row) * size_t(cols);
  if (u.run_count == 0) {
    // The piece's own cells only: the rest of the row may belong to other
    // windows, which this update does not redraw.
    std::fill(s.attr + offset, s.attr + offset + len, 0u);
    std::fill(s.attx + offset, s.attx + offset + len, 0u);
    return 1;
  }
  for (uint32_t k = 0; k < u.run_count; ++k) {
    const wm::AttrRun r = wm::run_get(u.runs + size_t(k) * wm::kRunSize);
    const int32_t rc = clip(r.col, cols);
    const int32_t rl = std::min(int32_t(r.len), cols - rc);
    // Skips a run with nothing to paint; a negative length would give std::fill an end before its
    // start.
    if (rl <= 0) continue;
    uint32_t mask = r.mask;
    // While bit 0x1 is clear, 0x00100000 and the full group 0xB0 bring each other in: 0x00100000
    // and 0xB0 both become 0x001000B0. With bit 0x1 set, as in 0xB1, the mask stays as it came.
    // Both tests read r.mask, so the first result does not feed the second.
    if ((r.mask & 0x00100000u) != 0 && (r.mask & 0x1u) == 0) mask |= 0xB0u;
    if ((r.mask & 0xB0u) == 0xB0u && (r.mask & 0x1u) == 0) mask |= 0x00100000u;
    // Later runs overwrite earlier ones where they overlap, and cells that no run covers keep the
    // attributes they had.
    std::fill(s.attr + row_start + size_t(rc), s.attr + row_start + size_t(rc + rl), mask);
    std::fill(s.attx + row_start + size_t(rc), s.attx + row_start + size_t(rc + rl), uint32_t(r.colour));
  }
  return 1;
}

// Blanks scr_old and scr_sav only; scr keeps the current screen content.
void tmnet_img_forget_client() {
  if (g_img.scr.text == nullptr) return;
  blank_image(g_img.scr_old, g_img.cells);
  blank_image(g_img.scr_sav, g_img.cells);
}
