// A small HTTP/1.0 server on 127.0.0.1 and an ephemeral port, serving fixed
// bodies by path from a thread of its own: GET only, one request a
// connection, each answered with Content-Length. A body may be sent in
// pieces with a short pause after each, so a client meets data arriving
// late; a path not served answers 404.
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <thread>

class LoopbackHttp {
 public:
  LoopbackHttp();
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

  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::map<std::string, Entry> served_;
  std::atomic<int> requests_{0};
  std::thread thread_;
};
