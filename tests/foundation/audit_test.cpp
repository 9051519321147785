// The audit trail against the test logging service (tools/auditd): the
// opening messages, the framing, the XML of events (read back with
// libxml2), escaping, indentation, shared connections and process records.
#include "foundation/internal/audit.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "audit_support.h"
#include "foundation/coding.h"
#include "foundation/internal/com.h"
#include "foundation/foundation_testseam.h"
#include "foundation/internal/invoc.h"
#include "support/tempdir.h"

namespace {

// Sends audit events to a logging service running as a child process, or builds them in a stream
// without a connection, and checks the resulting text. Where a service is used, auditOpen takes a
// profile record with its address, events are built between auditStartEvent and auditEndEvent, and
// the service's file is read back and parsed. A new connection first sends four opening messages,
// so the first event sits at index 4 and expected totals are four plus the events. Connections and
// failed addresses are remembered between calls, which is why the fixture resets them around each
// test.
class AuditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    com_fill();
    audit_reset_for_tests();
  }
  void TearDown() override { audit_reset_for_tests(); }
};

std::string address_of(int port) { return "127.0.0.1:" + std::to_string(port); }

TEST_F(AuditTest, NewConnectionSendsTheFourOpeningMessagesFramed) {
  AuditLogger logger;
  AuditStream* s = auditOpen(logprof_record(address_of(logger.port()), "", 2).data());
  ASSERT_NE(s, nullptr);
  // Delivery runs through another process, so the test polls. After five seconds wait_for returns
  // whatever came, hence the size check before indexing.
  auto msgs = logger.wait_for(4);
  ASSERT_EQ(msgs.size(), 4u);
  EXPECT_EQ(msgs[0].body, "4.3.0");
  EXPECT_EQ(msgs[1].body, std::to_string(getpid()));
  EXPECT_EQ(msgs[2].body, auditGetUserName());
  // An empty opening text in the profile is sent as a star.
  EXPECT_EQ(msgs[3].body, "*");

  audit_reset_for_tests();
  AuditLogger second;
  ASSERT_NE(auditOpen(logprof_record(address_of(second.port()), "nightly run", 2).data()), nullptr);
  // at() throws when fewer than four messages came, where plain indexing would read past the end.
  EXPECT_EQ(second.wait_for(4).at(3).body, "nightly run");
}

TEST_F(AuditTest, SessionEventIsWellFormedXml) {
  AuditLogger logger;
  AuditStream* s = auditOpen(logprof_record(address_of(logger.port()), "", 2).data());
  ASSERT_NE(s, nullptr);
  // Markup characters in the value would break the document if written raw; the parser must give
  // back the same string.
  std::string trm = "/dev/pts/<7>&";
  com_text_set(com->com_trm_id, trm.data(), trm.size());
  auditStartEvent(s, "sessionStart");
  auditWriteSessionID(s);
  auditWriteWorkstationID(s);
  auditEndEvent(s);
  auto msgs = logger.wait_for(5);
  ASSERT_EQ(msgs.size(), 5u);

  XmlDoc doc(msgs[4].body);
  ASSERT_TRUE(doc.ok()) << msgs[4].body;
  EXPECT_EQ(doc.text("/event/eventID/type"), "sessionStart");
  // The placeholder travels unexpanded in the event. A dollar inside a value is escaped instead,
  // as ValuesAreEscaped shows.
  EXPECT_EQ(doc.text("/event/eventID/sequenceNumber"), "$(sequenceNumber)");
  std::string stamp = doc.text("/event/eventID/timeStamp");
  EXPECT_EQ(stamp.size(), 16u);
  EXPECT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(doc.text("/event/sessionID/processID"), std::to_string(getpid()));
  EXPECT_EQ(doc.text("/event/sessionID/userID"), "unknown");
  EXPECT_EQ(doc.text("/event/workstationID"), trm);
}

TEST_F(AuditTest, ValuesAreEscaped) {
  // Makes 0x1E the paragraph end, so it is written as &#xD; just like a carriage return. Other
  // control characters, such as 0x07, become question marks because XML 1.0 has no way to carry
  // them.
  com->com_end_parag = 0x1E;
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"<a&b>", "&lt;a&amp;b&gt;"},
      {"cost $5", "cost &#x24;5"},
      {"say \"it's\"", "say &quot;it&apos;s&quot;"},
      {"a\tb\nc\rd\x1e", "a&#x9;b&#xA;c&#xD;d&#xD;"},
      {"bell\x07 nul\x01", "bell? nul?"},
      {"plain", "plain"},
  };
  for (const auto& c : cases) {
    std::string out;
    audit_escape(out, c.in, std::strlen(c.in));
    EXPECT_EQ(out, c.out) << c.in;
  }
}

TEST_F(AuditTest, EventIndentsByTheProfileStep) {
  AuditStream s;  // no connection: the event is built and dropped
  s.step = 3;
  auditStartEvent(&s, "T");
  auditAddElement(&s, "x", "%s", "1");
  // Kept to show further down that the end tag is appended and leaves the earlier text alone.
  std::string built = s.event;
  auditEndTag(&s, "event");
  std::string text = s.event;
  // The stamp differs from run to run, so it is cut out of the result and put into the expected
  // text. The 11 is the length of "<timeStamp>", and a stamp has 16 digits.
  std::string stamp = text.substr(text.find("<timeStamp>") + 11, 16);
  // Indentation is depth times step: with step 3, eventID starts at column 3 and type at column 6.
  EXPECT_EQ(text,
            "<event>\n"
            "   <eventID>\n"
            "      <type>T</type>\n"
            "      <timeStamp>" + stamp + "</timeStamp>\n"
            "      <sequenceNumber>$(sequenceNumber)</sequenceNumber>\n"
            "   </eventID>\n"
            "\n"
            "   <x>1</x>\n"
            "</event>\n"
            "\n");
  EXPECT_TRUE(text.starts_with(built));
  auditEndEvent(&s);  // sending without a connection does nothing
  EXPECT_TRUE(s.event.empty());
}

TEST_F(AuditTest, ProfilesNamingOneLoggerShareItsConnection) {
  AuditLogger logger;
  AuditStream* a = auditOpen(logprof_record(address_of(logger.port()), "first", 2).data());
  // Same address, but another text and step. The existing stream is returned and "second" is never
  // sent: five messages are the four opening ones plus one event.
  AuditStream* b = auditOpen(logprof_record(address_of(logger.port()), "second", 4).data());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  auditStartEvent(b, "processStart");
  auditEndEvent(b);
  auto msgs = logger.wait_for(5);
  ASSERT_EQ(msgs.size(), 5u);
  for (const auto& m : msgs) EXPECT_EQ(m.conn, msgs[0].conn);
}

TEST_F(AuditTest, UnreachableLoggerGivesNoStream) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port in addr is 0, so the system picks a free one, which getsockname reports. Closing the
  // socket then leaves a port number that refuses connections.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  int port = ntohs(addr.sin_port);
  close(fd);  // nothing listens there now
  // Three ways to fail: a refused connection, an address without a colon, and one with an empty
  // port.
  for (std::string bad : {address_of(port), std::string("no-port-here"), std::string("127.0.0.1:")})
    EXPECT_EQ(auditOpen(logprof_record(bad, "", 2).data()), nullptr) << bad;
  EXPECT_EQ(auditOpen(nullptr), nullptr);

  AuditLogger late(port);  // a logger that appears later is not tried again
  // Without a logger really on this port, the null result below would prove nothing.
  ASSERT_EQ(late.port(), port);
  EXPECT_EQ(auditOpen(logprof_record(address_of(port), "", 2).data()), nullptr);
  // Forgets the failed address, so the next open tries to connect again.
  audit_reset_for_tests();
  EXPECT_NE(auditOpen(logprof_record(address_of(port), "", 2).data()), nullptr);
}

TEST_F(AuditTest, PrivilegeUseFollowsItsSwitchesAndFlag) {
  AuditLogger logger;
  AuditStream* s = auditOpen(logprof_record(address_of(logger.port()), "", 1).data());
  ASSERT_NE(s, nullptr);
  const char* item[2] = {"ORD", "CUSTOMER-NAME         "};
  // The number after the class is the outcome: 0 is denied, 1 is granted, and 2 produces no event.
  // The one after it selects how the last argument is read: 2 takes two strings, 1 takes a file
  // path block.
  auditPrivilegeUse(s, "CLERKS", 7, 2, 2, "read", item);  // not a flag value: nothing
  auditPrivilegeUse(s, "CLERKS", 7, 0, 2, "read", item);
  // Layout of the path block: a four-byte number, the application at 4, the file name at 9 and the
  // database at 17. Unused places are blank, and the event shows the names without padding.
  uint8_t path[28];
  std::memset(path, ' ', sizeof path);
  put_le32(path, 0);
  std::memcpy(path + 4, "ORD", 3);
  std::memcpy(path + 9, "ORDERS  ", 8);
  std::memcpy(path + 17, "PRD", 3);
  auditPrivilegeUse(s, "CLERKS", 12, 1, 1, "open", path);
  // The switch belongs to the stream and is read at each call, so the same arguments that were
  // just recorded now give nothing.
  s->sw[AUDIT_PRIV_GRANTED] = 0;
  auditPrivilegeUse(s, "CLERKS", 12, 1, 1, "open", path);  // switched off: nothing

  auto msgs = logger.wait_for(6);
  ASSERT_EQ(msgs.size(), 6u);
  XmlDoc refused(msgs[4].body);
  ASSERT_TRUE(refused.ok()) << msgs[4].body;
  EXPECT_EQ(refused.text("/event/eventID/type"), "privilegeUse");
  EXPECT_EQ(refused.text("/event/privilegeData/privilege"), "denied");
  EXPECT_EQ(refused.text("/event/privilegeData/profile"), "CLERKS");
  EXPECT_EQ(refused.text("/event/privilegeData/class"), "0007");
  EXPECT_EQ(refused.text("/event/object"), "ORD.CUSTOMER-NAME");
  XmlDoc granted(msgs[5].body);
  ASSERT_TRUE(granted.ok());
  EXPECT_EQ(granted.text("/event/privilegeData/privilege"), "granted");
  EXPECT_EQ(granted.text("/event/fileID/application"), "ORD");
  EXPECT_EQ(granted.text("/event/fileID/database"), "PRD");
  EXPECT_EQ(granted.text("/event/fileID/filename"), "ORDERS");
  // wait_for returns as soon as six messages exist, so an unwanted seventh could still be under
  // way. The pause gives it time to show up.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(logger.messages().size(), 6u);
}

TEST_F(AuditTest, ProcessRecordsFollowTheFrameScope) {
  AuditLogger logger;
  AuditStream* s = auditOpen(logprof_record(address_of(logger.port()), "", 2).data());
  ASSERT_NE(s, nullptr);
  // Pushing and popping a process take no stream argument; their events go to this session stream.
  audit_set_session(s);
  // The process is recorded under the current frame scope, so this must be set before the push for
  // auditProcOf(3) to find it.
  com->com_frm_scope = 3;
  uint8_t inv[kInvocSize];
  std::memset(inv, 0, sizeof inv);
  invoc_name(inv, "ORD", "01", PT_INPUT, "ENTER ORDERS", 'k');
  uint8_t stamp[8];
  put_le32(stamp, 719159 + 365);  // 1971-01-01
  // Time of day in hundredths of a second: 13:05:09.42 is 47109 seconds, hence 4710942. It returns
  // as the last eight digits of lastChange.
  put_le32(stamp + 4, (13 * 3600 + 5 * 60 + 9) * 100 + 42);
  auditPushProc(inv, stamp, "PRD");
  ASSERT_NE(auditProcOf(3), nullptr);
  auditPopProc();
  EXPECT_EQ(auditProcOf(3), nullptr);

  auto msgs = logger.wait_for(6);
  ASSERT_EQ(msgs.size(), 6u);
  XmlDoc start(msgs[4].body);
  ASSERT_TRUE(start.ok());
  EXPECT_EQ(start.text("/event/eventID/type"), "processStart");
  EXPECT_EQ(start.text("/event/kivoProcessID/type"), "INPUT");
  EXPECT_EQ(start.text("/event/kivoProcessID/name"), "ENTER ORDERS");
  EXPECT_EQ(start.text("/event/kivoProcessID/application"), "ORD");
  EXPECT_EQ(start.text("/event/kivoProcessID/version"), "01");
  EXPECT_EQ(start.text("/event/kivoProcessID/database"), "PRD");
  EXPECT_EQ(start.text("/event/kivoProcessID/lastChange"), "1971010113050942");
  XmlDoc end(msgs[5].body);
  ASSERT_TRUE(end.ok());
  EXPECT_EQ(end.text("/event/eventID/type"), "processEnd");
  EXPECT_EQ(end.text("/event/kivoProcessID/name"), "ENTER ORDERS");
}

TEST_F(AuditTest, ClosedStreamDropsLaterEvents) {
  AuditLogger logger;
  AuditStream* s = auditOpen(logprof_record(address_of(logger.port()), "", 2).data());
  ASSERT_NE(s, nullptr);
  auditClose(s);
  // The stream object outlives its connection, so callers holding the pointer can go on building
  // events, which are dropped.
  auditStartEvent(s, "sessionEnd");
  auditEndEvent(s);
  // Opening the same address again returns the closed stream and does not reconnect; a new
  // connection would have added four more opening messages.
  EXPECT_EQ(auditOpen(logprof_record(address_of(logger.port()), "", 2).data()), s);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(logger.messages().size(), 4u);
}

TEST_F(AuditTest, LostLoggerClosesTheConnectionQuietly) {
  AuditStream* s;
  {
    AuditLogger logger;
    s = auditOpen(logprof_record(address_of(logger.port()), "", 2).data());
    ASSERT_NE(s, nullptr);
    // Lets the opening messages arrive before the logger's destructor stops the service and waits
    // for it to exit.
    logger.wait_for(4);
  }  // the service is gone
  // TCP may accept a write after the peer has gone and report the error on a later one, so events
  // are repeated, at most 50 times with 2 ms between them. A lost connection shows as the socket
  // missing from behind the first BIO of the chain.
  for (int i = 0; i < 50 && BIO_next(s->chain) != nullptr; ++i) {
    auditStartEvent(s, "processStart");
    auditEndEvent(s);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(BIO_next(s->chain), nullptr);
}

TEST_F(AuditTest, TimeStampsAreSixteenDigits) {
  // Day 719159 is 1970-01-01. Adding 11016 reaches a leap day, 150 hundredths are 1.50 seconds,
  // and 8639999 is the last hundredth of a day.
  const struct {
    uint32_t day, hund;
    const char* text;
  } cases[] = {
      {719159, 0, "1970010100000000"},
      {719159 + 11016, 150, "2000022900000150"},
      {719159 + 20799, 8639999, "2026121223595999"},
  };
  for (const auto& c : cases) {
    uint8_t tv[8];
    put_le32(tv, c.day);
    put_le32(tv + 4, c.hund);
    EXPECT_STREQ(auditFormatTimeStamp(tv), c.text);
  }
}

TEST_F(AuditTest, SessionProfileIsTheLastOneNamed) {
  uint8_t sysparm[700], dusr[504];
  std::memset(sysparm, ' ', sizeof sysparm);
  std::memset(dusr, ' ', sizeof dusr);
  // Static, because the lookup lambda is passed without captures and can still reach static
  // variables.
  static std::vector<std::string> known;
  static std::string looked_up;
  auto lookup = [](uint8_t* buf, const uint8_t* name) {
    // The name arrives as a fixed field of 30 characters padded with blanks and not terminated, so
    // the length is given and the blanks are stripped.
    std::string n(reinterpret_cast<const char*>(name), 30);
    while (!n.empty() && n.back() == ' ') n.pop_back();
    looked_up += n + ";";
    for (const auto& k : known)
      if (k == n) {
        put_text(buf, 30, n.data(), n.size());
        return 1;
      }
    return 0;
  };
  uint8_t buf[kLogProfSize];
  known = {"SYSPROF", "USERPROF"};
  // Both profiles are already known to the lookup, so the 0 comes from the blank name fields.
  EXPECT_EQ(audit_pick_profile(sysparm, dusr, lookup, buf), 0);  // neither names one
  put_text(sysparm + 475, 30, "SYSPROF");
  EXPECT_EQ(audit_pick_profile(sysparm, dusr, lookup, buf), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 7), "SYSPROF");
  put_text(dusr + 236, 30, "USERPROF");
  looked_up.clear();
  EXPECT_EQ(audit_pick_profile(sysparm, dusr, lookup, buf), 1);
  // Both names are looked up, the system's first, and the user's record then overwrites the
  // buffer.
  EXPECT_EQ(looked_up, "SYSPROF;USERPROF;");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 8), "USERPROF");
  // SYSPROF can still be found here, yet it does not serve as a fallback.
  put_text(dusr + 236, 30, "MISSING");  // a user profile not found: no audit
  EXPECT_EQ(audit_pick_profile(sysparm, dusr, lookup, buf), 0);
}

}  // namespace
