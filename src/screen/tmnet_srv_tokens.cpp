// The values of a token group the client asks for while the server waits,
// and a data element's token values written to the protocol log
// (tmnet_srv.h).
#include <algorithm>
#include <cstring>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/codes.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "screen/internal/tmnet_log.h"
#include "screen/internal/tmnet_msg.h"
#include "screen/internal/scrsvc.h"
#include "screen/internal/tmnet_srv.h"
#include "screen/internal/tmnet_utf8.h"

int tmnet_srv_get_tokens(tmnet_conn* conn, uint32_t) {
  tmnet_dbg_log(1, "srv_get_tokens: started");
  uint8_t b[12];
  if (!tmnet_recv_msg(conn, TMNET_MSG_GET_TOKENS, sizeof b, b)) return 0;
  const uint32_t group = get_be32(b), start = get_be32(b + 4), max = get_be32(b + 8);
  // The total is the whole group's: a request from near its end announces
  // more than follow. Entries are made for what is announced, never for
  // what the client asks.
  // A group id beyond the 16-bit ids names no group.
  const uint32_t total = group <= 0xFFFF ? uint32_t(cv_get_token_list(uint16_t(group), 0, 0, nullptr, nullptr)) : 0;
  const uint32_t count = max != 0 && max < total ? max : total;
  tmnet_dbg_log(1, "srv_get_tokens: group=%u, start=%u, max=%u, token_count=%u", group, start, max, total);
  const uint16_t echo = tmnet_srv_check_feature2(TMNET_FEATURE2_UTF8) ? TMNET_MSG_GET_TOKENS | TMNET_MSG_HEADER
                                                                      : TMNET_MSG_GET_TOKENS;
  uint8_t n[8];
  put_be32(n, total);
  put_be32(n + 4, count);
  if (!tmnet_send_msg(conn, echo, sizeof b, b) || !tmnet_send_msg(conn, TMNET_MSG_RAW, sizeof n, n)) return 0;
  std::vector<uint8_t> list(size_t(count) * kTokRecLen);
  const int got = count == 0 ? 0 : cv_get_token_list(uint16_t(group), start, int(count), list.data(), nullptr);
  for (int i = 0; i < got; ++i) {
    const uint8_t* rec = list.data() + size_t(i) * kTokRecLen;
    const char* text = reinterpret_cast<const char*>(rec + tok_off::text);
    int32_t len = int32_t(kTokTextLen);
    while (len > 0 && text[len - 1] == ' ') --len;
    const int32_t wire = tmnet_get_utf8_len(text, len);
    uint8_t e[8];
    put_be32(e, get_le32(rec + tok_off::value));
    put_be16(e + 4, get_le16(rec + tok_off::group));
    put_be16(e + 6, uint16_t(wire));
    if (!tmnet_send_msg(conn, TMNET_MSG_GET_TOKENS, sizeof e, e) ||
        (wire > 0 && !tmnet_send_utf8_msg(conn, TMNET_MSG_RAW, len, text)))
      return 0;
  }
  tmnet_dbg_log(1, "srv_get_tokens: exit");
  return 1;
}

void tmnet_srv_get_token_list(const char* ap, const char* ver, const char* element) {
  // A system application's design files are those of version "00".
  const char* v = IS_ZUV_AP(ap) ? "00" : ver;
  uint8_t name[22];
  std::memset(name, ' ', sizeof name);
  const size_t n = std::min(std::strlen(element), sizeof name);
  std::memcpy(name, element, n);
  tmnet_dbg_log(1, "\n Read Tokens for: ap=%3.3s, ver=%2.2s, refnam=%*.*s", ap, v, int(n), int(n), element);
  std::vector<CvTokenItem> tokens;
  uint8_t stamps[16];
  if (!fm_token_source(reinterpret_cast<const uint8_t*>(ap), reinterpret_cast<const uint8_t*>(v), 1, name, &tokens,
                       stamps))
    return;
  for (const CvTokenItem& t : tokens) {
    const char* text = reinterpret_cast<const char*>(t.text);
    int len = int(kTokTextLen);
    while (len > 0 && text[len - 1] == ' ') --len;
    tmnet_dbg_log(1, "TOKEN %*.*s", len, len, text);
  }
}
