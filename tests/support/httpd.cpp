/*
 * Answers HTTP requests with bodies registered beforehand, one connection at a time. The
 * constructor is listening before it starts the thread, so a client can connect as soon as it
 * returns. On the thread, run accepts, answer wraps the socket in plain or TLS read and write
 * functions, and answer_on holds the HTTP exchange through them. The thread reads served_ without
 * a lock, so serve has to be called before requests arrive.
 */
#include "support/httpd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

bool send_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    // send may take only part of the data, hence the loop; MSG_NOSIGNAL turns a client that hung
    // up into an error return instead of a SIGPIPE that would end the test program.
    const ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

}  // namespace

LoopbackHttp::LoopbackHttp(const std::string& cert, const std::string& key) {
  if (!cert.empty()) {
    tls_ = SSL_CTX_new(TLS_server_method());
    if (tls_ == nullptr || SSL_CTX_use_certificate_chain_file(tls_, cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(tls_, key.c_str(), SSL_FILETYPE_PEM) != 1)
      throw std::runtime_error("loopback http server: bad certificate or key");
  }
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The port in a is still 0, so bind picks a free one and getsockname reads it back.
  if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(listen_fd_, 16) != 0 || getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
      pipe2(wake_, O_CLOEXEC) != 0)
    throw std::runtime_error("loopback http server: cannot listen");
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { run(); });
}

LoopbackHttp::~LoopbackHttp() {
  (void)!write(wake_[1], "x", 1);
  // The thread uses the descriptors and tls_ until it ends, so the join comes before they are
  // released. A response under way is finished first.
  thread_.join();
  close(listen_fd_);
  close(wake_[0]);
  close(wake_[1]);
  if (tls_ != nullptr) SSL_CTX_free(tls_);
}

void LoopbackHttp::serve(const std::string& path, const std::string& body, size_t piece, int pause_us) {
  served_[path] = Entry{body, piece, pause_us};
}

std::string LoopbackHttp::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void LoopbackHttp::run() {
  for (;;) {
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) continue;
    // Looked at before the listening socket, so that shutting down wins over a client still
    // waiting.
    if (p[1].revents != 0) return;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    answer(fd);
    close(fd);
  }
}

void LoopbackHttp::answer(int fd) {
  if (tls_ == nullptr) {
    answer_on([fd](char* b, size_t n) { return long(recv(fd, b, n, 0)); },
              [fd](const char* p, size_t n) { return send_all(fd, p, n); });
    return;
  }
  SSL* ssl = SSL_new(tls_);
  SSL_set_fd(ssl, fd);
  // A failed handshake gets no answer and does not count in requests().
  if (SSL_accept(ssl) == 1) {
    answer_on([ssl](char* b, size_t n) { return long(SSL_read(ssl, b, int(n))); },
              [ssl](const char* p, size_t n) { return SSL_write(ssl, p, int(n)) == int(n); });
    SSL_shutdown(ssl);
  }
  SSL_free(ssl);
}

void LoopbackHttp::answer_on(const std::function<long(char*, size_t)>& in,
                             const std::function<bool(const char*, size_t)>& out) {
  std::string req;
  char b[1024];
  // The headers may arrive in several reads; a client that closes before the blank line is dropped
  // uncounted.
  while (req.find("\r\n\r\n") == std::string::npos && req.size() < 65536) {
    const long r = in(b, sizeof b);
    if (r <= 0) return;
    req.append(b, size_t(r));
  }
  ++requests_;
  std::string path;
  // For "GET /a HTTP/1.0" the next space is at 6, giving the 2 characters "/a". Other methods
  // leave the path empty.
  if (req.compare(0, 4, "GET ") == 0) path = req.substr(4, req.find(' ', 4) - 4);
  auto it = served_.find(path);
  if (it == served_.end()) {
    const std::string nf = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    out(nf.data(), nf.size());
    return;
  }
  const Entry& e = it->second;
  const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                           std::to_string(e.body.size()) + "\r\nConnection: close\r\n\r\n";
  if (!out(head.data(), head.size())) return;
  // A body of 10 bytes with piece 4 goes out as 4, 4 and 2; piece 0 sends it whole.
  const size_t piece = e.piece > 0 ? e.piece : e.body.size();
  for (size_t at = 0; at < e.body.size(); at += piece) {
    if (!out(e.body.data() + at, std::min(piece, e.body.size() - at))) return;
    if (e.pause_us > 0) usleep(useconds_t(e.pause_us));
  }
}
