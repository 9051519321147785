#include "fakegui.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "screen/tmnet_conn.h"
#include "screen/tmnet_ssl.h"

namespace {

int connect_to(const std::string& host, uint16_t port, std::string* why) {
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0 || list == nullptr) {
    *why = "Unable to resolve host name";
    return -1;
  }
  int fd = socket(list->ai_family, list->ai_socktype | SOCK_CLOEXEC, list->ai_protocol);
  if (fd >= 0 && connect(fd, list->ai_addr, list->ai_addrlen) != 0) {
    *why = std::string("can't connect: ") + std::strerror(errno);
    close(fd);
    fd = -1;
  } else if (fd < 0) {
    *why = std::string("can't make a socket: ") + std::strerror(errno);
  }
  freeaddrinfo(list);
  return fd;
}

std::string hex(const std::string& s) {
  std::string out;
  char b[4];
  for (unsigned char c : s) {
    std::snprintf(b, sizeof b, "%02X", c);
    out += b;
  }
  return out;
}

bool send_all(tmnet_conn* conn, const std::string& s) {
  size_t at = 0;
  while (at < s.size()) {
    int n = conn->ssl != nullptr ? SSL_write(conn->ssl, s.data() + at, int(s.size() - at))
                                 : int(write(conn->sock, s.data() + at, s.size() - at));
    if (n <= 0) return false;
    at += size_t(n);
  }
  return true;
}

std::string read_back(tmnet_conn* conn, size_t expect) {
  std::string got;
  char buf[4096];
  while (expect == 0 || got.size() < expect) {
    size_t want = expect == 0 ? sizeof buf : std::min(sizeof buf, expect - got.size());
    int n = conn->ssl != nullptr ? SSL_read(conn->ssl, buf, int(want)) : int(read(conn->sock, buf, want));
    if (n <= 0) break;
    got.append(buf, size_t(n));
  }
  return got;
}

}  // namespace

FakeGuiResult fakegui_run(const FakeGuiOptions& opt) {
  FakeGuiResult r;
  std::string log;
  tmnet_set_role(TMNET_ROLE_UI_CLIENT);
  int sock = connect_to(opt.host, opt.port, &r.error);
  uint32_t h = 0;
  if (sock >= 0) {
    if (const char* e = tmnet_start_ssl(&h, sock, opt.ssl_type, opt.host.c_str())) {
      r.error = e;
      close(sock);
      sock = -1;
    }
  }
  tmnet_conn* conn = sock >= 0 ? tmnet_conn_of(h) : nullptr;
  if (conn != nullptr) log += std::string("transport ") + (conn->ssl ? "TLS" : "plain") + "\n";
  if (conn != nullptr && opt.to_broker) {
    uint8_t block[kTmnetLoginSize];
    bool made = true;
    if (opt.raw_login) {
      std::memset(block, 0, sizeof block);
      std::memcpy(block, opt.raw_login->data(), std::min(opt.raw_login->size(), sizeof block));
    } else {
      TmnetLogin login;
      login.user = opt.user;
      login.password = opt.password;
      login.reconnect_id = opt.reconnect_id;
      login.remap = opt.remap;
      made = tmnet_login_encode(login, block);
    }
    if (!made) {
      r.error = "a login field does not fit the LOGIN block";
    } else if (!tmnet_send_login(conn, block)) {
      r.error = "Send of Login Block Failed";
    } else {
      r.accepted = tmnet_recv_login_answer(conn, &r.refusal) == 1;
      log += r.accepted ? "login accepted\n" : "login refused: " + r.refusal + "\n";
      if (r.accepted) {
        const int agreed = tmnet_get_encryption(conn);
        tmnet_teardown_ssl(conn);
        if (const char* e = tmnet_restart_ssl(conn, agreed, opt.host.c_str())) r.error = e;
      }
    }
    OPENSSL_cleanse(block, sizeof block);
  }
  if (conn != nullptr && r.error.empty() && (r.accepted || !opt.to_broker)) {
    if (!opt.send.empty() && !send_all(conn, opt.send)) r.error = "the session's link broke";
    r.received = read_back(conn, opt.expect);
    log += "received " + std::to_string(r.received.size()) + ": " + hex(r.received) + "\n";
  }
  if (!r.error.empty()) log += "error: " + r.error + "\n";
  if (conn != nullptr) tmnet_shutdown(h);
  if (!opt.transcript.empty()) {
    if (FILE* f = std::fopen(opt.transcript.c_str(), "w")) {
      std::fputs(log.c_str(), f);
      std::fclose(f);
    }
  }
  return r;
}
