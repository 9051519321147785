// The remote file protocol's blocks (netwire.h).
#include "drivers/netwire.h"

#include <cstring>
#include <utility>

#include "filemgr/fdbwire.h"
#include "foundation/coding.h"

// Converts the remote file protocol's blocks between structs and fixed byte layouts. The order
// found by net_probe_order is what the put and get calls take as their last argument, and both
// ends must use the same one, since no block records it. Nothing is kept between calls. The
// encoders and decoders do not judge values; the check functions do that separately on descriptors
// already decoded.
static_assert(kNetarbSize == 7 * 4);
static_assert(kNetstatSize == 4 * 4 + 4);

void net_swap16(uint8_t* p) { std::swap(p[0], p[1]); }
void net_swap32(uint8_t* p) {
  std::swap(p[0], p[3]);
  std::swap(p[1], p[2]);
}

// Goes by the name table, so a code given a name in net_code_name counts as a request from then
// on.
bool net_is_request(uint32_t code) { return net_code_name(code)[0] != '\0'; }

const char* net_code_name(uint32_t code) {
  switch (code) {
    case MSG_ATTACH: return "MSG_ATTACH";
    case MSG_START: return "MSG_START";
    case MSG_OPEN: return "MSG_OPEN";
    case MSG_RDNXT: return "MSG_RDNXT";
    case MSG_CLOSE: return "MSG_CLOSE";
    case MSG_WRITE: return "MSG_WRITE";
    case MSG_RELEASE: return "MSG_RELEASE";
    case MSG_DETACH: return "MSG_DETACH";
    case MSG_DEL: return "MSG_DEL";
    case MSG_REWRITE: return "MSG_REWRITE";
    case MSG_READ: return "MSG_READ";
    case MSG_CREATE: return "MSG_CREATE";
    case MSG_SHUTDOWN: return "MSG_SHUTDOWN";
    default: return "";
  }
}

bool net_probe_order(const uint8_t probe[4], NetOrder* order) {
  // Bytes 03 02 01 00 match here; 00 01 02 03 read as 0x03020100, fail, and match the big-endian
  // test below.
  if (get_le32(probe) == kNetProbe4) {
    *order = NetOrder::little;
    return true;
  }
  if (get_be32(probe) == kNetProbe4) {
    *order = NetOrder::big;
    return true;
  }
  return false;
}

// A byte of 3 gives 3 seconds, 200 gives 5.
uint32_t net_pause_seconds(uint8_t pause_byte) { return pause_byte < kNetPauseMax ? pause_byte : kNetPauseMax; }

void netarb_put(uint8_t out[kNetarbSize], const Netarb& a, NetOrder o) {
  put_le32(out, a.handle);
  // The cast keeps the bits, so a key_no of -1 travels as 0xFFFFFFFF and netarb_get turns it back
  // into -1.
  wire_put32(out + 4, uint32_t(a.key_no), o);
  wire_put32(out + 8, a.data_len, o);
  wire_put32(out + 12, a.key_off, o);
  wire_put32(out + 16, a.rlen, o);
  wire_put32(out + 20, a.opt, o);
  put_le32(out + 24, a.reserved);
}

Netarb netarb_get(const uint8_t in[kNetarbSize], NetOrder o) {
  Netarb a;
  a.handle = get_le32(in);
  a.key_no = int32_t(wire_get32(in + 4, o));
  a.data_len = wire_get32(in + 8, o);
  a.key_off = wire_get32(in + 12, o);
  a.rlen = wire_get32(in + 16, o);
  a.opt = wire_get32(in + 20, o);
  a.reserved = get_le32(in + 24);
  return a;
}

void netstat_put(uint8_t out[kNetstatSize], const Netstat& s, NetOrder o) {
  // Clears bytes 17 to 19 too, which no field below writes.
  std::memset(out, 0, kNetstatSize);
  wire_put32(out, s.status, o);
  wire_put32(out + 4, s.rid_len, o);
  wire_put32(out + 8, s.rlen, o);
  wire_put32(out + 12, s.cur_len, o);
  out[16] = s.result;
}

Netstat netstat_get(const uint8_t in[kNetstatSize], NetOrder o) {
  Netstat s;
  s.status = wire_get32(in, o);
  s.rid_len = wire_get32(in + 4, o);
  s.rlen = wire_get32(in + 8, o);
  s.cur_len = wire_get32(in + 12, o);
  s.result = in[16];
  return s;
}

void netfdb_put(uint8_t out[fdbfmt::kSize], const FDB& f, NetOrder o) {
  // Works on a copy, so the caller's FDB keeps its size hint and status words.
  FDB sent = f;
  sent.fdb_size = 0;
  sent.fdb_stat = 0;
  sent.fdb_err2 = 0;
  fdb_put(out, sent, FdbWireRefs{}, o);
}

void netfdb_get(const uint8_t in[fdbfmt::kSize], FDB* f, NetOrder o) {
  FdbWireRefs ignored;
  fdb_get(in, f, &ignored, o);
  // Must follow fdb_get, whose result for this field it replaces.
  f->fdb_path.path_tmp_no = get_le32(in + fdbfmt::kTmpNo);  // as sent: the client's number
  f->fdb_stat = 0;
  f->fdb_err2 = 0;
}

void net_desc_put(std::vector<uint8_t>* out, const FDB& f, NetOrder o) {
  // Kept as an offset because each resize may move the buffer.
  size_t at = out->size();
  out->resize(at + fdbfmt::kSize);
  netfdb_put(out->data() + at, f, o);
  for (int k = 0; k < f.fdb_nkey; ++k) {
    const KDB& kdb = f.fdb_kdb[k];
    at = out->size();
    out->resize(at + kdbfmt::kSize);
    kdb_put(out->data() + at, kdb, 0, o);
    for (int s = 0; s < kdb.kdb_nseg; ++s) {
      at = out->size();
      out->resize(at + sdbfmt::kSize);
      sdb_put(out->data() + at, kdb.kdb_sdb[s], o);
    }
  }
}

bool net_fdb_check(const FDB& f) {
  return f.fdb_nkey <= kNetMaxKeys && f.fdb_rlen >= 1 && f.fdb_rlen <= kNetRecordMax;
}

bool net_kdb_check(const KDB& k) { return k.kdb_nseg >= 1 && k.kdb_nseg <= kNetMaxSegs; }

bool net_desc_check(const FDB& f) {
  // Comes first because it bounds the key count the loop below relies on.
  if (!net_fdb_check(f)) return false;
  for (int k = 0; k < f.fdb_nkey; ++k) {
    const KDB& kdb = f.fdb_kdb[k];
    if (!net_kdb_check(kdb)) return false;
    for (int s = 0; s < kdb.kdb_nseg; ++s) {
      const SDB& sdb = kdb.kdb_sdb[s];
      // Adding in 32 bits keeps a narrow sum from wrapping. With a 100-byte record, offset 90 and
      // length 10 pass; offset 91 fails.
      if (sdb.sdb_len == 0 || uint32_t(sdb.sdb_off) + sdb.sdb_len > f.fdb_rlen) return false;
    }
  }
  return true;
}
