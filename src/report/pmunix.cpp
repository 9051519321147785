// The text print manager's read-back half (pmunix.h).
#include "report/pmunix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "foundation/ssfile.h"

// The private block of one open print file.
struct PmUnix {
  int fd = -1;
  int32_t cur_line = 0;        // line terminators (LF and FF) passed
  int32_t cur_page = 0;        // page counter
  int32_t pg_start_line = 0;   // cur_line at the last FF
  off_t pg_start_off = 0;      // offset just after the last FF
  off_t line_start_off = 0;    // where the current line began
  off_t file_off = 0;          // offset of the next byte taken
};

namespace {

constexpr char kBs = 0x08;
constexpr char kLf = 0x0A;
constexpr char kFf = 0x0C;

constexpr size_t kReadAhead = 8192;
char g_buf[kReadAhead];
size_t g_buf_pos = 0;
size_t g_buf_cnt = 0;

// The next byte of the file, or -1 at its end (or on a read error).
int next_byte(PmUnix* p) {
  if (g_buf_pos >= g_buf_cnt) {
    ssize_t n;
    do n = ::read(p->fd, g_buf, sizeof g_buf);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return -1;
    g_buf_cnt = size_t(n);
    g_buf_pos = 0;
  }
  return static_cast<unsigned char>(g_buf[g_buf_pos]);
}

void seek_to(PmUnix* p, off_t off) {
  ::lseek(p->fd, off, SEEK_SET);
  read_line(p, nullptr, 0);
  p->file_off = off;
}

void rewind_file(PmUnix* p) {
  seek_to(p, 0);
  p->cur_page = 1;
  p->cur_line = 0;
  p->pg_start_line = 0;
  p->pg_start_off = 0;
}

// Decodes a text run's overstrikes into the line's characters and
// attribute words.
void decode_run(const PmBlk* pm, const char* run, size_t n, PLB* line) {
  std::memset(line->attr, 0, sizeof line->attr);
  uint32_t len = 0;
  for (size_t i = 0; i < n; ++i) {
    const char b = run[i];
    if (b != kBs) {
      if (len < kPlbTextMax) line->text[len++] = b;
      continue;
    }
    if (i + 1 >= n || len == 0) continue;  // a BS alone is dropped
    const char next = run[i + 1];
    const size_t last = len - 1;
    uint32_t bits = 0;
    if (next == '_') {
      bits = kPlbUnderline;
    } else if (next == line->text[last]) {
      bits = kPlbBright;
    } else if (pm->fill_len >= 3 && (next == pm->fill[1] || next == pm->fill[2])) {
      line->text[last] = ' ';
      bits = kPlbFill;
    } else {
      continue;  // the byte after the BS is taken as it stands
    }
    if (last < kPlbAttrs) line->attr[last] |= bits;
    ++i;
  }
  line->len = len;
}

int read_fails(PmBlk* pm) {
  pm->status = kPmStatusEnd;
  return 0;
}

const PmSlots kTextSlots = {pm_close, pm_open, pm_rdnxt, pm_read};

}  // namespace

const PmSlots* pm_text_slots() { return &kTextSlots; }

size_t read_line(PmUnix* p, char* out, size_t cap) {
  if (out == nullptr) {
    g_buf_pos = g_buf_cnt = 0;
    return 0;
  }
  size_t n = 0;
  size_t kept = 0;
  for (;;) {
    const int c = next_byte(p);
    if (c < 0) break;
    if (c == kLf || c == kFf) {
      if (n == 0) {
        ++g_buf_pos;
        n = 1;
        if (cap > 0) out[kept++] = char(c);
      }
      break;
    }
    ++g_buf_pos;
    ++n;
    if (kept < cap) out[kept++] = char(c);
  }
  if (kept < cap) out[kept] = '\0';
  p->file_off += off_t(n);
  return n;
}

int pm_open(PmBlk* pm) {
  if (pm->priv != nullptr) pm_close(pm);
  int fd;
  if (!pm->path.empty()) {
    fd = ::open(pm->path.c_str(), O_RDONLY | O_CLOEXEC);
  } else {
    const char* tag = std::getenv("KIVO_PRINT_FILE_TAG");
    fd = os_get_print_file(pm->prt_fi_name, tag, &pm->path, false);
  }
  if (fd < 0) return 0;
  pm->line_no = 0;
  pm->priv = new PmUnix;
  pm->priv->fd = fd;
  read_line(pm->priv, nullptr, 0);
  return 1;
}

int pm_close(PmBlk* pm) {
  if (pm->priv == nullptr) return 0;
  const int r = ::close(pm->priv->fd) == 0 ? 1 : 0;
  delete pm->priv;
  pm->priv = nullptr;
  return r;
}

int pm_rdnxt(PmBlk* pm, PLB* line) {
  PmUnix* p = pm->priv;
  if (p == nullptr) {
    pm->status = kPmStatusNoFile;
    return 0;
  }
  // A token longer than the line's text is read over; its first bytes are
  // decoded.
  char tok[kPlbTextMax * 4 + 1];
  p->line_start_off = p->file_off;
  size_t n = read_line(p, tok, sizeof tok - 1);
  if (n == 0) return read_fails(pm);
  line->cr_ctl = PLB_CR_LINE_CNT;
  line->cr_ctl_cnt = 0;
  line->len = 0;
  while (tok[0] == kLf && n == 1) {
    if (line->cr_ctl_cnt < 255) ++line->cr_ctl_cnt;
    ++p->cur_line;
    ++pm->pg_line;
    p->line_start_off = p->file_off;
    n = read_line(p, tok, sizeof tok - 1);
    if (n == 0) return read_fails(pm);
  }
  if (tok[0] == kFf && n == 1) {
    line->cr_ctl = PLB_CR_CTL_FF;
    ++p->cur_page;
    ++p->cur_line;
    p->pg_start_line = p->cur_line;
    p->pg_start_off = p->line_start_off = p->file_off;
    pm->pg_line = 0;
  } else {
    decode_run(pm, tok, n < sizeof tok - 1 ? n : sizeof tok - 1, line);
  }
  pm->pg_no = p->cur_page;
  pm->line_no = p->cur_line;
  pm->status = 0;
  return 1;
}

int pm_read(PmBlk* pm, PLB* line) {
  PmUnix* p = pm->priv;
  if (p == nullptr) {
    pm->status = kPmStatusNoFile;
    return 0;
  }
  if (pm->pg_no != 0) {
    const int32_t want = pm->pg_no;
    if (p->cur_page > want || p->cur_page == 0) {
      rewind_file(p);
    } else if (p->cur_page == want && p->pg_start_line <= p->cur_line) {
      // Back onto the page's form feed, so that the line read is the same
      // as after a rewind.
      if (p->pg_start_off > 0) {
        seek_to(p, p->pg_start_off - 1);
        p->cur_page = want - 1;
        p->cur_line = p->pg_start_line - 1;
      } else {
        rewind_file(p);
      }
    }
    do {
      if (!pm_rdnxt(pm, line)) return 0;
    } while (p->cur_page < want);
    return 1;
  }
  const int32_t want = pm->line_no;
  if (p->cur_line > want || p->cur_line == 0) {
    rewind_file(p);
  } else if (p->pg_start_line <= want && p->cur_line >= want) {
    seek_to(p, p->pg_start_off);
    p->cur_line = p->pg_start_line;
  }
  do {
    if (!pm_rdnxt(pm, line)) return 0;
  } while (p->cur_line < want);
  return 1;
}

void pmunix_reset_for_tests() { g_buf_pos = g_buf_cnt = 0; }
