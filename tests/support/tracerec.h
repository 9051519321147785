// A trace that records each event TRACE_KIVO hands the runtime library as
// "event seq msg AAA" (AAA: the traced process's application, "   "
// without one; a file event, kind 8, adds its PATH's file name) and
// answers 1, installed in the process runtime's library table
// (procrt/pilib.h) for the life of the object; `open` stands for a trace
// file being set.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/codes.h"
#include "procrt/procrt.h"

class TraceRecorder {
 public:
  TraceRecorder() : saved_(pi_library()) {
    current() = this;
    PiLibrary l = saved_;
    l.trace_is_open = [] { return current()->open; };
    l.trace = [](uint32_t event, uint32_t seq, uint32_t msg, PCB* pcb, const void* data) {
      const std::string ap = pcb != nullptr ? std::string(reinterpret_cast<const char*>(pcb->invoc + INVOC_AP), 3)
                                            : std::string("   ");
      // A file event names its file: the PATH's file name.
      const std::string file = (event & 0xFFu) == 8 && data != nullptr
                                   ? " " + std::string(static_cast<const char*>(data) + 9, 8)
                                   : std::string();
      current()->calls.push_back(std::to_string(event) + " " + std::to_string(seq) + " " + std::to_string(msg) +
                                 " " + ap + file);
      return 1;
    };
    pi_on_library(l);
  }
  ~TraceRecorder() {
    pi_on_library(saved_);
    current() = nullptr;
  }
  TraceRecorder(const TraceRecorder&) = delete;
  TraceRecorder& operator=(const TraceRecorder&) = delete;

  bool open = false;
  std::vector<std::string> calls;

 private:
  static TraceRecorder*& current() {
    static TraceRecorder* r = nullptr;
    return r;
  }
  PiLibrary saved_;
};
