// Flat-file conversion: export ("-e") and import ("-i") of native data
// files without index (flat.h, docs/formats/flat-file.md).
//
// The 64-bit build of the record-file layer serves both tools unless
// KIVO_32BIT_PORTDATA is set. Every failure ends with exit status 1 after
// one message on standard error; records written before stay where they
// went.
#include "nativefs/internal/flat.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "nativefs/internal/brf.h"

namespace {

// The line reader's block of input (one input at a time).
struct LineReader {
  char buf[1024];
  int cursor = 0;
  int fill = 0;
};
LineReader reader;

bool want_32bit() { return std::getenv("KIVO_32BIT_PORTDATA") != nullptr; }

// A data file these tools cannot carry (fixed-length, or one that opens
// only with its index) moves with the portable export and import.
void name_portable_export() {
  std::fprintf(stderr,
               "An application's data files move with the portable export and import: a process calling "
               "MU_XLATE for each file (README, \"Moving an application's data\")\n");
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

template <class A>
int export_file(const char* name) {
  std::string base = brf_strip_ext(name);
  brfinit<A>();
  uint16_t st = 0;
  BrfOpen<A>* f = brfopen<A>(&st, base.c_str(), kBrfOptNoIndex, 0, false, nullptr, nullptr, 0);
  if (f && st == kNtvBadFek) {
    brfclose(f);
    f = nullptr;
  }
  if (!f) {
    std::fprintf(stderr, "Can not open file \"%s\"\n", base.c_str());
    if (exists(base + ".dat")) name_portable_export();
    return 1;
  }
  if (f->hdr.version == kBrfVersion && (f->hdr.flags & kBrfFixedLength)) {
    // Opened without index a fixed-length file reads as bare records,
    // which its record headers are not: nothing sensible would come out.
    brfclose(f);
    std::fprintf(stderr, "Can not export fixed-length file \"%s\"\n", base.c_str());
    name_portable_export();
    return 1;
  }
  // The flat file is written afresh under a name of its own in the same
  // directory and takes the flat file's name only when the whole export
  // went well: a failed export leaves an earlier flat file as it was.
  const std::string tmp = base + ".exp" + std::to_string(getpid());
  int out = FdCache<A>::open(tmp.c_str(), 1, O_RDWR | O_CREAT | O_TRUNC | O_EXCL, 0666);
  if (out < 0) {
    brfclose(f);
    std::fprintf(stderr, "Can't create output file (%s)\n", base.c_str());
    return 1;
  }
  Brf<A>* h = brfaccess<A>(&st, f, 0, false);
  if (!h) {
    FdCache<A>::close(out);
    std::remove(tmp.c_str());
    brfclose(f);
    std::fprintf(stderr, "Can't brfacces file \"%s\"\n", base.c_str());
    return 1;
  }
  std::vector<uint8_t> rec(kBrfMaxRecord + 1);
  std::string pending;
  long count = 0;
  int rc = 0;
  auto flush = [&]() {
    size_t done = 0;
    while (done < pending.size()) {
      ssize_t n = FdCache<A>::write(out, pending.data() + done, pending.size() - done);
      if (n <= 0) return false;
      done += size_t(n);
    }
    pending.clear();
    return true;
  };
  for (;;) {
    size_t len = 0;
    st = brfnext(h, rec.data(), rec.size(), &len);
    if (st == kNtvEof) break;
    if (st != kNtvOk) {
      std::fprintf(stderr, "Read failed after %ld records of \"%s\" (status %d)\n", count, base.c_str(), st);
      rc = 1;
      break;
    }
    const char* why = nullptr;
    if (len > kFlatExportMax)
      why = "is longer than 3000 bytes";
    else if (std::memchr(rec.data(), '\n', len))
      why = "holds a line feed";
    else if (len > 0 && rec[len - 1] == '\r')
      why = "ends in a carriage return";
    if (why) {
      std::fprintf(stderr, "Record %ld of \"%s\" %s: it cannot be exported as one line\n", count + 1, base.c_str(),
                   why);
      rc = 1;
      break;
    }
    pending.append(reinterpret_cast<const char*>(rec.data()), len);
    pending.push_back('\n');
    ++count;
    if (pending.size() >= 65536 && !flush()) {
      std::fprintf(stderr, "Can't write output file (%s): %s\n", base.c_str(), std::strerror(errno));
      rc = 1;
      break;
    }
  }
  if (rc == 0 && !flush()) {
    std::fprintf(stderr, "Can't write output file (%s): %s\n", base.c_str(), std::strerror(errno));
    rc = 1;
  }
  brfdeaccess(h);
  brfclose(f);
  if (FdCache<A>::close(out) != 0 && rc == 0) {
    std::fprintf(stderr, "Can't write output file (%s): %s\n", base.c_str(), std::strerror(errno));
    rc = 1;
  }
  if (rc == 0 && std::rename(tmp.c_str(), base.c_str()) != 0) {
    std::fprintf(stderr, "Can't write output file (%s): %s\n", base.c_str(), std::strerror(errno));
    rc = 1;
  }
  if (rc != 0) std::remove(tmp.c_str());
  if (rc == 0) std::printf("%s - %ld records\n", name, count);
  std::fflush(stdout);
  return rc;
}

template <class A>
int import_file(const char* name) {
  std::string base = brf_strip_ext(name);
  brfinit<A>();
  int in = FdCache<A>::open(base.c_str(), 0, O_RDONLY, 0);
  if (in < 0) {
    std::fprintf(stderr, "Cannot open \"%s\" for input\n", base.c_str());
    return 1;
  }
  uint16_t st = 0;
  if (BrfOpen<A>* old = brfopen<A>(&st, base.c_str(), kBrfOptNoIndex, 0, false, nullptr, nullptr, 0)) {
    brfclose(old);
    FdCache<A>::close(in);
    std::fprintf(stderr, "Output file \"%s\" already exists.\n", base.c_str());
    return 1;
  }
  BrfOpen<A>* f = brfopen<A>(&st, base.c_str(), kBrfOptCreate | kBrfOptNoIndex, 0, true, nullptr, nullptr, 0);
  if (!f) {
    FdCache<A>::close(in);
    std::fprintf(stderr, "Can not create file \"%s\"\n", base.c_str());
    return 1;
  }
  Brf<A>* h = brfaccess<A>(&st, f, 0, false);
  if (!h) {
    FdCache<A>::close(in);
    brfclose(f);
    std::fprintf(stderr, "Can't brfacces file \"%s\"\n", base.c_str());
    return 1;
  }
  if (!brf_upd_ver(h)) {
    brfdeaccess(h);
    brfclose(f);
    FdCache<A>::close(in);
    std::fprintf(stderr, "Can't initialize file \"%s\"\n", base.c_str());
    return 1;
  }
  // Room for the longest line with its carriage return and line feed.
  constexpr int kLimit = int(kFlatImportMax) + 2;
  std::vector<char> line(kLimit + 1);
  my_fgets_reset();
  long count = 0;
  int rc = 0;
  st = kNtvOk;
  // Lines go to the file in batches: one lock and one header update for
  // each, the records written together. A line refused stores the lines
  // before it, as a batch of one line would.
  constexpr size_t kBatchBytes = size_t(1) << 18;
  std::vector<uint8_t> batch;
  std::vector<uint32_t> lens;
  auto flush = [&]() {
    size_t stored = 0;
    uint16_t bst = brfappend(h, batch.data(), lens.data(), lens.size(), &stored);
    count += long(stored);
    batch.clear();
    lens.clear();
    return bst;
  };
  for (;;) {
    std::memset(line.data(), 0, line.size());
    int len = 0;
    int n = my_fgets(line.data(), kLimit, in, A::kBits == 64, &len);
    const long lineno = count + long(lens.size()) + 1;
    if (n == 0) break;
    if (n < 0) {
      std::fprintf(stderr, "Can't read \"%s\" after line %ld: %s\n", base.c_str(), lineno - 1, std::strerror(errno));
      rc = 1;
      break;
    }
    bool ended = line[len - 1] == '\n';
    if (ended) --len;
    if (ended && len > 0 && line[len - 1] == '\r') --len;
    if ((!ended && n == kLimit) || size_t(len) > kFlatImportMax) {
      std::fprintf(stderr, "Line %ld of \"%s\" is longer than %zu bytes: it is not imported\n", lineno,
                   base.c_str(), kFlatImportMax);
      rc = 1;
      break;
    }
    if (len == 0) {
      // A record of no bytes could not be read back.
      std::fprintf(stderr, "Line %ld of \"%s\" is empty: it is not imported\n", lineno, base.c_str());
      rc = 1;
      break;
    }
    batch.insert(batch.end(), line.data(), line.data() + len);
    lens.push_back(uint32_t(len));
    if (batch.size() >= kBatchBytes) {
      st = flush();
      if (st != kNtvOk) break;
    }
  }
  if (st == kNtvOk) st = flush();
  FdCache<A>::close(in);
  brfdeaccess(h);
  brfclose(f);
  if (rc != 0) return rc;
  if (st != kNtvOk) {
    std::fprintf(stderr, "Status was %d\n", st);
    return 1;
  }
  std::printf("%s - %ld records\n", name, count);
  std::fflush(stdout);
  return 0;
}

}  // namespace

void my_fgets_reset() { reader.cursor = reader.fill = 0; }

int my_fgets(char* buf, int limit, int slot, bool wide, int* len) {
  int n = 0;
  while (n < limit) {
    if (reader.cursor >= reader.fill) {
      ssize_t got = wide ? FdCache<Addr64>::read(slot, reader.buf, sizeof reader.buf)
                         : FdCache<Addr32>::read(slot, reader.buf, sizeof reader.buf);
      if (got < 0) {
        *len = n;
        buf[n] = '\0';
        return -1;
      }
      reader.cursor = 0;
      reader.fill = int(got);
      if (got == 0) break;
    }
    char c = reader.buf[reader.cursor++];
    buf[n++] = c;
    if (c == '\n') break;
  }
  buf[n] = '\0';
  *len = n;
  return n;
}

int flat_export(const char* name) { return want_32bit() ? export_file<Addr32>(name) : export_file<Addr64>(name); }

int flat_import(const char* name) { return want_32bit() ? import_file<Addr32>(name) : import_file<Addr64>(name); }

void brf2flat(const char* name) { std::exit(flat_export(name)); }

void flat2brf(const char* name) { std::exit(flat_import(name)); }
