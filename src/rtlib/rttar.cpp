// Tar archives of ILF code (rtfile.h): RT_TAR_CREATE writes a directory
// tree through libtar, RT_TAR_EXTRACT reads the members one by one and
// writes each itself, refusing what would leave the directory.
// libtar is opened when the session first opens an archive (syslib.h).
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

#include "foundation/memory.h"
#include "foundation/system.h"
#include "rtlib/internal/rtfile.h"
#include "rtlib/internal/rtfile_int.h"
#include "rtlib/internal/rtpass.h"

namespace {

// libtar, opened when the session first opens an archive.
struct Tar {
  SysLib lib{"libtar.so.0", "libtar0", "tar archives"};
  SYSLIB_FN(tar_fdopen);
  SYSLIB_FN(tar_close);
  SYSLIB_FN(th_set_from_stat);
  SYSLIB_FN(th_set_path);
  SYSLIB_FN(th_set_link);
  SYSLIB_FN(th_write);
  SYSLIB_FN(tar_append_regfile);
  SYSLIB_FN(th_get_mode);
  SYSLIB_FN(tar_append_eof);
  SYSLIB_FN(th_read);
  SYSLIB_FN(oct_to_int);
  SYSLIB_FN(int_to_oct_nonull);
};
// Set once the library is open (syslib_ready); every call below goes
// through it (an archive is open only then).
Tar* g_tar = nullptr;

// The two number codings libtar's header macros (TH_ISREG, th_get_size,
// th_set_size) call by name: found here before the library's own
// declarations, so the macros reach the library through g_tar.
int oct_to_int(char* oct) { return g_tar->oct_to_int(oct); }
void int_to_oct_nonull(int num, char* oct, size_t octlen) { g_tar->int_to_oct_nonull(num, oct, octlen); }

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
  if (!syslib_ready(g_tar)) {
    errno = ELIBACC;
    return -1;
  }
  const bool gz = archive.find(".tgz") != std::string::npos;
  const int fd = gz ? gz_tar_open(archive.c_str(), flags, 0644) : ::open(archive.c_str(), flags | O_CLOEXEC, 0644);
  if (fd == -1) return -1;
  if (g_tar->tar_fdopen(t, fd, archive.c_str(), gz ? &g_gz_type : nullptr, flags, 0644, TAR_GNU) != 0) {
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
  g_tar->tar_close(t);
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
    g_tar->th_set_from_stat(t_, &st);
    g_tar->th_set_path(t_, save.c_str());
    if (S_ISLNK(st.st_mode)) {
      std::vector<char> buf(size_t(PATH_MAX) + 1);
      const ssize_t n = ::readlink(real.c_str(), buf.data(), buf.size() - 1);
      if (n < 0) return fail_entry();
      buf[size_t(n)] = '\0';
      g_tar->th_set_link(t_, buf.data());
    } else if (!S_ISDIR(st.st_mode) && st.st_nlink > 1) {
      const auto [it, fresh] = seen_.try_emplace({st.st_dev, st.st_ino}, save);
      if (!fresh) {
        t_->th_buf.typeflag = LNKTYPE;
        th_set_size(t_, 0);
        g_tar->th_set_link(t_, it->second.c_str());
      }
    }
    const bool data = TH_ISREG(t_) && t_->th_buf.typeflag != LNKTYPE;
    const int r = g_tar->th_write(t_) != 0 || (data && g_tar->tar_append_regfile(t_, real.c_str()) != 0) ? -1 : 0;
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
//
// Every name is opened relative to a descriptor of the target directory,
// one component at a time and never through a symbolic link (O_NOFOLLOW),
// so no path component can be a link, neither one the archive made nor one
// that stood there before. A symbolic link is made only when its target,
// followed through the links that stand in the directory now, stays inside;
// and its target may climb ("..") only before it names anything, so that no
// link made later can move it: a link's target then leaves its own
// directory upwards by exactly its leading ".." and descends from there
// through names that each stay inside. A file is written under a name of
// its own and renamed into place when its data is complete.

// An open descriptor, closed with its owner.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    reset(std::exchange(o.fd_, -1));
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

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

// Whether a link's target climbs ("..") after it has named a component.
bool climbs_after_a_name(const std::string& target) {
  bool named = false;
  size_t i = 0;
  while (i <= target.size()) {
    size_t j = target.find('/', i);
    if (j == std::string::npos) j = target.size();
    const std::string c = target.substr(i, j - i);
    if (c == ".." && named) return true;
    if (!c.empty() && c != "." && c != "..") named = true;
    i = j + 1;
  }
  return false;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string p = ".";
  for (const std::string& c : parts) p += "/" + c;
  return p;
}

// The text of the symbolic link `name` of the directory `dir`; empty when
// it cannot be read.
std::string link_text(int dir, const std::string& name) {
  std::vector<char> buf(size_t(PATH_MAX) + 1);
  const ssize_t n = ::readlinkat(dir, name.c_str(), buf.data(), buf.size() - 1);
  return n > 0 ? std::string(buf.data(), size_t(n)) : std::string();
}

// The links one resolution may pass through, as the system's own bound.
constexpr int kLinkHopsMax = 40;

class Extractor {
 public:
  Extractor(TAR* t, int root) : t_(t), root_(root) {}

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
    Fd dir = open_dirs(parts, true);
    if (!dir.ok()) return 0;
    if (is_dir) return make_dir(dir.get(), leaf);
    if (is_reg) return make_file(dir.get(), leaf);
    if (!clear_leaf(dir.get(), leaf)) return 0;
    if (is_sym) return make_symlink(dir.get(), parts, leaf);
    return make_hardlink(dir.get(), parts, leaf);
  }

 private:
  int refuse(const char* why) {
    *err_ = "Archive member \"" + name_ + "\" refused: " + why;
    return 0;
  }
  int sys_fail(int e) { return rt_file_fail(err_, e); }

  // The directory `parts` below the root, each component opened without
  // following a link and, with `make`, made when missing; not open after
  // a refusal or failure (*err_ set).
  Fd open_dirs(const std::vector<std::string>& parts, bool make) {
    Fd cur(::openat(root_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!cur.ok()) {
      sys_fail(errno);
      return cur;
    }
    for (const std::string& c : parts) {
      const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
      int fd = ::openat(cur.get(), c.c_str(), flags);
      if (fd < 0 && errno == ENOENT && make) {
        if (::mkdirat(cur.get(), c.c_str(), 0777) != 0 && errno != EEXIST) {
          sys_fail(errno);
          return Fd();
        }
        fd = ::openat(cur.get(), c.c_str(), flags);
      }
      if (fd < 0) {
        if (errno == ELOOP || errno == ENOTDIR) refuse("its directory is a symbolic link or no directory");
        else sys_fail(errno);
        return Fd();
      }
      cur.reset(fd);
    }
    return cur;
  }

  // Removes what stands at a link member's place, never following a link;
  // a directory there is an error.
  bool clear_leaf(int dir, const std::string& leaf) {
    struct stat st {};
    if (::fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT || sys_fail(errno) != 0;
    if (S_ISDIR(st.st_mode)) return sys_fail(EISDIR) != 0;
    return ::unlinkat(dir, leaf.c_str(), 0) == 0 || sys_fail(errno) != 0;
  }

  int make_dir(int dir, const std::string& leaf) {
    struct stat st {};
    if (::fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISDIR(st.st_mode)) return 1;
      if (::unlinkat(dir, leaf.c_str(), 0) != 0) return sys_fail(errno);
    }
    const mode_t mode = (g_tar->th_get_mode(t_) & 0777) | S_IRWXU;
    return ::mkdirat(dir, leaf.c_str(), mode) == 0 ? 1 : sys_fail(errno);
  }

  // Follows `target`, a link's text, from the components *at below the
  // root through the links that stand there now; false when it leaves the
  // root, is absolute or passes more links than the bound. *at ends as
  // the place it names.
  bool resolve(std::vector<std::string>* at, const std::string& target, int* hops) {
    if (target.empty() || target[0] == '/') return false;
    size_t i = 0;
    while (i <= target.size()) {
      size_t j = target.find('/', i);
      if (j == std::string::npos) j = target.size();
      const std::string c = target.substr(i, j - i);
      i = j + 1;
      if (c.empty() || c == ".") continue;
      if (c == "..") {
        if (at->empty()) return false;
        at->pop_back();
        continue;
      }
      // Every component of *at is a directory or not there: the place is
      // looked at without following anything but the last component.
      at->push_back(c);
      struct stat st {};
      if (::fstatat(root_, joined(*at).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) continue;
      if (++*hops > kLinkHopsMax) return false;
      const std::string text = link_text(root_, joined(*at));
      at->pop_back();
      if (!resolve(at, text, hops)) return false;
    }
    return true;
  }

  // Whether a link of text `target` in the directory `parts` may stand.
  const char* link_refusal(const std::vector<std::string>& parts, const std::string& target) {
    if (target.empty() || target[0] == '/') return "a link with an absolute target";
    if (climbs_after_a_name(target)) return "a link that climbs after descending";
    std::vector<std::string> at = parts;
    int hops = 0;
    if (!resolve(&at, target, &hops)) return "a link that leaves the directory";
    return nullptr;
  }

  int make_symlink(int dir, const std::vector<std::string>& parts, const std::string& leaf) {
    const std::string target = raw_linkname(t_);
    if (const char* why = link_refusal(parts, target)) return refuse(why);
    return ::symlinkat(target.c_str(), dir, leaf.c_str()) == 0 ? 1 : sys_fail(errno);
  }

  // A second name of a member already extracted. When that member is a
  // symbolic link, its text must hold at the new place too.
  int make_hardlink(int dir, const std::vector<std::string>& parts, const std::string& leaf) {
    const std::string target = raw_linkname(t_);
    std::vector<std::string> from;
    if (target.empty() || target[0] == '/') return refuse("a link with an absolute target");
    if (!split_name(target, &from) || from.empty()) return refuse("a link that leaves the directory");
    const std::string from_leaf = from.back();
    from.pop_back();
    Fd src = open_dirs(from, false);
    if (!src.ok()) return 0;
    struct stat st {};
    if (::fstatat(src.get(), from_leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return sys_fail(errno);
    if (S_ISLNK(st.st_mode))
      if (const char* why = link_refusal(parts, link_text(src.get(), from_leaf))) return refuse(why);
    return ::linkat(src.get(), from_leaf.c_str(), dir, leaf.c_str(), 0) == 0 ? 1 : sys_fail(errno);
  }

  // The member's data into a new file of a name of its own, renamed into
  // place once complete: a member cut short leaves nothing, and what stood
  // at its place stays.
  int make_file(int dir, const std::string& leaf) {
    std::string part;
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 100; ++tries) {
      part = ".kivo-tar-" + std::to_string(::getpid()) + "-" + std::to_string(++parts_made_);
      fd = ::openat(dir, part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, g_tar->th_get_mode(t_) & 0777);
      if (fd < 0 && errno != EEXIST) break;
    }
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
    if (e == 0 && ::renameat(dir, part.c_str(), dir, leaf.c_str()) != 0) e = errno;
    if (e == 0) return 1;
    ::unlinkat(dir, part.c_str(), 0);
    return sys_fail(e);
  }

  TAR* t_;
  int root_;
  std::string name_;
  std::string* err_ = nullptr;
  unsigned parts_made_ = 0;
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
  if (w.entry(dir, ".") != 0 || g_tar->tar_append_eof(t) != 0) return close_failed(t, err, errno);
  errno = 0;
  if (g_tar->tar_close(t) != 0) return rt_file_fail(err, errno != 0 ? errno : EIO);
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
  Fd root(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root.ok()) return close_failed(t, err, errno);
  Extractor x(t, root.get());
  int r = 0;
  for (;;) {
    errno = 0;
    r = g_tar->th_read(t);
    if (r != 0) break;
    if (!x.member(err)) {
      drop_long_names(t);
      g_tar->tar_close(t);
      return 0;
    }
  }
  const int e = errno;
  drop_long_names(t);
  if (r < 0) return close_failed(t, err, e != 0 ? e : EINVAL);
  errno = 0;
  if (g_tar->tar_close(t) != 0) return rt_file_fail(err, errno != 0 ? errno : EIO);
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
