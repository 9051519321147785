// Test helpers for the audit trail: the test logging service as a child
// process, log profile records, and XML read back through libxml2.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "foundation/internal/audit.h"
#include "foundation/coding.h"
#include "support/tempdir.h"

// tools/auditd running on a free loopback port, recording into a file.
class AuditLogger {
 public:
  struct Message {
    int conn;
    std::string body;
  };

  explicit AuditLogger(int port = 0) {
    int out[2];
    if (pipe(out) != 0) return;
    std::string file = dir_.file("received");
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive a test that aborted
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      std::string p = std::to_string(port);
      execl(KIVO_AUDITD, KIVO_AUDITD, file.c_str(), p.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    char buf[32] = {};
    ssize_t n = 0, got;
    while (n < ssize_t(sizeof buf) - 1 && (got = read(out[0], buf + n, 1)) == 1 && buf[n] != '\n') ++n;
    close(out[0]);
    port_ = std::atoi(buf);
  }
  ~AuditLogger() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  AuditLogger(const AuditLogger&) = delete;
  AuditLogger& operator=(const AuditLogger&) = delete;

  int port() const { return port_; }

  std::vector<Message> messages() const {
    std::string data = read_file(dir_.file("received"));
    std::vector<Message> r;
    size_t pos = 0;
    while (pos < data.size()) {
      size_t nl = data.find('\n', pos);
      if (nl == std::string::npos) break;
      int conn = 0;
      unsigned len = 0;
      if (std::sscanf(data.c_str() + pos, "%d %u", &conn, &len) != 2 || nl + 1 + len + 1 > data.size()) break;
      r.push_back({conn, data.substr(nl + 1, len)});
      pos = nl + 1 + len + 1;
    }
    return r;
  }

  // The messages once there are at least n, or what came within 5 seconds.
  std::vector<Message> wait_for(size_t n) const {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      auto m = messages();
      if (m.size() >= n || std::chrono::steady_clock::now() > until) return m;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// A LOGPROF record naming a logger address, opening text and indent step.
inline std::vector<uint8_t> logprof_record(const std::string& address, const std::string& text, uint8_t step) {
  std::vector<uint8_t> r(kLogProfSize, ' ');
  put_text(r.data() + LOGPROF_NAME, 30, "TESTPROF");
  put_text(r.data() + LOGPROF_ADDR, 30, address.data(), address.size());
  put_text(r.data() + LOGPROF_TEXT, 256, text.data(), text.size());
  r[LOGPROF_INDENT] = step;
  return r;
}

// An XML document read from an event; text() of a path gives the content
// of the first matching node, "" when there is none.
class XmlDoc {
 public:
  explicit XmlDoc(const std::string& xml)
      : doc_(xmlReadMemory(xml.data(), int(xml.size()), "event.xml", "ISO-8859-15", XML_PARSE_NONET)) {}
  ~XmlDoc() {
    if (doc_) xmlFreeDoc(doc_);
  }
  XmlDoc(const XmlDoc&) = delete;
  XmlDoc& operator=(const XmlDoc&) = delete;
  bool ok() const { return doc_ != nullptr; }
  std::string text(const char* xpath) const { return all(xpath).empty() ? "" : all(xpath)[0]; }
  std::vector<std::string> all(const char* xpath) const {
    std::vector<std::string> r;
    if (!doc_) return r;
    xmlXPathContextPtr ctx = xmlXPathNewContext(doc_);
    xmlXPathObjectPtr obj = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath), ctx);
    if (obj && obj->nodesetval) {
      for (int i = 0; i < obj->nodesetval->nodeNr; ++i) {
        xmlChar* c = xmlNodeGetContent(obj->nodesetval->nodeTab[i]);
        r.emplace_back(c ? reinterpret_cast<const char*>(c) : "");
        xmlFree(c);
      }
    }
    xmlXPathFreeObject(obj);
    xmlXPathFreeContext(ctx);
    return r;
  }

 private:
  xmlDocPtr doc_;
};

// An audit stream whose framed messages land in a socket pair the test
// reads, with no logging service: for checking events in-process.
#include <sys/socket.h>

class CapturedStream {
 public:
  explicit CapturedStream(uint8_t step = 2) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return;
    read_fd_ = sv[1];
    stream.step = step;
    stream.chain = BIO_push(BIO_new(BIO_f_cntstr()), BIO_new_socket(sv[0], BIO_CLOSE));
  }
  ~CapturedStream() {
    if (stream.chain) BIO_free_all(stream.chain);
    if (read_fd_ >= 0) close(read_fd_);
  }
  CapturedStream(const CapturedStream&) = delete;
  CapturedStream& operator=(const CapturedStream&) = delete;

  // The messages sent since the last call, unframed.
  std::vector<std::string> take() {
    char buf[65536];
    ssize_t n;
    while ((n = recv(read_fd_, buf, sizeof buf, MSG_DONTWAIT)) > 0) pending_.append(buf, size_t(n));
    std::vector<std::string> r;
    while (pending_.size() >= 4) {
      uint32_t len = get_be32(reinterpret_cast<const uint8_t*>(pending_.data()));
      if (pending_.size() < 4 + size_t(len)) break;
      r.push_back(pending_.substr(4, len));
      pending_.erase(0, 4 + size_t(len));
    }
    return r;
  }

  AuditStream stream;

 private:
  int read_fd_ = -1;
  std::string pending_;
};
