// The server's services against the fake graphical client in a child
// process over a socket pair: requests sent while the server waits, files
// both ways (accepted, refused, the link cut midway), objects and the
// clipboard, each checked by what both ends were left with.
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "fakegui.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "screen/screen_testseam.h"
#include "screen/internal/tmnet_keydef.h"
#include "screen/internal/tmnet_log.h"
#include "screen/internal/tmnet_msg.h"
#include "screen/internal/tmnet_srv.h"
#include "support/tempdir.h"
#include "tmnet_fixture.h"

namespace {

using Client = std::function<std::string(tmnet_conn*, std::string*)>;

class TmnetSrvServices : public testing::Test {
 protected:
  void SetUp() override {
    tmnet_reset_all();
    tmnet_msg_reset_for_tests();
    // The role comes after the resets and before any connection is made, and the request handlers
    // are installed so that a request arriving during a wait gets its answer.
    tmnet_set_role(TMNET_ROLE_ENGINE);
    tmnet_srv_install_requests();
    // The test process acts as if these features had been agreed, as no handshake runs here. File
    // transfers and the clipboard depend on their bits.
    tmnet_handshake_reset(TMNET_FEATURE_GUI | kTmnetFeatureSendFile | kTmnetFeatureRecvFile |
                              kTmnetFeatureClipboard,
                          0);
  }
  void TearDown() override {
    tmnet_handshake_reset();
    tmnet_msg_reset_for_tests();
    tmnet_reset_all();
  }
  // Runs `server` here while the fake client runs `client` in a child; the
  // client's transcript, its error last.
  std::string run(const Client& client, const std::function<void()>& server) {
    SockPair sp;
    const int client_fd = sp.fd[1], server_fd = sp.fd[0];
    OtherEnd peer([&] {
      // The child inherits both descriptors. If it kept the server's end open, the parent's close
      // would not end the link and the client could wait for good.
      close(server_fd);
      return tmnet_fake_client(client_fd, client);
    });
    // The parent gives up its copy of the client's end for the same reason: once the child exits,
    // a server still reading sees the end of the link. The -1 marks the descriptor as closed.
    close(sp.fd[1]);
    sp.fd[1] = -1;
    uint32_t handle = 0;
    tmnet_conn_new(&handle)->sock = sp.fd[0];
    com->com_conn = handle;
    {
      // The guard covers the server's part alone. A call that meets a cut link then returns 0 to
      // the test, as the dropped fetch below expects.
      TmnetFailuresReturn failures_return;
      server();
    }
    // The link is closed before the wait, so a client still reading gets an end of file and
    // finishes instead of blocking `wait`.
    close(sp.fd[0]);
    sp.fd[0] = -1;
    tmnet_conn_free(handle);
    com->com_conn = 0;
    return peer.wait();
  }
};

TEST_F(TmnetSrvServices, FilesBothWays) {
  TempDir dir;
  const std::string data(5000, 'f');
  write_file(dir.file("out"), data);
  struct Case {
    const char* what;
    bool send;        // a file to the client, else one from it
    bool accept;
    // A value of 0 leaves the link whole.
    int drop_after;   // chunks before the link is cut
    int result;
    std::string local;  // the local file after the fetch
    // The buffer keeps its ten characters. An accepted transfer puts the client's nine-character
    // path in it, padded with a blank; a refused or cut one leaves it alone.
    std::string path;   // the client path buffer after
  } const cases[] = {
      {"a send accepted", true, true, 0, 1, "", "D:/stored "},
      {"a send refused", true, false, 0, 0, "", "C:/wanted "},
      {"a fetch accepted", false, true, 0, 1, data, "D:/stored "},
      {"a fetch refused", false, false, 0, 0, "old", "C:/wanted "},
      {"a fetch whose link drops after a chunk", false, true, 1, 0, "old", "C:/wanted "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Written anew for each case, so that "old" after a refused or cut fetch proves the file was
    // not touched, even when the case before replaced it.
    write_file(dir.file("in"), "old");
    std::string path = "C:/wanted ";
    int result = -1;
    const std::string said = run(
        [&](tmnet_conn* conn, std::string* t) {
          // What the client received exists in the child's memory alone. The comparison is
          // therefore made there, and a difference comes back as the returned error text.
          std::string got;
          const std::string e = c.send ? fakegui_take_file(conn, c.accept, "D:/stored", &got, t, c.drop_after)
                                       : fakegui_give_file(conn, c.accept, data, "D:/stored", t, c.drop_after);
          if (!e.empty()) return e;
          return c.send && c.accept && got != data ? std::string("the data differ") : std::string();
        },
        [&] {
          // The two calls take their paths in opposite order, source first: local then client for
          // a send, client then local for a fetch. The length is the client path's in both.
          result = c.send ? tmnet_srv_send_file(dir.file("out").c_str(), path.data(), path.size())
                          : tmnet_srv_recv_file(path.data(), dir.file("in").c_str(), path.size());
        });
    EXPECT_EQ(said.find("error"), std::string::npos) << said;
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(path, c.path);
    if (!c.send) {
      EXPECT_EQ(read_file(dir.file("in")), c.local);
    }
  }
}

TEST_F(TmnetSrvServices, ObjectsAndTheClipboard) {
  std::string field(4, '.');
  uint32_t handle = 0;
  int32_t status = 0, code = 0;
  size_t len = 0;
  char clip[8] = {};
  // The child fills its own copy and the one here stays empty, so the check against PASTE stands
  // inside the client's function.
  std::string written;
  const std::string said = run(
      [&](tmnet_conn* conn, std::string* t) {
        // The client's steps must follow the server's calls one for one: a create, two invokes, a
        // clipboard write and two reads. The first error skips the rest.
        std::string e = fakegui_answer_create(conn, 0x55, 2, t);
        if (e.empty()) e = fakegui_answer_invoke(conn, 7, "LONGER", t);
        if (e.empty()) e = fakegui_answer_invoke(conn, 0, "", t);  // the void method
        if (e.empty()) e = fakegui_clipboard_write(conn, &written, t);
        if (e.empty()) e = fakegui_clipboard_read(conn, "CLIPBOARD TEXT", t);
        if (e.empty()) e = fakegui_clipboard_read(conn, "CLIPBOARD TEXT", t);
        return e.empty() && written != "PASTE" ? "written " + written : e;
      },
      [&] {
        TmnetObjRequest create;
        create.text = "Obj()";
        create.text_len = 5;
        create.args = {{true, "A", 1}};
        status = tmnet_srv_create_object(create, &handle);
        TmnetObjRequest call;
        call.text = "get()";
        call.text_len = 5;
        // The handle is the one the create has just delivered, so the two requests must stay in
        // this order.
        call.handle = handle;
        call.result = field.data();
        call.result_len = uint32_t(field.size());
        code = tmnet_srv_invoke_method(&call);
        TmnetObjRequest stop;
        stop.text = "void stop()";
        stop.text_len = 11;
        EXPECT_EQ(tmnet_srv_invoke_method(&stop), 0);
        tmnet_srv_write_to_clipboard("PASTE", 5);
        // With no buffer the call gives just the length, 14 for "CLIPBOARD TEXT". It is still a
        // whole exchange, which is why the client answers two reads.
        EXPECT_EQ(tmnet_srv_read_from_clipboard(nullptr, 0, &len), 1);
        EXPECT_EQ(len, 14u);
        // The eight-byte buffer takes "CLIPBOAR" and no closing zero, so the check below builds
        // its string with an explicit length.
        EXPECT_EQ(tmnet_srv_read_from_clipboard(clip, sizeof clip, &len), 1);
        // The stream is still in step: a request comes after it all.
      });
  EXPECT_EQ(said.find("error"), std::string::npos) << said;
  EXPECT_EQ(status, 2);
  EXPECT_EQ(handle, 0x55u);
  EXPECT_EQ(code, 7);
  EXPECT_EQ(field, "LONG");
  EXPECT_EQ(std::string(clip, 8), "CLIPBOAR");
}

// The options: PRINT is 1.
int options(const uint8_t*, const uint8_t*, uint8_t, const uint8_t* name, std::vector<CvTokenItem>* out,
            uint8_t*) {
  // Token names are compared with their padding blank, four bytes in all. Any other name succeeds
  // with no items added.
  if (std::memcmp(name, "OPT ", 4) != 0) return 1;
  CvTokenItem t{};
  t.value = 1;
  std::memset(t.text, ' ', 30);
  std::memcpy(t.text, "PRINT", 5);
  out->push_back(t);
  return 1;
}

// The client's requests answered while the server waits for its reply.
TEST_F(TmnetSrvServices, RequestsWhileTheServerWaits) {
  // The source is global to the process, so it is taken out again and the tokens reset at the end
  // of the test.
  cv_set_token_source(options);
  const std::string name = "PRINT";
  const std::string said = run(
      [&](tmnet_conn* conn, std::string* t) {
        // The request starts with a four-byte number, high byte first, so setting byte 3 makes it
        // 1. The rest stays zero.
        std::string ask(132, '\0'), option;
        ask[3] = 1;  // option number 1, the name asked
        std::string e = fakegui_request(conn, TMNET_MSG_GET_OPT, ask, false, 132, &option, t);
        // The name follows eight bytes of the answer.
        if (e.empty() && option.substr(8, name.size()) != name) e = "option " + option.substr(8);
        std::string none;
        if (e.empty()) e = fakegui_request(conn, TMNET_MSG_MOVE_ITEM, std::string(4, '\1'), false, 0, &none, t);
        // This reply is what the server is waiting for, so it has to come after both requests: it
        // ends the wait.
        const uint8_t reply[2] = {0, 5};
        if (e.empty() && !tmnet_send_msg(conn, TMNET_MSG_REPLY | TMNET_MSG_HEADER, 2, reply)) e = "reply";
        return e;
      },
      [&] {
        uint8_t got[2] = {};
        // One receive serves both requests on the way and returns with the reply alone, its second
        // byte 5.
        EXPECT_EQ(tmnet_recv_msg(tmnet_conn_of(com->com_conn), TMNET_MSG_REPLY | TMNET_MSG_HEADER, 2, got), 1);
        EXPECT_EQ(got[1], 5);
      });
  EXPECT_EQ(said.find("error"), std::string::npos) << said;
  cv_set_token_source(nullptr);
  cv_token_reset();
}

// The remote key definition with headers forced on both ends: every piece,
// the user part too, is of the exchange's type, so neither end fails.
TEST_F(TmnetSrvServices, TheRemoteKeyDefinitionWithForcedHeaders) {
  // The variable is read when the log is initialised, so both ends do that after it is set: the
  // server here, the child in its own function, having inherited the variable.
  setenv("KIVO_NET_HEADERS", "1", 1);
  tmnet_dbg_log_init();
  const uint8_t term[10] = {'x', 't', 'e', 'r', 'm', ' ', ' ', ' ', ' ', ' '};
  const uint8_t user[3] = {'A', 'B', 'C'};
  std::string typed = "Y ";
  // Between the two Y stand 37 entries parted by blanks: 25 letters behind an escape, 10 digits,
  // and then escape H and escape J.
  for (char c = 'a'; c <= 'y'; ++c) typed += std::string("\x1b") + c + " ";
  for (char d = '0'; d <= '9'; ++d) typed += std::string(1, d) + " ";
  typed += "\x1bH \x1bJ Y";
  std::vector<wm::KeyCombination> combos;
  int served = -2;
  const std::string said = run(
      [&](tmnet_conn* conn, std::string* t) {
        tmnet_dbg_log_init();
        return fakegui_keydef(conn, typed, t);
      },
      [&] { served = tmnet_keydef_serve(tmnet_conn_of(com->com_conn), true, term, user, &combos); });
  unsetenv("KIVO_NET_HEADERS");
  // Read again once the variable is gone, or the forced headers would carry over into the tests
  // that follow.
  tmnet_dbg_log_init();
  // The whole transcript is compared, so an error line from the client fails this too.
  EXPECT_EQ(said, "< 24 REMAP H len=0\nkeydef xterm      ABC sent\n");
  EXPECT_EQ(served, 1);
  EXPECT_EQ(combos.size(), 176u);
}

}  // namespace
