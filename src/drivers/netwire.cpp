// The remote file protocol's blocks (netwire.h).
#include "drivers/netwire.h"

#include <cstring>
#include <utility>

#include "filemgr/fdbwire.h"
#include "foundation/coding.h"

static_assert(kNetarbSize == 7 * 4);
static_assert(kNetstatSize == 4 * 4 + 4);

void net_put16(uint8_t* p, uint16_t v, NetOrder o) { o == NetOrder::big ? put_be16(p, v) : put_le16(p, v); }
void net_put32(uint8_t* p, uint32_t v, NetOrder o) { o == NetOrder::big ? put_be32(p, v) : put_le32(p, v); }
uint16_t net_get16(const uint8_t* p, NetOrder o) { return o == NetOrder::big ? get_be16(p) : get_le16(p); }
uint32_t net_get32(const uint8_t* p, NetOrder o) { return o == NetOrder::big ? get_be32(p) : get_le32(p); }
void net_swap16(uint8_t* p) { std::swap(p[0], p[1]); }
void net_swap32(uint8_t* p) {
  std::swap(p[0], p[3]);
  std::swap(p[1], p[2]);
}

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

uint32_t net_pause_seconds(uint8_t pause_byte) { return pause_byte < kNetPauseMax ? pause_byte : kNetPauseMax; }

void netarb_put(uint8_t out[kNetarbSize], const Netarb& a, NetOrder o) {
  put_le32(out, a.handle);
  net_put32(out + 4, uint32_t(a.key_no), o);
  net_put32(out + 8, a.data_len, o);
  net_put32(out + 12, a.key_off, o);
  net_put32(out + 16, a.rlen, o);
  net_put32(out + 20, a.opt, o);
  put_le32(out + 24, a.reserved);
}

Netarb netarb_get(const uint8_t in[kNetarbSize], NetOrder o) {
  Netarb a;
  a.handle = get_le32(in);
  a.key_no = int32_t(net_get32(in + 4, o));
  a.data_len = net_get32(in + 8, o);
  a.key_off = net_get32(in + 12, o);
  a.rlen = net_get32(in + 16, o);
  a.opt = net_get32(in + 20, o);
  a.reserved = get_le32(in + 24);
  return a;
}

void netstat_put(uint8_t out[kNetstatSize], const Netstat& s, NetOrder o) {
  std::memset(out, 0, kNetstatSize);
  net_put32(out, s.status, o);
  net_put32(out + 4, s.rid_len, o);
  net_put32(out + 8, s.rlen, o);
  net_put32(out + 12, s.cur_len, o);
  out[16] = s.result;
}

Netstat netstat_get(const uint8_t in[kNetstatSize], NetOrder o) {
  Netstat s;
  s.status = net_get32(in, o);
  s.rid_len = net_get32(in + 4, o);
  s.rlen = net_get32(in + 8, o);
  s.cur_len = net_get32(in + 12, o);
  s.result = in[16];
  return s;
}

void netfdb_put(uint8_t out[fdbfmt::kSize], const FDB& f, NetOrder o) {
  using namespace fdbfmt;
  std::memset(out, 0, kSize);
  path_put(out, f.fdb_path);
  net_put32(out + kTmpNo, f.fdb_path.path_tmp_no, o);
  put_u8(out + kNkey, f.fdb_nkey);
  net_put16(out + kRlen, f.fdb_rlen, o);
  put_u8(out + kVar, f.fdb_var);
  put_u8(out + kAttr, f.fdb_attr);
  put_u8(out + kKind, f.fdb_kind);
  put_u8(out + kOrg, f.fdb_org);
  put_u8(out + kAcc, f.fdb_acc);
  put_u8(out + kShr, f.fdb_shr);
  net_put32(out + kOpt, f.fdb_opt, o);
  net_put32(out + kDate0, f.fdb_date[0], o);
  net_put32(out + kDate1, f.fdb_date[1], o);
}

void netfdb_get(const uint8_t in[fdbfmt::kSize], FDB* f, NetOrder o) {
  using namespace fdbfmt;
  *f = FDB{};
  path_get(in, &f->fdb_path);  // as sent: the temporary-file number is the client's
  f->fdb_nkey = get_u8(in + kNkey);
  f->fdb_size = net_get32(in + kSizeHint, o);
  f->fdb_rlen = net_get16(in + kRlen, o);
  f->fdb_var = get_u8(in + kVar);
  f->fdb_attr = get_u8(in + kAttr);
  f->fdb_kind = get_u8(in + kKind);
  f->fdb_org = get_u8(in + kOrg);
  f->fdb_acc = get_u8(in + kAcc);
  f->fdb_shr = get_u8(in + kShr);
  f->fdb_opt = net_get32(in + kOpt, o);
  f->fdb_date[0] = net_get32(in + kDate0, o);
  f->fdb_date[1] = net_get32(in + kDate1, o);
}

void netkdb_put(uint8_t out[kdbfmt::kSize], const KDB& k) { kdb_put(out, k, 0); }

void netkdb_get(const uint8_t in[kdbfmt::kSize], KDB* k) {
  uint32_t ignored = 0;
  kdb_get(in, k, &ignored);
}

void netsdb_put(uint8_t out[sdbfmt::kSize], const SDB& s, NetOrder o) {
  using namespace sdbfmt;
  net_put16(out + kFld, s.sdb_fld, o);
  net_put16(out + kOff, s.sdb_off, o);
  net_put16(out + kLen, s.sdb_len, o);
  put_u8(out + kType, s.sdb_type);
  put_u8(out + kOrd, s.sdb_ord);
}

void netsdb_get(const uint8_t in[sdbfmt::kSize], SDB* s, NetOrder o) {
  using namespace sdbfmt;
  s->sdb_fld = net_get16(in + kFld, o);
  s->sdb_off = net_get16(in + kOff, o);
  s->sdb_len = net_get16(in + kLen, o);
  s->sdb_type = get_u8(in + kType);
  s->sdb_ord = get_u8(in + kOrd);
}

void net_desc_put(std::vector<uint8_t>* out, const FDB& f, NetOrder o) {
  size_t at = out->size();
  out->resize(at + fdbfmt::kSize);
  netfdb_put(out->data() + at, f, o);
  for (int k = 0; k < f.fdb_nkey; ++k) {
    const KDB& kdb = f.fdb_kdb[k];
    at = out->size();
    out->resize(at + kdbfmt::kSize);
    netkdb_put(out->data() + at, kdb);
    for (int s = 0; s < kdb.kdb_nseg; ++s) {
      at = out->size();
      out->resize(at + sdbfmt::kSize);
      netsdb_put(out->data() + at, kdb.kdb_sdb[s], o);
    }
  }
}

bool net_fdb_check(const FDB& f) {
  return f.fdb_nkey <= kNetMaxKeys && f.fdb_rlen >= 1 && f.fdb_rlen <= kNetRecordMax;
}

bool net_kdb_check(const KDB& k) { return k.kdb_nseg >= 1 && k.kdb_nseg <= kNetMaxSegs; }

bool net_desc_check(const FDB& f) {
  if (!net_fdb_check(f)) return false;
  for (int k = 0; k < f.fdb_nkey; ++k) {
    const KDB& kdb = f.fdb_kdb[k];
    if (!net_kdb_check(kdb)) return false;
    for (int s = 0; s < kdb.kdb_nseg; ++s) {
      const SDB& sdb = kdb.kdb_sdb[s];
      if (sdb.sdb_len == 0 || uint32_t(sdb.sdb_off) + sdb.sdb_len > f.fdb_rlen) return false;
    }
  }
  return true;
}
