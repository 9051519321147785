// Streams of ILF code: files, pipes, URLs from a loopback HTTP server, the
// standard streams and the client data channel, through their handles.
#include <gtest/gtest.h>

#include <dirent.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/foundation.h"
#include "rtlib/internal/rtstream.h"
#include "rtlib/rtlib_testseam.h"
#include "support/child.h"
#include "support/httpd.h"
#include "support/tempdir.h"
#include "screen/tmnet.h"
#include "screen/tmnet_fixture.h"

namespace {

class RtStreamTest : public ::testing::Test {
 protected:
  void TearDown() override {
    rtstream_reset_for_tests();
    com->com_sock_fd = 0;
  }
};

// Every piece a stream gives to reads of L bytes, until the first 0.
std::vector<std::string> pieces(uint32_t h, size_t l, bool binary) {
  std::vector<std::string> out;
  std::string buf(l + 8, '#');
  int32_t len = -1;
  while (out.size() < 100000 && rt_stream_read(h, buf.data(), l, &len) == 1) {
    EXPECT_GE(len, 1);
    EXPECT_LE(size_t(len), binary ? l : l - 1);
    // Nothing is written past the L bytes of the field.
    EXPECT_EQ(buf.substr(l), std::string(8, '#'));
    if (!binary) {
      EXPECT_EQ(buf[size_t(len)], '\0');
    }
    out.push_back(buf.substr(0, size_t(len)));
  }
  return out;
}

// The pieces a text read of L must give: lines, each cut into parts of at
// most L - 1 bytes.
std::vector<std::string> stream_lines_of(const std::string& data, size_t l) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < data.size()) {
    size_t nl = data.find('\n', at);
    size_t end = nl == std::string::npos ? data.size() : nl + 1;
    size_t n = std::min(end - at, l - 1);
    out.push_back(data.substr(at, n));
    at += n;
  }
  return out;
}

std::vector<std::string> blocks_of(const std::string& data, size_t l) {
  std::vector<std::string> out;
  for (size_t at = 0; at < data.size(); at += l) out.push_back(data.substr(at, l));
  return out;
}

int open_fds() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n;
}

TEST_F(RtStreamTest, FilePipeAndUrlGiveTheSamePieces) {
  std::string data = "first line\nsecond\n\n" + std::string(200, 'x') + "\nthe last line has no newline";
  for (int i = 0; i < 50; ++i) data += "\nrow " + std::to_string(i * 7919);
  TempDir dir;
  write_file(dir.file("data"), data);
  LoopbackHttp http;
  http.serve("/data", data, 37, 200);
  struct Source {
    const char* what;
    std::string name;
  } sources[] = {
      {"file", dir.file("data")},
      {"pipe", "|cat " + dir.file("data")},
      // A URL from a field keeps its blank padding; it is cut.
      {"url", http.url("/data") + "   "},
  };
  for (const Source& src : sources) {
    for (size_t l : {2, 5, 80, 4096}) {
      for (bool binary : {false, true}) {
        SCOPED_TRACE(std::string(src.what) + " L=" + std::to_string(l) + (binary ? " binary" : " text"));
        uint32_t h = 0;
        ASSERT_EQ(rt_stream_open(src.name, binary ? "rb" : "r", &h), 1);
        EXPECT_EQ(pieces(h, l, binary), binary ? blocks_of(data, l) : stream_lines_of(data, l));
        EXPECT_EQ(rt_stream_close(h), 1);
      }
    }
    // A text read of L = 1 has no room for a byte: 0, not an empty line.
    uint32_t h = 0;
    ASSERT_EQ(rt_stream_open(src.name, "r", &h), 1);
    char one[4] = "abc";
    int32_t len = 77;
    EXPECT_EQ(rt_stream_read(h, one, 1, &len), 0) << src.what;
    EXPECT_EQ(len, 77);
    EXPECT_EQ(rt_stream_close(h), 1);
  }
}

TEST_F(RtStreamTest, NamesAreClassifiedByTheirBeginningOnly) {
  struct Case {
    const char* name;
    RtStreamKind kind;
    const char* prefix;
  } cases[] = {
      {"|x://y", kStreamPipe, ""},
      {"HTTP://host/x", kStreamUrl, ""},
      {"svn+ssh.v-1://h", kStreamUrl, ""},
      {"a/b://c", kStreamFile, ""},
      {"://x", kStreamFile, ""},
      {"xdata:", kStreamFile, ""},
      {"file data:x", kStreamFile, ""},
      {"Sock:host:1", kStreamSocket, "sock"},
      {"DataIn:", kStreamData, "datain"},
      {"DATAOUT:x", kStreamData, "dataout"},
      {"data:", kStreamData, "data"},
      {"StdIn:", kStreamStd, "stdin"},
      {"stdout:", kStreamStd, "stdout"},
      {"STDERR:", kStreamStd, "stderr"},
      {"stdin", kStreamFile, ""},
  };
  for (const Case& c : cases) {
    std::string prefix = "?";
    EXPECT_EQ(rt_stream_classify(c.name, &prefix), c.kind) << c.name;
    EXPECT_EQ(prefix, c.prefix) << c.name;
  }
}

TEST_F(RtStreamTest, FailedOpensAndDeadHandles) {
  TempDir dir;
  write_file(dir.file("f"), "secret\n");
  LoopbackHttp http;
  http.serve("/empty", "");
  struct Case {
    std::string name;
    uint32_t after;  // the handle word after the failed open
  } cases[] = {
      {dir.file("missing/x"), 0x1234},
      {"sock:", 0x1234},
      // Only http and https: file and ftp URLs are refused.
      {"File://" + dir.file("f"), 0},
      {"ftp://127.0.0.1:" + std::to_string(http.port()) + "/x", 0},
      // A URL that ends without a byte fails at open.
      {http.url("/empty"), 0},
      {"http://127.0.0.1:1/nothing-listens", 0},
      // No data channel in this session.
      {"data:", 0x1234},
  };
  for (const Case& c : cases) {
    uint32_t h = 0x1234;
    EXPECT_EQ(rt_stream_open(c.name, "r", &h), 0) << c.name;
    EXPECT_EQ(h, c.after) << c.name;
  }
  EXPECT_EQ(rt_stream_live(), 0u);

  uint32_t h = 0;
  ASSERT_EQ(rt_stream_open(dir.file("f"), "r", &h), 1);
  ASSERT_EQ(rt_stream_close(h), 1);
  char buf[16];
  int32_t len = 5;
  // A closed handle, a forged one and 0 name no stream: 0, no fault.
  for (uint32_t dead : {h, h ^ 0x00F00000u, 0xFFFFFFFFu, 0u}) {
    EXPECT_EQ(rt_stream_read(dead, buf, sizeof buf, &len), 0);
    EXPECT_EQ(rt_stream_write(dead, "x", 1), 0);
    EXPECT_EQ(rt_stream_write2(dead, "x", 1, &len), 0);
    EXPECT_EQ(rt_stream_close(dead), 0);
    EXPECT_EQ(rt_get_stream_file(dead), nullptr);
  }
  EXPECT_EQ(len, 5);
}

TEST_F(RtStreamTest, HttpsToACertificateNobodyTrustsFails) {
  TempDir dir;
  ChildResult made = run_child({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                "ec_paramgen_curve:P-256", "-nodes", "-days", "2", "-subj", "/CN=localhost",
                                "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout",
                                dir.file("untrusted.key"), "-out", dir.file("untrusted.crt")});
  ASSERT_EQ(made.status, 0) << made.err;
  LoopbackHttp https(dir.file("untrusted.crt"), dir.file("untrusted.key"));
  https.serve("/x", "secret data\n");
  uint32_t h = 0x1234;
  EXPECT_EQ(rt_stream_open("https://127.0.0.1:" + std::to_string(https.port()) + "/x", "r", &h), 0);
  EXPECT_EQ(h, 0u);
  // The handshake failed: no request reached the server.
  EXPECT_EQ(https.requests(), 0);
}

TEST_F(RtStreamTest, WritesThroughFilesAndPipes) {
  TempDir dir;
  uint32_t f = 0, p = 0, b = 0;
  ASSERT_EQ(rt_stream_open(dir.file("out"), "w", &f), 1);
  ASSERT_EQ(rt_stream_open("|cat > " + dir.file("piped"), "w", &p), 1);
  ASSERT_EQ(rt_stream_open(dir.file("bin"), "wb", &b), 1);
  EXPECT_NE(rt_get_stream_file(f), nullptr);
  // A text write stops at the zero; a text write2 too, and gives its count.
  const char text[] = "line one\n\0hidden";
  int32_t len = 0;
  for (uint32_t h : {f, p}) {
    EXPECT_EQ(rt_stream_write(h, text, sizeof text), 1);
    EXPECT_EQ(rt_stream_write2(h, text, sizeof text, &len), 1);
    EXPECT_EQ(len, 9);
  }
  // A binary write2 writes its L bytes, zeros included.
  EXPECT_EQ(rt_stream_write2(b, text, sizeof text, &len), 1);
  EXPECT_EQ(len, int32_t(sizeof text));
  EXPECT_EQ(rt_stream_write2(b, text, 0, &len), 0);
  for (uint32_t h : {f, p, b}) EXPECT_EQ(rt_stream_close(h), 1);
  EXPECT_EQ(read_file(dir.file("out")), "line one\nline one\n");
  EXPECT_EQ(read_file(dir.file("piped")), "line one\nline one\n");
  EXPECT_EQ(read_file(dir.file("bin")), std::string(text, sizeof text));
  // A URL stream has no standard stream and takes no writes.
  LoopbackHttp http;
  http.serve("/x", "abc");
  uint32_t u = 0;
  ASSERT_EQ(rt_stream_open(http.url("/x"), "r", &u), 1);
  EXPECT_EQ(rt_get_stream_file(u), nullptr);
  EXPECT_EQ(rt_stream_write(u, "x", 1), 0);
}

TEST_F(RtStreamTest, UrlStreamsShareTheSessionAndEndWithWhatArrived) {
  std::string a, b;
  for (int i = 0; i < 3000; ++i) a += "a" + std::to_string(i) + "\n";
  for (int i = 0; i < 2000; ++i) b += "b" + std::to_string(i * 3) + "\n";
  LoopbackHttp http;
  http.serve("/a", a, 4000, 100);
  http.serve("/b", b, 1000, 100);
  uint32_t ha = 0, hb = 0;
  ASSERT_EQ(rt_stream_open(http.url("/a"), "rb", &ha), 1);
  ASSERT_EQ(rt_stream_open(http.url("/b"), "r", &hb), 1);
  // Reads alternate; each stream gives its own bytes in order.
  std::string got_a, got_b;
  std::string buf(1 << 20, '\0');
  int32_t len = 0;
  bool more_a = true, more_b = true;
  while (more_a || more_b) {
    if (more_a && (more_a = rt_stream_read(ha, buf.data(), 700, &len) == 1)) got_a.append(buf.data(), size_t(len));
    if (more_b && (more_b = rt_stream_read(hb, buf.data(), 80, &len) == 1)) got_b.append(buf.data(), size_t(len));
  }
  EXPECT_EQ(got_a, a);
  EXPECT_EQ(got_b, b);
  // A binary read of more than will arrive gives what arrived.
  uint32_t h = 0;
  ASSERT_EQ(rt_stream_open(http.url("/b"), "rb", &h), 1);
  ASSERT_EQ(rt_stream_read(h, buf.data(), buf.size(), &len), 1);
  EXPECT_EQ(std::string(buf.data(), size_t(len)), b);
  EXPECT_EQ(rt_stream_read(h, buf.data(), buf.size(), &len), 0);
  EXPECT_EQ(rt_stream_close(h), 1);
}

TEST_F(RtStreamTest, DataChannelSidesAreCopiesFlushedAtClose) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  com->com_sock_fd = sv[0];
  const int before = open_fds();
  for (int i = 0; i < 100; ++i) {
    uint32_t h = 0;
    ASSERT_EQ(rt_stream_open(i % 2 ? "data:" : "DataOut:", "wb", &h), 1);
    ASSERT_EQ(rt_stream_close(h), 1);
  }
  EXPECT_EQ(open_fds(), before);

  // Binary writes are not flushed: the close delivers them.
  uint32_t h = 0;
  ASSERT_EQ(rt_stream_open("data:", "wb", &h), 1);
  int32_t len = 0;
  EXPECT_EQ(rt_stream_write2(h, "ping\0pong", 9, &len), 1);
  EXPECT_EQ(rt_stream_close(h), 1);
  char got[16] = {};
  ASSERT_EQ(read(sv[1], got, sizeof got), 9);
  EXPECT_EQ(std::string(got, 9), std::string("ping\0pong", 9));

  // The channel stays the session's: a later open reads from it.
  ASSERT_EQ(write(sv[1], "hello\nworld\n", 12), 12);
  ASSERT_EQ(rt_stream_open("DataIn:", "r", &h), 1);
  char line[32];
  ASSERT_EQ(rt_stream_read(h, line, sizeof line, &len), 1);
  EXPECT_EQ(std::string(line, size_t(len)), "hello\n");
  // A read-only stream takes no write, a write-only one gives no read.
  EXPECT_EQ(rt_stream_write(h, "x", 1), 0);
  EXPECT_EQ(rt_stream_close(h), 1);
  ASSERT_EQ(rt_stream_open("dataout:", "r", &h), 1);
  EXPECT_EQ(rt_stream_read(h, line, sizeof line, &len), 0);
  EXPECT_EQ(rt_stream_close(h), 1);
  EXPECT_EQ(open_fds(), before);
  close(sv[0]);
  close(sv[1]);
}

TEST_F(RtStreamTest, StandardStreamsStayOpen) {
  uint32_t h = 0;
  ASSERT_EQ(rt_stream_open("StdErr:", "w", &h), 1);
  EXPECT_EQ(rt_get_stream_file(h), stderr);
  EXPECT_EQ(rt_stream_close(h), 1);
  EXPECT_NE(fileno(stderr), -1);
  ASSERT_EQ(rt_stream_open("STDIN:", "r", &h), 1);
  EXPECT_EQ(rt_get_stream_file(h), stdin);
  EXPECT_EQ(rt_stream_close(h), 1);
}


// A download larger than a stream may hold waits, paused, for its reads:
// a binary read of more than the whole body gives what the stream held
// when it paused, never the whole body, and reads that drain it let the
// rest come, every byte in order.
TEST_F(RtStreamTest, AStreamHoldingItsLimitPausesUntilReadsDrainIt) {
  // Blocks of 4 KiB that differ from their neighbours, so a byte out of
  // place shows.
  std::string body;
  body.reserve(kUrlHold + (size_t(8) << 20));
  for (size_t b = 0; body.size() < kUrlHold + (size_t(8) << 20); ++b) body.append(4096, char('a' + b % 26));
  // Two servers: each answers one connection at a time.
  LoopbackHttp http, other;
  http.serve("/big", body);
  other.serve("/small", "small\n", 1, 2000);
  // The streams end before their servers, whose threads wait on them.
  struct Closer {
    ~Closer() { rtstream_reset_for_tests(); }
  } closer;
  uint32_t big = 0, small = 0;
  ASSERT_EQ(rt_stream_open(http.url("/big"), "rb", &big), 1);
  // Opening the other stream moves the first one's transfer too.
  ASSERT_EQ(rt_stream_open(other.url("/small"), "r", &small), 1);
  std::string buf(body.size() + 1, '\0');
  int32_t len = 0;
  // More than libcurl hands over at once, less than the body's excess.
  const size_t piece = size_t(1) << 20;
  // What the stream's memory may reach: the block doubles as it fills, so
  // it stays below twice what the stream holds at its most.
  const size_t most = 2 * (kUrlHold + piece);
  ASSERT_EQ(rt_stream_read(big, buf.data(), buf.size(), &len), 1);
  EXPECT_GE(size_t(len), kUrlHold);
  EXPECT_LT(size_t(len), kUrlHold + piece);
  std::string got(buf.data(), size_t(len));
  // The other stream, arriving a byte at a time, reads to its end; the
  // waits move the first stream's transfer too, which pauses again at its
  // limit instead of taking the rest of its body into memory.
  ASSERT_EQ(rt_stream_read(small, buf.data(), 80, &len), 1);
  EXPECT_EQ(std::string(buf.data(), size_t(len)), "small\n");
  EXPECT_EQ(rt_stream_read(small, buf.data(), 80, &len), 0);
  EXPECT_LT(rt_stream_block(big), most);
  while (rt_stream_read(big, buf.data(), buf.size(), &len) == 1) {
    EXPECT_LT(size_t(len), kUrlHold + piece);
    EXPECT_LT(rt_stream_block(big), most);
    got.append(buf.data(), size_t(len));
    ASSERT_LE(got.size(), body.size());
  }
  EXPECT_TRUE(got == body) << got.size() << " of " << body.size() << " bytes";
}

// ---------------------------------------------------------------- sockets
//
// "sock:HOST:PORT" through the protocol connection's transport, against a
// loopback peer in a child process that takes the negotiation's server side
// and TLS's client side.


// The peer's side of one connection: lines in and out over TLS or plain.
struct PeerIo {
  int fd;
  SSL* ssl;
  bool put(const std::string& s) {
    return ssl ? SSL_write(ssl, s.data(), int(s.size())) == int(s.size())
               : write(fd, s.data(), s.size()) == ssize_t(s.size());
  }
  std::string line() {
    std::string out;
    char c;
    while ((ssl ? SSL_read(ssl, &c, 1) : read(fd, &c, 1)) == 1) {
      out += c;
      if (c == '\n') break;
    }
    return out;
  }
};

// Accepts one connection, answers the transport request {4, letter} with
// `answer` ('R' followed by a counted reason), and unless it refused runs
// `talk` over TLS's client side ('S', trusting the tests' server
// certificate) or plain ('P'). What the peer saw comes back as its text.
std::string peer(int lsn, char answer, const std::function<std::string(PeerIo&)>& talk) {
  const int fd = accept(lsn, nullptr, nullptr);
  if (fd < 0) return "no connection";
  uint8_t ask[2] = {};
  if (read(fd, ask, 2) != 2) return "no request";
  std::string said = std::string("asked ") + char(ask[1]) + ";";
  const uint8_t reply[2] = {4, uint8_t(answer)};
  if (write(fd, reply, 2) != 2) return said + "no reply";
  if (answer == 'R') {
    const char reason[] = "\0\0\0\x0Cnot wanted!";
    (void)!write(fd, reason, 4 + 12);
    close(fd);
    return said;
  }
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  if (answer == 'S') {
    ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_load_verify_locations(ctx, (tmnet_creds() + "/server.crt").c_str(), nullptr);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    SSL_set1_host(ssl, "127.0.0.1");
    if (SSL_connect(ssl) != 1) return said + "handshake failed";
    said += "tls;";
  }
  PeerIo io{fd, ssl};
  said += talk(io);
  // Gone without a word: no close_notify, a plain close.
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  close(fd);
  return said;
}

std::string sock_name(const TmnetListener& l) { return "sock: 127.0.0.1:" + std::to_string(l.port) + "  "; }

class RtSockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmnet_reset_all();
    setenv("KIVO_SSL_DIR", tmnet_ssl_dir(dir_.path()).c_str(), 1);
    unsetenv("KIVO_ALLOW_PLAIN");
  }
  void TearDown() override {
    rtstream_reset_for_tests();
    tmnet_reset_all();
    unsetenv("KIVO_SSL_DIR");
    unsetenv("KIVO_ALLOW_PLAIN");
  }
  TempDir dir_;
};


TEST_F(RtSockTest, ALineEachWayOverTlsAndThePeerLeavingMidRead) {
  TmnetListener lsn;
  ASSERT_GT(lsn.port, 0);
  const int before = open_fds();
  OtherEnd other([&] {
    return peer(lsn.fd, 'S', [](PeerIo& io) {
      io.put("hello from the peer\n");
      std::string got = io.line();
      // A part of a line, then the peer leaves while the stream reads on.
      io.put("half a li");
      return got;
    });
  });
  tmnet_set_role(TMNET_ROLE_ENGINE);
  uint32_t h = 0;
  ASSERT_EQ(rt_stream_open(sock_name(lsn), "r+", &h), 1);
  // The session's role is put back after the connection was made.
  EXPECT_EQ(tmnet_role(), TMNET_ROLE_ENGINE);
  char buf[64];
  int32_t len = 0;
  ASSERT_EQ(rt_stream_read(h, buf, sizeof buf, &len), 1);
  EXPECT_EQ(std::string(buf, size_t(len)), "hello from the peer\n");
  EXPECT_EQ(rt_stream_write(h, "hello from kivo\n", 64), 1);
  ASSERT_EQ(rt_stream_read(h, buf, sizeof buf, &len), 1);
  EXPECT_EQ(std::string(buf, size_t(len)), "half a li");
  // The peer is gone: the end of the data, and the session goes on.
  EXPECT_EQ(rt_stream_read(h, buf, sizeof buf, &len), 0);
  EXPECT_EQ(rt_stream_read(h, buf, sizeof buf, &len), 0);
  EXPECT_EQ(other.wait(), "asked s;tls;hello from kivo\n");
  EXPECT_EQ(rt_stream_close(h), 1);
  EXPECT_EQ(rt_stream_live(), 0u);
  // Neither the socket nor anything of the connection is left.
  EXPECT_EQ(open_fds(), before);
}

TEST_F(RtSockTest, BinaryWritesReachThePeerAtClose) {
  TmnetListener lsn;
  ASSERT_GT(lsn.port, 0);
  const int before = open_fds();
  OtherEnd other([&] { return peer(lsn.fd, 'S', [](PeerIo& io) { return io.line(); }); });
  uint32_t h = 0;
  ASSERT_EQ(rt_stream_open(sock_name(lsn), "wb", &h), 1);
  int32_t len = 0;
  EXPECT_EQ(rt_stream_write2(h, "unflushed\nrest", 10, &len), 1);
  EXPECT_EQ(len, 10);
  EXPECT_EQ(rt_stream_close(h), 1);
  EXPECT_EQ(other.wait(), "asked s;tls;unflushed\n");
  EXPECT_EQ(open_fds(), before);
}

// How the transport is settled: TLS preferred, plain only where the
// setting allows it, a refusal or a peer leaving in the negotiation the
// routine's 0 with the handle word left and nothing held.
TEST_F(RtSockTest, NegotiationOutcomes) {
  struct Case {
    const char* what;
    char answer;       // the peer's answer; 0: it leaves before answering
    bool allow_plain;  // KIVO_ALLOW_PLAIN=1
    int opens;
    std::string peer_saw;
  } cases[] = {
      {"TLS", 'S', false, 1, "asked s;tls;ping\n"},
      {"plain offered, not allowed", 'P', false, 0, "asked s;"},
      {"plain offered and allowed", 'P', true, 1, "asked s;ping\n"},
      {"refused with a reason", 'R', false, 0, "asked s;"},
      {"peer leaves before answering", 0, false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.allow_plain)
      setenv("KIVO_ALLOW_PLAIN", "1", 1);
    else
      unsetenv("KIVO_ALLOW_PLAIN");
    TmnetListener lsn;
    ASSERT_GT(lsn.port, 0);
    const int before = open_fds();
    OtherEnd other([&]() -> std::string {
      if (c.answer == 0) {
        close(accept(lsn.fd, nullptr, nullptr));
        return "";
      }
      return peer(lsn.fd, c.answer, [](PeerIo& io) { return io.line(); });
    });
    tmnet_set_role(TMNET_ROLE_ENGINE);
    uint32_t h = 0x1234;
    EXPECT_EQ(rt_stream_open(sock_name(lsn), "w", &h), c.opens);
    EXPECT_EQ(tmnet_role(), TMNET_ROLE_ENGINE);
    if (c.opens == 1) {
      EXPECT_EQ(rt_stream_write(h, "ping\n", 5), 1);
      EXPECT_EQ(rt_stream_close(h), 1);
    } else {
      EXPECT_EQ(h, 0x1234u);
    }
    EXPECT_EQ(other.wait(), c.peer_saw);
    EXPECT_EQ(open_fds(), before);
    EXPECT_EQ(rt_stream_live(), 0u);
  }
}

TEST_F(RtSockTest, NamesThatGiveNoConnection) {
  TmnetListener lsn;
  ASSERT_GT(lsn.port, 0);
  const std::string port = std::to_string(lsn.port);
  const char* none[] = {"sock:   ", "sock:127.0.0.1", "sock::" , "sock:127.0.0.1:0", "sock:127.0.0.1:65536",
                        "sock:127.0.0.1:8x", "sock:127.0.0.1:-80", "sock:127.0.0.1: 80"};
  const int before = open_fds();
  for (const char* name : none) {
    uint32_t h = 0x1234;
    EXPECT_EQ(rt_stream_open(name, "r", &h), 0) << name;
    EXPECT_EQ(h, 0x1234u) << name;
  }
  // Nothing listens on the port once the listener is gone.
  close(lsn.fd);
  lsn.fd = -1;
  uint32_t h = 0x1234;
  EXPECT_EQ(rt_stream_open("sock:127.0.0.1:" + port, "r", &h), 0);
  EXPECT_EQ(open_fds(), before - 1);
  EXPECT_EQ(rt_stream_live(), 0u);
}

}  // namespace
