// A structure file read from its native path (ntvstruct.h).
#include "nativefs/internal/ntvstruct.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdint>

#include "nativefs/internal/fdcache.h"

// Reads a structure file through the descriptor cache and builds an FDB from it. The parser pulls
// records one at a time through read_rec, which gathers short reads into a full record and fails
// at end of file. Errors travel in errno, which make_fdb_from_struct copies to fdb_stat.
int load_struct_file(const char* struct_dat, StructFile* out) {
  using structfmt::kRecLen;
  int slot = FdCache<Addr32>::open(struct_dat, 0, O_RDONLY, 0);
  if (slot < 0) return 0;
  uint64_t n = 0;
  auto read_rec = [&](uint8_t* rec) {
    if (FdCache<Addr32>::seek(slot, int64_t(n * kRecLen), SEEK_SET) != int64_t(n * kRecLen)) return false;
    size_t got = 0;
    while (got < kRecLen) {
      ssize_t r = FdCache<Addr32>::read(slot, rec + got, kRecLen - got);
      if (r <= 0) return false;
      got += size_t(r);
    }
    ++n;
    return true;
  };
  bool ok = parse_struct_records(read_rec, out);
  // Saved before the close, which may change errno. End of file sets no errno, hence the EIO
  // fallback.
  int e = errno;
  FdCache<Addr32>::close(slot);
  if (!ok) errno = e ? e : EIO;
  return ok ? 1 : 0;
}

int make_fdb_from_struct(FDB* fdb, const char* struct_dat, MmPool* pool) {
  *fdb = FDB{};
  StructFile sf;
  if (!load_struct_file(struct_dat, &sf)) {
    fdb->fdb_stat = uint32_t(errno);
    return 0;
  }
  return fdb_from_struct(fdb, sf, pool);
}
