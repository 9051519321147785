// Copy, move, delete and mkdir of single files (rtfile.h), and the routines'
// argument handling shared with the tar routines (rttar.cpp).
#include "rtlib/internal/rtfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/system.h"
#include "rtlib/internal/rtfile_int.h"
#include "rtlib/internal/rtpass.h"

namespace {

constexpr size_t kCopyBlock = 8192;

// Writes all n bytes, repeating an interrupted write and continuing a
// short one.
bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = EIO;
      return false;
    }
    p += w;
    n -= size_t(w);
  }
  return true;
}

// Copies src into a new dst; with `flush` the copy is on disk before the
// answer. A failure after dst was made leaves what was copied.
int copy_file(const std::string& dst, const std::string& src, bool flush, bool* made, std::string* err) {
  *made = false;
  if (!ss_make_path(dst.c_str())) {
    *err = "Can't create destination directory";
    return 0;
  }
  const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return rt_file_fail(err, errno);
  struct stat st {};
  if (::fstat(in, &st) != 0) {
    const int e = errno;
    ::close(in);
    return rt_file_fail(err, e);
  }
  const int out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
  if (out < 0) {
    const int e = errno;
    ::close(in);
    return rt_file_fail(err, e);
  }
  *made = true;
  char buf[kCopyBlock];
  int e = 0;
  for (;;) {
    const ssize_t r = ::read(in, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      e = errno;
      break;
    }
    if (r == 0) break;
    if (!write_all(out, buf, size_t(r))) {
      e = errno;
      break;
    }
  }
  if (e == 0 && flush && ::fsync(out) != 0) e = errno;
  if (::close(out) != 0 && e == 0) e = errno;
  ::close(in);
  return e != 0 ? rt_file_fail(err, e) : 1;
}

}  // namespace

int rt_file_fail(std::string* err, int e) {
  *err = std::strerror(e);
  return 0;
}

int rt_file_copy(const std::string& dst, const std::string& src, std::string* err) {
  bool made = false;
  return copy_file(dst, src, false, &made, err);
}

int rt_file_move(const std::string& dst, const std::string& src, std::string* err,
                 int (*rename_fn)(const char*, const char*)) {
  if (rename_fn == nullptr) rename_fn = ::rename;
  if (!ss_make_path(dst.c_str())) return rt_file_fail(err, errno != 0 ? errno : EACCES);
  if (dst == src) return 1;
  if (rename_fn(src.c_str(), dst.c_str()) == 0) return 1;
  if (errno != EXDEV) return rt_file_fail(err, errno);
  bool made = false;
  if (!copy_file(dst, src, true, &made, err)) {
    // The source stays whole; the incomplete copy would only stop a retry.
    if (made) ::unlink(dst.c_str());
    return 0;
  }
  return rt_file_del(src, err);
}

int rt_file_del(const std::string& path, std::string* err) {
  return ::unlink(path.c_str()) == 0 ? 1 : rt_file_fail(err, errno);
}

int rt_mkdir(const std::string& path, std::string* err) {
  errno = 0;
  return ss_make_path(path.c_str()) ? 1 : rt_file_fail(err, errno != 0 ? errno : EACCES);
}

void rt_put_err_text(const RtArgs& a, int i, const std::string& text) {
  char* field = a.chars(i);
  if (field == nullptr) return;
  const size_t n = a.size(i);
  std::memset(field, 0, n);
  std::memcpy(field, text.data(), text.size() < n ? text.size() : n);
}

namespace rtfile {

namespace {

// The routines of one or two paths and an error text (PASS entries).
int one_path(void* const* args, int count, int (*fn)(const std::string&, std::string*)) {
  RtArgs a(args, count);
  std::string path;
  std::string err;
  int r = 0;
  if (!a.null_terminate_arg(0, &path)) err = std::strerror(EINVAL);
  else r = fn(path, &err);
  if (r == 0) rt_put_err_text(a, 1, err);
  return r;
}

int two_paths(void* const* args, int count, int (*fn)(const std::string&, const std::string&, std::string*)) {
  RtArgs a(args, count);
  std::string first;
  std::string second;
  std::string err;
  int r = 0;
  if (!a.null_terminate_arg(0, &first) || !a.null_terminate_arg(1, &second)) err = std::strerror(EINVAL);
  else r = fn(first, second, &err);
  if (r == 0) rt_put_err_text(a, 2, err);
  return r;
}

int move_paths(const std::string& dst, const std::string& src, std::string* err) {
  return rt_file_move(dst, src, err);
}

}  // namespace

int RT_FILE_COPY(void* const* args, int count) { return two_paths(args, count, rt_file_copy); }
int RT_FILE_MOVE(void* const* args, int count) { return two_paths(args, count, move_paths); }
int RT_FILE_DEL(void* const* args, int count) { return one_path(args, count, rt_file_del); }
int RT_MKDIR(void* const* args, int count) { return one_path(args, count, rt_mkdir); }

}  // namespace rtfile
