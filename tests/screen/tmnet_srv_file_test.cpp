// Files between the server and its client over a socket pair: a file sent
// in chunks of 2,048 bytes ended by a length 0, a fetched file that
// replaces the local one only once it came whole and was confirmed, and
// the client's path kept to the buffer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/coding.h"
#include "screen/internal/tmnet_msg.h"
#include "screen/internal/tmnet_srv.h"
#include "support/tempdir.h"
#include "tmnet_fixture.h"

namespace {

using namespace tmnet_bytes;

// A path travels as a four-byte length and its bytes, with no terminator.
Bytes file_counted(const std::string& s) { return cat({be32(uint32_t(s.size())), text(s)}); }

// Both directions need their feature and a real file, so each test has a directory of its own
// beside the socket pair.
class TmnetSrvFile : public TmnetEngineEnd {
 protected:
  void SetUp() override {
    TmnetEngineEnd::SetUp();
    tmnet_handshake_reset(TMNET_FEATURE_GUI | kTmnetFeatureSendFile | kTmnetFeatureRecvFile, 0);
  }
  void TearDown() override {
    tmnet_handshake_reset();
    TmnetEngineEnd::TearDown();
  }
  // The files the directory holds.
  std::vector<std::string> files() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) out.push_back(e.path().filename());
    // A directory is listed in no fixed order; sorting makes the comparison steady.
    std::sort(out.begin(), out.end());
    return out;
  }
  TempDir dir_;
};

TEST_F(TmnetSrvFile, ASentFileGoesInChunksEndedByALengthZero) {
  // Exactly two chunks, so the end must be told by the length 0 and not by a short last chunk.
  const std::string big(4096, 'b');
  // The client answers in three steps: a status, the path it chose, and a confirmation after the
  // last chunk. A refusal at the first step stops the send before any chunk; one at the last makes
  // the result 0 although all the data went out.
  struct Case {
    const char* what;
    std::string data;
    Bytes answers;
    int result;
    const char* path;  // the buffer after the call, 10 bytes
    Bytes chunks;      // sent after the path
  } const cases[] = {
      {"4,096 bytes", big, cat({{0, 1}, file_counted("C:/x"), {0, 1}}), 1, "C:/x      ",
       cat({be32(2048), text(big.substr(0, 2048)), be32(2048), text(big.substr(0, 2048)), be32(0)})},
      {"an empty file", "", cat({{0, 1}, file_counted("C:/y"), {0, 1}}), 1, "C:/y      ", be32(0)},
      {"a refused send keeps the buffer", "abc", Bytes{0, 0}, 0, "want\0     ", {}},
      {"a path longer than the buffer", "abc", cat({{0, 1}, file_counted("C:/a/very/long/path"), {0, 1}}), 1,
       "C:/a/very/", cat({be32(3), text("abc"), be32(0)})},
      {"not confirmed", "abc", cat({{0, 1}, file_counted("C:/z"), {0, 0}}), 0, "C:/z      ",
       cat({be32(3), text("abc"), be32(0)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir_.file("src"), c.data);
    client_says(c.answers);
    // The length is given because the text holds a terminator inside its 10 bytes. The path sent
    // ends there, as "want"; the path that comes back is filled with blanks, or cut at 10 bytes.
    std::string path("want\0     ", 10);
    EXPECT_EQ(tmnet_srv_send_file(dir_.file("src").c_str(), path.data(), path.size()), c.result);
    EXPECT_EQ(path, std::string(c.path, 10));
    // The file's whole size goes ahead of the path and the chunks.
    EXPECT_EQ(client_reads(), cat({header(TMNET_MSG_SEND_FILE), be32(uint32_t(c.data.size())), file_counted("want"),
                                   c.chunks}));
    reply_in_step();
  }
  // A local file that is not there sends nothing.
  std::string path = "want";
  EXPECT_EQ(tmnet_srv_send_file(dir_.file("none").c_str(), path.data(), path.size()), 0);
  EXPECT_TRUE(client_reads().empty());
}

TEST_F(TmnetSrvFile, AFetchReplacesTheLocalFileOnlyWhenWholeAndConfirmed) {
  const std::string chunk(2048, 'c');
  // The answers are a status, the file's size, the chunks each under its length, a length 0, the
  // client's path and a confirmation. Two chunks of 2,048 and 3 bytes make the 2,051 announced.
  struct Case {
    const char* what;
    Bytes answers;
    bool drop;  // the link breaks after the answers
    int result;
    std::string local;  // the local file after the call
  } const cases[] = {
      {"two chunks", cat({{0, 1}, be32(2051), be32(2048), text(chunk), be32(3), text("end"), be32(0),
                          file_counted("C:/got"), {0, 1}}),
       false, 1, chunk + "end"},
      {"an empty file", cat({{0, 1}, be32(0), be32(0), file_counted("C:/got"), {0, 1}}), false, 1, ""},
      {"a chunk above the transfer buffer", cat({{0, 1}, be32(5000), be32(5000), text(std::string(5000, 'd')),
                                                 be32(0), file_counted("C:/got"), {0, 1}}),
       false, 1, std::string(5000, 'd')},
      {"refused", Bytes{0, 0}, false, 0, "old"},
      {"not confirmed", cat({{0, 1}, be32(3), be32(3), text("new"), be32(0), file_counted("C:/got"), {0, 0}}), false,
       0, "old"},
      {"the link drops after a chunk", cat({{0, 1}, be32(4096), be32(2048), text(chunk)}), true, 0, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Known contents before each case tell a replaced file from one left alone.
    write_file(dir_.file("dst"), "old");
    client_says(c.answers);
    // Closes the client's sending side: the bytes already queued can still be read, then the
    // stream ends, with 2,048 of the 4,096 announced bytes there.
    if (c.drop) shutdown(sp_.fd[1], SHUT_WR);
    // The trailing blanks belong to the buffer and are not sent.
    std::string path = "C:/want   ";
    EXPECT_EQ(tmnet_srv_recv_file(path.data(), dir_.file("dst").c_str(), path.size()), c.result);
    EXPECT_EQ(read_file(dir_.file("dst")), c.local);
    EXPECT_EQ(files(), std::vector<std::string>{"dst"});  // nothing left beside it
    EXPECT_EQ(client_reads(), cat({header(TMNET_MSG_RECV_FILE), file_counted("C:/want")}));
    // After the shutdown the client's end can send no more, so this case has to be the last.
    if (c.drop) break;
    reply_in_step();
  }
}

TEST_F(TmnetSrvFile, AFetchIntoANewFileAndWithoutTheFeature) {
  client_says(cat({{0, 1}, be32(2), be32(2), text("hi"), be32(0), file_counted("C:/got"), {0, 1}}));
  std::string path = "C:/want";
  EXPECT_EQ(tmnet_srv_recv_file(path.data(), dir_.file("new").c_str(), path.size()), 1);
  EXPECT_EQ(read_file(dir_.file("new")), "hi");
  // The shorter path is filled up to the buffer's 7 bytes.
  EXPECT_EQ(path, "C:/got ");
  // Takes the first fetch's request off the socket, so the last check sees what the three failing
  // calls sent: nothing.
  client_reads();
  // A directory that cannot take the file sends nothing.
  EXPECT_EQ(tmnet_srv_recv_file(path.data(), dir_.file("no/such").c_str(), path.size()), 0);
  // Drops both file features; the local paths below are usable, so the missing feature is what
  // makes the calls fail.
  tmnet_handshake_reset(TMNET_FEATURE_GUI, 0);
  EXPECT_EQ(tmnet_srv_recv_file(path.data(), dir_.file("new").c_str(), path.size()), 0);
  EXPECT_EQ(tmnet_srv_send_file(dir_.file("new").c_str(), path.data(), path.size()), 0);
  EXPECT_TRUE(client_reads().empty());
}

}  // namespace
