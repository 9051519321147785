// The test seams of fdcache.cpp that nativefs_testseam.h declares, on the
// state its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "nativefs/nativefs_testseam.h"
#include "nativefs/internal/fdcache_state.h"

template <class A>
void fdcache_reset_for_tests() {
  using namespace fdcache_state;
  auto& s = st<A>();
  for (auto& sl : s.slots) {
    if (sl.file && sl.file->osfd >= 0) {
      ntv_os.close(sl.file->osfd);
      sl.file->osfd = -1;
    }
    if (sl.file) drop_map(*sl.file);
    sl.file.reset();
    sl.path.clear();
    sl.excl = 0;
    sl.pos = 0;
  }
  if (s.log) std::fclose(s.log);
  s.log = nullptr;
  s.started = false;
  s.slots_used = 0;
  s.cache_cnt = 0;
  s.last_hit = 0;
  s.cache_max = 0xFFFFFFFFu;
  FdCache<A>::verify_eof_on = false;
}
template void fdcache_reset_for_tests<Addr32>();
template void fdcache_reset_for_tests<Addr64>();
