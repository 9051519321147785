// File analyser (brfanal.h): checks and explores one native file pair.
//
// The data file is walked record by record from its header to the header's
// end of file; the index is walked page by page from each key's root. The
// layouts are those of docs/formats/data-file.md and key-file.md, read
// through DatLayout<A> and the address traits: nothing here writes a file.
//
// Invariants of the walks: every address is checked against its file's
// length before it is read; a page or free-space block met twice, a free
// chain member met twice, or a page with more entries than fit in it is
// damage; so every walk ends after at most as many steps as the file has
// pages or records.
#include "nativefs/internal/brfanal.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "filemgr/descriptors.h"
#include "filemgr/structure.h"
#include "foundation/foundation.h"
#include "nativefs/internal/brf.h"
#include "nativefs/internal/btlock.h"
#include "nativefs/internal/ntvstruct.h"
#include "nativefs/unixio.h"

namespace {

using ull = unsigned long long;

// The command table, in the order the parser tries it.
struct Verb {
  // Matched as a prefix of the typed line after it has been put in upper case, so "COUNT RECORDS"
  // also runs COUNT REC.
  const char* name;
  // True when the text after the name is read as a number or as ALL.
  bool arg;
  int code;
};
// The first row whose name starts the line wins, so a name that is the beginning of another hides
// the later row. VERIFY FREELIST is taken by the VERIFY FREE row before it, which does no harm
// because both carry code 6.
constexpr Verb parse_tbl[] = {
    {"DUMP HEADER", false, 0},   {"DUMP KEY", true, 1},       {"DUMP INDEX @", true, 2},
    {"DUMP REC #", true, 3},     {"DUMP REC @", true, 4},     {"DUMP FREE", false, 5},
    {"VERIFY FREE", false, 6},   {"VERIFY FREELIST", false, 6}, {"SET KEY #", true, 7},
    {"VERIFY KEY #", true, 8},   {"FIND POINTERS", false, 9}, {"HELP", false, 10},
    {"EXIT", false, 11},         {"QUIT", false, 11},         {"AGAIN", false, 12},
    {"NEXT", false, 13},         {"COUNT REC", false, 14},    {"SET PAGE LEN", true, 15},
    {"SET BUF SIZE", true, 21},  {";", false, 12},            {".", false, 13},
    {"DUMP PAGE @", true, 16},   {"SET FILE DATA", false, 17}, {"SET FILE INDEX", false, 18},
    {"LOCK BYTE @", true, 19},   {"UNLOCK BYTE @", true, 20}, {"CHECK REFS", false, 22},
};

// These values must stay equal to the literal codes in parse_tbl, since the parser hands the row's
// code straight to do_cmd().
enum Cmd {
  kDumpHeader = 0, kDumpKey = 1, kDumpIndex = 2, kDumpRecNo = 3, kDumpRecAt = 4, kDumpFree = 5,
  kVerifyFree = 6, kSetKey = 7, kVerifyKey = 8, kFindPointers = 9, kHelp = 10, kExit = 11,
  kAgain = 12, kNext = 13, kCountRec = 14, kSetPageLen = 15, kDumpPage = 16, kFileData = 17,
  kFileIndex = 18, kLockByte = 19, kUnlockByte = 20, kSetBufSize = 21, kCheckRefs = 22,
};

// Argument value for ALL. A typed -1 gives the same value.
constexpr int64_t kAll = -1;
constexpr uint16_t kMaxAnalysedRecord = 32767;  // longer records count as a bad length

// One entry of the CHECK REFS table.
struct Ref {
  // Seek address of the record header. Lookups are by binary search on it, so a table of Refs must
  // be in ascending order.
  uint64_t addr;
  // One mark per key: set when the key's tree names the record, or beforehand when the record is
  // left out of that key for its null values.
  uint8_t seen[kMaxKeys];
};

// Key descriptor as stored in the index header.
struct KeyDesc {
  // Address of the root page. 0 means the key has no pages, which counts as zero entries and not
  // as damage.
  uint64_t root = 0;
  int index = 0, nseg = 0, keylen = 0;
  BSeg seg[kMaxSegs];
};

// Holds one open file pair and the state of the command loop. verify() and CHECK REFS both join
// two walks: count_recs() lists the active records, then verify_key() marks those that each tree
// names, and all_referenced() reports what stayed unmarked.
template <class A>
class Analyser {
 public:
  using L = DatLayout<A>;

  // `nulls`: a handle on f whose keys of null values are set, or null.
  Analyser(BrfOpen<A>* f, std::FILE* out, bool actv, Brf<A>* nulls = nullptr)
      : f_(f), nulls_h_(nulls), out_(out), actv_(actv) {
    // Null when the file was opened without its index; the key checks are then skipped and the
    // index commands refuse to run.
    bo_ = f->index;
    dat_size_ = BrfIo<A>::size(f);
    if (bo_) {
      struct stat sb;
      // A failed stat leaves the size at 0, so read_page() refuses every page instead of reading
      // at an unchecked address.
      idx_size_ = FdCache<A>::fstat(bo_->fd, &sb) == 0 ? uint64_t(sb.st_size) : 0;
      // The page size comes from the file and sets both the page buffer and the limit on entries
      // in a page, so a value below 64 is replaced by the default.
      page_bytes_ = get_le16(bo_->hdr + A::kHdrPageSize);
      if (page_bytes_ < 64 || page_bytes_ > 65535) page_bytes_ = kKeyPageSize;
    }
  }

  // Verification (not interactive): 1 passed, 0 failed.
  // Besides the counts, every active record must be named by every key:
  // equal counts also come from a record a killed rewrite moved from, still
  // active, while the key names its new place.
  int verify(const std::string& name, int* count) {
    std::vector<Ref> refs;  // in address order, as the walk meets them
    // Must run before the keys are checked: it fills both refs and nulls_, and the expected count
    // of each key depends on nulls_.
    int64_t n = count_recs(bo_ ? &refs : nullptr);
    // Stored before the failure test, so a caller sees -1 when the record walk broke off.
    if (count) *count = int(n);
    if (n < 0) {
      std::fprintf(out_, "%s failed verification\n", name.c_str());
      return 0;
    }
    if (bo_) {
      for (int k = 0; k < key_count(); ++k) {
        int64_t t = verify_key(k, &refs);
        // With 10 active records, 2 of which hold the null values of key 1, the tree of key 1 must
        // have exactly 8 entries while a key without null values must have 10.
        const int64_t want = n - nulls_[k];
        if (t != want) {
          // A negative count means that verify_tree() has already printed the cause, so no count
          // message is added.
          if (t >= 0)
            std::fprintf(out_, "  Invalid key count on key %d (%lld for %lld records)\n", k, (long long)t,
                         (long long)want);
          std::fprintf(out_, "%s failed verification\n", name.c_str());
          return 0;
        }
      }
      if (!all_referenced(refs)) {
        std::fprintf(out_, "%s failed verification\n", name.c_str());
        return 0;
      }
    }
    if (!walk_free(false)) {
      std::fprintf(out_, "%s freelist verification \n", name.c_str());
      return 0;
    }
    return 1;
  }

  // The command loop; ends the process at EXIT, QUIT or the end of input.
  void run(BrfOpen<A>* f) {
    char line[1100];
    for (;;) {
      std::fputs("BRF> ", out_);
      std::fflush(out_);
      // Takes at most 1024 characters. The rest of a longer line stays in the input and is parsed
      // as the next command.
      if (!std::fgets(line, 1025, stdin)) break;
      std::string s = line;
      while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
      // The names in parse_tbl are in upper case and are compared exactly.
      for (char& c : s) c = char(std::toupper(uint8_t(c)));
      size_t p = s.find_first_not_of(' ');
      s = p == std::string::npos ? "" : s.substr(p);
      const Verb* v = nullptr;
      for (const Verb& row : parse_tbl)
        if (s.rfind(row.name, 0) == 0) {
          v = &row;
          break;
        }
      if (!v) {
        std::fputs("huh?\a\n", out_);
        continue;
      }
      int64_t arg = 0;
      if (v->arg) {
        std::string a = s.substr(std::strlen(v->name));
        size_t q = a.find_first_not_of(' ');
        a = q == std::string::npos ? "" : a.substr(q);
        // "DUMP REC @ 512" gives 512. Text that is not a number gives 0, as strtoll reports no
        // digits that way.
        arg = a.rfind("ALL", 0) == 0 ? kAll : std::strtoll(a.c_str(), nullptr, 10);
      }
      if (v->code == kExit) break;
      do_cmd(v->code, arg);
    }
    brfclose(f);
    std::fflush(out_);
    std::exit(0);
  }

  // COUNT REC: the number of active records, -1 when the walk fails.
  int64_t count_recs(std::vector<Ref>* refs = nullptr) {
    if (f_->hdr.reclen != 0 && !bo_) return f_->hdr.reclen ? dat_size_ / f_->hdr.reclen : 0;
    if (dat_size_ < int64_t(kBrfHdrSize)) {
      if (actv_) std::fputs("  Empty File\n", out_);
      return 0;
    }
    int64_t active = 0, deleted = 0;
    // The counts belong to one walk; without the reset a second COUNT REC would add to the first
    // and lower the expected size of each key twice.
    std::fill(std::begin(nulls_), std::end(nulls_), 0);
    // The walk is bounded by the end of file stored in the header, not by the length of the file,
    // so bytes beyond it are not taken for records.
    uint64_t end = f_->hdr.eof;
    std::vector<uint8_t> data;
    for (uint64_t a = kBrfHdrSize; a < end;) {
      BrfRecHdr r;
      std::string why;
      // The walk cannot go on after a failure, because the place of the next record is computed
      // from the length of this one.
      if (!read_record(a, &r, &data, &why, true)) {
        if (actv_) std::fprintf(out_, "%s", why.c_str());
        return -1;
      }
      // Only a flag value of 0 is active. A record whose flags are neither 0 nor exactly
      // kRecDeleted is stepped over and enters neither count.
      if (r.flags == 0) {
        ++active;
        // A record of a key's null values is not in that key's index.
        Ref ref{a, {}};
        for (int k = 0; bo_ && k < key_count(); ++k)
          if (null_for(k, data, r.len)) {
            // Two effects are needed here: the count lowers the number of entries expected in the
            // key's tree, and the mark keeps all_referenced() from reporting a record that is
            // rightly absent from it.
            ++nulls_[k];
            ref.seen[k] = 1;
          }
        // The address only grows during the walk, so refs comes out sorted as the search in
        // verify_tree() needs.
        if (refs) refs->push_back(ref);
      } else if (r.flags == kRecDeleted) {
        ++deleted;
      }
      a += brf_rec_span<A>(r.len);
    }
    if (actv_) std::fprintf(out_, "  %lld active records; %lld deleted records\n", (long long)active, (long long)deleted);
    return active;
  }

  // Whether the record (the first len bytes of data) holds key k's null
  // values, read as the driver reads it: a record shorter than the key's
  // fields as if padded with zero bytes.
  bool null_for(int k, const std::vector<uint8_t>& data, size_t len) {
    if (nulls_h_ == nullptr || !f_->has_nullkey[k]) return false;
    const KeyDesc kd = key_desc(k);
    size_t end = len;
    // Finds the furthest byte that a segment of the key reaches. For a record of 10 bytes and a
    // segment at offset 8 of length 4, end becomes 12 and two zero bytes are added.
    for (int i = 0; i < kd.nseg; ++i) end = std::max<size_t>(end, size_t(kd.seg[i].off) + kd.seg[i].len);
    // Copies only the record's own bytes: read_record() makes the buffer larger by the trailer,
    // and that extra space must not be read as key bytes.
    pad_.assign(data.begin(), data.begin() + long(std::min(len, data.size())));
    pad_.resize(end, 0);
    // The handle tests its current key, so key k has to be selected before the question is asked.
    return brfsetkeyN(nulls_h_, k) == kNtvOk && brfisnullkey(nulls_h_, pad_.data()) != 0;
  }

  // Walks one key's tree: the number of entries, -1 when verification fails.
  int64_t verify_key(int key, std::vector<Ref>* refs) {
    KeyDesc kd = key_desc(key);
    // Fresh for each key, since the test for a repeated page applies within one tree.
    std::unordered_set<uint64_t> seen;
    int64_t total = 0;
    if (kd.root == 0) return 0;
    if (!verify_tree(kd, kd.root, 0, &seen, &total, refs, 0)) return -1;
    return total;
  }

  // DUMP FREE / VERIFY FREE: true when the free-space list is sound.
  bool walk_free(bool list_chain) {
    constexpr uint32_t kH = L::kRecHdr;
    // Damage inside one chain clears ok and the walk continues with the next slot, so one run
    // reports as much as it can. Damage to the list of blocks returns at once, because the way to
    // the next block is lost.
    bool ok = true;
    // Both sets live for the whole walk. A record that hangs in the chains of two slots, or of two
    // blocks, is therefore caught as well as a chain that loops.
    std::unordered_set<uint64_t> blocks, members;
    std::vector<uint8_t> ft(L::kFreeTab);
    for (uint64_t b = f_->hdr.free_head; b != 0;) {
      if (!valid_dat(b)) {
        std::fprintf(out_, "Invalid free block pointer (%010llu)\n", ull(b));
        return false;
      }
      if (!blocks.insert(b).second) {
        std::fprintf(out_, "Free-space block at %010llu is met twice: the list loops\n", ull(b));
        return false;
      }
      // A free-space block is stored like a record, so its table starts after a record header.
      if (BrfIo<A>::read_at(f_, b + kH, ft.data(), ft.size()) != kNtvOk) {
        std::fprintf(out_, "Can't read frb at %010llu\n", ull(b));
        return false;  // its next pointer is unknown
      }
      uint64_t next = A::get(ft.data() + L::kFtNext);
      if (actv_) {
        std::fprintf(out_, "This FRB is at %010llu, next one at %010llu\n", ull(b), ull(next));
        std::fputs("\t ## - Length Seek\n", out_);
      }
      for (int i = 0; i < kFreeSlots; ++i) {
        uint16_t len = get_le16(ft.data() + L::kFtLens + 2 * i);
        uint64_t head = A::get(ft.data() + L::kFtHeads + i * A::kAddrSize);
        // A length of 0 marks an unused slot, and its head is not looked at.
        if (len == 0) continue;
        if (actv_) std::fprintf(out_, "\t %02d - %06d %010llu\n", i, len, ull(head));
        if (!valid_dat(head)) {
          std::fputs("Invalid free seek value\n", out_);
          ok = false;
          continue;
        }
        int n = 0;
        // Follows the link field of each member's header until 0. A head of 0 passes the check
        // above and gives a chain of no entries.
        for (uint64_t m = head; m != 0;) {
          if (!valid_dat(m)) {
            std::fprintf(out_, "Invalid free chain pointer (%010llu)\n", ull(m));
            ok = false;
            break;
          }
          if (!members.insert(m).second) {
            std::fprintf(out_, "Free chain member at %010llu is met twice: the chain loops\n", ull(m));
            ok = false;
            break;
          }
          BrfRecHdr r;
          if (!read_hdr(m, &r)) {
            std::fprintf(out_, "Can't read a record header at dseek %llu\n", ull(m));
            ok = false;
            break;
          }
          if (list_chain) std::fprintf(out_, "\ndseek = %llu ", ull(m));
          // An active record in a chain could be handed out as free space while it still holds
          // data. The link is still followed, so later members are checked too.
          if (r.flags == 0) {
            std::fprintf(out_, "Found active record in freelist at dseek %llu\n", ull(m));
            ok = false;
          }
          ++n;
          m = r.link;
        }
        if (actv_) std::fprintf(out_, "%d entries\n", n);
      }
      b = next;
    }
    return ok;
  }

 private:
  // Tests only where the address starts; whether the whole header or record fits is left to the
  // read that follows. A negative size makes every address invalid.
  bool valid_dat(uint64_t a) const { return dat_size_ >= 0 && a <= uint64_t(dat_size_); }
  bool valid_idx(uint64_t a) const { return a <= idx_size_; }
  // Capped because the result bounds the subscripts of nulls_ and of Ref::seen, which have
  // kMaxKeys elements.
  int key_count() const { return bo_ ? std::min<int>(bo_->hdr[A::kHdrKeyCount], kMaxKeys) : 0; }

  KeyDesc key_desc(int key) const {
    KeyDesc kd;
    // Also sets kd.root, through the pointer.
    BKeyDesc d = bkeydesc<A>(bo_->hdr, key, &kd.root);
    // The number stored in the descriptor itself, which the messages print, and not the position
    // of the descriptor in the header.
    kd.index = bo_->hdr[A::kHdrKeys + key * A::kKeyDescSize + A::kKdIndex];
    kd.nseg = d.nseg;
    kd.keylen = d.keylen;
    std::copy(d.seg, d.seg + d.nseg, kd.seg);
    return kd;
  }

  bool read_hdr(uint64_t a, BrfRecHdr* r) {
    uint8_t b[L::kRecHdr];
    if (BrfIo<A>::read_at(f_, a, b, sizeof b) != kNtvOk) return false;
    *r = brf_decode_rechdr<A>(b);
    return true;
  }

  // Reads the record at a (header, data, trailer). On failure `why` holds
  // the line that names it, in the words of a record walk (walk = true) or
  // of a key check.
  bool read_record(uint64_t a, BrfRecHdr* r, std::vector<uint8_t>* data, std::string* why, bool walk) {
    char msg[160];
    if (!read_hdr(a, r)) {
      std::snprintf(msg, sizeof msg, walk ? "Incomplete record header at seek position %llu\n"
                                          : "Can't read record header at %llu\n", ull(a));
      *why = msg;
      return false;
    }
    // Tested before the buffer is sized and before the data is read, so a damaged length stops the
    // read here.
    if (r->len > kMaxAnalysedRecord) {
      std::snprintf(msg, sizeof msg, walk ? "Bad record length in header at seek position %llu\n"
                                          : "Can't read record at %llu\n", ull(a));
      *why = msg;
      return false;
    }
    // Leaves room for the trailer, but only the first r->len bytes are filled. Callers must
    // compare positions with r->len, not with the size of the buffer.
    data->resize(r->len + kBrfTrailer);
    if (BrfIo<A>::read_at(f_, a + L::kRecHdr, data->data(), r->len) != kNtvOk) {
      std::snprintf(msg, sizeof msg, walk ? "Can't read record at seek position %llu\n" : "Can't read record at %llu\n",
                    ull(a));
      *why = msg;
      return false;
    }
    uint8_t t[kBrfTrailer];
    // The trailer repeats the length. A header that says 100 must be followed, 100 data bytes
    // later, by a trailer that also says 100; otherwise the header, the trailer or the address is
    // wrong.
    if (BrfIo<A>::read_at(f_, a + L::kRecHdr + r->len, t, sizeof t) != kNtvOk || get_le32(t) != r->len) {
      std::snprintf(msg, sizeof msg, walk ? "Can't read trailer related to header at seek position %llu\n"
                                          : "Can't read record trailer at %llu\n", ull(a));
      *why = msg;
      return false;
    }
    return true;
  }

  bool read_page(uint64_t a, std::vector<uint8_t>* page) {
    page->assign(page_bytes_, 0);
    // A page can neither start inside the header block nor run past the end of the index, so a
    // stray pointer fails before the file is touched.
    if (a < uint64_t(kKeyHdrBlock) || a + page_bytes_ > idx_size_) return false;
    if (FdCache<A>::seek(bo_->fd, int64_t(a), SEEK_SET) != int64_t(a)) return false;
    size_t got = 0;
    // A read may return fewer bytes than asked, so it is repeated until the page is full. End of
    // file or an error before that fails the page.
    while (got < page->size()) {
      ssize_t n = FdCache<A>::read(bo_->fd, page->data() + got, page->size() - got);
      if (n <= 0) return false;
      got += size_t(n);
    }
    return true;
  }

  // Checks that the entry's record exists, is active and carries the key.
  bool chk_key_val(const KeyDesc& kd, uint64_t dseek, const uint8_t* key, std::string* why) {
    char msg[120];
    // An address below the end of the file header cannot be the start of a record, even though it
    // lies within the file.
    if (!valid_dat(dseek) || dseek < kBrfHdrSize) {
      std::snprintf(msg, sizeof msg, "Invalid data pointer (%llu)\n", ull(dseek));
      *why = msg;
      return false;
    }
    BrfRecHdr r;
    if (!read_record(dseek, &r, &rec_, why, false)) return false;
    if (r.flags & kRecDeleted) {
      std::snprintf(msg, sizeof msg, "Index points to a deleted record at %llu\n", ull(dseek));
      *why = msg;
      return false;
    }
    // Offset in the stored key. The segments lie there one after another in descriptor order,
    // while s.off is their place in the record.
    int o = 0;
    for (int i = 0; i < kd.nseg; ++i) {
      const BSeg& s = kd.seg[i];
      // Segments that add up to more than the key length would make the comparison read into the
      // next entry.
      if (o + s.len > kd.keylen) break;
      // Bytes past the end of a short record compare as the padding the
      // index gives them.
      for (int j = 0; j < s.len; ++j) {
        size_t at = size_t(s.off) + size_t(j);
        // For a record of 10 bytes and a segment at offset 8 of length 4, the first two key bytes
        // are compared with the record's bytes 8 and 9. The last two must be 0x00, or 0xFF when
        // the segment is descending.
        uint8_t want = at < r.len ? rec_[at] : ((s.type & kSegDescending) ? 0xFF : 0x00);
        // When partial keys are not padded, the key bytes beyond the record's end have no expected
        // value and are not compared.
        if (at >= r.len && !pad_partial_keys) continue;
        if (key[o + j] != want) {
          std::snprintf(msg, sizeof msg, "Index points to wrong record at %llu\n", ull(dseek));
          *why = msg;
          return false;
        }
      }
      o += s.len;
    }
    return true;
  }

  // `parent`: the page that links to this one, 0 for the root.
  bool verify_tree(const KeyDesc& kd, uint64_t page_addr, int depth, std::unordered_set<uint64_t>* seen,
                   int64_t* total, std::vector<Ref>* refs, uint64_t parent) {
    // Each level of the recursion needs its own buffer, since the loop goes on reading entries
    // after it returns from a child page.
    std::vector<uint8_t> page;
    // A page seen before means a loop or two parents. The depth limit also bounds the recursion in
    // a damaged chain of pages that are all different.
    if (depth > 64 || !seen->insert(page_addr).second) {
      std::fprintf(out_, "Page at %llu is reached twice: the index of key %d loops\n", ull(page_addr), kd.index);
      return false;
    }
    if (!valid_idx(page_addr) || !read_page(page_addr, &page)) {
      std::fprintf(out_, "Unable to read page at %llu\n", ull(page_addr));
      return false;
    }
    // An entry is a down pointer, a record address and the key bytes, in that order. With
    // addresses of 4 bytes and a key of 10, entries start every 18 bytes.
    const int e = kd.keylen + 2 * A::kAddrSize;
    const int count = get_le16(page.data() + A::kPgCount);
    // A wrong parent does not stop the interactive walk, because the down pointers are still
    // readable. Verification ends at this first damage.
    if (uint64_t named = A::get(page.data() + A::kPgParent); named != parent) {
      std::fprintf(out_, "Page at %llu names %llu as its parent, not %llu\n", ull(page_addr), ull(named), ull(parent));
      if (!actv_) return false;
    }
    // Refused in both modes: the loop below would read entries beyond the end of the page buffer.
    if (count > maxKeysPerPage<A>(kd.keylen, int(page_bytes_))) {
      std::fprintf(out_, "Page at %llu holds %d entries, more than fit in it\n", ull(page_addr), count);
      return false;
    }
    // Runs one step past the last entry, where only a down pointer is stored. A page of 3 entries
    // has 3 record addresses but 4 possible child pages.
    for (int i = 0; i <= count; ++i) {
      const uint8_t* ent = page.data() + A::kPageHdr + i * e;
      uint64_t down = A::get(ent);
      if (i < count) {
        uint64_t dseek = A::get(ent + A::kAddrSize);
        std::string why;
        // Counted before the check, so in interactive use the total includes entries whose record
        // turned out wrong.
        ++*total;
        if (!chk_key_val(kd, dseek, ent + 2 * A::kAddrSize, &why)) {
          std::fputs(why.c_str(), out_);
          if (!actv_) return false;
          std::fprintf(out_, "Invalid key in page %llu, slot %d\n", ull(page_addr), i);
        } else if (refs) {
          // Needs refs in address order. An entry that names something other than an active record
          // of the walk finds no match and marks nothing.
          auto it = std::lower_bound(refs->begin(), refs->end(), dseek,
                                     [](const Ref& r, uint64_t a) { return r.addr < a; });
          if (it != refs->end() && it->addr == dseek) it->seen[kd.index % kMaxKeys] = 1;
        }
      }
      // A down pointer of 0 means that there is no child here. In interactive use a failed subtree
      // is only reported and its siblings are still visited, so verify_key() then gives -1 only
      // when the root page itself fails.
      if (down != 0 && !verify_tree(kd, down, depth + 1, seen, total, refs, page_addr)) {
        if (!actv_) return false;
      }
    }
    return true;
  }

  // ---- interactive commands ----

  bool no_index() {
    if (bo_) return false;
    std::fputs("  The file was opened without its index\n", out_);
    return true;
  }

  void dump_header() {
    const BrfHeader& h = f_->hdr;
    std::fputs("BRF File Header\n\n", out_);
    std::fprintf(out_, "  Version: %d\n", h.version);
    std::fprintf(out_, "  Flags: 0x%x (", h.flags);
    if (h.flags & kBrfBigFile) std::fputs(" BIGFILE ", out_);
    std::fputs((h.flags & kBrfFixedLength) ? " FIXED LENGTH )\n" : " VARIABLE LENGTH )\n", out_);
    std::fprintf(out_, "  Record length: %u\n", h.reclen);
    std::fprintf(out_, "  freelist(%llu)  eofseek(%llu)\n", ull(h.free_head), ull(h.eof));
    if (!bo_) return;
    const uint8_t* x = bo_->hdr;
    std::fputs("Btree file header\n", out_);
    std::fprintf(out_, "  Version: %d  Page size: %d  Free Page header: %llu\n", get_le16(x + A::kHdrVersion),
                 get_le16(x + A::kHdrPageSize), ull(A::get(x + A::kHdrFreeHead)));
    std::fprintf(out_, "  Eofseek: %llu  Key Count: %d\n", ull(A::get(x + A::kHdrEof)), x[A::kHdrKeyCount]);
    for (int k = 0; k < key_count(); ++k) {
      KeyDesc kd = key_desc(k);
      std::fprintf(out_, "    %02d) Key #%d root (%llu) length (%d) segments (%d)\n", k, kd.index, ull(kd.root),
                   kd.keylen, kd.nseg);
      for (int s = 0; s < kd.nseg; ++s)
        std::fprintf(out_, "           %d) type (%d) poffs (%d) len (%d)\n", s, kd.seg[s].type, kd.seg[s].off,
                     kd.seg[s].len);
    }
  }

  void dump_index(int64_t a) {
    last_index_ = uint64_t(a);
    if (a == 0 || no_index()) return;
    // SET KEY stores its number without a check, so the range is tested here. The right key
    // matters because the entry size comes from the key's length and not from the page.
    if (cur_key_ < 0 || cur_key_ >= key_count()) {
      std::fputs("  Sorry, bad key number - use DUMP HEADER\n", out_);
      return;
    }
    KeyDesc kd = key_desc(cur_key_);
    std::vector<uint8_t> page;
    if (!read_page(uint64_t(a), &page)) {
      std::fprintf(out_, "Can't read page at %llu\n", ull(a));
      return;
    }
    const int e = kd.keylen + 2 * A::kAddrSize;
    int count = get_le16(page.data() + A::kPgCount);
    // Here an oversized count is cut down and not refused, so that a damaged page can still be
    // looked at without leaving the buffer.
    count = std::min(count, maxKeysPerPage<A>(kd.keylen, int(page_bytes_)));
    std::fprintf(out_, "\n------- PAGE_HDR(%d): %llu parent = %llu - %d keys (age %d)\n", cur_key_, ull(a),
                 ull(A::get(page.data() + A::kPgParent)), count, get_le16(page.data() + A::kPgAge));
    int lines = 1;
    for (int i = 0; i < count; ++i) {
      const uint8_t* ent = page.data() + A::kPageHdr + i * e;
      std::fprintf(out_, "  %03d: DOWN(%08lld) - DSEEK(%08lld)\n", i, (long long)A::get(ent),
                   (long long)A::get(ent + A::kAddrSize));
      // The hex dump writes to stdout while the other text goes to out_, which may be another
      // stream. Flushing on both sides of the dump keeps the two in order.
      std::fflush(out_);
      ut_hex_dump(stdout, ent + 2 * A::kAddrSize, size_t(kd.keylen));
      std::fflush(stdout);
      // An estimate of the lines used: a key of 20 bytes adds 20 / 16 + 3 = 4.
      lines += kd.keylen / 16 + 3;
      if (page_len_ > 0 && lines >= page_len_) {
        std::fputs("more...", out_);
        std::fflush(out_);
        int c = std::getchar();
        while (c != '\n' && c != EOF && std::getchar() != '\n') {
        }
        if (c == 'q' || c == 'Q') return;
        lines = 0;
      }
    }
    // The down pointer after the last entry, which has no record address or key beside it.
    std::fprintf(out_, " Next: DOWN(%08llu)\n", ull(A::get(page.data() + A::kPageHdr + count * e)));
  }

  void dump_rec(int64_t a) {
    // Set before the record is read, so a failed dump also moves the address that NEXT and FIND
    // POINTERS work from.
    last_data_ = uint64_t(a);
    BrfRecHdr r;
    if (!read_hdr(uint64_t(a), &r)) {
      std::fprintf(out_, "can't read record header at %llu\n", ull(a));
      return;
    }
    if (r.len & 0x8000) {
      std::fprintf(out_, "bad record length at %llu\n", ull(a));
      return;
    }
    std::vector<uint8_t> data(r.len);
    if (BrfIo<A>::read_at(f_, uint64_t(a) + L::kRecHdr, data.data(), r.len) != kNtvOk) {
      std::fprintf(out_, "can't read record at %llu\n", ull(a));
      return;
    }
    uint8_t t[kBrfTrailer];
    // Only shows that the trailer can be read. Its length is not compared, so a record that fails
    // read_record() for a mismatch can still be displayed.
    if (BrfIo<A>::read_at(f_, uint64_t(a) + L::kRecHdr + r.len, t, sizeof t) != kNtvOk) {
      std::fprintf(out_, "can't read trailer at %llu\n", ull(a));
      return;
    }
    // The data of a reserved record is a table of free-space slots, shown as such instead of as
    // hex.
    if (r.flags & kRecReserved) {
      std::fprintf(out_, "FREE_BLOCK ( seek = %llu, len = %d, next = %llu )\n", ull(a), r.len,
                   ull(r.len >= L::kFreeTab ? A::get(data.data() + L::kFtNext) : 0));
      // A block too short for the table is named but not decoded, as the slot fields would lie
      // beyond the data.
      if (r.len < L::kFreeTab) return;
      for (int i = 0; i < kFreeSlots; ++i)
        std::fprintf(out_, "    (%02d) len = %d, seek = %llu\n", i, get_le16(data.data() + L::kFtLens + 2 * i),
                     ull(A::get(data.data() + L::kFtHeads + i * A::kAddrSize)));
      return;
    }
    std::fprintf(out_, "Seek (%llu)\tLen (%d)  Age (%d)\n", ull(a), r.len, r.age);
    if (r.flags & kRecDeleted) std::fputs("    *** DELETED **** \n\n", out_);
    for (size_t i = 0; i < data.size(); i += 16) {
      std::string s(11, ' ');
      char hx[4];
      for (size_t j = 0; j < 16; ++j) {
        if (i + j < data.size()) {
          std::snprintf(hx, sizeof hx, "%02x ", data[i + j]);
          s += hx;
        } else {
          // Blanks as wide as one hex byte keep the text column aligned. A last row of 4 bytes
          // gets 12 of them.
          s += "   ";
        }
      }
      s += " |";
      for (size_t j = 0; j < 16; ++j) {
        if (i + j < data.size()) {
          uint8_t c = data[i + j];
          s += (c >= 32 && c <= 125) ? char(c) : '.';
        } else {
          s += ' ';
        }
      }
      s += "|\n";
      std::fputs(s.c_str(), out_);
    }
  }

  void verify_keys_cmd(int64_t n, std::vector<Ref>* refs) {
    if (no_index()) return;
    if (n == kAll) {
      // With refs the count comes from the caller's walk, which has also set nulls_. Without them
      // count_recs() runs here and sets both.
      int64_t count = refs ? int64_t(refs->size()) : count_recs();
      std::fprintf(out_, "Looking for %lld key values\n", (long long)count);
      for (int k = 0; k < key_count(); ++k) {
        std::fprintf(out_, "Verifying key #%d - ", k);
        // Passing refs through leaves the marks in the caller's table for all_referenced().
        int64_t t = verify_key(k, refs);
        std::fprintf(out_, "%lld key values\n", (long long)t);
        if (t != count - nulls_[k]) std::fprintf(out_, "  Invalid key count on key %d\n", k);
      }
      return;
    }
    if (n < 0 || n >= key_count()) {
      std::fputs("  Sorry, bad key number - use DUMP HEADER\n", out_);
      return;
    }
    std::fprintf(out_, "  Total number of key values:  %lld\n", (long long)verify_key(int(n), nullptr));
  }

  void find_pointers() {
    if (no_index()) return;
    for (int k = 0; k < key_count(); ++k) {
      KeyDesc kd = key_desc(k);
      if (kd.root == 0) continue;
      std::unordered_set<uint64_t> seen;
      // Pages still to be visited. This search keeps its own stack and skips unreadable pages and
      // pages already seen, so damage in one branch does not end it.
      std::vector<uint64_t> todo{kd.root};
      const int e = kd.keylen + 2 * A::kAddrSize;
      std::vector<uint8_t> page;
      while (!todo.empty()) {
        uint64_t p = todo.back();
        todo.pop_back();
        if (!seen.insert(p).second) continue;
        if (!read_page(p, &page)) {
          std::fprintf(out_, "Unable to read page at %llu \n", ull(p));
          continue;
        }
        int count = std::min<int>(get_le16(page.data() + A::kPgCount), maxKeysPerPage<A>(kd.keylen, int(page_bytes_)));
        for (int i = 0; i <= count; ++i) {
          const uint8_t* ent = page.data() + A::kPageHdr + i * e;
          if (uint64_t d = A::get(ent)) todo.push_back(d);
          // Looks for the record address given to the last DUMP REC @, so that command selects
          // what is searched for. The slot after the last entry has no record address and is left
          // out.
          if (i < count && A::get(ent + A::kAddrSize) == last_data_)
            std::fprintf(out_, "Dseek found in key %d page %llu slot %d\n", k, ull(p), i);
        }
      }
    }
  }

  void dump_page(int64_t a) {
    // Kept separately for the data file and the index, so NEXT resumes at the right place after
    // SET FILE has switched between them.
    last_raw_[file_selected_] = uint64_t(a);
    // Raw reads use the descriptor of the selected file; -1 stands for an index that is not open.
    int slot = file_selected_ ? (bo_ ? bo_->fd : -1) : f_->fd;
    if (slot < 0) {
      no_index();
      return;
    }
    std::vector<uint8_t> buf(static_cast<size_t>(page_size_));
    ssize_t n = -1;
    if (FdCache<A>::seek(slot, a, SEEK_SET) == a) n = FdCache<A>::read(slot, buf.data(), buf.size());
    // A partial block counts as a failure. In a file of 1000 bytes, 256 bytes at 900 cannot be
    // dumped because only 100 are left.
    if (n != ssize_t(buf.size())) {
      std::fprintf(out_, "Can't read %d bytes at %lld\n", page_size_, (long long)a);
      return;
    }
    std::fprintf(out_, "Dump of %d bytes at %lld\n", page_size_, (long long)a);
    std::fflush(out_);
    ut_hex_dump(stdout, buf.data(), buf.size());
    std::fflush(stdout);
  }

  void lock_byte(int64_t a, bool lock) {
    int slot = file_selected_ ? (bo_ ? bo_->fd : -1) : f_->fd;
    if (slot < 0) {
      no_index();
      return;
    }
    // The address is not among the arguments of bt_share(), so the seek before it is what selects
    // the byte. The order of the two calls matters.
    if (FdCache<A>::seek(slot, a, SEEK_SET) == a && bt_share<A>(slot, 0, lock ? 1 : 0, kLockOther, 0, 1))
      std::fprintf(out_, lock ? "Byte %lld locked\n" : "Byte %lld unlocked\n", (long long)a);
    else
      std::fputs("** LOCK REQUEST FAILED **\n", out_);
  }

  // Names each active record a key does not reference; true when none.
  bool all_referenced(const std::vector<Ref>& refs) {
    bool ok = true;
    for (const Ref& r : refs)
      for (int k = 0; k < key_count(); ++k)
        if (!r.seen[k]) {
          std::fprintf(out_, "  Data record at %llu not referenced by key %d\n", ull(r.addr), k);
          ok = false;
        }
    return ok;
  }

  void check_refs() {
    if (no_index()) return;
    std::vector<Ref> refs;
    bool was = actv_;
    // Silences the record walk, whose count line is not wanted here. The old value is put back
    // before the keys are checked, so that damage in a tree does not end the check early.
    actv_ = false;
    int64_t n = count_recs(&refs);
    actv_ = was;
    if (n < 0) {
      std::fputs("  The records cannot be counted\n", out_);
      return;
    }
    std::sort(refs.begin(), refs.end(), [](const Ref& x, const Ref& y) { return x.addr < y.addr; });
    verify_keys_cmd(kAll, &refs);
    all_referenced(refs);
  }

  // A case that ends in break is remembered as the last command for AGAIN and NEXT. One that
  // returns leaves the remembered command as it was, so settings can be changed between a dump and
  // its repetition.
  void do_cmd(int code, int64_t arg) {
    switch (code) {
      case kDumpHeader: dump_header(); break;
      case kDumpKey: case kDumpRecNo: break;
      case kDumpIndex: dump_index(arg); break;
      case kDumpRecAt: dump_rec(arg); break;
      case kDumpFree: walk_free(true); break;
      case kVerifyFree: walk_free(false); break;
      case kSetKey: cur_key_ = int(arg); return;
      case kVerifyKey: verify_keys_cmd(arg, nullptr); break;
      case kFindPointers: find_pointers(); break;
      case kHelp:
        for (const Verb& v : parse_tbl) std::fprintf(out_, "    %s %s\n", v.name, v.arg ? "<n>" : " ");
        return;
      // Cannot call itself without end: AGAIN returns before the last command is stored, so
      // last_cmd_ does not become kAgain.
      case kAgain: do_cmd(last_cmd_, last_arg_); return;
      case kNext:
        // The next record can be computed only for a fixed record length: it lies one header, one
        // record and one trailer further on.
        if (last_cmd_ == kDumpRecAt && f_->hdr.reclen != 0) {
          do_cmd(kDumpRecAt, int64_t(last_data_ + f_->hdr.reclen + L::kRecHdr + kBrfTrailer));
        } else if (last_cmd_ == kDumpPage) {
          const int64_t at = int64_t(last_raw_[file_selected_]);
          // Tested by subtraction, because adding first could overflow the signed address.
          if (at > INT64_MAX - page_size_) {
            std::fprintf(out_, "  No page after %lld\n", (long long)at);
            return;
          }
          // With the default size of 256, NEXT after a dump at 512 shows 768. The nested call
          // stores the new address, so NEXT can be repeated.
          do_cmd(kDumpPage, at + page_size_);
        } else {
          os_fault("BRFANAL.C", __LINE__, "do_cmd() unexpected case in switch()");
        }
        return;
      case kCountRec: count_recs(); break;
      case kSetPageLen: page_len_ = int(arg); return;
      // A size outside 1 to 1048576 is ignored and the old one stays, which keeps the buffer in
      // dump_page() non-empty and bounded.
      case kSetBufSize: page_size_ = arg > 0 && arg <= (1 << 20) ? int(arg) : page_size_; return;
      case kDumpPage: dump_page(arg); break;
      case kFileData: file_selected_ = 0; return;
      case kFileIndex: file_selected_ = 1; return;
      case kLockByte: lock_byte(arg, true); return;
      case kUnlockByte: lock_byte(arg, false); return;
      case kCheckRefs: check_refs(); break;
      default: return;
    }
    last_cmd_ = code;
    last_arg_ = arg;
  }

  // Opened by the caller. The command loop closes it on its way out; verify() leaves it open.
  BrfOpen<A>* f_;
  Brf<A>* nulls_h_;                  // the keys of null values, or null
  int64_t nulls_[kMaxKeys] = {};     // per key: active records of its null values (last count)
  // Scratch for null_for(): the record padded to the reach of the key.
  std::vector<uint8_t> pad_;
  BOpen<A>* bo_ = nullptr;
  std::FILE* out_;
  // Set for interactive use. Besides printing more, it makes the tree walk go on after damage that
  // ends a verification.
  bool actv_;
  int64_t dat_size_ = 0;
  uint64_t idx_size_ = 0;
  uint32_t page_bytes_ = kKeyPageSize;
  // Scratch for chk_key_val(), overwritten by each entry checked.
  std::vector<uint8_t> rec_;
  int cur_key_ = 0;
  uint64_t last_data_ = 0, last_index_ = 0;
  // Last raw dump address, indexed by file_selected_: 0 for the data file, 1 for the index.
  uint64_t last_raw_[2] = {0, 0};
  // Makes AGAIN or ";" as the first command print the header.
  int last_cmd_ = kDumpHeader;
  int64_t last_arg_ = 0;
  int file_selected_ = 0;
  // Lines before DUMP INDEX pauses; 0 or less means no pause.
  int page_len_ = 0;
  int page_size_ = 256;
};

// The keys of null values of the data file `base`, set as the driver's
// open sets them: a record whose key holds the file's null values is left
// out of that key's index. They come from the structure file beside the
// data file (".../Struct/NAME.dat" for ".../Data/NAME"), the definition
// its data was written with; without one every key holds every record.
// A handle on the file for the checks, or null when no key has them.
template <class A>
Brf<A>* null_keys(BrfOpen<A>* f, const std::string& base) {
  namespace fs = std::filesystem;
  namespace sf = structfmt;
  const fs::path data(base);
  if (f->index == nullptr || data.parent_path().filename() != "Data") return nullptr;
  const std::string path = (data.parent_path().parent_path() / "Struct" / data.filename()).string() + ".dat";
  StructFile st;
  // The fields read below lie in the file record, so its buffer must have the full length first.
  if (!load_struct_file(path.c_str(), &st) || st.file.size() < sf::kRecLen) return nullptr;
  const uint8_t* fr = st.file.data();
  const int nkey = fr[sf::kFileKeys];
  // The number of keys comes from the file and subscripts kdb, so it is bounded before use.
  if (fr[sf::kFileOrg] != FI_ORG_INDEXED || nkey < 1 || nkey > sf::kMaxKeys) return nullptr;
  const std::vector<uint8_t> nulls = struct_image(st, PROTO_NULLS, get_le16(fr + sf::kFileRecLen));
  if (nulls.empty()) return nullptr;
  KDB kdb[sf::kMaxKeys];
  // Each key gets its own run of 256 segment descriptors; those of key 2 start at element 512.
  std::vector<SDB> sdb(size_t(nkey) * 256);
  for (int k = 0; k < nkey; ++k)
    if (!struct_key(st, k, &kdb[k], &sdb[size_t(k) * 256])) return nullptr;
  uint16_t status = kNtvOk;
  Brf<A>* h = brfaccess<A>(&status, f, kBrfAccessNoKey, false);
  if (h == nullptr) return nullptr;
  bool any = false;
  for (int k = 0; k < nkey; ++k) {
    BKeyDesc d;
    // A key that is not maintained, cannot be described or is refused by the handle is passed
    // over, and it is then expected to hold every active record.
    if ((kdb[k].kdb_flg & KDB_MAINT) && uio_key_desc(&d, kdb[k], kdb[0]) == kNtvOk &&
        brfsetkey(h, &d, false, true, nulls.data()) == kNtvOk)
      any = true;
  }
  // The handle passes to the caller, who must release it. When no key was set it is released here.
  if (any) return h;
  brfdeaccess(h);
  return nullptr;
}

}  // namespace

template <class A>
int analyze(const char* name, int interactive, int* count, std::FILE* out) {
  std::string base = brf_strip_ext(name);
  if (base.empty()) {
    std::fputs("Error:  Missing file name\n", out);
    return 0;
  }
  brfinit<A>();
  uint16_t st = 0;
  BrfOpen<A>* f = brfopen<A>(&st, base.c_str(), 0, 0, false, nullptr, nullptr, 0);
  if (!f && st == kNtvDamaged) {
    // A damaged index fails the verification; the interactive analyser
    // goes on with the data file alone.
    std::fprintf(out, "%s:  Index is damaged(status %d)\n", base.c_str(), st);
    if (!interactive) {
      std::fprintf(out, "%s failed verification\n", base.c_str());
      return 0;
    }
  }
  // Keeps the outcome of the open with the index, because the second open writes its own status
  // into st.
  const uint16_t index_st = f ? kNtvOk : st;
  // The second attempt leaves the index out, so a file whose index failed can still have its
  // records and free space checked.
  if (!f) f = brfopen<A>(&st, base.c_str(), kBrfOptNoIndex, 0, false, nullptr, nullptr, 0);
  if (f && index_st != kNtvOk && index_st != kNtvDamaged && !interactive && count == nullptr &&
      f->hdr.version == kBrfVersion) {
    // The verification of the command line fails a data file whose index
    // is missing or cannot be opened: a session cannot open the file by
    // its keys. (The record count of BRFANAL needs no index.)
    struct stat sb {};
    const std::string key = base + ".key";
    if (::stat(key.c_str(), &sb) != 0 && errno == ENOENT)
      std::fprintf(out, "%s:  Index file %s is missing\n", base.c_str(), key.c_str());
    else
      std::fprintf(out, "%s:  Index file %s could not be opened(status %d)\n", base.c_str(), key.c_str(), index_st);
    std::fprintf(out, "%s failed verification\n", base.c_str());
    brfclose(f);
    std::fflush(out);
    return 0;
  }
  if (!f && st == kNtvDamaged) {
    std::fprintf(out, "%s:  File is damaged(status %d)\n%s failed verification\n", base.c_str(), st, base.c_str());
    return 0;
  }
  if (!f) {
    std::fprintf(out, "%s:  File could not be opened(status %d), check file ownerships\n", base.c_str(), st);
    return 0;
  }
  // Stands for files that are not analysed: without a header or in an older format, the result is
  // 1 and *count is not written.
  int result = 1;
  int16_t version = int16_t(f->hdr.version);
  if (f->hdr.version == kBrfVersion) {
    Brf<A>* nulls = null_keys(f, base);
    Analyser<A> an(f, out, interactive != 0, nulls);
    if (interactive) an.run(f);  // does not return
    result = an.verify(base, count);
    // The handle was made on f, so it is released before f is closed.
    brfdeaccess(nulls);
  } else if (f->hdr.version != kBrfNoHeader && version > 2) {
    std::fprintf(out, "%s:  Invalid internal file format\n", base.c_str());
    result = 0;
  } else if (interactive) {
    if (f->hdr.version == kBrfNoHeader)
      std::fprintf(out, "%s:  File is empty\n", base.c_str());
    else
      std::fprintf(out, "%s:  Internal file format needs to be upgraded\n", base.c_str());
  }
  brfclose(f);
  std::fflush(out);
  return result;
}

// Checks a file that the caller already has open and leaves it open. No handle for null values is
// passed, so each key is expected to name every active record.
template <class A>
int brfanal_passes(BrfOpen<A>* f) {
  if (f->hdr.version != kBrfVersion) return 0;
  // The report goes nowhere: a sink in memory needs no descriptor.
  char sink[256];
  // What does not fit in the sink is lost, which is harmless because only the result is used.
  std::FILE* out = fmemopen(sink, sizeof sink, "w");
  if (out == nullptr) return 0;
  const int passed = Analyser<A>(f, out, false).verify(f->path, nullptr);
  // Closed while sink is still in scope, since closing flushes buffered text into it.
  std::fclose(out);
  return passed;
}

// The templates are defined in this source file, so both address widths are instantiated here for
// callers elsewhere to link to.
template int analyze<Addr32>(const char*, int, int*, std::FILE*);
template int analyze<Addr64>(const char*, int, int*, std::FILE*);
template int brfanal_passes<Addr32>(BrfOpen<Addr32>*);
template int brfanal_passes<Addr64>(BrfOpen<Addr64>*);

namespace {
// Reads the first four bytes of the data file: the flags in bytes 0 and 1, the version in bytes 2
// and 3.
template <class A>
bool read_flags(const std::string& dat, uint8_t* b) {
  int slot = FdCache<A>::open(dat.c_str(), 0, O_RDONLY, 0);
  if (slot < 0) return false;
  bool ok = FdCache<A>::seek(slot, 0, SEEK_SET) == 0 && FdCache<A>::read(slot, b, 4) == 4;
  FdCache<A>::close(slot);
  return ok;
}
}  // namespace

int isBigFile(const char* name) {
  // Through the descriptor cache of the build that holds the file, if one
  // does: a descriptor of its own, closed, would drop the session's locks.
  std::string dat = brf_strip_ext(name) + ".dat";
  uint8_t b[4];
  bool ok = FdCache<Addr64>::holds_file(dat.c_str()) ? read_flags<Addr64>(dat, b) : read_flags<Addr32>(dat, b);
  // Either flag selects the 64-bit build, but only with the current version. A file that cannot be
  // read gives 0, so brfanal() goes on with the 32-bit build and analyze() reports the failed
  // open.
  return ok && get_le16(b + 2) == kBrfVersion && (get_le16(b) & (kBrfBigFile | kBrfOld64)) != 0 ? 1 : 0;
}

int brfanal(const char* name, int interactive, int /*unused*/, int* count) {
  std::FILE* out = stderr;
  std::FILE* null_out = nullptr;
  // A caller that asks for the count wants no report, so the text is discarded. If /dev/null
  // cannot be opened it goes to stderr instead.
  if (!interactive && count) {
    null_out = std::fopen("/dev/null", "w");
    if (null_out) out = null_out;
  }
  int r = isBigFile(name) ? analyze<Addr64>(name, interactive, count, out)
                          : analyze<Addr32>(name, interactive, count, out);
  if (null_out) std::fclose(null_out);
  return r;
}

int BRFANAL(const char* name) {
  int count = 0;
  // Passing a count also lets a file without a usable index through, judged by its records and
  // free space alone. A result of 0 can mean no active records or a file that was not analysed; -1
  // means failure.
  return brfanal(name, 0, 0, &count) ? count : -1;
}
