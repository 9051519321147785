// CGI data: the body decoder, URL encoding and decoding, HTML escaping,
// field references, and the body read with its length and cap.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "rtlib/internal/rtcgi.h"
#include "rtlib/rtlib_testseam.h"
#include "support/tempdir.h"

namespace {

std::string show(const std::vector<CgiPair>& pairs) {
  std::string s;
  for (const CgiPair& p : pairs)
    s += "[" + p.ap + "|" + p.name + "|" + std::to_string(p.occ) + "|" + p.value + "]";
  return s;
}

TEST(CgiDecode, PairsOfABody) {
  struct Case {
    std::string body;
    std::string pairs;
  } cases[] = {
      {"0xy:cust+name(2)=Smith+%26+Co", "[0XY|CUST NAME|2|Smith & Co]"},
      {"amount=12.50&note=a_b", "[|AMOUNT|0|12.50][|NOTE|0|a_b]"},
      // The colon only after exactly 3 name bytes, raw or encoded.
      {"abcd:x=1&ab:x=2&abc%3Ax=3", "[|ABCD:X|0|1][|AB:X|0|2][ABC|X|0|3]"},
      // A four-digit occurrence is none: "(" dropped, the rest kept.
      {"f(1234)=v", "[|F1234)|0|v]"},
      // ")" counts only with "=" next.
      {"f(12)x=v", "[|F12)X|0|v]"},
      {"f%2812%29=v", "[|F|12|v]"},
      // "_" a blank in names only; "(" and ")" kept in values.
      {"a_b=c_d(1)", "[|A B|0|c_d(1)]"},
      // Decoded letters keep their case in names.
      {"%61b=1", "[|aB|0|1]"},
      // A later "=" restarts the value and stretches the name.
      {"a=b=c", "[|Ab|0|c]"},
      // A pair without "=" is dropped, last or not.
      {"x=1&lonely", "[|X|0|1]"},
      {"lonely&x=1", "[|X|0|1]"},
      // A "%" without two hexadecimal digits stays as it is.
      {"p=100%", "[|P|0|100%]"},
      {"p=%zz&q=%4", "[|P|0|%zz][|Q|0|%4]"},
      {"p=%4", "[|P|0|%4]"},
      // A zero byte ends the data.
      {std::string("a=1\0b=2", 7), "[|A|0|1]"},
      {"", ""},
      {"=v", "[||0|v]"},
  };
  for (const Case& c : cases) EXPECT_EQ(show(cgi_decode(c.body)), c.pairs) << c.body;
}

TEST(CgiDecode, ValuesLongerThanSixteenBits) {
  std::string big(70000, 'v');
  std::vector<CgiPair> p = cgi_decode("a=" + big + "&b=1");
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].value.size(), big.size());
  EXPECT_EQ(p[1].value, "1");
}

TEST(CgiText, EncodeDecodeAndEscape) {
  EXPECT_EQ(cgi_url_decode("a+b%20c%2"), "a b c%2");
  EXPECT_EQ(cgi_url_decode("%4A%4a%G1"), "JJ%G1");
  struct Case {
    std::string text;
    size_t room;
    bool ok;
    std::string out;
  } enc[] = {
      {"a b\tc", 20, true, "a+b%09c"},
      {"it's @#$*()-_,.?/;:", 40, true, "it%27s+@#$*()-_,.?/;:"},
      {"\xe9", 3, true, "%E9"},
      // An escape needs three positions; plain characters past the room
      // are dropped.
      {"ab'", 4, false, ""},
      {"abcdef", 4, true, "abcd"},
  };
  for (const Case& c : enc) {
    std::string out = "unchanged";
    EXPECT_EQ(cgi_url_encode(c.text, c.room, &out), c.ok) << c.text;
    EXPECT_EQ(out, c.ok ? c.out : "unchanged") << c.text;
  }
  const uint8_t parag = 0x7F;
  Case html[] = {
      {"a<b>&\"c' \x7F", 40, true, "a&lt;b&gt;&amp;&quot;c' <P>"},
      {"ab<", 5, false, ""},
      {"ab<", 6, true, "ab&lt;"},
      {"abcdefgh", 5, true, "abcde"},
  };
  for (const Case& c : html) {
    std::string out = "unchanged";
    EXPECT_EQ(cgi_html_escape(c.text, c.room, parag, &out), c.ok) << c.text;
    EXPECT_EQ(out, c.ok ? c.out : "unchanged") << c.text;
  }
}

TEST(CgiText, FieldReferences) {
  struct Case {
    const char* text;
    const char* ap;
    const char* name;
    uint32_t occ;
  } cases[] = {
      {"0XY:CUST NAME(2)", "0XY", "CUST NAME", 2},
      {"AMOUNT", "ABC", "AMOUNT", 1},
      {"-:NEXT PROCESS NAME", "0LA", "NEXT PROCESS NAME", 1},
      {"F(0)", "ABC", "F", 1},
      {"X:ABCDEFGHIJKLMNOPQRSTUVWXYZ(3)", "X", "ABCDEFGHIJKLMNOPQRSTUVW", 3},
  };
  for (const Case& c : cases) {
    CgiFieldRef r = cgi_split_ref(c.text, "ABC");
    EXPECT_EQ(r.ap, c.ap) << c.text;
    EXPECT_EQ(r.name, c.name) << c.text;
    EXPECT_EQ(r.occ, c.occ) << c.text;
  }
}

// The body comes on standard input: each case puts a file there.
class CgiBody : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = dup(0);
    rtcgi_reset_for_tests();
  }
  void TearDown() override {
    dup2(saved_, 0);
    close(saved_);
    unsetenv("CONTENT_LENGTH");
    unsetenv("KIVO_CGI_MAX_BODY");
    unsetenv("KIVO_CGIDATA_LOG");
    rtcgi_reset_for_tests();
  }
  void body_on_stdin(const std::string& body) {
    write_file(dir_.file("body"), body);
    int fd = open(dir_.file("body").c_str(), O_RDONLY);
    dup2(fd, 0);
    close(fd);
  }
  TempDir dir_;
  int saved_ = -1;
};

TEST_F(CgiBody, LengthCapAndShortBodies) {
  struct Case {
    const char* length;  // null: unset
    const char* cap;
    std::string body;
    int rc;
    size_t pairs;
  } cases[] = {
      {"7", nullptr, "a=1&b=2", 1, 2},
      {"3", nullptr, "a=1&b=2", 1, 1},
      // Ended early: nothing kept.
      {"8", nullptr, "a=1&b=2", 0, 0},
      // Not plain decimal: no body.
      {"7x", nullptr, "a=1&b=2", 1, 0},
      {"-7", nullptr, "a=1&b=2", 1, 0},
      {" 7", nullptr, "a=1&b=2", 1, 0},
      {nullptr, nullptr, "a=1", 1, 0},
      // Above the cap: nothing kept.
      {"7", "6", "a=1&b=2", 0, 0},
      {"7", "7", "a=1&b=2", 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.length ? c.length : "unset") + " cap " + (c.cap ? c.cap : "default"));
    rtcgi_reset_for_tests();
    body_on_stdin(c.body);
    if (c.length) setenv("CONTENT_LENGTH", c.length, 1);
    else unsetenv("CONTENT_LENGTH");
    if (c.cap) setenv("KIVO_CGI_MAX_BODY", c.cap, 1);
    else unsetenv("KIVO_CGI_MAX_BODY");
    EXPECT_EQ(rt_parse_cgidata(), c.rc);
    EXPECT_EQ(rt_cgi_pairs().size(), c.pairs);
    // Read once a session: a second parse gives the same.
    EXPECT_EQ(rt_parse_cgidata(), c.rc);
  }
}

TEST_F(CgiBody, TheLogHoldsNoValue) {
  const std::string body = "user=alice&password=hunter2";
  body_on_stdin(body);
  setenv("CONTENT_LENGTH", std::to_string(body.size()).c_str(), 1);
  setenv("KIVO_CGIDATA_LOG", dir_.file("log").c_str(), 1);
  ASSERT_EQ(rt_parse_cgidata(), 1);
  const std::string log = read_file(dir_.file("log"));
  EXPECT_NE(log.find("rt_parse_cgidata()"), std::string::npos) << log;
  EXPECT_NE(log.find("Content-Length: 27"), std::string::npos) << log;
  EXPECT_EQ(log.find("hunter2"), std::string::npos) << log;
  EXPECT_EQ(log.find("alice"), std::string::npos) << log;
  // Never through a link.
  rtcgi_reset_for_tests();
  symlink(dir_.file("target").c_str(), dir_.file("link").c_str());
  setenv("KIVO_CGIDATA_LOG", dir_.file("link").c_str(), 1);
  body_on_stdin(body);
  EXPECT_EQ(rt_parse_cgidata(), 1);
  EXPECT_EQ(access(dir_.file("target").c_str(), F_OK), -1);
}

}  // namespace
