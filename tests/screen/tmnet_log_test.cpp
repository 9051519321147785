// The protocol debug log (its name, mode, lines and dumps) and the peer's
// host name for the terminal identifier.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <regex>
#include <string>
#include <vector>

#include "screen/screen_testseam.h"
#include "screen/internal/tmnet_io.h"
#include "filemgr/filemgr.h"
#include "mkdata.h"
#include "screen/internal/tmnet_srv.h"
#include "support/fmdata.h"
#include "tmnet_fixture.h"

namespace {

// Splits at each newline and keeps blank lines in between, so "a\n\nb" gives "a", "" and "b". A
// newline at the very end adds no empty last element, and a last line without one is still
// returned. The token list test counts on the blank line being kept.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    out.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return out;
}

// KIVO_NET_LOG holds only a prefix in the temporary directory; the log code appends the pid and
// the role. Fixing the pid and the role in SetUp is what lets text() know the full name
// beforehand.
class TmnetLog : public testing::Test {
 protected:
  void SetUp() override {
    tmnet_reset_all();
    setenv("KIVO_NET_LOG", dir.file("net").c_str(), 1);
    // 0x1a2b is 6699 in decimal. The file name carries the hexadecimal form and the line prefix of
    // mask 0x20 the decimal one.
    tmnet_log_set_pid(0x1a2b);
    tmnet_set_role(TMNET_ROLE_UI_CLIENT);
  }
  void TearDown() override {
    // The environment belongs to the whole process, so a value left here would point later tests
    // at this test's temporary directory.
    unsetenv("KIVO_NET_LOG");
    unsetenv("KIVO_NET_LOG_MASK");
    tmnet_reset_all();
  }
  std::string text() { return read_file(dir.file("net-00001a2b.client")); }
  TempDir dir;
};

// The day of the month is padded with a blank, hence the class that takes " 5" as well as "15".
const char kTime[] = "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}";

TEST_F(TmnetLog, FileIsNamedByPidAndRoleAndPrivate) {
  tmnet_dbg_log_init();
  std::string path = dir.file("net-00001a2b.client");
  struct stat st = {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // st_mode also holds the file type, so only the permission bits are compared.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::vector<std::string> l = lines(text());
  ASSERT_EQ(l.size(), 2u);
  EXPECT_TRUE(std::regex_match(l[0], std::regex(kTime))) << l[0];
  // With no mask in the environment the default is FFFFFFCB. Its low byte CB has bits 0x04, 0x10
  // and 0x20 clear: no data dumps, no time line before each message and no pid prefix.
  EXPECT_EQ(l[1], "*** KIVO NET logging Started: mask = FFFFFFCB, process id = 6699 ( 0x00001a2b ) ***");
}

TEST_F(TmnetLog, HexDumpOfTwentyBytes) {
  // 0x5 is 1 + 4: bit 1 lets the "logging Started" line through and bit 4 is the level the dump is
  // written at.
  setenv("KIVO_NET_LOG_MASK", "0x5", 1);
  tmnet_dbg_log_init();
  // Twenty bytes make one full row of 16 and a second row of 4 at offset 0x10. The byte 01 cannot
  // be printed and shows as a tilde, and so do the twelve missing places, whose hex columns hold
  // two dots.
  tmnet_dbg_log_hexdump(4, "ABCDEFGHIJKLMNOP\x01RST", 20, "read from socket");
  std::vector<std::string> l = lines(text());
  ASSERT_EQ(l.size(), 5u);
  EXPECT_EQ(l[2], "*** 20 Bytes read from socket ***");
  EXPECT_EQ(l[3], "00000000: 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 |ABCDEFGHIJKLMNOP|");
  EXPECT_EQ(l[4], "00000010: 01 52 53 54 .. .. .. .. .. .. .. .. .. .. .. .. |~RST~~~~~~~~~~~~|");
}

// Bits 1 and 2 choose which messages are written, while the higher bits change their form: 0x10
// puts a time line before each message and 0x20 starts every line, the time line too, with the pid
// in ten decimal digits.
TEST_F(TmnetLog, MaskBitsShapeTheLines) {
  struct Case {
    const char* mask;
    std::vector<std::string> want;  // patterns, one a line
  };
  const std::string t = kTime, p = "0000006699 - ";
  const Case cases[] = {
      {"0x3", {t, "\\*\\*\\* KIVO NET.*", "one", "two"}},
      {"0x13", {t, "\\*\\*\\* KIVO NET.*", t, "one", t, "two"}},
      {"0x23", {p + t, p + "\\*\\*\\* KIVO NET.*", p + "one", p + "two"}},
      {"0x2", {"two"}},  // only the line of mask 2
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.mask);
    // Each mask needs a newly opened log, so the log state is reset and the previous case's file
    // removed; otherwise its lines would be counted again.
    tmnet_log_reset_for_tests();
    tmnet_log_set_pid(0x1a2b);
    std::remove(dir.file("net-00001a2b.client").c_str());
    setenv("KIVO_NET_LOG_MASK", k.mask, 1);
    tmnet_dbg_log_init();
    tmnet_dbg_log(1, "one");
    tmnet_dbg_log(2, "two");
    std::vector<std::string> l = lines(text());
    // Without bit 1 the "logging Started" line is left out, but the opening time line is still
    // written. It is dropped here so that the one expected line stands at index 0.
    if (std::string(k.mask) == "0x2") l.erase(l.begin());  // the time line before the first
    ASSERT_EQ(l.size(), k.want.size()) << text();
    for (size_t i = 0; i < l.size(); ++i) EXPECT_TRUE(std::regex_match(l[i], std::regex(k.want[i]))) << l[i];
  }
}

// Two separate reasons for silence are tried: first a mask without the dump bit, then a full mask
// with the last argument of writen and readn set to false.
TEST_F(TmnetLog, DefaultMaskAndQuietCallsDumpNothing) {
  SockPair sp;
  tmnet_conn c;
  c.sock = sp.fd[0];
  tmnet_dbg_log_init();
  EXPECT_EQ(writen(&c, 8, "password"), 8);
  tmnet_log_reset_for_tests();
  tmnet_log_set_pid(0x1a2b);
  setenv("KIVO_NET_LOG_MASK", "0xFFFFFFFF", 1);
  tmnet_dbg_log_init();
  EXPECT_EQ(writen(&c, 8, "reconnid", false), 8);
  char buf[16];
  EXPECT_EQ(readn(&c, 0, buf, -1), 0);
  tmnet_conn other;
  other.sock = sp.fd[1];
  // Both earlier writes still wait in the socket, so "password" and "reconnid" arrive together as
  // 8 + 8 = 16 bytes.
  EXPECT_EQ(readn(&other, 16, buf, -1, false), 16);
  std::string all = text();
  EXPECT_EQ(all.find("password"), std::string::npos) << all;
  EXPECT_EQ(all.find("reconnid"), std::string::npos) << all;
  EXPECT_EQ(all.find("Bytes"), std::string::npos) << all;
  // This proves that the log was on; with an empty file the three checks above would pass for
  // nothing.
  EXPECT_NE(all.find("writen(return) 8"), std::string::npos) << all;
}

TEST_F(TmnetLog, UnopenableLogEndsTheProcess) {
  // A link where the file would be is not followed.
  symlink(dir.file("elsewhere").c_str(), dir.file("net-00001a2b.client").c_str());
  // EXPECT_EXIT runs the call in a child process, so its exit does not end the test program. The
  // message names the prefix from KIVO_NET_LOG, not the full file name.
  EXPECT_EXIT(tmnet_dbg_log_init(), testing::ExitedWithCode(1), "Could not open logfile .*/net\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("elsewhere")));
}

// The peer's name through the look-up seam: a loopback TCP connection,
// a socket pair and a pipe pair.
std::string g_reverse;
// The look-up functions read this and g_reverse at each call, so a case changes the answers by
// assignment and the seam is installed only once.
bool g_confirms = false;

TEST(TmnetRemoteHost, Table) {
  tmnet_reset_all();
  // The first function turns an address into a name and the second tells whether that name leads
  // back to the address. Addresses are compared in network byte order, and a foreign one gives
  // "?", which no case expects.
  tmnet_set_lookup({[](uint32_t addr) { return addr == htonl(INADDR_LOOPBACK) ? g_reverse : std::string("?"); },
                    [](const std::string& name, uint32_t addr) {
                      return g_confirms && name == g_reverse && addr == htonl(INADDR_LOOPBACK);
                    }});
  int lst = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in sa = {};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is left at 0, so the system picks a free one. getsockname then puts it into sa, which
  // the connect below uses.
  ASSERT_EQ(bind(lst, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  socklen_t len = sizeof sa;
  getsockname(lst, reinterpret_cast<sockaddr*>(&sa), &len);
  listen(lst, 1);
  int cli = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The listening queue completes the connection before accept4 is called, so one thread can play
  // both ends.
  ASSERT_EQ(connect(cli, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  int srv = accept4(lst, nullptr, nullptr, SOCK_CLOEXEC);
  tmnet_conn tcp;
  tcp.sock = srv;
  SockPair sp;
  tmnet_conn unix_pair;
  unix_pair.sock = sp.fd[0];
  tmnet_conn pipes;
  pipes.flags = TMNET_FLAG_PIPES;

  // desc_set tells whether the call replaces the text already in the descriptor. Only the socket
  // pair leaves it alone, although the returned name is UNKNOWN_HOST.
  struct Case {
    const char* name;
    tmnet_conn* conn;
    const char* reverse;
    bool confirms;
    const char* want;
    bool desc_set;
  };
  const Case cases[] = {
      {"confirmed name", &tcp, "host.example", true, "host.example", true},
      {"name that does not resolve back", &tcp, "liar.example", false, "127.0.0.1", true},
      {"no name", &tcp, "", false, "127.0.0.1", true},
      {"socket pair", &unix_pair, "host.example", true, "UNKNOWN_HOST", false},
      {"pipe pair", &pipes, "host.example", true, "PIPE", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    g_reverse = k.reverse;
    g_confirms = k.confirms;
    TextDesc desc = {};
    // A known text of 10 characters goes in first, so that an untouched descriptor can be told
    // from one that was written.
    com_text_set(desc, "/dev/pts/9", 10);
    EXPECT_EQ(tmnet_get_remote_host(k.conn, &desc), k.want);
    EXPECT_EQ(std::string(com_text_view(desc)), k.desc_set ? k.want : "/dev/pts/9");
  }
  for (int f : {lst, cli, srv}) close(f);
  tmnet_reset_all();
}

// A data element's token values in the protocol log: its list of the
// TOKEN file in value order, the texts without their padding, nothing of
// a list whose name only begins the same.
TEST_F(TmnetLog, TheTokenListOfAnElement) {
  FmDataDir data(true);
  ASSERT_TRUE(data.ok());
  fm_token_reset();
  std::string err;
  // The records are loaded in the order 3, 2, 1, 2 so that file order cannot pass for value order.
  // COLOURS also has a value 2, and its text Other would appear if only the first six characters
  // of the name were compared.
  ASSERT_EQ(mkdata_load_text(R"(
file TOKEN 0XY 01
rec 0=u8:1 1=COLOUR 24=u32:3 28=Blue
rec 0=u8:1 1=COLOURS 24=u32:2 28=Other
rec 0=u8:1 1=COLOUR 24=u32:1 28=Red
rec 0=u8:1 1=COLOUR 24=u32:2 28=Green
element 0XY 01 COLOUR work=1 number=41 len=4 type=5 digits=9 id=9001,17 changed=9002,18 28=COLOUR 578=u16:10
)",
                             &err),
            1)
      << err;
  tmnet_dbg_log_init();
  tmnet_srv_get_token_list("0XY", "01", "COLOUR");
  fm_token_close();
  std::vector<std::string> l = lines(text());
  // Seven lines are the time line, the "logging Started" line, a blank one, the heading and three
  // tokens; the comparison skips the first two.
  ASSERT_EQ(l.size(), 7u) << text();
  EXPECT_EQ(std::vector<std::string>(l.begin() + 2, l.end()),
            (std::vector<std::string>{"", " Read Tokens for: ap=0XY, ver=01, refnam=COLOUR", "TOKEN Red", "TOKEN Green",
                                      "TOKEN Blue"}));
}

}  // namespace
