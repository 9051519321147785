// The remote file driver, type 7 (docs/formats/kivonet.md): each
// file-manager operation on a remote file becomes one request to the file
// server of its host, and its reply fills the caller's handle.
//
// - One connection per host and port, one remote open per physical file,
//   one remote handle per stream.
// - The password never comes from KIVO_UID, the FMS Group text or a stored
//   password: from the credentials file (KIVO_NET_CREDENTIALS, default
//   ~/.kivo/kivonet, a regular file of the real user without group or other
//   bits, not reached through a link) or a prompt on the terminal; it is
//   wiped once the LOGIN block went. A password found in clear fails the
//   connection before anything is sent.
// - Every length a reply carries is checked before bytes are read into the
//   caller's area: one out of bounds fails the operation with 200650 and
//   puts the connection in state 2, since it can no longer be read in step.
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "drivers/drivers.h"
#include "drivers/internal/netio.h"
#include "drivers/internal/odio.h"
#include "drivers/netwire.h"
#include "filemgr/filemgr.h"
#include "filemgr/layouts.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/system.h"
#include "drivers/internal/netio_state.h"

using namespace netio_state;

namespace netio_state {

// Turns file-manager calls into request and reply exchanges with a remote server, over blocks
// shared through the global state g. Allocating an id resolves the path to a NetId and ties it to
// a NetHcon, the connection; attaching a stream adds a NetStrm that holds the remote handle.
// Requests are queued in the connection and go out when a reply is first awaited, so each
// operation must read exactly the replies the server sends for it. A reply out of step sets the
// connection to state 2, after which stream operations fail until an attach, open or create
// connects again.
constexpr int kRoleNetClient = 4;
constexpr size_t kSetHost = 0, kSetPort = 438, kSetKeep = 470;  // a settings block's fields
constexpr size_t kDfltSettings = 828, kDirSettings = 576, kDirControls = 308, kGroupText = 33;
constexpr size_t kUserName = 3;
constexpr size_t kGroupKind = 30, kIdentUser = 104;  // the group's identity number; the identity's login

State g;

// Declared apart from its definition because GCC does not accept the format attribute on a
// function definition. With it the compiler checks the arguments from the third on against the
// format.
void trace(uint32_t code, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void trace(uint32_t code, const char* fmt, ...) {
  if (g.trace == nullptr || (g.mask & code) == 0) return;
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(g.trace, fmt, ap);
  va_end(ap);
  // Flushed after each entry so that the log is complete up to the last call even if the process
  // dies.
  std::fflush(g.trace);
}

// Formats with one %s may be passed too: printf ignores surplus arguments, so the unused second
// string does no harm. Text beyond 599 characters is cut.
void sys_err(const char* fmt, const std::string& a, const std::string& b = "") {
  char text[600];
  std::snprintf(text, sizeof text, fmt, a.c_str(), b.c_str());
  la_sys_err(text);
}

std::string first_word(const uint8_t* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  // The explicit length 2 makes the terminator part of the search set, so a word ends at a blank
  // or at a zero byte, whichever comes first. A field of blanks gives an empty string.
  size_t e = s.find_first_of(" \0", b, 2);
  return s.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

uint32_t number(const char* v) { return v == nullptr ? 0 : uint32_t(std::strtoul(v, nullptr, 0)); }

// ---------------------------------------------------------------- framing
// A request waits in its connection's buffer until the request reads its
// reply: one write for all its messages.
bool send(NetHcon* h, uint16_t type, uint32_t len, const void* buf) {
  // In prefix mode a message is preceded by its length in two bytes under the same type: 5 bytes
  // go as 05 00 and then the data. An empty message still sends its prefix, 00 00. Queueing cannot
  // report a failure here; a write error shows in the flush of the next recv.
  if (g.prefix) {
    uint8_t pre[2];
    put_le16(pre, uint16_t(len));
    h->out.queue(type, 2, pre);
  }
  if (len > 0) h->out.queue(type, len, buf);
  return true;
}

bool recv(NetHcon* h, uint16_t type, uint32_t len, void* buf) {
  // The flush has to come first: the server cannot answer a request that still lies in the queue,
  // and both ends would wait for each other.
  if (!h->out.flush(h->conn)) return false;
  if (g.prefix) {
    uint8_t pre[2];
    if (!g_io.recv(h->conn, type, 2, pre)) return false;
  }
  return len == 0 || g_io.recv(h->conn, type, len, buf) == 1;
}

bool header(NetHcon* h, uint8_t code) {
  if (g.prefix) {
    uint8_t pre[2] = {};
    h->out.queue(NET_TYPE_REPLY, 2, pre);
  }
  // The high bit marks the empty message that announces a request, so code 5 would go out as
  // 0x8005. In prefix mode the zero length queued before it keeps its framing like that of other
  // messages.
  h->out.queue(uint16_t(0x8000 | code), 0, nullptr);
  return true;
}

// A reply that cannot be read in step: the connection fails.
int broken(NetHcon* h, ARB* arb, bool bounds) {
  if (bounds) sys_err("KivoNet reply from %s out of bounds", h->host);
  // State 2 stops live() from handing out streams on this connection. Nothing is closed here;
  // ensure() ends the old link when it reconnects.
  h->state = 2;
  if (arb != nullptr) arb->arb_stat = FI_SYS_ERR;
  return 0;
}

bool request(NetHcon* h, uint8_t code, const Netarb& a, const void* data = nullptr, uint32_t len = 0) {
  uint8_t b[kNetarbSize];
  netarb_put(b, a, NetOrder::little);
  // The block and its data travel under the same code as two messages, and data of length 0 is not
  // sent at all. The reply is left to the caller, as its form differs between operations.
  ++g.sent[code];
  return header(h, code) && send(h, code, kNetarbSize, b) && (len == 0 || send(h, code, len, data));
}

bool recv_netstat(NetHcon* h, uint8_t code, Netstat* st) {
  uint8_t b[kNetstatSize];
  if (!recv(h, code, kNetstatSize, b)) return false;
  *st = netstat_get(b, NetOrder::little);
  return true;
}

// ---------------------------------------------------------------- credentials
// The path of the credentials file.
std::string credentials_path() {
  if (const char* v = std::getenv("KIVO_NET_CREDENTIALS"); v != nullptr && *v) return v;
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.kivo/kivonet";
}

}  // namespace

std::string net_password(const std::string& host, uint32_t port, const std::string& user, std::string* why) {
  const std::string path = credentials_path();
  // O_NOFOLLOW makes the open fail when the last part of the path is a link. The checks below use
  // the open descriptor and not the name, so the file examined is the file read.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st {};
    // The mask 077 covers the rights of group and others: mode 0640 leaves 040 and is refused,
    // 0600 leaves 0 and passes. A refused file ends the search without a prompt, whereas a file
    // that cannot be opened goes on to the prompt.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0) {
      close(fd);
      *why = "KivoNet: the credentials file " + path +
             " must be a regular file of its user without group or other rights (chmod 600)";
      return "";
    }
    std::string all;
    char b[4096];
    ssize_t n;
    while ((n = read(fd, b, sizeof b)) > 0 && all.size() < (1u << 20)) all.append(b, size_t(n));
    explicit_bzero(b, sizeof b);
    close(fd);
    std::string found;
    size_t at = 0;
    // Each line is host, port, user and password separated by blanks, and all four must be
    // present. The first matching line wins, since later ones are ignored once found is set. The
    // last line needs no newline at its end.
    while (at < all.size()) {
      size_t nl = all.find('\n', at);
      std::string line = all.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
      at = nl == std::string::npos ? all.size() : nl + 1;
      char h[256], p[16], u[64], w[64];
      if (std::sscanf(line.c_str(), "%255s %15s %63s %63s", h, p, u, w) == 4 && host == h &&
          std::strtoul(p, nullptr, 10) == port && user == u && found.empty())
        found = w;
      explicit_bzero(w, sizeof w);
      explicit_bzero(line.data(), line.size());
    }
    explicit_bzero(all.data(), all.size());
    if (!found.empty()) return found;
  }
  if (net_transport().prompt != nullptr) {
    std::string pw = net_transport().prompt("KivoNET password for " + user + " on " + host + ": ");
    if (!pw.empty()) return pw;
  }
  *why = "No KivoNet User Password Found";
  return "";
}

namespace netio_state {

// ---------------------------------------------------------------- the connection
int hcon_connect(NetHcon* h, NetId* id) {
  // Set to failed in advance, so that each early return below leaves the connection unusable
  // without a cleanup of its own. The prefix is turned off because the handshake runs without it
  // until the options are known.
  h->state = 2;
  g.prefix = false;
  std::string user = id->user;
  const char* clear_in = id->clear_pw_in;
  // KIVO_UID counts only when KIVO_DATA_SERVER is set as well. A value of ann gives the user ann;
  // ann:x also gives ann, but the colon marks a password in clear and the connection is refused
  // before the login.
  if (const char* uid = std::getenv("KIVO_UID"); std::getenv("KIVO_DATA_SERVER") != nullptr && uid != nullptr) {
    const char* colon = std::strchr(uid, ':');
    user.assign(uid, colon != nullptr ? size_t(colon - uid) : std::strlen(uid));
    clear_in = colon != nullptr ? "KIVO_UID" : nullptr;
  }
  if (clear_in != nullptr) {
    sys_err("KivoNet: a password in %s is refused; use the credentials file", clear_in);
    return 0;
  }
  if (user.empty()) {
    la_sys_err("No KivoNet User Id Found");
    return 0;
  }
  std::string why;
  std::string pw = net_password(h->host, h->port, user, &why);
  if (pw.empty()) {
    la_sys_err(why.c_str());
    return 0;
  }
  while (!pw.empty() && pw.back() == ' ') pw.pop_back();
  // The transport's role decides which end speaks first: the client's.
  if (g_io.set_role) g_io.set_role(kRoleNetClient);
  uint32_t conn = 0;
  // Stage 0 is success, and a transport without a login function counts as stage 1. Stages 1 and 5
  // report the reason from why; the others report a number.
  int stage = g_io.login != nullptr ? g_io.login(h->host.c_str(), uint16_t(h->port), user, pw, &conn, &why) : 1;
  explicit_bzero(pw.data(), pw.size());
  if (stage != 0) {
    if (stage == 1 || stage == 5)
      sys_err("KivoNet connection to %s failed: %s", h->host, why);
    else
      sys_err(stage == 2 ? "KivoNet connection to %s failed(2)" : stage == 3 ? "KivoNet connection to %s failed(3)"
                                                                  : "KivoNet connection to %s failed(4)",
              h->host);
    return 0;
  }
  h->conn = conn;
  uint8_t version[2];
  if (!g_io.recv(conn, NET_TYPE_REPLY, 2, version)) {
    sys_err("KivoNet connection to %s failed(5)", h->host);
    return 0;
  }
  uint8_t pause = uint8_t(number(std::getenv("KIVO_NET_PAUSE")) & 0xFF);
  std::vector<uint8_t> b;
  auto add16 = [&](uint16_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); };
  auto add32 = [&](uint32_t v) { add16(uint16_t(v)), add16(uint16_t(v >> 16)); };
  // The first version byte decides the form of the probe. The current form starts with a zero word
  // and ends with the feature mask, 13 bytes in all, and is answered by four bytes of features;
  // the older form is 7 bytes without that answer.
  bool current = version[0] == kNetHandshakeForm;
  if (current) add16(0);
  add16(1);
  add32(kNetProbe4);
  b.push_back(pause);
  if (current) add32(kNetFeatureShutdown);
  if (!g_io.send(conn, NET_TYPE_PROBE, uint32_t(b.size()), b.data())) return 0;
  h->features = 0;
  if (current) {
    uint8_t m[4];
    if (!g_io.recv(conn, NET_TYPE_FEATURES, 4, m)) return 0;
    // Keeps only the feature this client knows, so other bits a server offers have no effect.
    h->features = get_le32(m) & kNetFeatureShutdown;
  }
  const char* code = std::getenv("KIVO_NETIO_CODE");
  uint32_t options = number(std::getenv("KIVO_NET_OPTIONS"));
  b.clear();
  add32(code != nullptr ? number(code) : 0xFFFFFFFF);
  add32(options);
  if (!g_io.send(conn, NET_TYPE_TRACE, 8, b.data())) return 0;
  // Takes effect only after the options have gone out unprefixed: the server learns of the prefix
  // from that very message.
  g.prefix = (options & kNetOptPrefix) != 0;
  h->state = version[1] == kNetVersion ? 1 : 2;
  return h->state == 1;
}

bool ensure(NetId* id) {
  NetHcon* h = id->hcon;
  if (h->state == 1) return true;
  if (h->host.empty()) {
    sys_err("No KivoNet host for %s", id->path);
    return false;
  }
  // A failed connection is ended before a new one is made, and its queue is replaced, since half a
  // request sent on the new link would put it out of step from the start.
  if (h->conn != 0 && g_io.end) g_io.end(h->conn);
  h->conn = 0;
  h->out = NetOut{};  // what a failed request left unsent goes with it
  return hcon_connect(h, id) == 1;
}

// ---------------------------------------------------------------- blocks
NetId* id_of_key(const void* key) {
  // Compares addresses, not text: pfb_id points at the key array inside the NetId. The blocks are
  // held by unique_ptr, so growth of the list does not move them and the pointers stay valid.
  for (auto& i : g.ids)
    if (i->key == key) return i.get();
  return nullptr;
}
NetId* id_of(const LFB* lfb) { return id_of_key(lfb->lfb_pfb->pfb_id); }
NetStrm* strm_of(STRM* s) {
  auto* n = static_cast<NetStrm*>(s->strm_fms_path);
  // The file manager's field is an untyped pointer, so the marker confirms that it leads to a
  // block of this driver before anything else in it is used.
  return n != nullptr && n->marker == kStrmMarker ? n : nullptr;
}

// The FDB of an open or create from the file manager's blocks.
FDB fdb_of(const LFB* lfb, bool own, bool remote_db) {
  const PFB* pfb = lfb->lfb_pfb;
  FDB f{};
  f.fdb_path = lfb->lfb_lfn->lfn_path;
  if (const char* db = std::getenv("KIVO_REMOTE_DB"); remote_db && db != nullptr && std::strlen(db) >= 3)
    std::memcpy(f.fdb_path.path_db, db, 3);
  f.fdb_kdb = pfb->pfb_kdb;
  f.fdb_nkey = uint8_t(pfb->pfb_nkey);
  f.fdb_rlen = pfb->pfb_rlen;
  f.fdb_var = pfb->pfb_var;
  f.fdb_attr = pfb->pfb_attr;
  f.fdb_kind = pfb->pfb_kind;
  f.fdb_org = pfb->pfb_org;
  f.fdb_acc = lfb->lfb_acc;
  f.fdb_shr = lfb->lfb_shr;
  // A stream's own open carries the defer option besides the caller's, which sets it apart from
  // the open made for the whole file.
  f.fdb_opt = lfb->lfb_opt | (own ? uint32_t(FI_OPT_DEFER) : 0u);
  f.fdb_date[0] = pfb->pfb_date[0];
  f.fdb_date[1] = pfb->pfb_date[1];
  return f;
}

// MSG_OPEN: the peer handle (0 on failure, the status then in the id block).
uint32_t remote_open(NetId* id, const LFB* lfb, bool own) {
  NetHcon* h = id->hcon;
  std::vector<uint8_t> d;
  FDB f = fdb_of(lfb, own, true);
  net_desc_put(&d, f, NetOrder::little);
  trace(2, "net_open( %s ) lfb_opt = %x\n", id->path.c_str(), unsigned(f.fdb_opt));
  // Opens for a single stream are counted apart from opens of the file, under the code with 0x100
  // added.
  ++g.sent[own ? MSG_OPEN | 0x100 : MSG_OPEN];
  uint8_t hb[4];
  if (!header(h, MSG_OPEN) || !send(h, MSG_OPEN, uint32_t(d.size()), d.data()) || !recv(h, MSG_OPEN, 4, hb)) {
    broken(h, nullptr, false);
    return 0;
  }
  uint32_t peer = get_le32(hb);
  if (peer == 0) {
    uint8_t sb[4];
    // A zero handle is followed by a status, a valid one by the length of a record id. Reading the
    // wrong one of the two would leave bytes behind for the next reply.
    if (!recv(h, NET_TYPE_REPLY, 4, sb)) return broken(h, nullptr, false);
    id->last_status = get_le32(sb);
    trace(2, "   - failed %u\n", unsigned(id->last_status));
    return 0;
  }
  uint8_t lb[2];
  if (!recv(h, MSG_OPEN, 2, lb)) return broken(h, nullptr, false);
  uint16_t rid = get_le16(lb);
  // The first open sets the id length for the file and later opens must agree, because the streams
  // of the file size their buffers by this one value.
  if (rid > kNetRecIdMax || (id->rid_len != 0 && rid != id->rid_len)) return broken(h, nullptr, true);
  id->rid_len = rid;
  trace(2, "net_open() - netid_peer = 0x%08x\n", unsigned(peer));
  return peer;
}

int fail_status(ARB* arb, NetId* id) {
  arb->arb_stat = id->last_status != 0 ? id->last_status : FI_SYS_ERR;
  return 0;
}

void point_rid(ARB* arb, NetStrm* ns) {
  // The assignment zeroes the buffer and may move it, so the caller's pointer is set again each
  // time. With an id length of 0 the caller gets null and not a pointer to an empty buffer.
  ns->rid.assign(ns->id->rid_len, 0);
  arb->arb_rec_id_area = ns->id->rid_len ? ns->rid.data() : nullptr;
  arb->arb_rid_len = ns->id->rid_len;
}

// The caller's record length (the current length of a variable-length
// record when it has one).
uint16_t rec_len(ARB* arb, STRM* s) {
  const PFB* pfb = strm_pfb(s);
  return pfb->pfb_var && arb->arb_cur_len != 0 ? arb->arb_cur_len : pfb->pfb_rlen;
}

// ---------------------------------------------------------------- slots
int net_alloc_fi(LFB* lfb, void*, void*) {
  lfb->lfb_fid = lfb->lfb_pfb->pfb_id;
  lfb->lfb_fid_len = lfb->lfb_pfb->pfb_id_len;
  if (NetId* id = id_of(lfb)) ++id->uses;
  return 1;
}

int net_free_fi(LFB* lfb) {
  if (NetId* id = id_of(lfb); id != nullptr && id->uses > 0) --id->uses;
  return 1;
}

void settings(const uint8_t* block, NetId* id) {
  std::string host = first_word(block + kSetHost, 30);
  if (!host.empty()) id->host = host;
  uint16_t port = get_le16(block + kSetPort);
  // A port field left blank holds two spaces, which would read as 0x2020, or 8224, so it is tested
  // apart from zero. Empty fields leave the earlier value in place, which lets a later block
  // override only what it fills in.
  if (port != 0 && !(block[kSetPort] == ' ' && block[kSetPort + 1] == ' ')) id->port = port;
  if (block[kSetKeep] == '1') id->keep = true;
}

// The group's identity record for the session's user names the login: its
// user id only. The look-up (the dictionary's, shared with the SQL
// drivers) deciphers the stored password too; it is wiped unused, since
// the password comes from the credentials file or the prompt.
void identity_user(const uint8_t* dflt, const PATH& path, NetId* id) {
  const OdDictHooks& dict = od_dict_hooks();
  if (dict.get_dident == nullptr) return;
  char db[4] = {};
  std::memcpy(db, path.path_db, 3);
  char pwd[32];
  const uint8_t* rec = dict.get_dident(dflt, get_le16(dflt + kGroupKind), db, pwd);
  explicit_bzero(pwd, sizeof pwd);
  if (rec == nullptr) return;
  if (std::string user = first_word(rec + kIdentUser, 80); !user.empty()) id->user = user;
}

int net_alloc_id(LFB* lfb, const char*, const char*, void* dir_v, void* dflt_v) {
  const uint8_t* dir = static_cast<const uint8_t*>(dir_v);
  const uint8_t* dflt = static_cast<const uint8_t*>(dflt_v);
  PFB* pfb = lfb->lfb_pfb;
  PATH path = lfb->lfb_lfn->lfn_path;
  // The temporary number counts only for temporary files. Clearing it otherwise makes opens of the
  // same permanent file build the same path and so share one NetId.
  if (!(lfb->lfb_opt & FI_OPT_TMP)) path.path_tmp_no = 0;
  uint8_t pb[sizeof(PATH)];
  std::memcpy(pb, &path, sizeof pb);
  put_le32(pb, path.path_tmp_no);
  const TextDesc* built = ss_bld_path(pb, &com->com_aux_path, &com->com_data_path, dir, dflt);
  std::string local = built != nullptr ? std::string(com_text_view(*built).data())
                                       : std::string(reinterpret_cast<const char*>(pb + 4), 24);
  NetId* id = nullptr;
  for (auto& i : g.ids)
    if (i->path == local) id = i.get();
  if (id == nullptr) {
    auto made = std::make_unique<NetId>();
    id = made.get();
    id->path = local;
    id->keep = std::getenv("KIVO_PERSIST_NETIO") != nullptr;
    if (dflt != nullptr) {
      std::string text(reinterpret_cast<const char*>(dflt + kGroupText), 256);
      // For text of blanks only, the search returns npos; adding 1 wraps to 0 and the text becomes
      // empty.
      text = text.substr(0, text.find_last_not_of(" \0", std::string::npos, 2) + 1);
      // The text has the form login@host:port. For ann:x@alpha:2100 the user is ann, the host
      // alpha and the port 2100, and the password is not kept, only noted as present so that the
      // connection can be refused. Without an @ the whole text is the address.
      size_t at = text.find('@');
      std::string address = at == std::string::npos ? text : text.substr(at + 1);
      if (at != std::string::npos) {
        std::string login = text.substr(0, at);
        size_t colon = login.find(':');
        id->user = login.substr(0, colon);
        if (colon != std::string::npos) id->clear_pw_in = "the FMS Group text";
        explicit_bzero(login.data(), login.size());
      }
      explicit_bzero(text.data(), text.size());
      size_t colon = address.find(':');
      if (colon != std::string::npos) {
        id->host = address.substr(0, colon);
        id->port = uint32_t(std::strtoul(address.c_str() + colon + 1, nullptr, 10));
      }
      settings(dflt + kDfltSettings, id);
    }
    // Sources are applied from weak to strong: group text, then the group's settings, then the
    // directory's unless its controls field starts with an asterisk. The identity record may then
    // replace the user, and the session's user record serves only if none was found.
    if (dir != nullptr && dir[kDirControls] != '*') settings(dir + kDirSettings, id);
    if (dflt != nullptr) identity_user(dflt, path, id);
    if (id->user.empty())
      if (const uint8_t* usr = os_user_record()) id->user = first_word(usr + kUserName, 80);
    std::snprintf(id->key, sizeof id->key, "%s", local.c_str());
    NetHcon* h = nullptr;
    for (auto& c : g.hcons)
      if (c->host == id->host && c->port == id->port) h = c.get();
    if (h == nullptr) {
      g.hcons.push_back(std::make_unique<NetHcon>());
      h = g.hcons.back().get();
      h->host = id->host;
      h->port = id->port;
    }
    if (id->keep) h->keep = true;
    h->users.push_back(id);
    id->hcon = h;
    g.ids.push_back(std::move(made));
  }
  pfb->pfb_id = id->key;
  pfb->pfb_id_len = uint16_t(sizeof id->key);
  // Counts the physical file blocks that share this id; net_free_id releases it when the count
  // returns to zero.
  ++id->pfbs;
  return 1;
}

int net_free_id(PFB* pfb) {
  if (pfb->pfb_id == nullptr) return 1;
  NetId* id = id_of_key(pfb->pfb_id);
  pfb->pfb_id = nullptr;
  pfb->pfb_id_len = 0;
  if (id == nullptr || --id->pfbs > 0) return 1;
  NetHcon* h = id->hcon;
  h->users.erase(std::remove(h->users.begin(), h->users.end(), id), h->users.end());
  // The server is told to shut down only when no id uses the connection, nobody asked to keep it,
  // the feature was agreed and the link still works. In other cases the connection stays listed
  // and the next id with its host and port takes it up.
  if (h->users.empty() && !h->keep && (h->features & kNetFeatureShutdown) && h->state == 1) {
    Netstat st;
    ++g.sent[MSG_SHUTDOWN];
    if (header(h, MSG_SHUTDOWN)) recv_netstat(h, MSG_SHUTDOWN, &st);
    if (g_io.end) g_io.end(h->conn);
    g.hcons.erase(std::find_if(g.hcons.begin(), g.hcons.end(), [h](auto& c) { return c.get() == h; }));
  }
  // Must come last, since erasing the entry destroys the NetId and id is used until here.
  g.ids.erase(std::find_if(g.ids.begin(), g.ids.end(), [id](auto& i) { return i.get() == id; }));
  pfb->pfb_id = nullptr;
  pfb->pfb_id_len = 0;
  return 1;
}

int net_locate(ARB*, STRM*) { return 1; }

int net_attach(ARB* arb, STRM* s) {
  LFB* lfb = s->strm_lfb;
  NetId* id = id_of(lfb);
  if (id == nullptr) return arb->arb_stat = FI_SYS_ERR, 0;
  g.strms.push_back(std::make_unique<NetStrm>());
  NetStrm* ns = g.strms.back().get();
  ns->strm = s;
  ns->id = id;
  s->strm_fms_path = ns;
  id->streams.push_back(ns);
  STRM* first = lfb->lfb_arb != nullptr ? arb_strm(lfb->lfb_arb) : nullptr;
  NetStrm* owner = first != nullptr && first != s ? strm_of(first) : nullptr;
  if (!ensure(id)) return fail_status(arb, id);
  // A further stream of the same file block attaches to the first stream's remote handle, unless a
  // reopen is asked for. It then waits in the pending position only if the first stream already
  // has one.
  if (!(lfb->lfb_opt & FI_OPT_REOPEN) && owner != nullptr) {
    uint8_t hb[4];
    put_le32(hb, owner->peer);
    ++g.sent[MSG_ATTACH];
    if (!header(id->hcon, MSG_ATTACH) || !send(id->hcon, MSG_ATTACH, 4, hb) || !recv(id->hcon, MSG_ATTACH, 4, hb))
      return broken(id->hcon, arb, false);
    ns->peer = get_le32(hb);
    if (ns->peer == 0) {
      Netstat st;
      if (!recv_netstat(id->hcon, MSG_ATTACH, &st)) return broken(id->hcon, arb, false);
      arb->arb_stat = st.status;
      return 0;
    }
    ns->kind = 0;
    // The link is kept on both sides: the owner must reach its attached streams when it closes,
    // and an attached stream must leave the owner's list when it ends.
    ns->owner = owner;
    owner->attached.push_back(ns);
    if (first->strm_pos != STRM_POS_INACTIVE && first->strm_pos != STRM_POS_NONE) s->strm_pos = STRM_POS_PENDING;
  } else if (lfb->lfb_arb != nullptr && first == nullptr && !(lfb->lfb_opt & FI_OPT_REOPEN) &&
             lfb->lfb_strm[0] != s) {
    arb->arb_stat = FI_NOT_ACTIVE;
    return 0;
  } else {
    ns->peer = remote_open(id, lfb, true);
    if (ns->peer == 0) return fail_status(arb, id);
    // Kind 1 marks a stream with a remote open of its own, to be ended by a close; kind 0 one that
    // borrowed a handle and is ended by a detach.
    ns->kind = 1;
    s->strm_pos = STRM_POS_INACTIVE;
  }
  point_rid(arb, ns);
  return 1;
}

int net_open(ARB* arb, STRM* s) {
  LFB* lfb = s->strm_lfb;
  if (lfb->lfb_opt & FI_OPT_DEFER) return 1;
  NetId* id = id_of(lfb);
  // The file's handle is asked for once and kept, so later opens only raise the count.
  if (id->peer == 0) {
    if (!ensure(id)) return fail_status(arb, id);
    id->peer = remote_open(id, lfb, false);
    if (id->peer == 0) return fail_status(arb, id);
  }
  ++id->opens;
  trace(2, "net_open() - netid_peer = 0x%08x, log_opens = %u\n", unsigned(id->peer), unsigned(id->opens));
  lfb->lfb_pfb->pfb_open = 1;
  s->strm_pos = STRM_POS_PENDING;
  return 1;
}

int net_create(ARB* arb, STRM* s) {
  LFB* lfb = s->strm_lfb;
  NetId* id = id_of(lfb);
  if (!ensure(id)) return fail_status(arb, id);
  FDB f = fdb_of(lfb, false, false);
  trace(2, "net_create( %s ) lfb_opt = %x\n", id->path.c_str(), unsigned(f.fdb_opt));
  std::vector<uint8_t> d;
  net_desc_put(&d, f, NetOrder::little);
  uint8_t sb[4];
  ++g.sent[MSG_CREATE];
  if (!header(id->hcon, MSG_CREATE) || !send(id->hcon, MSG_CREATE, uint32_t(d.size()), d.data()) ||
      !recv(id->hcon, MSG_CREATE, 4, sb))
    return broken(id->hcon, arb, false);
  arb->arb_stat = get_le32(sb);
  if (lfb->lfb_opt & FI_OPT_LEAVE_OPEN) return net_open(arb, s);
  // A file that exists already counts as success; arb_stat keeps the server's code, so the caller
  // can still tell the two apart.
  return arb->arb_stat == kNetStatOk || arb->arb_stat == kNetStatExists;
}

// The stream block goes with its stream: out of its id block's list and
// its owner's attached list.
void drop_strm(NetStrm* ns) {
  ns->strm->strm_fms_path = nullptr;
  auto& v = ns->id->streams;
  v.erase(std::remove(v.begin(), v.end(), ns), v.end());
  if (ns->owner != nullptr) {
    auto& at = ns->owner->attached;
    at.erase(std::remove(at.begin(), at.end(), ns), at.end());
  }
  // Streams still attached lose their owner link before the block is freed by the erase below;
  // otherwise they would later follow a dangling pointer.
  for (NetStrm* at : ns->attached) at->owner = nullptr;
  g.strms.erase(std::find_if(g.strms.begin(), g.strms.end(), [ns](auto& p) { return p.get() == ns; }));
}

int net_end_stream(ARB* arb, STRM* s) {
  NetStrm* ns = strm_of(s);
  if (ns == nullptr) return 1;
  NetId* id = ns->id;
  uint8_t code;
  if (ns->kind == 1) {
    code = MSG_CLOSE;
    trace(2, "net_close( %s ) - closing peer 0x%08x mod = %x\n", id->path.c_str(), unsigned(ns->peer),
          unsigned(arb->arb_mod));
  } else if (ns->kind == 0 && s->strm_pos != STRM_POS_INACTIVE) {
    code = MSG_DETACH;
    trace(2, "net_detach( %s ) - detaching %p\n", id->path.c_str(), static_cast<void*>(ns));
  } else {
    // An attached stream without a position needs no message. This is also the path of streams
    // whose owner closed first, as that close makes them inactive.
    drop_strm(ns);
    return 1;
  }
  Netarb a;
  a.handle = ns->peer;
  a.opt = arb->arb_mod;
  Netstat st;
  if (id->hcon->state != 1 || !request(id->hcon, code, a) || !recv_netstat(id->hcon, code, &st)) {
    drop_strm(ns);
    return broken(id->hcon, arb, false);
  }
  // Has to run before drop_strm, which frees ns together with its attached list.
  if (ns->kind == 1) {
    // Every stream attached to this one's remote handle lost its position.
    for (NetStrm* at : ns->attached) at->strm->strm_pos = STRM_POS_INACTIVE;
  }
  drop_strm(ns);
  if (!st.result) arb->arb_stat = st.status;
  return st.result ? 1 : 0;
}

int net_close(ARB* arb, STRM* s) { return net_end_stream(arb, s); }
int net_detach(ARB* arb, STRM* s) { return net_end_stream(arb, s); }

// The selection data of a start or read.
std::vector<uint8_t> selection(ARB* arb, STRM* s, Netarb* a, bool read) {
  const PFB* pfb = strm_pfb(s);
  a->key_no = arb->arb_key_no;
  a->opt = arb->arb_mod;
  a->rlen = pfb->pfb_rlen;
  // The order of the tests ranks the ways to select: record id, then relative number for a read of
  // a file that is not indexed, then first record, key area and finally the record itself. The
  // first that applies decides what is sent.
  if (arb->arb_mod & ARB_REC_ID) return std::vector<uint8_t>(arb->arb_rec_id_area, arb->arb_rec_id_area + arb->arb_rid_len);
  if (read && pfb->pfb_org != FI_ORG_INDEXED) {
    std::vector<uint8_t> rn(4);
    put_le32(rn.data(), arb->arb_rel_no);
    return rn;
  }
  if (arb->arb_mod & ARB_FIRST) return {};
  if (arb->arb_mod & ARB_KEY_AREA) return std::vector<uint8_t>(arb->arb_key, arb->arb_key + arb->arb_key_len);
  uint16_t len = rec_len(arb, s);
  // For a partial key that starts 12 bytes into the record, the offset sent is 12. A null pointer,
  // or one before the record, sends the marker for no partial key.
  a->key_off = arb->arb_partial != nullptr && arb->arb_partial >= arb->arb_rec
                   ? uint32_t(arb->arb_partial - arb->arb_rec)
                   : kNetNoPartialKey;
  return std::vector<uint8_t>(arb->arb_rec, arb->arb_rec + len);
}

// The record and its id after a successful read's netstat: lengths checked.
int take_record(ARB* arb, STRM* s, NetStrm* ns, const Netstat& st, bool read) {
  NetHcon* h = ns->id->hcon;
  const PFB* pfb = strm_pfb(s);
  const bool no_copy = (arb->arb_mod & ARB_NO_COPY) != 0;
  // Without copying the limit is the protocol's, as the stream's buffer grows to fit; otherwise it
  // is the record length of the caller's file, since the bytes go straight into the caller's area.
  const uint32_t limit = no_copy ? kNetRecordMax : pfb->pfb_rlen;
  uint32_t len = pfb->pfb_var ? st.cur_len : st.rlen;
  if (st.rlen > limit || st.cur_len > limit || len > limit || (read && st.rid_len != ns->id->rid_len))
    return broken(h, arb, true);
  uint8_t* into = arb->arb_rec;
  if (no_copy) {
    if (ns->buf.size() < len) ns->buf.resize(len);
    into = ns->buf.data();
  }
  if (!recv(h, MSG_READ, len, into)) return broken(h, arb, false);
  point_rid(arb, ns);
  if (!recv(h, MSG_READ, ns->id->rid_len, ns->rid.data())) return broken(h, arb, false);
  // Redirected only after all bytes arrived, so a failed read leaves the caller's pointer as it
  // was. The record then lies in the stream's buffer, which the next such read overwrites and the
  // end of the stream frees.
  if (no_copy) arb->arb_rec = into;
  arb->arb_rlen = uint16_t(st.rlen);
  arb->arb_cur_len = uint16_t(st.cur_len);
  arb->arb_stat = st.status;
  return 1;
}

NetStrm* live(ARB* arb, STRM* s) {
  NetStrm* ns = strm_of(s);
  // Does not reconnect: the remote handle belongs to the old link and would mean nothing on a new
  // one.
  if (ns == nullptr || ns->id->hcon->state != 1) {
    arb->arb_stat = ns == nullptr ? FI_NOT_ACTIVE : FI_SYS_ERR;
    return nullptr;
  }
  return ns;
}

int net_start(ARB* arb, STRM* s) {
  NetStrm* ns = live(arb, s);
  if (ns == nullptr) return 0;
  Netarb a;
  a.handle = ns->peer;
  std::vector<uint8_t> d = selection(arb, s, &a, false);
  a.data_len = uint32_t(d.size());
  trace(2, "%p - net_start( %s ) %08x\n", static_cast<void*>(ns), ns->id->path.c_str(), unsigned(a.opt));
  uint8_t r = 0;
  NetHcon* h = ns->id->hcon;
  if (!request(h, MSG_START, a, d.data(), a.data_len) || !recv(h, MSG_START, 1, &r)) return broken(h, arb, false);
  // One byte answers a start, and a status follows only when it is not 1, so the status must not
  // be awaited on success.
  if (r == 1) return 1;
  uint8_t sb[4];
  if (!recv(h, NET_TYPE_REPLY, 4, sb)) return broken(h, arb, false);
  arb->arb_stat = get_le32(sb);
  return 0;
}

int net_read_op(ARB* arb, STRM* s, bool next) {
  NetStrm* ns = live(arb, s);
  if (ns == nullptr) return 0;
  Netarb a;
  a.handle = ns->peer;
  std::vector<uint8_t> d;
  if (next) {
    a.key_no = arb->arb_key_no;
    a.opt = arb->arb_mod;
    // Here the length only tells the server the size of the caller's record; no data goes with a
    // read of the next one, and the request below passes 0.
    a.data_len = rec_len(arb, s);
  } else {
    d = selection(arb, s, &a, true);
    a.data_len = uint32_t(d.size());
  }
  trace(2, next ? "%p - net_rdnxt( %s ) %08x\n" : "%p - net_read( %s ) %08x\n", static_cast<void*>(ns),
        ns->id->path.c_str(), unsigned(a.opt));
  NetHcon* h = ns->id->hcon;
  uint8_t code = next ? uint8_t(MSG_RDNXT) : uint8_t(MSG_READ);
  Netstat st;
  if (!request(h, code, a, d.data(), next ? 0 : a.data_len) || !recv_netstat(h, code, &st))
    return broken(h, arb, false);
  if (!st.result) {
    arb->arb_stat = st.status;
    return 0;
  }
  return take_record(arb, s, ns, st, !next);
}

int net_read(ARB* arb, STRM* s) { return net_read_op(arb, s, false); }
int net_rdnxt(ARB* arb, STRM* s) { return net_read_op(arb, s, true); }

int net_put(ARB* arb, STRM* s, uint8_t code) {
  NetStrm* ns = live(arb, s);
  if (ns == nullptr) return 0;
  Netarb a;
  a.handle = ns->peer;
  a.opt = arb->arb_mod;
  a.data_len = rec_len(arb, s);
  if (code == MSG_WRITE)
    trace(2, "%p - net_write( %s ) %08x\n", static_cast<void*>(ns), ns->id->path.c_str(), unsigned(a.opt));
  NetHcon* h = ns->id->hcon;
  Netstat st;
  if (!request(h, code, a, arb->arb_rec, code == MSG_DEL || code == MSG_RELEASE ? 0 : a.data_len) ||
      !recv_netstat(h, code, &st))
    return broken(h, arb, false);
  // The server returns a record id after a successful write, but after a rewrite in either case.
  // Reading it only on success would leave its bytes in the stream and put the next reply out of
  // step.
  if ((code == MSG_WRITE && st.result) || code == MSG_REWRITE) {
    point_rid(arb, ns);
    if (!recv(h, NET_TYPE_REPLY, ns->id->rid_len, ns->rid.data())) return broken(h, arb, false);
  }
  if (!st.result) arb->arb_stat = st.status;
  return st.result ? 1 : 0;
}

int net_write(ARB* arb, STRM* s) { return net_put(arb, s, MSG_WRITE); }
int net_rewrite(ARB* arb, STRM* s) { return net_put(arb, s, MSG_REWRITE); }
int net_del(ARB* arb, STRM* s) { return net_put(arb, s, MSG_DEL); }

int net_release(ARB* arb, STRM* s) {
  if (arb == nullptr || s == nullptr) return 1;  // all holds: each stream's end releases its own
  NetStrm* ns = live(arb, s);
  if (ns == nullptr) return 0;
  Netarb a;
  a.handle = ns->peer;
  a.key_no = arb->arb_key_no;
  a.opt = arb->arb_mod;
  NetHcon* h = ns->id->hcon;
  Netstat st;
  if (!request(h, MSG_RELEASE, a) || !recv_netstat(h, MSG_RELEASE, &st)) return broken(h, arb, false);
  if (!st.result) arb->arb_stat = st.status;
  return st.result ? 1 : 0;
}

int not_yet(ARB* arb, const char* text) {
  la_sys_err(text);
  if (arb != nullptr) arb->arb_stat = kNetStatNotSupported;
  return 0;
}
int net_not_yet(ARB* arb, STRM*) { return not_yet(arb, "This operation not currently supported for KivoNet"); }
int net_not_yet_nam(ARB* arb, STRM*, FmName*) {
  return not_yet(arb, "This operation not currently supported for KivoNet");
}
int net_not_yet2(LFB* lfb, void*) {
  la_sys_err("RELOCATE not currently supported for KivoNet");
  if (lfb != nullptr) lfb->lfb_stat = kNetStatNotSupported;
  return 0;
}
int net_not_yet3(LFB* target, LFB*, int) {
  la_sys_err("RENAME not currently supported for KivoNet");
  if (target != nullptr) target->lfb_stat = kNetStatNotSupported;
  return 0;
}
int net_dbg_fms_log(ARB*, STRM*, const char*, ...) { return 1; }

fms_fn make_table() {
  fms_fn t{};
  t.alloc_fi = net_alloc_fi;
  t.alloc_id = net_alloc_id;
  t.attach = net_attach;
  t.create = net_create;
  t.close = net_close;
  t.del = net_del;
  t.detach = net_detach;
  t.free_fi = net_free_fi;
  t.free_id = net_free_id;
  t.locate = net_locate;
  t.nam = net_not_yet_nam;
  t.open = net_open;
  t.rdnxt = net_rdnxt;
  t.read = net_read;
  t.release = net_release;
  t.relocate = net_not_yet2;
  t.rename = net_not_yet3;
  t.rewrite = net_rewrite;
  t.scratch = net_not_yet;
  t.start = net_start;
  t.write = net_write;
  t.dbg_fms_log = net_dbg_fms_log;
  return t;
}
// Has static storage because net_fm_init hands out its address, which must stay valid for as long
// as the file manager makes calls.
const fms_fn kNetTable = make_table();

}  // namespace

int net_fm_init(const fms_fn** table) {
  // Closes the log of an earlier call first, so the driver can be initialised again with other
  // settings without leaking the file.
  if (g.trace != nullptr) std::fclose(g.trace);
  g.trace = nullptr;
  if (const char* log = std::getenv("KIVO_NETIO_LOG"); log != nullptr && *log) g.trace = ss_fopen_private(log, false);
  g.mask = std::getenv("KIVO_NETIO_CODE") != nullptr ? number(std::getenv("KIVO_NETIO_CODE")) : 0xFFFFFFFF;
  *table = &kNetTable;
  return 1;
}
