// The state of fpwdgt.cpp that its test seams (frames_testseam.cpp) reset and
// set: only fpwdgt.cpp and the seams include this header.
#pragma once

#include "frames/internal/fpwdgt.h"
#include "frames/internal/fptbl.h"
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "compiler/pcem.h"
#include "editors/editors.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "frames/internal/fp.h"
#include "frames/internal/fpchld.h"
#include "frames/internal/fpimg.h"
#include "frames/internal/fpitm.h"
#include "formats/formats.h"
#include "dictionary/dictionary.h"
#include "procrt/procrt.h"
#include "screen/screen.h"

namespace fpwdgt_state {

// What the module keeps per process: its work file and the frame's and
// image's current widgets; whether the next use loads tables.
struct PcbWidgets {
  PiKeptFile work;
  std::vector<uint8_t> frame, image;
  // The option widgets (kind 8) of the work file, by option value, kept as
  // the file is filled so that a show's menus need not read it back.
  std::map<uint16_t, std::vector<uint8_t>> options;
  bool tables_pending = false;
};

// A table text under its handle: the block of the showing process's pool
// its table-source run left, the level that pool ends with, and the widget
// it belongs to (the process's handle and the widget's identity).
struct TableText {
  char* text;
  uint32_t level;
  uint32_t owner;
  std::string widget;
};

extern std::map<const PCB*, PcbWidgets> g_pcbs;
extern HandleTable<TableText> g_tables;
extern std::map<uint32_t, std::unique_ptr<TableText>> g_texts;
extern PCB* g_toolbar;

}  // namespace fpwdgt_state
