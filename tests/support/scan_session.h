// What the whole-session scan tests share: a session on the orders
// application whose set-up SUBR writes the files to scan, and the run of an
// INPUT process that scans, scripted through the window manager's reply
// script (its log in wm.log) with the system processes' trace, so that the
// activity log names every dialog that ran.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/session.h"

struct ScanRun {
  // Loads the descriptions of tests/data and runs the SUBR `setup`; a
  // failure fails the test with what was said.
  void prepare(std::initializer_list<std::string> files, const std::string& setup) {
    if (std::string err = s.load(files); !err.empty()) GTEST_FAIL() << err;
    ChildResult r = s.start("subr", setup);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  // Runs the process `proc` (of `type`, an INPUT process unless told) with
  // the reply script `replies` and then `leave` (the keys that end the
  // process and the menu after it).
  ChildResult run(const std::string& proc, const std::string& replies, const std::string& leave, Env more = {},
                  const std::string& type = "input") {
    const std::string script = s.dir.file("replies.txt");
    {
      std::ofstream out(script);
      out << replies << leave;
    }
    more["KIVO_WM_SCRIPT"] = script;
    more["KIVO_WM_LOG"] = s.dir.file("wm.log");
    more["KIVO_TRACE_0APPS"] = "1";
    return s.start(type, proc, more);
  }
  std::string wm_log() const { return read_file(s.dir.file("wm.log")); }
  Session s;
};

// The first bytes of an order the scanning processes add: its key "A001"
// and the customer's number (u32).
inline std::string scan_order(int customer) {
  std::string r = "A001";
  for (int i = 0; i < 4; ++i) r.push_back(char((customer >> (8 * i)) & 0xFF));
  return r;
}

// How often `what` stands in `text`.
inline size_t scan_count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The pages of a list the window manager's log shows, in order: per show,
// the number `line` takes from each of its list lines (false for a line of
// no list), a page shown again in a row counted once.
inline std::vector<std::vector<int>> scan_pages(const std::string& log,
                                                const std::function<bool(const std::string&, int*)>& line) {
  std::vector<std::vector<int>> pages;
  std::vector<int> cur;
  auto close = [&] {
    if (!cur.empty() && (pages.empty() || pages.back() != cur)) pages.push_back(cur);
    cur.clear();
  };
  for (const std::string& l : lines_of(log, "")) {
    if (l.rfind("screen (show", 0) == 0) close();
    int n = 0;
    if (line(l, &n)) cur.push_back(n);
  }
  close();
  return pages;
}

// The pages of a customer list (tests/data/scan-run.txt's SCUST) the
// window manager's log shows, by the tags of their lines ("| TAG  KEY  NAME").
inline std::vector<std::vector<int>> scan_customer_pages(const std::string& log) {
  return scan_pages(log, [](const std::string& l, int* tag) {
    int key = 0;
    char name[16] = {};
    return std::sscanf(l.c_str(), "| %d %d %15s", tag, &key, name) == 3 && std::string(name) == "CUSTOMER";
  });
}

// The numbers first to last.
inline std::vector<int> scan_range(int first, int last) {
  std::vector<int> v;
  for (int n = first; n <= last; ++n) v.push_back(n);
  return v;
}
