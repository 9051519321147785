// The session's start with a graphical client and its reconnection
// (tmnet_srv.h); the transcript is docs/formats/protocol-handshake.md.
#include "screen/internal/tmnet_srv.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "screen/internal/scrsvc.h"
#include "screen/internal/tmnet_conn.h"
#include "screen/internal/tmnet_img.h"
#include "screen/internal/tmnet_log.h"
#include "screen/internal/tmnet_msg.h"
#include "screen/internal/tmnet_pipes.h"
#include "screen/internal/tmnet_utf8.h"
#include "screen/internal/wm1.h"
#include "screen/internal/wm1_front.h"
#include "session/ls.h"
#include "session/sesproc.h"

namespace {

// Shared by the handshake and the feature checks below. It outlives a reconnection: agree_masks
// puts only the client's two masks back to their defaults, while the server's masks, forced values
// included, carry over into the next handshake.
TmnetHandshake g_hs;

// The paragraph character that keeps the server from offering 0x200000.
constexpr uint8_t kParagraph182 = 182;

// A mask forced by the environment, its base from its prefix (0x
// hexadecimal, a leading 0 octal, else decimal); false when unset or not
// a number.
bool forced_mask(const char* name, uint32_t* mask) {
  const char* v = std::getenv(name);
  // On every false return *mask keeps its old value, so the caller's default offer stands.
  if (v == nullptr || *v == '\0') return false;
  char* end = nullptr;
  const unsigned long long n = std::strtoull(v, &end, 0);
  // Trailing characters fail, so "12x" is refused. A number too large for strtoull comes back as
  // its maximum, and "-1" wraps to the same value, so the range test catches both. "0x10" gives 16
  // and "010" gives 8.
  if (*end != '\0' || n > 0xFFFFFFFFull) {
    tmnet_dbg_log(2, "srv_init:handshake %s is not a 32-bit number, ignored", name);
    return false;
  }
  *mask = uint32_t(n);
  return true;
}

// The reconnection data: the images' size as "=:R=%d:C=%d", and the
// client's answer, read and dropped.
bool handshake_reconnect(tmnet_conn* conn) {
  char text[80];
  const TmnetImages& img = tmnet_images();
  // With 24 rows and 80 columns the text is "=:R=24:C=80", 11 bytes; the closing zero is not
  // counted and not sent.
  const int n = std::snprintf(text, sizeof text, "=:R=%d:C=%d", int(img.rows), int(img.cols));
  const uint32_t len = n > 0 ? uint32_t(n) : 0;
  if (!tmnet_srv_send_u32(conn, TMNET_MSG_RECONNECT | TMNET_MSG_HEADER, len)) return false;
  if (len != 0 && !tmnet_send_msg(conn, TMNET_MSG_RECONNECT, len, text)) return false;
  uint32_t answer = 0;
  if (!tmnet_srv_recv_u32(conn, TMNET_MSG_RECONNECT, &answer)) return false;
  // The limit is checked before the read because the answer goes into a fixed buffer on the stack:
  // 1024 bytes are accepted, 1025 fail the handshake.
  if (answer > kTmnetReconnectAnswerMax) {
    tmnet_dbg_log(2, "srv_init: the client's reconnection answer of %u bytes is above %u", answer,
                  kTmnetReconnectAnswerMax);
    return false;
  }
  char dropped[kTmnetReconnectAnswerMax + 1];
  // The answer is read although nobody uses it; left in the stream, it would be taken for the
  // version reply that agree_masks reads next.
  return answer == 0 || tmnet_recv_msg(conn, TMNET_MSG_RECONNECT, answer, dropped) != 0;
}

// The masks' exchange, steps 7 to 15 of the start: false when the
// client's answers did not come.
bool agree_masks(tmnet_conn* conn) {
  // A client that comes back may be another program than the one before.
  g_hs.cli_feature_mask = TmnetHandshake{}.cli_feature_mask;
  g_hs.cli_feature2_mask = 0;
  uint8_t reply[2];
  // This answers the version sent at the top of tmnet_srv_init, but it is read only after the init
  // message has gone out. Just the second byte, the version, is used.
  if (!tmnet_recv_msg(conn, TMNET_MSG_REPLY | TMNET_MSG_HEADER, sizeof reply, reply)) return false;
  g_hs.remote_version = reply[1];
  tmnet_dbg_log(1, "srv_init:handshake local_version=%d, remote_version=%d", kTmnetLocalVersion,
                g_hs.remote_version);

  if (com->com_end_parag != kParagraph182) g_hs.srv_feature_mask |= kTmnetFeatureParagraph;
  tmnet_dbg_log(1, "srv_init:handshake default srv_feature_mask=%08x", g_hs.srv_feature_mask);
  if (forced_mask("KIVO_NET_FEATURE_MASK", &g_hs.srv_feature_mask)) {
    tmnet_dbg_log(1, "srv_init:handshake KIVO_NET_FEATURE_MASK forced srv_feature_mask=%08x", g_hs.srv_feature_mask);
    // The forced value replaces the whole mask, so the paragraph bit is taken out again whatever
    // com_end_parag says: a forced 0xFFFFFFFF is offered as 0xFFDFFFFF.
    g_hs.srv_feature_mask &= ~kTmnetFeatureParagraph;
    tmnet_dbg_log(1, "srv_init:handshake new server mask set to srv_feature_mask=%08x", g_hs.srv_feature_mask);
  }
  // A client below version 4 keeps the default mask 4, so at most that one bit is agreed. The
  // process id, the constants and the second mask are then all off.
  if (g_hs.remote_version >= 4) {
    tmnet_dbg_log(1, "srv_init:handshake Exchanging feature mask with client");
    if (!tmnet_srv_send_u32(conn, TMNET_MSG_FEATURE_EXCHANGE | TMNET_MSG_HEADER, g_hs.srv_feature_mask) ||
        !tmnet_srv_recv_u32(conn, TMNET_MSG_FEATURE_EXCHANGE, &g_hs.cli_feature_mask))
      return false;
  } else {
    tmnet_dbg_log(1, "srv_init:handshake Client too old to exchange feature mask");
  }
  g_hs.com_feature_mask = g_hs.srv_feature_mask & g_hs.cli_feature_mask;
  tmnet_dbg_log(1, "srv_init:handshake client cli_feature_mask=%08x", g_hs.cli_feature_mask);
  tmnet_dbg_log(1, "srv_init:handshake merged com_feature_mask=%08x", g_hs.com_feature_mask);

  if (forced_mask("KIVO_NET_FEATURE2_MASK", &g_hs.srv_feature2_mask)) {
    tmnet_dbg_log(1, "srv_init:handshake KIVO_NET_FEATURE2_MASK forced srv_feature_mask=%08x", g_hs.srv_feature_mask);
    // A forced 0xFF is offered as 0x7F.
    g_hs.srv_feature2_mask &= kTmnetFeature2Defined;
    tmnet_dbg_log(1, "srv_init:handshake new server mask set to srv_feature2_mask=%08x", g_hs.srv_feature2_mask);
  }
  // The agreed mask decides, not the offered one, so a forced first mask without the top bit also
  // turns the second exchange off.
  if ((g_hs.com_feature_mask & kTmnetFeatureMask2) != 0) {
    tmnet_dbg_log(1, "srv_init:handshake Exchanging feature2 mask with client");
    if (!tmnet_srv_send_u32(conn, TMNET_MSG_FEATURE2_EXCHANGE | TMNET_MSG_HEADER, g_hs.srv_feature2_mask) ||
        !tmnet_srv_recv_u32(conn, TMNET_MSG_FEATURE2_EXCHANGE, &g_hs.cli_feature2_mask))
      return false;
  } else {
    tmnet_dbg_log(1, "srv_init:handshake Client too old to exchange feature2 mask");
  }
  // Without the second exchange the client's mask is still the 0 set at the start, so nothing is
  // agreed here whatever the server offers.
  g_hs.com_feature2_mask = g_hs.srv_feature2_mask & g_hs.cli_feature2_mask;
  tmnet_dbg_log(1, "srv_init:handshake client cli_feature2_mask=%08x", g_hs.cli_feature2_mask);
  tmnet_dbg_log(1, "srv_init:handshake merged com_feature2_mask=%08x", g_hs.com_feature2_mask);

  // UTF-8 takes precedence when both bits are agreed; with neither, com_gui_front keeps the value
  // it had.
  if ((g_hs.com_feature2_mask & TMNET_FEATURE2_UTF8) != 0)
    com->com_gui_front = 3;
  else if ((g_hs.com_feature_mask & kTmnetFeatureProcessId) != 0)
    com->com_gui_front = 2;
  return true;
}

// The length goes as two big-endian bytes, unlike the four-byte lengths of the other exchanges:
// the text "4321" is sent as 0, 4 and then its four characters.
bool send_process_id(tmnet_conn* conn) {
  tmnet_dbg_log(1, "srv_init:pass process id");
  const std::string pid(os_info(11));
  uint8_t n[2];
  put_be16(n, uint16_t(pid.size()));
  return tmnet_send_msg(conn, TMNET_MSG_PROCESS_ID | TMNET_MSG_HEADER, sizeof n, n) &&
         tmnet_send_msg(conn, TMNET_MSG_PROCESS_ID, uint32_t(pid.size()), pid.data());
}

// Why the link to the client was lost for good; empty while it holds.
std::string g_link_lost;

// The client's link is lost for good: the session ends as failed, and
// says why on standard error now, where its log is. 0.
int link_lost(const std::string& why) {
  // The first reason is the one kept and printed; later ones reach only the debug log until
  // tmnet_handshake_reset clears it.
  if (g_link_lost.empty()) {
    g_link_lost = why;
    std::fprintf(stderr, "kivo: %s: the session ends\n", why.c_str());
    std::fflush(stderr);
  }
  tmnet_dbg_log(128, "tmnet_srv_reconnect - %s\n", why.c_str());
  return 0;
}

}  // namespace

TmnetHandshake& tmnet_handshake() { return g_hs; }
const std::string& tmnet_srv_link_lost() { return g_link_lost; }

// All the bits asked must be agreed: with 0x2 agreed, asking for 0x3 gives 0.
int tmnet_srv_check_feature(uint32_t bits) { return (g_hs.com_feature_mask & bits) == bits ? 1 : 0; }
int tmnet_srv_check_feature2(uint32_t bits) { return (g_hs.com_feature2_mask & bits) == bits ? 1 : 0; }

// The order of the sends and reads is the wire order and cannot be changed on this side alone. The
// first failure returns 0 and leaves g_hs as far as it was filled.
int tmnet_srv_init(uint8_t disable_optimize, bool first) {
  tmnet_utf8_reset();
  tmnet_set_role(TMNET_ROLE_ENGINE);
  if (first) tmnet_init();
  tmnet_srv_install_requests();
  tmnet_conn* conn = tmnet_conn_of(com->com_conn);
  if (conn == nullptr) return 0;
  tmnet_get_remote_host(conn, &com->com_trm_id);
  tmnet_dbg_log(1, "srv_init: Function Called");

  const uint8_t version[2] = {2, kTmnetLocalVersion};
  if (!tmnet_send_msg(conn, TMNET_MSG_REPLY, sizeof version, version)) return 0;
  if (!first && !handshake_reconnect(conn)) return 0;
  if (!tmnet_send_msg(conn, TMNET_MSG_INIT | TMNET_MSG_HEADER, 0, nullptr) ||
      !tmnet_send_msg(conn, TMNET_MSG_INIT, 1, &disable_optimize))
    return 0;
  if (!agree_masks(conn)) return 0;
  // This must follow agree_masks, since both the process id and the constants depend on the bits
  // agreed there.
  if ((g_hs.com_feature_mask & kTmnetFeatureProcessId) != 0 && !send_process_id(conn)) return 0;
  if (!tmnet_srv_constants_exch()) return 0;
  // Read after the constants exchange, which drops the previous client's "client." entries and
  // sets the new ones. Only the presence of the name counts, so a value of "0" turns it on too.
  g_hs.send_stack_list = std::getenv("client.pref.readServerStack") != nullptr ? 1 : 0;
  return 1;
}

int tmnet_srv_reconnect() {
  // The earlier monitor state is kept and put back once the pipes are open again, unless it came
  // back negative. When no client returns, the reconnection state stays.
  const int before = ls_monitorState(MON_RECONNECT, nullptr);
  tmnet_dbg_log(128, "tmnet_srv_reconnect - calling tmnet_restart_pipes\n");
  if (!tmnet_restart_pipes()) {
    tmnet_cleanup_pipes();
    const uint64_t minutes = tmnet_pipe_timeout_minutes();
    return link_lost("the client did not come back within " + std::to_string(minutes) +
                     (minutes == 1 ? " minute" : " minutes") + " (KIVO_PIPE_TIMEOUT)");
  }
  if (before >= 0) ls_monitorState(uint32_t(before), nullptr);
  tmnet_unread_clear();  // what the lost link held back goes with it
  tmnet_dbg_log(128, "tmnet_srv_reconnect - calling tmnet_srv_init\n");
  // Passing false for `first` skips tmnet_init and adds the exchange of the images' size.
  if (!tmnet_srv_init(0, false)) return link_lost("the client that came back failed the handshake");
  tmnet_dbg_log(128, "tmnet_srv_reconnect - calling tmnet_srv_trm_attach\n");
  if (!tmnet_img_attach(tmnet_conn_of(com->com_conn), nullptr))
    return link_lost("the client that came back could not take up the screen");
  tmnet_dbg_log(128, "tmnet_srv_reconnect - calling tmnet_srv_keymap\n");
  wm::wm_resend_keymaps();
  tmnet_img_forget_client();
  // The new client has received none of these menus, so the old checksums must not stand for it.
  for (uint32_t& c : g_hs.last_menu_cksum) c = 0;
  tmnet_dbg_log(128, "tmnet_srv_reconnect - success\n");
  return 1;
}

// The server's masks return to their defaults and a recorded link loss is forgotten. With no
// arguments nothing is agreed, so a check for any feature bit gives 0.
void tmnet_handshake_reset(uint32_t com_mask, uint32_t com_mask2) {
  g_hs = TmnetHandshake{};
  g_link_lost.clear();
  g_hs.com_feature_mask = com_mask;
  g_hs.com_feature2_mask = com_mask2;
}
