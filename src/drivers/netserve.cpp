// The remote file server (netio_serve): one client's requests carried out
// on this session's file manager (docs/formats/kivonet.md).
//
// - Every handle the server hands out indexes its table of stream records;
//   a handle it never handed out, or one that went with MSG_CLOSE or
//   MSG_DETACH, is the peer's error: 200480 in the request's reply form.
// - Every length a request carries is checked before anything is read
//   into a buffer: data beyond the 16,384-byte record buffer is read and
//   dropped and the request refused with 200590, so the next request is
//   read in step.
// - Every receive inside a request is checked; a failed one ends the loop
//   as a failed header read does.
// - Before an open or create the descriptor is checked and the session's
//   user's right to the file asked (netio_on_rights): a refusal is 200560
//   and nothing is opened. A file opened for reading only takes no write,
//   rewrite or delete.
// - The client's trace mask is ANDed with the server's own
//   (KIVO_NETIO_CODE), its option bits other than bit 0 dropped, its pause
//   capped at 5 seconds; the trace is written only when this process's own
//   KIVO_NETIO_SERVER names a file.
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "drivers/drivers.h"
#include "drivers/internal/netio.h"
#include "drivers/netconv.h"
#include "drivers/netwire.h"
#include "filemgr/filemgr.h"
#include "filemgr/structure.h"
#include "foundation/coding.h"
#include "foundation/codes.h"
#include "foundation/memory.h"
#include "foundation/system.h"

namespace {

NetTransport g_transport{};
#define g_io g_transport
NetRights g_rights = nullptr;

constexpr uint16_t kHeaderFlag = 0x8000;
constexpr int kRoleNetServer = 3;
constexpr uint8_t kAccGet = 0x01;  // the access bit of reading; every other bit changes the file

struct NetFile {
  FDB fdb{};
  std::vector<KDB> kdb;
  std::vector<SDB> sdb;
  ARB* arb = nullptr;
  std::vector<NetField> map;
  uint8_t conv = NET_CONV_NONE;
  bool read_only = false;
};

struct NetStream {
  std::shared_ptr<NetFile> file;
  ARB* arb = nullptr;
  uint32_t count = 0;  // records returned since the last MSG_START
};

struct Server {
  uint32_t conn = 0;
  NetOrder order = NetOrder::little;
  bool swap = false;
  uint32_t features = 0;
  uint32_t trace_mask = 0;
  uint32_t options = 0;
  FILE* trace = nullptr;
  int pid = int(getpid());  // the trace's request lines name the process
  std::vector<uint8_t> rec = std::vector<uint8_t>(kNetRecordMax);
  NetOut out;  // the reply being made
  std::vector<std::unique_ptr<NetStream>> owned;
  HandleTable<NetStream> streams{"netio stream"};
};
Server* g_srv = nullptr;

void trace(uint32_t code, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void trace(uint32_t code, const char* fmt, ...) {
  if (g_srv->trace == nullptr || (g_srv->trace_mask & code) == 0) return;
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(g_srv->trace, fmt, ap);
  va_end(ap);
  std::fflush(g_srv->trace);
}

// ---------------------------------------------------------------- framing
// A reply waits in the server's buffer until the next receive: one write
// for all its messages.
uint8_t* queue_bytes(uint16_t type, uint32_t len, const void* buf) {
  if (g_srv->options & kNetOptPrefix) {
    uint8_t pre[2];
    put_le16(pre, uint16_t(len));
    g_srv->out.queue(type, 2, pre);
  }
  return g_srv->out.queue(type, len, buf);
}

bool send_bytes(uint16_t type, uint32_t len, const void* buf) {
  queue_bytes(type, len, buf);
  return true;
}

bool flush() { return g_srv->out.flush(g_srv->conn); }

bool recv_bytes(uint16_t type, uint32_t len, void* buf) {
  if (!flush()) return false;
  if (g_srv->options & kNetOptPrefix) {
    uint8_t pre[2];
    if (!g_io.recv(g_srv->conn, type, 2, pre)) return false;
  }
  return len == 0 || g_io.recv(g_srv->conn, type, len, buf) == 1;
}

// Reads `len` bytes and keeps none of them.
bool drain(uint16_t type, uint32_t len) {
  if (!flush()) return false;
  if (g_srv->options & kNetOptPrefix) {
    uint8_t pre[2];
    if (!g_io.recv(g_srv->conn, type, 2, pre)) return false;
  }
  uint8_t junk[4096];
  while (len > 0) {
    uint32_t n = len < sizeof junk ? len : uint32_t(sizeof junk);
    if (!g_io.recv(g_srv->conn, type, n, junk)) return false;
    len -= n;
  }
  return true;
}

bool send_u32(uint16_t type, uint32_t v) {
  uint8_t b[4];
  wire_put32(b, v, g_srv->order);
  return send_bytes(type, 4, b);
}

bool send_netstat(const Netstat& s) {
  uint8_t b[kNetstatSize];
  netstat_put(b, s, g_srv->order);
  return send_bytes(NET_TYPE_NETSTAT, kNetstatSize, b);
}

Netstat status_of(ARB* arb, int result, bool with_rid) {
  Netstat s;
  s.status = arb->arb_stat;
  s.rid_len = with_rid ? arb->arb_rid_len : 0;
  s.rlen = arb->arb_rlen;
  s.cur_len = arb->arb_cur_len;
  s.result = uint8_t(result ? 1 : 0);
  return s;
}

Netstat refusal(uint32_t status) {
  Netstat s;
  s.status = status;
  return s;
}

// ---------------------------------------------------------------- descriptors
// Receives the FDB and its keys; 0 when a receive failed, else 1 with *bad
// set when the descriptor breaks a limit (its bytes all read).
int recv_desc(NetFile* f, bool* bad) {
  uint8_t b[fdbfmt::kSize];
  if (!recv_bytes(MSG_OPEN, sizeof b, b)) return 0;
  netfdb_get(b, &f->fdb, g_srv->order);
  *bad = !net_fdb_check(f->fdb);
  f->kdb.resize(f->fdb.fdb_nkey);
  std::vector<size_t> first(f->fdb.fdb_nkey);
  for (size_t k = 0; k < f->kdb.size(); ++k) {
    uint8_t kb[kdbfmt::kSize];
    if (!recv_bytes(MSG_OPEN, sizeof kb, kb)) return 0;
    uint32_t sdb_ref = 0;  // the server's own takes its place
    kdb_get(kb, &f->kdb[k], &sdb_ref, g_srv->order);
    if (!net_kdb_check(f->kdb[k])) *bad = true;
    first[k] = f->sdb.size();
    for (int s = 0; s < f->kdb[k].kdb_nseg; ++s) {
      uint8_t sb[sdbfmt::kSize];
      if (!recv_bytes(MSG_OPEN, sizeof sb, sb)) return 0;
      SDB sdb{};
      sdb_get(sb, &sdb, g_srv->order);
      f->sdb.push_back(sdb);
    }
  }
  for (size_t k = 0; k < f->kdb.size(); ++k) f->kdb[k].kdb_sdb = f->sdb.data() + first[k];
  f->fdb.fdb_kdb = f->kdb.empty() ? nullptr : f->kdb.data();
  if (!*bad) *bad = !net_desc_check(f->fdb);
  return 1;
}

// The client's right to the file; 0 allowed, else the refusal's status.
uint32_t check_rights(const NetFile& f, bool change) {
  const char* why = "no right check is installed";
  if (g_rights != nullptr && g_rights(f.fdb, change, &why)) return 0;
  trace(1, "refused %*.*s: %s\n", 8, 8, f.fdb.fdb_path.path_nam, why);
  return kNetStatRefused;
}

void build_map(NetFile* f) {
  f->conv = net_conv_kind(f->fdb.fdb_path);
  if (f->conv == NET_CONV_STRUCT) return;
  StructFile sf;
  uint32_t stat = 0, err2 = 0;
  PATH p = f->fdb.fdb_path;
  if (!ut_read_struct(&p, &sf, &stat, &err2)) return;
  for (const StructElem& e : sf.elems) {
    if (e.kind >= 2 && e.kind <= 5) continue;
    uint16_t occurs = e.occurs == 0 ? 1 : e.occurs;
    for (uint16_t k = 0; k < occurs; ++k) {
      NetField nf;
      nf.len = e.size;
      nf.type = e.type;
      nf.off = uint16_t(e.offset + k * e.size);
      nf.name = e.name;
      nf.occ = k;
      f->map.push_back(nf);
    }
  }
}

uint32_t keep_stream(std::shared_ptr<NetFile> file, ARB* arb) {
  auto s = std::make_unique<NetStream>();
  s->file = std::move(file);
  s->arb = arb;
  uint32_t h = g_srv->streams.put(s.get());
  g_srv->owned.push_back(std::move(s));
  return h;
}

void free_stream(uint32_t h) {
  NetStream* s = g_srv->streams.find(h);
  g_srv->streams.release(h);
  for (auto it = g_srv->owned.begin(); it != g_srv->owned.end(); ++it)
    if (it->get() == s) {
      g_srv->owned.erase(it);
      return;
    }
}

// ---------------------------------------------------------------- requests
bool msg_open(bool create) {
  auto f = std::make_shared<NetFile>();
  bool bad = false;
  if (!recv_desc(f.get(), &bad)) return false;
  trace(1, "got fdb - %*.*s, ", 8, 8, f->fdb.fdb_path.path_nam);
  const bool change = (f->fdb.fdb_acc & ~kAccGet) != 0;
  uint32_t refused = bad ? kNetStatTooLong : check_rights(*f, create || change);
  // An open asking to change a file the user may only read is served for
  // reading: the file opens with the reading right alone and every write,
  // rewrite and delete on it is refused. A session opens the system files
  // it reads (SYSDIR, SYSDFLT ...) with every right; none of them changes.
  if (!bad && !create && change && refused != 0 && check_rights(*f, false) == 0) {
    trace(1, "served for reading only, ");
    f->fdb.fdb_acc = kAccGet;
    refused = 0;
  }
  f->read_only = (f->fdb.fdb_acc & ~kAccGet) == 0;
  f->fdb.fdb_opt |= FI_OPT_UNIQUE;  // 0x80: opened for a remote client
  if (create) {
    uint32_t status = refused;
    if (refused == 0) {
      if (fm_create(&f->fdb, 0)) {
        status = f->fdb.fdb_stat == FI_FILE_EXISTS ? kNetStatExists : kNetStatOk;
        trace(1, "fm_create() returned success\n");
      } else {
        status = f->fdb.fdb_stat;
        trace(1, "fm_create() returned failure - %u\n", unsigned(status));
      }
    }
    return send_u32(MSG_CREATE, status);
  }
  uint32_t status = refused;
  if (refused == 0 && !fm_open(&f->fdb, 0)) status = f->fdb.fdb_stat;
  if (status != 0) {
    trace(1, "fm__open() failed - %u\n", unsigned(status));
    uint8_t b[8];
    put_le32(b, 0);
    wire_put32(b + 4, status, g_srv->order);
    return send_bytes(MSG_OPEN, 4, b) && send_bytes(NET_TYPE_REPLY, 4, b + 4);
  }
  f->arb = f->fdb.fdb_arb;
  if (g_srv->swap) build_map(f.get());
  ARB* arb = f->arb;
  uint32_t h = keep_stream(f, arb);
  trace(1, "fm__open() returned success, sending %08x as peer\n", unsigned(h));
  uint8_t b[6];
  put_le32(b, h);
  wire_put16(b + 4, uint16_t(arb->arb_rid_len), g_srv->order);
  return send_bytes(MSG_OPEN, 4, b) && send_bytes(MSG_OPEN, 2, b + 4);
}

bool msg_attach() {
  uint8_t b[4];
  if (!recv_bytes(MSG_ATTACH, 4, b)) return false;
  NetStream* s = g_srv->streams.find(get_le32(b));
  uint8_t zero[4] = {};
  if (s == nullptr) return send_bytes(MSG_ATTACH, 4, zero) && send_netstat(refusal(kNetStatBadHandle));
  ARB* arb = FM_ATTACH(s->arb, &fm_fad, 0);
  if (arb == nullptr) return send_bytes(MSG_ATTACH, 4, zero) && send_netstat(status_of(s->arb, 0, false));
  uint32_t h = keep_stream(s->file, arb);
  trace(1, "msg_attach - sending back peer of %08x\n", unsigned(h));
  put_le32(b, h);
  return send_bytes(MSG_ATTACH, 4, b);
}

// The selection data of a start or read into the handle; false when the
// key is given some other way than the data allows.
void take_selection(NetStream* s, const Netarb& a, uint8_t* data, bool indexed) {
  ARB* arb = s->arb;
  NetFile& f = *s->file;
  arb->arb_partial = nullptr;
  if (a.opt & ARB_REC_ID) {
    arb->arb_rec_id_area = data;
    arb->arb_rid_len = a.data_len;
    return;
  }
  if (!indexed) {
    if (a.data_len >= 4) arb->arb_rel_no = wire_get32(data, g_srv->order);
    return;
  }
  if (a.opt & ARB_FIRST) return;
  if (a.opt & ARB_KEY_AREA) {
    if (g_srv->swap) {
      for (const KDB& k : f.kdb)
        if (k.kdb_no == uint8_t(a.key_no)) net_conv_key(data, a.data_len, k, f.map);
    }
    arb->arb_key = data;
    arb->arb_key_len = uint16_t(a.data_len);
    return;
  }
  if (g_srv->swap) net_conv_record(data, a.data_len, f.conv, f.map, s->count, true);
  arb->arb_rec = data;
  if (a.key_off != kNetNoPartialKey && a.key_off < a.data_len) arb->arb_partial = data + a.key_off;
}

// Sends a record and its id after a successful read.
bool send_record(NetStream* s) {
  ARB* arb = s->arb;
  uint32_t len = s->file->fdb.fdb_var ? arb->arb_cur_len : arb->arb_rlen;
  uint8_t* out = queue_bytes(MSG_READ, len, arb->arb_rec);  // converted where it waits
  if (g_srv->swap) net_conv_record(out, len, s->file->conv, s->file->map, s->count, false);
  return send_bytes(MSG_READ, arb->arb_rid_len, arb->arb_rec_id_area);
}

bool msg_start(NetStream* s, const Netarb& a) {
  // A key taken from a record is read within the file's record length,
  // whatever part of the record came.
  std::vector<uint8_t> data(std::max<uint32_t>(a.data_len, s->file->fdb.fdb_rlen));
  if (!recv_bytes(MSG_START, a.data_len, data.data())) return false;
  ARB* arb = s->arb;
  arb->arb_key_no = uint8_t(a.key_no);
  arb->arb_mod = a.opt;
  s->count = 0;
  take_selection(s, a, data.data(), true);
  int r = fm_start(arb);
  trace(1, "msg_start(%08x) - fm_start() returned %d(%u)\n", unsigned(a.handle), r, unsigned(arb->arb_stat));
  uint8_t res = uint8_t(r ? 1 : 0);
  if (!send_bytes(MSG_START, 1, &res)) return false;
  return r ? true : send_u32(NET_TYPE_REPLY, arb->arb_stat);
}

bool msg_read(NetStream* s, const Netarb& a, bool next) {
  ARB* arb = s->arb;
  uint8_t* data = g_srv->rec.data();
  if (!next && a.data_len > 0 && !recv_bytes(MSG_READ, a.data_len, data)) return false;
  arb->arb_key_no = uint8_t(a.key_no);
  arb->arb_mod = a.opt;
  std::vector<uint8_t> sel;
  if (!next) {
    // A key or record id of its own, since the record lands in the record
    // buffer; a key taken from a record stays in the record buffer, which
    // holds any record of the file.
    const bool indexed = s->file->fdb.fdb_org == FI_ORG_INDEXED;
    sel.assign(data, data + a.data_len);
    if (!(a.opt & ARB_NO_COPY)) {
      arb->arb_rlen = uint16_t(a.rlen <= kNetRecordMax ? a.rlen : kNetRecordMax);
      arb->arb_rec = data;
    }
    const bool own = (a.opt & (ARB_REC_ID | ARB_KEY_AREA)) || !indexed;
    take_selection(s, a, own ? sel.data() : data, indexed);
  } else if (!(a.opt & ARB_NO_COPY)) {
    arb->arb_rec = data;
    arb->arb_rlen = uint16_t(a.data_len);
  }
  int r = next ? fm_rdnxt(arb) : fm_read(arb);
  trace(1, next ? "msg_rdnxt(%08x) - fm_rdnxt() returned %d(%u)\n" : "msg_read(%08x) - fm_read() returned %d(%u)\n",
        unsigned(a.handle), r, unsigned(arb->arb_stat));
  if (r) ++s->count;
  if (!send_netstat(status_of(arb, r, !next))) return false;
  return r ? send_record(s) : true;
}

bool msg_put(NetStream* s, const Netarb& a, int code) {
  ARB* arb = s->arb;
  arb->arb_mod = a.opt;
  uint8_t* data = g_srv->rec.data();
  if (code != MSG_DEL && !recv_bytes(code, a.data_len, data)) return false;
  if (s->file->read_only) {
    Netstat st = refusal(kNetStatRefused);
    if (!send_netstat(st)) return false;
    if (code == MSG_REWRITE) return send_bytes(NET_TYPE_REPLY, arb->arb_rid_len, arb->arb_rec_id_area);
    return true;
  }
  if (code != MSG_DEL && g_srv->swap) net_conv_record(data, a.data_len, s->file->conv, s->file->map, s->count, true);
  arb->arb_rec = data;
  arb->arb_rlen = uint16_t(a.data_len);
  arb->arb_cur_len = uint16_t(a.data_len);
  int r = code == MSG_WRITE ? fm_write(arb) : code == MSG_REWRITE ? fm_rewrite(arb) : fm_del(arb);
  trace(1, code == MSG_WRITE     ? "msg_write(%08x) - fm_write() returned %d(%u)\n"
           : code == MSG_REWRITE ? "msg_rewrite(%08x) - fmre_write() returned %d(%u)\n"
                                 : "msg_del(%08x) - fm_del() returned %d(%u)\n",
        unsigned(a.handle), r, unsigned(arb->arb_stat));
  if (!send_netstat(status_of(arb, r, false))) return false;
  if ((code == MSG_WRITE && r) || code == MSG_REWRITE)
    return send_bytes(NET_TYPE_REPLY, arb->arb_rid_len, arb->arb_rec_id_area);
  return true;
}

bool msg_end(NetStream* s, const Netarb& a, int code) {
  ARB* arb = s->arb;
  arb->arb_mod = a.opt;
  int r = 0;
  if (code == MSG_RELEASE) {
    arb->arb_key_no = uint8_t(a.key_no);
    r = fm_release(arb);
    trace(1, "msg_release(%08x) - release returned %d(%u)\n", unsigned(a.handle), r, unsigned(arb->arb_stat));
    return send_netstat(status_of(arb, r, false));
  }
  // A handle that ended is gone: its status is read only after a failure.
  r = code == MSG_DETACH ? fm_detach(arb) : fm_close(arb);
  Netstat st;
  st.status = r ? kNetStatOk : arb->arb_stat;
  st.result = uint8_t(r ? 1 : 0);
  trace(1, code == MSG_DETACH ? "msg_detach(%08x) - detach returned %d(%u)\n" : "msg_close(%08x) - close returned %d(%u)\n",
        unsigned(a.handle), r, unsigned(st.status));
  if (r) free_stream(a.handle);
  return send_netstat(st);
}

// One request with a netarb. False when the connection failed.
bool msg_with_netarb(uint8_t code) {
  uint8_t b[kNetarbSize];
  if (!recv_bytes(NET_TYPE_NETARB, kNetarbSize, b)) return false;
  Netarb a = netarb_get(b, g_srv->order);
  NetStream* s = g_srv->streams.find(a.handle);
  bool sends_data = code == MSG_START || code == MSG_READ || code == MSG_WRITE || code == MSG_REWRITE;
  if (s == nullptr || (sends_data && a.data_len > kNetRecordMax)) {
    uint32_t status = s == nullptr ? kNetStatBadHandle : kNetStatTooLong;
    if (sends_data && !drain(code, a.data_len)) return false;
    if (code == MSG_START) {
      uint8_t res = 0;
      return send_bytes(MSG_START, 1, &res) && send_u32(NET_TYPE_REPLY, status);
    }
    if (!send_netstat(refusal(status))) return false;
    if (code == MSG_REWRITE) {
      std::vector<uint8_t> rid(s != nullptr ? s->arb->arb_rid_len : 0);
      return send_bytes(NET_TYPE_REPLY, uint32_t(rid.size()), rid.data());
    }
    return true;
  }
  if ((code == MSG_RDNXT || code == MSG_DEL) && a.data_len > kNetRecordMax) a.data_len = kNetRecordMax;
  switch (code) {
    case MSG_START: return msg_start(s, a);
    case MSG_READ: return msg_read(s, a, false);
    case MSG_RDNXT: return msg_read(s, a, true);
    case MSG_WRITE:
    case MSG_REWRITE:
    case MSG_DEL: return msg_put(s, a, code);
    default: return msg_end(s, a, code);
  }
}

// ---------------------------------------------------------------- start-up
bool start_up() {
  uint8_t version[2] = {kNetHandshakeForm, kNetVersion};
  if (!g_io.send(g_srv->conn, NET_TYPE_REPLY, 2, version)) return false;
  uint8_t p2[2], p4[4], pause = 0;
  if (!g_io.recv(g_srv->conn, NET_TYPE_PROBE, 2, p2)) return false;
  bool current = p2[0] == 0 && p2[1] == 0;
  if (current && !g_io.recv(g_srv->conn, NET_TYPE_PROBE, 2, p2)) return false;
  if (!g_io.recv(g_srv->conn, NET_TYPE_PROBE, 4, p4)) return false;
  if (!net_probe_order(p4, &g_srv->order)) return false;
  g_srv->swap = g_srv->order != NetOrder::little;
  if (!g_io.recv(g_srv->conn, NET_TYPE_PAUSE, 1, &pause)) return false;
  if (current) {
    uint8_t m[4];
    if (!g_io.recv(g_srv->conn, NET_TYPE_FEATURES, 4, m)) return false;
    g_srv->features = wire_get32(m, g_srv->order) & kNetFeatureShutdown;
    wire_put32(m, kNetFeatureShutdown, g_srv->order);
    if (!g_io.send(g_srv->conn, NET_TYPE_FEATURES, 4, m)) return false;
  }
  if (uint32_t secs = net_pause_seconds(pause)) sleep(secs);
  uint8_t w[8];
  if (!g_io.recv(g_srv->conn, NET_TYPE_TRACE, 8, w)) return false;
  uint32_t own = 0xFFFFFFFF;
  if (const char* c = std::getenv("KIVO_NETIO_CODE")) own = uint32_t(std::strtoul(c, nullptr, 0));
  g_srv->trace_mask = wire_get32(w, g_srv->order) & own;
  g_srv->options = wire_get32(w + 4, g_srv->order) & kNetOptPrefix;
  trace(1, "netio_serve() - endian_2 = %02x%02x, endian_4 = %02x%02x%02x%02x\n", p2[0], p2[1], p4[0], p4[1], p4[2],
        p4[3]);
  return true;
}

void serve() {
  if (!start_up()) return;
  for (;;) {
    if (!flush()) return;
    if (g_srv->options & kNetOptPrefix) {
      uint8_t pre[2];
      if (!g_io.recv(g_srv->conn, NET_TYPE_REPLY, 2, pre)) return;
    }
    uint8_t code = 0;
    if (!g_io.recv_request(g_srv->conn, &code)) return;
    if (!net_is_request(code)) continue;
    if (code == MSG_SHUTDOWN) {
      trace(1, "MSG_SHUTDOWN\n");
      Netstat st;
      st.status = kNetStatOk;
      st.result = 1;
      send_netstat(st);
      flush();
      return;
    }
    trace(1, "%010d:%s, ", g_srv->pid, net_code_name(code));
    bool ok = code == MSG_OPEN     ? msg_open(false)
              : code == MSG_CREATE ? msg_open(true)
              : code == MSG_ATTACH ? msg_attach()
                                   : msg_with_netarb(code);
    if (!ok) return;
  }
}

}  // namespace

uint8_t* NetOut::queue(uint16_t type, uint32_t len, const void* buf) {
  pieces_.push_back({type, uint32_t(bytes_.size()), len});
  const size_t at = bytes_.size();
  bytes_.resize(at + len);
  if (len > 0) std::memcpy(bytes_.data() + at, buf, len);
  return bytes_.data() + at;
}

bool NetOut::flush(uint32_t conn) {
  if (pieces_.empty()) return true;
  std::vector<NetPiece> batch;
  batch.reserve(pieces_.size());
  for (const At& p : pieces_) batch.push_back({p.type, p.len, p.len > 0 ? bytes_.data() + p.off : nullptr});
  bool ok = true;
  if (g_io.send_batch != nullptr) {
    ok = g_io.send_batch(conn, batch.data(), batch.size()) == 1;
  } else {
    for (const NetPiece& p : batch)
      if (ok) ok = g_io.send(conn, p.type, p.len, p.buf) == 1;
  }
  bytes_.clear();
  pieces_.clear();
  return ok;
}

void netio_on_transport(const NetTransport& transport) { g_io = transport; }
const NetTransport& net_transport() { return g_io; }
void netio_on_rights(NetRights rights) { g_rights = rights; }

int netio_serve(uint32_t conn) {
  if (conn == 0) return 0;  // no connection: nothing to serve
  Server srv;
  srv.conn = conn;
  g_srv = &srv;
  if (g_io.set_role) g_io.set_role(kRoleNetServer);
  if (const char* path = std::getenv("KIVO_NETIO_SERVER"); path != nullptr && *path)
    srv.trace = ss_fopen_private(path, false);
  srv.trace_mask = 0xFFFFFFFF;
  trace(1, "netio_serve() called\n");
  srv.trace_mask = 0;
  if (g_io.send != nullptr) serve();
  if (g_io.end != nullptr) g_io.end(conn);
  if (srv.trace != nullptr) std::fclose(srv.trace);
  g_srv = nullptr;
  return 1;
}
