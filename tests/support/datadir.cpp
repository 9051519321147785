#include "support/datadir.h"

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "support/child.h"
#include "support/tempdir.h"

namespace {
namespace fs = std::filesystem;

void copy_dir(const std::string& from, const std::string& to) {
  fs::create_directories(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// A template that another test removed (tests that clean the temporary
// directory) is written again.
bool gone(const std::unique_ptr<TempDir>& t) { return !t || !fs::exists(t->path() + "/00"); }

const std::string& template_dir(bool installed) {
  static std::unique_ptr<TempDir> fresh, done;
  if (gone(fresh)) {
    auto t = std::make_unique<TempDir>();
    ChildResult r = run_child({KIVO_MKDATA_PATH, KIVO_INSTALL_DESC, t->path()});
    if (r.status != 0) throw std::runtime_error("kivo-mkdata failed: " + r.err);
    fresh = std::move(t);
  }
  if (!installed) return fresh->path();
  if (gone(done)) {
    auto t = std::make_unique<TempDir>();
    copy_dir(fresh->path(), t->path());
    ChildResult r = run_child({kivo_bin()}, {{"ZIVUVARO", t->path()},
                                             {"HOME", t->path()},
                                             {"KIVO_STANDIN_RESULTS", ""}});
    if (r.status != 0) throw std::runtime_error("first run failed: " + r.out + r.err);
    done = std::move(t);
  }
  return done->path();
}
}  // namespace

void prepare_data_dir(const std::string& dir, bool installed) { copy_dir(template_dir(installed), dir); }

std::string load_data_dir(const std::string& dir, const std::string& description) {
  ChildResult r = run_child({KIVO_MKDATA_PATH, description, dir});
  return r.status == 0 ? "" : "kivo-mkdata failed: " + r.out + r.err;
}
