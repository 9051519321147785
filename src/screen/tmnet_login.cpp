/*
 * Converts a login between its structure and a fixed-size block of NUL-ended text fields, and
 * carries that block and its answer over the message layer. The sending side encodes and then
 * sends the block in two pieces; the receiving side reads the same two pieces, decodes them and
 * answers with an acceptance or a refusal text. Encoding and decoding touch no connection, so a
 * block can be checked apart from its transfer. Both directions insist that each text ends inside
 * its field.
 */
#include "screen/internal/tmnet_login.h"

#include <openssl/crypto.h>

#include <cstring>
#include <vector>

#include "foundation/coding.h"
#include "screen/internal/tmnet_msg.h"

namespace {

// One byte is kept for the NUL, so a width of 8 takes at most 7 characters. A NUL inside the text
// is refused because decoding would cut the text there.
bool fits(const std::string& s, size_t width) {
  return s.size() < width && s.find('\0') == std::string::npos;
}

// The text of a field that ends with a NUL inside its width.
bool take(const uint8_t* p, size_t width, std::string* out) {
  // The search stops at the field's width, so a field without its NUL cannot run on into the next
  // one.
  const void* nul = std::memchr(p, 0, width);
  if (nul == nullptr) return false;
  out->assign(reinterpret_cast<const char*>(p), size_t(static_cast<const uint8_t*>(nul) - p));
  return true;
}

}  // namespace

// OPENSSL_cleanse is used because a plain memset just before the memory is freed may be optimized
// away. This also covers the temporary login in tmnet_login_decode.
TmnetLogin::~TmnetLogin() {
  if (!password.empty()) OPENSSL_cleanse(password.data(), password.size());
}

bool tmnet_login_encode(const TmnetLogin& login, uint8_t out[kTmnetLoginSize]) {
  if (!fits(login.user, kTmnetLoginFieldWidth) || !fits(login.password, kTmnetLoginFieldWidth) ||
      !fits(login.reconnect_id, kTmnetLoginReconnectWidth) || !fits(login.args, kTmnetLoginArgsWidth))
    return false;
  // The zero fill supplies the NUL after each text and keeps old buffer contents out of the
  // message.
  std::memset(out, 0, kTmnetLoginSize);
  std::memcpy(out + kTmnetLoginUser, login.user.data(), login.user.size());
  std::memcpy(out + kTmnetLoginPassword, login.password.data(), login.password.size());
  put_u8(out + kTmnetLoginRemap, login.remap ? 1 : 0);
  std::memcpy(out + kTmnetLoginArgs, login.args.data(), login.args.size());
  std::memcpy(out + kTmnetLoginReconnect, login.reconnect_id.data(), login.reconnect_id.size());
  put_u8(out + kTmnetLoginVersion, login.version);
  return true;
}

// Decodes into a temporary first, so a refused block leaves *login as it was. The reason in *why
// is a string literal that needs no freeing, and why may be null.
bool tmnet_login_decode(const uint8_t in[kTmnetLoginSize], TmnetLogin* login, const char** why) {
  TmnetLogin got;
  const char* fault = nullptr;
  const uint8_t version = get_u8(in + kTmnetLoginVersion);
  if (!take(in + kTmnetLoginUser, kTmnetLoginFieldWidth, &got.user) ||
      !take(in + kTmnetLoginPassword, kTmnetLoginFieldWidth, &got.password) ||
      !take(in + kTmnetLoginReconnect, kTmnetLoginReconnectWidth, &got.reconnect_id) ||
      !take(in + kTmnetLoginArgs, kTmnetLoginArgsWidth, &got.args))
    fault = "a LOGIN field without its end";
  else if (version < kTmnetLoginOldestVersion || version > kTmnetLoginProtocolVersion)
    fault = "a LOGIN of a protocol version this system does not serve";
  if (fault != nullptr) {
    if (why != nullptr) *why = fault;
    return false;
  }
  login->user = got.user;
  login->password = got.password;
  login->reconnect_id = got.reconnect_id;
  login->args = got.args;
  login->remap = get_u8(in + kTmnetLoginRemap) != 0;
  login->version = version;
  return true;
}

// The split must match tmnet_recv_login: with packet headers switched on, each piece travels
// behind a header of its own.
int tmnet_send_login(tmnet_conn* conn, const uint8_t block[kTmnetLoginSize]) {
  return tmnet_send_msg(conn, TMNET_MSG_LOGIN, kTmnetLoginFirstPiece, block) &&
                 tmnet_send_msg(conn, TMNET_MSG_LOGIN, kTmnetLoginSize - kTmnetLoginFirstPiece,
                                block + kTmnetLoginFirstPiece)
             ? 1
             : 0;
}

int tmnet_recv_login(tmnet_conn* conn, uint8_t block[kTmnetLoginSize]) {
  return tmnet_recv_msg(conn, TMNET_MSG_LOGIN, kTmnetLoginFirstPiece, block) &&
                 tmnet_recv_msg(conn, TMNET_MSG_LOGIN, kTmnetLoginSize - kTmnetLoginFirstPiece,
                                block + kTmnetLoginFirstPiece)
             ? 1
             : 0;
}

// The result says whether the answer was sent, not whether the login was accepted. A refusal is
// followed by a length and a text whose count includes the NUL.
int tmnet_send_login_answer(tmnet_conn* conn, bool accepted) {
  uint8_t reply[2] = {TMNET_MSG_REPLY, uint8_t(accepted ? 1 : 0)};
  if (!tmnet_send_msg(conn, TMNET_MSG_REPLY, 2, reply)) return 0;
  if (accepted) return 1;
  const uint32_t n = uint32_t(std::strlen(kTmnetLoginRefused)) + 1;
  uint8_t count[4];
  put_be32(count, n);
  return tmnet_send_msg(conn, TMNET_MSG_REPLY, 4, count) && tmnet_send_msg(conn, TMNET_MSG_REPLY, n, kTmnetLoginRefused)
             ? 1
             : 0;
}

// Returns 1 only for an acceptance. *why starts as the standard refusal, so a reason is there even
// when the refusal text cannot be read.
int tmnet_recv_login_answer(tmnet_conn* conn, std::string* why) {
  uint8_t reply[2];
  *why = kTmnetLoginRefused;
  if (!tmnet_recv_msg(conn, TMNET_MSG_REPLY, 2, reply)) {
    *why = "Failed to get login reply";
    return 0;
  }
  if (reply[1] == 1) {
    why->clear();
    return 1;
  }
  uint8_t count[4];
  if (!tmnet_recv_msg(conn, TMNET_MSG_REPLY, 4, count)) return 0;
  const uint32_t n = get_be32(count);
  // The length is checked before it sizes the buffer.
  if (n == 0 || n > kTmnetLoginTextMax) return 0;
  std::vector<char> text(n);
  if (!tmnet_recv_msg(conn, TMNET_MSG_REPLY, n, text.data())) return 0;
  // Stops at the NUL that was sent, or after n bytes if there is none.
  why->assign(text.data(), strnlen(text.data(), n));
  return 0;
}
