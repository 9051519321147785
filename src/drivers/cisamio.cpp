// The RMS record service over the D-ISAM layer (cisamio.h).
//
// State, one set per process: the stream table (512) and file table (128),
// whose indexes are the entry number plus 1 (0 none); per open file its
// D-ISAM descriptor, key list, the stream that last positioned the file's
// cursor and the count of records locked through it; per stream its state,
// key reference, position key and current record id; and one shared record
// buffer grown to the largest record opened plus 1 (plus 4 for files that
// are not indexed, whose C-ISAM record leads with a 4-byte big-endian
// record number).
//
// Invariants:
// 1. Several streams of a file share one D-ISAM descriptor and cursor: a
//    sequential get of a stream whose place another stream moved restores
//    its own position first.
// 2. Record locks are counted per file; the open's locks are released
//    only when the count falls below 1, so no stream loses a hold unseen.
// 3. Nothing of the D-ISAM layer jumps: every failure is a condition value.
#include "drivers/internal/cisamio.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "disam/disam.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/system.h"
#include "drivers/internal/cisamio_state.h"

using namespace cisamio_state;

namespace cisamio_state {

constexpr const char* kModule = "CISAMIO.C";

// Debug operation numbers (KIVO_CISAM_DEBUG).
enum : int {
  DBG_ALL = 1,
  DBG_CLOSE = 10,
  DBG_CREATE = 14,
  DBG_DELETE = 16,
  DBG_ERASE = 20,
  DBG_FIND = 22,
  DBG_GET = 24,
  DBG_OPEN = 26,
  DBG_PUT = 30,
  DBG_RELEASE = 32,
  DBG_RENAME = 34,
  DBG_UPDATE = 38,
};

std::unique_ptr<CisStream> streams[kRmsStreams];
std::unique_ptr<CisFile> files[kRmsFiles];
std::vector<uint8_t> buf;
int debug = -1;  // -1 not read yet
std::string last_text;

bool covered(int op) { return debug == DBG_ALL || (debug > 0 && debug == op); }

// Reports a failing D-ISAM call of a covered operation.
void report(int op, int line, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void report(int op, int line, const char* fmt, ...) {
  if (!covered(op)) return;
  char text[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  os_fault(kModule, line, "%s", text);
}

void read_debug() {
  if (debug >= 0) return;
  debug = 0;
  const char* v = std::getenv("KIVO_CISAM_DEBUG");
  if (v == nullptr) return;
  for (int i = 0; i < 2 && v[i] >= '0' && v[i] <= '9'; ++i) debug = debug * 10 + (v[i] - '0');
}

// A failure the caller sees as value 2 with status 200650: the text goes
// to the message layer.
uint32_t refuse(const std::string& text) {
  last_text = text;
  la_sys_err(text.c_str());
  return RMS_FAIL;
}

std::string file_name(const FAB* fab) {
  std::string n(fab->fna != nullptr ? fab->fna : "", fab->fna != nullptr ? fab->fns : 0);
  // The last "." of the file's own name: a dot of a directory above it
  // stays, so that a data directory with a dot in its name keeps its path.
  size_t dot = n.rfind('.');
  size_t slash = n.rfind('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) n[dot] = '/';
  return n;
}

CisStream* get_stream(uint16_t isi) {
  if (isi == 0) {
    os_fault(kModule, __LINE__, "cisam_get_stream() - called with zero");
    return nullptr;
  }
  if (isi > kRmsStreams || streams[isi - 1] == nullptr) {
    os_fault(kModule, __LINE__, "cisam_get_stream() - no stream %u", unsigned(isi));
    return nullptr;
  }
  return streams[isi - 1].get();
}

CisFile* get_file(int ifi) {
  if (ifi < 1 || ifi > kRmsFiles || files[ifi - 1] == nullptr) return nullptr;
  return files[ifi - 1].get();
}

// D-ISAM key part type of a data type with typed parts.
bool xlate_isdtp(uint8_t dt, int16_t* type) {
  switch (dt) {
    case 0: case 5: case 32: case 37: *type = IS_CHAR; return true;
    case 1: case 2: case 33: case 34: *type = IS_INT; return true;
    case 3: case 4: case 35: case 36: *type = IS_LONG; return true;
    default: return false;
  }
}

// The key list of a FAB; a refusal's condition value, or 0.
uint32_t build_keys(const FAB* fab, KeyList* kl) {
  *kl = KeyList{};
  for (int& s : kl->slot_of_ref) s = -1;
  if (fab->org != FAB_ORG_IDX) {
    kl->nkeys = 1;
    kl->desc[0].flags = IS_NODUPS;
    kl->desc[0].nparts = 1;
    kl->desc[0].parts[0] = {0, 4, IS_CHAR};
    kl->len[0] = 4;
    kl->slot_of_ref[0] = 0;
    kl->minlen = 4;
    return 0;
  }
  int next = 1, count = 0;
  for (const XABKEY* x = fab->xab; x != nullptr; x = x->nxt) {
    if (++count > kRmsMaxKeys || x->ref >= kRmsMaxKeys || (x->ref != 0 && next >= kRmsMaxKeys) ||
        (x->ref == 0 && kl->slot_of_ref[0] == 0))
      return refuse("C-ISAM: more than 15 keys in " + file_name(fab));
    if (x->nsg < 1 || x->nsg > kRmsMaxSegs) return refuse("C-ISAM: a key of more than 8 parts in " + file_name(fab));
    int slot = x->ref == 0 ? 0 : next++;
    kl->ref_of_slot[slot] = x->ref;
    kl->slot_of_ref[x->ref] = slot;
    IsKeyDesc& d = kl->desc[slot];
    d.flags = (x->flg & XB_DUP) != 0 ? IS_DUPS : IS_NODUPS;
    d.nparts = x->nsg;
    int total = 0;
    for (int i = 0; i < x->nsg; ++i) {
      int16_t type = IS_CHAR;
      // A key of one segment carries its type in the key's data type.
      uint8_t dt = x->nsg == 1 ? x->dtp : x->sdt[i];
      if ((x->flg & XB_TYPED) != 0 && !xlate_isdtp(dt, &type)) {
        os_fault(kModule, __LINE__, "xlate_isdtp() - bad C-Isam seg type");
        return RMS_FAIL;
      }
      d.parts[i] = {int16_t(x->pos[i]), int16_t(x->siz[i]), type};
      total += x->siz[i];
      kl->minlen = std::max(kl->minlen, int(x->pos[i]) + x->siz[i]);
    }
    if (total > kRmsMaxKeyLen) return refuse("C-ISAM: a key above 255 bytes in " + file_name(fab));
    kl->len[slot] = total;
    kl->nkeys = std::max(kl->nkeys, slot + 1);
  }
  if (kl->nkeys == 0 || kl->slot_of_ref[0] != 0) return refuse("C-ISAM: no primary key in " + file_name(fab));
  for (int s = 0; s < kl->nkeys; ++s)
    if (kl->desc[s].nparts == 0) return refuse("C-ISAM: key references with gaps in " + file_name(fab));
  return 0;
}

void grow_buffer(const FAB* fab) {
  size_t need = size_t(fab->mrs) + 1 + (fab->org != FAB_ORG_IDX ? 4 : 0);
  if (buf.size() < need) buf.resize(need);
}

int slot_of(const CisFile& f, int krf) {
  if (krf < 0 || krf >= kRmsMaxKeys) return -1;
  return f.keys.slot_of_ref[krf];
}

// The key's value packed from the record in the buffer along its parts.
int pack_key(const CisFile& f, int slot, uint8_t* out) {
  const IsKeyDesc& d = f.keys.desc[slot];
  int n = 0;
  for (int i = 0; i < d.nparts; ++i) {
    std::memcpy(out + n, buf.data() + d.parts[i].start, size_t(d.parts[i].len));
    n += d.parts[i].len;
  }
  return n;
}

// n bytes of a key value laid into the buffer along the key's parts.
void unpack_key(const CisFile& f, int slot, const uint8_t* key, int n) {
  const IsKeyDesc& d = f.keys.desc[slot];
  for (int i = 0; i < d.nparts && n > 0; ++i) {
    int take = std::min(n, int(d.parts[i].len));
    std::memcpy(buf.data() + d.parts[i].start, key, size_t(take));
    key += take;
    n -= take;
  }
}

// A read retried once a second while the record is locked and the RAB
// asks to wait (bounded by its timeout with RAB_TMO).
int read_retrying(const CisFile& f, const RAB* rab, int mode) {
  long tries = (rab->rop & RAB_TMO) != 0 ? rab->tmo : 99999999L;
  for (;;) {
    int rc = isread(f.fd, buf.data(), mode);
    if (rc == 0 || iserrno != IS_ELOCKED || (rab->rop & RAB_WAT) == 0 || tries-- <= 0) return rc;
    ::sleep(1);
  }
}

// Drops a stream's hold: one lock less on its file.
void drop_hold(CisStream* s, CisFile* f) {
  if (!s->locked) return;
  s->locked = false;
  --f->locks;
}

// Every other stream of the file that holds the record loses its hold.
void drop_others(const CisStream* me, CisFile* f, const uint8_t* id, int len) {
  for (auto& o : streams) {
    if (o == nullptr || o.get() == me || o->locked == false || get_file(o->file) != f) continue;
    if (std::memcmp(o->locked_id, id, size_t(len)) == 0) drop_hold(o.get(), f);
  }
}

// Restores a stream's own position on the shared cursor (get step 1).
void restore_cursor(CisStream* s, CisFile& f, int slot) {
  if (s->dups) {
    unpack_key(f, 0, s->cur_id, f.keys.len[0]);
    if (isstart(f.fd, &f.keys.desc[0], 0, buf.data(), IS_GTEQ) != 0) return;
    if (isread(f.fd, buf.data(), IS_CURR) != 0) return;
    unpack_key(f, slot, s->pos_key, f.keys.len[slot]);
    if (isstart(f.fd, &f.keys.desc[slot], 0, buf.data(), IS_EQUAL) != 0) return;
    uint8_t id[kKeyBuf];
    while (isread(f.fd, buf.data(), IS_NEXT) == 0) {
      int n = pack_key(f, 0, id);
      if (std::memcmp(id, s->cur_id, size_t(n)) == 0) return;
    }
    return;
  }
  const uint8_t* key = slot == 0 ? s->cur_id : s->pos_key;
  unpack_key(f, slot, key, f.keys.len[slot]);
  if (isstart(f.fd, &f.keys.desc[slot], 0, buf.data(), IS_EQUAL) == 0) {
    if (s->state == 2) isread(f.fd, buf.data(), IS_NEXT);
    return;
  }
  isstart(f.fd, &f.keys.desc[slot], 0, buf.data(), IS_GREAT);
}

// The stream of a RAB and its file: 0, or the value that refuses them.
uint32_t stream_file(const RAB* rab, CisStream** s, CisFile** f) {
  *s = get_stream(rab->isi);
  if (*s == nullptr) return RMS_FAIL;
  *f = get_file((*s)->file);
  return *f == nullptr ? uint32_t(RMS_FNF) : 0u;
}

uint32_t no_key(const CisFile& f, int krf) {
  return refuse("C-ISAM: no key " + std::to_string(krf) + " in " + f.name);
}

// Lays a record of rsz bytes into the cleared buffer as put and update do.
void lay_record(const CisFile& f, const RAB* rab) {
  std::memset(buf.data(), 0, buf.size());
  std::memcpy(buf.data() + f.off, rab->rbf, std::min(size_t(rab->rsz), buf.size() - size_t(f.off)));
}

}  // namespace

uint32_t cisam_2_rms_status(int status) {
  if (status == 0) return RMS_NORMAL;
  switch (iserrno) {
    case IS_EDUPL:
    case IS_EKEXISTS: return RMS_DUP;
    case IS_ELOCKED: return RMS_RLK;
    case IS_EENDFILE:
    case IS_ENOREC:
    case IS_ENOCURR: return RMS_RNF;
    default: return RMS_FAIL;
  }
}

const char* cisam_last_text() { return last_text.c_str(); }

uint32_t cisam_open(FAB* fab) {
  read_debug();
  auto f = std::make_unique<CisFile>();
  if (uint32_t v = build_keys(fab, &f->keys); v != 0) return v;
  int slot = 0;
  while (slot < kRmsFiles && files[slot] != nullptr) ++slot;
  if (slot == kRmsFiles) return refuse("C-ISAM: more than 128 open files");
  grow_buffer(fab);
  f->indexed = fab->org == FAB_ORG_IDX;
  f->org = fab->org;
  f->off = f->indexed ? 0 : 4;
  f->name = file_name(fab);
  constexpr uint8_t kWork = FAB_PUT | FAB_GET | FAB_UPD | FAB_DEL;
  int mode = IS_INOUT | ((fab->shr & kWork) == 0 ? IS_EXCLLOCK : IS_MANULOCK);
  if (fab->rfm == FAB_RFM_VAR) mode |= IS_VARLEN;
  f->fd = isopen(f->name.c_str(), mode);
  if (f->fd < 0) {
    report(DBG_OPEN, __LINE__, "isopen failed.  iserrno: %d  mode: %d", iserrno, mode);
    return RMS_FNF;
  }
  if ((fab->shr & kWork) == FAB_GET && islock(f->fd) != 0) {
    report(DBG_OPEN, __LINE__, "islock failed in cisam_open. iserrno: %d", iserrno);
    isclose(f->fd);
    return RMS_FLK;
  }
  files[slot] = std::move(f);
  fab->ifi = uint16_t(slot + 1);
  return RMS_NORMAL;
}

uint32_t cisam_create(FAB* fab) {
  read_debug();
  KeyList kl;
  if (uint32_t v = build_keys(fab, &kl); v != 0) return v;
  bool indexed = fab->org == FAB_ORG_IDX;
  bool varlen = fab->rfm == FAB_RFM_VAR;
  int reclen = fab->mrs + (indexed ? 0 : 4);
  int mode = IS_INOUT | IS_EXCLLOCK | (varlen ? IS_VARLEN : 0);
  isreclen = varlen ? std::max(kl.minlen, 1) : reclen;
  std::string name = file_name(fab);
  // The directories first: private, an existing one kept as it is.
  if (name.find('/') != std::string::npos && !ss_make_path(name.c_str(), 0700)) {
    report(DBG_CREATE, __LINE__, "cisam_create_dirs failed.");
    report(DBG_CREATE, __LINE__, "Name: %s ", name.c_str());
    return RMS_PRV;
  }
  int fd = isbuild(name.c_str(), reclen, &kl.desc[0], mode);
  if (fd < 0) {
    int err = iserrno;
    report(DBG_CREATE, __LINE__, "isbuild failed.  iserrno: %d ", err);
    report(DBG_CREATE, __LINE__, "isbuild Name: %s ", name.c_str());
    return err == EACCES ? RMS_PRV : RMS_CRE;
  }
  for (int s = 1; s < kl.nkeys; ++s) {
    if (isaddindex(fd, &kl.desc[s]) != 0) {
      report(DBG_CREATE, __LINE__, "isaddindex failed.  iserrno: %d ", iserrno);
      isclose(fd);
      iserase(name.c_str());
      return RMS_CRE;
    }
  }
  isclose(fd);
  cisam_open(fab);
  return RMS_CREATED;
}

uint32_t cisam_close(FAB* fab) {
  CisFile* f = get_file(fab->ifi);
  if (f == nullptr) return RMS_FNF;
  int rc = isclose(f->fd);
  if (rc != 0) report(DBG_CLOSE, __LINE__, "isclose failed.  iserrno: %d ", iserrno);
  for (auto& s : streams)
    if (s != nullptr && s->file == fab->ifi) s->file = 0;
  files[fab->ifi - 1].reset();
  fab->ifi = 0;
  return cisam_2_rms_status(rc);
}

uint32_t cisam_connect(RAB* rab) {
  int slot = 0;
  while (slot < kRmsStreams && streams[slot] != nullptr) ++slot;
  if (slot == kRmsStreams) return refuse("C-ISAM: more than 512 streams");
  auto s = std::make_unique<CisStream>();
  s->file = rab->fab != nullptr ? rab->fab->ifi : 0;
  CisFile* f = get_file(s->file);
  s->krf = f != nullptr && f->indexed ? rab->krf : 0;
  streams[slot] = std::move(s);
  rab->isi = uint16_t(slot + 1);
  return RMS_NORMAL;
}

uint32_t cisam_disconnect(RAB* rab) {
  if (get_stream(rab->isi) == nullptr) return RMS_FAIL;
  CisStream* s = streams[rab->isi - 1].get();
  if (CisFile* f = get_file(s->file); f != nullptr) {
    drop_hold(s, f);
    if (f->cursor == rab->isi) f->cursor = 0;
  }
  streams[rab->isi - 1].reset();
  rab->isi = 0;
  return RMS_NORMAL;
}

uint32_t cisam_find(RAB* rab) {
  CisStream* s = nullptr;
  CisFile* f = nullptr;
  if (uint32_t v = stream_file(rab, &s, &f); v != 0) return v;
  int krf = f->indexed ? rab->krf : 0;
  int slot = slot_of(*f, krf);
  if (slot < 0) return no_key(*f, krf);
  int smode = IS_EQUAL, len = 0;
  uint32_t notfound = RMS_RNF;
  switch (rab->rac) {
    case RAB_RAC_SEQ:
      smode = IS_GREAT;
      notfound = RMS_EOF;
      [[fallthrough]];
    case RAB_RAC_KEY:
      if (rab->rac == RAB_RAC_KEY) smode = (rab->rop & RAB_KGT) != 0 ? IS_GREAT : (rab->rop & RAB_KGE) != 0 ? IS_GTEQ : IS_EQUAL;
      len = std::min(int(rab->ksz), f->keys.len[slot]);
      std::memset(buf.data(), 0, buf.size());
      unpack_key(*f, slot, rab->kbf, len);
      break;
    case RAB_RAC_RFA:
      slot = 0;
      std::memset(buf.data(), 0, buf.size());
      unpack_key(*f, 0, rab->rfa, f->keys.len[0]);
      break;
    default: os_fault(kModule, __LINE__, "cisamio.c, cisam_find entered default case"); return RMS_FAIL;
  }
  int rc = isstart(f->fd, &f->keys.desc[slot], len, buf.data(), smode);
  if (rc != 0) {
    report(DBG_FIND, __LINE__, "isstart #1 failed.  iserrno: %d ", iserrno);
  } else {
    int lock = (rab->rop & RAB_NLK) != 0 ? 0 : IS_LOCK;
    if (read_retrying(*f, rab, IS_NEXT | lock) == 0) {
      int n = pack_key(*f, 0, rab->rfa);
      std::memcpy(s->cur_id, rab->rfa, size_t(n));
      s->state = 1;
      rc = isstart(f->fd, &f->keys.desc[slot], 0, buf.data(), IS_EQUAL);
      if (rc != 0) report(DBG_FIND, __LINE__, "isstart #2 failed.  iserrno: %d ", iserrno);
    } else {
      report(DBG_FIND, __LINE__, "isread failed.  iserrno: %d ", iserrno);
    }
  }
  s->krf = krf;
  s->start_len = len;
  f->cursor = rab->isi;
  if (rc != 0 && iserrno == IS_ENOREC) return notfound;
  return cisam_2_rms_status(rc);
}

uint32_t cisam_get(RAB* rab) {
  CisStream* s = nullptr;
  CisFile* f = nullptr;
  if (uint32_t v = stream_file(rab, &s, &f); v != 0) return v;
  int krf = f->indexed ? rab->krf : 0;
  int slot = slot_of(*f, krf);
  if (slot < 0) return no_key(*f, krf);
  // 1. Our own place back on the shared cursor.
  if (f->cursor != rab->isi && rab->rac == RAB_RAC_SEQ && s->krf == krf && s->state != 0)
    restore_cursor(s, *f, slot);
  // 2. The read's set-up.
  int rmode = IS_NEXT, rc = 0;
  uint32_t notfound = RMS_EOF;
  const CisStream* cur = f->cursor != 0 && f->cursor <= kRmsStreams ? streams[f->cursor - 1].get() : nullptr;
  switch (rab->rac) {
    case RAB_RAC_SEQ: break;
    case RAB_RAC_KEY: {
      notfound = RMS_RNF;
      int full = f->keys.len[slot];
      int len = std::min(int(rab->ksz), full);
      int smode = (rab->rop & RAB_KGT) != 0 ? IS_GREAT : (rab->rop & RAB_KGE) != 0 ? IS_GTEQ : IS_EQUAL;
      if (len < full && smode == IS_EQUAL) smode = IS_GTEQ;
      std::memset(buf.data(), 0, buf.size());
      unpack_key(*f, slot, rab->kbf, len);
      if (smode == IS_EQUAL) {
        if (cur == nullptr || cur->krf != krf) rc = isstart(f->fd, &f->keys.desc[slot], 0, buf.data(), IS_EQUAL);
        rmode = IS_EQUAL;
      } else {
        rc = isstart(f->fd, &f->keys.desc[slot], len, buf.data(), smode);
      }
      break;
    }
    case RAB_RAC_RFA:
      notfound = RMS_RNF;
      std::memset(buf.data(), 0, buf.size());
      unpack_key(*f, 0, rab->rfa, f->keys.len[0]);
      rc = isstart(f->fd, &f->keys.desc[0], 0, buf.data(), IS_EQUAL);
      rmode = IS_EQUAL;
      break;
    default: os_fault(kModule, __LINE__, "cisamio.c, cisam_get entered default case"); return RMS_FAIL;
  }
  if (rc != 0) report(DBG_GET, __LINE__, "isstart #1 failed.  iserrno: %d ", iserrno);
  // 3. The read, retried while locked; without the lock when asked.
  bool locking = (rab->rop & RAB_NLK) == 0;
  uint32_t ok = RMS_NORMAL;
  if (rc == 0) {
    int flags = locking ? IS_LOCK : 0;
    // A wait without a limit waits in the layer; with a timeout the
    // retries once a second bound it.
    if (locking && (rab->rop & RAB_WAT) != 0 && (rab->rop & RAB_TMO) == 0) flags |= IS_WAIT;
    rc = read_retrying(*f, rab, rmode | flags);
    if (rc != 0 && iserrno == IS_ELOCKED && (rab->rop & RAB_RRL) != 0) {
      rc = isread(f->fd, buf.data(), rmode);
      locking = false;
      ok = RMS_OK_RLK;
    }
    if (rc != 0) report(DBG_GET, __LINE__, "isread failed.  iserrno: %d ", iserrno);
  }
  // 4. What the read gives.
  if (rc == 0) {
    int n = pack_key(*f, 0, rab->rfa);
    std::memcpy(s->cur_id, rab->rfa, size_t(n));
    pack_key(*f, slot, s->pos_key);
    s->dups = slot != 0 && (f->keys.desc[slot].flags & IS_DUPS) != 0;
    if (locking) {
      if (!s->locked) ++f->locks;
      s->locked = true;
      std::memcpy(s->locked_id, rab->rfa, size_t(n));
    }
    int rsz = std::max(isreclen - f->off, 0);
    rab->rsz = uint16_t(rsz);
    if (rab->ubf != nullptr) std::memcpy(rab->ubf, buf.data() + f->off, size_t(std::min(rsz, int(rab->usz))));
    rab->rbf = buf.data() + f->off;
  }
  // 5.
  s->state = 2;
  s->krf = krf;
  f->cursor = rab->isi;
  if (rc == 0) return ok;
  uint32_t v = cisam_2_rms_status(rc);
  return v == RMS_RNF ? notfound : v;
}

uint32_t cisam_put(RAB* rab) {
  CisStream* s = nullptr;
  CisFile* f = nullptr;
  if (uint32_t v = stream_file(rab, &s, &f); v != 0) return v;
  lay_record(*f, rab);
  if (f->org == FAB_ORG_REL) {
    std::memcpy(buf.data(), rab->kbf, 4);
  } else if (f->org == FAB_ORG_SEQ) {
    int64_t id = 0;
    if (isuniqueid(f->fd, &id) != 0) return cisam_2_rms_status(-1);
    put_be32(buf.data(), uint32_t(id));
  }
  isreclen = rab->rsz + f->off;
  int rc = iswrite(f->fd, buf.data());
  if (rc != 0) {
    report(DBG_PUT, __LINE__, "iswrite failed.  iserrno: %d ", iserrno);
    return cisam_2_rms_status(rc);
  }
  pack_key(*f, 0, rab->rfa);
  return RMS_NORMAL;
}

uint32_t cisam_update(RAB* rab) {
  CisStream* s = nullptr;
  CisFile* f = nullptr;
  if (uint32_t v = stream_file(rab, &s, &f); v != 0) return v;
  lay_record(*f, rab);
  if (rab->rac == RAB_RAC_RFA) unpack_key(*f, 0, rab->rfa, f->keys.len[0]);
  else if (!f->indexed) unpack_key(*f, 0, s->locked ? s->locked_id : s->cur_id, 4);
  isreclen = rab->rsz + f->off;
  int rc = isrewrite(f->fd, buf.data());
  if (rc != 0) {
    report(DBG_UPDATE, __LINE__, "isrewrite failed.  iserrno: %d ", iserrno);
    return cisam_2_rms_status(rc);
  }
  uint8_t id[kKeyBuf];
  int n = pack_key(*f, 0, id);
  drop_others(s, f, id, n);
  drop_hold(s, f);
  if (f->locks < 1) {
    isunlock(f->fd);
    f->locks = 0;
  }
  return RMS_NORMAL;
}

uint32_t cisam_delete(RAB* rab) {
  CisStream* s = nullptr;
  CisFile* f = nullptr;
  if (uint32_t v = stream_file(rab, &s, &f); v != 0) return v;
  if (!s->locked) return RMS_RNL;
  std::memset(buf.data(), 0, buf.size());
  unpack_key(*f, 0, s->cur_id, f->keys.len[0]);
  int rc = isdelete(f->fd, buf.data());
  if (rc != 0) {
    report(DBG_DELETE, __LINE__, "isdelete failed.  iserrno: %d ", iserrno);
    return cisam_2_rms_status(rc);
  }
  drop_others(s, f, s->cur_id, f->keys.len[0]);
  drop_hold(s, f);
  return RMS_NORMAL;
}

uint32_t cisam_release(RAB* rab) {
  CisStream* s = nullptr;
  CisFile* f = nullptr;
  if (uint32_t v = stream_file(rab, &s, &f); v != 0) return v;
  if (s->locked) drop_others(s, f, s->locked_id, f->keys.len[0]);
  drop_hold(s, f);
  int rc = 0;
  // The open's locks go only with the file's last hold: the holds of the
  // file's other streams stay.
  if (f->locks < 1) {
    f->locks = 0;
    rc = isrelease(f->fd);
    if (rc != 0) report(DBG_RELEASE, __LINE__, "isrelease failed.  iserrno: %d ", iserrno);
  }
  f->cursor = 0;
  return cisam_2_rms_status(rc);
}

uint32_t cisam_erase(FAB* fab) {
  read_debug();
  std::string name = file_name(fab);
  if (iserase(name.c_str()) != 0) {
    int err = iserrno;
    report(DBG_ERASE, __LINE__, "iserase failed.  iserrno: %d ", err);
    return err == EACCES ? RMS_PRV : err == EBUSY ? RMS_FLK : RMS_FNF;
  }
  // Its directory goes only when nothing else is left in it.
  size_t slash = name.rfind('/');
  if (slash != std::string::npos && slash > 0) ::rmdir(name.substr(0, slash).c_str());
  return RMS_NORMAL;
}

uint32_t cisam_rename(FAB* old_fab, FAB* new_fab) {
  read_debug();
  auto named = [](const FAB* fab) {
    FAB f = *fab;
    if (fab->nam != nullptr && fab->nam->esa != nullptr) {
      f.fna = fab->nam->esa;
      f.fns = fab->nam->esl;
    }
    return file_name(&f);
  };
  std::string from = named(old_fab), to = named(new_fab);
  if (from.empty() || to.empty()) return RMS_FNF;
  if (isrename(from.c_str(), to.c_str()) != 0) {
    report(DBG_RENAME, __LINE__, "isrename failed.  iserrno: %d ", iserrno);
    return iserrno == EXDEV ? RMS_XDEV : RMS_FNF;
  }
  return RMS_NORMAL;
}

uint32_t cisam_parse(FAB* fab) {
  if (fab->nam != nullptr && fab->nam->esa != nullptr) {
    size_t n = std::min(size_t(fab->fns), size_t(fab->nam->ess));
    std::memcpy(fab->nam->esa, fab->fna, n);
    fab->nam->esl = uint8_t(n);
  }
  return RMS_NORMAL;
}

uint32_t cisam_search(FAB*) { return RMS_NORMAL; }
