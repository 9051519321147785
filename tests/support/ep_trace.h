// The interpreter's trace as the record of the event points that ran: the
// trace starts each with a line "(TT) AP NAME - EP" (TT the process type).
// The trace file is the interpreter's until ii_reset_for_tests closes it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "interp/interp_testseam.h"
#include "support/tempdir.h"

class EpTrace {
 public:
  // Gives the interpreter a trace file of its own; false when there is none.
  bool start() {
    file_ = std::fopen(dir_.file("inst.trace").c_str(), "w+");
    if (file_ == nullptr) return false;
    ii_set_trace_for_tests(file_);
    return true;
  }
  // The event points of processes of `type` started so far, in order.
  std::vector<int> eps(int type) const {
    std::vector<int> out;
    if (file_ != nullptr) std::fflush(file_);
    char head[8];
    std::snprintf(head, sizeof head, "(%02d) ", type);
    std::istringstream in(read_file(dir_.file("inst.trace")));
    for (std::string line; std::getline(in, line);) {
      const size_t dash = line.rfind(" - ");
      if (line.rfind(head, 0) == 0 && dash != std::string::npos) out.push_back(std::atoi(line.c_str() + dash + 3));
    }
    return out;
  }

 private:
  TempDir dir_;
  std::FILE* file_ = nullptr;
};
