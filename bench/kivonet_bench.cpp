// READ NEXT of a file's records through the file manager over the remote
// file protocol on a TLS connection (a forked `netio_serve` on a socket
// pair, both ends TLS with the benchmark's own certificate), against a bare
// TLS ping-pong of the same message sizes: the 36 bytes of a request (its
// header and request block) out, the 124 bytes of a reply (status block,
// 100-byte record, 4-byte record id) back, one round trip per record. The
// row against the SQL driver over PostgreSQL waits for that driver.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_env.h"
#include "drivers/drivers.h"
#include "drivers/netwire.h"
#include "filemgr/filemgr.h"
#include "filemgr/layouts.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "nativefs/unixio.h"
#include "program/bi.h"
#include "program/internal/netlink.h"
#include "screen/tmnet.h"
#include "screen/tmnet_tools.h"

namespace {

constexpr int kRec = 100, kKey = 8;
constexpr int kRequest = 8 + 28, kReply = 20 + kRec + 4;
int g_records = 0;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "kivonet_bench: %s\n", what.c_str());
  std::exit(1);
}

// The benchmark's certificate for "localhost", the server's pair and the
// client's trust in a private directory.
void make_credentials(const std::string& dir) {
  const std::string ssl = dir + "/ssl";
  mkdir(ssl.c_str(), 0700);
  const std::string cmd = "/usr/bin/openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 "
                          "-subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout " +
                          ssl + "/server.key -out " + ssl + "/server.crt >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) die("openssl could not make the certificate");
  chmod((ssl + "/server.key").c_str(), 0600);
  if (std::system(("cp " + ssl + "/server.crt " + ssl + "/clientTrust.crt").c_str()) != 0) die("no trust file");
  setenv("KIVO_SSL_DIR", ssl.c_str(), 1);
}

struct Desc {
  SDB seg;
  KDB kdb;
  FDB fdb;
  explicit Desc(uint32_t opt) {
    init_sdb_func(&seg, 0, 0, kKey, SDB_TEXT, ' ');
    INIT_KDB(&kdb, 0, '+', 0, &seg, 1);
    INIT_FDB(&fdb, FI_KIND_DISK, kRec, 0, &kdb, 1);
    fdb.fdb_org = FI_ORG_INDEXED;
    std::memcpy(fdb.fdb_path.path_ap, "TST", 3);
    std::memcpy(fdb.fdb_path.path_ver, "01", 2);
    put_text(reinterpret_cast<uint8_t*>(fdb.fdb_path.path_nam), 8, "SAMPLE");
    fdb.fdb_path.path_type = PATH_TYPE_DATA;
    fdb.fdb_shr = 15;
    fdb.fdb_acc = 15;
    fdb.fdb_opt = opt | FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
  }
};

// The sample file, written natively before the server starts.
void write_sample() {
  Desc d(FI_OPT_LEAVE_OPEN);
  if (!fm_create(&d.fdb, 0)) die("create: status " + std::to_string(d.fdb.fdb_stat));
  ARB* arb = d.fdb.fdb_arb;
  std::vector<uint8_t> rec(kRec);
  arb->arb_rec = rec.data();
  arb->arb_rlen = kRec;
  arb->arb_cur_len = kRec;
  for (int i = 0; i < g_records; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "%08d", i % 100000000);
    std::memcpy(rec.data(), key, kKey);
    for (int j = kKey; j < kRec; ++j) rec[size_t(j)] = uint8_t('a' + (i + j) % 26);
    arb->arb_mod = 0;
    if (!fm_write(arb)) die("write: status " + std::to_string(arb->arb_stat));
  }
  arb->arb_mod = 0;
  fm_close(arb);
}

// A TLS connection on a socket pair: the server end in a child running
// `serve`, the client's handle returned.
template <class Serve>
uint32_t tls_pair(Serve serve) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) die("socketpair");
  pid_t pid = fork();
  if (pid == 0) {
    close(sv[0]);
    tmnet_set_role(TMNET_ROLE_NET_SERVER);
    uint32_t h = 0;
    if (const char* e = tmnet_start_ssl(&h, sv[1], TMNET_SSL_AT_ONCE, nullptr)) die(std::string("server TLS: ") + e);
    serve(h);
    _exit(0);
  }
  close(sv[1]);
  tmnet_set_role(TMNET_ROLE_NET_CLIENT);
  uint32_t h = 0;
  if (const char* e = tmnet_start_ssl(&h, sv[0], TMNET_SSL_AT_ONCE, "localhost")) die(std::string("client TLS: ") + e);
  return h;
}

uint32_t g_net_conn = 0;
int t_login(const char*, uint16_t, const std::string&, const std::string&, uint32_t* conn, std::string*) {
  *conn = g_net_conn;
  return 0;
}
std::string t_prompt(const std::string&) { return "bench"; }

uint8_t g_dir[DIR_SIZE];
ARB* g_remote = nullptr;
std::vector<uint8_t> g_rec(kRec);

void KivoNetReadNext(benchmark::State& s) {
  uint64_t sum = 0;
  int count = 0;
  for (auto _ : s) {
    sum = 0;
    count = 0;
    g_remote->arb_rec = g_rec.data();
    g_remote->arb_key_no = 0;
    g_remote->arb_mod = ARB_FIRST;
    if (!fm_start(g_remote)) die("start: status " + std::to_string(g_remote->arb_stat));
    for (;;) {
      g_remote->arb_mod = 0;
      g_remote->arb_rec = g_rec.data();
      if (!fm_rdnxt(g_remote)) break;
      for (int j = 0; j < kRec; ++j) sum += g_rec[size_t(j)];
      ++count;
    }
  }
  if (count != g_records) die("read " + std::to_string(count) + " of " + std::to_string(g_records) + " records");
  s.counters["records"] = count;
  s.counters["checksum"] = double(sum);
}

uint32_t g_pong = 0;
void TlsPingPong(benchmark::State& s) {
  tmnet_conn* c = tmnet_conn_of(g_pong);
  uint8_t out[kRequest] = {}, in[kReply];
  out[4] = MSG_RDNXT;
  for (auto _ : s)
    for (int i = 0; i < g_records; ++i) {
      if (writen(c, kRequest, out) != kRequest || readn(c, kReply, in, -1) != kReply) die("ping-pong");
      benchmark::DoNotOptimize(in[0]);
    }
  s.counters["records"] = g_records;
}

}  // namespace

int main(int argc, char** argv) {
  g_records = bench_start(100000);
  const std::string& dir = bench_dir();
  com_fill();
  com_text_set(com->com_data_path, dir.c_str(), dir.size());
  fms_register(FMS_TYPE_UNIX, unix_fm_init());
  make_credentials(dir);
  write_sample();

  // The file server, then the session's remote driver bound to it.
  // Both ends speak through the session's transport (the broker's login
  // left out); KIVONET_BENCH_UNBATCHED sends each message of a request or
  // reply by itself, as before batching.
  NetTransport transport = netlink_transport();
  transport.login = t_login;
  transport.prompt = t_prompt;
  if (std::getenv("KIVONET_BENCH_UNBATCHED") != nullptr) transport.send_batch = nullptr;
  netio_on_transport(transport);
  g_net_conn = tls_pair([](uint32_t h) { netio_serve(h); });
  setenv("KIVO_DATA_SERVER", "localhost:1", 1);
  setenv("KIVO_UID", "bench", 1);
  setenv("KIVO_PERSIST_NETIO", "1", 1);
  setenv("KIVO_NET_CREDENTIALS", (dir + "/none").c_str(), 1);
  std::memset(g_dir, ' ', sizeof g_dir);
  put_le16(g_dir + DIR_TYPE, FMS_TYPE_NET);
  g_dir[DIR_CHK] = '0';
  std::memcpy(g_dir + DIR_HOST, "localhost", 9);
  put_le16(g_dir + DIR_PORT, 1);
  override_dsysdir = g_dir;
  const fms_fn* net = nullptr;
  net_fm_init(&net);
  fms_register(FMS_TYPE_NET, net);
  Desc d(0);
  if (!fm_open(&d.fdb, 0)) die("remote open: status " + std::to_string(d.fdb.fdb_stat));
  g_remote = d.fdb.fdb_arb;
  g_remote->arb_rlen = kRec;

  // The bare peer: a reply of the same size for every request.
  g_pong = tls_pair([](uint32_t h) {
    tmnet_conn* c = tmnet_conn_of(h);
    uint8_t in[kRequest], out[kReply] = {};
    while (readn(c, kRequest, in, -1) == kRequest)
      if (writen(c, kReply, out) != kReply) break;
  });

  benchmark::RegisterBenchmark("KivoNetReadNext/tls", KivoNetReadNext)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.2);
  benchmark::RegisterBenchmark("TlsPingPong/tls", TlsPingPong)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.2);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
