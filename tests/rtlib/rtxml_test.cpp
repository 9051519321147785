// The XML reader routines: a document read node by node through handles,
// names and values copied into single-byte fields, the handle's life, the
// error-handler ids, and a parser that never reaches outside the document.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/services.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "passcall.h"
#include "rtlib/internal/rtxml.h"
#include "rtlib/rtlib_testseam.h"
#include "support/tempdir.h"

namespace {

using namespace rtxml;
using RtFn = int (*)(void* const*, int);

struct Xml : ::testing::Test {
  void TearDown() override { rtxml_reset_for_tests(); }

  // RTXML_READER_FOR_FILE over a path and encoding field (blank-filled to
  // 40) with the options: the reader word and the result.
  int open(const std::string& path, const std::string& enc, int32_t options, uint32_t* reader) {
    char p[80], e[20];
    fill(p, sizeof p, path);
    fill(e, sizeof e, enc);
    int32_t word = 0;
    PassCall c;
    c.field(&word, 4, kElemBinary);
    c.field(p, sizeof p);
    c.field(e, sizeof e);
    c.field(&options, 4, kElemBinary);
    const int r = c.call(RTXML_READER_FOR_FILE);
    *reader = uint32_t(word);
    return r;
  }
  // An integer query (result by reference, reader): {result, answer}.
  std::pair<int, int32_t> ask(RtFn fn, uint32_t reader) {
    int32_t out = 0x5A5A5A5A;
    PassCall c;
    c.field(&out, 4, kElemBinary);
    c.field(&reader, 4, kElemBinary);
    const int r = c.call(fn);
    return {r, out};
  }
  int move_to_attr(uint32_t reader, int32_t no) {
    int32_t out = 0;
    PassCall c;
    c.field(&out, 4, kElemBinary);
    c.field(&reader, 4, kElemBinary);
    c.field(&no, 4, kElemBinary);
    return c.call(RTXML_MOVE_TO_ATTR_NO);
  }
  // RTXML_GET_NAME or _VALUE into a field of `size` bytes inside a larger
  // guarded buffer: {result, length, field}; nothing past the field may
  // change.
  struct Text {
    int rc;
    int32_t len;
    std::string field;
  };
  Text text(RtFn fn, uint32_t reader, uint32_t size) {
    std::vector<char> buf(size + 8, '#');
    int32_t len = -5;
    PassCall c;
    c.field(&len, 4, kElemBinary);
    c.field(buf.data(), size);
    c.field(&reader, 4, kElemBinary);
    const int rc = c.call(fn);
    EXPECT_EQ(std::string(buf.data() + size, 8), std::string(8, '#')) << "written past the field";
    return {rc, len, std::string(buf.data(), size)};
  }
  int free_reader(uint32_t reader) {
    PassCall c;
    c.field(&reader, 4, kElemBinary);
    return c.call(RTXML_FREE_READER);
  }
  static void fill(char* to, size_t n, const std::string& s) {
    std::memset(to, ' ', n);
    std::memcpy(to, s.data(), std::min(n, s.size()));
  }
  static std::string trim(const std::string& s) { return s.substr(0, s.find_last_not_of(' ') + 1); }

  TempDir dir;
};

// Every node of a small document in order, each with what the routines
// tell of it; the end of the document reads 0 with the result 1.
TEST_F(Xml, ReadsTheDocumentNodeByNode) {
  const std::string path = dir.file("doc.xml");
  write_file(path,
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<order no=\"17\" state=\"open\"><line qty=\"2\">%s%n%x</line><note/><caf\xC3\xA9>\xC3\xA9t\xC3\xA9</caf\xC3\xA9>"
             "</order>");
  uint32_t r = 0;
  ASSERT_EQ(open(path, "", 0, &r), 1);
  ASSERT_NE(r, 0u);
  struct Node {
    int32_t type, depth;
    std::string name, value;
    int32_t empty, attrs;
  };
  const std::vector<Node> want = {
      {1, 0, "order", "", 0, 2},       {1, 1, "line", "", 0, 1},  {3, 2, "#text", "%s%n%x", 0, 0},
      {15, 1, "line", "", 0, 0},       {1, 1, "note", "", 1, 0},  {1, 1, "caf\xE9", "", 0, 0},
      {3, 2, "#text", "\xE9t\xE9", 0, 0}, {15, 1, "caf\xE9", "", 0, 0}, {15, 0, "order", "", 0, 0},
  };
  std::vector<Node> got;
  std::vector<std::string> attrs;
  for (;;) {
    auto [rc, more] = ask(RTXML_READ, r);
    ASSERT_EQ(rc, 1);
    if (more == 0) break;
    ASSERT_EQ(more, 1);
    Node n{ask(RTXML_GET_NODE_TYPE, r).second, ask(RTXML_GET_DEPTH, r).second, "", "", 0, 0};
    n.name = trim(text(RTXML_GET_NAME, r, 30).field);
    Text v = text(RTXML_GET_VALUE, r, 30);
    n.value = v.rc == 1 ? trim(v.field) : "";
    n.empty = ask(RTXML_EMPTY_ELEMENT, r).second;
    n.attrs = ask(RTXML_GET_ATTR_COUNT, r).second;
    if (n.type != 15) { EXPECT_EQ(ask(RTXML_HAS_ATTRIBUTES, r).second, n.attrs > 0 ? 1 : 0); }
    EXPECT_EQ(ask(RTXML_HAS_VALUE, r).second, v.rc);
    for (int32_t i = 0; i < n.attrs; ++i) {
      ASSERT_EQ(move_to_attr(r, i), 1);
      attrs.push_back(trim(text(RTXML_GET_NAME, r, 30).field) + "=" + trim(text(RTXML_GET_VALUE, r, 30).field));
    }
    got.push_back(n);
  }
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].type, want[i].type);
    EXPECT_EQ(got[i].depth, want[i].depth);
    EXPECT_EQ(got[i].name, want[i].name);
    EXPECT_EQ(got[i].value, want[i].value);
    EXPECT_EQ(got[i].empty, want[i].empty);
    EXPECT_EQ(got[i].attrs, want[i].attrs);
  }
  EXPECT_EQ(attrs, (std::vector<std::string>{"no=17", "state=open", "qty=2"}));
  EXPECT_EQ(move_to_attr(r, 5), 0) << "past the end: libxml2's -1";
  auto [rc, end] = ask(RTXML_READ, r);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(end, 0);
}

// A name or value against its field: copied as far as the field less two
// bytes, the length the bytes copied; a node without value gives 0 with a
// blank field and length 0.
TEST_F(Xml, TextsFitTheirFields) {
  const std::string path = dir.file("names.xml");
  write_file(path, "<abcdefghij>text</abcdefghij>");
  uint32_t r = 0;
  ASSERT_EQ(open(path, " ", 0, &r), 1);
  ASSERT_EQ(ask(RTXML_READ, r).second, 1);
  struct Case {
    RtFn fn;
    uint32_t size;
    Text want;
  } cases[] = {
      {RTXML_GET_NAME, 12, {1, 10, "abcdefghij  "}},
      {RTXML_GET_NAME, 8, {1, 6, "abcdef  "}},
      {RTXML_GET_NAME, 2, {1, 0, "  "}},
      {RTXML_GET_NAME, 1, {1, 0, " "}},
      {RTXML_GET_VALUE, 6, {0, 0, "      "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Text t = text(c.fn, r, c.size);
    EXPECT_EQ(t.rc, c.want.rc);
    EXPECT_EQ(t.len, c.want.len);
    EXPECT_EQ(t.field, c.want.field);
  }
  ASSERT_EQ(ask(RTXML_READ, r).second, 1);
  Text v = text(RTXML_GET_VALUE, r, 6);
  EXPECT_EQ(v.rc, 1);
  EXPECT_EQ(v.field, "text  ");
  EXPECT_EQ(v.len, 4);
}

// The encoding argument: blank lets the document decide (its declaration,
// else UTF-8), a named one reads a document without declaration;
// characters the field's code page lacks arrive as "?".
TEST_F(Xml, EncodingAndCodePage) {
  const std::string declared = dir.file("declared.xml");
  write_file(declared, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>");
  const std::string path = dir.file("latin.xml");
  write_file(path, "<a>\xE9</a>");
  const std::string wide = dir.file("wide.xml");
  write_file(wide, "<a>\xE2\x82\xAC\xE2\x86\x92</a>");  // euro sign, right arrow
  struct Case {
    const std::string* path;
    const char* enc;
    const char* want;
  } cases[] = {
      {&declared, "", "\xE9"},
      {&path, "", ""},  // taken as UTF-8, the Latin-1 byte is an error: no text
      {&path, "ISO-8859-1", "\xE9"},
      {&wide, "", "\xA4?"},  // ISO-8859-15 has the euro at 0xA4, no arrow
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.enc);
    uint32_t r = 0;
    ASSERT_EQ(open(*c.path, c.enc, 0, &r), 1);
    ask(RTXML_READ, r);
    auto [rc, more] = ask(RTXML_READ, r);
    std::string got;
    if (rc == 1 && more == 1) got = trim(text(RTXML_GET_VALUE, r, 10).field);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(free_reader(r), 1);
  }
}

// The handle: a word naming no live reader gives 0 everywhere, a second
// free included; a file that does not open gives no reader.
TEST_F(Xml, HandlesOfNoLiveReader) {
  const std::string path = dir.file("h.xml");
  write_file(path, "<a/>");
  uint32_t r = 0;
  ASSERT_EQ(open(path, "", 0, &r), 1);
  EXPECT_EQ(free_reader(r), 1);
  EXPECT_EQ(free_reader(r), 0);
  for (uint32_t word : {r, 0u, 12345u}) {
    SCOPED_TRACE(word);
    auto [rc, out] = ask(RTXML_READ, word);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out, 0x5A5A5A5A) << "nothing written";
    EXPECT_EQ(ask(RTXML_GET_DEPTH, word).first, 0);
    Text t = text(RTXML_GET_NAME, word, 8);
    EXPECT_EQ(t.rc, 0);
    EXPECT_EQ(t.len, -5) << "nothing written";
    EXPECT_EQ(t.field, "########");
  }
  uint32_t none = 7;
  EXPECT_EQ(open(dir.file("missing.xml"), "", 0, &none), 0);
  EXPECT_EQ(none, 0u);
  // A result field shorter than its word: 0, nothing written.
  ASSERT_EQ(open(path, "", 0, &r), 1);
  uint16_t small = 0x7777;
  PassCall c;
  c.field(&small, 2, kElemBinary);
  c.field(&r, 4, kElemBinary);
  EXPECT_EQ(c.call(RTXML_READ), 0);
  EXPECT_EQ(small, 0x7777);
}

// Releasing libxml2's state waits until no reader is open: a reader still
// open goes on reading, in its declared encoding, past the part of the
// document read so far.
TEST_F(Xml, CleanupSparesOpenReaders) {
  const std::string path = dir.file("c.xml");
  std::string doc = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>";
  for (int i = 0; i < 3000; ++i) doc += "<b>\xE9</b>";
  write_file(path, doc + "</a>");
  uint32_t r = 0;
  ASSERT_EQ(open(path, "", 0, &r), 1);
  ASSERT_EQ(ask(RTXML_READ, r).second, 1);
  {
    PassCall c;
    EXPECT_EQ(c.call(RTXML_CLEANUP_PARSER), 1);
  }
  int nodes = 1;
  std::string last;
  for (int more; (more = ask(RTXML_READ, r).second) == 1; ++nodes) {
    Text v = text(RTXML_GET_VALUE, r, 4);
    if (v.rc == 1) last = v.field;
  }
  EXPECT_EQ(nodes, 2 + 3000 * 3);
  EXPECT_EQ(last, "\xE9   ");
  EXPECT_EQ(free_reader(r), 1);
  EXPECT_EQ(rtxml_open_count(), 0u);
  PassCall c;
  EXPECT_EQ(c.call(RTXML_CLEANUP_PARSER), 1);
}

// The options: never the network, never the lifted limits.
TEST_F(Xml, OptionsNeverLiftTheLimitsOrReachTheNetwork) {
  EXPECT_EQ(rtxml_safe_options(0), int32_t(1 << 11));  // XML_PARSE_NONET
  EXPECT_EQ(rtxml_safe_options(1 << 19), int32_t(1 << 11)) << "XML_PARSE_HUGE removed";
  EXPECT_EQ(rtxml_safe_options(2 | 4), int32_t(2 | 4 | (1 << 11)));
}

// External resources the document names are never read: neither a local
// file (entity substitution and DTD loading asked for) nor a loopback
// server, which sees no connection.
TEST_F(Xml, ExternalResourcesStayOutside) {
  const int srv = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  ASSERT_GE(srv, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(srv, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(srv, 4), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(getsockname(srv, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x";
  const std::string secret = dir.file("secret.txt");
  write_file(secret, "SECRET-CONTENT");
  const std::string path = dir.file("xxe.xml");
  write_file(path, "<?xml version=\"1.0\"?>\n<!DOCTYPE a SYSTEM \"" + url + "/dtd\" [\n<!ENTITY net SYSTEM \"" + url +
                       "\">\n<!ENTITY local SYSTEM \"file://" + secret + "\">\n]>\n<a>[&net;][&local;]</a>");
  const int32_t options = 2 | 4 | 16;  // XML_PARSE_NOENT, XML_PARSE_DTDLOAD, XML_PARSE_DTDVALID
  {
    PassCall c;
    uint8_t block[8] = {};
    put_le32(block + 4, kRtXmlErrSilent);
    c.field(block, 8, kElemBinary);
    ASSERT_EQ(c.call(RTXML_SET_GEN_ERR_FUN), 1);
  }
  uint32_t r = 0;
  ASSERT_EQ(open(path, "", options, &r), 1);
  std::string all;
  for (int i = 0; i < 20; ++i) {
    auto [rc, more] = ask(RTXML_READ, r);
    if (rc != 1 || more != 1) break;
    Text v = text(RTXML_GET_VALUE, r, 60);
    if (v.rc == 1) all += trim(v.field);
  }
  EXPECT_EQ(all.find("SECRET"), std::string::npos) << all;
  const int peer = accept(srv, nullptr, nullptr);
  EXPECT_LT(peer, 0) << "the loopback server was reached";
  if (peer >= 0) close(peer);
  close(srv);
}

// A document whose entity references would expand, all substituted, far
// beyond its own size ends with an error at its first read and says so;
// with substitution asked for or not, in text or in attribute values. A
// document that uses entities as documents do reads to its end, with the
// text substituted.
TEST_F(Xml, EntityExpansionIsBounded) {
  const std::string head = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [";
  const std::string nested = head + "<!ENTITY b \"" + std::string(100, 'x') + "\"><!ENTITY a \"";
  std::string a_refs;
  for (int i = 0; i < 160; ++i) a_refs += "&b;";
  auto refs = [](const std::string& one, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += one;
    return out;
  };
  struct Case {
    const char* what;
    std::string doc;
    int32_t options;
    int32_t first_read;
  } cases[] = {
      {"an entity of entities referenced 2,000 times", nested + a_refs + "\">]>\n<r>" + refs("&a;", 2000) + "</r>", 2,
       -1},
      {"the same without substitution", nested + a_refs + "\">]>\n<r>" + refs("&a;", 2000) + "</r>", 0, -1},
      {"a long entity referenced 20,000 times",
       head + "<!ENTITY a \"" + std::string(16000, 'y') + "\">]>\n<r>" + refs("&a;", 20000) + "</r>", 2, -1},
      {"in attribute values",
       head + "<!ENTITY a \"" + std::string(2000, 'z') + "\">]>\n<r>" + refs("<e v=\"&a;\"/>", 1000) + "</r>", 2, -1},
      {"a few references", head + "<!ENTITY co \"ACME Ltd\">]>\n<r>" + refs("<e>&co;</e>", 50) + "</r>", 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("entities.xml");
    write_file(path, c.doc);
    testing::internal::CaptureStderr();
    uint32_t r = 0;
    ASSERT_EQ(open(path, "", c.options, &r), 1);
    const auto [rc, first] = ask(RTXML_READ, r);
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(first, c.first_read);
    if (c.first_read == -1) {
      EXPECT_NE(told.find(path + ": its entity references expand to more than"), std::string::npos) << told;
      EXPECT_EQ(ask(RTXML_READ, r).second, -1) << "it stays ended";
    } else {
      std::string text_read;
      for (int32_t more = first; more == 1; more = ask(RTXML_READ, r).second)
        if (ask(RTXML_GET_NODE_TYPE, r).second == 3) text_read += trim(this->text(RTXML_GET_VALUE, r, 30).field);
      EXPECT_EQ(text_read, refs("ACME Ltd", 50));
    }
    EXPECT_EQ(free_reader(r), 1);
  }
}

// The error handler: registered ids only; any other word leaves the
// handler and gives 0; a block shorter than two words gives 0.
TEST_F(Xml, ErrorHandlerByRegisteredIdOnly) {
  struct Case {
    int32_t id;
    uint32_t size;
    int want;
  } cases[] = {{kRtXmlErrDefault, 8, 1}, {kRtXmlErrSilent, 8, 1}, {kRtXmlErrUsageLog, 8, 1},
               {99, 8, 0},              {-1, 8, 0},              {kRtXmlErrSilent, 4, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    uint8_t block[8];
    put_le32(block, 0xDEADBEEF);  // the context: an opaque number
    put_le32(block + 4, uint32_t(c.id));
    PassCall p;
    p.field(block, c.size, kElemBinary);
    EXPECT_EQ(p.call(RTXML_SET_GEN_ERR_FUN), c.want);
  }
  // A malformed document under each handler: the usage log gets its
  // messages as text under id 2 only (and nothing breaks without a log);
  // the reader reports the error either way.
  const std::string path = dir.file("bad.xml");
  write_file(path, "<a><b>%s%n</a>");
  const std::string log = dir.file("usage.log");
  setenv("RTXML_TEST_LOG", log.c_str(), 1);
  AlogChannel* ch = alog_init("RTXML_TEST_LOG", nullptr, ~0u);
  ASSERT_NE(ch, nullptr);
  const uint32_t saved = com->com_usage_log;
  for (int32_t id : {kRtXmlErrUsageLog, kRtXmlErrSilent}) {
    for (bool with_log : {false, true}) {
      SCOPED_TRACE(std::to_string(id) + (with_log ? " with a log" : " without a log"));
      com->com_usage_log = with_log ? alog_handle(ch) : 0;
      uint8_t block[8] = {};
      put_le32(block + 4, uint32_t(id));
      PassCall p;
      p.field(block, 8, kElemBinary);
      ASSERT_EQ(p.call(RTXML_SET_GEN_ERR_FUN), 1);
      uint32_t r = 0;
      ASSERT_EQ(open(path, "", 0, &r), 1);
      int32_t last = 1;
      for (int i = 0; i < 10 && last == 1; ++i) last = ask(RTXML_READ, r).second;
      EXPECT_EQ(last, -1);
      EXPECT_EQ(free_reader(r), 1);
    }
  }
  com->com_usage_log = saved;
  alog_close(ch);
  unsetenv("RTXML_TEST_LOG");
  const std::string logged = read_file(log);
  EXPECT_EQ(logged.find("xml: "), 0u) << logged;
  EXPECT_NE(logged.find("mismatch"), std::string::npos) << logged;
  size_t lines = 0;
  for (char ch2 : logged) lines += ch2 == '\n';
  EXPECT_LE(lines, 10u) << "one document's messages, once";
}

}  // namespace
