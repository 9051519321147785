// A script played in the character client: it is compiled when the server's
// INIT starts the terminal, and its key names are asked of the server
// (which waits for the INIT answer and serves the option requests).
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/coding.h"
#include "screen/screen_testseam.h"
#include "screen/internal/tmnet_cli.h"
#include "screen/internal/tmnet_conn.h"
#include "screen/tmnet_fixture.h"
#include "screen/internal/tmnet_msg.h"
#include "screen/internal/tmscript.h"
#include "support/tempdir.h"

namespace {

int script_init(uint8_t) {
  wm::init_script();
  return 1;
}
void no_attach(uint8_t*) {}
int no_upd(uint8_t*, const wm::LineUpdate&) { return 1; }
uint8_t no_show(wm::ShowRequest&) { return 0; }
uint32_t no_keymap(const std::string&, const std::vector<uint8_t>&) { return 0; }
void no_finish(uint8_t*) {}
int no_remap() { return 0; }

TEST(TmnetCliScript, KeyNamesAreAskedOfTheServerAtInit) {
  TempDir dir;
  const std::string path = dir.file("script");
  std::FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("#ENTER\n#NO SUCH KEY\n", f);
  std::fclose(f);
  ::setenv("KIVO_SCRIPT_IN", path.c_str(), 1);
  wm::tmscript_reset_for_tests();
  tmnet_reset_all();
  tmnet_msg_reset_for_tests();
  tmnet_set_role(TMNET_ROLE_UI_CLIENT);
  int fd[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd), 0);
  uint32_t cli = 0, srv = 0;
  tmnet_conn_new(&cli)->sock = fd[0];
  tmnet_conn* server = tmnet_conn_new(&srv);
  server->sock = fd[1];
  // The server's INIT, its answers to the two option requests, FINISH.
  const uint8_t one = 1;
  ASSERT_TRUE(tmnet_send_msg(server, TMNET_MSG_HEADER | TMNET_MSG_INIT, 0, nullptr));
  ASSERT_TRUE(tmnet_send_msg(server, TMNET_MSG_INIT, 1, &one));
  for (uint32_t code : {304u, 278u}) {
    uint8_t reply[132] = {};
    put_be32(reply, code);
    ASSERT_TRUE(tmnet_send_msg(server, TMNET_MSG_GET_OPT, sizeof reply, reply));
  }
  ASSERT_TRUE(tmnet_send_msg(server, TMNET_MSG_HEADER | TMNET_MSG_FINISH, 0, nullptr));
  const TmnetCliTerm term{script_init, no_attach, no_upd, no_show, no_keymap, no_finish, no_remap};
  {
    TmnetFailuresReturn failures_return;
    EXPECT_EQ(tmnet_cli_interact(cli, term, 4), kTmnetCliFinished);
  }
  ::unsetenv("KIVO_SCRIPT_IN");
  // The two requests by name went out before the INIT answer.
  std::string sent;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd[1], buf, sizeof buf)) > 0) sent.append(buf, size_t(n));
  close(fd[1]);
  ASSERT_EQ(sent.size(), 2 * 140u + 10u);
  EXPECT_EQ(sent.substr(8 + 8, 5), "ENTER");
  EXPECT_EQ(sent.substr(140 + 8 + 8, 11), "NO SUCH KEY");
  // The script plays the server's codes.
  std::vector<int32_t> keys;
  int32_t key = 0;
  bool logical = false;
  while (keys.size() < 4 && wm::get_script(&key, &logical) == 1) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<int32_t>{304, 278}));
  wm::tmscript_reset_for_tests();
  tmnet_reset_all();
}

}  // namespace
