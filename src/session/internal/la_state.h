// The state of la.cpp that its test seams (session_testseam.cpp) reset and
// set: only la.cpp and the seams include this header.
#pragma once

#include "session/la.h"
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "session/sesrec.h"
#include "foundation/system.h"

namespace la_state {

struct SourceText {
  uint16_t severity;
  std::string text;
};
using SourceFile = std::map<uint32_t, SourceText>;

struct Source {
  std::string dir;                      // "" until first read
  std::map<std::string, SourceFile> files;  // by language code; absent = not read
  std::map<std::string, bool> present;
};
struct LangRec {
  char code[3];
  char ver[2];
  uint32_t level;
};
struct MsgFile {
  char ver[2];
  ARB* arb;
};

extern Source g_src;
extern std::vector<LangRec> g_langs;
extern std::vector<MsgFile> g_msg_files;
extern LaMsgReader g_reader;
extern uint32_t g_list_count;

}  // namespace la_state
