// RT_CREATE, RT_SCRATCH and RT_GET_PATH: the native data file of a
// dictionary file, named by its 28-byte PATH, created, scratched or
// located for a design tool. The outcome is recorded for the tool in its
// result files MESSAGE1 and MESSAGE2 (db_err, dd1.h).
//
// What holds:
// - Each routine first writes the file's MESSAGE1 header (a header that
//   exists already is kept) and builds the file's descriptors from the
//   dictionary (mu_bld_native_fdb).
// - RT_CREATE makes a data file only for a disk file (file kind 1).
// - RT_CREATE never replaces a data file that exists: its data stays
//   (a restructure needs it), message 300640 is recorded and the result
//   is 0. Only a file whose stored structure differs from the dictionary
//   (open status 200630) is made anew, and only when the caller asks
//   (recreate flag "1"): its data and structure files are scratched first,
//   since the file manager's create never overwrites.
#include <algorithm>
#include <cstring>

#include "dictionary/ddcompile.h"
#include "dictionary/dictionary.h"
#include "filemgr/fdbwire.h"
#include "filemgr/filemgr.h"
#include "filemgr/layouts.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/system.h"
#include "rtlib/internal/rtdsgn.h"
#include "rtlib/internal/rtpass.h"

namespace {

constexpr size_t kMsg1Size = 36;

// Records message `msg` for the file a 28-byte PATH names.
void record(uint32_t msg, const uint8_t* path, ARB* msg1, ARB* msg2) {
  PATH p;
  path_get(path, &p);
  db_err(msg, &p, msg1, msg2);
}
constexpr size_t kStructRecLen = 1016;
constexpr size_t kGetPathMax = 256;

// The steps every routine begins with: the MESSAGE1 header of the file and
// its descriptors. False when the descriptors cannot be built.
bool begin(const uint8_t* path, ARB* msg1, ARB* msg2, FDB* fdb) {
  if (msg1 != nullptr) {
    // The caller's record area is put back when the header is written.
    FmArbKeep keep(msg1);
    uint8_t head[kMsg1Size] = {};
    PATH p;
    path_get(path, &p);
    db_msg_key(&p, head);
    std::memcpy(head + 13, path + PATH_DB, 3);
    msg1->arb_rec = head;
    msg1->arb_rlen = msg1->arb_cur_len = uint16_t(sizeof head);
    msg1->arb_mod = 0;
    if (!fm_write(msg1) && msg1->arb_stat != FI_DUP_KEY)
      checkstat(msg1->arb_stat, "Bad message write ", kRtModule, __LINE__);
  }
  // The descriptor builder records its own failures.
  return mu_bld_native_fdb(fdb, path, 1, msg1, msg2) != 0;
}

// The file's SYSDIR entry: true when it exists; else its read status is
// recorded.
bool in_sysdir(const uint8_t* path, ARB* msg1, ARB* msg2) {
  FDB dir;
  KDB kdb[kSysMaxKeys];
  SDB sdb[kSysMaxSegs];
  INIT_DSYSDIR_FDB(&dir, kdb, sdb);
  if (!FM_OPEN(&dir, com->com_gbl_scope, FI_OPT_NO_SYSDIR, 15, 15))
    checkstat(dir.fdb_stat, "Bad SYSDIR Open ", kRtModule, __LINE__);
  uint8_t rec[DIR_SIZE];
  std::memset(rec, ' ', sizeof rec);
  std::memcpy(rec + DIR_DB, path + PATH_DB, 3);
  if (std::memcmp(path + PATH_AP, "0AD", 3) == 0) {
    std::memcpy(rec + DIR_AP, path + PATH_SRC_AP, 3);
    std::memcpy(rec + DIR_VER, path + PATH_SRC_VER, 2);
  } else {
    std::memcpy(rec + DIR_AP, path + PATH_AP, 3);
    if (std::memcmp(path + PATH_AP, "0LA", 3) == 0) std::memcpy(rec + DIR_VER, path + PATH_VER, 2);
  }
  std::memcpy(rec + DIR_NAM, path + PATH_FILE, 8);
  ARB* a = dir.fdb_arb;
  a->arb_rec = rec;
  a->arb_rlen = a->arb_cur_len = uint16_t(sizeof rec);
  a->arb_key_no = 0;
  a->arb_mod = ARB_EXACT;
  const bool found = fm_read(a) != 0;
  const uint32_t status = a->arb_stat;
  a->arb_mod = 0;
  if (!FM_CLOSE(a, 0)) checkstat(a->arb_stat, "Bad close ", kRtModule, __LINE__);
  if (!found) record(status, path, msg1, msg2);
  return found;
}

// Scratches a file without checking its structure; false with its status
// recorded.
bool scratch(FDB* f, const uint8_t* path, ARB* msg1, ARB* msg2) {
  if (FM_SCRATCH(f, FI_OPT_SCR_NOCHK)) return true;
  record(f->fdb_stat, path, msg1, msg2);
  return false;
}

}  // namespace

int rt_create(PCB*, const uint8_t* path, ARB* msg1, ARB* msg2, char recreate) {
  FDB fdb;
  if (path == nullptr || !begin(path, msg1, msg2, &fdb) || !in_sysdir(path, msg1, msg2)) return 0;
  // Only a disk file has a data file: one made for a file not stored or a
  // memory file would be opened by no process.
  if (fdb.fdb_kind != FI_KIND_DISK) {
    record(kMsgNotDiskFile, path, msg1, msg2);
    return 0;
  }
  FDB probe = fdb;
  if (FM_OPEN(&probe, com->com_proc_scope, 0, 1, 15)) {
    // The file exists: its data stays.
    probe.fdb_arb->arb_mod = 0;
    if (!FM_CLOSE(probe.fdb_arb, ARB_CLOSE_FULL))
      checkstat(probe.fdb_arb->arb_stat, "Reorg File Close Failed", kRtModule, __LINE__);
    record(kMsgFileExists, path, msg1, msg2);
    return 0;
  }
  if (recreate == '1' && probe.fdb_stat == FI_STRUCT_CHANGED) {
    FDB old = fdb;
    if (!scratch(&old, path, msg1, msg2)) return 0;
    FDB sf;
    INIT_FDB(&sf, FI_KIND_DISK, uint16_t(kStructRecLen), 0, nullptr, 0);
    sf.fdb_path = fdb.fdb_path;
    sf.fdb_path.path_type = PATH_TYPE_STRUCT;
    sf.fdb_date[0] = fdb.fdb_date[0];
    sf.fdb_date[1] = fdb.fdb_date[1];
    if (!scratch(&sf, path, msg1, msg2)) return 0;
  }
  if (!FM_CREATE(&fdb, com->com_proc_scope, fdb.fdb_size, 0, 15, 15)) {
    record(fdb.fdb_stat, path, msg1, msg2);
    return 0;
  }
  if (fdb.fdb_stat != FI_FILE_EXISTS) return 1;
  // The create found the file there (it opens an existing file as it
  // stands): nothing was made anew, and its data stays. A create that
  // leaves nothing open has no handle to close.
  if (fdb.fdb_arb != nullptr) {
    fdb.fdb_arb->arb_mod = 0;
    if (!FM_CLOSE(fdb.fdb_arb, ARB_CLOSE_FULL))
      checkstat(fdb.fdb_arb->arb_stat, "Reorg File Close Failed", kRtModule, __LINE__);
  }
  record(kMsgFileExists, path, msg1, msg2);
  return 0;
}

int rt_scratch(PCB*, const uint8_t* path, ARB* msg1, ARB* msg2) {
  FDB fdb;
  if (path == nullptr || !begin(path, msg1, msg2, &fdb) || !in_sysdir(path, msg1, msg2)) return 0;
  return scratch(&fdb, path, msg1, msg2) ? 1 : 0;
}

int rt_get_path(PCB*, const uint8_t* path, ARB* msg1, ARB* msg2, char* result, size_t cap) {
  FDB fdb;
  if (path == nullptr || !begin(path, msg1, msg2, &fdb)) return 0;
  if (!FM_OPEN(&fdb, com->com_proc_scope, 0, 1, 15)) {
    record(fdb.fdb_stat, path, msg1, msg2);
    return 0;
  }
  ARB* a = fdb.fdb_arb;
  FmName name{};
  const int r = fm_nam(a, &name);
  if (r && name.text != nullptr && result != nullptr)
    std::memcpy(result, name.text, std::min<size_t>({name.len, kGetPathMax, cap}));
  const uint32_t status = a->arb_stat;
  a->arb_mod = 0;
  FM_CLOSE(a, ARB_CLOSE_FULL);
  if (!r) record(status, path, msg1, msg2);
  return r;
}

namespace rtdsgn {

namespace {
// The PATH argument: entry 0 of at least 28 bytes.
const uint8_t* path_arg(const RtArgs& a) { return a.size(0) >= uint32_t(kPathSize) ? a.data(0) : nullptr; }
ARB* file_arg(const RtArgs& a, int i) { return fm_arb_handles.get(a.file(i)); }
}  // namespace

// (PCB, PATH, MESSAGE1, MESSAGE2, recreate flag 1 character).
int RT_CREATE(void* const* args, int count) {
  RtArgs a(args, count);
  const char flag = a.size(3) >= 1 && a.data(3) != nullptr ? char(a.data(3)[0]) : ' ';
  return rt_create(a.caller(), path_arg(a), file_arg(a, 1), file_arg(a, 2), flag);
}

// (PCB, PATH, MESSAGE1, MESSAGE2).
int RT_SCRATCH(void* const* args, int count) {
  RtArgs a(args, count);
  return rt_scratch(a.caller(), path_arg(a), file_arg(a, 1), file_arg(a, 2));
}

// (PCB, PATH, MESSAGE1, MESSAGE2, result 256 bytes by reference).
int RT_GET_PATH(void* const* args, int count) {
  RtArgs a(args, count);
  return rt_get_path(a.caller(), path_arg(a), file_arg(a, 1), file_arg(a, 2), a.chars(3), a.size(3));
}

}  // namespace rtdsgn
