// Temporary, print and resource files of the Unix layer (ssfile.h).
#include "foundation/internal/ssfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "foundation/coding.h"
#include "foundation/internal/com.h"
#include "foundation/internal/daytime.h"
#include "foundation/internal/ssunix.h"

namespace {

std::string data_dir() { return std::string(com_text_view(com->com_data_path)); }

// Puts the effective user id back on every return of os_get_print_file.
struct PrintFileScope {
  std::optional<SsAsRealUser> as_user;
  void as_real_user() { as_user.emplace(); }
};

}  // namespace

void ss_tmp_1st(char* dest, const char* name) {
  size_t n = std::strlen(name);
  if (!ss_short_tmp_names() || n < 12) {
    if (dest != name) std::memmove(dest, name, n + 1);
    return;
  }
  std::memmove(dest, name, n - 12);
  std::memmove(dest + n - 12, name + n - 4, 5);
}

void ss_tmp_nxt(char* name) {
  if (ss_short_tmp_names()) increment_name(name);
}

void increment_name(char* name) {
  size_t i = std::strlen(name);
  while (i > 0 && name[i - 1] == '9') name[--i] = '0';
  if (i == 0) return;
  char& c = name[i - 1];
  c = c >= '0' && c <= '8' ? char(c + 1) : '1';
}

std::string ss_bld_tmp(const char* prefix, int a, int b) {
  std::string path = data_dir() + "/Tmpdata/" + prefix + "." + std::to_string(getpid()) + "_" + std::to_string(a) +
                     "_" + std::to_string(b);
  ss_make_path(path.c_str());
  return path;
}

int os_get_print_file(char* name, const char* suffix, std::string* path, bool unique) {
  char work[9];
  std::string_view given(name, strnlen(name, 8));
  while (!given.empty() && given.back() == ' ') given.remove_suffix(1);
  if (given.empty()) given = "PRTFI";
  std::memset(work, '0', 8);
  std::memcpy(work, given.data(), given.size());
  work[8] = '\0';

  PrintFileScope scope;
  if (!std::getenv("KIVO_SUPPRESS_UID_SWITCH")) scope.as_real_user();
  std::string dir;
  if (const char* d = std::getenv("KIVO_PRT_FI_DIR"); d && *d) {
    dir = d;
    if (dir.back() != '/') dir += '/';
    if (!ss_make_path(dir.c_str(), 0700)) return -1;
  } else {
    // PRINT holds one folder per user, each private to its user; PRINT
    // itself is made as the creation mask allows (sticky, so that no user
    // removes another's folder).
    std::string print = data_dir() + "/PRINT";
    if (mkdir(print.c_str(), 01777) != 0 && errno != EEXIST) return -1;
    std::string_view uid(reinterpret_cast<const char*>(com->com_user_id), 3);
    while (!uid.empty() && uid.back() == ' ') uid.remove_suffix(1);
    dir = print + "/";
    if (!uid.empty()) {
      dir += std::string(uid) + "/";
      if (!ss_private_dir(dir.substr(0, dir.size() - 1)).empty()) return -1;
    }
  }

  for (;;) {
    std::string p = dir + work + (suffix ? suffix : "");
    // A print file is the user's alone, made new, and never reached through
    // a symbolic link; an existing one is only opened.
    int fd = unique ? ss_create_private(p.c_str(), O_WRONLY)
                    : open(p.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      std::memcpy(name, work, 8);
      *path = p;
      return fd;
    }
    // Only a name that exists is worth counting past.
    if (!unique || errno != EEXIST || std::strspn(work, "9") == 8) return -1;
    increment_name(work);
  }
}

int ss_resolve_url(int kind, const char* ref, uint8_t* time, uint32_t* size, uint8_t* buffer) {
  if (kind == kResourceUrl) return resolve_url(ref, time, size, buffer);
  return resolve_fi(ref, time, size, buffer);
}

int resolve_url(const char*, uint8_t*, uint32_t*, uint8_t*) { return 0; }

int resolve_fi(const char* path, uint8_t* time, uint32_t* size, uint8_t* buffer) {
  if (buffer != nullptr) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    size_t want = *size, got = 0;
    while (got < want) {
      ssize_t n = read(fd, buffer + got, want - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += size_t(n);
    }
    close(fd);
    return got == want;
  }
  struct stat st{};
  if (stat(path, &st) != 0) {
    if (time) {
      put_le32(time, uint32_t(-1));
      put_le32(time + 4, uint32_t(-1));
    }
    return 0;
  }
  *size = uint32_t(st.st_size);
  if (time) time_value_of_local(st.st_mtime, 0, time);
  return 1;
}

int ss_read_bounded(const char* path, size_t limit, std::string* out) {
  out->clear();
  // Without O_NONBLOCK the open of a FIFO would wait for its writer.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return kSsReadFailed;
  return ss_read_bounded_fd(fd, limit, out);
}

int ss_read_bounded_fd(int fd, size_t limit, std::string* out) {
  out->clear();
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int saved = errno;
    const bool failed = st.st_mode == 0;  // fstat failed
    ::close(fd);
    errno = saved;
    return failed ? kSsReadFailed : kSsReadNotRegular;
  }
  int result = kSsReadWhole;
  char buf[8192];
  for (;;) {
    // One byte past the limit tells a file of exactly `limit` bytes from a
    // longer one.
    size_t want = std::min(sizeof buf, limit + 1 - out->size());
    ssize_t n = ::read(fd, buf, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = kSsReadFailed;
      break;
    }
    if (n == 0) break;
    out->append(buf, size_t(n));
    if (out->size() > limit) {
      out->resize(limit);
      result = kSsReadTooLong;
      break;
    }
  }
  int saved = errno;
  ::close(fd);
  errno = saved;
  return result;
}

std::string ss_read_refusal(int result, size_t limit) {
  switch (result) {
    case kSsReadNotRegular: return "is no regular file";
    case kSsReadTooLong: return "is longer than " + std::to_string(limit) + " bytes";
    default: return std::string("cannot be read: ") + std::strerror(errno);
  }
}
