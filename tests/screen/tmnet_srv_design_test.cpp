// The designer's requests and the token values served while the server
// waits: each request read whole so the stream stays in step, the edits
// handed to an image-editor double, the lists from it, and a token group's
// values never more than the group holds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "screen/internal/tmnet_msg.h"
#include "screen/internal/tmnet_srv.h"
#include "tmnet_fixture.h"

namespace {

using namespace tmnet_bytes;


// The image editor double: handle 77, the edits it was given, and lists of
// two applications, one file and no field.
std::vector<TmnetIeEdit> g_edits;
// Place in the list being walked, shared by applications and files. Asking for the editor sets it
// back to 0, so that request has to come before each new list.
int g_next = 0;
// The block carries the question in and the answer out: the code is read from it and the result is
// written over it. 1 means the block was filled, 0 that the list has ended or the code is not
// known here.
int double_info(uint8_t* b) {
  const uint32_t code = get_le32(b + ie_info::code);
  if (code == kIeEditor) {
    put_le32(b + ie_info::kind, kIeEditor);
    put_le32(b + ie_info::handle, 77);
    g_next = 0;
    return 1;
  }
  // Writes the plain text and its terminator without padding; the blanks in the expected lists are
  // therefore added by the server.
  auto put = [b](int at, const char* s) { std::strcpy(reinterpret_cast<char*>(b + at), s); };
  if (code == kIeNextApp && g_next < 2) {
    put(ie_info::ap, g_next == 0 ? "ABC" : "XY");
    put(ie_info::desc, g_next == 0 ? "Accounts" : "");
    ++g_next;
    return 1;
  }
  // One file, and for ABC alone, so a list asked for ZZZ ends at once. Field requests have no
  // branch and fall through to 0.
  if (code == kIeNextFile && g_next < 1 && std::memcmp(b + ie_info::ap, "ABC", 3) == 0) {
    put(ie_info::name, "CUST");
    put(ie_info::desc, "Customers");
    b[ie_info::type] = 3;
    ++g_next;
    return 1;
  }
  return 0;
}
// Keeps a copy, so the tests can look at the edit after the server is done with it.
int double_edit(TmnetIeEdit& e) {
  g_edits.push_back(e);
  return 1;
}
const TmnetImageEditor kDouble{double_info, double_edit};

// Runs the server's request handlers against the double. Requests are not called directly: they
// arrive while the server waits for a reply, as serve() arranges.
class TmnetSrvDesign : public TmnetEngineEnd {
 protected:
  void SetUp() override {
    TmnetEngineEnd::SetUp();
    tmnet_srv_install_requests();
    // The graphical feature is what gets designer requests served; without it the receive fails.
    tmnet_handshake_reset(TMNET_FEATURE_GUI, 0);
    g_edits.clear();
  }
  void TearDown() override {
    // The editor, the token source and the loaded tokens live outside the fixture and would
    // otherwise reach the next test.
    tmnet_srv_set_image_editor(nullptr);
    cv_set_token_source(nullptr);
    cv_token_reset();
    tmnet_handshake_reset();
    TmnetEngineEnd::TearDown();
  }
  // The request served while the server waits for a reply; what the
  // client got.
  Bytes serve(const Bytes& request) {
    // The request must be queued ahead of the reply, so that the waiting server meets it first and
    // serves it on the way.
    client_says(request);
    reply_in_step();
    return client_reads();
  }
};

TEST_F(TmnetSrvDesign, EditsGoToTheEditorWithItsHandle) {
  tmnet_srv_set_image_editor(&kDouble);
  // The body is 27 bytes: 3 of application, 22 of field name filled with blanks, then the two
  // position bytes 5 and 6.
  Bytes add = cat({header(TMNET_MSG_ADD_ITEM), text("ABCNAME"), Bytes(18, ' '), {5, 6}});
  // Where the numbers land depends on the request. A move fills pos[0] to pos[3]; a deferred edit
  // puts its first four in pos[2] to pos[5] and the fifth, 8, in mode; an add fills pos[2] and
  // pos[3]. In the edit command property 3 is the code and properties 5 to 8 are pos[0] to pos[3],
  // so it gives the same edit as the move.
  struct Case {
    const char* what;
    Bytes request;
    uint32_t code, mode;
    std::vector<uint32_t> pos;
  } const cases[] = {
      {"move", cat({header(TMNET_MSG_MOVE_ITEM), {2, 4, 3, 9}}), kIeMove, 0, {2, 4, 3, 9, 0, 0}},
      {"resize", cat({header(TMNET_MSG_RESIZE_ITEM), {1, 2, 3, 4, 5, 6}}), kIeResize, 0, {1, 2, 3, 4, 5, 6}},
      {"deferred", cat({header(TMNET_MSG_DEFER_EDIT), {1, 2, 3, 4, 8}}), kIeDeferred, 8, {0, 0, 1, 2, 3, 4}},
      {"add", add, kIePaste, 0, {0, 0, 5, 6, 0, 0}},
      {"edit command", cat({header(TMNET_MSG_GUI_EDIT_CMD), be32(20), text("@3=6@5=2@6=4@7=3@8=9")}), kIeMove, 0,
       {2, 4, 3, 9, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_edits.clear();
    EXPECT_TRUE(serve(c.request).empty());
    ASSERT_EQ(g_edits.size(), 1u);
    EXPECT_EQ(g_edits[0].handle, 77u);
    EXPECT_EQ(g_edits[0].code, c.code);
    EXPECT_EQ(g_edits[0].mode, c.mode);
    // All six positions are compared, so those a request does not carry must be 0.
    EXPECT_EQ(std::vector<uint32_t>(g_edits[0].pos, g_edits[0].pos + 6), c.pos);
  }
}

TEST_F(TmnetSrvDesign, AnAddNamesTheField) {
  tmnet_srv_set_image_editor(&kDouble);
  EXPECT_TRUE(serve(cat({header(TMNET_MSG_ADD_ITEM), text("ABCNAME"), Bytes(18, ' '), {5, 6}})).empty());
  ASSERT_EQ(g_edits.size(), 1u);
  EXPECT_EQ(std::string(g_edits[0].ap, 3), "ABC");
  // The name is a fixed field of 22 bytes, read by length and not up to a terminator.
  EXPECT_EQ(std::string(g_edits[0].name, 22), "NAME" + std::string(18, ' '));
}

TEST_F(TmnetSrvDesign, AnEditCommandSetsEveryNumberedProperty) {
  // Properties 1 to 4 are first, handle, code and mode; 9 and 10 are pos[4] and pos[5]; 13 and 16
  // are more[0] and more[3]. ABCD is cut to the three bytes of ap, and FIELD is filled up to 22.
  // The closing @x=1 and bare @5 lack a number or a value, and the entries before them are set all
  // the same.
  char props[] = "@1=5@2=99@3=14@4=7@9=1@10=2@11=ABCD@12=FIELD@13=3@16=4@17=8@x=1@5";
  TmnetIeEdit e;
  tmnet_srv_edit_from_properties(props, &e);
  EXPECT_EQ(e.first, 5u);
  EXPECT_EQ(e.handle, 99u);
  EXPECT_EQ(e.code, 14u);
  EXPECT_EQ(e.mode, 7u);
  EXPECT_EQ(e.pos[4], 1u);
  EXPECT_EQ(e.pos[5], 2u);
  EXPECT_EQ(std::string(e.ap, 3), "ABC");
  EXPECT_EQ(std::string(e.name, 22), "FIELD" + std::string(17, ' '));
  EXPECT_EQ(e.more[0], 3u);
  EXPECT_EQ(e.more[3], 4u);
  // The editor's handle replaces property 2.
  tmnet_srv_set_image_editor(&kDouble);
  EXPECT_TRUE(serve(cat({header(TMNET_MSG_GUI_EDIT_CMD), be32(5), text("@2=99")})).empty());
  ASSERT_EQ(g_edits.size(), 1u);
  EXPECT_EQ(g_edits[0].handle, 77u);
}

// A property text far beyond what is kept is read whole; the next request
// is still read in step.
TEST_F(TmnetSrvDesign, ALongEditCommandIsConsumedWhole) {
  tmnet_srv_set_image_editor(&kDouble);
  // 20 bytes of properties and 2,980 of filler make 3,000.
  const std::string props = "@3=6@5=2@6=4@7=3@8=9" + std::string(2980, 'x');
  // Queued but not yet served: the move below goes in behind it, and one wait for a reply serves
  // both.
  client_says(cat({header(TMNET_MSG_GUI_EDIT_CMD), be32(uint32_t(props.size())), text(props)}));
  EXPECT_TRUE(serve(cat({header(TMNET_MSG_MOVE_ITEM), {1, 1, 2, 2}})).empty());
  ASSERT_EQ(g_edits.size(), 2u);
  EXPECT_EQ(g_edits[0].code, kIeMove);
  // The move's third byte is 2; a read starting inside the filler would not find it there.
  EXPECT_EQ(g_edits[1].pos[2], 2u);
}

TEST_F(TmnetSrvDesign, WithoutAnEditorRequestsAreConsumedAndListsUnanswered) {
  // Each body has its full size, such as 27 bytes for an add and 3 + 8 for the fields of a file.
  // All go over one connection, so a request read short would upset those after it.
  const Bytes requests[] = {
      cat({header(TMNET_MSG_MOVE_ITEM), {2, 4, 3, 9}}),
      cat({header(TMNET_MSG_ADD_ITEM), Bytes(27, 'a')}),
      cat({header(TMNET_MSG_RESIZE_ITEM), Bytes(6, 1)}),
      cat({header(TMNET_MSG_DEFER_EDIT), Bytes(5, 1)}),
      cat({header(TMNET_MSG_GUI_EDIT_CMD), be32(3000), Bytes(3000, '@')}),
      header(TMNET_MSG_GET_APPS),
      cat({header(TMNET_MSG_GET_FILES), text("ABC")}),
      cat({header(TMNET_MSG_GET_FIELDS), text("ABCCUST    ")}),
  };
  for (const Bytes& r : requests) EXPECT_TRUE(serve(r).empty());
  EXPECT_TRUE(g_edits.empty());
}

TEST_F(TmnetSrvDesign, ListsComeFromTheEditorAndEndWithZeros) {
  tmnet_srv_set_image_editor(&kDouble);
  auto padded = [](const std::string& s, size_t n) { return text(s + std::string(n - s.size(), ' ')); };
  // Entries have a fixed size: 3 + 30 = 33 bytes for an application, 8 + 30 + 1 = 39 for a file,
  // 53 for a field. A list ends with one entry of zeros of that size, so an empty list is that
  // entry alone.
  struct Case {
    const char* what;
    Bytes request;
    Bytes answer;
  } const cases[] = {
      {"applications", header(TMNET_MSG_GET_APPS),
       cat({header(TMNET_MSG_GET_APPS), text("ABC"), padded("Accounts", 30), text("XY "), padded("", 30),
            Bytes(33, 0)})},
      {"files", cat({header(TMNET_MSG_GET_FILES), text("ABC")}),
       cat({header(TMNET_MSG_GET_FILES), padded("CUST", 8), padded("Customers", 30), {3}, Bytes(39, 0)})},
      {"files of another application", cat({header(TMNET_MSG_GET_FILES), text("ZZZ")}),
       cat({header(TMNET_MSG_GET_FILES), Bytes(39, 0)})},
      {"fields", cat({header(TMNET_MSG_GET_FIELDS), text("ABCCUST    ")}),
       cat({header(TMNET_MSG_GET_FIELDS), Bytes(53, 0)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(serve(c.request), c.answer);
  }
}

// A designer request from a client that is not graphical is not served:
// the receive fails.
TEST_F(TmnetSrvDesign, ARequestOfANonGraphicalClientFailsTheReceive) {
  tmnet_handshake_reset(0, 0);
  tmnet_srv_set_image_editor(&kDouble);
  client_says(cat({header(TMNET_MSG_MOVE_ITEM), {2, 4, 3, 9}}));
  uint8_t got[2];
  // The server waits for a two-byte reply and meets a move instead; the result 0 is the failed
  // receive.
  EXPECT_EQ(tmnet_recv_msg(tmnet_conn_of(handle_), TMNET_MSG_REPLY | TMNET_MSG_HEADER, 2, got), 0);
  EXPECT_TRUE(g_edits.empty());
}

// The dictionary: group "SEX" of five values 1 to 5; the options PRINT (5)
// and QUERY (7).
int five_tokens(const uint8_t*, const uint8_t*, uint8_t, const uint8_t* name, std::vector<CvTokenItem>* out,
                uint8_t*) {
  auto add = [out](uint32_t value, const char* text) {
    CvTokenItem t{};
    t.value = value;
    std::memset(t.text, ' ', 30);
    std::memcpy(t.text, text, std::strlen(text));
    out->push_back(t);
  };
  // The blank after the name is compared too, so a longer name that merely begins with OPT does
  // not match.
  if (std::memcmp(name, "OPT ", 4) == 0) {
    add(5, "PRINT");
    add(7, "QUERY");
  }
  // An unknown group is no error: the result is 1 with nothing added. The options leave here as
  // well, with their two entries.
  if (std::memcmp(name, "SEX ", 4) != 0) return 1;
  const char* texts[] = {"FEMALE", "MALE", "OTHER", "UNKNOWN", "NONE"};
  for (uint32_t i = 0; i < 5; ++i) add(i + 1, texts[i]);
  return 1;
}

TEST_F(TmnetSrvDesign, AnOptionByNumberOrByName) {
  cv_set_token_source(five_tokens);
  auto request = [](uint32_t number, uint32_t len, const std::string& name) {
    Bytes area = text(name);
    // The name area is 124 bytes whatever the name's length, zeros behind it, which makes a body
    // of 4 + 4 + 124 = 132 bytes.
    area.resize(124, 0);
    return cat({header(TMNET_MSG_GET_OPT), be32(number), be32(len), area});
  };
  auto padded = [](const std::string& name) { return name + std::string(124 - name.size(), ' '); };
  // The answer is the request with the missing half filled in: 7 brings QUERY, PRINT brings 5, and
  // an unknown name brings 278. The length comes back as sent, even 0 or 500; with 500 the name is
  // still found within its 124 bytes.
  struct Case {
    const char* what;
    Bytes request, answer;
  } const cases[] = {
      {"the name of a number", request(7, 0, ""), request(7, 0, "QUERY")},
      {"the number of a name", request(0, 5, "PRINT"), request(5, 5, "PRINT")},
      {"an unknown name", request(0, 4, "NOPE"), request(278, 4, "NOPE")},
      {"a length above the name area", request(0, 500, padded("PRINT")), request(5, 500, padded("PRINT"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The answer comes without a header, so the 8 bytes the helper put in front are skipped.
    EXPECT_EQ(serve(c.request), Bytes(c.answer.begin() + 8, c.answer.end()));
  }
}

TEST_F(TmnetSrvDesign, TokenValuesNeverMoreThanTheGroupHolds) {
  cv_set_token_source(five_tokens);
  uint8_t name[22];
  std::memset(name, ' ', sizeof name);
  std::memcpy(name, "SEX", 3);
  // Loading the group gives the id a client asks by; the cases are built around it.
  const uint16_t group = cv_load_token("ABC", "01", kTokKindCoded, name);
  auto request = [](uint32_t g, uint32_t first, uint32_t max) {
    return cat({header(TMNET_MSG_GET_TOKENS), be32(g), be32(first), be32(max)});
  };
  // A value goes out as its number, the group id in two bytes, the text's length in two bytes, and
  // the text without its trailing blanks.
  auto entry = [group](uint32_t value, const std::string& t) {
    return cat({be32(value), {uint8_t(group >> 8), uint8_t(group)}, {0, uint8_t(t.size())}, text(t)});
  };
  // The second figure is the place of the last value sent, not how many were sent: from 4 on, two
  // entries go out and it is 5. A first of 0 starts at the beginning, and a maximum of 0 sets no
  // limit. The id 0x10000 + group would name the real group if cut to 16 bits; it has to find
  // none.
  struct Case {
    const char* what;
    Bytes request;
    uint32_t total, count;
    Bytes entries;
  } const cases[] = {
      {"all", request(group, 0, 0), 5, 5,
       cat({entry(1, "FEMALE"), entry(2, "MALE"), entry(3, "OTHER"), entry(4, "UNKNOWN"), entry(5, "NONE")})},
      {"a maximum below the total", request(group, 0, 2), 5, 2, cat({entry(1, "FEMALE"), entry(2, "MALE")})},
      {"from near the end", request(group, 4, 0), 5, 5, cat({entry(4, "UNKNOWN"), entry(5, "NONE")})},
      {"a maximum far above the total", request(group, 0, 0xFFFFFFFF), 5, 5,
       cat({entry(1, "FEMALE"), entry(2, "MALE"), entry(3, "OTHER"), entry(4, "UNKNOWN"), entry(5, "NONE")})},
      {"no such group", request(group + 1, 0, 0), 0, 0, {}},
      {"a group id beyond 16 bits", request(0x10000 + group, 0, 0), 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes want = cat({Bytes(c.request.begin() + 8, c.request.end()), be32(c.total), be32(c.count), c.entries});
    EXPECT_EQ(serve(c.request), want);
  }
  // A UTF-8 client gets the echo behind a header.
  tmnet_handshake_reset(TMNET_FEATURE_GUI, TMNET_FEATURE2_UTF8);
  const Bytes got = serve(request(group, 5, 1));
  // The 12 in the header covers the three echoed numbers; the total, the count and the entries
  // follow outside it.
  EXPECT_EQ(got, cat({header(TMNET_MSG_GET_TOKENS, 12), be32(group), be32(5), be32(1), be32(5), be32(1),
                      entry(5, "NONE")}));
}

}  // namespace
