// The graphical client's services in a whole session: kivo on a client
// connection runs CLIENT CALLS (tests/data/client-run.txt) against the
// fake graphical client at version 4 agreeing file transfers both ways,
// the clipboard and the constants. Each routine is checked twice: by what
// the client's record says it received, and by what the process wrote of
// the routine's result and the fields it set.
#include <filesystem>
#include <string>

#include "fakegui_session.h"
#include "screen/internal/tmnet_srv.h"

namespace {
namespace fs = std::filesystem;

// The features the client offers: files sent and fetched, the clipboard,
// the constants.
constexpr uint32_t kOffered = kTmnetFeatureSendFile | kTmnetFeatureRecvFile | kTmnetFeatureClipboard |
                              kTmnetFeatureConstants;

FakeGuiOptions client_options() {
  FakeGuiOptions o;
  o.handshake = true;
  o.version = 4;
  o.mask = kOffered;
  o.constants = {{"theme", "dark-blue-wide"}, {"unit", "mm"}};
  o.serve = true;
  FakeGuiServices& sv = o.services;
  sv.creates = {{33, 7}};
  FakeGuiInvoke name;
  name.code = 3;
  name.result = "ABCDEFGHIJKL";
  name.event = true;
  name.event_handle = 33;
  name.event_code = 5;
  sv.invokes = {name};
  sv.stored = "C:/stored/a.txt";
  sv.given = "FETCHED DATA";
  sv.clipboard = "PASTED FROM CLIENT";
  return o;
}

TEST(ClientServicesSession, EveryRoutineAgainstTheFakeClient) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "files-run.txt", "client-run.txt"}), "");
  write_file(s.dir.file("sendme.txt"), "SEND ME");
  std::string said;
  ChildResult r = run_with_fake_client(s, client_options(), {"-a=0XY", "-t=subr", "-p=client_calls", "-d=XDB"},
                                       "KIVO_MENU=2", s.build_log(), &said, s.dir.path());
  SCOPED_TRACE(r.out + r.err);
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(said.substr(0, 1), "|") << said;

  // What the process wrote of each routine.
  EXPECT_EQ(read_file(s.dir.file("run.out")),
            "feature 1\n"
            "notagreed 0\n"
            "url 1\n"
            "constlong 0 dark-blu 14\n"
            "constfits 1 mm###### 2\n"
            "create 7 33\n"
            "void 0\n"
            "invoke 3 ABCDEFGH\n"
            "event 5 33\n"
            "destroy 1\n"
            "clipwrite 1\n"
            "clipread 1 PASTED F 18\n"
            "sendtext 1 C:/stored/a.txt\n"
            "sendfile 1 C:/stored/a.txt\n"
            "recvfile 1 C:/stored/a.txt\n");
  // The work file's data file, the one a file argument names.
  std::string workf;
  for (const auto& e : fs::recursive_directory_iterator(s.dir.path()))
    if (e.path().filename() == "WORKF.dat") workf = e.path().string();
  EXPECT_FALSE(workf.empty());
  // What the client received: the URL cut at its trailing blanks, the
  // object requests with their alpha arguments, the clipboard's text cut
  // to its length and a read asking no more than the field holds, the
  // files by the client paths given.
  EXPECT_EQ(fakegui_requests(said),
            "= url \"http://example.test/a\"\n"
            "= create \"Cal(String)\" \"HELLO\"\n"
            "= invoke object=33 \"void beep(String)\" \"BEEP \"\n"
            "= invoke object=33 \"getName()\"\n"
            "= destroy object=33\n"
            "= clipboard written \"CLIPBOARD\"\n"
            "= clipboard read size=8\n"
            "= file taken \"C:/in/sendme.txt\" 7 bytes\n"
            "= file taken \"C:/in/workf\" " +
                std::to_string(workf.empty() ? 0 : fs::file_size(workf)) +
                " bytes\n"
                "= file given \"C:/give.txt\" 12 bytes\n")
      << said;
  // The "void " method was answered by nothing, so the method after it
  // read its own answer (3, cut to its field) and the stream stayed in
  // step to FINISH.
  EXPECT_EQ(read_file(s.dir.file("fetched/got.txt")), "FETCHED DATA");
  EXPECT_NE(said.find("< 14 FINISH H len=0\n< end"), std::string::npos) << said;
}

}  // namespace
