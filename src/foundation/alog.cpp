// Log channels.
//
// A channel is made once per distinct target name and kept in the open list
// until it is closed; its record lives until the process ends, so a handle
// or pointer to a closed channel finds a channel that writes nothing.
// Invariants: a channel in the open list has a stream (kinds 0 and 2), or is
// of kind 1 or 4 (writes nothing), or is indexed (kind 5, a file handle once
// the file manager has created its file); files the module creates are
// private (0600); alog_env never writes a variable that carries a password.
#include "foundation/internal/alog.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "foundation/internal/com.h"
#include "foundation/internal/handle.h"
#include "foundation/internal/os.h"
#include "foundation/internal/secret_settings.h"
#include "foundation/internal/ssunix.h"
#include "foundation/internal/ut.h"
#include "foundation/internal/alog_state.h"

using namespace alog_state;

// Sends formatted text to standard output, a private file, a pipe or an indexed log, chosen by the
// form of the target name. alog_init expands an environment variable into a target and alog_file
// opens it; alog_log then tests the channel's mask and either prints to the stream or builds a
// record for the write callback. Indexed channels may be opened before their files can be created:
// alog_set_indexed_io must supply the callbacks first, and alog_open_kivoio then creates the files
// still waiting. g_records owns the channels, while g_open borrows pointers to the live ones.
extern char** environ;


namespace alog_state {
std::deque<std::unique_ptr<AlogChannel>> g_records;
std::vector<AlogChannel*> g_open;
HandleTable<AlogChannel> g_handles("log channel");
HandleTable<const char> g_warnings("pending warning");
// g_warnings keeps pointers into these strings. Appending to a deque leaves its elements where
// they are, whereas a growing vector would move short strings and their characters with them.
std::deque<std::string> g_warning_texts;
bool g_kivoio;      // indexed logs may be created
uint32_t g_seq;     // records of all indexed logs of the process
std::string g_fmt;  // shared format buffer
AlogCreateFn g_create;
AlogWriteFn g_write;
AlogCloseFn g_close;

const char* const kReserved[] = {
    "APPL.dat",    "ATRIBUTE.dat", "DATABASE.dat", "DBXAP.dat",    "DESIGNER.dat", "DFLTMAP.dat",  "DICTNARY.dat",
    "DISPDEF.dat", "EDITMSG.dat",  "ENVIPARM.dat", "ENVIRMST.dat", "ENVIRON.dat",  "ENVITEXT.dat", "FLDMAP.dat",
    "FORM.dat",    "HOOK.dat",     "KEYMAP.dat",   "LANGUAGE.dat", "LOCK.dat",     "LUSER.dat",    "MANAGER.dat",
    "MAPDEF.dat",  "MAPKEY.dat",   "MAPTYPE.dat",  "PASSWD.dat",   "PRINTER.dat",  "PROFILE.dat",  "PRTCMNDS.dat",
    "SCANPRF.dat", "SECRARCV.dat", "SQL.dat",      "SYSDFLT.dat",  "SYSDIR.dat",   "SYSDIRRC.dat", "SYSPARM.dat",
    "TERMKEY.dat", "TERMTYPE.dat", "USER.dat",     "XLAT.dat",
};

// Compares whole strings without regard to case. The uint8_t casts matter because tolower is
// undefined for negative char values.
bool iequals(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i]))) return false;
  return true;
}

// Kind of a target name; a reserved ".dat" name is renamed to ".txt" in
// *name and *renamed is set.
uint32_t classify(std::string* name, bool* renamed) {
  *renamed = false;
  if (iequals(*name, "EVENT") || iequals(*name, "EVENTLOG") || iequals(*name, "SYSLOG")) return ALOG_EVENTLOG;
  if (!name->empty() && (*name)[0] == '|') return ALOG_PIPE;
  // The last dot of the whole target counts, directories included: "a.b/log" has the extension
  // ".b/log" and is therefore a plain file.
  size_t dot = name->rfind('.');
  if (dot == std::string::npos) return ALOG_FILE;
  std::string ext = name->substr(dot);
  if (iequals(ext, ".Z") || iequals(ext, ".gz") || iequals(ext, ".zip")) return ALOG_COMPRESSED;
  if (!iequals(ext, ".dat")) return ALOG_FILE;
  for (const char* r : kReserved) {
    // This comparison is exact in case and covers the whole target, unlike the extension test
    // above. "USER.dat" becomes "USER.txt", a plain file, while "logs/USER.dat" stays indexed.
    if (*name == r) {
      name->replace(dot, std::string::npos, ".txt");
      *renamed = true;
      return ALOG_FILE;
    }
  }
  return ALOG_INDEXED;
}

std::string os_user_name() {
  const passwd* pw = getpwuid(getuid());
  return pw && pw->pw_name ? pw->pw_name : "";
}

// The text ends in its own newline, and the fallback keeps that shape.
std::string ctime_text() {
  time_t now = time(nullptr);
  char buf[64];
  return ctime_r(&now, buf) ? buf : "\n";
}

// The 8-character file name of an indexed log: the part after the last "/"
// up to the first ".", blank-padded.
std::string indexed_name(const std::string& target) {
  size_t slash = target.rfind('/');
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  // Without a dot find gives npos, so the minimum is 8. "logs/transactions.dat" gives "transact",
  // and "logs/run.dat" gives "run" and five blanks.
  base = base.substr(0, std::min(base.find('.'), size_t(8)));
  base.resize(8, ' ');
  return base;
}

// The all-ones bits pass any mask but zero. The line ends in two newlines, one from ctime_text and
// one from the format; alog_indexed_record strips both.
void opening_line(AlogChannel* ch) {
  std::string user = os_user_name();
  alog_log(ch, 0xFFFFFFFFu, "Starting log for process %010d - user %*.*s at %s\n", int(getpid()), int(user.size()),
           int(user.size()), user.c_str(), ctime_text().c_str());
}

void create_indexed(AlogChannel* ch) {
  // A nonzero arb means the file exists already, so repeated calls create nothing twice. A create
  // that answers 0 leaves the channel open but silent, and a later alog_open_kivoio tries again.
  if (!g_kivoio || g_create == nullptr || ch->arb != 0) return;
  ch->arb = g_create(indexed_name(ch->name).c_str());
  if (ch->arb != 0) opening_line(ch);
}

// Century, year, month, day, hour, minute, second, hundredths: 16 digits.
std::string time_stamp16() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  tm t{};
  time_t s = tv.tv_sec;
  localtime_r(&s, &t);
  int year = t.tm_year + 1900;
  // 5 March 2024, 14:07:09 and 250000 microseconds gives "2024030514070925": the microseconds
  // divided by 10000 are the last two digits.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d%02d%02d%02d%02d%02d%02d%02d", year / 100, year % 100, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec, int(tv.tv_usec / 10000));
  return buf;
}

void vformat(const char* fmt, va_list ap) {
  if (g_fmt.size() < 1024) g_fmt.resize(1024);
  va_list again;
  // The first vsnprintf uses up ap, so a second pass over the arguments needs this copy.
  va_copy(again, ap);
  int n = std::vsnprintf(g_fmt.data(), g_fmt.size(), fmt, ap);
  // The returned length leaves out the NUL, so a 1024-character text does not fit 1024 bytes and
  // the buffer grows to 1025. It never shrinks here.
  if (n >= 0 && size_t(n) >= g_fmt.size()) {
    g_fmt.resize(size_t(n) + 1);
    std::vsnprintf(g_fmt.data(), g_fmt.size(), fmt, again);
  }
  va_end(again);
}

}  // namespace

// A variable that carries a password, a key or a user's credentials.
bool alog_secret_variable(const char* entry) {
  // A prefix test on the raw entry, so longer names that begin this way are withheld too.
  if (std::strncmp(entry, "$SYSUID", 7) == 0) return true;
  const char* eq = std::strchr(entry, '=');
  std::string name(entry, eq ? size_t(eq - entry) : std::strlen(entry));
  // The name is passed as it was written; the upper-casing for the word search comes after.
  if (secret_setting(name)) return true;
  for (char& c : name) c = char(std::toupper(uint8_t(c)));
  // These two exact names must be let through before the search, which would otherwise catch them
  // by "PWD". A name such as "MY_PWD" is still withheld.
  if (name == "PWD" || name == "OLDPWD") return false;  // working directories
  for (const char* word : {"PASS", "PWD", "SECRET", "TOKEN", "CREDENTIAL"})
    if (name.find(word) != std::string::npos) return true;
  return false;
}

namespace alog_state {
void close_at_exit() {
  // alog_close erases from g_open, so the loop walks a copy. Indexed channels are left alone here.
  for (AlogChannel* ch : std::vector<AlogChannel*>(g_open))
    if (ch->kind != ALOG_INDEXED) alog_close(ch);
}
}  // namespace

void alog_module_init() {
  static bool registered = false;
  if (!registered) std::atexit(close_at_exit);
  registered = true;
}

AlogChannel* alog_init(const char* var, const char* mask_var, uint32_t dflt) {
  const char* value = std::getenv(var);
  if (value == nullptr) return nullptr;
  std::string out(256, '\0');
  uint32_t cap = uint32_t(out.size());
  size_t n = std::strlen(value);
  // On failure cap comes back as the size to retry with, or 0 when no size would help. A second
  // failure gives no channel.
  if (!os_expand(out.data(), value, &cap, n, &ss_env())) {
    if (cap == 0) return nullptr;  // a reference without ")"
    out.assign(cap, '\0');
    if (!os_expand(out.data(), value, &cap, n, &ss_env())) return nullptr;
  }
  return alog_file(out.c_str(), mask_var, dflt);
}

// The guard object lives until alog_init has returned, so the expansion and the opening of the
// target both happen under it.
AlogChannel* alog_init_as_user(const char* var, const char* mask_var, uint32_t dflt) {
  // A pipe's shell inherits the real user too: exec makes its saved user
  // id the effective one, which is then the real one.
  SsAsRealUser as_user;
  return alog_init(var, mask_var, dflt);
}

AlogChannel* alog_file(const char* name, const char* mask_var, uint32_t dflt) {
  // A target that is already open is shared as it stands: mask_var and dflt have no effect on the
  // existing channel.
  for (AlogChannel* ch : g_open)
    if (ch->name == name) return ch;
  auto rec = std::make_unique<AlogChannel>();
  AlogChannel* ch = rec.get();
  ch->name = name;
  const char* m = mask_var ? std::getenv(mask_var) : nullptr;
  // Base 0 accepts decimal, octal and hexadecimal, so "16", "020" and "0x10" are the same mask.
  // Text without a number gives 0, which silences the channel.
  ch->mask = m ? uint32_t(std::strtoul(m, nullptr, 0)) : dflt;
  bool renamed = false;
  ch->kind = classify(&ch->name, &renamed);
  if (ch->kind == ALOG_PIPE) {
    // The name after the leading '|' is the command. A failed open here or below returns before
    // the channel is listed, and rec frees it.
    ch->stream = ss_pipe_open(ch->name.c_str() + 1, &ch->pid);
    if (ch->stream == nullptr) return nullptr;
  } else if (ch->kind == ALOG_FILE) {
    if (ch->name == "-") {
      ch->stream = stdout;
    } else if (!ch->name.empty() && ch->name.back() == '+') {
      // The trailing '+' is a switch and not part of the file name: "run.log+" opens run.log with
      // the second argument true.
      ch->stream = ss_fopen_private(ch->name.substr(0, ch->name.size() - 1).c_str(), true);
    } else {
      ch->stream = ss_fopen_private(ch->name.c_str(), false);
    }
    if (ch->stream == nullptr) return nullptr;
  }
  // The channel must be marked open before create_indexed, because the opening line goes through
  // alog_log, which drops text for a channel that is not open.
  ch->open = true;
  g_open.push_back(ch);
  g_records.push_back(std::move(rec));
  if (ch->kind == ALOG_INDEXED) create_indexed(ch);
  if (renamed) {
    alog_log(ch, 0xFFFFFFFFu,
             "WARNING:  The log name you choose (%s) is reserved - the file name and format have been changed\n", name);
    alog_log(ch, 0xFFFFFFFFu, "          The following file names are reserved by Kivo\n");
    for (const char* r : kReserved) alog_log(ch, 0xFFFFFFFFu, "            %s\n", r);
    char warn[600];
    std::snprintf(warn, sizeof warn, "WARNING: Logfile name reserved, logging to .%c%s instead", '/', ch->name.c_str());
    g_warning_texts.emplace_back(warn);
    // The common area holds a handle, which alog_pend_warn_text turns back into the text.
    com->com_pend_warn = g_warnings.put(g_warning_texts.back().c_str());
  }
  return ch;
}

AlogChannel* alog_init_arb(uint32_t arb, uint32_t mask) {
  if (arb == 0 || mask == 0) return nullptr;
  auto rec = std::make_unique<AlogChannel>();
  AlogChannel* ch = rec.get();
  ch->kind = ALOG_INDEXED;
  ch->mask = mask;
  // The file behind arb belongs to the caller: alog_close does not call g_close for it, and
  // alog_open_kivoio passes it over.
  ch->owns = 0;
  ch->arb = arb;
  ch->open = true;
  g_open.push_back(ch);
  g_records.push_back(std::move(rec));
  opening_line(ch);
  return ch;
}

// Raises the flag first, since create_indexed does nothing without it, then serves the channels
// opened earlier. What was logged to them before this point was dropped.
void alog_open_kivoio() {
  g_kivoio = true;
  for (AlogChannel* ch : g_open)
    if (ch->kind == ALOG_INDEXED && ch->owns) create_indexed(ch);
}

// One common bit is enough. A null or closed channel answers 0, so callers need no check of their
// own.
int alog_logging(const AlogChannel* ch, uint32_t bits) { return ch != nullptr && ch->open && (ch->mask & bits) != 0; }

void alog_log(AlogChannel* ch, uint32_t bits, const char* fmt, ...) {
  if (!alog_logging(ch, bits)) return;
  va_list ap;
  va_start(ap, fmt);
  if (ch->kind == ALOG_FILE || ch->kind == ALOG_PIPE) {
    std::vfprintf(ch->stream, fmt, ap);
    // Flushing after each message keeps it from being lost in the buffer if the process dies.
    std::fflush(ch->stream);
    va_end(ap);
    return;
  }
  vformat(fmt, ap);
  va_end(ap);
  if (ch->kind != ALOG_INDEXED || ch->arb == 0 || g_write == nullptr) return;
  // The longest line, with a time stamp, is 10+1+10+1+16+1+1+1+10+1+1024 = 1076 characters, which
  // fits with its NUL.
  std::vector<char> rec(1100 + 40);
  size_t n = alog_indexed_record(rec.data(), rec.size(), ch->mask, int(getpid()), g_seq, time_stamp16().c_str(),
                                 0 /* memory in use: from the memory manager once it counts */, g_fmt.c_str());
  g_write(ch->arb, rec.data(), n);
  // Counted after the write, so the first record of the process carries 0 and gets the '*' mark.
  ++g_seq;
}

size_t alog_indexed_record(char* out, size_t cap, uint32_t mask, int pid, uint32_t seq, const char* stamp16,
                           long mem_in_use, const char* text) {
  char mark = seq == 0 ? '*' : '|';
  int n;
  // The top bit of the mask does not select messages here; it adds the time stamp to the record.
  if (mask & 0x80000000u)
    n = std::snprintf(out, cap, "%010d %010d %s %c %010ld %.1024s", pid, int(seq), stamp16, mark, mem_in_use, text);
  else
    n = std::snprintf(out, cap, "%010d %010d %c %010ld %.1024s", pid, int(seq), mark, mem_in_use, text);
  // snprintf returns the length the text would have had, so a cut record is clamped to what the
  // buffer holds.
  size_t len = n < 0 ? 0 : std::min(size_t(n), cap - 1);
  for (int twice = 0; twice < 2; ++twice)
    if (len > 0 && (out[len - 1] == '\n' || out[len - 1] == '\r')) out[--len] = '\0';
  return len;
}

void alog_hex(AlogChannel* ch, uint32_t bits, const char* title, const void* buf, size_t len) {
  // Tested here as well as in alog_log, to skip building the hex text when nobody wants it.
  if (!alog_logging(ch, bits)) return;
  std::string out = title ? title : "";
  out += ut_hex_text(buf, len);
  // The text goes through "%s" so that a percent sign in the title is not read as a format.
  alog_log(ch, bits, "%s", out.c_str());
}

void alog_env(AlogChannel* ch) {
  if (!alog_logging(ch, 0xFFFFFFFFu)) return;
  alog_log(ch, 0xFFFFFFFFu, "Environment variables follow:\n");
  for (char** e = environ; e && *e; ++e)
    if (!alog_secret_variable(*e)) alog_log(ch, 0xFFFFFFFFu, "\t%s\n", *e);
}

void alog_close(AlogChannel* ch) {
  // A second close does nothing. The record itself stays in g_records, so old pointers remain
  // usable.
  if (ch == nullptr || !ch->open) return;
  if (ch->kind == ALOG_PIPE && ch->stream) ss_pipe_close(ch->stream, ch->pid);
  if (ch->kind == ALOG_FILE && ch->stream && ch->stream != stdout) std::fclose(ch->stream);
  if (ch->kind == ALOG_INDEXED && ch->owns && ch->arb != 0 && g_close) g_close(ch->arb);
  ch->stream = nullptr;
  ch->arb = 0;
  ch->open = false;
  g_open.erase(std::remove(g_open.begin(), g_open.end(), ch), g_open.end());
}

uint32_t alog_kind(const AlogChannel* ch) { return ch ? ch->kind : 0; }
uint32_t alog_mask(const AlogChannel* ch) { return ch ? ch->mask : 0; }
const char* alog_name(const AlogChannel* ch) { return ch ? ch->name.c_str() : ""; }

uint32_t alog_handle(AlogChannel* ch) {
  if (ch == nullptr) return 0;
  // The handle is made on first request and kept in the channel, so one channel has one handle.
  if (ch->handle == 0) ch->handle = g_handles.put(ch);
  return ch->handle;
}

AlogChannel* alog_channel(uint32_t handle) {
  // Faults report through the activity log itself: a bad handle is no channel.
  return g_handles.valid(handle) ? g_handles.get(handle) : nullptr;
}

const char* alog_pend_warn_text(uint32_t handle) {
  const char* t = g_warnings.valid(handle) ? g_warnings.get(handle) : nullptr;
  return t ? t : "";
}

// Call this before alog_open_kivoio: with no create function set, the waiting channels stay
// without a file.
void alog_set_indexed_io(AlogCreateFn create, AlogWriteFn write, AlogCloseFn close) {
  g_create = create;
  g_write = write;
  g_close = close;
}
