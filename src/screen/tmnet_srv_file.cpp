// Files between the server and its client (tmnet_srv.h): a local file sent
// in chunks, and one fetched from the client into a new file beside the
// target that replaces it only once the whole file came and the client
// confirmed it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "screen/internal/scrsvc.h"
#include "screen/internal/tmnet_conn.h"
#include "screen/internal/tmnet_log.h"
#include "screen/internal/tmnet_msg.h"
#include "screen/internal/tmnet_srv.h"
#include "screen/internal/tmnet_utf8.h"

namespace {

// The client's two-byte answer: true when it was read; *yes its flag.
bool recv_flag(tmnet_conn* conn, uint16_t type, bool* yes) {
  uint8_t b[2];
  if (!tmnet_recv_msg(conn, type, sizeof b, b)) return false;
  *yes = b[1] != 0;
  return true;
}

// The client's path in the caller's buffer: up to a zero byte, trailing
// blanks dropped.
std::string path_in(const char* client, size_t size) {
  size_t n = 0;
  while (n < size && client[n] != '\0') ++n;
  while (n > 0 && client[n - 1] == ' ') --n;
  return std::string(client, n);
}

// The path the client reports: kept up to the transfer buffer and to the
// caller's buffer (blank-filled), the rest read and dropped.
bool recv_path(tmnet_conn* conn, uint16_t type, char* client, size_t size) {
  uint32_t len = 0;
  if (!tmnet_srv_recv_u32(conn, type, &len)) return false;
  char b[kTmnetFileChunk];
  const uint32_t kept = std::min<uint32_t>(len, sizeof b);
  const int32_t n = kept == 0 ? 0 : tmnet_recv_utf8_msg(conn, type, int32_t(kept), b);
  if (n < 0) return false;
  if (!tmnet_srv_drop(conn, type, len - kept)) return false;
  std::memset(client, ' ', size);
  std::memcpy(client, b, std::min(size, size_t(n)));
  return true;
}

// A new file beside `target`, made with the mode a created file gets.
int open_beside(const std::string& target, std::string* made) {
  for (unsigned i = 0; i < 100; ++i) {
    *made = target + ".part" + std::to_string(getpid()) + "-" + std::to_string(i);
    const int fd = open(made->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

// The fetched chunks into fd, each read through the transfer buffer
// whatever length the client announces. False when the link failed; *ok
// false when a write failed (the rest is still read).
bool recv_chunks(tmnet_conn* conn, int fd, bool* ok) {
  uint32_t size = 0, n = 0;
  constexpr uint16_t t = TMNET_MSG_RECV_FILE;
  if (!tmnet_srv_recv_u32(conn, t, &size) || !tmnet_srv_recv_u32(conn, t, &n)) return false;
  char b[kTmnetFileChunk];
  while (n > 0) {
    for (uint32_t left = n; left > 0;) {
      const uint32_t k = std::min<uint32_t>(left, sizeof b);
      if (!tmnet_recv_msg(conn, t, k, b)) return false;
      if (*ok && !write_all(fd, b, k)) {
        tmnet_dbg_log(2, "srv_recv_file: dst file write failed: %s", std::strerror(errno));
        *ok = false;
      }
      left -= k;
    }
    if (!tmnet_srv_recv_u32(conn, t, &n)) return false;
  }
  return true;
}

}  // namespace

int tmnet_srv_send_file(const char* local, char* client, size_t size) {
  if (!tmnet_srv_check_feature(kTmnetFeatureSendFile)) return 0;
  tmnet_conn* conn = tmnet_conn_of(com->com_conn);
  if (conn == nullptr) return 0;
  tmnet_dbg_log(1, "srv_send_file: Send File function called");
  FILE* f = std::fopen(local, "rb");
  struct stat st = {};
  if (f == nullptr || fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > off_t(UINT32_MAX)) {
    if (f != nullptr) std::fclose(f);
    tmnet_dbg_log(1, "srv_send_file: src file open failed");
    return 0;
  }
  constexpr uint16_t t = TMNET_MSG_SEND_FILE;
  const std::string path = path_in(client, size);
  bool yes = false;
  if (!tmnet_send_msg(conn, t | TMNET_MSG_HEADER, 0, nullptr) || !tmnet_srv_send_u32(conn, t, uint32_t(st.st_size)) ||
      !tmnet_send_utf8_str_u32(conn, t, int32_t(path.size()), path.data()) || !recv_flag(conn, t, &yes)) {
    std::fclose(f);
    return 0;
  }
  if (!yes) {
    std::fclose(f);
    if (tmnet_srv_check_feature2(TMNET_FEATURE2_UTF8)) tmnet_srv_send_u32(conn, t, 0);
    return 0;
  }
  char b[kTmnetFileChunk];
  bool sent = true;
  for (size_t n; sent && (n = std::fread(b, 1, sizeof b, f)) > 0;)
    sent = tmnet_srv_send_u32(conn, t, uint32_t(n)) && tmnet_send_msg(conn, t, uint32_t(n), b);
  std::fclose(f);
  // The length 0 ends the file; a read error ends it early, and the size
  // announced tells the client it is short.
  if (!sent || !tmnet_srv_send_u32(conn, t, 0)) return 0;
  if (!recv_path(conn, t, client, size) || !recv_flag(conn, t, &yes)) return 0;
  return yes ? 1 : 0;
}

int tmnet_srv_recv_file(char* client, const char* local, size_t size) {
  if (!tmnet_srv_check_feature(kTmnetFeatureRecvFile)) return 0;
  tmnet_conn* conn = tmnet_conn_of(com->com_conn);
  if (conn == nullptr) return 0;
  tmnet_dbg_log(1, "srv_recv_file: Recv File function called");
  // A link that breaks midway comes back here, so the partial file goes;
  // the session's next read or write meets the broken link in turn.
  TmnetFailuresReturn failures_return;
  std::string part;
  const int fd = open_beside(local, &part);
  if (fd < 0) {
    tmnet_dbg_log(1, "srv_recv_file: dst file open failed");
    return 0;
  }
  constexpr uint16_t t = TMNET_MSG_RECV_FILE;
  const std::string path = path_in(client, size);
  // Every piece of the fetch, the client's first answer too, is of the
  // fetch's type.
  bool yes = false, written = true;
  bool done = tmnet_send_msg(conn, t | TMNET_MSG_HEADER, 0, nullptr) &&
              tmnet_send_utf8_str_u32(conn, t, int32_t(path.size()), path.data()) && recv_flag(conn, t, &yes) &&
              yes && recv_chunks(conn, fd, &written);
  if (close(fd) != 0) written = false;
  done = done && recv_path(conn, t, client, size) && recv_flag(conn, t, &yes) && yes && written;
  if (done && rename(part.c_str(), local) != 0) {
    tmnet_dbg_log(2, "srv_recv_file: %s not replaced: %s", local, std::strerror(errno));
    done = false;
  }
  if (!done) unlink(part.c_str());
  return done ? 1 : 0;
}
