// A whole session reads an XML document named by a command-line parameter
// node by node through the XML reader routines (tests/data/rtxml-run.txt)
// and writes one line per node; the test compares the lines with the
// document.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/session.h"

namespace {

TEST(RtXmlSession, ReadsADocumentNodeByNode) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "rtxml-run.txt"}), "");
  const std::string doc = s.dir.file("order.xml");
  write_file(doc, "<?xml version=\"1.0\"?>\n<order no=\"17\"><line>%s%n%x</line><note/></order>");
  ChildResult r = s.run({"-a=0XY", "-t=subr", "-p=xml_nodes", "-d=XDB", "XMLFILE=" + doc}, "KIVO_MENU=2",
                        s.build_log());
  SCOPED_TRACE(r.out + r.err);
  EXPECT_EQ(r.status, 0);
  const std::string out = read_file(s.dir.file("xml.out"));
  // node, type, depth, name, name length, value, value length (a blank
  // value is an empty word).
  EXPECT_EQ(out,
            "open 1\n"
            "node 1 0 order 5  0\n"
            "node 1 1 line 4  0\n"
            "node 3 2 #text 5 %s%n%x 6\n"
            "node 15 1 line 4  0\n"
            "node 1 1 note 4  0\n"
            "node 15 0 order 5  0\n"
            "end 0\n"
            "free 1\n");
}

// A document whose one entity, itself made of entities, is referenced
// 20,000 times (320 MB were it substituted) ends with an error at its first
// read, and the usage log says why.
TEST(RtXmlSession, AnEntityBombEndsWithAnError) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "rtxml-run.txt"}), "");
  const std::string doc = s.dir.file("bomb.xml");
  std::string a, body;
  for (int i = 0; i < 160; ++i) a += "&b;";
  for (int i = 0; i < 20000; ++i) body += "&a;";
  write_file(doc, "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY b \"" + std::string(100, 'x') +
                      "\"><!ENTITY a \"" + a + "\">]>\n<r>" + body + "</r>\n");
  ChildResult r = s.run({"-a=0XY", "-t=subr", "-p=xml_nodes", "-d=XDB", "XMLFILE=" + doc}, "KIVO_MENU=2",
                        s.build_log());
  SCOPED_TRACE(r.out + r.err);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(s.dir.file("xml.out")), "open 1\nend -1\nfree 1\n");
  EXPECT_NE((r.err + read_file(s.dir.file("usage.log"))).find(doc + ": its entity references expand to more than"),
            std::string::npos);
}

}  // namespace
