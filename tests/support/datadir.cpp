#include "support/datadir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "support/child.h"
#include "support/tempdir.h"

namespace {
namespace fs = std::filesystem;

void copy_dir(const std::string& from, const std::string& to) {
  fs::create_directories(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// What a template is made from, folded into its name: the text of the
// installation description and the size and time of the programs that
// write it, so a rebuilt kivo or kivo-mkdata, or an edited description,
// makes a new template instead of reusing a stale one.
uint64_t fold(uint64_t h, const std::string& s) {
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return (h ^ 0xff) * 1099511628211ull;
}

std::string stamp(const std::string& path) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  if (ec) return path + ":missing";
  auto time = fs::last_write_time(path, ec).time_since_epoch().count();
  return path + ":" + std::to_string(size) + ":" + std::to_string(time);
}

std::string template_name(bool installed) {
  uint64_t h = 14695981039346656037ull;
  h = fold(h, read_file(KIVO_INSTALL_DESC));
  h = fold(h, stamp(KIVO_MKDATA_PATH));
  if (installed) h = fold(h, stamp(kivo_bin()));
  char name[40];
  std::snprintf(name, sizeof name, "%s-%016llx", installed ? "installed" : "new", static_cast<unsigned long long>(h));
  return name;
}

// An exclusive lock on a file beside the templates, held while a template
// is looked for and, when missing, written: the cases ctest runs at once
// wait for the one that writes it instead of each writing their own.
class TemplateLock {
 public:
  explicit TemplateLock(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_ < 0) throw std::runtime_error("cannot open " + path);
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) throw std::runtime_error("cannot lock " + path);
    }
  }
  ~TemplateLock() { close(fd_); }
  TemplateLock(const TemplateLock&) = delete;
  TemplateLock& operator=(const TemplateLock&) = delete;

 private:
  int fd_;
};

// Writes a template into `work`: kivo-mkdata's installation, and for an
// installed one the first run of kivo there too.
void write_template(const std::string& work, bool installed) {
  ChildResult r = run_child({KIVO_MKDATA_PATH, KIVO_INSTALL_DESC, work});
  if (r.status != 0) throw std::runtime_error("kivo-mkdata failed: " + r.err);
  if (!installed) return;
  r = run_kivo({}, {{"ZIVUVARO", work}, {"HOME", work}});
  if (r.status != 0) throw std::runtime_error("first run failed: " + r.out + r.err);
}

// The template directory, written once per build into the build tree
// (KIVO_TEMPLATE_DIR) and shared by every test program and case that runs
// after: each case copies it into a directory of its own, so no case sees
// another's writes. A template is only ever renamed into place whole.
const std::string& template_dir(bool installed) {
  static std::string paths[2];
  std::string& path = paths[installed];
  if (!path.empty() && fs::exists(path + "/00")) return path;
  fs::create_directories(KIVO_TEMPLATE_DIR);
  std::string name = template_name(installed);
  std::string final_path = std::string(KIVO_TEMPLATE_DIR) + "/" + name;
  TemplateLock lock(final_path + ".lock");
  if (!fs::exists(final_path + "/00")) {
    std::string work = final_path + ".part" + std::to_string(getpid());
    fs::remove_all(work);
    fs::remove_all(final_path);
    fs::create_directories(work);
    try {
      write_template(work, installed);
    } catch (...) {
      std::error_code ec;
      fs::remove_all(work, ec);
      throw;
    }
    fs::rename(work, final_path);
    // The templates of earlier builds of the programs are of no more use.
    std::string kind = name.substr(0, name.find('-') + 1);
    std::error_code ec;
    std::vector<fs::path> old;
    for (const auto& e : fs::directory_iterator(KIVO_TEMPLATE_DIR, ec)) {
      std::string other = e.path().filename().string();
      if (other.rfind(kind, 0) == 0 && other.find('.') == std::string::npos && other != name)
        old.push_back(e.path());
    }
    for (const auto& p : old) fs::remove_all(p, ec);
  }
  path = final_path;
  return path;
}
}  // namespace

void prepare_data_dir(const std::string& dir, bool installed) { copy_dir(template_dir(installed), dir); }

std::string load_data_dir(const std::string& dir, const std::string& description) {
  ChildResult r = run_child({KIVO_MKDATA_PATH, description, dir});
  return r.status == 0 ? "" : "kivo-mkdata failed: " + r.out + r.err;
}
