// Recover utility (recover.h).
//
// The old file is walked from offset 512 to its real end (its length, not
// the header's end of file). A record is taken when its header, data and
// trailer are all there and the trailer repeats the header's length; after
// damaged bytes the walk steps one byte at a time to the next place where
// such a record starts, and the bytes skipped are hex-dumped, each dump one
// file error. Active records are renumbered from 0 into the new file;
// deleted records go to the deleted-records file when one is named;
// free-space blocks and reserved records are dropped, so the new file has
// no free space and its ".key" file must be built anew. When the old
// ".key" file opens, an active record whose key there names another active
// record (the place a killed rewrite moved it from) is an older version:
// it goes with the deleted records, so each record is copied once.
//
// Both builds run the same template; the 64-bit one also reads the earlier
// 64-bit record layout (header flag 0x08) and writes the current one.
#include "foundation/codes.h"
#include "nativefs/internal/recover.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/services.h"
#include "nativefs/internal/brf.h"
#include "nativefs/internal/brfanal.h"

namespace {

constexpr uint32_t kLvError = 1, kLvWarn = 2, kLvInfo = 4;
using ll = long long;

const char* const kHelp[] = {
    "usage: kivo -recover [ -c ] old_file new_file [ del-rec_file ]\n",
    "Version 4.2\n",
    "\n",
    "  -c    Create the new_file as an KIVO consecutive file\n",
    "\n",
    "This utility will read an indexed KIVO data file (.dat) and copy the  \n",
    "good/active records to the output file.  Any corrupt data will be     \n",
    "hex-dumped to the screen.  Deleted Records will be discarded unless a \n",
    "third filename is given on the command line.  In this case, the       \n",
    "deleted records will be copied to the given file.  This file is an    \n",
    "KIVO consecutive file.  To access it, you must design transfer your   \n",
    "data dictionary, remove the indices, and change the file type to      \n",
    "consecutive.  This is needed since the deleted records could contain  \n",
    "duplicate key values.  Overhead blocks are also removed.  These blocks\n",
    "are used to track deleted record space within the file for reuse.     \n",
    "Since the new file has no deleted record space, it no longer needs    \n",
    "these blocks\n",
    "\n",
    "*** IMPORTANT ***\n",
    "Any file that you recover, must have a new (.key) file built.  The \n",
    "(.key) file contains pointers to all of the data records in the  \n",
    "(.dat) file.  So, by recovering the file, you have invalidated the\n",
    " old (.key) file.\n",
};

void show_help(AlogChannel* ch) {
  for (const char* line : kHelp) alog_log(ch, kLvError, "%s", line);
}

// Earlier 64-bit record header (16 bytes): flags, age, u16 length, u64
// link at 4, u32 record number at 12.
constexpr int kOldRhLink = 4, kOldRhNumber = 12;

// Sequential writer of a new file through the descriptor cache.
template <class A>
struct OutFile {
  int slot = -1;
  uint64_t length = 0;  // bytes written so far
  std::string buf;
  bool failed = false;

  void put(const void* p, size_t n) {
    buf.append(static_cast<const char*>(p), n);
    length += n;
    if (buf.size() >= (1u << 16)) flush();
  }
  void flush() {
    size_t done = 0;
    uint64_t at = length - buf.size();
    while (done < buf.size() && !failed) {
      if (FdCache<A>::seek(slot, int64_t(at + done), SEEK_SET) < 0) failed = true;
      ssize_t n = failed ? -1 : FdCache<A>::write(slot, buf.data() + done, buf.size() - done);
      if (n <= 0) failed = true;
      else done += size_t(n);
    }
    buf.clear();
  }
  void write_at0(const uint8_t* p, size_t n) {
    flush();
    if (FdCache<A>::seek(slot, 0, SEEK_SET) != 0 || FdCache<A>::write(slot, p, n) != ssize_t(n)) failed = true;
  }
};

template <class A>
class Recovery {
 public:
  using L = DatLayout<A>;

  Recovery(AlogChannel* ch) : ch_(ch) {}

  int run(const char* new_name, const char* old_name, const char* del_name, bool consec);

 private:
  // Reads up to n bytes at off through a window of the old file; the count.
  size_t read_old(uint64_t off, void* dst, size_t n) {
    uint8_t* out = static_cast<uint8_t*>(dst);
    size_t got = 0;
    while (got < n) {
      uint64_t at = off + got;
      if (at >= win_off_ && at < win_off_ + win_len_) {
        size_t k = std::min<uint64_t>(n - got, win_off_ + win_len_ - at);
        std::memcpy(out + got, win_.data() + (at - win_off_), k);
        got += k;
        continue;
      }
      win_.resize(1u << 16);
      win_off_ = at;
      win_len_ = 0;
      if (FdCache<A>::seek(old_, int64_t(at), SEEK_SET) != int64_t(at)) break;
      ssize_t r = FdCache<A>::read(old_, win_.data(), win_.size());
      if (r <= 0) break;
      win_len_ = size_t(r);
    }
    return got;
  }

  bool read_rechdr(uint64_t at, BrfRecHdr* r) {
    uint8_t b[L::kRecHdr];
    if (read_old(at, b, hsize_) != hsize_) return false;
    // Only the 64-bit build reads the earlier 16-byte header.
    if constexpr (A::kBits == 64) {
      static_assert(L::kRecHdr >= kOldRhNumber + 4);
      if (old_fmt_) {
        r->flags = b[0];
        r->age = b[1];
        r->len = get_le16(b + 2);
        r->link = get_le64(b + kOldRhLink);
        r->number = get_le32(b + kOldRhNumber);
        return true;
      }
    }
    *r = brf_decode_rechdr<A>(b);
    return true;
  }

  bool plausible(uint64_t a) {
    BrfRecHdr r;
    if (!read_rechdr(a, &r)) return false;
    if (r.flags & ~(kRecDeleted | kRecReserved)) return false;
    if (r.len == 0) return false;
    if (a + hsize_ + r.len + kBrfTrailer > real_end_) return false;
    if (reclen_ && !(r.flags & kRecReserved) && r.len != reclen_) return false;
    uint8_t t[kBrfTrailer];
    return read_old(a + hsize_ + r.len, t, sizeof t) == sizeof t && get_le32(t) == r.len;
  }

  // The next place after p where a plausible record starts, 0 when none.
  uint64_t find_good_data(uint64_t p) {
    for (uint64_t a = p + 1; real_end_ > a && real_end_ - a > hsize_ + kBrfTrailer; ++a)
      if (plausible(a)) return a;
    return 0;
  }

  // The next plausible record after p, hex-dumping what lies between;
  // 0 when none is left (everything from p is dumped).
  uint64_t search_for_good_data(uint64_t p) {
    uint64_t a = find_good_data(p);
    hex_dump(p, a ? a - 1 : real_end_ - 1);
    return a;
  }

  void hex_dump(uint64_t from, uint64_t to) {
    ++errors_;
    uint64_t count = to >= from ? to - from + 1 : 0;
    alog_log(ch_, kLvError, "\n*** %lld Bytes starting at offset %lld not written to new file ***\n", ll(count),
             ll(from));
    std::vector<uint8_t> b(16);
    for (uint64_t line = 0; line < count; line += 16) {
      size_t n = size_t(std::min<uint64_t>(16, count - line));
      n = read_old(from + line, b.data(), n);
      std::string s;
      char cell[16];
      std::snprintf(cell, sizeof cell, "%-8.8llX: ", ll(line));
      s += cell;
      std::string chars;
      for (size_t j = 0; j < 16; ++j) {
        if (j < n) {
          std::snprintf(cell, sizeof cell, "%-2.2X ", b[j]);
          s += cell;
          chars += (b[j] >= 32 && b[j] <= 126) ? char(b[j]) : '~';
        } else {
          s += ".. ";
          chars += '~';
        }
      }
      alog_log(ch_, kLvError, "%s|%-16.16s|\n", s.c_str(), chars.c_str());
    }
  }

  // Reads the record at pos_ into hdr_ and data_; false ends the walk.
  bool get_next_record() {
    uint64_t p = pos_;
    if (p + hsize_ > real_end_) {
      alog_log(ch_, kLvError, "\n*** Incomplete Record Header at end of file! ***");
      hex_dump(p, real_end_ - 1);
      return false;
    }
    if (!read_rechdr(p, &hdr_)) {
      alog_log(ch_, kLvError, "\n*** Bad read on record header! Recovery Aborting! ***");
      hex_dump(p, p + hsize_ - 1);
      return false;
    }
    for (;;) {
      // A record holds at least one byte (a run of zero bytes is not a
      // string of empty records) and no flag but deleted and reserved.
      if ((reclen_ && !(hdr_.flags & kRecReserved) && hdr_.len != reclen_) || hdr_.len == 0 ||
          (hdr_.flags & ~(kRecDeleted | kRecReserved))) {
        alog_log(ch_, kLvWarn, "\n*** Wrong Length in Record Header! ***\n");
        alog_log(ch_, kLvWarn, "    Offset = %lld, Header Len = %d\n", ll(p), hdr_.len);
        p = search_for_good_data(p);
        if (p == 0) return false;
        read_rechdr(p, &hdr_);
        continue;
      }
      if (p + hsize_ + hdr_.len + kBrfTrailer > real_end_) {
        // A damaged length can reach past the end while good records
        // follow: those are looked for before the walk gives up.
        if (uint64_t a = find_good_data(p)) {
          hex_dump(p, a - 1);
          p = a;
          read_rechdr(p, &hdr_);
          continue;
        }
        alog_log(ch_, kLvError, p + hsize_ + hdr_.len > real_end_ ? "\n*** Incomplete Data Record at end of file! ***"
                                                                 : "\n*** Incomplete Record Trailer at end of file! ***");
        hex_dump(p, real_end_ - 1);
        return false;
      }
      uint8_t t[kBrfTrailer];
      if (read_old(p + hsize_ + hdr_.len, t, sizeof t) != sizeof t) {
        alog_log(ch_, kLvError, "\n*** Bad read on record trailer! ***");
        hex_dump(p, real_end_ - 1);
        return false;
      }
      if (get_le32(t) == hdr_.len) break;
      alog_log(ch_, kLvWarn,
               "\n*** Corrupt Data, record length in header does not match record length in trailer! ***\n");
      alog_log(ch_, kLvWarn, "    Offset = %lld, Header Len = %d, Trailer Len = %d\n", ll(p), hdr_.len,
               int(get_le32(t)));
      p = search_for_good_data(p);
      if (p == 0) return false;
      read_rechdr(p, &hdr_);
    }
    data_.resize(hdr_.len);
    if (read_old(p + hsize_, data_.data(), hdr_.len) != hdr_.len) {
      alog_log(ch_, kLvError, "\n*** Bad Read on Data Block! ***");
      alog_log(ch_, kLvError, "    Offset = %lld, Len = %d\n", ll(p), hdr_.len);
      pos_ = p;
      return false;
    }
    pos_ = p + hsize_ + hdr_.len + kBrfTrailer;
    return true;
  }

  void put_record(OutFile<A>& out, uint32_t number, bool wrapped) {
    if (wrapped) {
      BrfRecHdr r;
      r.len = hdr_.len;
      r.number = number;
      uint8_t b[L::kRecHdr];
      brf_encode_rechdr<A>(r, b);
      out.put(b, sizeof b);
    }
    out.put(data_.data(), data_.size());
    if (wrapped) {
      uint8_t t[kBrfTrailer];
      put_le32(t, hdr_.len);
      out.put(t, sizeof t);
    }
  }

  // The old file's own index, opened when it can be: a record whose key
  // 0 names another active record is a version a rewrite moved away from
  // and was killed before it freed; only the version the key names is
  // copied.
  void open_index(const char* old_name) {
    std::string base = old_name;
    if (old_fmt_ || base.size() <= 4 || base.compare(base.size() - 4, 4, ".dat") != 0) return;
    base.resize(base.size() - 4);
    uint16_t st = 0;
    ndx_file_ = brfopen<A>(&st, base.c_str(), 0, 0, false, nullptr, nullptr, 0);
    if (ndx_file_ != nullptr && ndx_file_->index != nullptr && ndx_file_->index->hdr[A::kHdrKeyCount] != 0)
      ndx_ = brfaccess<A>(&st, ndx_file_, 0, false);
    if (ndx_ == nullptr) close_index();
  }
  void close_index() {
    if (ndx_ != nullptr) brfdeaccess(ndx_);
    if (ndx_file_ != nullptr) brfclose(ndx_file_);
    ndx_ = nullptr;
    ndx_file_ = nullptr;
  }
  // True when the record just read (at `at`) is not the one its key names
  // while the key names another active record.
  bool superseded(uint64_t at) {
    if (ndx_ == nullptr) return false;
    // Key segments past the end of a short record read as zero bytes.
    key_src_.assign(std::max<size_t>(data_.size(), kBrfMaxRecord + 1), 0);
    std::memcpy(key_src_.data(), data_.data(), data_.size());
    found_.resize(kBrfMaxRecord + 1);
    size_t len = 0;
    uint16_t st = brfseek(ndx_, kSeekEqual, key_src_.data(), size_t(kWholeKey), found_.data(), found_.size(), &len);
    if (st != kNtvOk || uint64_t(ndx_->last_addr) == at) return false;
    // Only an active record the key names stands for this one (a moved
    // record still reserved may be unfinished).
    BrfRecHdr named;
    return read_rechdr(uint64_t(ndx_->last_addr), &named) && (named.flags & (kRecDeleted | kRecReserved)) == 0;
  }

  AlogChannel* ch_;
  BrfOpen<A>* ndx_file_ = nullptr;
  Brf<A>* ndx_ = nullptr;
  std::vector<uint8_t> key_src_, found_;
  int old_ = -1;
  uint64_t real_end_ = 0;
  uint32_t hsize_ = L::kRecHdr;
  bool old_fmt_ = false;
  uint32_t reclen_ = 0;
  uint64_t pos_ = kBrfHdrSize;
  BrfRecHdr hdr_;
  std::vector<uint8_t> data_;
  int errors_ = 0;
  std::vector<uint8_t> win_;
  uint64_t win_off_ = 0;
  size_t win_len_ = 0;
};

bool same_file(const char* a, const char* b) {
  struct stat sa, sb;
  return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

template <class A>
int Recovery<A>::run(const char* new_name, const char* old_name, const char* del_name, bool consec) {
  if (!new_name || !*new_name || !old_name || !*old_name) {
    show_help(ch_);
    return kRuHelp;
  }
  if (del_name && !*del_name) del_name = nullptr;
  // Output files are created exclusively: an existing file, the input
  // above all, is never written over.
  for (const char* out : {new_name, del_name}) {
    if (out && (same_file(out, old_name) || std::strcmp(out, old_name) == 0)) {
      alog_log(ch_, kLvError, "Unable to open output file (%s): it is the input file\n", out);
      return kRuOpenFailed;
    }
  }
  old_ = FdCache<A>::open(old_name, 1, O_RDONLY, 0);
  if (old_ < 0) {
    alog_log(ch_, kLvError, "Unable to open input file (%s): %s\n", old_name, std::strerror(errno));
    return kRuOpenFailed;
  }
  OutFile<A> out, del;
  out.slot = FdCache<A>::open(new_name, 1, O_RDWR | O_CREAT | O_EXCL, 0666);
  if (out.slot < 0) {
    alog_log(ch_, kLvError, "Unable to open output file (%s): %s\n", new_name, std::strerror(errno));
    FdCache<A>::close(old_);
    return kRuOpenFailed;
  }
  // What went wrong before anything was copied leaves no new file behind.
  auto give_up = [&](int rc) {
    FdCache<A>::close(old_);
    FdCache<A>::close(out.slot);
    std::remove(new_name);
    if (del.slot >= 0) {
      FdCache<A>::close(del.slot);
      std::remove(del_name);
    }
    return rc;
  };
  if (del_name) {
    del.slot = FdCache<A>::open(del_name, 1, O_RDWR | O_CREAT | O_EXCL, 0666);
    if (del.slot < 0) {
      alog_log(ch_, kLvError, "Unable to open deleted records file (%s): %s\n", del_name, std::strerror(errno));
      return give_up(kRuDelOpenFailed);
    }
  }
  struct stat sb;
  real_end_ = FdCache<A>::fstat(old_, &sb) == 0 ? uint64_t(sb.st_size) : 0;
  uint8_t hdr[kBrfHdrSize] = {};
  size_t got = read_old(0, hdr, L::kHdrImage);
  if (got != size_t(L::kHdrImage)) {
    alog_log(ch_, kLvError, "Bad File Header - expected %d bytes, only found %d\n", L::kHdrImage, int(got));
    return give_up(kRuShortHeader);
  }
  BrfHeader h = brf_decode_hdr<A>(hdr);
  uint16_t flags = get_le16(hdr + L::kHdrFlags);
  if (A::kBits == 64 && (flags & kBrfOld64)) {
    old_fmt_ = true;
    flags = uint16_t((flags & ~kBrfOld64) | kBrfBigFile);
    put_le16(hdr + L::kHdrFlags, flags);
  }
  reclen_ = (h.flags & kBrfFixedLength) ? h.reclen : 0;
  alog_log(ch_, kLvInfo, "KIVO Recover Utility:\n");
  alog_log(ch_, kLvInfo, "              Input Filename = %s\n", old_name);
  alog_log(ch_, kLvInfo, "             Output Filename = %s\n", new_name);
  if (del_name) alog_log(ch_, kLvInfo, "    Deleted Records Filename = %s\n", del_name);
  alog_log(ch_, kLvInfo, "\n");
  alog_log(ch_, kLvInfo, "File Header Information:\n");
  alog_log(ch_, kLvInfo, "           File Organization = %d ", h.flags);
  if (h.flags & kBrfFixedLength) {
    alog_log(ch_, kLvInfo, "( Fixed Length Records )\n");
    alog_log(ch_, kLvInfo, "               Record Length = %d\n", int(h.reclen));
  } else {
    alog_log(ch_, kLvInfo, "( Variable Length Records )\n");
    alog_log(ch_, kLvInfo, "               Record Length = (var)\n");
  }
  if (old_fmt_)
    alog_log(ch_, kLvInfo, "            File offset size = 64 bits - old format\n");
  else if (h.flags & kBrfBigFile)
    alog_log(ch_, kLvInfo, "            File offset size = 64 bits\n");
  else
    alog_log(ch_, kLvInfo, "            File offset size = 32 bits\n");
  alog_log(ch_, kLvInfo, "              UnixIO Version = %d\n", h.version);
  alog_log(ch_, kLvInfo, "   Freelist Starting Address = %lld\n", ll(h.free_head));
  alog_log(ch_, kLvInfo, "         End of File Address = %lld\n", ll(h.eof));
  if (flags & ~(kBrfFixedLength | kBrfInitialised | kBrfBigFile)) {
    alog_log(ch_, kLvError, "ERROR!!  Corrupted file header flags(0x%x)\n", h.flags);
    return give_up(kRuBadHeader);
  }
  if (h.version != kBrfVersion) {
    alog_log(ch_, kLvError, "ERROR!!  Wrong File Manager Version - expected %d, found %d!\n", kBrfVersion, h.version);
    return give_up(kRuBadHeader);
  }
  if (reclen_ > kBrfMaxRecord || (reclen_ == 0 && (h.flags & kBrfFixedLength))) {
    alog_log(ch_, kLvError, "ERROR!!  Corrupted record length (%u) of a fixed-length file\n", h.reclen);
    return give_up(kRuBadHeader);
  }
  if (h.reclen != reclen_) {
    // The new file's header takes the length its records have.
    alog_log(ch_, kLvError, "ERROR!!  Record length (%u) in the header of a variable-length file\n", h.reclen);
    put_le32(hdr + L::kHdrRecLen, reclen_);
    ++errors_;
  }
  if (h.eof != real_end_) {
    alog_log(ch_, kLvWarn, "\n");
    alog_log(ch_, kLvWarn, "*** WARNING *** The actual EOF does not match that stored in file header!\n");
    alog_log(ch_, kLvWarn, "                  (File Header EOF is %lld)\n", ll(h.eof));
    alog_log(ch_, kLvWarn, "                  (Actual EOF is at %lld)\n", ll(real_end_));
  }
  read_old(L::kHdrImage, hdr + L::kHdrImage, kBrfHdrSize - L::kHdrImage);
  A::put(hdr + L::kHdrFreeHead, 0);
  // The new file is nobody's to change yet.
  put_le32(hdr + L::kHdrWriters, 0);
  if (!consec) out.put(hdr, kBrfHdrSize);
  const bool del_wrapped = del_name && reclen_ == 0;
  if (del_wrapped) del.put(hdr, kBrfHdrSize);

  int64_t active = 0, deleted = 0, overhead = 0, superseded_count = 0;
  open_index(old_name);
  pos_ = kBrfHdrSize;
  bool walk = true;
  if ((flags & kBrfBigFile) && pos_ + hsize_ + kBrfTrailer < real_end_) {
    BrfRecHdr first;
    uint8_t t[kBrfTrailer];
    if (!read_rechdr(pos_, &first) || read_old(pos_ + hsize_ + first.len, t, sizeof t) != sizeof t) {
      alog_log(ch_, kLvError, "\n*** Bad read on record trailer! ***");
      hex_dump(pos_, real_end_ - 1);
      walk = false;
    }
  }
  while (walk && pos_ < real_end_ && get_next_record()) {
    const uint64_t rec_at = pos_ - hsize_ - hdr_.len - kBrfTrailer;  // past any bytes skipped
    if ((hdr_.flags & (kRecDeleted | kRecReserved)) == 0 && superseded(rec_at)) {
      alog_log(ch_, kLvWarn, "\n*** Record at offset %lld is an older version of the record its key names ***\n",
               ll(rec_at));
      if (del_name) put_record(del, uint32_t(deleted), del_wrapped);
      ++superseded_count;
    } else if ((hdr_.flags & (kRecDeleted | kRecReserved)) == 0) {
      put_record(out, uint32_t(active), !consec);
      ++active;
    } else if (hdr_.flags == kRecDeleted) {
      if (del_name) put_record(del, uint32_t(deleted), del_wrapped);
      ++deleted;
    } else {
      ++overhead;
    }
  }
  close_index();
  FdCache<A>::close(old_);
  bool failed = false;
  if (del_name) {
    if (del_wrapped) {
      A::put(hdr + L::kHdrEof, typename A::addr_t(del.length));
      del.write_at0(hdr, L::kHdrImage);
    }
    del.flush();
    failed |= del.failed;
    if (FdCache<A>::close(del.slot) != 0) failed = true;
  }
  A::put(hdr + L::kHdrEof, typename A::addr_t(out.length));
  if (!consec)
    out.write_at0(hdr, L::kHdrImage);
  else
    out.flush();
  failed |= out.failed;
  if (FdCache<A>::close(out.slot) != 0) failed = true;
  if (failed) {
    // A copy that did not reach the disk is damage like any other.
    alog_log(ch_, kLvError, "\n*** Writing the new files failed: %s ***\n", std::strerror(errno));
    ++errors_;
  }
  alog_log(ch_, kLvInfo, "\n");
  alog_log(ch_, kLvInfo, "Recover Completion Information:\n");
  alog_log(ch_, kLvInfo, "      Active Records Copied  = %lld\n", ll(active));
  if (del_name)
    alog_log(ch_, kLvInfo, "     Deleted Records Copied  = %lld\n", ll(deleted));
  else
    alog_log(ch_, kLvInfo, "     Deleted Records Removed = %lld\n", ll(deleted));
  alog_log(ch_, kLvInfo, "    Overhead Records Removed = %lld\n", ll(overhead));
  if (superseded_count != 0)
    alog_log(ch_, kLvInfo, "   Older Versions %s = %lld\n", del_name ? "Copied " : "Removed", ll(superseded_count));
  alog_log(ch_, kLvInfo, "           File Errors Found = %d\n", errors_);
  alog_log(ch_, kLvInfo, "       New Eof Seek Location = %lld\n", ll(out.length));
  alog_log(ch_, kLvInfo, "  Space Allocation Reduction = %lld bytes\n", ll(real_end_) - ll(out.length));
  alog_log(ch_, kLvInfo, "\n");
  alog_log(ch_, kLvInfo, "*** You MUST create a new '.key' file that matches your new '.dat' file!\n");
  // How: the open never rebuilds the index of an application's file, so
  // the records go through a consecutive file into the file created anew.
  if (consec) {
    alog_log(ch_, kLvInfo,
             "    How: the new file is a consecutive file, which needs no '.key' file.\n"
             "    Describe it in the application's dictionary as a consecutive file\n"
             "    with the old file's fields, then run a process that creates the old\n"
             "    file anew (CREATE), reads every record of the new one and writes it\n"
             "    to the old file (WRITE): the writes build its '.key' file.\n"
             "    README.md, \"A damaged index\", shows the steps.\n");
  } else {
    alog_log(ch_, kLvInfo,
             "    How: recover again with -c (kivo -r -c old_file new_file): the new\n"
             "    file is then a consecutive file, which needs no '.key' file, and a\n"
             "    process copies its records into the old file created anew, whose\n"
             "    writes build the '.key' file. README.md, \"A damaged index\", shows\n"
             "    the steps.\n");
  }
  return std::min(errors_, 255);
}

// Copies a text argument of its declared length, without trailing blanks.
std::string arg_text(const char* p, uint32_t size) {
  std::string s = p ? std::string(p, size) : std::string();
  size_t end = s.find('\0');
  if (end != std::string::npos) s.resize(end);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

int recover_either(AlogChannel* ch, const char* new_name, const char* old_name, const char* del_name, bool consec) {
  return isBigFile(old_name) ? recover64(ch, new_name, old_name, del_name, consec)
                             : recover(ch, new_name, old_name, del_name, consec);
}

}  // namespace

int recover(AlogChannel* ch, const char* new_name, const char* old_name, const char* del_name, bool consecutive) {
  return Recovery<Addr32>(ch).run(new_name, old_name, del_name, consecutive);
}

int recover64(AlogChannel* ch, const char* new_name, const char* old_name, const char* del_name, bool consecutive) {
  return Recovery<Addr64>(ch).run(new_name, old_name, del_name, consecutive);
}

int ru_recover_cmd(int argc, char** argv) {
  ::setenv("KIVO_RECOVER_LOG", "-", 1);
  AlogChannel* ch = alog_init("KIVO_RECOVER_LOG", "KIVO_RECOVER_CODE", 7);
  bool consec = false;
  const char* names[3] = {nullptr, nullptr, nullptr};
  int n = 0;
  // Every argument but the program and the recover switch, wherever the
  // switch stands (the session start-up finds it anywhere).
  bool switch_seen = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (!switch_seen && (a[0] == '-' || a[0] == '/') && (a[1] == 'r' || a[1] == 'R')) {
      switch_seen = true;
      continue;
    }
    if (a[0] == '-') {
      if (a[1] == 'c' || a[1] == 'C') consec = true;
    } else if (n < 3) {
      names[n++] = a;
    }
  }
  int rc;
  if (n < 2) {
    show_help(ch);
    rc = kRuHelp;
  } else {
    rc = recover_either(ch, names[1], names[0], names[2], consec);
  }
  std::fflush(stdout);
  alog_close(ch);
  return rc;
}

int ru_recover_api(uint32_t log_arb, const char* new_name, const char* old_name, const char* del_name,
                   const char* flag) {
  // Argument 0 is the log handle; the three names follow with their sizes.
  uint32_t sizes[4] = {0, 0, 0, 0};
  IiArgEntry* e = ii_get_first_arg();
  for (int i = 0; i < 5 && e; ++i, e = ii_get_next_arg(e))
    if (i >= 1) sizes[i - 1] = e->size;
  std::string nn = arg_text(new_name, sizes[0]);
  std::string on = arg_text(old_name, sizes[1]);
  std::string dn = arg_text(del_name, sizes[2]);
  AlogChannel* ch = alog_init_arb(log_arb, 7);
  int rc = recover_either(ch, nn.c_str(), on.c_str(), dn.empty() ? nullptr : dn.c_str(),
                          flag && sizes[3] > 0 && flag[0] == '1');
  alog_close(ch);
  return rc;
}
