// The show of a session with a graphical client (wm1_front.h,
// tmnet_srv_show): the exchange's input gathered from the handshake, the
// screen images and the window manager, and its outcome handed back to the
// show cycle.
#include <algorithm>
#include <cstring>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "screen/internal/tmnet_conn.h"
#include "screen/internal/tmnet_img.h"
#include "screen/internal/tmnet_pipes.h"
#include "screen/internal/tmnet_show.h"
#include "screen/internal/tmnet_srv.h"
#include "screen/internal/wdgtdef.h"
#include "screen/internal/wm1.h"
#include "screen/internal/wm1_front.h"
#include "screen/internal/wm2_reg.h"
#include "screen/internal/wm3_pos.h"
#include "screen/internal/wm3_show.h"
#include "screen/internal/tmnet_show_srv_state.h"

using namespace tmnet_show_srv_state;

namespace tmnet_show_srv_state {

// The language sent last lives here for the whole session; the menu
// checksums are the handshake's, which forgets them at a reconnection.
TmnetShowState g_state;

// Where the table widgets' texts come from (wm_on_table_text).
WmTableTextFn g_table_text = nullptr;

// The menus of the window a show names, each entry with its definition.
struct ShownMenus {
  std::vector<std::vector<uint8_t>> defs;
  std::vector<TmnetMenuEntry> lists[kTmnetMenus];
};
void shown_menus(uint32_t wnd, ShownMenus* out) {
  const wm::Twnd* w = wnd != 0 ? wm::wnd_handles().find(wnd) : nullptr;
  if (w == nullptr) return;
  static_assert(kTmnetMenus == kWmMenus);
  for (int m = 0; m < kWmMenus; ++m)
    for (const WmMenuEntry& e : w->menus[m]) {
      out->defs.emplace_back(wdef::kSize);
      tmnet_menu_entry_def(e, out->defs.back().data());
      out->lists[m].push_back({out->defs.back().data(), e.disabled == 0});
    }
}

// The drop files of the show in progress.
ARB* g_dropinfo = nullptr;
ARB* g_dropprop = nullptr;

// A byte client's character typed into a cell goes into the item's text
// there, and the item is marked for conversion.
void typed_char(wm::Pos cell, uint8_t ch) {
  wm::EditLoc ed;
  if (wm::wm_get_ed(cell, &ed) != 1 || ed.text == nullptr || ed.count < 1) return;
  ed.text[0] = char(ch);
  wm::wm_set_pending(ed.flag);
}

// A long value goes into the internal value of the item under the cell
// through a copy of its conversion block whose display is the value (one
// row as wide as the value; blanks of the display length for an empty
// one). The item is marked modified and its own next conversion skipped
// once, so the shorter display text does not overwrite the value.
void long_value(wm::Pos cell, const char* text, size_t len) {
  wm::ItemInfo direct, held;
  if (!wm::wm_get_itm(cell, &direct, false) || direct.value == 0) return;
  uint8_t* value = cv_addr_get(direct.value);
  if (value == nullptr || !wm::wm_get_itm(cell, &held, true) || held.item == 0) return;
  wm::EditLoc ed;
  if (wm::wm_get_ed(held.scr, &ed) == 1) wm::wm_set_pending(ed.flag);
  std::vector<uint8_t> rec = wm::wm_read_itm(held.item, true);
  if (rec.size() < wm::kTitmFixed) return;
  const std::string v = len != 0 ? std::string(text, len) : std::string(direct.disp_len, ' ');
  std::vector<uint8_t> copy(rec.begin() + wm::item_off::cnv, rec.begin() + wm::item_off::cnv + kCnvSize);
  const uint32_t width = uint32_t(std::max<size_t>(v.size(), 1));
  put_le32(copy.data() + cnv_off::rows, 1);
  put_le32(copy.data() + cnv_off::width, width);
  put_le16(copy.data() + cnv_off::ext_len, uint16_t(std::min<uint32_t>(width, 0xFFFF)));
  put_le32(copy.data() + cnv_off::row_stride, width);
  cv_etoi_text(copy.data(), v, value);
  rec[wm::item_off::cnv + cnv_off::skip_next] = 1;
  wm::wm_rewrite_itm(held.item, rec, true);
}

void empty_file(ARB* a, const char* failure) {
  if (a != nullptr && !fm_del_all(a)) checkstat(a->arb_stat, failure, "TMNETSRV");
}
void empty_drops() {
  empty_file(g_dropinfo, "can't empty dropinfo");
  empty_file(g_dropprop, "can't empty dropprop");
}

void allow_reconnect(tmnet_conn* conn, bool allowed) {
  if (allowed)
    enable_reconnect(conn);
  else
    disable_reconnect(conn);
}

// The session cannot go on with this client: it ends as on a broken link.
// Where failures return to the caller, the show ends as on a link that
// did not come back.
int link_broken(tmnet_conn* conn, wm::ShowRequest* req) {
  os_ready = 1;
  tmnet_transport_failed(conn);
  req->key = wm::kKeyLinkGone;
  req->result_type = wm::kResultKey;
  return 1;
}

}  // namespace

namespace wm {

int tmnet_srv_show(ShowRequest* req, uint32_t msgs, ARB* dropinfo, ARB* dropprop, uint32_t pcb) {
  tmnet_conn* conn = tmnet_conn_of(com->com_conn);
  TmnetImages& img = tmnet_images();
  if (conn == nullptr || img.cells == 0) return link_broken(conn, req);
  TmnetHandshake& hs = tmnet_handshake();

  TmnetShowInput in;
  in.conn = conn;
  in.version = hs.remote_version;
  in.send_stack_list = hs.send_stack_list != 0;
  in.env.feat = hs.com_feature_mask;
  in.env.feat2 = hs.com_feature2_mask;
  in.env.rows = img.rows;
  in.env.cols = img.cols;
  in.env.scr_rows = int32_t(com->com_scr_rows);
  in.env.scr_cols = int32_t(com->com_scr_cols);
  in.env.scr = &img.scr;
  in.env.layer = img.layer;
  in.env.tok.scr_rows = in.env.scr_rows;
  in.env.tok.alpha_colours = (hs.com_feature_mask & TMNET_FEATURE_ALPHA_COLOURS) != 0;
  in.env.tok.res = tmnet_srv_res_fns();
  in.env.tok.ie_info = tmnet_srv_image_editor_info();
  in.fields = tmnet_wm_field_fns();
  if (pcb != 0) in.stack.push_back(pcb);
  const std::vector<TmnetListMsg> messages = tmnet_list_messages(msgs);
  in.messages = &messages;
  in.typed = typed_char;
  in.long_value = long_value;
  in.empty_drops = empty_drops;
  in.reconnect = allow_reconnect;
  in.env.table_text = g_table_text;
  in.env.box_widget = wm_wdgt_copy;
  // A client without automatic menus gets none: their definitions are
  // not built.
  ShownMenus menus;
  if ((in.env.feat & TMNET_FEATURE_MENUS) != 0) shown_menus(req->menus, &menus);
  in.menus = menus.lists;

  std::memcpy(g_state.menu_cksum, hs.last_menu_cksum, sizeof g_state.menu_cksum);
  g_dropinfo = dropinfo;
  g_dropprop = dropprop;
  TmnetShowResult r = tmnet_show_exchange(req, in, img, g_state);
  g_dropinfo = g_dropprop = nullptr;
  std::memcpy(hs.last_menu_cksum, g_state.menu_cksum, sizeof g_state.menu_cksum);

  if (r.status == kAnswerBroken) return link_broken(conn, req);
  // A lost link leaves key 355: the show cycle reconnects and repeats.
  if (r.status == kAnswerLost) return r.result;
  if (!r.slctkeys.empty()) req->result_block = result_block_new(std::move(r.slctkeys));
  return r.result;
}

}  // namespace wm

void wm_on_table_text(WmTableTextFn reader) { g_table_text = reader; }
