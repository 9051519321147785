// The streams of ILF code (rtstream.h).
//
// A URL stream's received bytes sit in one heap block read from an offset:
// the appender grows the block geometrically and slides the unread bytes
// down only when at least as many have been read, so a large download costs
// a constant number of copies per byte. Transfers move only inside an open
// or a read of a URL stream, all of them through the session's one multi
// handle, waiting with curl_multi_poll (no descriptor-set limit, and it
// waits on libcurl's own timers while a name is being resolved).
// libcurl is opened when the session first opens a URL stream (syslib.h).
#include "rtlib/internal/rtstream.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "foundation/system.h"
#include "rtlib/internal/rtpass.h"
#include "screen/tmnet.h"
#include "screen/tmnet_tools.h"
#include "rtlib/internal/rtstream_state.h"

using namespace rtstream_state;

namespace rtstream_state {

// One wait for socket activity, at most.
constexpr long kPollMs = 60000;


HandleTable<RtStream> g_streams("rt_stream");
std::vector<uint32_t> g_open;  // the live handles, for the reset
CURLM* g_multi = nullptr;

Curl* g_curl = nullptr;  // set by the first URL stream opened; every call below goes through it

RtStream* live(uint32_t h) { return h != 0 && g_streams.valid(h) ? g_streams.get(h) : nullptr; }

bool has_prefix_nocase(const std::string& name, const char* prefix) {
  const size_t n = std::strlen(prefix);
  if (name.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(name[i])) != prefix[i]) return false;
  return true;
}

bool url_scheme(const std::string& name) {
  size_t i = 0;
  while (i < name.size() && (std::isalnum(static_cast<unsigned char>(name[i])) || name[i] == '+' || name[i] == '-' ||
                             name[i] == '.'))
    ++i;
  return i > 0 && name.compare(i, 3, "://") == 0;
}

// ------------------------------------------------------------------ URLs

// Room for n more bytes after `end`: the unread bytes slide to the front
// once at least as many have been read, else the block doubles.
bool reserve(RtStream* s, size_t n) {
  if (s->off == s->end) s->off = s->end = 0;
  if (s->cap - s->end >= n) return true;
  if (s->off >= s->held() && s->cap - s->held() >= n) {
    std::memmove(s->buf, s->buf + s->off, s->held());
    s->end -= s->off;
    s->off = 0;
    return true;
  }
  size_t want = std::max({s->cap * 2, s->end + n, size_t(64) << 10});
  char* grown = static_cast<char*>(std::realloc(s->buf, want));
  if (grown == nullptr) return false;
  s->buf = grown;
  s->cap = want;
  return true;
}

// libcurl's write function: appends a piece, or pauses the transfer while
// the stream holds kUrlHold unread bytes. A failed allocation ends the
// transfer (0 taken) after what is held.
extern "C" size_t url_append(char* piece, size_t size, size_t nmemb, void* user) noexcept {
  RtStream* s = static_cast<RtStream*>(user);
  const size_t n = size * nmemb;
  if (s->held() >= kUrlHold) {
    s->paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  if (!reserve(s, n)) return 0;
  std::memcpy(s->buf + s->end, piece, n);
  s->end += n;
  return n;
}

// Moves every transfer of the session and marks the ended ones.
void pump() {
  int running = 0;
  while (g_curl->curl_multi_perform(g_multi, &running) == CURLM_CALL_MULTI_PERFORM) {
  }
  int left = 0;
  while (CURLMsg* m = g_curl->curl_multi_info_read(g_multi, &left)) {
    if (m->msg != CURLMSG_DONE) continue;
    RtStream* s = nullptr;
    g_curl->curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&s));
    if (s != nullptr) s->done = true;
  }
}

// One wait for activity (at most kPollMs), then the transfers move.
void wait_and_pump() {
  int fds = 0;
  g_curl->curl_multi_poll(g_multi, nullptr, 0, int(kPollMs), &fds);
  pump();
}

void resume_if_drained(RtStream* s) {
  if (s->paused && s->held() < kUrlHold && !s->done) {
    s->paused = false;
    g_curl->curl_easy_pause(s->easy, CURLPAUSE_CONT);
  }
}

void url_free(RtStream* s) {
  if (s->easy != nullptr) {
    g_curl->curl_multi_remove_handle(g_multi, s->easy);
    g_curl->curl_easy_cleanup(s->easy);
    s->easy = nullptr;
  }
  std::free(s->buf);
  s->buf = nullptr;
  s->cap = s->off = s->end = 0;
}

// Starts the transfer and waits for its first bytes or its end: a URL that
// ends without a byte fails.
bool url_open(RtStream* s, std::string url) {
  while (!url.empty() && url.back() == ' ') url.pop_back();
  if (!syslib_ready(g_curl)) return false;
  if (g_multi == nullptr) {
    g_curl->curl_global_init(CURL_GLOBAL_DEFAULT);
    g_multi = g_curl->curl_multi_init();
    if (g_multi == nullptr) return false;
  }
  s->easy = g_curl->curl_easy_init();
  if (s->easy == nullptr) return false;
  g_curl->curl_easy_setopt(s->easy, CURLOPT_URL, url.c_str());
  g_curl->curl_easy_setopt(s->easy, CURLOPT_PROTOCOLS_STR, "http,https");
  g_curl->curl_easy_setopt(s->easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  g_curl->curl_easy_setopt(s->easy, CURLOPT_SSL_VERIFYPEER, 1L);
  g_curl->curl_easy_setopt(s->easy, CURLOPT_SSL_VERIFYHOST, 2L);
  g_curl->curl_easy_setopt(s->easy, CURLOPT_NOSIGNAL, 1L);
  g_curl->curl_easy_setopt(s->easy, CURLOPT_VERBOSE, 0L);
  g_curl->curl_easy_setopt(s->easy, CURLOPT_WRITEFUNCTION, url_append);
  g_curl->curl_easy_setopt(s->easy, CURLOPT_WRITEDATA, s);
  g_curl->curl_easy_setopt(s->easy, CURLOPT_PRIVATE, s);
  if (g_curl->curl_multi_add_handle(g_multi, s->easy) != CURLM_OK) {
    g_curl->curl_easy_cleanup(s->easy);
    s->easy = nullptr;
    return false;
  }
  pump();
  while (s->held() == 0 && !s->done) wait_and_pump();
  if (s->held() == 0) {
    url_free(s);
    return false;
  }
  return true;
}

// A read of up to `want` bytes: the transfer moves until it has ended, the
// stream holds `want` bytes (a text read: a whole line) or it is paused.
int url_read(RtStream* s, char* out, size_t cap, int32_t* len) {
  const size_t want = s->binary ? cap : cap - 1;
  auto enough = [&] {
    if (s->held() >= want) return true;
    return !s->binary && s->held() > 0 && std::memchr(s->buf + s->off, '\n', s->held()) != nullptr;
  };
  resume_if_drained(s);
  while (!s->done && !s->paused && !enough()) wait_and_pump();
  if (s->held() == 0) return 0;
  size_t n = std::min(s->held(), want);
  if (!s->binary) {
    if (const void* nl = std::memchr(s->buf + s->off, '\n', n))
      n = size_t(static_cast<const char*>(nl) - (s->buf + s->off)) + 1;
  }
  std::memcpy(out, s->buf + s->off, n);
  if (!s->binary) out[n] = '\0';
  s->off += n;
  if (s->off == s->end) {
    std::free(s->buf);
    s->buf = nullptr;
    s->cap = s->off = s->end = 0;
  }
  resume_if_drained(s);
  *len = int32_t(n);
  return 1;
}

// ----------------------------------------------------------- data channel

FILE* channel_side(const char* mode) {
  if (com->com_sock_fd <= 0) return nullptr;
  const int fd = fcntl(com->com_sock_fd, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, mode);
  if (f == nullptr) close(fd);
  return f;
}

// ---------------------------------------------------------------- sockets
//
// A socket stream is a standard I/O stream over the protocol connection's
// transport (its TLS session, else its socket). A read gives what has
// arrived; a failure, or a peer silent past the read limit, reads as the
// end of the data and fails a write, and never ends the session.

uint32_t conn_of_cookie(void* cookie) { return uint32_t(reinterpret_cast<uintptr_t>(cookie)); }

ssize_t sock_read(void* cookie, char* buf, size_t size) {
  tmnet_conn* conn = tmnet_conn_of(conn_of_cookie(cookie));
  if (conn == nullptr) return -1;
  const int want = int(std::min<size_t>(size, INT_MAX));
  if (conn->ssl != nullptr) {
    const int n = tmnet_ssl_retry(conn->ssl, [&] { return SSL_read(conn->ssl, buf, want); }, tmnet_read_limit_ms());
    return n > 0 ? n : 0;
  }
  ssize_t n;
  while ((n = recv(conn->sock, buf, size_t(want), 0)) < 0 && errno == EINTR) {
  }
  return n;
}

ssize_t sock_write(void* cookie, const char* buf, size_t size) {
  tmnet_conn* conn = tmnet_conn_of(conn_of_cookie(cookie));
  if (conn == nullptr) return -1;
  size_t done = 0;
  while (done < size) {
    const int want = int(std::min<size_t>(size - done, INT_MAX));
    ssize_t n;
    if (conn->ssl != nullptr) {
      n = tmnet_without_sigpipe(
          [&] {
            return ssize_t(tmnet_ssl_retry(conn->ssl, [&] { return SSL_write(conn->ssl, buf + done, want); },
                                           tmnet_read_limit_ms()));
          });
    } else {
      n = send(conn->sock, buf + done, size_t(want), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
    }
    if (n <= 0) return done > 0 ? ssize_t(done) : -1;
    done += size_t(n);
  }
  return ssize_t(done);
}

int sock_close(void* cookie) {
  TmnetFailuresReturn hold;
  tmnet_without_sigpipe([&] { return ssize_t(tmnet_shutdown(conn_of_cookie(cookie))); });
  return 0;
}

// "sock:HOST:PORT": blanks cut, host and port split at the last colon, the
// port from 1 to 65535 in decimal. The connection takes the role of a
// network server for its negotiation and TLS, and prefers TLS (plain only
// where the transport's settings allow it).
bool sock_open(RtStream* s, const std::string& name) {
  std::string rest = name.substr(5);
  const size_t first = rest.find_first_not_of(' ');
  if (first == std::string::npos) return false;
  rest = rest.substr(first, rest.find_last_not_of(' ') - first + 1);
  const size_t colon = rest.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  const std::string host = rest.substr(0, colon);
  const std::string digits = rest.substr(colon + 1);
  if (digits.empty() || digits.size() > 5 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  const unsigned long port = std::strtoul(digits.c_str(), nullptr, 10);
  if (port < 1 || port > 65535) return false;
  const int role = tmnet_role();
  tmnet_set_role(TMNET_ROLE_NET_SERVER);
  uint32_t conn = 0;
  const char* e;
  {
    TmnetFailuresReturn hold;
    e = tmnet_cli_conn_to_host(&conn, host.c_str(), uint16_t(port), TMNET_SSL_PREFERRED);
  }
  tmnet_set_role(role);
  if (e != nullptr) return false;
  const cookie_io_functions_t io = {sock_read, sock_write, nullptr, sock_close};
  s->fp = fopencookie(reinterpret_cast<void*>(uintptr_t(conn)), "r+", io);
  if (s->fp == nullptr) {
    sock_close(reinterpret_cast<void*>(uintptr_t(conn)));
    return false;
  }
  return true;
}

// ----------------------------------------------------------------- opening

bool open_kind(RtStream* s, const std::string& name, const std::string& mode, RtStreamKind kind,
               const std::string& prefix) {
  switch (kind) {
    case kStreamPipe: {
      // popen takes only its own letters: the binary flag stays ours.
      std::string pmode;
      for (char c : mode)
        if (c == 'r' || c == 'w' || c == 'e') pmode += c;
      s->fp = popen(name.c_str() + 1, pmode.c_str());
      return s->fp != nullptr;
    }
    case kStreamUrl:
      return url_open(s, name);
    case kStreamSocket:
      return sock_open(s, name);
    case kStreamData:
      if (prefix != "dataout") s->rd = channel_side("r");
      if (prefix != "datain") s->wr = channel_side("w");
      if ((prefix != "dataout" && s->rd == nullptr) || (prefix != "datain" && s->wr == nullptr)) {
        if (s->rd != nullptr) fclose(s->rd);
        if (s->wr != nullptr) fclose(s->wr);
        return false;
      }
      s->fp = s->rd != nullptr ? s->rd : s->wr;
      return true;
    case kStreamStd:
      s->fp = prefix == "stdin" ? stdin : prefix == "stdout" ? stdout : stderr;
      return true;
    case kStreamFile:
      s->fp = std::fopen(name.c_str(), mode.c_str());
      return s->fp != nullptr;
  }
  return false;
}

// The side a read (or write) of a stream uses; null when it has none.
FILE* side(RtStream* s, bool write) {
  if (s->kind == kStreamData) {
    FILE* f = write ? s->wr : s->rd;
    if (f != nullptr) s->fp = f;
    return f;
  }
  return s->kind == kStreamUrl ? nullptr : s->fp;
}

// A text line of at most cap - 1 bytes and a zero; the bytes read.
size_t read_line(FILE* f, char* out, size_t cap) {
  size_t n = 0;
  while (n + 1 < cap) {
    const int c = getc(f);
    if (c == EOF) break;
    out[n++] = char(c);
    if (c == '\n') break;
  }
  out[n] = '\0';
  return n;
}

}  // namespace

RtStreamKind rt_stream_classify(const std::string& name, std::string* prefix) {
  prefix->clear();
  if (!name.empty() && name[0] == '|') return kStreamPipe;
  if (url_scheme(name)) return kStreamUrl;
  static const struct {
    const char* word;
    RtStreamKind kind;
  } kPrefixes[] = {{"sock", kStreamSocket},  {"datain", kStreamData}, {"dataout", kStreamData},
                   {"data", kStreamData},    {"stdin", kStreamStd},   {"stdout", kStreamStd},
                   {"stderr", kStreamStd}};
  for (const auto& p : kPrefixes) {
    if (has_prefix_nocase(name, (std::string(p.word) + ":").c_str())) {
      *prefix = p.word;
      return p.kind;
    }
  }
  return kStreamFile;
}

int rt_stream_open(const std::string& name, const std::string& mode, uint32_t* handle) {
  std::string prefix;
  const RtStreamKind kind = rt_stream_classify(name, &prefix);
  std::string m = mode;
  while (!m.empty() && m.back() == ' ') m.pop_back();
  RtStream* s = new RtStream;
  s->kind = kind;
  s->binary = m.find('b') != std::string::npos;
  if (!open_kind(s, name, m, kind, prefix)) {
    delete s;
    if (kind == kStreamUrl) *handle = 0;
    return 0;
  }
  *handle = g_streams.put(s);
  g_open.push_back(*handle);
  return 1;
}

int rt_stream_write(uint32_t handle, const char* text, size_t n) {
  RtStream* s = live(handle);
  if (s == nullptr || text == nullptr) return 0;
  FILE* f = side(s, true);
  if (f == nullptr) return 0;
  const size_t len = strnlen(text, n);
  const bool ok = std::fwrite(text, 1, len, f) == len;
  return std::fflush(f) == 0 && ok ? 1 : 0;
}

int rt_stream_write2(uint32_t handle, const char* buf, size_t n, int32_t* len) {
  RtStream* s = live(handle);
  if (s == nullptr || buf == nullptr) return 0;
  FILE* f = side(s, true);
  if (f == nullptr) return 0;
  if (s->binary) {
    const size_t put = std::fwrite(buf, 1, n, f);
    *len = int32_t(std::min<size_t>(put, INT32_MAX));
    return put > 0 ? 1 : 0;
  }
  const size_t text = strnlen(buf, n);
  const size_t put = std::fwrite(buf, 1, text, f);
  const bool ok = std::fflush(f) == 0 && put == text;
  *len = int32_t(std::min<size_t>(put, INT32_MAX));
  return ok ? 1 : 0;
}

int rt_stream_read(uint32_t handle, char* buf, size_t cap, int32_t* len) {
  RtStream* s = live(handle);
  if (s == nullptr || buf == nullptr || cap == 0) return 0;
  cap = std::min<size_t>(cap, INT32_MAX);
  // A text read needs room for a byte and its zero.
  if (!s->binary && cap < 2) return 0;
  if (s->kind == kStreamUrl) return url_read(s, buf, cap, len);
  FILE* f = side(s, false);
  if (f == nullptr) return 0;
  const size_t n = s->binary ? std::fread(buf, 1, cap, f) : read_line(f, buf, cap);
  if (n == 0) return 0;
  *len = int32_t(n);
  return 1;
}

int rt_stream_close(uint32_t handle) {
  RtStream* s = live(handle);
  if (s == nullptr) return 0;
  int rc = 1;
  switch (s->kind) {
    case kStreamFile:
    case kStreamSocket:
      rc = std::fclose(s->fp) == 0 ? 1 : 0;
      break;
    case kStreamPipe:
      rc = pclose(s->fp) == -1 ? 0 : 1;
      break;
    case kStreamUrl:
      url_free(s);
      break;
    case kStreamData:
      // Each side is a copy of the channel: closing it flushes what was
      // written and leaves the channel to the session.
      if (s->rd != nullptr) std::fclose(s->rd);
      if (s->wr != nullptr && std::fclose(s->wr) != 0) rc = 0;
      break;
    case kStreamStd:
      break;
  }
  g_streams.release(handle);
  g_open.erase(std::find(g_open.begin(), g_open.end(), handle));
  delete s;
  return rc;
}

FILE* rt_get_stream_file(uint32_t handle) {
  RtStream* s = live(handle);
  return s != nullptr && s->kind != kStreamUrl ? s->fp : nullptr;
}

size_t rt_stream_live() { return g_streams.live(); }

size_t rt_stream_block(uint32_t handle) {
  RtStream* s = live(handle);
  return s != nullptr ? s->cap : 0;
}

// ----------------------------------------------------------- the CALL forms

namespace rtstream_state {

// The handle word of entry i (a 4-byte binary field), or 0.
uint32_t handle_arg(const RtArgs& a, int i) { return a.size(i) >= 4 ? get_le32(a.data(i)) : 0; }

}  // namespace

namespace rtstream {

int RT_OPEN_STREAM(void* const* args, int count) {
  RtArgs a(args, count);
  if (a.n() < 3 || a.size(2) < 4 || a.data(0) == nullptr || a.data(1) == nullptr) return 0;
  const std::string name(a.chars(0), strnlen(a.chars(0), a.size(0)));
  const std::string mode(a.chars(1), strnlen(a.chars(1), a.size(1)));
  uint32_t h = get_le32(a.data(2));
  const int rc = rt_stream_open(name, mode, &h);
  put_le32(a.data(2), h);
  return rc;
}

int RT_WRITE_STREAM(void* const* args, int count) {
  RtArgs a(args, count);
  if (a.n() < 2) return 0;
  return rt_stream_write(handle_arg(a, 1), a.chars(0), a.size(0));
}

int RT_WRITE_STREAM2(void* const* args, int count) {
  RtArgs a(args, count);
  if (a.n() < 3 || a.size(1) < 4 || live(handle_arg(a, 2)) == nullptr) return 0;
  const int32_t want = int32_t(get_le32(a.data(1)));
  const size_t n = want < 0 ? 0 : std::min<size_t>(size_t(want), a.size(0));
  int32_t len = 0;
  const int rc = rt_stream_write2(handle_arg(a, 2), a.chars(0), n, &len);
  put_le32(a.data(1), uint32_t(len));
  return rc;
}

int RT_READ_STREAM(void* const* args, int count) {
  RtArgs a(args, count);
  if (a.n() < 3 || a.size(1) < 4) return 0;
  const int32_t want = int32_t(get_le32(a.data(1)));
  const size_t cap = want < 0 ? 0 : std::min<size_t>(size_t(want), a.size(0));
  int32_t len = 0;
  const int rc = rt_stream_read(handle_arg(a, 2), a.chars(0), cap, &len);
  if (rc != 0) put_le32(a.data(1), uint32_t(len));
  return rc;
}

int RT_CLOSE_STREAM(void* const* args, int count) {
  RtArgs a(args, count);
  if (a.n() < 1) return 0;
  return rt_stream_close(handle_arg(a, 0));
}

}  // namespace rtstream
