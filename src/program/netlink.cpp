// What the remote file server needs of the layers above the drivers: the
// protocol connection's message layer and the session's rights to a file
// (program_install hands both to the drivers).
#include "program/internal/netlink.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "dictionary/dictionary.h"
#include "drivers/drivers.h"
#include "filemgr/descriptors.h"
#include "foundation/foundation.h"
#include "foundation/system.h"
#include "screen/tmnet.h"
#include "screen/screen.h"

namespace {

int net_send(uint32_t conn, uint16_t type, uint32_t len, const void* buf) {
  tmnet_conn* c = tmnet_conn_of(conn);
  return c != nullptr && tmnet_send_msg(c, type, len, buf);
}

int net_recv(uint32_t conn, uint16_t type, uint32_t len, void* buf) {
  tmnet_conn* c = tmnet_conn_of(conn);
  return c != nullptr && tmnet_recv_msg(c, type, len, buf);
}

// The pieces in one write, each framed as net_send frames it: a header
// only where the piece asks for one, since bare messages get none unless
// headers are forced (then one send each, as the transport frames them).
int net_send_batch(uint32_t conn, const NetPiece* pieces, size_t count) {
  tmnet_conn* c = tmnet_conn_of(conn);
  if (c == nullptr) return 0;
  if (tmnet_packet_headers()) {
    for (size_t i = 0; i < count; ++i)
      if (!tmnet_send_msg(c, pieces[i].type, pieces[i].len, pieces[i].buf)) return 0;
    return 1;
  }
  std::vector<uint8_t> all;
  for (size_t i = 0; i < count; ++i) {
    const NetPiece& p = pieces[i];
    if (p.type & TMNET_MSG_HEADER) {
      uint8_t hdr[kTmnetHdrSize];
      tmnet_hdr_put(hdr, {p.len, uint8_t(p.type & kTmnetCodeMask)});
      all.insert(all.end(), hdr, hdr + kTmnetHdrSize);
    }
    const auto* b = static_cast<const uint8_t*>(p.buf);
    if (p.len > 0) all.insert(all.end(), b, b + p.len);
  }
  return tmnet_send_msg(c, TMNET_MSG_RAW, uint32_t(all.size()), all.data());
}

// A request header carries no payload; one that says otherwise ends the
// connection, since what follows it cannot be read in step.
int net_recv_request(uint32_t conn, uint8_t* code) {
  tmnet_conn* c = tmnet_conn_of(conn);
  uint32_t len = 0;
  if (c == nullptr || !tmnet_recv_msg(c, TMNET_MSG_ANY | TMNET_MSG_HEADER, 0, code, &len)) return 0;
  return len == 0 ? 1 : 0;
}

void net_end(uint32_t conn) {
  if (tmnet_conn_of(conn) == nullptr) return;
  tmnet_finish_ssl(conn);
  tmnet_shutdown(conn);
}

int net_login(const char* host, uint16_t port, const std::string& user, const std::string& password, uint32_t* conn,
              std::string* why) {
  const char* plain = std::getenv("KIVO_ALLOW_PLAIN");
  const int type = plain != nullptr && std::strcmp(plain, "1") == 0 ? TMNET_PLAIN_PREFERRED : TMNET_SSL_REQUIRED;
  TmnetLogin login;
  login.user = user;
  login.password = password;
  login.args = kTmnetLoginFileServer;
  uint8_t block[kTmnetLoginSize];
  if (!tmnet_login_encode(login, block)) {
    *why = "the user id or the password is longer than 20 characters";
    return 2;
  }
  int r = tmnet_cli_login(conn, host, port, type, block, why);
  explicit_bzero(block, sizeof block);
  return r;
}

// The password typed on the terminal, echo off; the window manager's
// terminal is given back meanwhile.
std::string net_prompt(const std::string& text) {
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return "";
  wm::tm_suspend();
  termios old{};
  std::string pw;
  if (tcgetattr(fd, &old) == 0 && write(fd, text.data(), text.size()) == ssize_t(text.size())) {
    termios quiet = old;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    tcsetattr(fd, TCSAFLUSH, &quiet);
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n' && c != '\r' && pw.size() < 64) pw += c;
    tcsetattr(fd, TCSAFLUSH, &old);
    if (write(fd, "\n", 1) != 1) pw.clear();
  }
  close(fd);
  wm::tm_resume();
  return pw;
}

bool part_ok(const char* s, size_t n) {
  // Blank parts are absent parts.
  for (size_t i = 0; i < n; ++i)
    if (s[i] != ' ') return ss_path_part_ok(s, n);
  return true;
}

bool is(const char* ap, const char* want) { return std::memcmp(ap, want, 3) == 0; }

}  // namespace

bool net_file_rights(const FDB& fdb, bool change, const char** why) {
  const PATH& p = fdb.fdb_path;
  if (!part_ok(p.path_ap, 3) || !part_ok(p.path_ver, 2) || !part_ok(p.path_nam, 8) || !part_ok(p.path_db, 3) ||
      !part_ok(p.path_src_ap, 3) || !part_ok(p.path_src_ver, 2) || p.path_type < PATH_TYPE_DATA ||
      p.path_type > PATH_TYPE_RESOURCE) {
    *why = "the file's name is not a plain name";
    return false;
  }
  const uint8_t* usr = os_user_record();
  const bool admin = usr != nullptr && usr[kDusrAdmin] == '1';
  if (is(p.path_ap, "0SA") || is(p.path_ap, "0AI") || is(p.path_ap, "0CD")) {
    if (change && !admin) *why = "a system-administration file is changed only by an administrator";
    return !change || admin;
  }
  if (is(p.path_ap, "0AD")) {
    char ap[4] = {}, ver[3] = {};
    std::memcpy(ap, p.path_src_ap, 3);
    std::memcpy(ver, p.path_src_ver, 2);
    if (change && !pi_allow_dsgn(ap, ver)) {
      *why = "the application's design may not be changed";
      return false;
    }
    return true;
  }
  if (p.path_ap[0] == '0') return true;  // the runtime's own files
  char db[4] = {}, ap[4] = {};
  std::memcpy(db, p.path_db, 3);
  std::memcpy(ap, p.path_ap, 3);
  if (admin) return true;
  const uint8_t* prof = usr != nullptr ? pi_get_dprof(usr + kDusrProfile, db, usr) : nullptr;
  if (prof == nullptr && com->com_acl_on != 1) return true;
  if (db[0] != ' ' && pi_get_ddbxap(db, ap) == nullptr) {
    *why = "the database does not serve the application";
    return false;
  }
  return true;
}

NetTransport netlink_transport() {
  return {net_send, net_recv, net_recv_request, tmnet_set_role, net_end, net_login, net_prompt, net_send_batch};
}
