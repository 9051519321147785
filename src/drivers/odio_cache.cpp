// The result-set cache of the ODBC build (odio_cache.h): buffering a
// start's result into segment files, reading it back, handing it to
// another stream.
#include "drivers/internal/odio_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "drivers/internal/odio_rid.h"
#include "drivers/internal/odio_select.h"
#include "drivers/internal/rsod.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "foundation/services.h"
#include "foundation/system.h"

namespace {

constexpr size_t kCacheBuffering = 65535;
// A segment is a run of records, each a length word followed by that many payload bytes, so a
// 100-byte record takes 104 bytes.
constexpr int kLenWord = 4;
static_assert(sizeof(uint32_t) == kLenWord);

// Returns 0 so a caller can report and leave in one statement. With a null c the error is reported
// but the cache stays usable. Callers pass errno as an argument, so it is read before the cleanup
// here can change it.
int cache_fail(ARB* arb, SbCache* c, const char* text, int err = 0) {
  alog_log(od_mod.log, SB_LOG_TRACE, "result set cache: %s\n", text);
  la_sys_err(text, err);
  arb->arb_stat = FI_SYS_ERR;
  if (c != nullptr) cleanupSegments(c);
  return 0;
}

// Opens a segment: a new one exclusively (0600) for writing and reading,
// an existing one for reading; never through a link.
std::FILE* open_segment(const SbCache& c, uint32_t seg, bool create) {
  const std::string path = makeSegmentFileName(c, seg);
  if (path.empty()) return nullptr;
  const int flags = create ? O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC : O_RDONLY | O_NOFOLLOW | O_CLOEXEC;
  const int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0) return nullptr;
  std::FILE* fp = ::fdopen(fd, create ? "w+b" : "rb");
  // Until fdopen succeeds the descriptor has no other owner, so it must be closed here.
  if (fp == nullptr) {
    ::close(fd);
    return nullptr;
  }
  // setvbuf has to come before any other operation on the stream.
  std::setvbuf(fp, nullptr, _IOFBF, kCacheBuffering);
  return fp;
}

// Leaves cur alone: readnextFromCache finds the next segment from it after closing one.
void close_segment(SbCache* c) {
  if (c->fp != nullptr) std::fclose(c->fp);
  c->fp = nullptr;
}

// The record just read (at `at` in the current segment) delivered: record
// id kind 4 naming it, hold kind 7 with its image.
void deliver_cached(ARB* arb, sbstrm* s, uint64_t at) {
  sbid* id = s->id;
  uint8_t* buf = sb_fast_buf(id, s);
  sb_deliver(id, s, arb, sb_fld_list(arb));
  set_rid(arb, s, RID_CACHE, nullptr);
  // The position goes behind the record id's head as segment number, then offset. The offset is
  // that of the length word, not the payload, because readFromCache seeks there and lets
  // read_record start over from the length.
  put_le32(s->rid + kRidHead, uint32_t(s->cache.cur));
  put_le32(s->rid + kRidHead + 4, uint32_t(at));
  set_hold(arb, s, RID_HELD_IMAGE, buf);
  ++s->cache.count;
}

// Reads the record at the current position of the open segment into the
// stream's fast buffer: 1 read, 0 no length word there (the segment's
// end), -1 a fault (reported).
int read_record(ARB* arb, sbstrm* s, bool by_rid) {
  SbCache& c = s->cache;
  uint8_t word[kLenWord];
  const size_t got = std::fread(word, 1, kLenWord, c.fp);
  // Reading in sequence, running out of length words is how the segment's end is noticed. A read
  // by record id asked for one particular record, so there it is a fault.
  if (got != size_t(kLenWord)) {
    // cache_fail gives 0, and subtracting 1 turns that into the fault result -1.
    if (by_rid) return cache_fail(arb, &c, "Incomplete record within cache segment") - 1;
    return 0;
  }
  const uint32_t len = get_le32(word);
  // The length comes from the file, so it is checked before it decides how much is read into the
  // buffer.
  if (len > s->id->rec_len)
    return cache_fail(arb, &c, "Incomplete record within cache segment: its length exceeds the record's") - 1;
  uint8_t* buf = sb_fast_buf(s->id, s);
  if (std::fread(buf, 1, len, c.fp) != len)
    return cache_fail(arb, &c, "Incomplete record payload at end of cache segment") - 1;
  c.pos += kLenWord + len;
  return 1;
}

}  // namespace

// Puts a per-process directory into the path from ss_bld_tmp: /tmp/x in process 1234 becomes
// /tmp/cache.1234/x. The name depends only on table name, result set number, segment and process,
// so a copied SbCache finds the same files. An empty result means the directory could not be had.
std::string makeSegmentFileName(const SbCache& c, uint32_t seg) {
  const std::string built = ss_bld_tmp(c.tbl_nam, int(c.rs_no), int(seg));
  const size_t slash = built.rfind('/');
  const std::string dir = built.substr(0, slash == std::string::npos ? 0 : slash) + "/cache." +
                          std::to_string(getpid());
  if (!ss_private_dir(dir).empty()) return "";
  return dir + built.substr(slash == std::string::npos ? 0 : slash);
}

// The files are unlinked before tbl_nam is freed, since their names are built from it. A null
// tbl_nam marks a stream without a cache, so a second call finds nothing to remove.
void cleanupSegments(SbCache* c) {
  close_segment(c);
  c->cur = -1;
  if (c->tbl_nam == nullptr) return;
  // Kept segments belong to the stream they were handed to: only this
  // stream's hold on them ends.
  for (uint32_t i = 0; !c->kept && i < c->nseg; ++i) {
    const std::string path = makeSegmentFileName(*c, i);
    if (!path.empty()) ::unlink(path.c_str());
  }
  mm_free(c->tbl_nam);
  c->tbl_nam = nullptr;
  c->nseg = 0;
  c->kept = 0;
}

bool has_result_cache(const sbstrm* s) { return s->cache.tbl_nam != nullptr; }

int buffer_result_set(ARB* arb, sbstrm* s, RsConnect*) {
  sbid* id = s->id;
  SbCache& c = s->cache;
  c.kept = 0;
  cleanupSegments(&c);
  const size_t nlen = std::strlen(id->tbl_nam) + 1;
  c.tbl_nam = static_cast<char*>(sb_zalloc(sb_gbl_pool(), nlen));
  std::memcpy(c.tbl_nam, id->tbl_nam, nlen);
  c.rs_no = od_mod.cache_rs_no++;
  c.nseg = 0;
  c.cur = -1;
  c.count = 0;
  c.pos = 0;
  // Every record of the result set is written with this one length.
  const uint32_t len = std::min<uint32_t>(arb->arb_rlen, id->rec_len);
  uint64_t size = 0;
  uint8_t* buf = sb_fast_buf(id, s);
  while (fetchNextRow(arb, s)) {
    if (!sb_to_dd_rec(id, buf, sb_fld_list(arb), &arb->arb_stat)) {
      // The status is saved across the cleanup so the caller sees the conversion's own error.
      const uint32_t st = arb->arb_stat;
      cleanupSegments(&c);
      arb->arb_stat = st;
      return 0;
    }
    // With a limit of 1000 and 96-byte records, ten records fill a segment exactly and the
    // eleventh opens the next. The first record always opens one, whatever its size; an empty
    // result creates none.
    if (c.fp == nullptr || size + len + kLenWord > od_mod.cache_seg_limit) {
      close_segment(&c);
      c.fp = open_segment(c, c.nseg, true);
      if (c.fp == nullptr) return cache_fail(arb, &c, "Unable to create cache segment", errno);
      c.cur = int32_t(c.nseg++);
      size = 0;
    }
    uint8_t word[kLenWord];
    put_le32(word, len);
    if (std::fwrite(word, 1, kLenWord, c.fp) != size_t(kLenWord) || std::fwrite(buf, 1, len, c.fp) != len)
      return cache_fail(arb, &c, "Unable to write to cache segment", errno);
    size += kLenWord + len;
    ++c.count;
  }
  // The fetch loop also ends on errors; only FI_EOF means the result is complete, and a partial
  // one is discarded.
  if (arb->arb_stat != FI_EOF) {
    const uint32_t st = arb->arb_stat;
    cleanupSegments(&c);
    arb->arb_stat = st;
    return 0;
  }
  // The query's statement goes; the stream takes a fresh one.
  free_stream_statement(s);
  if (!check_connect(&s->connect, id, arb)) return 0;
  // A single segment is still open for reading and writing, so it is rewound instead of reopened.
  // The flush reports write errors before the first read.
  if (c.nseg == 1) {
    if (std::fflush(c.fp) != 0) return cache_fail(arb, &c, "Unable to write to cache segment", errno);
    std::rewind(c.fp);
    c.cur = 0;
  } else if (c.nseg > 1) {
    if (std::fflush(c.fp) != 0) return cache_fail(arb, &c, "Unable to write to cache segment", errno);
    close_segment(&c);
    c.fp = open_segment(c, 0, false);
    if (c.fp == nullptr) return cache_fail(arb, &c, "Cannot open result set cache segment", errno);
    c.cur = 0;
  }
  alog_log(od_mod.log, SB_LOG_TRACE, "%p - result set %u of %s buffered: %u records in %u segments\n",
           static_cast<void*>(s), unsigned(c.rs_no), c.tbl_nam, unsigned(c.count), unsigned(c.nseg));
  // From here count means records delivered, no longer records written.
  c.count = 0;
  c.pos = 0;
  arb->arb_stat = 0;
  return 1;
}

int readnextFromCache(ARB* arb, sbstrm* s) {
  SbCache& c = s->cache;
  for (;;) {
    if (c.fp == nullptr) {
      // The next segment that opens; after the last the cache is done.
      const uint32_t next = uint32_t(c.cur + 1);
      // cur is -1 before the first segment, so reading starts at 0; with no segments this is the
      // end at once. Reaching the end also deletes the segments unless they are kept.
      if (next >= c.nseg) {
        cleanupSegments(&c);
        arb->arb_stat = FI_EOF;
        return 0;
      }
      // cur moves before the open, so a segment that fails to open is passed over on the next turn
      // instead of being tried forever.
      c.cur = int32_t(next);
      c.pos = 0;
      c.fp = open_segment(c, next, false);
      continue;
    }
    // Taken before read_record advances pos, as the record id needs the record's start.
    const uint64_t at = c.pos;
    const int r = read_record(arb, s, false);
    if (r < 0) return 0;
    if (r == 0) {
      close_segment(&c);
      c.pos = 0;
      continue;
    }
    deliver_cached(arb, s, at);
    return 1;
  }
}

// Reads one record by its id. It moves cur and pos, so a following readnextFromCache continues
// behind this record.
int readFromCache(ARB* arb, sbstrm* s) {
  SbCache& c = s->cache;
  const uint8_t* rid = arb->arb_rec_id_area;
  if (rid == nullptr || arb->arb_rid_len < uint32_t(kRidHead + 8) || rid_kind(rid) != RID_CACHE)
    return cache_fail(arb, nullptr, "Cannot open result set cache segment: not a record id of the cache");
  const uint32_t seg = get_le32(rid + kRidHead), off = get_le32(rid + kRidHead + 4);
  if (!has_result_cache(s) || seg >= c.nseg)
    return cache_fail(arb, nullptr, "Cannot open result set cache segment: no such segment");
  if (c.fp == nullptr || c.cur != int32_t(seg)) {
    close_segment(&c);
    c.fp = open_segment(c, seg, false);
    if (c.fp == nullptr) return cache_fail(arb, &c, "Cannot open result set cache segment", errno);
    c.cur = int32_t(seg);
  }
  std::fflush(c.fp);
  struct stat st {};
  // fseek accepts positions past the end, hence the size check: in a 208-byte segment, offset 204
  // still has room for a length word and 205 does not.
  if (::fstat(::fileno(c.fp), &st) != 0 || uint64_t(off) + kLenWord > uint64_t(st.st_size) ||
      std::fseek(c.fp, long(off), SEEK_SET) != 0)
    return cache_fail(arb, &c, "Incomplete record within cache segment");
  c.pos = off;
  if (read_record(arb, s, true) != 1) return 0;
  deliver_cached(arb, s, off);
  return 1;
}

void* get_result_cache(ARB*, STRM* strm, int kept) {
  auto* s = static_cast<sbstrm*>(strm->strm_fms_path);
  if (s == nullptr || !has_result_cache(s) || s->cache.nseg == 0) return nullptr;
  auto* copy = static_cast<SbCache*>(sb_zalloc(mm_scope_pool(), sizeof(SbCache)));
  *copy = s->cache;
  const size_t nlen = std::strlen(s->cache.tbl_nam) + 1;
  copy->tbl_nam = static_cast<char*>(sb_zalloc(mm_scope_pool(), nlen));
  std::memcpy(copy->tbl_nam, s->cache.tbl_nam, nlen);
  // The open file stays with this stream alone; the receiver opens its own.
  copy->fp = nullptr;
  // Set after the copy was taken, so the copy keeps the earlier value. If that was 0, the
  // receiver's cleanup deletes the files and this stream's does not.
  s->cache.kept = uint8_t(kept != 0);
  return copy;
}

int set_result_cache(ARB*, STRM* strm, void* desc) {
  auto* s = static_cast<sbstrm*>(strm->strm_fms_path);
  if (s == nullptr) return 0;
  if (desc == nullptr) return 1;
  const auto* given = static_cast<const SbCache*>(desc);
  // Must precede the assignment, which would overwrite the old cache's name and open file.
  cleanupSegments(&s->cache);
  s->cache = *given;
  const size_t nlen = std::strlen(given->tbl_nam) + 1;
  // A copy of its own, because cleanupSegments later frees the name.
  s->cache.tbl_nam = static_cast<char*>(sb_zalloc(sb_gbl_pool(), nlen));
  std::memcpy(s->cache.tbl_nam, given->tbl_nam, nlen);
  s->cache.fp = nullptr;
  // Reading starts at the first segment, wherever the giving stream stood.
  s->cache.cur = -1;
  s->cache.pos = 0;
  s->cache.count = 0;
  return 1;
}
