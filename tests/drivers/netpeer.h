// A scripted remote file client of either byte order over a socket: it
// writes the protocol's bytes itself (the blocks through netwire.h in its
// own order, the request headers by hand) and reads the server's replies
// exactly, so a test sees every byte that travels.
#pragma once

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "drivers/netwire.h"
#include "filemgr/descriptors.h"
#include "foundation/coding.h"

class NetPeer {
 public:
  // A reply that does not come within 20 seconds reads short, so a test
  // fails instead of waiting.
  NetPeer(int fd, NetOrder order) : fd_(fd), o_(order) {
    timeval tv{20, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }

  bool send(const std::vector<uint8_t>& b) { return send(b.data(), b.size()); }
  bool send(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    while (n > 0) {
      ssize_t w = ::send(fd_, b, n, MSG_NOSIGNAL);
      if (w <= 0) return false;
      b += w;
      n -= size_t(w);
    }
    return true;
  }
  std::vector<uint8_t> recv(size_t n) {
    std::vector<uint8_t> b(n);
    size_t got = 0;
    while (got < n) {
      ssize_t r = ::read(fd_, b.data() + got, n - got);
      if (r <= 0) {
        b.resize(got);
        return b;
      }
      got += size_t(r);
    }
    return b;
  }
  uint32_t recv32() {
    std::vector<uint8_t> b = recv(4);
    return b.size() == 4 ? wire_get32(b.data(), o_) : 0xDEADBEEF;
  }
  uint32_t recv_handle() {
    std::vector<uint8_t> b = recv(4);
    return b.size() == 4 ? get_le32(b.data()) : 0xDEADBEEF;
  }
  Netstat recv_netstat() {
    std::vector<uint8_t> b = recv(kNetstatSize);
    if (b.size() != kNetstatSize) return Netstat{0xDEADBEEF, 0, 0, 0, 0};
    return netstat_get(b.data(), o_);
  }

  // The start-up exchange after the version reply: the current probe form
  // (or the older one), the pause byte, the feature mask; then the trace
  // mask and option bits. The agreed features, or -1.
  int64_t start(bool current = true, uint8_t pause = 0, uint32_t mask = 0, uint32_t options = 0) {
    std::vector<uint8_t> v = recv(2);
    if (v.size() != 2 || v[0] != 4 || v[1] != 4) return -1;
    std::vector<uint8_t> b;
    if (current) add16(&b, 0);
    add16(&b, 1);
    add32(&b, kNetProbe4);
    b.push_back(pause);
    if (current) add32(&b, kNetFeatureShutdown);
    if (!send(b)) return -1;
    int64_t features = 0;
    if (current) features = recv32();
    b.clear();
    add32(&b, mask);
    add32(&b, options);
    if (!send(b)) return -1;
    return features;
  }

  bool header(uint8_t code) {
    uint8_t h[8] = {0, 0, 0, 0, code, 0, 0, 0};
    return send(h, 8);
  }
  bool request(uint8_t code, const Netarb& a, const std::vector<uint8_t>& data = {}) {
    uint8_t b[kNetarbSize];
    netarb_put(b, a, o_);
    return header(code) && send(b, sizeof b) && (data.empty() || send(data));
  }
  // MSG_OPEN or MSG_CREATE of a descriptor.
  bool open(uint8_t code, const FDB& f) {
    std::vector<uint8_t> d;
    net_desc_put(&d, f, o_);
    return header(code) && send(d);
  }
  // An open's reply: the handle (0 on failure) and the record-id length or
  // the status.
  uint32_t open_reply(uint32_t* second) {
    uint32_t h = recv_handle();
    if (h == 0) {
      *second = recv32();
    } else {
      std::vector<uint8_t> b = recv(2);
      *second = b.size() == 2 ? wire_get16(b.data(), o_) : 0xDEADBEEF;
    }
    return h;
  }

  void add16(std::vector<uint8_t>* b, uint16_t v) {
    uint8_t x[2];
    wire_put16(x, v, o_);
    b->insert(b->end(), x, x + 2);
  }
  void add32(std::vector<uint8_t>* b, uint32_t v) {
    uint8_t x[4];
    wire_put32(x, v, o_);
    b->insert(b->end(), x, x + 4);
  }
  NetOrder order() const { return o_; }

 private:
  int fd_;
  NetOrder o_;
};
