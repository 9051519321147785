// The connection broker of a whole-session test: kivod over a session
// directory whose USER file holds alice with her password, its sessions
// under the run directory of the test's work directory, each login
// starting kivo's scripted build with the engine's arguments.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../screen/tmnet_fixture.h"
#include "../tools/kivod_fixture.h"
#include "support/datadir.h"
#include "support/scripted.h"
#include "support/session.h"
#include "support/tempdir.h"

class TestBroker {
 public:
  TestBroker() = default;
  TestBroker(const TestBroker&) = delete;
  TestBroker& operator=(const TestBroker&) = delete;
  ~TestBroker() { stop(); }

  // Loads the USER record into the session's data directory and starts
  // the broker, `env` added to its environment, its files in `work`: ""
  // once its port is written, else what kept it from starting.
  std::string start(const Session& s, const TempDir& work, const std::string& password,
                    const std::vector<std::string>& engine, const std::map<std::string, std::string>& env = {}) {
    const std::string users = s.dir.file("users.txt");
    std::ofstream(users) << "file USER\nrec 0=ALI 3=alice 266=0" + user_password_fields("ALI", password.c_str()) + "\n";
    if (std::string e = load_data_dir(s.dir.path(), users); !e.empty()) return "users: " + e;
    run = work.file("run");
    port_file = work.file("port");
    log = work.file("kivod.log");
    mkdir(run.c_str(), 0700);
    pid = start_kivod_command(log, port_file, run, kivo_scripted_bin(), engine, env);
    return tmnet_wait_for(port_file) ? "" : "no port: " + read_file(log);
  }
  // Ends the broker, once.
  void stop() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }

  std::string run, port_file, log;
  pid_t pid = -1;
};
