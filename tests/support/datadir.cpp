#include "support/datadir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "foundation/foundation.h"
#include "foundation/foundation_testseam.h"
#include "foundation/services.h"
#include "support/child.h"
#include "support/tempdir.h"

namespace {
namespace fs = std::filesystem;

void copy_dir(const std::string& from, const std::string& to) {
  fs::create_directories(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// What a template is made from, folded into its name: the distribution's
// files and the size and time of kivo, which bootstraps it, so a rebuilt
// kivo or a new distribution makes a new template instead of reusing a
// stale one.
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

// The distribution's files, each by its path and text.
std::string distribution_texts() {
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(KIVO_DIST_DIR))
    if (e.is_regular_file()) files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  std::string all;
  for (const std::string& f : files) all += f + "\n" + read_file(f) + "\n";
  return all;
}

std::string template_name(bool installed) {
  uint64_t h = 14695981039346656037ull;
  h = fold(h, distribution_texts());
  h = fold(h, stamp(kivo_bin()));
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

// Writes a template into `work` as scripts/prepare-data installs a new
// data directory: the build's distribution copied there and bootstrapped,
// and for an installed one the first run of kivo there too, whose INSTALL
// a reply script leaves with END: the USER file stays empty, so every
// login name is the administrator's.
void write_template(const std::string& work, bool installed) {
  copy_distribution(work);
  ChildResult r = run_kivo({"-b"}, {{"ZIVUVARO", work}, {"HOME", work}, {"TWO_NUNS", "1"}});
  if (r.status != 0) throw std::runtime_error("the bootstrap failed: " + r.out + r.err);
  if (!installed) return;
  const std::string replies = work + ".install-replies";
  write_file(replies, "# INSTALL: END, no administrator\noption=274\n");
  r = run_kivo({}, {{"ZIVUVARO", work}, {"HOME", work}, {"KIVO_WM_SCRIPT", replies}});
  fs::remove(replies);
  if (r.status != 0) throw std::runtime_error("first run failed: " + r.out + r.err);
}

// Writes the template `name` once: under a lock beside it, into a work
// directory renamed into place whole, so cases that run at once wait for
// the one that writes it instead of each writing their own, and none sees
// half a template (a template is only ever renamed into place whole).
// `write` fills the work directory and returns "" or why it failed; a
// failed template is not kept. "" when the template is there.
std::string ensure_template(const std::string& name, const std::function<std::string(const std::string&)>& write) {
  fs::create_directories(KIVO_TEMPLATE_DIR);
  std::string final_path = std::string(KIVO_TEMPLATE_DIR) + "/" + name;
  if (fs::exists(final_path)) return "";
  TemplateLock lock(final_path + ".lock");
  if (fs::exists(final_path)) return "";
  std::string work = final_path + ".part" + std::to_string(getpid());
  fs::remove_all(work);
  fs::remove_all(final_path);
  fs::create_directories(work);
  std::string why;
  try {
    why = write(work);
  } catch (...) {
    std::error_code ec;
    fs::remove_all(work, ec);
    throw;
  }
  if (!why.empty()) {
    std::error_code ec;
    fs::remove_all(work, ec);
    return why;
  }
  fs::rename(work, final_path);
  return "";
}

// Removes the templates of earlier builds of the programs: those of one
// kind (the part of the name up to its '-') but `keep`.
void drop_other_templates(const std::string& kind, const std::string& keep) {
  std::error_code ec;
  std::vector<fs::path> old;
  for (const auto& e : fs::directory_iterator(KIVO_TEMPLATE_DIR, ec)) {
    std::string other = e.path().filename().string();
    if (other.rfind(kind, 0) == 0 && other.find('.') == std::string::npos && other != keep) old.push_back(e.path());
  }
  for (const auto& p : old) fs::remove_all(p, ec);
}

// The installation template, written once per build into the build tree
// (KIVO_TEMPLATE_DIR) and shared by every test program and case that runs
// after: each case copies it into a directory of its own, so no case sees
// another's writes.
const std::string& template_dir(bool installed) {
  static std::string paths[2];
  std::string& path = paths[installed];
  if (!path.empty() && fs::exists(path)) return path;
  std::string name = template_name(installed);
  std::string kind = name.substr(0, name.find('-') + 1);
  std::string why = ensure_template(name, [&](const std::string& work) {
    write_template(work, installed);
    // The templates of earlier builds of the programs are of no more use,
    // nor the applications loaded into them (none is made from this one
    // before it is in place).
    drop_other_templates(kind, name);
    if (installed) drop_other_templates("app-", "");
    return std::string();
  });
  if (!why.empty()) throw std::runtime_error(why);
  path = std::string(KIVO_TEMPLATE_DIR) + "/" + name;
  return path;
}

// What a directory holds, one line per entry below it: its path, kind,
// size and, with `times`, its time of last change. Two listings with times
// that agree mean the directory was not written in between.
std::string listing(const std::string& dir, bool times) {
  std::vector<std::string> lines;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::directory_entry& e = *it;
    // Lexical: the entries' paths all begin with `dir`, and fs::relative
    // would resolve every component of both through the file system.
    std::string rel = e.path().lexically_relative(dir).string();
    std::string line = rel + (e.is_directory(ec) ? " d" : " f");
    if (e.is_regular_file(ec)) line += " " + std::to_string(e.file_size(ec));
    if (times) line += " " + std::to_string(e.last_write_time(ec).time_since_epoch().count());
    lines.push_back(line);
  }
  if (ec) return "unreadable";
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// The data directories of this program that hold, unchanged since, a
// template copied whole: the template's name and the directory's listing
// (with times) just after the copy. A description loaded into such a
// directory is loaded once into a copy of that template, itself kept as a
// template, and copied from there: every later case that loads the same
// descriptions in the same order into a fresh installation copies it.
struct Copied {
  std::string name;
  std::string listing;
};
std::map<std::string, Copied>& copied_dirs() {
  static std::map<std::string, Copied> dirs;
  return dirs;
}

// Copies the template `name` into dir and notes it there when dir then
// holds exactly the template.
void copy_template(const std::string& name, const std::string& dir) {
  std::string from = std::string(KIVO_TEMPLATE_DIR) + "/" + name;
  copy_dir(from, dir);
  if (listing(dir, false) == listing(from, false))
    copied_dirs()[dir] = Copied{name, listing(dir, true)};
  else
    copied_dirs().erase(dir);
}

// The texts a description's result depends on besides the directory it is
// loaded into: its own text and that of the message sources it names (a
// path relative to its directory).
std::string description_texts(const std::string& description) {
  std::string text = read_file(description);
  std::string all = text;
  std::string base = fs::path(description).parent_path().string();
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.rfind("messages", 0) != 0) continue;
    size_t s = line.find_first_not_of(" \t", 8);
    if (s == std::string::npos || s == 8) continue;
    std::string source = line.substr(s, line.find_first_of(" \t", s) - s);
    all += "\n" + source + "\n" + read_file(base + "/" + source);
  }
  return all;
}
}  // namespace

void copy_distribution(const std::string& dir) {
  copy_dir(KIVO_DIST_DIR, dir);
  fs::remove(fs::path(dir) / "COMPLETE");
}

void prepare_data_dir(const std::string& dir, bool installed) {
  copy_template(fs::path(template_dir(installed)).filename().string(), dir);
}

namespace {

// The name of the template that loading `description` into a copy of the
// template `parent` makes: named by that template, the description's texts,
// the loader and the day (a design record made without a stamp takes the
// day it is written).
std::string loaded_template_name(const std::string& parent, const std::string& description) {
  uint64_t h = 14695981039346656037ull;
  h = fold(h, parent);
  h = fold(h, description);
  h = fold(h, description_texts(description));
  h = fold(h, stamp(KIVO_MKDATA_PATH));
  h = fold(h, std::to_string(std::time(nullptr) / 86400));
  char name[40];
  std::snprintf(name, sizeof name, "app-%016llx", static_cast<unsigned long long>(h));
  return name;
}

// Loads `descriptions` into dir in order: "" when all were written, else
// what kivo-mkdata said of the first that failed, its index in *failed.
std::string load_in_order(const std::string& dir, const std::vector<std::string>& descriptions, size_t* failed) {
  auto run_mkdata = [&](size_t i, const std::string& into) {
    ChildResult r = run_child({KIVO_MKDATA_PATH, descriptions[i], into});
    *failed = i;
    return r.status == 0 ? std::string() : "kivo-mkdata failed: " + r.out + r.err;
  };
  // Into a directory that does not hold, unchanged, a template copied
  // whole, kivo-mkdata loads each description itself.
  auto load_each = [&](size_t from) {
    copied_dirs().erase(dir);
    for (size_t i = from; i < descriptions.size(); ++i)
      if (std::string why = run_mkdata(i, dir); !why.empty()) return why;
    return std::string();
  };
  auto known = copied_dirs().find(dir);
  if (known == copied_dirs().end() || listing(dir, true) != known->second.listing) return load_each(0);
  // The template of each description loaded after the ones before it,
  // each made once from the one before; the directory gets only the last,
  // copied over the template it holds (which every later one holds too).
  const std::string held = known->second.name;
  std::string current = held;
  for (size_t i = 0; i < descriptions.size(); ++i) {
    const std::string name = loaded_template_name(current, descriptions[i]);
    const std::string parent = std::string(KIVO_TEMPLATE_DIR) + "/" + current;
    std::string why = ensure_template(name, [&](const std::string& work) {
      copy_dir(parent, work);
      return run_mkdata(i, work);
    });
    // A description that fails is loaded into the directory itself, so the
    // case sees what the loader said and what it left.
    if (!why.empty()) {
      if (current != held) copy_template(current, dir);
      return load_each(i);
    }
    current = name;
  }
  if (current != held) copy_template(current, dir);
  return "";
}

}  // namespace

std::string load_data_dir(const std::string& dir, const std::string& description) {
  size_t failed = 0;
  return load_in_order(dir, {description}, &failed);
}

std::string load_data_dir(const std::string& dir, const std::vector<std::string>& descriptions, size_t* failed) {
  size_t at = 0;
  std::string why = load_in_order(dir, descriptions, &at);
  if (failed) *failed = at;
  return why;
}

std::string user_password_fields(const char* id, const char* password) {
  com_fill();
  ut_crypt_reset_for_tests();
  const std::string stored = stored_password(id, password);
  std::string fields;
  for (size_t i = 0; i < kUtPwdLen; ++i)
    fields += " " + std::to_string(kUsrPwd + i) + "=u8:" + std::to_string(uint8_t(stored[i]));
  return fields;
}

std::string stored_password(const char* id, const char* password) {
  uint8_t stored[kUtPwdLen];
  if (ut_set_pwd(password, std::strlen(password), "", 0, id, nullptr, stored, sizeof stored) != 1)
    throw std::runtime_error("the password could not be scrambled");
  return std::string(reinterpret_cast<const char*>(stored), kUtPwdLen);
}
