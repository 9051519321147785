// kivo_auditd: an audit logging service for tests.
//
//   kivo_auditd OUTPUT [PORT]
//
// Listens on 127.0.0.1 (PORT, or a free port when 0 or absent), prints the
// port on standard output as one line once it listens, and appends every
// framed message of every connection to OUTPUT as
//
//   "<connection> <length>\n" <the message bytes> "\n"
//
// Frames (docs/formats/audit.md) are a 4-byte big-endian length and the
// bytes. A connection that sends a length above 16 MiB, or stays silent in
// the middle of a frame for 10 seconds, is dropped. Runs until killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {
constexpr uint32_t kMaxFrame = 16u << 20;
constexpr time_t kStallSeconds = 10;

struct Conn {
  int fd;
  int id;
  std::string buf;
  time_t last;
};

// Writes the complete frames at the front of c.buf; false on a bad length.
bool drain(Conn& c, FILE* out) {
  for (;;) {
    if (c.buf.size() < 4) return true;
    const auto* p = reinterpret_cast<const unsigned char*>(c.buf.data());
    uint32_t len = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
    if (len > kMaxFrame) return false;
    if (c.buf.size() < 4 + size_t(len)) return true;
    std::fprintf(out, "%d %u\n", c.id, unsigned(len));
    std::fwrite(c.buf.data() + 4, 1, len, out);
    std::fputc('\n', out);
    std::fflush(out);
    c.buf.erase(0, 4 + size_t(len));
  }
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kivo_auditd OUTPUT [PORT]\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  FILE* out = std::fopen(argv[1], "ab");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  int ls = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(uint16_t(argc > 2 ? std::atoi(argv[2]) : 0));
  socklen_t alen = sizeof addr;
  if (bind(ls, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(ls, 16) != 0 ||
      getsockname(ls, reinterpret_cast<sockaddr*>(&addr), &alen) != 0) {
    std::perror("listen");
    return 1;
  }
  std::printf("%d\n", int(ntohs(addr.sin_port)));
  std::fflush(stdout);

  std::vector<Conn> conns;
  int next_id = 1;
  for (;;) {
    std::vector<pollfd> fds{{ls, POLLIN, 0}};
    for (const Conn& c : conns) fds.push_back({c.fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), 1000) < 0) continue;
    if (fds[0].revents & POLLIN) {
      int fd = accept4(ls, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) conns.push_back({fd, next_id++, {}, time(nullptr)});
    }
    time_t now = time(nullptr);
    for (size_t i = 1; i < fds.size(); ++i) {
      Conn& c = conns[i - 1];
      bool drop = false;
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
        char buf[65536];
        ssize_t n = read(c.fd, buf, sizeof buf);
        if (n <= 0) {
          drop = true;
        } else {
          c.buf.append(buf, size_t(n));
          c.last = now;
          drop = !drain(c, out);
        }
      } else if (!c.buf.empty() && now - c.last > kStallSeconds) {
        drop = true;
      }
      if (drop) {
        close(c.fd);
        c.fd = -1;
      }
    }
    std::erase_if(conns, [](const Conn& c) { return c.fd < 0; });
  }
}
