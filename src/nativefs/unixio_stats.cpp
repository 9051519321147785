// Statistics and the I/O log of the native file driver: the timing of the
// operations of each file and the statistics file they go to at the end
// of the session, and the I/O log's lines and record images. The formats:
// docs/formats/native-stats.md.
#include "nativefs/internal/unixio_drv.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

using namespace unixio_detail;

namespace unixio_detail {

// The statistics file, shared by both builds.
FILE* g_stats_file = nullptr;
bool g_exit_hooked = false;

// ---------------------------------------------------------------------------
// Statistics.

void stat_now(timeval* tv, const timeval* at) {
  if (at != nullptr) *tv = *at;
  else gettimeofday(tv, nullptr);
}

// Both builds write to the one shared file, so each block also depends on its own build's switch:
// a build with statistics off adds nothing even while the file is open.
template <class A>
void dump_stats(UnixIdBase* id) {
  if (g_stats_file == nullptr || !Uio<A>::stats_on) return;
  std::string s = uio_format_stats(id->path, id->stats);
  std::fputs(s.c_str(), g_stats_file);
  std::fflush(g_stats_file);
}

// Clearing the pointer after the close makes a second call return at once instead of writing to a
// closed file.
void dump_all_stats() {
  if (g_stats_file == nullptr) return;
  for (auto* id : Uio<Addr32>::idlist) dump_stats<Addr32>(id);
  for (auto* id : Uio<Addr64>::idlist) dump_stats<Addr64>(id);
  std::fclose(g_stats_file);
  g_stats_file = nullptr;
}

// ---------------------------------------------------------------------------
// I/O log.

// Record images go to the log only when asked for, and never those of an
// enciphered file or of the user and password files.
template <class A>
bool images_allowed(const UnixId<A>* id) {
  // Encryption is tested twice: on the path's entry here, and below in the header of its record
  // file when that is open. Without an entry the answer is no.
  if (!Uio<A>::log_images || id == nullptr || id->encrypted()) return false;
  if (id->file != nullptr && (id->file->hdr.flags & kBrfEncrypted)) return false;
  // Only the last path component is compared, and as a whole: "/d/USER" is refused, "/d/USER2" is
  // not.
  const char* base = std::strrchr(id->path, '/');
  base = base ? base + 1 : id->path;
  return std::strcmp(base, "USER") != 0 && std::strcmp(base, "PASSWD") != 0;
}

template <class A>
bool log_path_on(const UnixId<A>* id) {
  return Uio<A>::log != nullptr && id != nullptr && uio_log_filter(Uio<A>::filter.c_str(), id->path);
}

template <class A>
void log_text(const char* fmt, ...) {
  char buf[1025];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  // The expanded text goes through "%s" so that a percent sign in it is not read as a format
  // again. Text beyond 1024 characters is cut.
  alog_log(Uio<A>::log, 2, "%s", buf);
}

template <class A>
void dump_data(const UnixId<A>* id, const uint8_t* p, size_t n) {
  if (!images_allowed(id)) {
    log_text<A>("<%zu bytes>\n", n);
    return;
  }
  if (Uio<A>::log_fmt) {
    alog_hex(Uio<A>::log, 2, "", p, n);
    return;
  }
  // The unformatted image is one line of two hex digits per byte, so 0a ff gives "0aff". It
  // bypasses log_text, whose buffer would cut it after 512 bytes.
  std::string s;
  s.reserve(n * 2 + 1);
  char h[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(h, sizeof h, "%02x", p[i]);
    s += h;
  }
  s += '\n';
  alog_log(Uio<A>::log, 2, "%s", s.c_str());
}

// Both builds of the driver take these from here.
template void dump_stats<Addr32>(UnixIdBase* id);
template void dump_stats<Addr64>(UnixIdBase* id);
template bool images_allowed<Addr32>(const UnixId<Addr32>* id);
template bool images_allowed<Addr64>(const UnixId<Addr64>* id);
template bool log_path_on<Addr32>(const UnixId<Addr32>* id);
template bool log_path_on<Addr64>(const UnixId<Addr64>* id);
template void log_text<Addr32>(const char* fmt, ...);
template void log_text<Addr64>(const char* fmt, ...);
template void dump_data<Addr32>(const UnixId<Addr32>* id, const uint8_t* p, size_t n);
template void dump_data<Addr64>(const UnixId<Addr64>* id, const uint8_t* p, size_t n);

}  // namespace unixio_detail

// One start is kept per counter, so a second start before the end replaces the first. The count
// and totals change only at the end.
void uio_upd_stat(UioStat* st, int phase, const timeval* at) {
  timeval now;
  stat_now(&now, at);
  if (phase == 1) {
    st->start_s = int32_t(now.tv_sec);
    st->start_us = int32_t(now.tv_usec);
    return;
  }
  int32_t s = int32_t(now.tv_sec) - st->start_s;
  int32_t us = int32_t(now.tv_usec) - st->start_us;
  // Borrow a second: from 10 s 900000 us to 12 s 100000 us gives 2 and -800000, which becomes 1 s
  // 200000 us.
  if (us < 0) {
    us += 1000000;
    --s;
  }
  if (s > st->long_s || (s == st->long_s && us > st->long_us)) {
    st->long_s = s;
    st->long_us = us;
  }
  st->tot_s += s;
  st->tot_us += us;
  // Both addends are below 1000000, so a single carry is enough: 700000 + 600000 leaves 300000 and
  // adds one second.
  if (st->tot_us >= 1000000) {
    st->tot_us -= 1000000;
    ++st->tot_s;
  }
  ++st->count;
}

// `st` must hold kUioStatCount counters in UIO_ST_ order, which the names follow. The part after
// the point is a microsecond count padded to seven digits: 1 s 200000 us prints as
// 0000001.0200000.
std::string uio_format_stats(const char* path, const UioStat* st) {
  static const char* const kSpell[kUioStatCount] = {"OPEN   ", "READ   ", "RDNXT  ", "START  ",
                                                    "WRITE  ", "REWRITE", "RDPRV  ", "END    "};
  std::string out;
  char line[300];
  std::snprintf(line, sizeof line, "Stats for %s\n", path);
  out += line;
  for (int i = 0; i < kUioStatCount; ++i) {
    std::snprintf(line, sizeof line, " %s - %07d.%07d %07d.%07d %05d\n", kSpell[i], st[i].tot_s, st[i].tot_us,
                  st[i].long_s, st[i].long_us, st[i].count);
    out += line;
  }
  return out;
}

// Words match anywhere in the path, case-sensitively, and one match is enough. A null or empty
// filter passes every path, but ":" alone passes none.
int uio_log_filter(const char* filter, const char* path) {
  if (filter == nullptr || *filter == '\0') return 1;
  std::string f = filter;
  size_t at = 0;
  while (at <= f.size()) {
    size_t colon = f.find(':', at);
    std::string word = f.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
    // Empty words, as from "a::b" or a trailing colon, are skipped because strstr finds an empty
    // string in every path.
    if (!word.empty() && std::strstr(path, word.c_str()) != nullptr) return 1;
    if (colon == std::string::npos) break;
    at = colon + 1;
  }
  return 0;
}
