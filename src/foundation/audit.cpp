// Audit trail: the connection to the audit logging service, the
// counted-string framing, the XML writer and the parts every event shares.
// The session's own stream is opened by the session (sesaudit.cpp).
// Wire format: docs/formats/audit.md.
//
// Invariants:
// - one stream per logger address (loggerHash); a stream whose connection
//   is closed keeps its place and drops what it is given;
// - an event lives only in its stream's buffer until auditEndEvent sends it
//   whole in one framed write and empties the buffer;
// - nothing here stops the session: a logger that cannot be reached makes
//   auditOpen answer null, a send that fails is forgotten.
#include "foundation/internal/audit.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "foundation/internal/com.h"
#include "foundation/internal/daytime.h"
#include "foundation/internal/handle.h"
#include "foundation/internal/os.h"
#include "foundation/internal/ssunix.h"
#include "foundation/internal/ut.h"
#include "foundation/internal/invoc.h"
#include "foundation/internal/audit_state.h"

using namespace audit_state;

namespace audit_state {

// Builds audit events as indented XML and sends them over TCP to a logging service. auditOpen
// connects, stacks a length-prefix filter on the socket and sends a greeting; the tag and element
// calls then append to the stream's event text between auditStartEvent and auditEndEvent, which
// passes it through send_framed and cntstr_write. auditPushProc and auditPopProc keep one process
// record per scope level, from which auditWriteProcessID describes the running process. The
// streams belong to loggerHash, and the common area refers to the session's stream by handle.
std::map<std::string, std::unique_ptr<AuditStream>> loggerHash;
// An address put here is not tried again, which spares the session the connect timeout on each
// later auditOpen.
std::set<std::string> unreachable;  // addresses tried in vain: no audit for the session
HandleTable<AuditStream> stream_handles("audit stream");
HandleTable<AuditProc> proc_handles("audit process");
// Owns the process records; the scope frame's proc_rec holds the same key. Entry and handle must
// go together, or the handle would lead to a freed record.
std::map<uint32_t, std::unique_ptr<AuditProc>> proc_records;  // by handle
std::string user_id;
bool user_id_known = false;
std::string user_name;
// Sixteen characters and a NUL, shared by all callers of auditFormatTimeStamp: the next call
// overwrites the text, so it must be copied before then.
char stamp_buf[17];

constexpr int kSysparmLogProf = 475;  // 30 characters
constexpr int kUserLogProf = 236;     // 30 characters
constexpr int kUserAuditName = 93;    // 30 characters

// A fixed-width field without its trailing blanks; a NUL ends it early.
std::string_view trimmed(const char* p, size_t n) {
  n = strnlen(p, n);
  while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\0')) --n;
  // The view points into the caller's field and is not NUL-terminated, so it must not outlive the
  // field or be printed without a length.
  return {p, n};
}
std::string_view trimmed(const uint8_t* p, size_t n) { return trimmed(reinterpret_cast<const char*>(p), n); }

bool is_blank(const uint8_t* p, size_t n) { return trimmed(p, n).empty(); }

// ---------------------------------------------------------------- framing

int cntstr_write(BIO* b, const char* data, int len) {
  BIO* next = BIO_next(b);
  if (next == nullptr || data == nullptr || len < 0) return 0;
  // Length and data go out from one buffer. "4.3.0" becomes nine bytes: 00 00 00 05 and the five
  // characters.
  std::vector<unsigned char> frame(4 + size_t(len));
  put_be32(frame.data(), uint32_t(len));
  std::memcpy(frame.data() + 4, data, size_t(len));
  BIO_clear_retry_flags(b);
  size_t done = 0;
  while (done < frame.size()) {
    int n = BIO_write(next, frame.data() + done, int(frame.size() - done));
    if (n <= 0) {
      // Passes the retry state of the socket up to this filter, where the caller of BIO_write
      // looks for it. Part of the frame may be gone already, which is why send_framed closes on
      // failure.
      BIO_copy_next_retry(b);
      return -1;
    }
    done += size_t(n);
  }
  // Reports the payload length without the four prefix bytes, since send_framed compares the
  // result with what it passed in.
  return len;
}

int cntstr_puts(BIO* b, const char* text) { return cntstr_write(b, text, int(std::strlen(text))); }

long cntstr_ctrl(BIO* b, int cmd, long num, void* ptr) {
  BIO* next = BIO_next(b);
  if (next == nullptr) return 0;
  switch (cmd) {
    case BIO_CTRL_POP:
    case BIO_CTRL_DUP:
      // These two concern this filter alone and are not handed on to the next BIO.
      return 0;
    case BIO_C_DO_STATE_MACHINE: {
      BIO_clear_retry_flags(b);
      long r = BIO_ctrl(next, cmd, num, ptr);
      BIO_copy_next_retry(b);
      return r;
    }
    default:
      return BIO_ctrl(next, cmd, num, ptr);
  }
}

long cntstr_callback_ctrl(BIO* b, int cmd, BIO_info_cb* fp) {
  BIO* next = BIO_next(b);
  return next == nullptr ? 0 : BIO_callback_ctrl(next, cmd, fp);
}

int cntstr_create(BIO* b) {
  // OpenSSL refuses to write through a BIO that is not marked initialised, and this filter has
  // nothing else to set up.
  BIO_set_init(b, 1);
  return 1;
}
int cntstr_destroy(BIO*) { return 1; }

// ---------------------------------------------------------------- connection

// Connects to "host:port" within the timeout; the socket then blocks, with
// a send timeout of the same length. -1 when it cannot be reached.
int connect_with_timeout(const std::string& address) {
  // Searching from the end keeps the colons of an IPv6 address in the host: "[::1]:5000" splits
  // into "[::1]" and "5000".
  size_t colon = address.rfind(':');
  if (colon == std::string::npos || colon + 1 >= address.size()) return -1;
  std::string host = address.substr(0, colon);
  std::string port = address.substr(colon + 1);
  // getaddrinfo wants an IPv6 address without its brackets.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  // An empty host, as in ":5000", is passed as null, which means the loopback address because
  // AI_PASSIVE is not set.
  if (getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &res) != 0) return -1;
  int fd = -1;
  for (addrinfo* ai = res; ai != nullptr; ai = ai->ai_next) {
    // A non-blocking connect returns at once, so poll can limit the wait. SOCK_CLOEXEC keeps the
    // connection out of programs the process executes.
    fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) continue;
    int rc = connect(fd, ai->ai_addr, ai->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int err = 0;
      socklen_t len = sizeof err;
      // A refused connection also makes the socket writable, so SO_ERROR has to tell success from
      // failure. The timeout applies to each address in turn, not to the whole list.
      if (poll(&p, 1, kAuditTimeoutSeconds * 1000) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 &&
          err == 0)
        rc = 0;
    }
    if (rc == 0) break;
    close(fd);
    // Reset so that a failure on the last address is seen after the loop.
    fd = -1;
  }
  freeaddrinfo(res);
  if (fd < 0) return -1;
  // Back to blocking mode, where SO_SNDTIMEO limits how long a stalled logger can hold up a send.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  timeval tv{kAuditTimeoutSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  return fd;
}

// One framed write with SIGPIPE ignored for its duration. A frame that
// could not be sent whole would leave the service reading the rest of it
// as the next length, so a failed send closes the connection.
void send_framed(AuditStream* s, const char* data, size_t n) {
  // After auditClose the filter has no next BIO, and this test is what makes a closed stream drop
  // its text.
  if (s->chain == nullptr || BIO_next(s->chain) == nullptr) return;
  struct sigaction ign{}, old{};
  // Writing to a connection the peer has closed raises SIGPIPE, which by default ends the process.
  // The previous action is put back right after the write.
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  sigaction(SIGPIPE, &ign, &old);
  int written = BIO_write(s->chain, data, int(n));
  sigaction(SIGPIPE, &old, nullptr);
  if (written != int(n)) auditClose(s);
}

void send_text(AuditStream* s, const std::string& text) { send_framed(s, text.data(), text.size()); }

// ---------------------------------------------------------------- XML

void put_indent(AuditStream* s) { s->event.append(s->indent, ' '); }

void add_element(AuditStream* s, const char* name, bool encode, const char* fmt, va_list ap) {
  va_list ap2;
  // The measuring pass uses up its argument list, so it gets a copy and ap is left for the real
  // pass.
  va_copy(ap2, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, ap2);
  va_end(ap2);
  std::string value(size_t(n > 0 ? n : 0), '\0');
  // The size counts the NUL, which lands on the string's own terminator.
  if (n > 0) std::vsnprintf(value.data(), size_t(n) + 1, fmt, ap);
  put_indent(s);
  s->event += '<';
  s->event += name;
  s->event += '>';
  // Only the value is escaped; the element name is written as given and must be a valid XML name.
  if (encode)
    audit_escape(s->event, value.data(), value.size());
  else
    s->event += value;
  s->event += "</";
  s->event += name;
  s->event += ">\n";
}

void element(AuditStream* s, const char* name, std::string_view value) {
  // The precision bounds the read, because views of fixed-width fields have no terminator.
  // Printing still stops at a NUL inside the view.
  auditAddElement(s, name, "%.*s", int(value.size()), value.data());
}

AuditStream* session_stream() { return stream_handles.get(com->com_audit); }

}  // namespace

const BIO_METHOD* BIO_f_cntstr() {
  // Built on the first call and shared by all streams from then on.
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(0x219, "counted string filter");
    BIO_meth_set_write(m, cntstr_write);
    BIO_meth_set_puts(m, cntstr_puts);
    BIO_meth_set_ctrl(m, cntstr_ctrl);
    BIO_meth_set_create(m, cntstr_create);
    BIO_meth_set_destroy(m, cntstr_destroy);
    BIO_meth_set_callback_ctrl(m, cntstr_callback_ctrl);
    return m;
  }();
  return method;
}

void audit_escape(std::string& out, const char* text, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = uint8_t(text[i]);
    switch (c) {
      case '\t': out += "&#x9;"; continue;
      case '\n': out += "&#xA;"; continue;
      case '\r': out += "&#xD;"; continue;
      case '"': out += "&quot;"; continue;
      // Escaped so that a value cannot look like the $(sequenceNumber) mark, which auditStartEvent
      // writes without encoding.
      case '$': out += "&#x24;"; continue;
      case '&': out += "&amp;"; continue;
      case '\'': out += "&apos;"; continue;
      case '<': out += "&lt;"; continue;
      case '>': out += "&gt;"; continue;
      default: break;
    }
    // The session's end-of-paragraph byte counts as a carriage return; 0 means none is set. The
    // cases above come first, and bytes from 0x80 up pass through unchanged.
    if (c == com->com_end_parag && c != 0)
      out += "&#xD;";
    else if (c < 0x20)
      out += '?';  // not representable in XML 1.0, even as a reference
    else
      out += char(c);
  }
}

namespace audit_state {
int (*g_log_events)(AuditStream* s, const uint8_t* logprof);  // audit_on_log_events
}  // namespace

// Register the function before auditOpen: it is called once for each new stream, and streams
// opened earlier do not get it.
void audit_on_log_events(int (*log_events)(AuditStream* s, const uint8_t* logprof)) { g_log_events = log_events; }

AuditStream* auditOpen(const uint8_t* logprof) {
  if (logprof == nullptr) return nullptr;
  std::string address(trimmed(logprof + LOGPROF_ADDR, 30));
  std::string text(trimmed(logprof + LOGPROF_TEXT, 256));
  // The address alone identifies a stream, so a second profile with the same address gets the
  // first one's switches and indent. A closed stream is returned too and is not reconnected.
  if (auto it = loggerHash.find(address); it != loggerHash.end()) return it->second.get();
  if (unreachable.count(address)) return nullptr;

  int fd = connect_with_timeout(address);
  if (fd < 0) {
    unreachable.insert(address);
    return nullptr;
  }
  auto s = std::make_unique<AuditStream>();
  s->address = address;
  s->step = s->indent = logprof[LOGPROF_INDENT];
  s->prof_sw[0] = logprof[LOGPROF_SW1];
  s->prof_sw[1] = logprof[LOGPROF_SW2];
  if (g_log_events) g_log_events(s.get(), logprof);
  // Set after the callback, so both privilege switches start at 1 whatever the profile's events
  // say.
  s->sw[AUDIT_PRIV_GRANTED] = s->sw[AUDIT_PRIV_REFUSED] = 1;
  // With BIO_CLOSE the socket BIO owns fd and closes it when freed, so the error path closes fd
  // itself only when no such BIO was made.
  BIO* sock = BIO_new_socket(fd, BIO_CLOSE);
  BIO* filter = BIO_new(BIO_f_cntstr());
  if (sock == nullptr || filter == nullptr) {
    BIO_free(filter);
    if (sock)
      BIO_free(sock);
    else
      close(fd);
    return nullptr;
  }
  s->chain = BIO_push(filter, sock);

  // The greeting is four frames in fixed order: this string, the process id, the user name and the
  // profile text, with "*" for an empty text.
  send_text(s.get(), "4.3.0");
  send_text(s.get(), std::to_string(getpid()));
  send_text(s.get(), auditGetUserName());
  send_text(s.get(), text.empty() ? "*" : text);

  // Taken before the move; the stream stays at the same address when the map takes ownership.
  AuditStream* r = s.get();
  loggerHash.emplace(address, std::move(s));
  return r;
}

void auditClose(AuditStream* s) {
  if (s == nullptr || s->chain == nullptr) return;
  // BIO_pop detaches the filter and returns the socket BIO, whose release closes the connection.
  // The filter stays in s->chain, so a second close finds nothing to free.
  if (BIO* sock = BIO_pop(s->chain)) BIO_free(sock);
}

void auditStartEvent(AuditStream* s, const char* type) {
  if (s == nullptr) return;
  // Text left from an event that was never ended is discarded here. With a step of 2, event stands
  // at column 0, eventID at 2 and its elements at 4.
  s->event.clear();
  s->indent = 0;
  auditStartTag(s, "event");
  auditStartTag(s, "eventID");
  auditAddElement(s, "type", "%s", type);
  auditAddElement(s, "timeStamp", "%s", auditGetTimeStamp());
  // Must go out unencoded, since audit_escape would turn the '$' into a character reference.
  auditAddElementNoEncode(s, "sequenceNumber", "%s", "$(sequenceNumber)");
  auditEndTag(s, "eventID");
}

void auditEndEvent(AuditStream* s) {
  if (s == nullptr) return;
  auditEndTag(s, "event");
  s->indent = 0;
  send_text(s, s->event);
  s->event.clear();
}

void auditStartTag(AuditStream* s, const char* tag) {
  if (s == nullptr) return;
  put_indent(s);
  s->event += '<';
  s->event += tag;
  s->event += ">\n";
  s->indent += s->step;
}

void auditEndTag(AuditStream* s, const char* tag) {
  if (s == nullptr) return;
  // The indent goes back before the tag is written, to line up with its start tag, and stops at 0
  // if there are more ends than starts.
  s->indent = s->indent >= s->step ? s->indent - s->step : 0;
  put_indent(s);
  s->event += "</";
  s->event += tag;
  s->event += ">\n\n";
}

void auditAddElement(AuditStream* s, const char* name, const char* fmt, ...) {
  if (s == nullptr) return;
  va_list ap;
  va_start(ap, fmt);
  add_element(s, name, true, fmt, ap);
  va_end(ap);
}

void auditAddElementNoEncode(AuditStream* s, const char* name, const char* fmt, ...) {
  if (s == nullptr) return;
  va_list ap;
  va_start(ap, fmt);
  add_element(s, name, false, fmt, ap);
  va_end(ap);
}

void auditWriteSessionID(AuditStream* s) {
  if (s == nullptr) return;
  auditStartTag(s, "sessionID");
  auditAddElement(s, "processID", "%d", int(getpid()));
  element(s, "userID", auditGetUserID());
  if (s->user_name_sw) element(s, "userName", auditGetUserName());
  auditEndTag(s, "sessionID");
}

void auditWriteWorkstationID(AuditStream* s) { element(s, "workstationID", com_text_view(com->com_trm_id)); }

void auditWriteProcessID(AuditStream* s) {
  if (s == nullptr) return;
  auditStartTag(s, "kivoProcessID");
  // Without a record for the current level the tag pair is written empty.
  if (const AuditProc* p = auditProcOf(com->com_frm_scope)) {
    element(s, "type", ut_getProcTypeStr(p->type));
    element(s, "name", trimmed(p->name, 30));
    element(s, "application", {p->ap, 3});
    element(s, "version", {p->ver, 2});
    // Application, version and database are written at full width, blanks included; only the name
    // is trimmed.
    element(s, "database", {p->db, 3});
    element(s, "lastChange", auditFormatTimeStamp(p->stamp));
  }
  auditEndTag(s, "kivoProcessID");
}

void auditWriteFileID(AuditStream* s, const uint8_t* path, const uint8_t* struct_date) {
  if (s == nullptr || path == nullptr) return;
  std::string_view ap(reinterpret_cast<const char*>(path + PATH_AP), 3);
  auditStartTag(s, "fileID");
  if (ap == "0AD") {
    // Paths of this application name their file by a source application and version, so those are
    // written in place of the path's own.
    element(s, "application", trimmed(path + PATH_SRC_AP, 3));
    element(s, "version", trimmed(path + PATH_SRC_VER, 2));
  } else if (ap == "0SA" || ap == "0LA") {
    element(s, "application", ap);
  } else {
    element(s, "application", ap);
    element(s, "database", trimmed(path + PATH_DB, 3));
    if (struct_date != nullptr) element(s, "structureDate", auditFormatTimeStamp(struct_date));
  }
  element(s, "filename", trimmed(path + PATH_FILE, 8));
  auditEndTag(s, "fileID");
}

void auditWriteItemID(AuditStream* s, const char* ap, const char* field_name) {
  if (s == nullptr) return;
  auditStartTag(s, "itemID");
  element(s, "application", {ap, 3});
  element(s, "fieldName", trimmed(field_name, 22));
  auditEndTag(s, "itemID");
}

void auditWritePrivilege(AuditStream* s, const char* context, const char* profile, uint32_t cls, uint8_t granted) {
  if (s == nullptr) return;
  auditStartTag(s, "privilegeData");
  auditAddElement(s, "context", "%s", context ? context : "");
  auditAddElement(s, "privilege", "%s", granted ? "granted" : "denied");
  element(s, "profile", trimmed(profile, 30));
  // Padded to four digits: class 7 is written as 0007.
  auditAddElement(s, "class", "%04d", int(cls));
  auditEndTag(s, "privilegeData");
}

void auditPrivilegeUse(AuditStream* s, const char* profile, uint32_t cls, uint8_t granted, int kind,
                       const char* context, const void* object) {
  // Values of granted other than 0 and 1 are not reported, and the two that are pick the switch
  // tested next.
  if (s == nullptr || granted > 1) return;
  if (!s->sw[granted ? AUDIT_PRIV_GRANTED : AUDIT_PRIV_REFUSED]) return;
  auditStartEvent(s, "privilegeUse");
  auditWriteSessionID(s);
  auditWriteProcessID(s);
  auditWritePrivilege(s, context, profile, cls, granted);
  if (kind == 1 && object != nullptr) {
    auditWriteFileID(s, static_cast<const uint8_t*>(object));
  } else if (kind == 2 && object != nullptr) {
    // For kind 2 the object is an array of two pointers, application and field name. "ABC" and
    // "NAME" padded with blanks give "ABC.NAME".
    const char* const* item = static_cast<const char* const*>(object);
    std::string_view field = trimmed(item[1], 22);
    auditAddElement(s, "object", "%.*s.%.*s", 3, item[0], int(field.size()), field.data());
  }
  auditEndEvent(s);
}

void auditPushProc(const uint8_t* invoc, const uint8_t* compile_stamp, const char* db) {
  ComArea& c = *com;
  // The caller must have entered the new level already, as the record goes to the current one.
  // Levels wrap at kScopeFrames, so deeper ones reuse a frame.
  ScopeFrame& f = c.com_scope_stk[c.com_frm_scope % kScopeFrames];
  // A level left by a jump never reached auditPopProc: its record goes now.
  if (f.proc_rec != 0) {
    proc_records.erase(f.proc_rec);
    proc_handles.release(f.proc_rec);
  }
  auto p = std::make_unique<AuditProc>();
  time_value_now(p->start);
  if (compile_stamp)
    std::memcpy(p->stamp, compile_stamp, 8);
  else
    std::memset(p->stamp, 0, 8);
  p->type = invoc[INVOC_TYPE];
  std::memcpy(p->ap, invoc + INVOC_AP, 3);
  std::memcpy(p->ver, invoc + INVOC_VER, 2);
  std::memcpy(p->name, invoc + INVOC_NAME, 30);
  if (db)
    std::memcpy(p->db, db, 3);
  else
    std::memset(p->db, ' ', 3);
  // The handle is made from the raw pointer before ownership moves to proc_records; the record's
  // address does not change.
  f.proc_rec = proc_handles.put(p.get());
  proc_records.emplace(f.proc_rec, std::move(p));
  // The record must be in place by now, because auditWriteProcessID finds it through the scope
  // level. It is kept even when no audit stream is set.
  if (AuditStream* s = session_stream()) {
    auditStartEvent(s, "processStart");
    auditWriteSessionID(s);
    auditWriteProcessID(s);
    auditEndEvent(s);
  }
}

void auditPopProc() {
  ComArea& c = *com;
  ScopeFrame& f = c.com_scope_stk[c.com_frm_scope % kScopeFrames];
  // The end event is written before the record is released, since it still describes that process.
  if (AuditStream* s = session_stream()) {
    auditStartEvent(s, "processEnd");
    auditWriteSessionID(s);
    auditWriteProcessID(s);
    auditEndEvent(s);
  }
  if (f.proc_rec != 0) {
    proc_records.erase(f.proc_rec);
    proc_handles.release(f.proc_rec);
    f.proc_rec = 0;
  }
}

// The pointer holds until the level is popped or its frame is pushed again; a level without a
// valid record gives null.
const AuditProc* auditProcOf(uint32_t level) {
  uint32_t h = com->com_scope_stk[level % kScopeFrames].proc_rec;
  if (h == 0 || !proc_handles.valid(h)) return nullptr;
  return proc_handles.get(h);
}

const std::string& auditGetUserID() {
  static const std::string unknown = "unknown";
  if (user_id_known) return user_id;
  const uint8_t* dusr = os_user_record();
  // The fallback is not cached, so a user record that appears later is still picked up.
  if (dusr == nullptr) return unknown;
  user_id = std::string(trimmed(dusr, 3));
  user_id_known = true;
  return user_id;
}

const std::string& auditGetUserName() {
  if (!user_name.empty()) return user_name;
  // The first source that yields a name wins and is kept for later calls: the user record, then
  // the environment variable, then the system's password entry.
  if (const uint8_t* dusr = os_user_record(); dusr && !is_blank(dusr + kUserAuditName, 30)) {
    user_name = std::string(trimmed(dusr + kUserAuditName, 30));
  } else if (const char* u = std::getenv("$SYSUID"); u && *u) {
    user_name = u;
  } else if (const passwd* pw = getpwuid(getuid())) {
    user_name = pw->pw_name;
  } else {
    user_name = "unknown";
  }
  return user_name;
}

const char* auditFormatTimeStamp(const uint8_t* time) {
  format_time_stamp(time, stamp_buf);
  return stamp_buf;
}

const char* auditGetTimeStamp() {
  uint8_t now[8];
  time_value_now(now);
  return auditFormatTimeStamp(now);
}

AuditStream* audit_session() { return session_stream(); }

void audit_set_session(AuditStream* s) {
  // The old handle is released before the new one replaces it. The stream itself is neither closed
  // nor freed, as loggerHash still owns it.
  stream_handles.release(com->com_audit);
  com->com_audit = stream_handles.put(s);
}

int audit_pick_profile(const uint8_t* sysparm, const uint8_t* dusr, LogProfLookup lookup, uint8_t* buf) {
  int found = 0;
  if (sysparm && !is_blank(sysparm + kSysparmLogProf, 30)) found = lookup(buf, sysparm + kSysparmLogProf);
  // The user's profile is looked up last and into the same buffer, so it takes precedence over the
  // system's. The result is that of the last lookup made, or 0 when neither name is filled in.
  if (dusr && !is_blank(dusr + kUserLogProf, 30)) found = lookup(buf, dusr + kUserLogProf);
  return found;
}
