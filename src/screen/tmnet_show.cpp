// One show on a graphical client's link (tmnet_show.h).
#include "screen/internal/tmnet_show.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "screen/internal/tmnet_diff.h"
#include "screen/internal/tmnet_log.h"
#include "screen/internal/tmnet_msg.h"
#include "session/la.h"

namespace {

// os_ready back to 1 on every way out.
struct NotReady {
  NotReady() { os_ready = 0; }
  ~NotReady() { os_ready = 1; }
};

// Sends the language only when its three bytes differ from those sent last. The record adds the
// yes and no letters in lower, then upper case: J and N give j n J N.
void put_language(TmnetOut& out, TmnetShowState& state) {
  if (std::memcmp(state.lang, com->com_lang, 3) == 0) return;
  std::memcpy(state.lang, com->com_lang, 3);
  const uint8_t yes = com->com_yes_no[0], no = com->com_yes_no[1];
  state.lang[3] = uint8_t(std::tolower(yes));
  state.lang[4] = uint8_t(std::tolower(no));
  state.lang[5] = uint8_t(std::toupper(yes));
  state.lang[6] = uint8_t(std::toupper(no));
  out.msg(TMNET_MSG_HEADER | TMNET_MSG_LANGUAGE, state.lang, sizeof state.lang);
}

// A zero id ends the list, so zeros within the stack are skipped lest they end it early.
void put_stack(TmnetOut& out, const std::vector<uint32_t>& stack) {
  out.msg(TMNET_MSG_HEADER | TMNET_MSG_PROC_STACK, nullptr, 0);
  for (uint32_t id : stack)
    if (id != 0) out.words(TMNET_MSG_PROC_STACK, {id});
  out.words(TMNET_MSG_PROC_STACK, {0});
}

// Each message is a key, a severity and a text length in eight big-endian bytes, then the text. A
// null list still sends the header and the closing record.
void put_messages(TmnetOut& out, const std::vector<TmnetListMsg>* list) {
  out.msg(TMNET_MSG_HEADER | TMNET_MSG_MESSAGES, nullptr, 0);
  if (list != nullptr) {
    for (const TmnetListMsg& m : *list) {
      const std::string t = out.client_text(m.text.data(), m.text.size()).substr(0, 0xFFFF);
      uint8_t rec[8];
      put_be32(rec, m.key);
      put_be16(rec + 4, m.severity);
      put_be16(rec + 6, uint16_t(t.size()));
      out.msg(TMNET_MSG_MESSAGES, rec, sizeof rec);
      out.text(TMNET_MSG_MESSAGES, t);
    }
  }
  out.msg(TMNET_MSG_MESSAGES, std::vector<uint8_t>(8, 0).data(), 8);
}

void keep_on_screen(int32_t* row, int32_t* col, const TmnetShowEnv& env) {
  *row = std::clamp(*row, 1, std::max(env.scr_rows, 1));
  *col = std::clamp(*col, 1, std::max(env.scr_cols, 1));
}

}  // namespace

// Queues the whole show, sends it in one go, then reads the answer in a fixed order: text, block,
// long data, selection keys, drops. Feature bits decide which optional parts are read, so a part
// read without its bit, or out of order, would throw off all that follow. The first status other
// than kAnswerOk ends the exchange, and the caller must check it.
TmnetShowResult tmnet_show_exchange(wm::ShowRequest* req, const TmnetShowInput& in, TmnetImages& img,
                                    TmnetShowState& state) {
  tmnet_dbg_log(1, "srv_show: Show function called");
  NotReady not_ready;
  TmnetShowResult r;
  const TmnetShowEnv& env = in.env;
  const bool utf8 = env.utf8();
  const bool long_answer = (env.feat & TMNET_FEATURE_LONG_TEXT) != 0;
  if (req->mode & kShowSave) save_screen(img, env.scr_rows);
  TmnetOut out(utf8);
  if (env.feat & TMNET_FEATURE_LANGUAGE) put_language(out, state);
  // The pieces are only queued so far, so a failure here returns before this show has sent
  // anything.
  if (!tmnet_put_differences(out, img, in.version, env.feat2)) {
    r.status = kAnswerBroken;
    return r;
  }
  if (in.send_stack_list) put_stack(out, in.stack);
  send_fields_and_pictures(out, env, in.fields);
  send_auto_menus(out, in.menus, env, state.menu_cksum);
  filter_boxes(req, env);
  send_buttons(out, req, env);
  if (long_answer && (!utf8 || (env.feat & TMNET_FEATURE_UTF8_MESSAGES))) put_messages(out, in.messages);
  // Worked out once, so that the display block and the decision to send boxes rest on the same
  // value.
  const uint32_t visible = tmnet_visible_boxes(*req);
  tmnet_put_display_block(out, *req, visible, utf8);
  if (visible != 0) send_boxes(out, *req, env);
  out.send(in.conn);  // a broken link shows at the answer's first header

  r.status = tmnet_recv_text_answer(in.conn, img, utf8, in.typed, in.reconnect);
  // A lost link is reported as a key with result 1, and none of the later answer parts are read.
  if (r.status == kAnswerLost) {
    req->key = kKeyLinkLost;
    r.result = 1;
    return r;
  }
  if (r.status != kAnswerOk) return r;
  sync_save_buffer(img);
  if ((r.status = tmnet_recv_block_answer(in.conn, req, long_answer, &r.result, &r.answer_boxes)) != kAnswerOk)
    return r;
  // The show cycle places the cursor on the screen's cells only: the
  // client's cursors are kept to them.
  keep_on_screen(&req->cur_row, &req->cur_col, env);
  if (long_answer && req->key2 != 0) keep_on_screen(&req->cur2_row, &req->cur2_col, env);
  // Replaces the result that came with the block answer by a comparison of the images held here.
  if (utf8 && (req->mode & kShowCompare)) r.result = tmnet_compare_changed(img, env.scr_rows) ? 1 : 0;
  if ((env.feat & TMNET_FEATURE_LONG_DATA) &&
      (r.status = tmnet_recv_long_data(in.conn, img.cells, in.long_value)) != kAnswerOk)
    return r;
  if (long_answer && (r.status = tmnet_recv_slctkeys(in.conn, &r.slctkeys)) != kAnswerOk) return r;
  // Runs even when the client sends no drops, so those of an earlier show do not remain.
  if (in.empty_drops != nullptr) in.empty_drops();
  if (long_answer && (r.status = tmnet_recv_drops(in.conn, in.drops)) != kAnswerOk) return r;
  return r;
}

// Reads records by index until one is shorter than its head, which marks the end; list 0 gives no
// messages.
std::vector<TmnetListMsg> tmnet_list_messages(uint32_t list) {
  std::vector<TmnetListMsg> out;
  if (list == 0) return out;
  // One buffer, with room for the head and 65535 bytes of text, serves every record, so each text
  // is copied out before the next read.
  std::vector<uint8_t> rec(kLaListHead + 0xFFFF);
  for (size_t i = 0;; ++i) {
    const size_t n = la_list_rec(list, i, rec.data(), rec.size());
    if (n < kLaListHead) break;
    TmnetListMsg m;
    // These records are little-endian, while put_messages sends the same fields big-endian.
    m.key = get_le32(rec.data());
    m.severity = get_le16(rec.data() + 4);
    m.text.assign(reinterpret_cast<const char*>(rec.data()) + kLaListHead, n - kLaListHead);
    out.push_back(std::move(m));
  }
  return out;
}
