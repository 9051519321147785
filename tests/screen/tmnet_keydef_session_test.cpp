// The remote key definition as a whole process: `kivo -k` on a client
// connection, the fake graphical client answering the definition with
// pieces of its choice, checked by the KEYMAP records the process leaves
// and its exit status. The records of both keymap names are replaced only
// by a complete, valid definition; a cancel, a count past the limit or a
// link cut midway leave the earlier ones.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fakegui_session.h"
#include "keydef_fixture.h"

namespace {

// `kivo -k -m=---:xterm` answered with `k`: the exit status.
int define(Session& s, const FakeGuiKeydef& k, std::string* said) {
  FakeGuiOptions o;
  o.keydef_raw = k;
  ChildResult r = run_with_fake_client(s, o, {"-k", "-m=---:xterm"}, "", {}, said);
  return r.status;
}

// Records per keymap name, and whether each name's last record holds no key.
std::map<std::string, size_t> per_name(const std::vector<std::string>& recs) {
  std::map<std::string, size_t> n;
  for (const std::string& r : recs) ++n[r.substr(0, 23)];
  return n;
}

TEST(KeydefSession, OnlyACompleteDefinitionReplacesTheKeymaps) {
  Session s;
  struct Case {
    const char* what;
    FakeGuiKeydef answer;
    int status;
    size_t per_name;  // records of each name afterwards
  } const cases[] = {
      {"176 keys and the end mark", {1, 177, 0}, 1, 18},
      {"a go-ahead of 0", {0, 0, 0}, 0, 18},
      {"a count of 201", {1, 201, 0}, 0, 18},
      {"the link cut in the codes", {1, 37, 30}, 0, 18},
      {"36 keys and the end mark", {1, 37, 0}, 1, 4},
      {"39 keys and the end mark", {1, 40, 0}, 1, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string said;
    EXPECT_EQ(define(s, c.answer, &said), c.status) << said;
    // The user "---" goes as blanks, the terminal as given.
    EXPECT_NE(said.find("status 2,1 xterm         \n"), std::string::npos) << said;
    std::vector<std::vector<uint8_t>> recs;
    const std::vector<std::string> got = keymap_records(s.dir.path(), &recs);
    const std::map<std::string, size_t> expect = {{"xterm        DATA ENTRY", c.per_name},
                                                  {"xterm        MENU ENTRY", c.per_name}};
    EXPECT_EQ(per_name(got), expect);
    if (c.answer.count == 40 && recs.size() == 10) {
      // The fifth record of a name holds only end codes.
      for (size_t slot = 0; slot < 10; ++slot)
        EXPECT_EQ(get_le16(recs[4].data() + wm::keydef_off::codes + 2 * slot), 0xFFFF) << slot;
    }
  }
}

TEST(KeydefSession, AKeymapFileThatCannotBeCreatedIsSaid) {
  Session s;
  // A directory where the KEYMAP file would be: it can be neither opened
  // nor created.
  const std::string keymap = s.dir.file("0SA/Data/KEYMAP.dat");
  std::filesystem::remove(keymap);
  std::filesystem::create_directory(keymap);
  std::string said;
  EXPECT_EQ(define(s, {1, 37, 0}, &said), 0) << said;
  EXPECT_NE(said.find("status 2,0\n"), std::string::npos) << said;
  EXPECT_EQ(said.find("sent "), std::string::npos) << said;
}

}  // namespace
