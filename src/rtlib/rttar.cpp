// Tar archives of ILF code (rtfile.h): RT_TAR_CREATE writes a directory
// tree through libtar, RT_TAR_EXTRACT reads the members one by one and
// writes each itself, refusing what would leave the directory.
//
// A ".tgz" anywhere in the archive path gives libtar gzip streams for its
// file operations. libtar keeps its file as an int descriptor, so the
// descriptor it holds is the handle of a table entry keeping the gzFile,
// never a cut pointer.
#include <dirent.h>
#include <fcntl.h>
#include <libtar.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "foundation/handle.h"
#include "foundation/ssunix.h"
#include "rtlib/rtfile.h"
#include "rtlib/rtfile_int.h"
#include "rtlib/rtpass.h"

namespace {

// ---------------------------------------------------------------------------
// gzip streams as libtar's file operations

HandleTable<gzFile_s> g_gz("tar gzip streams");

int gz_tar_open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0) {
    va_list ap;
    va_start(ap, flags);
    mode = mode_t(va_arg(ap, int));
    va_end(ap);
  }
  const char* gz_mode = nullptr;
  switch (flags & O_ACCMODE) {
    case O_RDONLY: gz_mode = "rb"; break;
    case O_WRONLY: gz_mode = "wb"; break;
    default: errno = EINVAL; return -1;
  }
  const int fd = ::open(path, flags | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  // The file mask must not reduce the bits asked for.
  if ((flags & O_CREAT) != 0 && ::fchmod(fd, mode) != 0) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  gzFile gz = gzdopen(fd, gz_mode);
  if (gz == nullptr) {
    ::close(fd);
    errno = ENOMEM;
    return -1;
  }
  return int(g_gz.put(gz));
}

int gz_tar_close(int h) {
  gzFile gz = g_gz.get(uint32_t(h));
  if (gz == nullptr) {
    errno = EBADF;
    return -1;
  }
  g_gz.release(uint32_t(h));
  return gzclose(gz) == Z_OK ? 0 : -1;
}

ssize_t gz_tar_read(int h, void* buf, size_t n) {
  gzFile gz = g_gz.get(uint32_t(h));
  if (gz == nullptr) {
    errno = EBADF;
    return -1;
  }
  return gzread(gz, buf, unsigned(n));
}

ssize_t gz_tar_write(int h, const void* buf, size_t n) {
  gzFile gz = g_gz.get(uint32_t(h));
  if (gz == nullptr) {
    errno = EBADF;
    return -1;
  }
  const int w = gzwrite(gz, buf, unsigned(n));
  if (w <= 0) {
    if (errno == 0) errno = EIO;
    return -1;
  }
  return w;
}

tartype_t g_gz_type = {reinterpret_cast<openfunc_t>(gz_tar_open), gz_tar_close, gz_tar_read, gz_tar_write};

// Opens the archive (a gzip stream when the path holds ".tgz") and hands
// it to libtar, which then owns it; 0, or -1 with errno set. The file is
// opened here because libtar loses a table of its own when its open fails.
int open_archive(const std::string& archive, int flags, TAR** t) {
  const bool gz = archive.find(".tgz") != std::string::npos;
  const int fd = gz ? gz_tar_open(archive.c_str(), flags, 0644) : ::open(archive.c_str(), flags | O_CLOEXEC, 0644);
  if (fd == -1) return -1;
  if (tar_fdopen(t, fd, archive.c_str(), gz ? &g_gz_type : nullptr, flags, 0644, TAR_GNU) != 0) {
    const int e = errno;
    if (gz) gz_tar_close(fd);
    else ::close(fd);
    errno = e;
    return -1;
  }
  return 0;
}

// Closes t after a failure, keeping the failure's error number.
int close_failed(TAR* t, std::string* err, int e) {
  tar_close(t);
  return rt_file_fail(err, e != 0 ? e : EIO);
}


// The member's name as the archive holds it: libtar's own getter cuts
// leading "/" and ".." parts, which would hide a hostile name.
std::string raw_pathname(TAR* t) {
  const tar_header& h = t->th_buf;
  if (h.gnu_longname != nullptr) return h.gnu_longname;
  const std::string name(h.name, strnlen(h.name, sizeof h.name));
  const bool ustar = std::memcmp(h.magic, "ustar", 6) == 0;
  const size_t np = strnlen(h.prefix, sizeof h.prefix);
  return ustar && np > 0 ? std::string(h.prefix, np) + "/" + name : name;
}

std::string raw_linkname(TAR* t) {
  const tar_header& h = t->th_buf;
  if (h.gnu_longlink != nullptr) return h.gnu_longlink;
  return std::string(h.linkname, strnlen(h.linkname, sizeof h.linkname));
}

// Frees the long names libtar keeps for the last member read or written.
void drop_long_names(TAR* t) {
  std::free(t->th_buf.gnu_longname);
  std::free(t->th_buf.gnu_longlink);
  t->th_buf.gnu_longname = nullptr;
  t->th_buf.gnu_longlink = nullptr;
}

// ---------------------------------------------------------------------------
// Writing a tree: each entry through libtar's header writer, directories
// in name order, a second name of a file already written as a hard link.

class TreeWriter {
 public:
  explicit TreeWriter(TAR* t) : t_(t) {}

  // 0, or -1 with errno set.
  int entry(const std::string& real, const std::string& save) {
    struct stat st {};
    if (::lstat(real.c_str(), &st) != 0) return -1;
    std::memset(&t_->th_buf, 0, sizeof t_->th_buf);
    th_set_from_stat(t_, &st);
    th_set_path(t_, save.c_str());
    if (S_ISLNK(st.st_mode)) {
      std::vector<char> buf(size_t(PATH_MAX) + 1);
      const ssize_t n = ::readlink(real.c_str(), buf.data(), buf.size() - 1);
      if (n < 0) return fail_entry();
      buf[size_t(n)] = '\0';
      th_set_link(t_, buf.data());
    } else if (!S_ISDIR(st.st_mode) && st.st_nlink > 1) {
      const auto [it, fresh] = seen_.try_emplace({st.st_dev, st.st_ino}, save);
      if (!fresh) {
        t_->th_buf.typeflag = LNKTYPE;
        th_set_size(t_, 0);
        th_set_link(t_, it->second.c_str());
      }
    }
    const bool data = TH_ISREG(t_) && t_->th_buf.typeflag != LNKTYPE;
    const int r = th_write(t_) != 0 || (data && tar_append_regfile(t_, real.c_str()) != 0) ? -1 : 0;
    const int e = errno;
    drop_long_names(t_);
    errno = e;
    if (r != 0 || !S_ISDIR(st.st_mode)) return r;
    std::vector<std::string> names;
    DIR* d = ::opendir(real.c_str());
    if (d == nullptr) return -1;
    while (const dirent* de = ::readdir(d)) {
      const std::string n = de->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
      if (entry(real + "/" + n, save + "/" + n) != 0) return -1;
    }
    return 0;
  }

 private:
  int fail_entry() {
    const int e = errno;
    drop_long_names(t_);
    errno = e;
    return -1;
  }

  TAR* t_;
  std::map<std::pair<dev_t, ino_t>, std::string> seen_;
};

// ---------------------------------------------------------------------------
// Extraction, member by member

// The components of a slash-separated name without empty and "."
// components; false when one is "..".
bool split_name(const std::string& name, std::vector<std::string>* out) {
  size_t i = 0;
  while (i <= name.size()) {
    size_t j = name.find('/', i);
    if (j == std::string::npos) j = name.size();
    const std::string c = name.substr(i, j - i);
    if (c == "..") return false;
    if (!c.empty() && c != ".") out->push_back(c);
    i = j + 1;
  }
  return true;
}

bool inside(const std::string& root, const std::string& path) {
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          (root == "/" || path[root.size()] == '/'));
}

std::string real_path(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) != nullptr ? std::string(buf) : std::string();
}

class Extractor {
 public:
  Extractor(TAR* t, std::string root) : t_(t), root_(std::move(root)) {}

  // 1 after the member is written (or is the directory itself), else 0
  // with *err set.
  int member(std::string* err) {
    name_ = raw_pathname(t_);
    err_ = err;
    if (!name_.empty() && name_[0] == '/') return refuse("an absolute name");
    std::vector<std::string> parts;
    if (!split_name(name_, &parts)) return refuse("a \"..\" component");
    const bool is_sym = TH_ISSYM(t_);
    const bool is_hard = !is_sym && TH_ISLNK(t_);
    const bool is_dir = !is_sym && !is_hard && TH_ISDIR(t_);
    if (TH_ISCHR(t_) || TH_ISBLK(t_) || TH_ISFIFO(t_)) return refuse("a device or FIFO");
    const bool is_reg = !is_sym && !is_hard && !is_dir && TH_ISREG(t_);
    if (!is_sym && !is_hard && !is_dir && !is_reg) return refuse("a member type not extracted");
    if (parts.empty()) return is_dir ? 1 : refuse("no name");
    const std::string leaf = parts.back();
    parts.pop_back();
    std::string parent;
    if (!make_parent(parts, &parent)) return 0;
    const std::string path = parent + "/" + leaf;
    if (is_dir) return make_dir(path);
    if (!clear_leaf(path)) return 0;
    if (is_sym) return make_symlink(parent, path);
    if (is_hard) return make_hardlink(path);
    return make_file(path);
  }

 private:
  int refuse(const char* why) {
    *err_ = "Archive member \"" + name_ + "\" refused: " + why;
    return 0;
  }
  int sys_fail(int e) { return rt_file_fail(err_, e); }

  // Makes the member's parent directories; each must resolve on disk to a
  // directory inside the root. *real is the resolved parent.
  bool make_parent(const std::vector<std::string>& parts, std::string* real) {
    std::string p = root_;
    for (const std::string& c : parts) {
      p += "/" + c;
      struct stat st {};
      if (::lstat(p.c_str(), &st) != 0) {
        if (errno != ENOENT || ::mkdir(p.c_str(), 0777) != 0) return sys_fail(errno) != 0;
      }
      const std::string r = real_path(p);
      struct stat rs {};
      if (r.empty() || !inside(root_, r) || ::stat(r.c_str(), &rs) != 0 || !S_ISDIR(rs.st_mode)) {
        return refuse("its directory lies outside the target") != 0;
      }
      p = r;
    }
    *real = p;
    return true;
  }

  // Removes what stands at a non-directory member's place, never following
  // a link; a directory there is an error.
  bool clear_leaf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT || sys_fail(errno) != 0;
    if (S_ISDIR(st.st_mode)) return sys_fail(EISDIR) != 0;
    return ::unlink(path.c_str()) == 0 || sys_fail(errno) != 0;
  }

  int make_dir(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return 1;
      if (::unlink(path.c_str()) != 0) return sys_fail(errno);
    }
    const mode_t mode = (th_get_mode(t_) & 0777) | S_IRWXU;
    return ::mkdir(path.c_str(), mode) == 0 ? 1 : sys_fail(errno);
  }

  // A link's target, taken from the parent's place in the root, must stay
  // inside the root.
  int make_symlink(const std::string& parent, const std::string& path) {
    const std::string target = raw_linkname(t_);
    if (target.empty() || target[0] == '/') return refuse("a link with an absolute target");
    std::vector<std::string> at;
    if (parent.size() > root_.size()) split_name(parent.substr(root_.size() + 1), &at);
    size_t i = 0;
    while (i <= target.size()) {
      size_t j = target.find('/', i);
      if (j == std::string::npos) j = target.size();
      const std::string c = target.substr(i, j - i);
      if (c == "..") {
        if (at.empty()) return refuse("a link that leaves the directory");
        at.pop_back();
      } else if (!c.empty() && c != ".") {
        at.push_back(c);
      }
      i = j + 1;
    }
    return ::symlink(target.c_str(), path.c_str()) == 0 ? 1 : sys_fail(errno);
  }

  int make_hardlink(const std::string& path) {
    const std::string target = raw_linkname(t_);
    std::vector<std::string> parts;
    if (target.empty() || target[0] == '/') return refuse("a link with an absolute target");
    if (!split_name(target, &parts) || parts.empty()) return refuse("a link that leaves the directory");
    const std::string leaf = parts.back();
    parts.pop_back();
    std::string from = root_;
    for (const std::string& c : parts) from += "/" + c;
    const std::string real = real_path(from);
    if (real.empty() || !inside(root_, real)) return refuse("a link that leaves the directory");
    const std::string source = real + "/" + leaf;
    return ::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, path.c_str(), 0) == 0 ? 1 : sys_fail(errno);
  }

  int make_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, th_get_mode(t_) & 0777);
    if (fd < 0) return sys_fail(errno);
    size_t left = th_get_size(t_);
    char block[T_BLOCKSIZE];
    int e = 0;
    while (left > 0 && e == 0) {
      const ssize_t r = tar_block_read(t_, block);
      if (r != T_BLOCKSIZE) {
        e = r < 0 && errno != 0 ? errno : EIO;
        break;
      }
      const size_t n = left < T_BLOCKSIZE ? left : T_BLOCKSIZE;
      for (size_t done = 0; done < n && e == 0;) {
        const ssize_t w = ::write(fd, block + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) e = w < 0 ? errno : EIO;
        else done += size_t(w);
      }
      left -= n;
    }
    if (::close(fd) != 0 && e == 0) e = errno;
    return e == 0 ? 1 : sys_fail(e);
  }

  TAR* t_;
  std::string root_;
  std::string name_;
  std::string* err_ = nullptr;
};

}  // namespace

int rt_tar_create(const std::string& archive, const std::string& dir, std::string* err) {
  if (archive.size() > kTarCreatePathMax || dir.size() > kTarCreatePathMax) return rt_file_fail(err, ENAMETOOLONG);
  TAR* t = nullptr;
  errno = 0;
  if (open_archive(archive, O_WRONLY | O_CREAT | O_TRUNC, &t) != 0) {
    return rt_file_fail(err, errno != 0 ? errno : EIO);
  }
  TreeWriter w(t);
  errno = 0;
  if (w.entry(dir, ".") != 0 || tar_append_eof(t) != 0) return close_failed(t, err, errno);
  errno = 0;
  if (tar_close(t) != 0) return rt_file_fail(err, errno != 0 ? errno : EIO);
  return 1;
}

int rt_tar_extract(const std::string& dir, const std::string& archive, std::string* err) {
  if (archive.size() > kTarExtractPathMax || dir.size() > kTarExtractPathMax) return rt_file_fail(err, ENAMETOOLONG);
  TAR* t = nullptr;
  errno = 0;
  if (open_archive(archive, O_RDONLY, &t) != 0) {
    return rt_file_fail(err, errno != 0 ? errno : EIO);
  }
  errno = 0;
  if (!dir.empty() && !ss_make_path((dir + "/").c_str())) return close_failed(t, err, errno);
  const std::string root = real_path(dir.empty() ? "." : dir);
  if (root.empty()) return close_failed(t, err, errno);
  Extractor x(t, root);
  int r = 0;
  for (;;) {
    errno = 0;
    r = th_read(t);
    if (r != 0) break;
    if (!x.member(err)) {
      drop_long_names(t);
      tar_close(t);
      return 0;
    }
  }
  const int e = errno;
  drop_long_names(t);
  if (r < 0) return close_failed(t, err, e != 0 ? e : EINVAL);
  errno = 0;
  if (tar_close(t) != 0) return rt_file_fail(err, errno != 0 ? errno : EIO);
  return 1;
}

namespace rtfile {

namespace {

// (PASS entries: first path, second path, error text.)
int tar_routine(void* const* args, int count, int (*fn)(const std::string&, const std::string&, std::string*)) {
  RtArgs a(args, count);
  std::string first;
  std::string second;
  if (!a.null_terminate_arg(0, &first) || !a.null_terminate_arg(1, &second)) return 0;
  std::string err;
  const int r = fn(first, second, &err);
  if (r == 0) rt_put_err_text(a, 2, err);
  return r;
}

}  // namespace

int RT_TAR_CREATE(void* const* args, int count) { return tar_routine(args, count, rt_tar_create); }
int RT_TAR_EXTRACT(void* const* args, int count) { return tar_routine(args, count, rt_tar_extract); }

}  // namespace rtfile
