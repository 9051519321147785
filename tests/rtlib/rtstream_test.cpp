// Streams of ILF code: files, pipes, URLs from a loopback HTTP server, the
// standard streams and the client data channel, through their handles.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/com.h"
#include "rtlib/rtstream.h"
#include "support/child.h"
#include "support/httpd.h"
#include "support/tempdir.h"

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
std::vector<std::string> lines_of(const std::string& data, size_t l) {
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
        EXPECT_EQ(pieces(h, l, binary), binary ? blocks_of(data, l) : lines_of(data, l));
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

}  // namespace
