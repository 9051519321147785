// The graphical client's services as ILF calls them, over a socket pair:
// what the client receives for each routine's PASS entries, what the
// routine stores and returns, and nothing sent without a client.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../screen/tmnet_fixture.h"
#include "filemgr/descriptors.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/foundation_testseam.h"
#include "memfile.h"
#include "passcall.h"
#include "rtlib/internal/rtclient.h"
#include "screen/tmnet.h"
#include "support/fmdata.h"
#include "support/tempdir.h"

namespace {

using namespace tmnet_bytes;

// Low byte first, unlike be32. The client's answer to a method call needs it: its first word, the
// result, comes in this order, while the two words after it come high byte first.
Bytes le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// A client that agreed version 4's features: file transfers both ways, the
// clipboard and the constants.
inline constexpr uint32_t kFeatures =
    TMNET_FEATURE_GUI | kTmnetFeatureSendFile | kTmnetFeatureRecvFile | kTmnetFeatureClipboard | kTmnetFeatureConstants;

class RtClient : public TmnetEngineEnd {
 protected:
  void SetUp() override {
    TmnetEngineEnd::SetUp();
    // Puts the agreed features in place after the base setup. RT_CHECK_CLI_FEATURE is tested
    // against this set, which lacks kTmnetFeaturePrintCache.
    tmnet_handshake_reset(kFeatures, 0);
  }
  void TearDown() override {
    tmnet_handshake_reset();
    TmnetEngineEnd::TearDown();
  }
};

TEST_F(RtClient, ALoadedUrlIsBoundedByItsLengthAndItsField) {
  struct Case {
    const char* what;
    std::string field;
    uint32_t len;
    std::string sent;
  } const cases[] = {
      {"trailing blanks cut", "http://x/   ", 12, "http://x/"},
      {"the length given", "http://x/   ", 4, "http"},
      {"a length past the field reads the field", "http://x/", 1000, "http://x/"},
      {"at most 4095 characters", std::string(5000, 'u'), 5000, std::string(4095, 'u')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string field = c.field;
    uint8_t len[4];
    put_le32(len, c.len);
    PassCall call;
    call.field(field.data(), uint32_t(field.size()));
    call.field(len, 4, kElemBinary);
    EXPECT_EQ(call.call(rtclient::RT_LOAD_URL), 1);
    // The length goes out as two bytes, high byte first, and counts the text after cutting: 4095
    // gives 0x0F and 0xFF, and the 12-byte field with three trailing blanks gives 9.
    EXPECT_EQ(client_reads(), cat({header(TMNET_MSG_LOAD_URL), {uint8_t(c.sent.size() >> 8), uint8_t(c.sent.size())},
                                   text(c.sent)}));
  }
}

TEST_F(RtClient, CreateStoresTheHandleInTheSecondEntry) {
  {
    // With no entry the result is 1, with the prototype alone it is 2, and neither call sends a
    // message.
    PassCall none;
    EXPECT_EQ(none.call(rtclient::RT_CLI_CREATE_OBJECT), 1);
    std::string proto = "Cal()";
    PassCall one;
    one.field(proto.data(), uint32_t(proto.size()));
    EXPECT_EQ(one.call(rtclient::RT_CLI_CREATE_OBJECT), 2);
    EXPECT_TRUE(client_reads().empty());
  }
  std::string proto = "Cal(String,int)     ";
  uint8_t handle[4] = {};
  std::string arg = "HELLO";
  uint8_t number[4] = {1, 0, 0, 0};
  // The answer is queued before the call, because the routine reads it before it returns. Its
  // first word is the handle to store, its second the routine's result.
  client_says(cat({be32(0x1234), be32(7)}));
  PassCall call;
  call.field(proto.data(), uint32_t(proto.size()));
  call.field(handle, 4, kElemBinary);
  call.field(arg.data(), uint32_t(arg.size()));
  call.field(number, 4, kElemBinary);
  EXPECT_EQ(call.call(rtclient::RT_CLI_CREATE_OBJECT), 7);
  EXPECT_EQ(get_le32(handle), 0x1234u);
  // The prototype's five trailing blanks are cut, so its length goes out as 15. The 2 counts the
  // entries after the handle, and the text argument follows with its length 5 before its bytes.
  EXPECT_EQ(client_reads(), cat({header(TMNET_MSG_CREATE_OBJECT, 4), {0, 15, 2, 0}, text("Cal(String,int)"),
                                 be32(11), be32(5), text("HELLO"), be32(0), be32(0)}));
}

TEST_F(RtClient, AVoidMethodTakesItsThirdEntryAsAnArgument) {
  // Whether the prototype starts with "void" decides what the third entry is: an argument to send,
  // or the field for the value that comes back. In the second case a missing third entry gives 2
  // and nothing is sent, and "VOID" in capitals is treated the same way.
  struct Case {
    const char* what;
    std::string proto;
    bool third;        // a third entry is passed
    Bytes answer;      // the client's
    int32_t result;
    std::string field;  // the third entry after the call
    Bytes sent;
  } const cases[] = {
      {"void reads nothing back", "void stop(String)", true, {}, 0, "AB....",
       cat({header(TMNET_MSG_INVOKE_METHOD, 4), {0, 17, 1, 5}, text("void stop(String)"), be32(11), be32(6),
            text("AB....")})},
      {"a result cut to its field", "getName()", true, cat({le32(3), be32(11), be32(9), text("123456789")}), 3,
       "123456", cat({header(TMNET_MSG_INVOKE_METHOD, 4), {0, 9, 0, 5}, text("getName()")})},
      {"no return field", "getName()", false, {}, 2, "", {}},
      {"\"void\" compared byte by byte", "VOID stop()", false, {}, 2, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    client_says(c.answer);
    std::string proto = c.proto + "   ";
    uint8_t handle[2];
    // The message carries the low byte of this handle, 5, after the argument count.
    put_le16(handle, 0x105);
    std::string field = "AB....";
    PassCall call;
    call.field(proto.data(), uint32_t(proto.size()));
    call.field(handle, 2, kElemBinary);
    if (c.third) call.field(field.data(), uint32_t(field.size()));
    EXPECT_EQ(call.call(rtclient::RT_CLI_INVOKE_METHOD), c.result);
    if (c.third) {
      // For getName() the client returns nine characters to a field of six: the first six are
      // stored, and the result is still 3, the answer's first word.
      EXPECT_EQ(field, c.field);
    }
    EXPECT_EQ(client_reads(), c.sent);
    if (!c.sent.empty()) reply_in_step();
  }
}

TEST_F(RtClient, DestroyWaitAndFeatures) {
  uint8_t handle[4];
  put_le32(handle, 0x1234);
  {
    PassCall call;
    call.field(handle, 4, kElemBinary);
    EXPECT_EQ(call.call(rtclient::RT_CLI_DESTROY_OBJECT), 1);
    EXPECT_EQ(client_reads(), cat({header(TMNET_MSG_DESTROY_OBJECT, 4), {0, 0, 0, 0x34}}));
  }
  {
    // The first word, 9, replaces the handle in the passed field; the second, 2, is the result.
    client_says(cat({be32(9), be32(2)}));
    PassCall call;
    call.field(handle, 4, kElemBinary);
    EXPECT_EQ(call.call(rtclient::RT_CLI_WAIT_FOR_EVENT), 2);
    EXPECT_EQ(get_le32(handle), 9u);
  }
  // Every bit asked for must have been agreed: the third case joins an agreed bit with one that
  // kFeatures lacks, and gives 0.
  const struct {
    uint32_t bits;
    int result;
  } features[] = {{kTmnetFeatureSendFile | kTmnetFeatureClipboard, 1}, {kTmnetFeaturePrintCache, 0},
                  {kTmnetFeatureSendFile | kTmnetFeaturePrintCache, 0}};
  for (const auto& f : features) {
    uint8_t bits[4];
    put_le32(bits, f.bits);
    PassCall call;
    call.field(bits, 4, kElemBinary);
    EXPECT_EQ(call.call(rtclient::RT_CHECK_CLI_FEATURE), f.result) << f.bits;
  }
}

TEST_F(RtClient, TheClipboardIsBoundedByTheBuffersSize) {
  {
    std::string text = "HELLO WORLD";
    uint8_t len[4];
    put_le32(len, 500);
    PassCall call;
    // The entry declares 5 of the string's 11 bytes while the length entry says 500. The declared
    // size wins, and a read past it would put WORLD into the message.
    call.field(text.data(), 5);
    call.field(len, 4, kElemBinary);
    EXPECT_EQ(call.call(rtclient::RT_WRITE_CLIPBOARD), 1);
    const Bytes got = client_reads();
    // Guards the next line, since end() - 5 is undefined on a shorter message.
    ASSERT_GE(got.size(), 5u);
    EXPECT_EQ(std::string(got.end() - 5, got.end()), "HELLO");
    EXPECT_EQ(std::string(got.begin(), got.end()).find("WORLD"), std::string::npos);
  }
  {
    // A size above the buffer's declared size asks for the buffer's only.
    std::string buf(4, '.');
    uint8_t size[4], len[4] = {};
    put_le32(size, 100);
    // The client reports a length of 9 but sends the four characters asked for. The length entry
    // receives the 9, so the caller can tell that the text was cut.
    client_says(cat({be32(9), {0, 1}, text("ABCD")}));
    PassCall call;
    call.field(buf.data(), uint32_t(buf.size()));
    call.field(size, 4, kElemBinary);
    call.field(len, 4, kElemBinary);
    EXPECT_EQ(call.call(rtclient::RT_READ_CLIPBOARD), 1);
    EXPECT_EQ(buf, "ABCD");
    EXPECT_EQ(get_le32(len), 9u);
    EXPECT_EQ(client_reads(), cat({{0, 0, 0, 0, TMNET_MSG_CLIPBOARD_READ, 0, 0, 0}, be32(1), be32(4), {1}}));
  }
}

TEST_F(RtClient, AConstantLongerThanItsFieldFillsItAndReturnsZero) {
  // Two constants, the name and the value each preceded by a four-byte length: "name" holds
  // ABCDEFGH and "two" holds xy.
  client_says(cat({be32(2), be32(4), text("name"), be32(8), text("ABCDEFGH"), be32(3), text("two"), be32(2),
                   text("xy")}));
  ASSERT_EQ(tmnet_srv_constants_exch(), 1);
  client_reads();
  struct Case {
    const char* what;
    std::string name;
    size_t room;
    bool with_len;
    int result;
    std::string value;
    uint32_t len;
  } const cases[] = {
      {"longer than its field", "name   ", 4, true, 0, "ABCD", 8},
      {"fits, no blank fill", "two", 6, true, 1, "xy....", 2},
      {"without a length entry", "two", 2, false, 1, "xy", 99},
      {"an unknown name leaves the value", "none", 4, true, 0, "....", 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = c.name, value(c.room, '.');
    uint8_t len[4];
    // 99 marks a length entry that was not written. A cut value and an unknown name both return 0;
    // the length tells them apart, 8 for the first and still 99 for the second.
    put_le32(len, 99);
    PassCall call;
    call.field(name.data(), uint32_t(name.size()));
    call.field(value.data(), uint32_t(value.size()));
    if (c.with_len) call.field(len, 4, kElemBinary);
    EXPECT_EQ(call.call(rtclient::RT_GET_CLIENT_CONSTANT), c.result);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(get_le32(len), c.len);
  }
}

// The client's answers to a file sent: go-ahead, the path it stored the
// file under, the confirmation.
Bytes accepted(const std::string& path) { return cat({{0, 1}, be32(uint32_t(path.size())), text(path), {0, 1}}); }

TEST_F(RtClient, SendFileCopiesTheClientsPathBack) {
  TempDir dir;
  write_file(dir.file("out.txt"), "DATA");
  // The blanks stand for the padding of a fixed-width field; the file on disk has none in its
  // name, so the routine has to cut them to find it.
  std::string local = dir.file("out.txt") + "    ";
  std::string path = "C:/a.txt    ";
  client_says(accepted("C:/b.txt"));
  PassCall call;
  call.field(local.data(), uint32_t(local.size()));
  call.field(path.data(), uint32_t(path.size()));
  EXPECT_EQ(call.call(rtclient::RT_SEND_FILE), 1);
  EXPECT_EQ(path, "C:/b.txt    ");
  const Bytes got = client_reads();
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 8), header(TMNET_MSG_SEND_FILE));
  EXPECT_NE(std::string(got.begin(), got.end()).find("C:/a.txt"), std::string::npos);
  EXPECT_NE(std::string(got.begin(), got.end()).find("DATA"), std::string::npos);
}

// With the file manager started before the connection is made.
class RtClientFiles : public RtClient {
 protected:
  // Members are built with the fixture object, before SetUp runs, and outlive TearDown. files is
  // declared after data and so is destroyed before it.
  FmDataDir data;
  MemFiles files;
};

TEST_F(RtClientFiles, AFileArgumentSendsItsDataFile) {
  ASSERT_TRUE(data.ok());
  ARB* file = files.create("SENDF", 20, {{0, 4, SDB_TEXT}});
  FmName name{};
  ASSERT_EQ(fm_nam(file, &name), 1);
  // The data file under the file's name, where the routine looks for it.
  TempDir dir;
  const std::filesystem::path here = std::filesystem::current_path();
  // The data file is written and looked up by a relative name, so the process moves into the
  // temporary directory for the call.
  std::filesystem::current_path(dir.path());
  write_file(std::string(name.text, name.len) + ".dat", "FILE DATA");
  // A decoy under the bare name: its text in the message would mean that the routine had not added
  // ".dat".
  write_file(std::string(name.text, name.len), "NOT THIS");
  const uint32_t h = fm_arb_handles.put(file);
  std::string path = "C:/f.dat    ";
  client_says(accepted("C:/g.dat"));
  PassCall call;
  call.file(h);
  call.field(path.data(), uint32_t(path.size()));
  const int r = call.call(rtclient::RT_SEND_FILE);
  // Moves back before dir is destroyed, so that the process is not left in a directory that goes
  // away. The handle is released once the call has used it.
  std::filesystem::current_path(here);
  fm_arb_handles.release(h);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(path, "C:/g.dat    ");
  const Bytes got = client_reads();
  EXPECT_NE(std::string(got.begin(), got.end()).find("FILE DATA"), std::string::npos);
  EXPECT_EQ(std::string(got.begin(), got.end()).find("NOT THIS"), std::string::npos);
}

TEST_F(RtClient, RecvFileMakesTheLocalDirectoriesFirst) {
  TempDir dir;
  const std::string target = dir.file("a/b/in.txt");
  std::string path = "C:/want   ";
  std::string local = target + "  ";
  // The go-ahead, the two bytes "hi" after their length, a zero word, the path after its length 6,
  // and the confirmation.
  client_says(cat({{0, 1}, be32(2), be32(2), text("hi"), be32(0), be32(6), text("C:/got"), {0, 1}}));
  PassCall call;
  call.field(path.data(), uint32_t(path.size()));
  call.field(local.data(), uint32_t(local.size()));
  EXPECT_EQ(call.call(rtclient::RT_RECV_FILE), 1);
  EXPECT_EQ(read_file(target), "hi");
  // The new path is one character shorter than the old one, so the blank where the "t" of "want"
  // stood shows that the rest of the field is blank-filled.
  EXPECT_EQ(path, "C:/got    ");
  EXPECT_EQ(client_reads(), cat({header(TMNET_MSG_RECV_FILE), be32(7), text("C:/want")}));
}

TEST_F(RtClient, WithoutAClientNothingIsSent) {
  // Clearing com_conn hides the connection from the routines while the socket pair stays open.
  // Once the value is back, client_reads can show that nothing arrived.
  com->com_conn = 0;
  std::string text = "http://x/";
  uint8_t word[4] = {1, 0, 0, 0};
  using Fn = int (*)(void* const*, int);
  const Fn quiet[] = {rtclient::RT_LOAD_URL,        rtclient::RT_CLI_DESTROY_OBJECT, rtclient::RT_CLI_WAIT_FOR_EVENT,
                      rtclient::RT_CHECK_CLI_FEATURE, rtclient::RT_WRITE_CLIPBOARD,  rtclient::RT_READ_CLIPBOARD,
                      rtclient::RT_GET_CLIENT_CONSTANT, rtclient::RT_CLI_INVOKE_METHOD};
  // The same three entries serve all eight routines. With a client RT_CLI_DESTROY_OBJECT returns
  // 1, so the 0 here tells that none is connected.
  for (Fn fn : quiet) {
    PassCall call;
    call.field(text.data(), uint32_t(text.size()));
    call.field(word, 4, kElemBinary);
    call.field(word, 4, kElemBinary);
    EXPECT_EQ(call.call(fn), 0);
  }
  {
    PassCall call;
    call.field(text.data(), uint32_t(text.size()));
    call.field(word, 4, kElemBinary);
    EXPECT_EQ(call.call(rtclient::RT_CLI_CREATE_OBJECT), 0);
  }
  com->com_conn = handle_;
  EXPECT_TRUE(client_reads().empty());
}

TEST_F(RtClient, AFileTransferWithoutAClientIsAnInternalError) {
  com->com_conn = 0;
  const struct {
    int (*fn)(void* const*, int);
    const char* text;
  } cases[] = {{rtclient::RT_SEND_FILE, "RT_SEND_FILE: Client not connected"},
               {rtclient::RT_RECV_FILE, "RT_RECV_FILE: Client not connected"}};
  for (const auto& c : cases) {
    // os_first_sys_err gives the first fault, so without a reset in each round the second case
    // would still see the text of the first.
    os_reset_for_tests();
    os_ready = 1;  // a ready session without a fault screen: the fault is logged only
    os_on_fault_show(nullptr);
    std::string a = "/tmp/x", b = "C:/y";
    PassCall call;
    call.field(a.data(), uint32_t(a.size()));
    call.field(b.data(), uint32_t(b.size()));
    EXPECT_EQ(call.call(c.fn), 0);
    EXPECT_NE(os_first_sys_err().find(c.text), std::string::npos) << os_first_sys_err();
  }
  // Clears the fault state set up above so that it does not reach later tests; the connection is
  // then put back for the read and the teardown.
  os_reset_for_tests();
  com->com_conn = handle_;
  EXPECT_TRUE(client_reads().empty());
}

}  // namespace
