// Client objects, URLs and the reports shown or printed on the client over
// a socket pair: golden bytes of each request, and every length the client
// answers bounded so the stream stays in step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/coding.h"
#include "screen/internal/tmnet_msg.h"
#include "screen/internal/tmnet_srv.h"
#include "screen/internal/tmnet_utf8.h"
#include "support/tempdir.h"
#include "tmnet_fixture.h"

namespace {

using namespace tmnet_bytes;

// A method's result code travels least significant byte first, while the handles, lengths and
// argument kinds around it use `be32`. The code 0x0A0B0C0D is therefore queued as 0D 0C 0B 0A.
Bytes le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

class TmnetSrvObj : public TmnetEngineEnd {
 protected:
  void SetUp() override {
    TmnetEngineEnd::SetUp();
    // The second mask is 0, so arguments go out byte for byte. The UTF-8 test sets its own masks
    // over these.
    tmnet_handshake_reset(TMNET_FEATURE_GUI | kTmnetFeatureSendFile, 0);
  }
  void TearDown() override {
    // The agreed masks outlive a test, so they are cleared here, before the base takes down its
    // own part.
    tmnet_handshake_reset();
    TmnetEngineEnd::TearDown();
  }
};

TEST_F(TmnetSrvObj, CreateSendsThePrototypeAndEachArgument) {
  TmnetObjRequest req;
  const std::string proto = "Cal(String,int)";
  req.text = proto.data();
  req.text_len = proto.size();
  req.args = {{true, "HELLO", 5}, {false, nullptr, 0}};
  // The answer is queued before the call because test and server share one thread: the call reads
  // it straight after sending. The first word is the new handle, the second the status that is
  // returned.
  client_says(cat({be32(0x1234), be32(7)}));
  uint32_t handle = 0;
  EXPECT_EQ(tmnet_srv_create_object(req, &handle), 7);
  EXPECT_EQ(handle, 0x1234u);
  // After the header come a zero, the prototype's length 15, the argument count 2 and a zero. Each
  // argument is then a kind, a length and its bytes: 11 and 5 for HELLO, and 0 and 0 with no bytes
  // for the one without data.
  EXPECT_EQ(client_reads(), cat({header(TMNET_MSG_CREATE_OBJECT, 4), {0, uint8_t(proto.size()), 2, 0}, text(proto),
                                 be32(11), be32(5), text("HELLO"), be32(0), be32(0)}));
}

TEST_F(TmnetSrvObj, AMethodResultIsCutToItsFieldAndTheStreamStaysInStep) {
  const std::string sig = "getName()";
  struct Case {
    const char* what;
    std::string sig;
    // An answer is the code, then the result's kind, its length and its bytes. A result of kind 0
    // and length 0 has no bytes after it.
    Bytes answer;
    int32_t code;
    std::string result;  // the field after the call
  } const cases[] = {
      {"a void method reads nothing", "void stop()", {}, 0, "......"},
      {"a result that fits", sig, cat({le32(3), be32(11), be32(4), text("ABCD")}), 3, "ABCD.."},
      {"a result longer than its field", sig, cat({le32(0x0A0B0C0D), be32(11), be32(9), text("123456789")}), 0x0A0B0C0D,
       "123456"},
      {"no result", sig, cat({le32(0), be32(0), be32(0)}), 0, "......"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    client_says(c.answer);
    // The dots show which bytes the call wrote: a four-byte result gives "ABCD..", so a short
    // result is not padded.
    std::string field(6, '.');
    TmnetObjRequest req;
    req.text = c.sig.data();
    req.text_len = c.sig.size();
    // The request has one byte for the handle, so 0x105 goes out as 5.
    req.handle = 0x105;
    req.result = field.data();
    req.result_len = uint32_t(field.size());
    EXPECT_EQ(tmnet_srv_invoke_method(&req), c.code);
    EXPECT_EQ(field, c.result);
    EXPECT_EQ(client_reads(),
              cat({header(TMNET_MSG_INVOKE_METHOD, 4), {0, uint8_t(c.sig.size()), 0, 5}, text(c.sig)}));
    // Of the nine-byte result six bytes fit the field. The other three must still be read off the
    // socket, or they would be taken for the start of the next reply.
    reply_in_step();
  }
}

// A UTF-8 client gets an alpha argument of a method transcoded, its length
// the transcoded one; a create sends it as it stands.
TEST_F(TmnetSrvObj, AUtf8ClientsArgumentsAreTranscoded) {
  tmnet_utf8_reset();
  tmnet_handshake_reset(TMNET_FEATURE_GUI, TMNET_FEATURE2_UTF8);
  const std::string sig = "void set(String)";
  TmnetObjRequest req;
  req.text = sig.data();
  req.text_len = sig.size();
  req.handle = 3;
  // The literal is split because a hex escape runs on over every hex digit, and B is one. The byte
  // C4 becomes C3 84, so the length sent rises from 2 to 3.
  req.args = {{true, "\xC4" "B", 2}};
  // No answer is queued: the signature starts with void, so the call returns 0 without reading.
  EXPECT_EQ(tmnet_srv_invoke_method(&req), 0);
  EXPECT_EQ(client_reads(), cat({header(TMNET_MSG_INVOKE_METHOD, 4), {0, uint8_t(sig.size()), 1, 3}, text(sig),
                                 be32(11), be32(3), {0xC3, 0x84, 'B'}}));
  client_says(cat({be32(1), be32(0)}));
  uint32_t handle = 0;
  // The same request is used again, still holding handle 3. A create sends 0 in the handle's
  // place, and the argument goes as its two original bytes.
  EXPECT_EQ(tmnet_srv_create_object(req, &handle), 0);
  EXPECT_EQ(client_reads(), cat({header(TMNET_MSG_CREATE_OBJECT, 4), {0, uint8_t(sig.size()), 1, 0}, text(sig),
                                 be32(11), be32(2), {0xC4, 'B'}}));
}

TEST_F(TmnetSrvObj, DestroyWaitAndLoadUrl) {
  // A destroy waits for no answer, and its header block carries the low byte of the handle, 0x34
  // of 0x1234.
  EXPECT_EQ(tmnet_srv_destroy_object(0x1234), 1);
  EXPECT_EQ(client_reads(), cat({header(TMNET_MSG_DESTROY_OBJECT, 4), {0, 0, 0, 0x34}}));
  client_says(cat({be32(9), be32(2)}));
  uint32_t handle = 0;
  EXPECT_EQ(tmnet_srv_wait_for_event(&handle), 2);
  EXPECT_EQ(handle, 9u);
  EXPECT_EQ(tmnet_srv_load_url("http://x/", 9), 1);
  // The bytes read here are those of the URL alone, which also shows that the wait before it sent
  // nothing.
  EXPECT_EQ(client_reads(), cat({header(TMNET_MSG_LOAD_URL), {0, 9}, text("http://x/")}));
  // The URL's length field has two bytes and so ends at 65,535. A longer URL must be refused
  // before its header goes out, or the client would wait for text that never comes.
  const std::string huge(70000, 'u');
  EXPECT_EQ(tmnet_srv_load_url(huge.data(), huge.size()), 0);
  EXPECT_TRUE(client_reads().empty());
}

// The client's answers to a file sent: go-ahead, the path it stored the
// file under, the confirmation.
Bytes accepted(const std::string& path) { return cat({{0, 1}, be32(uint32_t(path.size())), text(path), {0, 1}}); }
// What the server sends for a file of these bytes under `name`.
Bytes file_sent(const std::string& name, const std::string& data) {
  // The layout is total size, name length, name, one chunk behind its own length, and a zero
  // length as the end mark. For "report" the size 6 appears twice, before the name and before the
  // data. An empty file has no chunk, just the end mark.
  return cat({header(TMNET_MSG_SEND_FILE), be32(uint32_t(data.size())), be32(uint32_t(name.size())), text(name),
              data.empty() ? Bytes{} : be32(uint32_t(data.size())), text(data), be32(0)});
}
Bytes url(const std::string& s) {
  return cat({header(TMNET_MSG_LOAD_URL), {uint8_t(s.size() >> 8), uint8_t(s.size())}, text(s)});
}

TEST_F(TmnetSrvObj, ReportsGoUnderTheClientsNames) {
  TempDir dir;
  write_file(dir.file("LIST"), "report");
  write_file(dir.file("list.prn"), "dotted");
  write_file(dir.file("job.cfg"), "job");
  // The server sends these placeholders as they stand and the client fills them in. The answer
  // "/pc/1-2-LIST.txt" is the path the later command must name.
  const std::string cache = "$(printCachePath)/$(now)-$(rndByte)-";
  struct Case {
    const char* what;
    uint32_t mask;
    bool print;
    std::string file;
    // With a print cache the job file's name is built from the client's answer to the report:
    // "/pc/1-2-LIST.txt" gives "/pc/1-2-job.cfg", so both files share one prefix.
    std::string name, job_name;  // the client names asked
    Bytes answers;
    Bytes commands;
  } const cases[] = {
      {"view, no print cache", 0, false, "LIST", "LIST", "", accepted("C:/t/LIST"),
       url("$display: \"C:/t/LIST\"")},
      {"view, print cache, no dot", kTmnetFeaturePrintCache, false, "LIST", cache + "LIST.txt", "",
       accepted("/pc/1-2-LIST.txt"), url("$display: \"/pc/1-2-LIST.txt\"")},
      {"view, print cache, a dot", kTmnetFeaturePrintCache, false, "list.prn", cache + "list.prn", "",
       accepted("/pc/1-2-list.prn"), url("$display: \"/pc/1-2-list.prn\"")},
      {"print, no print cache", 0, true, "LIST", "LIST", "job.cfg",
       cat({accepted("C:/t/LIST"), accepted("C:/t/job.cfg")}),
       url("$print: -config=\"C:/t/job.cfg\" \"C:/t/LIST\"")},
      {"print, print cache", kTmnetFeaturePrintCache, true, "LIST", cache + "LIST.txt", "/pc/1-2-job.cfg",
       cat({accepted("/pc/1-2-LIST.txt"), accepted("/pc/1-2-job.cfg")}),
       url("$print: -config=\"/pc/1-2-job.cfg\" \"/pc/1-2-LIST.txt\"")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tmnet_handshake_reset(kTmnetFeatureSendFile | c.mask, 0);
    // For a print, the answers to both transfers are queued at once, the report's first, in the
    // order the server sends the files.
    client_says(c.answers);
    const std::string file = dir.file(c.file);
    Bytes want = file_sent(c.name, read_file(file));
    if (c.print) {
      EXPECT_EQ(tmnet_srv_spool_report_to_client(file.c_str(), dir.file("job.cfg").c_str()), 1);
      want = cat({want, file_sent(c.job_name, "job")});
    } else {
      EXPECT_EQ(tmnet_srv_view_report_on_client(file.c_str()), 1);
    }
    // The command comes after the files, since it quotes the paths the client answered with.
    EXPECT_EQ(client_reads(), cat({want, c.commands}));
  }
  // Without the file feature nothing goes.
  tmnet_handshake_reset(TMNET_FEATURE_GUI, 0);
  EXPECT_EQ(tmnet_srv_view_report_on_client(dir.file("LIST").c_str()), 0);
  EXPECT_TRUE(client_reads().empty());
}

}  // namespace
