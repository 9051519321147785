// The window of a message list (session/la.h, la_on_show): the list on a
// surface of its own at the global level, the "leave" prompt on row 3 of the
// status surface, shown until one of the leaving keys. Faults are reported
// as the message layer's.
#include "screen/wmmsglist.h"

#include <cstring>

#include "foundation/com.h"
#include "session/la.h"
#include "foundation/os.h"
#include "foundation/ut.h"
#include "screen/screen.h"

uint32_t wm_show_msg_list(const std::string& region, size_t rows, size_t width, uint32_t* key) {
  ComArea& c = *com;
  WmSrfDef srf{};
  srf.rows = int16_t(rows);
  srf.cols = int16_t(width);
  if (!wm_create_srf(&srf, c.com_gbl_scope)) {
    os_fault("LA.C", __LINE__, "la_show_msg - wm_create_srf");
    return 0;
  }
  WmWndDef wnd{};
  wnd.row = 1;
  wnd.col = 1;
  wnd.rows = int16_t(rows);
  wnd.cols = int16_t(width);
  if (!wm_attach(&wnd, srf.srf, c.com_gbl_scope)) {
    os_fault("LA.C", __LINE__, "la_show_msg - wm_attach failed");
    wm_destroy_srf(srf.srf);
    return 0;
  }
  if (!wm_write_reg(wnd.wnd, region.c_str(), 0, 0)) os_fault("LA.C", __LINE__, "la_show_msg - wm_write_reg");

  WmWndDef stat{};
  stat.row = 3;
  stat.col = 1;
  stat.rows = 1;
  stat.cols = int16_t(c.com_scr_cols);
  uint32_t stat_wnd = 0;
  if (wm_attach(&stat, c.com_stat_srf, c.com_gbl_scope)) {
    stat_wnd = stat.wnd;
    std::string line(c.com_scr_cols, ' ');
    UtBuf lb{uint16_t(line.size()), line.data()};
    la_center(2, &lb, 300090);
    wm_write_reg(stat_wnd, line.c_str(), 0, 0);
  }

  WmShowInfo show{};
  show.keymap[0] = 10;
  std::memcpy(show.keymap + 1, "DATA ENTRY", 10);
  show.mode = 7;
  show.word_a = 3;
  show.word_b = 1;
  for (;;) {
    show.kind = 0;
    if (!wm_show(&show, nullptr)) {
      os_fault("LA.C", __LINE__, "la_show_msg - wm_show");
      break;
    }
    if (show.kind == 1 && (show.key == 304 || show.key == 274 || show.key == 278)) break;
  }
  if (!wm_destroy_srf(srf.srf)) os_fault("LA.C", __LINE__, "la_show_msg - wm_destroy_srf");
  if (stat_wnd && !wm_detach(stat_wnd, 1)) os_fault("LA.C", __LINE__, "la_show_msg - wm_detach");
  if (key) *key = uint32_t(show.key);
  return show.result;
}
