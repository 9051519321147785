// A small engine for the broker's reconnection tests: it runs the
// session's start on the pipes the broker made (-fp=ROOT), then waits for a
// header with reconnection enabled, as a show waits for the client's
// answer. When the client's link breaks it takes the client back once and
// ends. What it met goes to $ENGINE_OUT, one "name=value" a line.
//
//   srv_engine [-data=DIR] [-minute-ms=N] -fp=ROOT
//
// -data names the data directory of the session monitor (KIVO_MONITOR_KEY);
// -minute-ms shortens the minutes of KIVO_PIPE_TIMEOUT.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/foundation.h"
#include "screen/tmnet.h"
#include "session/ls.h"

namespace {

FILE* g_out = nullptr;

void say(const std::string& name, const std::string& value) {
  std::fprintf(g_out, "%s=%s\n", name.c_str(), value.c_str());
  std::fflush(g_out);
}

bool exists(const std::string& path) {
  struct stat st = {};
  return lstat(path.c_str(), &st) == 0;
}

// The old client's image is forgotten: blanks and 0x20 bytes.
bool forgotten(const TmnetPlanes& p, uint32_t cells) {
  for (uint32_t i = 0; i < cells; ++i)
    if (p.text[i] != ' ' || p.attr[i] != 0x20202020u || p.attx[i] != 0x20202020u) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string root, data;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "-fp=", 4) == 0) root = argv[i] + 4;
    if (std::strncmp(argv[i], "-data=", 6) == 0) data = argv[i] + 6;
    if (std::strncmp(argv[i], "-minute-ms=", 11) == 0) tmnet_pipes_set_minute_ms(std::strtoull(argv[i] + 11, nullptr, 10));
  }
  const char* out = std::getenv("ENGINE_OUT");
  g_out = out != nullptr ? std::fopen(out, "w") : stderr;
  if (g_out == nullptr || root.empty()) return 2;
  com_fill();
  if (!data.empty()) com_text_set(com->com_data_path, data.data(), data.size());
  ls_monitorSetup();
  say("pid", std::to_string(getpid()));
  tmnet_set_role(TMNET_ROLE_ENGINE);
  if (const char* e = tmnet_start_pipes(&com->com_conn, root.c_str())) {
    say("error", e);
    return 3;
  }
  const int started = tmnet_srv_init(0, true);
  say("start", std::to_string(started));
  if (!started || !tmnet_img_attach(tmnet_conn_of(com->com_conn), com->com_trm)) return 4;
  const TmnetImages& img = tmnet_images();
  say("images", std::to_string(img.rows) + "x" + std::to_string(img.cols));
  std::memset(img.scr_old.text, 'x', img.cells);  // what the first client shows

  tmnet_conn* conn = tmnet_conn_of(com->com_conn);
  enable_reconnect(conn);
  uint8_t type = 0;
  const int got = tmnet_recv_msg(conn, TMNET_MSG_ANY | TMNET_MSG_HEADER, 0, &type);
  disable_reconnect(conn);
  say("header", got ? std::to_string(type) : "none");
  say("state", std::to_string(conn->state));
  if (got || conn->state != SOCK_STATE_WAIT_RECONNECT) return 5;
  const int back = tmnet_srv_reconnect();
  say("reconnect", std::to_string(back));
  if (!back) {
    int left = 0;
    for (const char* suffix : {".uid", ".rd", ".wr"}) left += exists(root + suffix) ? 1 : 0;
    say("files", std::to_string(left));
    return 6;
  }
  say("images", std::to_string(img.rows) + "x" + std::to_string(img.cols));
  say("forgotten", forgotten(img.scr_old, img.cells) && forgotten(img.scr_sav, img.cells) ? "1" : "0");
  say("com", std::to_string(tmnet_handshake().com_feature_mask));
  return 0;
}
