// The window of a message list (session/la.h, la_on_show): the list on a
// surface of its own at the global level, the "leave" prompt on row 3 of the
// status surface, shown until one of the leaving keys. Faults are reported
// as the message layer's.
#include "screen/internal/wmmsglist.h"

#include <cstring>

#include "foundation/foundation.h"
#include "session/la.h"
#include "screen/internal/scrsvc.h"
#include "screen/internal/wm1.h"
#include "screen/internal/wm2_reg.h"
#include "screen/internal/wm2_wnd.h"

uint32_t wm_show_msg_list(const std::string& region, size_t rows, size_t width, uint32_t* key) {
  ComArea& c = *com;
  wm::SrfDef srf_def;
  srf_def.rows = int32_t(rows);
  srf_def.cols = int32_t(width);
  wm::Tsrf* srf = wm::WM_CREATE_SRF(&srf_def, c.com_gbl_scope);
  if (srf == nullptr) {
    os_fault(KIVO_MODULE, __LINE__, "la_show_msg - wm_create_srf");
    return 0;
  }
  wm::WndDef wnd_def;
  wm::INIT_WND(&wnd_def, 1, 1, int32_t(rows), int32_t(width), 0);
  wm::Twnd* wnd = wm::WM_ATTACH(&wnd_def, srf, c.com_gbl_scope);
  if (wnd == nullptr) {
    os_fault(KIVO_MODULE, __LINE__, "la_show_msg - wm_attach failed");
    wm::wm_destroy_srf(srf);
    return 0;
  }
  std::string text = region;  // the write reads rows x width characters
  text.resize(rows * width, ' ');
  if (!wm::wm_write_reg(wnd, text.c_str(), nullptr, nullptr))
    os_fault(KIVO_MODULE, __LINE__, "la_show_msg - wm_write_reg");

  // The "leave" prompt: row 3 of the status surface, detached when the
  // session has none.
  wm::WndDef stat_def;
  wm::INIT_WND(&stat_def, 3, 1, 1, int32_t(c.com_scr_cols), 0);
  wm::Twnd* stat = wm::WM_ATTACH(&stat_def, wm::stat_srf(), c.com_gbl_scope);
  if (stat != nullptr) {
    std::string line(c.com_scr_cols, ' ');
    UtBuf lb{uint16_t(line.size()), line.data()};
    la_center(2, &lb, 300090);
    wm::wm_write_reg(stat, line.c_str(), nullptr, nullptr);
  }

  // The list's own surface is the one shown, the cursor on its window.
  WmShowInfo show{};
  show.srf = srf->handle;
  show.wnd = wnd->handle;
  show.keymap[0] = 10;
  std::memcpy(show.keymap + 1, "DATA ENTRY", 10);
  show.mode = 7;
  show.word_a = 3;
  show.word_b = 1;
  for (;;) {
    show.kind = 0;
    if (!wm_show(&show, nullptr)) {
      os_fault(KIVO_MODULE, __LINE__, "la_show_msg - wm_show");
      break;
    }
    if (show.kind == 1 && (show.key == 304 || show.key == 274 || show.key == 278)) break;
  }
  wm::wm_destroy_srf(srf);
  if (stat != nullptr && !wm::wm_detach(stat, true)) os_fault(KIVO_MODULE, __LINE__, "la_show_msg - wm_detach");
  if (key) *key = uint32_t(show.key);
  return show.result;
}
