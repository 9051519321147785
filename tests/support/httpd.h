// A small HTTP/1.0 server on 127.0.0.1 and an ephemeral port, serving fixed
// bodies by path from a thread of its own: GET only, one request a
// connection, each answered with Content-Length. A body may be sent in
// pieces with a short pause after each, so a client meets data arriving
// late; a path not served answers 404. Given a certificate and its key
// (PEM files), it speaks HTTPS.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>

struct ssl_ctx_st;

class LoopbackHttp {
 public:
  LoopbackHttp(const std::string& cert = "", const std::string& key = "");
  ~LoopbackHttp();
  LoopbackHttp(const LoopbackHttp&) = delete;
  LoopbackHttp& operator=(const LoopbackHttp&) = delete;

  // Serves `body` at `path`; piece > 0 sends it in pieces of that many bytes
  // with a pause of pause_us microseconds after each.
  void serve(const std::string& path, const std::string& body, size_t piece = 0, int pause_us = 0);
  // "http://127.0.0.1:PORT" + path.
  std::string url(const std::string& path) const;
  int port() const { return port_; }
  int requests() const { return requests_.load(); }

 private:
  struct Entry {
    std::string body;
    size_t piece;
    int pause_us;
  };
  void run();
  void answer(int fd);
  // One request read through `in` and answered through `out`.
  void answer_on(const std::function<long(char*, size_t)>& in, const std::function<bool(const char*, size_t)>& out);

  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::map<std::string, Entry> served_;
  std::atomic<int> requests_{0};
  std::thread thread_;
  ssl_ctx_st* tls_ = nullptr;
};
