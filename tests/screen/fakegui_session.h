// kivo run on a client connection with the fake graphical client at the
// other end: the client connects over TLS in a child process (no thread
// runs while the session is forked), its connection waits in a listener's
// queue until accepted, and the engine gets the accepted socket as its
// descriptor 3.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "fakegui.h"
#include "support/session.h"
#include "support/tempdir.h"
#include "tmnet_fixture.h"

// Runs `kivo -f=3 args...` (the scripted build with `results`, see
// Session::run) with `fd` as its descriptor 3 (inherited: dup2 leaves
// close-on-exec off), then shuts the socket down.
inline ChildResult run_on_descriptor3(Session& s, int fd, std::vector<std::string> args, const std::string& results,
                                      const Env& env) {
  const int saved = dup(3);
  dup2(fd, 3);
  args.insert(args.begin(), "-f=3");
  ChildResult r = s.run(args, results, env);
  if (saved >= 0) {
    dup2(saved, 3);
    close(saved);
  } else {
    close(3);
  }
  shutdown(fd, SHUT_RDWR);
  return r;
}

// Runs `kivo -f=3 args...` (the scripted build with `results`, see
// Session::run) in directory `cwd` (the current one when empty) against
// the fake client `opt`, whose host, port and transport are set here.
// *said: the client's error, "|", then its transcript, and "client ended
// with N" when the client's process did not end with 0.
inline ChildResult run_with_fake_client(Session& s, FakeGuiOptions opt, std::vector<std::string> args,
                                        const std::string& results, Env env, std::string* said,
                                        const std::string& cwd = "") {
  TempDir creds;
  const std::string ssl = tmnet_ssl_dir(creds.path());
  TmnetListener lst;
  opt.host = "localhost";
  opt.port = lst.port;
  opt.ssl_type = TMNET_SSL_AT_ONCE;
  opt.to_broker = false;
  OtherEnd peer(
      [&] {
        FakeGuiResult r = fakegui_run(opt);
        return r.error + "|" + r.transcript;
      },
      {{"KIVO_SSL_DIR", ssl}});
  const int accepted = accept4(lst.fd, nullptr, nullptr, SOCK_CLOEXEC);
  env["KIVO_SSL_DIR"] = ssl;
  env["$SSL_TYPE"] = "S";
  const std::filesystem::path here = std::filesystem::current_path();
  if (!cwd.empty()) std::filesystem::current_path(cwd);
  ChildResult r = run_on_descriptor3(s, accepted, std::move(args), results, env);
  close(accepted);
  std::filesystem::current_path(here);
  int ended = 0;
  *said = peer.wait(&ended);
  if (ended != 0) *said += "client ended with " + std::to_string(ended);
  return r;
}

// The lines of the fake client's record that sum up a request ("= ...").
inline std::string fakegui_requests(const std::string& transcript) {
  std::string out;
  size_t at = 0;
  while (at < transcript.size()) {
    const size_t end = transcript.find('\n', at);
    const std::string line = transcript.substr(at, end - at);
    if (line.rfind("= ", 0) == 0) out += line + "\n";
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}
