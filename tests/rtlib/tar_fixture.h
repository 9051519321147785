// Trees and hand-made tar archives of the archive tests: what a directory
// tree holds, a sample tree, the links of a tree that lead outside it, and
// archives of members GNU tar would not write.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support/tempdir.h"

// ---------------------------------------------------------------------------
// Trees

// What a tree holds, by relative path: "d" a directory, "f:<content>" a
// file, "l:<target>" a symbolic link.
using Tree = std::map<std::string, std::string>;

inline void list_tree(const std::string& root, const std::string& rel, Tree* out) {
  DIR* d = opendir((root + rel).c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    const std::string r = rel + "/" + n;
    struct stat st {};
    lstat((root + r).c_str(), &st);
    if (S_ISDIR(st.st_mode)) {
      (*out)[r] = "d";
      list_tree(root, r, out);
    } else if (S_ISLNK(st.st_mode)) {
      char buf[4096];
      const ssize_t k = readlink((root + r).c_str(), buf, sizeof buf);
      (*out)[r] = "l:" + std::string(buf, size_t(std::max<ssize_t>(k, 0)));
    } else {
      (*out)[r] = "f:" + read_file(root + r);
    }
  }
  closedir(d);
}

inline Tree tree_of(const std::string& root) {
  Tree t;
  list_tree(root, "", &t);
  return t;
}

inline const std::string kLongName = std::string(120, 'n') + ".txt";

// A tree with nested and empty directories, a 0-byte and a 512-byte file,
// a name over 100 characters, a symbolic link inside the tree and a
// second name of a file.
inline void make_sample_tree(const std::string& root) {
  mkdir(root.c_str(), 0755);
  mkdir((root + "/sub").c_str(), 0755);
  mkdir((root + "/sub/deep").c_str(), 0755);
  mkdir((root + "/empty").c_str(), 0755);
  write_file(root + "/zero", "");
  write_file(root + "/sub/block", std::string(512, 'b'));
  write_file(root + "/sub/deep/" + kLongName, "long name");
  symlink("../zero", (root + "/sub/to_zero").c_str());
  link((root + "/sub/block").c_str(), (root + "/sub/block_again").c_str());
}

// The symbolic links of the tree at `root` (but those of `planted`, which
// the test put there) that resolve to a place outside it.
inline std::vector<std::string> links_leaving(const std::string& root, const std::vector<std::string>& planted = {}) {
  char buf[PATH_MAX];
  const std::string real_root = realpath(root.c_str(), buf) != nullptr ? std::string(buf) : root;
  std::vector<std::string> out;
  for (const auto& [rel, what] : tree_of(root)) {
    if (what.rfind("l:", 0) != 0 || std::find(planted.begin(), planted.end(), rel) != planted.end()) continue;
    // Where the link leads, as far as it exists, and the rest as written.
    std::string path = root + rel;
    std::string rest;
    while (realpath(path.c_str(), buf) == nullptr && path.find('/') != std::string::npos) {
      rest = path.substr(path.rfind('/')) + rest;
      path = path.substr(0, path.rfind('/'));
    }
    const std::string led = std::string(buf) + rest;
    if (led.compare(0, real_root.size() + 1, real_root + "/") != 0 && led != real_root) out.push_back(rel);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Archives built by hand, for members GNU tar would not write

struct Member {
  std::string name;
  char type;  // '0' file, '1' hard link, '2' symbolic link, '3' char device, '5' directory
  std::string data_or_link;
};

inline std::string octal(unsigned long v, size_t width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*lo", int(width - 1), v);
  return std::string(buf, width - 1) + '\0';
}

inline std::string header(const Member& m) {
  std::string h(512, '\0');
  h.replace(0, std::min<size_t>(m.name.size(), 100), m.name.substr(0, 100));
  h.replace(100, 8, octal(m.type == '5' ? 0755 : 0644, 8));
  h.replace(108, 8, octal(0, 8));
  h.replace(116, 8, octal(0, 8));
  h.replace(124, 12, octal(m.type == '0' ? m.data_or_link.size() : 0, 12));
  h.replace(136, 12, octal(0, 12));
  h[156] = m.type;
  if (m.type == '1' || m.type == '2') h.replace(157, m.data_or_link.size(), m.data_or_link);
  h.replace(257, 8, std::string("ustar  \0", 8));
  h.replace(148, 8, std::string(8, ' '));
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  h.replace(148, 8, octal(sum, 7) + ' ');
  return h;
}

inline std::string archive_of(const std::vector<Member>& members, bool end_blocks = true) {
  std::string out;
  for (const Member& m : members) {
    out += header(m);
    if (m.type == '0' && !m.data_or_link.empty()) {
      out += m.data_or_link;
      out.append((512 - m.data_or_link.size() % 512) % 512, '\0');
    }
  }
  if (end_blocks) out.append(1024, '\0');
  return out;
}

