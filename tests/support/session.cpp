/*
 * Runs kivo as a child in the session's directory and turns what it leaves there into text that
 * tests can compare. Both start and start_writing go through run, which sets the environment and
 * picks the executable; load has to put the fixtures in place before a process of theirs is
 * started. Afterwards log reads the activity log, find looks for files, and xdb_records reads data
 * files through the file manager in the test's own process. The free helpers that pick lines out
 * of a log rest on lines_of.
 */
#include "support/session.h"
#include "support/scripted.h"

#include <filesystem>
#include <sstream>

#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "procrt/procrt.h"
#include "procrt/internal/pisusp.h"

// The walk has no fixed order, so with several files of one name any of them may be returned.
std::string Session::find(const std::string& name) const {
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
    if (e.is_regular_file() && e.path().filename() == name) return e.path().string();
  return "";
}

std::string session_work_file(Session& s, std::string* why) {
  *why = s.load({"orders-app.txt", "orders-run.txt", "files-run.txt", "damaged-run.txt"});
  if (!why->empty()) return "";
  const ChildResult r = s.start("subr", "file_run");
  const std::string key = s.find("WORKF.key");
  if (r.status != 0 || key.empty()) {
    *why = "FILE RUN made no WORKF: " + r.out + r.err;
    return "";
  }
  // Cuts the four characters of ".key".
  return key.substr(0, key.size() - 4);
}

std::string Session::log() const {
  std::istringstream in(read_file(dir.file("usage.log")));
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.rfind("BEGIN: ", 0) != 0) continue;
    // The second argument is a length, hence the 7 taken off again: in "BEGIN: A  B invoc=1" the
    // mark is at 11, so 4 characters, "A  B", are kept and then collapse to "A B". Without the
    // mark the rest of the line is taken.
    line = line.substr(7, line.find(" invoc=") - 7);
    std::string run;
    for (char c : line)
      if (c != ' ' || (!run.empty() && run.back() != ' ')) run += c;
    while (!run.empty() && run.back() == ' ') run.pop_back();
    out += run + "\n";
  }
  return out;
}

ChildResult Session::run(std::vector<std::string> args, const std::string& results, Env env,
                         const std::string& input) {
  // Assigned, so the caller cannot override these three; the two log settings below use emplace
  // and yield to values already in env.
  env["ZIVUVARO"] = dir.path();
  env["HOME"] = dir.path();
  env["KIVO_STANDIN_RESULTS"] = results;
  env.emplace("KIVO_USAGE_LOG", dir.file("usage.log"));
  env.emplace("KIVO_USAGE_BITS", "0x9");
  // Without a script the plain executable runs; otherwise the path of kivo_scripted goes in front
  // as the program to start.
  if (results.empty()) return run_kivo(std::move(args), env, input);
  args.insert(args.begin(), kivo_scripted_bin());
  return run_child(std::move(args), env, input);
}

// The script is never empty, so this always runs kivo_scripted; its "_" stands for the blank in
// the menu's name.
ChildResult Session::start(const std::string& type, const std::string& proc, Env env, const std::string& app) {
  return run({"-a=" + app, "-t=" + type, "-p=" + proc, "-d=XDB"}, "KIVO_MENU=2", std::move(env));
}

std::string Session::start_writing(const std::string& proc, ChildResult* r, Env env) {
  const std::string out = dir.file("run.out");
  // A file left by an earlier run would otherwise be taken for this one's output.
  std::filesystem::remove(out);
  *r = start("subr", proc, build_log(std::move(env)));
  return std::filesystem::exists(out) ? read_file(out) : std::string("(no file)");
}

std::string Session::load(std::initializer_list<std::string> names) {
  std::vector<std::string> descriptions;
  for (const std::string& name : names) descriptions.push_back(std::string(KIVO_DATA_DIR "/") + name);
  size_t failed = 0;
  std::string said = load_data_dir(dir.path(), descriptions, &failed);
  // load_data_dir sets failed to the index of the description it stopped at, which picks the
  // matching name here.
  return said.empty() ? "" : *(names.begin() + failed) + ": " + said;
}

Env Session::build_log(Env more) const {
  more.emplace("KIVO_EM_BLD_LOG", dir.file("build.log"));
  return more;
}

std::vector<std::string> lines_of_named(const std::string& log, const std::string& prefix) {
  std::vector<std::string> out = lines_of(log, prefix);
  for (std::string& line : out)
    for (const char* word : {" wnd=", " srf="}) {
      for (size_t at = line.find(word); at != std::string::npos; at = line.find(word, at + 1)) {
        // Both words are 5 characters long, so one offset serves them: " wnd=12 srf=0" becomes "
        // wnd=W srf=0".
        size_t from = at + 5, to = from;
        while (to < line.size() && line[to] >= '0' && line[to] <= '9') ++to;
        // 0 names nothing and stays.
        if (to > from && line.compare(from, to - from, "0") != 0) line.replace(from, to - from, word[1] == 'w' ? "W" : "S");
      }
    }
  return out;
}

std::vector<std::string> screen_rows(const std::string& log) {
  std::vector<std::string> rows;
  for (std::string l : lines_of(log, "| ")) {
    l.erase(l.find_last_not_of(' ') + 1);
    // A blank row has shrunk to "|" by now and is dropped, so an index into the result is not a
    // row number of the screen.
    if (l.size() > 2) rows.push_back(l.substr(2));
  }
  return rows;
}

bool shows(const std::vector<std::string>& rows, const std::string& text) {
  for (const std::string& r : rows)
    if (r.find(text) != std::string::npos) return true;
  return false;
}

std::vector<std::string> lines_of(const std::string& log, const std::string& prefix) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    // A last line without a newline still counts.
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(at, end - at);
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
    at = end + 1;
  }
  return out;
}

XdbFile::XdbFile(const char* app, const char* name, uint16_t rlen, uint8_t key_off, uint8_t key_len,
                 uint8_t key_type, uint8_t acc) {
  // Each descriptor is given the address of the one before it, so they are set up from segment to
  // key to file.
  init_sdb_func(&sdb, 0, key_off, key_len, key_type, ' ');
  INIT_KDB(&kdb, 0, '+', 21, &sdb, 1);  // the key's flags as the compiled file gives them
  INIT_FDB(&f, FI_KIND_DISK, rlen, 0, &kdb, 1);
  INIT_DB_PATH(&f, "XDB", app, "01", name, PATH_TYPE_DATA);
  f.fdb_acc = acc;
  f.fdb_shr = 15;
  const std::pair<uint32_t, uint32_t> date = dictionary_date(name, app);
  f.fdb_date[0] = date.first;
  f.fdb_date[1] = date.second;
}

std::vector<std::string> xdb_records(const std::string& session_dir, const char* name, size_t width,
                                     const char* app, uint16_t rlen, uint8_t key_len, uint8_t key_type) {
  FmDataDir data(session_dir);
  if (!data.ok()) return {"no file manager"};
  XdbFile file(app, name, rlen, 0, key_len, key_type, 1);
  std::vector<std::string> out;
  // An open failure comes back as a line of text and is kept whole, while records are cut to
  // width.
  for (const std::string& r : fm_records(file.f, rlen)) out.push_back(r.rfind("open failed", 0) == 0 ? r : r.substr(0, width));
  return out;
}

bool Session::empty_session_file(const char* name) const {
  FmDataDir data(dir.path());
  if (!data.ok()) return false;
  FDB f;
  pi_sess_fdb(&f, name);
  // The file is left open by the create, so it has to be closed here; success needs both calls to
  // succeed.
  if (!FM_CREATE(&f, 0, 0, FI_OPT_NO_DICT | FI_OPT_NO_SYSDIR | FI_OPT_LEAVE_OPEN, 15, 0)) return false;
  return FM_CLOSE(f.fdb_arb, 0) == 1;
}
