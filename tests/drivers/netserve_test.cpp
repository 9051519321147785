// The remote file server (netio_serve) in a child process over a socket
// pair, spoken to by a scripted client of either byte order: the start-up
// exchange, records both ways, the refusals of handles, lengths and
// rights, and what a file holds afterwards.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "drivers/drivers.h"
#include "drivers/netconv.h"
#include "drivers/netwire.h"
#include "dictionary/dictionary.h"
#include "filemgr/filemgr.h"
#include "filemgr/structure.h"
#include "foundation/foundation.h"
#include "foundation/coding.h"
#include "screen/tmnet.h"
#include "../nativefs/unixio_fixture.h"
#include "netpeer.h"
#include "support/datadir.h"
#include "support/structfile.h"

namespace {

constexpr uint16_t kRlen = 100;

// A file of 100-byte records keyed by the 4 bytes at 0 (binary), with a
// second key of a text at 10 (8) and a binary at 20 (2): two keys, three
// segments.
struct Desc {
  SDB sdb[3];
  KDB kdb[2];
  FDB fdb;
  explicit Desc(const char* name, const char* ap = "TST", uint8_t acc = 15) {
    init_sdb_func(&sdb[0], 1, 0, 4, SDB_BINARY, ' ');
    init_sdb_func(&sdb[1], 2, 10, 8, SDB_TEXT, ' ');
    init_sdb_func(&sdb[2], 3, 20, 2, SDB_BINARY, ' ');
    INIT_KDB(&kdb[0], 1, '+', 0, &sdb[0], 1);
    INIT_KDB(&kdb[1], 2, '+', KDB_DUP, &sdb[1], 2);
    INIT_FDB(&fdb, FI_KIND_DISK, kRlen, 0, kdb, 2);
    fdb.fdb_org = FI_ORG_INDEXED;
    std::memcpy(fdb.fdb_path.path_ap, ap, 3);
    std::memcpy(fdb.fdb_path.path_ver, "01", 2);
    std::memset(fdb.fdb_path.path_nam, ' ', 8);
    std::memcpy(fdb.fdb_path.path_nam, name, std::strlen(name));
    fdb.fdb_path.path_type = PATH_TYPE_DATA;
    fdb.fdb_acc = acc;
    fdb.fdb_shr = 15;
    fdb.fdb_opt = FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
  }
};

// A server child on one end of a socket pair; the test holds the other.
// `before` runs in the server's process before it serves (the session's
// user, its settings).
class Served {
 public:
  explicit Served(DriverEnv& env, const std::function<void()>& before = nullptr) {
    (void)env;
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(sv[0]);
      if (before) before();
      uint32_t h = 0;
      tmnet_conn* c = tmnet_conn_new(&h);
      c->sock = sv[1];
      _exit(netio_serve(h) == 1 ? 0 : 3);
    }
    close(sv[1]);
    fd_ = sv[0];
  }
  ~Served() { finish(); }
  // Ends the connection and waits for the server: its exit status.
  int finish() {
    if (fd_ >= 0) {
      shutdown(fd_, SHUT_RDWR);
      close(fd_);
      fd_ = -1;
    }
    if (pid_ <= 0) return status_;
    int st = 0;
    waitpid(pid_, &st, 0);
    pid_ = -1;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 100 + WTERMSIG(st);
    return status_;
  }
  int fd() const { return fd_; }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  int status_ = -1;
};

std::vector<uint8_t> record(uint32_t key, const char* text, uint16_t bin, NetOrder o) {
  std::vector<uint8_t> r(kRlen, ' ');
  wire_put32(r.data(), key, o);
  std::memcpy(r.data() + 10, text, std::strlen(text));
  wire_put16(r.data() + 20, bin, o);
  return r;
}

class NetServe : public ::testing::TestWithParam<NetOrder> {
 protected:
  DriverEnv env{FMS_TYPE_UNIX};
};

// Create, open, write, read back by key and by read-next, rewrite, delete:
// the client's records come back as it wrote them, whatever its order.
TEST_P(NetServe, RecordsRoundTrip) {
  Served s(env);
  NetPeer p(s.fd(), GetParam());
  ASSERT_EQ(p.start(), int64_t(kNetFeatureShutdown));
  Desc d("ORDERS");
  ASSERT_TRUE(p.open(MSG_CREATE, d.fdb));
  EXPECT_EQ(p.recv32(), kNetStatOk);
  ASSERT_TRUE(p.open(MSG_CREATE, d.fdb));
  EXPECT_EQ(p.recv32(), kNetStatExists);
  ASSERT_TRUE(p.open(MSG_OPEN, d.fdb));
  uint32_t rid_len = 0;
  uint32_t h = p.open_reply(&rid_len);
  ASSERT_NE(h, 0u);
  EXPECT_GT(rid_len, 0u);
  for (uint32_t k : {3u, 1u, 2u}) {
    Netarb a;
    a.handle = h;
    a.data_len = kRlen;
    ASSERT_TRUE(p.request(MSG_WRITE, a, record(k, "ABC", uint16_t(k * 7), GetParam())));
    Netstat st = p.recv_netstat();
    EXPECT_EQ(st.result, 1) << st.status;
    EXPECT_EQ(p.recv(rid_len).size(), rid_len);
  }
  // Start at the first record of key 1, then read next three times.
  Netarb a;
  a.handle = h;
  a.key_no = 1;
  a.rlen = kRlen;
  a.opt = ARB_FIRST;
  ASSERT_TRUE(p.request(MSG_START, a));
  EXPECT_EQ(p.recv(1), std::vector<uint8_t>{1});
  for (uint32_t k : {1u, 2u, 3u}) {
    Netarb n;
    n.handle = h;
    n.key_no = 1;
    n.data_len = kRlen;
    ASSERT_TRUE(p.request(MSG_RDNXT, n));
    Netstat st = p.recv_netstat();
    ASSERT_EQ(st.result, 1) << st.status;
    EXPECT_EQ(st.rlen, kRlen);
    EXPECT_EQ(p.recv(kRlen), record(k, "ABC", uint16_t(k * 7), GetParam()));
    EXPECT_EQ(p.recv(rid_len).size(), rid_len);
  }
  // A keyed read by a key taken from a record: no partial key.
  Netarb r;
  r.handle = h;
  r.key_no = 1;
  r.data_len = kRlen;
  r.rlen = kRlen;
  r.key_off = kNetNoPartialKey;
  ASSERT_TRUE(p.request(MSG_READ, r, record(2, "", 0, GetParam())));
  Netstat st = p.recv_netstat();
  ASSERT_EQ(st.result, 1) << st.status;
  EXPECT_EQ(st.rid_len, rid_len);
  EXPECT_EQ(p.recv(kRlen), record(2, "ABC", 14, GetParam()));
  p.recv(rid_len);
  // Shut down: the netstat with status 1, then the server ends normally.
  ASSERT_TRUE(p.header(MSG_SHUTDOWN));
  st = p.recv_netstat();
  EXPECT_EQ(st.status, kNetStatOk);
  EXPECT_EQ(st.result, 1);
  EXPECT_EQ(s.finish(), 0);
}

INSTANTIATE_TEST_SUITE_P(Orders, NetServe, ::testing::Values(NetOrder::little, NetOrder::big),
                         [](const auto& i) { return i.param == NetOrder::big ? "BigEndianClient" : "SameOrder"; });

// The read-next example: a big-endian client, 100-byte records; the netstat
// comes in big-endian order and the record's bytes as stored (no field map:
// the file has no structure file).
TEST(NetServeBytes, ReadNextExampleByteForByte) {
  DriverEnv env(FMS_TYPE_UNIX);
  Served s(env);
  NetPeer p(s.fd(), NetOrder::big);
  ASSERT_EQ(p.start(), int64_t(kNetFeatureShutdown));
  Desc d("RDNXT");
  d.kdb[0].kdb_no = 0;  // the example reads along key 0
  ASSERT_TRUE(p.open(MSG_CREATE, d.fdb));
  ASSERT_EQ(p.recv32(), kNetStatOk);
  ASSERT_TRUE(p.open(MSG_OPEN, d.fdb));
  uint32_t rid_len = 0;
  uint32_t h = p.open_reply(&rid_len);
  ASSERT_NE(h, 0u);
  Netarb w;
  w.handle = h;
  w.data_len = kRlen;
  ASSERT_TRUE(p.request(MSG_WRITE, w, record(9, "X", 0, NetOrder::big)));
  ASSERT_EQ(p.recv_netstat().result, 1);
  p.recv(rid_len);
  Netarb a;
  a.handle = h;
  a.key_no = 0;
  a.opt = ARB_FIRST;
  ASSERT_TRUE(p.request(MSG_START, a));
  ASSERT_EQ(p.recv(1), std::vector<uint8_t>{1});
  // The request as the client sends it.
  std::vector<uint8_t> sent = {0, 0, 0, 0, 5, 0, 0, 0};
  uint8_t hb[4];
  put_le32(hb, h);
  sent.insert(sent.end(), hb, hb + 4);
  for (uint8_t b : {0, 0, 0, 0, 0, 0, 0, 0x64, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) sent.push_back(b);
  ASSERT_EQ(sent.size(), 8u + kNetarbSize);
  ASSERT_TRUE(p.send(sent));
  std::vector<uint8_t> st = p.recv(kNetstatSize);
  ASSERT_EQ(st.size(), kNetstatSize);
  EXPECT_EQ(std::vector<uint8_t>(st.begin() + 4, st.begin() + 12), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0x64}));
  EXPECT_EQ(st[16], 1);
  EXPECT_EQ(p.recv(kRlen), record(9, "X", 0, NetOrder::big));
  EXPECT_EQ(p.recv(rid_len).size(), rid_len);
}

// Handles the server never handed out, handle 0 and one stale after
// MSG_CLOSE: 200480 in each request's own reply form, and the connection
// goes on.
TEST(NetServeRefusals, HandlesLengthsCodesAndRights) {
  DriverEnv env(FMS_TYPE_UNIX);
  Served s(env);
  NetPeer p(s.fd(), NetOrder::little);
  ASSERT_EQ(p.start(), int64_t(kNetFeatureShutdown));
  Desc d("REFUSE");
  ASSERT_TRUE(p.open(MSG_CREATE, d.fdb));
  ASSERT_EQ(p.recv32(), kNetStatOk);
  ASSERT_TRUE(p.open(MSG_OPEN, d.fdb));
  uint32_t rid_len = 0;
  uint32_t h = p.open_reply(&rid_len);
  ASSERT_NE(h, 0u);
  // A second stream by attach, then closed: its handle is stale.
  uint8_t hb[4];
  put_le32(hb, h);
  ASSERT_TRUE(p.header(MSG_ATTACH) && p.send(hb, 4));
  uint32_t h2 = p.recv_handle();
  ASSERT_NE(h2, 0u);
  ASSERT_NE(h2, h);
  Netarb c;
  c.handle = h2;
  ASSERT_TRUE(p.request(MSG_DETACH, c));
  Netstat dst = p.recv_netstat();
  EXPECT_EQ(dst.result, 1) << dst.status;

  for (uint32_t bad : {0u, 0x00ABCDEFu, h2}) {
    SCOPED_TRACE(bad);
    Netarb a;
    a.handle = bad;
    a.key_no = 1;
    a.opt = ARB_FIRST;
    ASSERT_TRUE(p.request(MSG_START, a));
    EXPECT_EQ(p.recv(1), std::vector<uint8_t>{0});
    EXPECT_EQ(p.recv32(), kNetStatBadHandle);
    Netarb r = a;
    r.data_len = kRlen;
    ASSERT_TRUE(p.request(MSG_RDNXT, r));
    Netstat st = p.recv_netstat();
    EXPECT_EQ(st.status, kNetStatBadHandle);
    EXPECT_EQ(st.result, 0);
    put_le32(hb, bad);
    ASSERT_TRUE(p.header(MSG_ATTACH) && p.send(hb, 4));
    EXPECT_EQ(p.recv_handle(), 0u);
    EXPECT_EQ(p.recv_netstat().status, kNetStatBadHandle);
  }
  // Data longer than the record buffer: read, dropped, refused; the next
  // request is read in step.
  Netarb big;
  big.handle = h;
  big.data_len = kNetRecordMax + 1;
  ASSERT_TRUE(p.request(MSG_WRITE, big, std::vector<uint8_t>(kNetRecordMax + 1, 'x')));
  Netstat st = p.recv_netstat();
  EXPECT_EQ(st.status, kNetStatTooLong);
  EXPECT_EQ(st.result, 0);
  // A code above 19 and a code that is no request: read and ignored.
  ASSERT_TRUE(p.header(25));
  ASSERT_TRUE(p.header(3));
  Netarb w;
  w.handle = h;
  w.data_len = kRlen;
  ASSERT_TRUE(p.request(MSG_WRITE, w, record(1, "A", 1, NetOrder::little)));
  EXPECT_EQ(p.recv_netstat().result, 1);
  p.recv(rid_len);
  // A descriptor with a record longer than the buffer: 200590.
  Desc huge("HUGE");
  huge.fdb.fdb_rlen = kNetRecordMax + 1;
  ASSERT_TRUE(p.open(MSG_CREATE, huge.fdb));
  EXPECT_EQ(p.recv32(), kNetStatTooLong);
  // A segment beyond the record: 200590.
  Desc out("OUTSIDE");
  out.sdb[2].sdb_off = kRlen - 1;
  ASSERT_TRUE(p.open(MSG_CREATE, out.fdb));
  EXPECT_EQ(p.recv32(), kNetStatTooLong);
  // A plain user creates no system-administration file, and opens one for
  // reading only.
  Desc sa("USERS", "0SA");
  ASSERT_TRUE(p.open(MSG_CREATE, sa.fdb));
  EXPECT_EQ(p.recv32(), kNetStatRefused);
  ASSERT_TRUE(p.open(MSG_OPEN, sa.fdb));
  uint32_t why = 0;
  EXPECT_EQ(p.open_reply(&why), 0u);
  EXPECT_NE(why, kNetStatRefused) << "admitted for reading; the file is not there";
  // A name that is not a plain name: refused before anything is opened.
  Desc dots("..", "TST");
  ASSERT_TRUE(p.open(MSG_CREATE, dots.fdb));
  EXPECT_EQ(p.recv32(), kNetStatRefused);
  // A stream opened for reading takes no write.
  Desc ro("REFUSE", "TST", 1);
  ASSERT_TRUE(p.open(MSG_OPEN, ro.fdb));
  uint32_t hro = p.open_reply(&why);
  ASSERT_NE(hro, 0u);
  w.handle = hro;
  ASSERT_TRUE(p.request(MSG_WRITE, w, record(5, "A", 1, NetOrder::little)));
  EXPECT_EQ(p.recv_netstat().status, kNetStatRefused);
  ASSERT_TRUE(p.header(MSG_SHUTDOWN));
  EXPECT_EQ(p.recv_netstat().result, 1);
  EXPECT_EQ(s.finish(), 0);
}

// The older probe form agrees on no feature; a 4-byte probe of neither
// order ends the connection before any request.
TEST(NetServeStart, OldProbeFormAndUnreadableProbe) {
  {
    DriverEnv env(FMS_TYPE_UNIX);
    Served s(env);
    NetPeer p(s.fd(), NetOrder::big);
    EXPECT_EQ(p.start(false), 0);
    ASSERT_TRUE(p.header(MSG_SHUTDOWN));
    EXPECT_EQ(p.recv_netstat().result, 1);
    EXPECT_EQ(s.finish(), 0);
  }
  {
    DriverEnv env(FMS_TYPE_UNIX);
    Served s(env);
    NetPeer p(s.fd(), NetOrder::little);
    ASSERT_EQ(p.recv(2), (std::vector<uint8_t>{4, 4}));
    uint8_t probe[] = {0, 0, 1, 0, 1, 2, 3, 9, 0};
    ASSERT_TRUE(p.send(probe, sizeof probe));
    EXPECT_TRUE(p.recv(1).empty()) << "the server ends the connection";
    EXPECT_EQ(s.finish(), 0);
  }
}

// A client of the other byte order reads a data file's structure file:
// by MSG_START and MSG_RDNXT the header comes back with its two counts
// reversed, the FILE record with its numbers reversed and an ELEMENT
// record by the element layout. A MSG_READ goes on counting from there (the
// header read fifth has the element layout: its second count as stored);
// after a new MSG_START the header read first has both counts reversed.
TEST(NetServeBytes, StructureFileRecordsByPosition) {
  using namespace structfmt;
  DriverEnv env(FMS_TYPE_UNIX);
  FDB sf;
  INIT_FDB(&sf, FI_KIND_DISK, uint16_t(kRecLen), 0, nullptr, 0);
  std::memcpy(sf.fdb_path.path_ap, "TST", 3);
  std::memcpy(sf.fdb_path.path_ver, "01", 2);
  std::memcpy(sf.fdb_path.path_nam, "CUST    ", 8);
  sf.fdb_path.path_type = PATH_TYPE_STRUCT;
  sf.fdb_acc = sf.fdb_shr = 15;
  sf.fdb_opt = FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT | FI_OPT_NO_STRUCT;
  {
    FDB made = sf;
    made.fdb_opt |= FI_OPT_LEAVE_OPEN;
    ASSERT_EQ(fm_create(&made, 0), 1) << made.fdb_stat;
    std::vector<std::string> recs =
        structure_records("CUST", FI_ORG_INDEXED, 40, {{1, 8, 10}},
                          {{"CODE", 0, 8, 10, 1, 0, '0'}, {"AMOUNT", 8, 4, 11, 5, 1, '1'}},
                          {.date0 = 20261213, .date1 = 815});
    ASSERT_EQ(recs.size(), 5u);
    for (auto& r : recs) {
      made.fdb_arb->arb_rec = reinterpret_cast<uint8_t*>(r.data());
      made.fdb_arb->arb_rlen = made.fdb_arb->arb_cur_len = uint16_t(kRecLen);
      made.fdb_arb->arb_mod = 0;
      ASSERT_EQ(fm_write(made.fdb_arb), 1) << made.fdb_arb->arb_stat;
    }
    made.fdb_arb->arb_mod = 0;
    ASSERT_EQ(fm_close(made.fdb_arb), 1);
  }
  Served s(env);
  NetPeer p(s.fd(), NetOrder::big);
  ASSERT_EQ(p.start(), int64_t(kNetFeatureShutdown));
  ASSERT_TRUE(p.open(MSG_OPEN, sf));
  uint32_t rid_len = 0;
  const uint32_t h = p.open_reply(&rid_len);
  ASSERT_NE(h, 0u) << rid_len;
  auto start = [&] {
    Netarb a;
    a.handle = h;
    a.rlen = kRecLen;
    a.opt = ARB_FIRST;
    return p.request(MSG_START, a) && p.recv(1) == std::vector<uint8_t>{1};
  };
  std::vector<uint8_t> header_rid;
  auto next = [&] {
    Netarb n;
    n.handle = h;
    n.data_len = kRecLen;
    EXPECT_TRUE(p.request(MSG_RDNXT, n));
    Netstat st = p.recv_netstat();
    EXPECT_EQ(st.result, 1) << st.status;
    std::vector<uint8_t> r = p.recv(kRecLen);
    std::vector<uint8_t> rid = p.recv(rid_len);
    if (header_rid.empty()) header_rid = rid;
    return r;
  };
  auto read_header = [&] {
    Netarb a;
    a.handle = h;
    a.data_len = uint32_t(header_rid.size());
    a.rlen = kRecLen;
    a.opt = ARB_REC_ID;
    EXPECT_TRUE(p.request(MSG_READ, a, header_rid));
    Netstat st = p.recv_netstat();
    EXPECT_EQ(st.result, 1) << st.status;
    std::vector<uint8_t> r = p.recv(kRecLen);
    p.recv(rid_len);
    return r;
  };
  ASSERT_TRUE(start());
  std::vector<uint8_t> r = next();  // position 1: the header
  ASSERT_EQ(r.size(), kRecLen);
  EXPECT_EQ(get_be32(r.data() + kHdrInitials), 1u);
  EXPECT_EQ(get_be32(r.data() + kHdrElements), 2u);
  r = next();  // position 2: the FILE record
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r.data() + kFileName), 8), "CUST    ");
  EXPECT_EQ(get_be16(r.data() + kFileRecLen), 40);
  EXPECT_EQ(get_be32(r.data() + kFileDate0), 20261213u);
  EXPECT_EQ(get_be32(r.data() + kFileDate1), 815u);
  EXPECT_EQ(get_be16(r.data() + kFileKeyLen), 8);
  EXPECT_EQ(get_be32(r.data() + kFileKeyElem), 10u);
  next();      // position 3: the INITIAL record
  r = next();  // position 4: the element CODE
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r.data() + kElName), 4), "CODE");
  EXPECT_EQ(get_be16(r.data() + kElSize), 8);
  EXPECT_EQ(get_be16(r.data() + kElOccurs), 1);
  EXPECT_EQ(get_be32(r.data() + kElId), 10u);
  EXPECT_EQ(get_be16(r.data() + kElField), 10);
  r = read_header();  // position 5, by record id
  EXPECT_EQ(get_be32(r.data() + kHdrInitials), 1u);
  EXPECT_EQ(get_le32(r.data() + kHdrElements), 2u) << "the element layout leaves bytes 4 to 7";
  ASSERT_TRUE(start());
  r = read_header();  // position 1 again
  EXPECT_EQ(get_be32(r.data() + kHdrElements), 2u);
  ASSERT_TRUE(p.header(MSG_SHUTDOWN));
  EXPECT_EQ(p.recv_netstat().result, 1);
  EXPECT_EQ(s.finish(), 0);
}

// The rights on the server, one row per rule, for an administrator and for
// a plain user (USER byte 266), with access control on: the
// system-administration files read by anyone and changed or created only
// by an administrator (a plain user's open that asks to change one is
// served for reading: its writes are refused); a design file of "0AD"
// whose source application the design tools may not change refused to
// both; a data file of a database that does not serve the application
// refused to a plain user, to read as well. A refusal is 200560 and opens
// nothing; a stream attached to a read-only open takes no write either.
TEST(NetServeRights, AdministratorAndPlainUser) {
  DriverEnv env(FMS_TYPE_UNIX);
  prepare_data_dir(env.dir.path());  // the system files: profiles, databases
  struct Row {
    const char* what;
    uint8_t code;
    const char* ap;
    const char* name;
    uint8_t acc;
    const char* db;
    const char* src;  // source application and version of a design file
    bool admin_ok, plain_ok;          // created, or opened
    bool admin_writes, plain_writes;  // a write through the open's handle
  };
  const Row rows[] = {
      {"create a system-administration file", MSG_CREATE, "0SA", "USERS", 15, "   ", "     ", true, false, false, false},
      {"open it to read", MSG_OPEN, "0SA", "USERS", 1, "   ", "     ", true, true, false, false},
      {"open it to change", MSG_OPEN, "0SA", "USERS", 15, "   ", "     ", true, true, true, false},
      {"create another's", MSG_CREATE, "0AI", "AUDIT", 15, "   ", "     ", true, false, false, false},
      {"create a design file the tools may not change", MSG_CREATE, "0AD", "STMT", 15, "   ", "0LC00", false,
       false, false, false},
      {"create a data file of a database not serving the application", MSG_CREATE, "TST", "ORDERS", 15, "XDB",
       "     ", true, false, false, false},
      {"open that data file", MSG_OPEN, "TST", "ORDERS", 15, "XDB", "     ", true, false, true, false},
  };
  for (bool admin : {true, false}) {
    SCOPED_TRACE(admin ? "administrator" : "plain user");
    Served s(env, [admin] {
      static uint8_t usr[504];
      std::memset(usr, ' ', sizeof usr);
      std::memcpy(usr, "ANN", 3);
      usr[kDusrAdmin] = admin ? '1' : '0';
      os_set_user_record(usr);
      com->com_acl_on = 1;
    });
    NetPeer p(s.fd(), NetOrder::little);
    ASSERT_EQ(p.start(), int64_t(kNetFeatureShutdown));
    uint32_t key = 100;
    for (const Row& r : rows) {
      SCOPED_TRACE(r.what);
      Desc d(r.name, r.ap, r.acc);
      std::memcpy(d.fdb.fdb_path.path_db, r.db, 3);
      std::memcpy(d.fdb.fdb_path.path_src_ap, r.src, 3);
      std::memcpy(d.fdb.fdb_path.path_src_ver, r.src + 3, 2);
      const bool ok = admin ? r.admin_ok : r.plain_ok;
      ASSERT_TRUE(p.open(r.code, d.fdb));
      if (r.code == MSG_CREATE) {
        EXPECT_EQ(p.recv32(), ok ? kNetStatOk : kNetStatRefused);
        continue;
      }
      uint32_t second = 0;
      uint32_t h = p.open_reply(&second);
      EXPECT_EQ(h != 0, ok) << second;
      if (!ok) {
        EXPECT_EQ(second, kNetStatRefused);
      }
      if (h == 0) continue;
      // A stream attached to the open inherits its rights.
      uint8_t hb[4];
      put_le32(hb, h);
      ASSERT_TRUE(p.header(MSG_ATTACH) && p.send(hb, 4));
      uint32_t h2 = p.recv_handle();
      ASSERT_NE(h2, 0u);
      const bool writes = admin ? r.admin_writes : r.plain_writes;
      for (uint32_t handle : {h, h2}) {
        Netarb w;
        w.handle = handle;
        w.data_len = kRlen;
        ASSERT_TRUE(p.request(MSG_WRITE, w, record(++key, "A", 1, NetOrder::little)));
        Netstat st = p.recv_netstat();
        EXPECT_EQ(st.result, writes ? 1 : 0) << st.status;
        if (st.result) p.recv(second);  // the new record's id
        else EXPECT_EQ(st.status, kNetStatRefused);
      }
    }
    ASSERT_TRUE(p.header(MSG_SHUTDOWN));
    EXPECT_EQ(p.recv_netstat().result, 1);
    EXPECT_EQ(s.finish(), 0);
  }
}

TEST(NetServeCaps, PauseIsAtMostFiveSeconds) {
  EXPECT_EQ(net_pause_seconds(0), 0u);
  EXPECT_EQ(net_pause_seconds(3), 3u);
  EXPECT_EQ(net_pause_seconds(5), 5u);
  EXPECT_EQ(net_pause_seconds(255), 5u);
}

}  // namespace
