// The text print manager (pmunix.h): writing, the job file and the
// hand-over at the end of a report, and read-back for the viewer.
#include "report/pmunix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "dictionary/dictionary.h"
#include "foundation/foundation.h"
#include "foundation/system.h"
#include "screen/tmnet.h"
#include "report/internal/pmunix_state.h"


// The private block of one print file.
struct PmUnix {
  int fd = -1;
  int32_t cur_line = 0;        // read-back: line terminators (LF and FF) passed
  int32_t cur_page = 0;        // read-back: page counter
  int32_t pg_start_line = 0;   // read-back: cur_line at the last FF
  off_t pg_start_off = 0;      // read-back: offset just after the last FF
  off_t line_start_off = 0;    // read-back: where the current line began
  off_t file_off = 0;          // read-back: offset of the next byte taken
  char out[8192];              // bytes not yet written
  uint32_t out_cnt = 0;
  int write_err = 0;           // errno of the first write the file refused
};

using namespace pmunix_state;

namespace pmunix_state {

constexpr char kBs = 0x08;
constexpr char kLf = 0x0A;
constexpr char kFf = 0x0C;
constexpr char kCr = 0x0D;

// Set by pm_bld when KIVO_427_PRINT_FILES is set; never cleared.
uint8_t do_old_style_cr_ctl = 0;

const char* const kModes[] = {"", "HOLD", "SPOOL", "KEEP", "ONLINE"};
const char* const kDisps[] = {"", "SCRATCH", "SAVE", "REQUEUE"};

// The read-ahead buffer of read-back.
constexpr size_t kReadAhead = 8192;
char g_buf[kReadAhead];
size_t g_buf_pos = 0;
size_t g_buf_cnt = 0;

PmUnix* priv_of(const pm_blk* pm) { return static_cast<PmUnix*>(pm->priv); }

void release(pm_blk* pm) {
  delete priv_of(pm);
  pm->priv = nullptr;
}

const char* print_file_tag() { return std::getenv("KIVO_PRINT_FILE_TAG"); }

// Writes all n bytes; the errno of a refusal, else 0.
int write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return w < 0 ? errno : EIO;
    p += w;
    n -= size_t(w);
  }
  return 0;
}

// Buffered output; n 0 flushes. The first refusal is kept and ends output.
void buf_write(PmUnix* p, const char* bytes, size_t n) {
  if (n == 0) {
    if (p->out_cnt > 0 && p->write_err == 0) p->write_err = write_all(p->fd, p->out, p->out_cnt);
    p->out_cnt = 0;
    return;
  }
  // Flushed whenever the buffer is full, as byte by byte.
  while (n > 0) {
    if (p->out_cnt == sizeof p->out) buf_write(p, nullptr, 0);
    const size_t k = std::min<size_t>(n, sizeof p->out - p->out_cnt);
    std::memcpy(p->out + p->out_cnt, bytes, k);
    p->out_cnt += uint32_t(k);
    bytes += k;
    n -= k;
  }
}

// `n` blanks.
void put_blanks(PmUnix* p, size_t n) {
  static const char kBlanks[64] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                   ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                   ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                   ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  for (; n > 0; n -= std::min(n, sizeof kBlanks)) buf_write(p, kBlanks, std::min(n, sizeof kBlanks));
}

void put_byte(PmUnix* p, char c) { buf_write(p, &c, 1); }

void handle_cr_ctl_ff(pm_blk* pm, PmUnix* p) {
  ++pm->pg_no;
  pm->line_no = 0;
  if (pm->pg_no < 2) return;
  if (!do_old_style_cr_ctl) put_byte(p, kCr);
  put_byte(p, kFf);
}

void handle_cr_ctl_line_cnt(pm_blk* pm, PmUnix* p, uint8_t n) {
  uint32_t lfs = n;
  if (!do_old_style_cr_ctl && pm->line_no == 0 && lfs > 0) --lfs;
  for (uint32_t i = 0; i < lfs; ++i) put_byte(p, kLf);
  pm->line_no += n;
}

void handle_cr_ctl_line_pos(pm_blk* pm, PmUnix* p, uint8_t n) {
  while (pm->line_no < n) {
    put_byte(p, kLf);
    ++pm->line_no;
  }
}

void handle_cr_ctl(pm_blk* pm, PmUnix* p, const PLB* line) {
  switch (line->cr_ctl) {
    case PLB_CR_CTL_FF: handle_cr_ctl_ff(pm, p); break;
    case PLB_CR_LINE_CNT: handle_cr_ctl_line_cnt(pm, p, line->cr_ctl_cnt); break;
    case PLB_CR_LINE_POS: handle_cr_ctl_line_pos(pm, p, line->cr_ctl_cnt); break;
    default: break;
  }
}

uint32_t span_end(const PlbSpan& s) { return uint32_t(s.start) + s.len - 1; }

// One column inside a span: the character (a blank when invisible, the
// fill string for a fill), struck three times when bright, each written
// character underlined when asked, a BS between two of them.
void write_overstrike(const pm_blk* pm, PmUnix* p, char c, uint32_t attr) {
  std::string_view str(&c, 1);
  static const char kBlank = ' ';
  if ((attr & kPlbInvisible) == kPlbInvisible) {
    str = std::string_view(&kBlank, 1);
  } else if ((attr & kPlbFillBoth) == kPlbFillBoth) {
    str = std::string_view(pm->fill, std::min<size_t>(pm->fill_len, sizeof pm->fill));
  }
  const int strikes = (attr & kPlbBright) != 0 ? 3 : 1;
  const bool underline = (attr & kPlbUnderline) != 0;
  bool first = true;
  for (int s = 0; s < strikes; ++s) {
    for (char ch : str) {
      if (!first) put_byte(p, kBs);
      first = false;
      put_byte(p, ch);
      if (underline) {
        put_byte(p, kBs);
        put_byte(p, '_');
      }
    }
  }
}

// The job file's value of a fixed-width field: control characters
// dropped, trailing blanks cut.
std::string job_value(const char* field, size_t width) {
  std::string v;
  for (size_t i = 0; i < width; ++i) {
    const auto c = static_cast<unsigned char>(field[i]);
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) continue;
    v += char(c);
  }
  while (!v.empty() && v.back() == ' ') v.pop_back();
  return v;
}

int unlink_as_user(const std::string& path) {
  SsAsRealUser as_user;
  return ::unlink(path.c_str());
}

}  // namespace

// The print script, from the data directory, with the job file and the
// print file as its arguments; reaped, its status not looked at.
void pm_run_print_script(const std::string& print_file, const std::string& job_file) {
  const char* name = std::getenv("KIVO_PRT_SCRIPT");
  const std::string script =
      std::string(com_text_view(com->com_data_path)) + "/" + (name != nullptr && *name ? name : "kivo_print");
  const SsChildExec prog({script, "-config=" + job_file, print_file});
  pid_t pid = -1;
  int rc;
  {
    SsAsRealUser as_user;
    rc = prog.spawn(&pid);
  }
  if (rc != 0) return;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

int pm_create_job_file(const pm_blk* pm, const std::string& job, PmJobModes modes) {
  const uint8_t* dusr = pi_get_dusr(reinterpret_cast<const char*>(com->com_user_id));
  const std::string text =
      pm_job_text(pm, dusr != nullptr ? reinterpret_cast<const char*>(dusr) + 3 : nullptr, modes);
  int fd;
  int err;
  {
    SsAsRealUser as_user;
    fd = ss_create_private(job.c_str(), O_WRONLY);
    err = errno;
  }
  if (fd < 0) return err != 0 ? err : EIO;
  err = write_all(fd, text.data(), text.size());
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) unlink_as_user(job);
  return err;
}

std::string pm_job_text(const pm_blk* pm, const char* user, PmJobModes modes) {
  std::string t;
  auto line = [&t](const char* key, const std::string& value) {
    t += '-';
    t += key;
    t += '=';
    t += value;
    t += '\n';
  };
  // As given, a value outside the names writes an empty value.
  const bool normalised = modes == PmJobModes::kNormalised;
  const uint8_t mode = pm->mode >= 1 && pm->mode <= 4 ? pm->mode : normalised ? 1 : 0;
  const uint8_t disp = pm->disp >= 1 && pm->disp <= 3 ? pm->disp : normalised ? 1 : 0;
  line("mode", kModes[mode]);
  line("disposition", kDisps[disp]);
  line("copies", std::to_string(pm->copies >= 1 && pm->copies <= 254 ? pm->copies : 1));
  line("notify", pm->notify ? "Yes" : "No");
  line("banner", pm->banner ? "Yes" : "No");
  line("format", job_value(pm->format, sizeof pm->format));
  line("priority", job_value(pm->priority, sizeof pm->priority));
  // A report date whose day is all ones, or the blanks the print settings
  // start as, is none.
  std::string date;
  if (pm->rpt_date[0] != 0xFFFFFFFFu && pm->rpt_date[0] != 0x20202020u) {
    uint8_t tv[8];
    std::memcpy(tv, pm->rpt_date, sizeof tv);
    char digits[16];
    if (ss_host_time(digits, tv)) date.assign(digits, sizeof digits);
  }
  line("date", date);
  line("user", user != nullptr ? job_value(user, 80) : "");
  line("printer_name", job_value(pm->prt_name, sizeof pm->prt_name));
  line("printer_id", job_value(pm->prt_id, sizeof pm->prt_id));
  line("printer_ctl", job_value(pm->prt_ctl, sizeof pm->prt_ctl));
  line("printer_queue", job_value(pm->prt_queue, sizeof pm->prt_queue));
  line("form_name", job_value(pm->form_name, sizeof pm->form_name));
  line("form_id", job_value(pm->form_id, sizeof pm->form_id));
  line("form_ctl", job_value(pm->form_ctl, sizeof pm->form_ctl));
  line("rpt_options", job_value(pm->rpt_options, sizeof pm->rpt_options));
  return t;
}

int pm_bld(pm_blk* pm, char* path) {
  if (std::getenv("KIVO_427_PRINT_FILES") != nullptr) do_old_style_cr_ctl = 1;
  pm->slots = PmSlots{pm_write,   pm_cleanup, pm_close,     pm_open,     pm_rdnxt,
                      pm_read,    pm_reg_ctl, pm_wdgt_size, pm_str_width};
  std::string made;
  const int fd = os_get_print_file(pm->prt_fi_name, print_file_tag(), &made, true);
  if (fd >= 0) {
    auto* p = new PmUnix;
    p->fd = fd;
    pm->priv = p;
  }
  pm->line_no = 0;
  pm->pg_no = 0;
  std::memcpy(pm->fill, "amw", 3);
  pm->fill_len = 3;
  std::memset(path, ' ', kPmPathLen);
  std::memcpy(path, made.data(), std::min(made.size(), kPmPathLen));
  return fd >= 0 ? 1 : 0;
}

int pm_write(pm_blk* pm, PLB* line) {
  PmUnix* p = priv_of(pm);
  if (p == nullptr) return 0;
  handle_cr_ctl(pm, p, line);
  if (line->cr_ctl != PLB_CR_CTL_FF && pm->line_no != 0 && pm->pg_no == 0) pm->pg_no = 1;
  if (line->text != nullptr && line->len != 0) {
    uint32_t n = line->len;
    while (n > 0 && line->text[n - 1] == ' ') --n;
    for (uint8_t s = 0; line->spans != nullptr && s < line->span_cnt; ++s)
      if (line->spans[s].len != 0) n = std::max(n, span_end(line->spans[s]));
    // In the new style a page's first line is its line 1 whether or not a
    // carriage control put it there.
    if (n > 0 && !do_old_style_cr_ctl && pm->line_no == 0) pm->line_no = 1;
    // What is written before any form feed is the first page's: the next
    // form feed begins the second page, so it is written.
    if (n > 0 && pm->pg_no == 0) pm->pg_no = 1;
    uint8_t s = 0;
    const uint8_t cnt = line->spans != nullptr ? line->span_cnt : 0;
    for (uint32_t col = 1; col <= n; ++col) {
      if (s >= cnt) {
        // No span from here on: the rest of the text as it stands, then
        // blanks up to the last span's end.
        const uint32_t text_end = std::min(n, uint32_t(line->len));
        if (col <= text_end) buf_write(p, line->text + col - 1, text_end - col + 1);
        put_blanks(p, n - std::max(col - 1, text_end));
        break;
      }
      const char c = col <= line->len ? line->text[col - 1] : ' ';
      if (s < cnt && span_end(line->spans[s]) < col) ++s;
      if (s < cnt && line->spans[s].start <= col && line->spans[s].len != 0) {
        write_overstrike(pm, p, c, line->spans[s].attr);
      } else {
        put_byte(p, c);
      }
    }
  }
  return p->write_err == 0 ? 1 : 0;
}

int pm_cleanup(PCB*, pm_blk* pm) {
  if (pm->mode < 1 || pm->mode > 4) pm->mode = PM_MODE_HOLD;
  if (pm->disp < 1 || pm->disp > 3) pm->disp = PM_DISP_SCRATCH;
  if (pm->copies < 1 || pm->copies > 254) pm->copies = 1;
  PmUnix* p = priv_of(pm);
  if (p == nullptr || p->fd < 0) {
    release(pm);
    pm->status = kPmStatusNoPrintFile;
    return 0;
  }
  std::string path;
  const int again = os_get_print_file(pm->prt_fi_name, print_file_tag(), &path, false);
  if (again >= 0) ::close(again);
  buf_write(p, nullptr, 0);
  int err = p->write_err;
  if (pm->disp == PM_DISP_SAVE && ::lseek(p->fd, 0, SEEK_END) == 0) pm->disp = PM_DISP_SCRATCH;
  if (::close(p->fd) != 0 && err == 0) err = errno;
  release(pm);
  if (again < 0) {
    pm->status = kPmStatusNoPrintFile;
    return 0;
  }
  if (!pm->print) {
    unlink_as_user(path);
    return 1;
  }
  if (err != 0) {
    pm->status = kPmStatusWrite | uint32_t(err);
    return 0;
  }
  const std::string job = path + ".cfg";
  err = pm_create_job_file(pm, job, PmJobModes::kNormalised);
  if (err != 0) {
    pm->status = kPmStatusJobFile | uint32_t(err);
    return 0;
  }
  if (pm->mode == PM_MODE_KEEP) return 1;
  if (pm->client_prt == '1' && com->com_conn != 0) {
    if (com->com_detached) return 1;
    tmnet_srv_spool_report_to_client(path.c_str(), job.c_str());
    if (pm->disp == PM_DISP_SCRATCH) {
      unlink_as_user(job);
      unlink_as_user(path);
    }
    return 1;
  }
  pm_run_print_script(path, job);
  return 1;
}

int pm_reg_ctl(pm_blk*, uint8_t, uint32_t, uint16_t, const uint8_t*) { return 1; }

int pm_wdgt_size(pm_blk*, int32_t* size, int32_t*, const uint8_t*) {
  if (size != nullptr) size[0] = size[1] = 0;
  return 1;
}

int pm_str_width(pm_blk*, int32_t* fraction, const uint8_t*, const uint8_t*, uint8_t) {
  if (fraction != nullptr) *fraction = 0;
  return 0;
}

// ---------------------------------------------------------------------------
// Read-back

namespace pmunix_state {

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
void decode_run(const pm_blk* pm, const char* run, size_t n, PLB* line) {
  if (line->attrs != nullptr) std::memset(line->attrs, 0, kPlbAttrs * sizeof(uint32_t));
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
    if (last < kPlbAttrs && line->attrs != nullptr) line->attrs[last] |= bits;
    ++i;
  }
  line->len = uint16_t(std::min<uint32_t>(len, UINT16_MAX));
}

int read_fails(pm_blk* pm) {
  pm->status = kPmStatusEnd;
  return 0;
}

// The run buffer: the longest run the writer makes (255 columns of a
// bright, underlined fill) and its terminating byte.
char g_run[kPlbTextMax + 1];

}  // namespace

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

int pm_open(pm_blk* pm) {
  if (pm->priv != nullptr) pm_close(pm);
  std::string path;
  const int fd = os_get_print_file(pm->prt_fi_name, print_file_tag(), &path, false);
  if (fd < 0) return 0;
  pm->line_no = 0;
  auto* p = new PmUnix;
  p->fd = fd;
  pm->priv = p;
  read_line(p, nullptr, 0);
  return 1;
}

int pm_close(pm_blk* pm) {
  PmUnix* p = priv_of(pm);
  if (p == nullptr) return 0;
  buf_write(p, nullptr, 0);
  const int r = ::close(p->fd) == 0 && p->write_err == 0 ? 1 : 0;
  release(pm);
  return r;
}

int pm_rdnxt(pm_blk* pm, PLB* line) {
  PmUnix* p = priv_of(pm);
  if (p == nullptr) {
    pm->status = kPmStatusNoFile;
    return 0;
  }
  p->line_start_off = p->file_off;
  size_t n = read_line(p, g_run, sizeof g_run - 1);
  if (n == 0) return read_fails(pm);
  line->cr_ctl = PLB_CR_LINE_CNT;
  line->cr_ctl_cnt = 0;
  line->len = 0;
  while (g_run[0] == kLf && n == 1) {
    if (line->cr_ctl_cnt < 255) ++line->cr_ctl_cnt;
    ++p->cur_line;
    ++pm->pg_line;
    p->line_start_off = p->file_off;
    n = read_line(p, g_run, sizeof g_run - 1);
    if (n == 0) return read_fails(pm);
  }
  if (g_run[0] == kFf && n == 1) {
    line->cr_ctl = PLB_CR_CTL_FF;
    ++p->cur_page;
    ++p->cur_line;
    p->pg_start_line = p->cur_line;
    p->pg_start_off = p->line_start_off = p->file_off;
    pm->pg_line = 0;
  } else {
    decode_run(pm, g_run, std::min(n, sizeof g_run - 1), line);
  }
  pm->pg_no = p->cur_page;
  pm->line_no = p->cur_line;
  pm->status = 0;
  return 1;
}

int pm_read(pm_blk* pm, PLB* line) {
  PmUnix* p = priv_of(pm);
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
