// A URL stream against the curl command on the same download in the same
// run: a file of KIVO_BENCH_URL_MB MiB (256 unless set) served by a
// loopback HTTP server of our own that hands each connection the file with
// sendfile, so neither side waits on the server. Our side calls
// RT_OPEN_STREAM, RT_READ_STREAM and RT_CLOSE_STREAM as a CALL reaches
// them: the caller's fields (the URL, the mode, the handle, a 64 KiB buffer
// and its length word) passed by reference through PASS entries, each block
// written to /dev/null; the peer is `curl -s -o /dev/null URL`. One warm-up round of
// each first, then 5 rounds the sides take in turn; the summary gives both
// median times and their ratio (goal: at most 1.2 times curl's). Each
// download's bytes are counted on both sides (curl reports its own,
// -w '%{size_download}') and must be the file's size; a count that differs,
// or a side that fails, ends the benchmark as failed.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench_env.h"
#include "bench_table.h"
#include "formats/formats.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/codes.h"
#include "interp/interp.h"
#include "phase_report.h"
#include "rtlib/internal/rtstream.h"
#include "rtlib/rtlib_testseam.h"

namespace {

constexpr size_t kBlock = 64 * 1024;

struct Server {
  int listen_fd = -1;
  int wake[2] = {-1, -1};
  int port = 0;
  std::string path;
  off_t size = 0;
  std::thread thread;

  void start(const std::string& file) {
    path = file;
    struct stat st {};
    stat(file.c_str(), &st);
    size = st.st_size;
    listen_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listen_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listen_fd, 8) != 0 ||
        getsockname(listen_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || pipe2(wake, O_CLOEXEC) != 0) {
      std::perror("bench: loopback server");
      std::exit(1);
    }
    port = ntohs(a.sin_port);
    thread = std::thread([this] { run(); });
  }
  void stop() {
    (void)!write(wake[1], "x", 1);
    thread.join();
  }
  void run() {
    std::vector<std::thread> conns;
    for (;;) {
      pollfd p[2] = {{listen_fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
      if (poll(p, 2, -1) < 0) continue;
      if (p[1].revents != 0) break;
      const int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) conns.emplace_back([this, fd] { answer(fd); });
    }
    for (std::thread& t : conns) t.join();
  }
  void answer(int fd) {
    std::string req;
    char b[2048];
    while (req.find("\r\n\r\n") == std::string::npos) {
      const ssize_t r = recv(fd, b, sizeof b, 0);
      if (r <= 0) break;
      req.append(b, size_t(r));
    }
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                             std::to_string(size) + "\r\nConnection: close\r\n\r\n";
    if (send(fd, head.data(), head.size(), MSG_NOSIGNAL) == ssize_t(head.size())) {
      const int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      off_t off = 0;
      while (in >= 0 && off < size && sendfile(fd, in, &off, size_t(size - off)) > 0) {
      }
      if (in >= 0) close(in);
    }
    close(fd);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/file"; }
};

Server g_server;
size_t g_bytes = 0;

// One CALL of a routine: the caller's fields passed by reference, between
// the two markers a CALL pushes, the PCB word first.
class Call {
 public:
  Call() : frame_(ii_push_marker(0)) {}
  ~Call() { ii_pop_stack_frame(frame_); }
  Call& field(void* data, uint32_t size, uint8_t type) {
    uint8_t image[kPifSize] = {};
    put_le32(image + PIF_SIZE, size);
    image[PIF_AREA] = 1;
    image[PIF_BYREF] = 1;
    put_le16(image + PIF_DESC + delem_off::length, uint16_t(std::min<uint32_t>(size, 0xFFFF)));
    image[PIF_DESC + delem_off::type] = type;
    ii_push_arg(image)->caller = static_cast<uint8_t*>(data);
    words_.push_back(data);
    return *this;
  }
  int run(int (*fn)(void* const*, int)) {
    ii_push_marker(0);
    return fn(words_.data(), int(words_.size()));
  }

 private:
  uint32_t frame_;
  std::vector<void*> words_{nullptr};
};

void BM_Stream(benchmark::State& state) {
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::vector<char> block(kBlock);
  std::string name = g_server.url();
  name.resize(256, ' ');
  char mode[4] = {'r', 'b', ' ', ' '};
  uint8_t handle[4] = {};
  uint8_t len[4] = {};
  for (auto _ : state) {
    put_le32(handle, 0);
    if (Call().field(name.data(), 256, kElemAlpha).field(mode, 4, kElemAlpha).field(handle, 4, kElemBinary).run(
            rtstream::RT_OPEN_STREAM) != 1)
      bench_check(false, "urlstream_bench", "RT_OPEN_STREAM of " + g_server.url() + " failed");
    size_t got = 0;
    for (;;) {
      put_le32(len, uint32_t(kBlock));
      Call read;
      read.field(block.data(), uint32_t(kBlock), kElemAlpha).field(len, 4, kElemBinary).field(handle, 4, kElemBinary);
      if (read.run(rtstream::RT_READ_STREAM) != 1) break;
      got += get_le32(len);
      (void)!write(null_fd, block.data(), get_le32(len));
    }
    Call().field(handle, 4, kElemBinary).run(rtstream::RT_CLOSE_STREAM);
    bench_check(got == g_bytes, "urlstream_bench",
                "the stream read " + std::to_string(got) + " bytes, not the file's " + std::to_string(g_bytes));
  }
  close(null_fd);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_bytes));
}

void BM_Curl(benchmark::State& state) {
  const std::string cmd = "curl -s -o /dev/null -w '%{size_download}' " + g_server.url();
  for (auto _ : state) {
    FILE* p = popen(cmd.c_str(), "r");
    unsigned long long got = 0;
    const bool read = p != nullptr && std::fscanf(p, "%llu", &got) == 1;
    const int status = p != nullptr ? pclose(p) : -1;
    bench_check(read && status == 0, "urlstream_bench", "curl failed (" + cmd + ")");
    bench_check(got == g_bytes, "urlstream_bench",
                "curl read " + std::to_string(got) + " bytes, not the file's " + std::to_string(g_bytes));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_bytes));
}

// A warm-up round of each first (page cache, libcurl's start-up), then 5
// measured rounds of one download a side, the sides taking turns (the
// first side turning from one round to the next); each side's median round
// counts.
constexpr int kRounds = 5;
void register_rounds() {
  auto add = [](const char* name, void (*fn)(benchmark::State&)) {
    benchmark::RegisterBenchmark(name, fn)->Iterations(1)->Unit(benchmark::kMillisecond);
  };
  add("Stream/warm-up", BM_Stream);
  add("Curl/warm-up", BM_Curl);
  for (int round = 1; round <= kRounds; ++round) {
    const std::string n = std::to_string(round);
    if (round % 2 == 1) add(("Stream/download/" + n).c_str(), BM_Stream);
    add(("Curl/download/" + n).c_str(), BM_Curl);
    if (round % 2 == 0) add(("Stream/download/" + n).c_str(), BM_Stream);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string file = bench_dir() + "/download.bin";
  g_bytes = size_t(bench_count("KIVO_BENCH_URL_MB", 256)) << 20;
  {
    FILE* f = std::fopen(file.c_str(), "wb");
    std::vector<char> chunk(1 << 20);
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = char('a' + (i * 7919) % 26);
    for (size_t done = 0; f != nullptr && done < g_bytes; done += chunk.size())
      std::fwrite(chunk.data(), 1, chunk.size(), f);
    if (f == nullptr || std::fclose(f) != 0) {
      std::perror("bench: download file");
      return 1;
    }
  }
  g_server.start(file);
  register_rounds();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  PhaseSeconds secs;
  PhaseReport report(secs);
  benchmark::RunSpecifiedBenchmarks(&report);
  benchmark::Shutdown();
  rtstream_reset_for_tests();
  g_server.stop();
  const double ours = secs["download"]["Stream"], curl = secs["download"]["Curl"];
  std::printf("\n%zu MiB over loopback (seconds per download)   stream   curl   ratio\n", g_bytes >> 20);
  if (ours > 0 && curl > 0) {
    std::printf("%-46s %6.3f %6.3f %7.2f\n", "RT_OPEN_STREAM + RT_READ_STREAM, 64 KiB blocks", ours, curl,
                ours / curl);
    std::printf("goal: at most 1.2 times curl's time: %s\n", ours / curl <= 1.2 ? "met" : "NOT met");
  }
  return 0;
}
