// Reports printed or shown on the client (tmnet_srv.h): the files go under
// the client's names, then the client's own command prints or shows them.
#include <algorithm>
#include <cstring>
#include <string>

#include "screen/internal/scrsvc.h"
#include "screen/internal/tmnet_srv.h"

namespace {

// The client path buffer of a report's files.
constexpr size_t kClientPath = kTmnetFileChunk;

std::string base_name(const char* file) {
  const char* slash = std::strrchr(file, '/');
  return slash != nullptr ? slash + 1 : file;
}

// The base name as the print cache keeps it: ".txt" added when it has no
// dot.
std::string cache_base(const char* file) {
  std::string b = base_name(file);
  if (b.find('.') == std::string::npos) b += ".txt";
  return b;
}

// Sends `file` under `name`: the path the client stored it under, trailing
// blanks dropped, or false.
bool send_as(const char* file, const std::string& name, std::string* stored) {
  char path[kClientPath];
  std::memset(path, ' ', sizeof path);
  std::memcpy(path, name.data(), std::min(name.size(), sizeof path));
  if (!tmnet_srv_send_file(file, path, sizeof path)) return false;
  size_t n = sizeof path;
  while (n > 0 && path[n - 1] == ' ') --n;
  stored->assign(path, n);
  return true;
}

int load(const std::string& command) { return tmnet_srv_load_url(command.data(), command.size()); }

}  // namespace

std::string tmnet_srv_report_client_name(const char* file) {
  if (!tmnet_srv_check_feature(kTmnetFeaturePrintCache)) return base_name(file);
  return "$(printCachePath)/$(now)-$(rndByte)-" + cache_base(file);
}

int tmnet_srv_spool_report_to_client(const char* print_file, const char* job_file) {
  std::string print_path, job_path;
  if (!send_as(print_file, tmnet_srv_report_client_name(print_file), &print_path)) return 0;
  // In the print cache the job file goes beside the print file.
  std::string job_name = base_name(job_file);
  if (tmnet_srv_check_feature(kTmnetFeaturePrintCache)) {
    const size_t cut = cache_base(print_file).size();
    job_name = print_path.substr(0, print_path.size() > cut ? print_path.size() - cut : 0) + job_name;
  }
  if (!send_as(job_file, job_name, &job_path)) return 0;
  return load("$print: -config=\"" + job_path + "\" \"" + print_path + "\"");
}

int tmnet_srv_view_report_on_client(const char* print_file) {
  std::string path;
  if (!send_as(print_file, tmnet_srv_report_client_name(print_file), &path)) return 0;
  return load("$display: \"" + path + "\"");
}
