// The client's answer to a show (tmnet_answer.h).
#include "screen/internal/tmnet_answer.h"

#include <cstring>

#include "foundation/coding.h"
#include "screen/internal/scrsvc.h"
#include "screen/internal/tmnet_log.h"
#include "screen/internal/tmnet_msg.h"
#include "screen/internal/tmnet_rle.h"
#include "screen/internal/tmnet_utf8.h"

namespace {

// Gives kAnswerBroken so that a receiver can log and return in one statement.
int broken(const char* what, uint32_t value, uint32_t limit) {
  tmnet_dbg_log(2, "srv_show: protocol error: %s %u above %u", what, value, limit);
  return kAnswerBroken;
}

// A header of `code` and a 4-byte big-endian count.
bool recv_count(tmnet_conn* conn, uint16_t code, uint32_t* n) {
  uint8_t b[4];
  if (!tmnet_recv_msg(conn, TMNET_MSG_HEADER | code, 4, b)) return false;
  *n = get_be32(b);
  return true;
}

}  // namespace

// The answer is a 2-byte length under a SHOW header, then that many compressed bytes, which expand
// to one byte per cell in img.scr_tmp. `reconnect` brackets only the wait for the first message,
// the one that lasts as long as the operator takes.
int tmnet_recv_text_answer(tmnet_conn* conn, TmnetImages& img, bool utf8, TmnetTypedFn typed,
                           TmnetReconnectFn reconnect) {
  uint8_t lenb[2];
  if (reconnect != nullptr) reconnect(conn, true);
  const int first = tmnet_recv_msg(conn, TMNET_MSG_HEADER | TMNET_MSG_SHOW, 2, lenb);
  if (reconnect != nullptr) reconnect(conn, false);
  if (!first) return kAnswerLost;
  const uint32_t n = get_be16(lenb);
  // The receive buffer: the largest answer the images' size allows.
  static std::vector<uint8_t> buf;
  // For 24 rows and 80 columns this is (24 * 4 + 4) * 81 = 8100 bytes.
  const size_t cap = (size_t(img.rows) * 4 + 4) * (size_t(img.cols) + 1);
  if (n > cap) return broken("text answer length", n, uint32_t(cap));
  if (buf.size() < cap) buf.resize(cap);
  if (n > 0 && !tmnet_recv_msg(conn, TMNET_MSG_SHOW, n, buf.data())) return kAnswerLost;
  const int64_t got = tmnet_expand_record(buf.data(), img.scr_tmp.text, n, img.cells);
  // The record must cover the image exactly; a shorter one would leave cells of an earlier answer
  // in scr_tmp.
  if (got != int64_t(img.cells)) {
    tmnet_dbg_log(2, "srv_show: protocol error: text answer expands to %lld of %u cells", (long long)got,
                  img.cells);
    return kAnswerBroken;
  }
  // A UTF-8 answer stays in scr_tmp: it is neither merged into scr nor reported through `typed`.
  if (utf8) return kAnswerOk;
  for (uint32_t i = 0; i < img.cells; ++i) {
    const uint8_t ch = img.scr_tmp.text[i];
    // Zero marks a cell the operator left alone.
    if (ch == 0) continue;
    // Positions count from 1: cell 165 of an 80-column image is row 3, column 6. The call comes
    // before the store, so img.scr still holds the old character during it.
    if (typed != nullptr) typed({int32_t(i / uint32_t(img.cols)) + 1, int32_t(i % uint32_t(img.cols)) + 1}, ch);
    img.scr.text[i] = ch;
  }
  return kAnswerOk;
}

// Overwrites the request's words with the answer's, which are big-endian. The long block's 12 more
// bytes have room for the second cursor's row and column and the second key; with a short block
// those fields keep their values.
int tmnet_recv_block_answer(tmnet_conn* conn, wm::ShowRequest* req, bool long_block, int8_t* result,
                            uint32_t* answer_boxes) {
  uint8_t b[wm::kShowHeadSize];
  if (!tmnet_recv_msg(conn, TMNET_MSG_SHOW, long_block ? 56 : 44, b)) return kAnswerLost;
  using namespace wm::show_off;
  req->cur_row = int32_t(get_be32(b + cur_row));
  req->cur_col = int32_t(get_be32(b + cur_col));
  req->timeout = int32_t(get_be32(b + timeout));
  req->key = int32_t(get_be32(b + key));
  req->result_type = int32_t(get_be32(b + result_type));
  *answer_boxes = get_be32(b + box_count);
  tmnet_dbg_log(1, "srv_show: answer box count %u", *answer_boxes);
  if (long_block) {
    req->cur2_row = int32_t(get_be32(b + cur2_row));
    req->cur2_col = int32_t(get_be32(b + cur2_col));
    req->key2 = int32_t(get_be32(b + key2));
  }
  // The result follows the block as a message of its own and is signed: 0xFF becomes -1.
  uint8_t r = 0;
  if (!tmnet_recv_msg(conn, TMNET_MSG_SHOW, 1, &r)) return kAnswerLost;
  *result = int8_t(r);
  return kAnswerOk;
}

// Each entry is a 4-byte head, two single-byte numbers and a big-endian length, followed by its
// text. Entries are applied as they arrive, so a link lost later leaves the earlier ones applied.
int tmnet_recv_long_data(tmnet_conn* conn, uint32_t cells, TmnetLongFn apply) {
  uint32_t n = 0;
  if (!recv_count(conn, TMNET_MSG_LONG_DATA, &n)) return kAnswerLost;
  if (n > cells) return broken("long data count", n, cells);
  static std::vector<char> text(0xFFFF);  // the largest value a 2-byte length names
  for (uint32_t e = 0; e < n; ++e) {
    uint8_t h[4];
    if (!tmnet_recv_msg(conn, TMNET_MSG_RAW, 4, h)) return kAnswerLost;
    const uint16_t len = get_be16(h + 2);
    int32_t got = 0;
    // An empty text has no message to wait for. `got`, not `len`, is the length handed on, and the
    // buffer is reused for the next entry, so `apply` has to use the text during the call.
    if (len > 0 && (got = tmnet_recv_utf8_msg(conn, TMNET_MSG_RAW, len, text.data())) < 0) return kAnswerLost;
    if (apply != nullptr) apply({h[0], h[1]}, text.data(), size_t(got));
  }
  return kAnswerOk;
}

// Turns the wire's big-endian entries into fixed-length little-endian ones with blank-padded text.
// An empty list leaves *out empty, without even the end entry.
int tmnet_recv_slctkeys(tmnet_conn* conn, std::vector<uint8_t>* out) {
  out->clear();
  uint32_t n = 0;
  if (!recv_count(conn, TMNET_MSG_SLCTKEYS, &n)) return kAnswerLost;
  if (n > kSlctKeysCap) return broken("selected key count", n, kSlctKeysCap);
  for (uint32_t e = 0; e < n; ++e) {
    uint8_t h[14];
    if (!tmnet_recv_msg(conn, TMNET_MSG_RAW, 8, h) || !tmnet_recv_msg(conn, TMNET_MSG_RAW, 4, h + 8) ||
        !tmnet_recv_msg(conn, TMNET_MSG_RAW, 2, h + 12))
      return kAnswerLost;
    uint8_t entry[kWmSlctKeyLen];
    std::memset(entry, 0, kWmSlctKeyText);
    std::memset(entry + kWmSlctKeyText, ' ', kWmSlctKeyLen - kWmSlctKeyText);
    // The signed byte is sent last but stored first, widened with its sign: 0xFE is stored as FE
    // FF FF FF.
    put_le32(entry, uint32_t(int32_t(int8_t(h[12]))));
    put_le32(entry + 4, get_be32(h));
    put_le32(entry + 8, get_be32(h + 4));
    put_le32(entry + 12, get_be32(h + 8));
    const uint8_t len = h[13];
    if (len > 0 && !tmnet_recv_msg(conn, TMNET_MSG_RAW, len, entry + kWmSlctKeyText)) return kAnswerLost;
    out->insert(out->end(), entry, entry + kWmSlctKeyLen);
  }
  // The end entry has -1 in its first word, zeros in the rest of its head and a blank text.
  if (n > 0) {
    uint8_t end[kWmSlctKeyLen];
    std::memset(end, 0, kWmSlctKeyText);
    std::memset(end + kWmSlctKeyText, ' ', kWmSlctKeyLen - kWmSlctKeyText);
    put_le32(end, 0xFFFFFFFFu);
    out->insert(out->end(), end, end + kWmSlctKeyLen);
  }
  return kAnswerOk;
}

// The callbacks run while the data arrives: `info` once an entry's own fields are complete, then
// `prop` for its properties. When the link is lost, the entries already reported stay reported.
int tmnet_recv_drops(tmnet_conn* conn, const TmnetDropFns& fns) {
  uint32_t n = 0;
  if (!recv_count(conn, TMNET_MSG_DROPINFO, &n)) return kAnswerLost;
  if (n > kDropsCap) return broken("drop entry count", n, kDropsCap);
  for (uint32_t e = 0; e < n; ++e) {
    TmnetDrop drop;
    uint8_t w[12];
    if (!tmnet_recv_msg(conn, TMNET_MSG_RAW, 8, w) || !tmnet_recv_msg(conn, TMNET_MSG_RAW, 4, w + 8)) return kAnswerLost;
    drop.a = get_be32(w), drop.b = get_be32(w + 4), drop.c = get_be32(w + 8);
    drop.seq = e + 1;
    // This is the order in which the texts arrive; each is read with its own field's size as the
    // limit.
    char* texts[] = {drop.text512, drop.text256, drop.text16, drop.text64};
    const size_t sizes[] = {sizeof drop.text512, sizeof drop.text256, sizeof drop.text16, sizeof drop.text64};
    for (int t = 0; t < 4; ++t)
      if (tmnet_recv_str(conn, TMNET_MSG_DROPINFO, sizes[t], texts[t]) < 0) return kAnswerLost;
    uint8_t d[4];
    if (!tmnet_recv_msg(conn, TMNET_MSG_RAW, 4, d)) return kAnswerLost;
    drop.d = get_be32(d);
    if (fns.info != nullptr) fns.info(drop);
    uint8_t pc[2];
    if (!tmnet_recv_msg(conn, TMNET_MSG_RAW, 2, pc)) return kAnswerLost;
    // The count is 16 bits wide like k, so the loop ends even at 65535: k stops when it equals the
    // count.
    for (uint16_t k = 0, props = get_be16(pc); k < props; ++k) {
      TmnetDropProp prop;
      if (tmnet_recv_str(conn, TMNET_MSG_DROPINFO, sizeof prop.name, prop.name) < 0 ||
          tmnet_recv_str(conn, TMNET_MSG_DROPINFO, sizeof prop.value, prop.value) < 0)
        return kAnswerLost;
      if (fns.prop != nullptr) fns.prop(drop, prop);
    }
  }
  return kAnswerOk;
}
