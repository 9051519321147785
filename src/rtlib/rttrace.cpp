// The process trace (rttrace.h).
#include "rtlib/internal/rttrace.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "filemgr/filemgr.h"
#include "formats/formats.h"
#include "foundation/services.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "procrt/procrt.h"
#include "rtlib/internal/rtpass.h"
#include "session/la.h"
#include "rtlib/internal/rttrace_state.h"

using namespace rttrace_state;

// Records process events as fixed-layout records that go to an open trace file, to the usage log,
// or to both. rt_trace numbers and fills each record, while g_trace keeps the next number and a
// stack of levels with the steering values last seen on each. Before an event of a kind other than
// 9 is recorded, check_steering compares the process with the top level, so changed fields are
// traced ahead of it. rt_trace_start must set up the numbering and base entry; rt_trace calls it
// itself when the stack is empty. A null pointer here means no file, but log lines may still be
// written.
ARB* rt_trace_arb = nullptr;

namespace rttrace_state {

constexpr const char* kModule = "RT";
constexpr uint32_t kLogBit = 256;
constexpr uint32_t kMsgProcStart = 600000;
constexpr uint32_t kMsgEpStart = 600300;
constexpr uint32_t kMsgEpEnd = 602500;
// Highest event point rt_trace accepts; a larger one is reported and not recorded.
constexpr int kLastEp = 62;
// Process types the steering check tells apart.
constexpr uint8_t kTypeInput = 2, kTypeInq = 9, kTypeTblsrc = 18;

// How a predefined field's value is written in a kind-9 record.
enum class Form { kChars, kFlag, kU32, kU8, kTokU8, kTokU16 };

// Locates a field by slot and byte offset. The width counts for every form, not only kChars,
// because pdf_addr derives the needed record length from it.
struct TracedField {
  const char* name;
  uint32_t slot;
  uint32_t off;
  Form form;
  uint32_t width;       // kChars: characters
  const char* domain;   // tokens: the runtime application's domain
};

// Each name in kSteerNames must have a row here with exactly the same spelling, since steer_addr
// dereferences the lookup result unchecked.
const TracedField kFields[] = {
    {"NEXT CHILD ID", 7, 59, Form::kChars, 4, nullptr},
    {"NEXT DATABASE", 7, 63, Form::kChars, 3, nullptr},
    {"NEXT APPLICATION", 7, 66, Form::kChars, 3, nullptr},
    {"NEXT VERSION", 7, 69, Form::kChars, 2, nullptr},
    {"NEXT PROCESS NAME", 7, 71, Form::kChars, 30, nullptr},
    {"CANCEL OK", 3, 0, Form::kFlag, 1, nullptr},
    {"NEW PAGE AFTER", 7, 55, Form::kFlag, 1, nullptr},
    {"NEW PAGE BEFORE", 7, 56, Form::kFlag, 1, nullptr},
    {"INCLUDE RECORD", 7, 57, Form::kFlag, 1, nullptr},
    {"INCLUDE CHILDREN", 7, 58, Form::kFlag, 1, nullptr},
    {"AUTO READNEXT", 13, 0, Form::kFlag, 1, nullptr},
    {"EXACT KEY REQUIRED", 13, 1, Form::kFlag, 1, nullptr},
    {"BUFFER SCROLLING IMG", 13, 2, Form::kFlag, 1, nullptr},
    {"SUBMIT PROCESS", 1, 630, Form::kFlag, 1, nullptr},
    {"ERRORS", 7, 0, Form::kU32, 4, nullptr},
    {"WARNINGS", 7, 4, Form::kU32, 4, nullptr},
    {"ALTERNATE IMAGE NUMBER", 7, 46, Form::kU8, 1, nullptr},
    {"ENTRY LEVEL", 11, 41, Form::kU8, 1, nullptr},
    {"OPERATIONAL PHASE", 9, 3, Form::kTokU8, 1, "OPERATIONAL PHASE"},
    {"MODE", 11, 40, Form::kTokU8, 1, "MODE"},
    {"DEFAULT MODE", 15, 0, Form::kTokU8, 1, "MODE"},
    {"INTERACTIVE PHASE", 11, 42, Form::kTokU8, 1, "ACTV PHASE"},
    {"OPTION", 7, 36, Form::kTokU16, 2, "OPT"},
};

// The steering fields a stack entry keeps, in its order, as rows of kFields.
const char* const kSteerNames[kSteerCount] = {"CANCEL OK",         "OPERATIONAL PHASE", "SUBMIT PROCESS",
                                              "BUFFER SCROLLING IMG", "INTERACTIVE PHASE", "MODE",
                                              "AUTO READNEXT",     "EXACT KEY REQUIRED"};

const TracedField* field_named(const char* name) {
  for (const TracedField& f : kFields)
    if (std::strcmp(f.name, name) == 0) return &f;
  return nullptr;
}

TraceState g_trace;

AlogChannel* usage_log() { return alog_channel(com->com_usage_log); }
bool log_on() {
  AlogChannel* ch = usage_log();
  return ch != nullptr && (alog_mask(ch) & kLogBit) != 0;
}

void internal_error(const char* text, int line) {
  os_fault(kModule, line, "%s", text);
}

// Whether a handle is still one of the file manager's open handles: the
// process that handed it over may close it (CLOSE, its scope's end).
bool still_open(const ARB* arb) {
  // Compares pointers only and never reads through arb, so the question may be asked about a
  // handle that is already closed.
  for (MARB* m = fm_get_resgroup()->marb[0]; m != nullptr; m = m->marb_res_link[1])
    for (SARB* s = m->marb_sarb[0]; s != nullptr; s = s->sarb_link[1])
      if (s->sarb_arb == arb) return true;
  return false;
}

// The trace file while it is still open; a file closed under the trace
// ends it.
ARB* trace_file() {
  if (rt_trace_arb == nullptr) return nullptr;
  if (!still_open(rt_trace_arb)) {
    // Clearing also empties the stack, so if the log is still on, the next event starts a new
    // numbering from 1.
    rt_trace_clear();
    return nullptr;
  }
  return rt_trace_arb;
}

// The stored place of a predefined field of pcb, or null when the module
// lacks its slot.
uint8_t* pdf_addr(const PCB* pcb, const TracedField& f) {
  if (pcb == nullptr) return nullptr;
  // The length asked for is the field's end: NEXT PROCESS NAME at offset 71 with width 30 needs
  // 101 bytes.
  uint8_t* rec = pi_pdf_rec(pcb, f.slot, f.off + f.width);
  return rec != nullptr ? rec + f.off : nullptr;
}

uint8_t* steer_addr(const PCB* pcb, int i) { return pdf_addr(pcb, *field_named(kSteerNames[i])); }

// A null pcb, or a slot the module lacks, leaves the corresponding members at the defaults of
// Entry.
Entry entry_for(const PCB* pcb, uint32_t seq) {
  Entry e;
  e.seq = seq;
  if (pcb == nullptr) return e;
  e.type = pcb->invoc[INVOC_TYPE];
  for (int i = 0; i < kSteerCount; ++i)
    if (const uint8_t* p = steer_addr(pcb, i)) e.steer[i] = *p;
  return e;
}

// Compares the steering fields of pcb with the top entry and traces each
// change as a kind-9 event. `msg` is the message of the event that asks.
void check_steering(PCB* pcb, uint32_t msg) {
  if (pcb == nullptr || g_trace.stack.empty()) return;
  if (msg == kMsgProcStart && pcb->invoc[INVOC_KIND] == INVOC_TYPE_DET) return;
  const size_t top = g_trace.stack.size() - 1;
  const uint8_t type = g_trace.stack[top].type;
  // Only the first three fields of kSteerNames start as true, the rest are false. A process start
  // therefore compares just those three.
  bool check[kSteerCount] = {true, true, true};
  if (msg != kMsgProcStart) {
    // The type comes from the stack entry, not from pcb. Type 9 adds AUTO READNEXT and EXACT KEY
    // REQUIRED; types 2 and 18 add all five remaining fields.
    const bool input = type == kTypeInput || type == kTypeTblsrc;
    check[kScroll] = check[kActv] = check[kMode] = input;
    check[kReadnext] = check[kExact] = input || type == kTypeInq;
  }
  for (int i = 0; i < kSteerCount; ++i) {
    if (!check[i]) continue;
    uint8_t* p = steer_addr(pcb, i);
    if (p == nullptr || *p == g_trace.stack[top].steer[i]) continue;
    // Stored before tracing, so the same change is not found again by a later check.
    g_trace.stack[top].steer[i] = *p;
    // The field's own address is passed, because field_at recognizes a field by where it is
    // stored.
    TRACE_KIVO(9, 0, 0, pcb, p);
  }
}

void push(const PCB* pcb) {
  // Room for 100 entries more at a time.
  if (g_trace.stack.size() == g_trace.stack.capacity()) g_trace.stack.reserve(g_trace.stack.size() + 100);
  // sno is the next number to give out, so sno - 1 is the last one given: after record 7 it is 8
  // and the new level gets 7.
  g_trace.stack.push_back(entry_for(pcb, g_trace.sno - 1));
}

// Pops to sequence s (0: the top entry's own), tracing the steering fields
// that changed on each level left. The base entry stays.
void pop(PCB* pcb, uint32_t s) {
  // The entry numbered s goes too. With levels 0, 3, 7, 9 and s = 7, entries 9 and 7 are removed
  // and 3 becomes the top; with s = 0, s becomes 9 and only that entry goes.
  if (g_trace.stack.empty()) return;
  if (s == 0) s = g_trace.stack.back().seq;
  if (g_trace.stack.back().seq < s) return;
  while (g_trace.stack.size() > 1) {
    // Must run before the pop, as it compares with the level being left. Message 0 lets that
    // level's type choose the fields.
    check_steering(pcb, 0);
    g_trace.stack.pop_back();
    if (g_trace.stack.back().seq < s) break;
  }
}

uint32_t hundredths_since_midnight() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm t{};
  localtime_r(&ts.tv_sec, &t);
  // Local time; 01:02:03.45 gives 3723 * 100 + 45 = 372345. A day's values stay far below the
  // 0xFFFFFFFF that marks a record without time.
  return uint32_t(((t.tm_hour * 60 + t.tm_min) * 60 + t.tm_sec) * 100 + ts.tv_nsec / 10000000);
}

std::string trimmed(const uint8_t* p, size_t n) { return rt_trimmed(reinterpret_cast<const char*>(p), n); }

// The value text of a predefined field for a kind-9 record.
std::string field_value(const TracedField& f, const uint8_t* p) {
  switch (f.form) {
    case Form::kChars:
      return std::string(reinterpret_cast<const char*>(p), f.width);
    case Form::kFlag:
      // A byte other than '1' or '0' gives an empty text, which leaves the record's value area
      // blank.
      return *p == '1' ? std::string(1, char(com->com_yes_no[1]))
                       : *p == '0' ? std::string(1, char(com->com_yes_no[3])) : std::string();
    case Form::kU32:
      return std::to_string(get_le32(p));
    case Form::kU8:
      return std::to_string(*p);
    case Form::kTokU8:
    case Form::kTokU16: {
      uint8_t name[22];
      put_text(name, sizeof name, f.domain);
      // Group 0 counts as an unknown domain; it and an unknown code both give an empty text.
      const uint16_t group = cv_load_token("0LA", "00", 0, name);
      const int32_t code = f.form == Form::kTokU8 ? int32_t(*p) : int32_t(get_le16(p));
      const uint8_t* tok = group != 0 ? cv_get_token(group, nullptr, code, 0) : nullptr;
      return tok != nullptr ? std::string(reinterpret_cast<const char*>(tok + tok_off::text), kTokTextLen)
                            : std::string();
    }
  }
  return std::string();
}

// The predefined field at address p of pcb, or null.
const TracedField* field_at(const PCB* pcb, const void* p) {
  // Matches the address, not the content: a pointer to a copy of the value is not recognized.
  for (const TracedField& f : kFields)
    if (p != nullptr && pdf_addr(pcb, f) == p) return &f;
  return nullptr;
}

std::string proc_type_name(uint8_t type) {
  if (type >= kProcTypes) return std::string();
  return trimmed(com->com_proc_type_buf[type], sizeof com->com_proc_type_buf[type]);
}

// The usage-log line of a record.
void log_line(const uint8_t* rec, int level, uint32_t msg, int ep) {
  char buf[257] = {};
  std::string text;
  if (msg != 0 && la_get_str(buf, sizeof buf, msg) != nullptr) text = rt_trimmed(buf, std::strlen(buf));
  // The event point's name is looked up together with the process type in rec[84], and only for
  // the two event point messages.
  if (!text.empty() && (msg == kMsgEpEnd || msg == kMsgEpStart) && ep > 0)
    if (const char* name = sc_get_ep_name(ep, rec[84])) text += " (" + std::string(name) + ")";
  std::string line = text.empty() ? "" : text + " - ";
  const std::string ap(reinterpret_cast<const char*>(rec + 13), 3);
  auto num = [&](size_t off) { return std::to_string(get_le32(rec + off)); };
  // Each level adds to the one before: level 3 shows process, frame and image number, but no
  // child.
  if (level >= 1 && level <= 5) {
    line += ap + ":" + proc_type_name(rec[84]) + ":" + trimmed(rec + 85, 30);
    if (level >= 2) line += " - Frame " + std::to_string(rec[115]) + ":" + num(116);
    if (level >= 3) line += " - Image Number " + std::to_string(rec[120]);
    if (level >= 4) line += " - Child Sno " + num(124) + " Child Opt No " + std::to_string(rec[121]);
  } else if (level == 8) {
    line += ap + " " + std::string(reinterpret_cast<const char*>(rec + 16), 8);
  } else if (level == 9) {
    line += ap + " " + std::string(reinterpret_cast<const char*>(rec + 24), 22) + " = " + trimmed(rec + 46, 34);
  } else {
    // Other kinds have only their message text to show, so without one no line is written.
    if (text.empty()) return;
    line = text;
  }
  alog_log(usage_log(), kLogBit, "%s\n", line.c_str());
}

}  // namespace

// Returns the record's number, or 0 when nothing was recorded. The low byte of event is the kind;
// the flag bits ask for the time and for pops and pushes. The order is fixed: pop before, steering
// check, record, pop after, push after.
int rt_trace(uint32_t event, uint32_t seq, uint32_t msg, PCB* pcb, const void* data) {
  ARB* arb = trace_file();
  if (arb == nullptr && !log_on()) {
    // A trace whose file was closed has stopped: nothing to record.
    return 0;
  }
  // Reached with an empty stack when only the log is on; the first event then sets up the base
  // entry from its own process.
  if (g_trace.stack.empty()) rt_trace_start(nullptr, pcb);
  const uint32_t kind = event & 0xFFu;
  if (event & kTracePopBefore) pop(pcb, seq);
  // check_steering emits kind-9 records itself; checking again for those would nest the remaining
  // fields' records inside the first.
  if (kind != 9) check_steering(pcb, msg);
  // Such an event only pops and checks steering. It takes no number, and its pop-after and
  // push-after flags have no effect.
  if (kind == 0 && msg == 0) return 0;

  uint8_t rec[kTraceRecLen] = {};
  std::memset(rec + 46, ' ', 34);
  std::memset(rec + 122, ' ', 2);
  std::memset(rec + 129, ' ', 3);
  // Taken before the event point and field checks below, so an event rejected there leaves a gap
  // in the numbers.
  const uint32_t sno = g_trace.sno++;
  // Names the record under which the current level was pushed, or 0 on the base level. A pop
  // before has already taken effect here.
  put_le32(rec + 0, g_trace.stack.back().seq);
  put_le32(rec + 4, sno);
  put_le32(rec + 8, (event & kTraceTime) ? hundredths_since_midnight() : 0xFFFFFFFFu);
  rec[12] = uint8_t(kind);
  put_le32(rec + 80, msg);

  int level = int(kind);
  int ep = 0;
  if (kind == 6 || kind == 7) {
    ep = data != nullptr ? int(get_le16(static_cast<const uint8_t*>(data) + 16)) : 0;
    if (ep > kLastEp) {
      internal_error("rt_trace() - invalid event point", __LINE__);
      return 0;
    }
    rec[128] = uint8_t(ep);
    const uint8_t* chld = pcb != nullptr ? pcb->cur_chld : nullptr;
    // Points up to 11 are level 1, 12 to 25 level 2, 26 to 46 level 3. From 47 on, the current
    // child decides: 4 when its CCHLD_IMG_SEQ is not zero, else 5.
    level = ep <= 11 ? 1 : ep <= 25 ? 2 : ep <= 46 ? 3 : chld != nullptr && get_le32(chld + CCHLD_IMG_SEQ) != 0 ? 4 : 5;
  }
  if (level >= 1 && level <= 5) {
    std::memset(rec + 16, ' ', 8 + 22);
    if (pcb != nullptr) {
      std::memcpy(rec + 13, pcb->invoc + INVOC_AP, 3);
      rec[84] = pcb->invoc[INVOC_TYPE];
      std::memcpy(rec + 85, pcb->invoc + INVOC_NAME, 30);
      if (level >= 2 && pcb->cur_frm != nullptr) {
        rec[115] = pcb->cur_frm[CFRM_TYPE];
        put_le32(rec + 116, get_le32(pcb->cur_frm + CFRM_SEQ));
      }
      // Level 5 is left out, so its image number stays 0.
      if ((level == 3 || level == 4) && pcb->cur_img != nullptr) rec[120] = pcb->cur_img[CIMG_NO];
      if (level >= 4 && pcb->cur_chld != nullptr) {
        put_le32(rec + 124, get_le32(pcb->cur_chld + CCHLD_SEQ));
        rec[121] = pcb->cur_chld[CCHLD_SLOT];
      }
    } else {
      std::memset(rec + 85, ' ', 30);
    }
  } else if (level == 8) {
    std::memset(rec + 24, ' ', 22);
    std::memset(rec + 85, ' ', 30);
    if (data != nullptr) {
      std::memcpy(rec + 13, static_cast<const uint8_t*>(data) + 4, 3);
      std::memcpy(rec + 16, static_cast<const uint8_t*>(data) + 9, 8);
    }
  } else if (level == 9) {
    const TracedField* f = field_at(pcb, data);
    if (f == nullptr) {
      internal_error("rt_trace() - unsupported PDF", __LINE__);
      return 0;
    }
    std::memcpy(rec + 13, "---", 3);
    std::memset(rec + 16, ' ', 8);
    put_text(rec + 24, 22, f->name);
    const std::string value = field_value(*f, static_cast<const uint8_t*>(data));
    // Cut to 34 characters because the message number starts at 46 + 34 = 80; a shorter value
    // keeps the blanks set above.
    std::memcpy(rec + 46, value.data(), std::min<size_t>(value.size(), 34));
    std::memset(rec + 85, ' ', 30);
  }

  if (log_on()) log_line(rec, level, msg, ep);
  if (arb != nullptr) {
    // A record as long as the file's: the trace record, then zeros.
    std::vector<uint8_t> whole(std::max<size_t>(arb->arb_rlen, kTraceRecLen), 0);
    std::memcpy(whole.data(), rec, kTraceRecLen);
    FmArbKeep keep(arb);
    arb->arb_rec = whole.data();
    // A failed write is reported, but the pops and pushes below are still reached if checkstat
    // returns, keeping the levels in step.
    if (!fm_write(arb)) checkstat(arb->arb_stat, "rt_trace() - trace write failed", kModule);
  }
  // With both flags set, the old level is left before the new one is opened.
  if (event & kTracePopAfter) pop(pcb, seq);
  if (event & kTracePushAfter) push(pcb);
  return int(sno);
}

// Not a pure query: if the file was closed meanwhile, asking ends the trace. It is false while
// only the log records.
bool rt_trace_is_open() { return trace_file() != nullptr; }

void rt_trace_clear() {
  rt_trace_arb = nullptr;
  // The empty stack is what makes rt_trace start afresh; sno is reset there, not here.
  g_trace.stack.clear();
  g_trace.stack.shrink_to_fit();
}

int rt_trace_start(ARB* arb, PCB* pcb) {
  // A refused file leaves a running trace untouched. A null arb is accepted and starts a trace
  // without a file.
  if (arb != nullptr && (!still_open(arb) || arb->arb_rlen < kTraceRecLen)) return 0;
  rt_trace_arb = arb;
  g_trace.sno = 1;
  g_trace.stack.clear();
  g_trace.stack.reserve(100);
  // The base entry has number 0, below every record's, and pop never removes it.
  g_trace.stack.push_back(entry_for(pcb, 0));
  return 1;
}

size_t rt_trace_depth() { return g_trace.stack.size(); }
// 0 is returned for an index past the top, but also for the base entry, so check against
// rt_trace_depth to tell them apart.
uint32_t rt_trace_entry_seq(size_t i) { return i < g_trace.stack.size() ? g_trace.stack[i].seq : 0; }

namespace rttrace {

int RT_START_TRACE(void* const* args, int count) {
  RtArgs a(args, count);
  const uint32_t h = a.file(0);
  ARB* arb = fm_arb_handles.find(h);
  // An unknown handle returns before anything is reset, so a trace already running goes on.
  if (arb == nullptr) return 0;
  return rt_trace_start(arb, a.caller());
}

// Returns 1 even when no trace was running.
int RT_STOP_TRACE(void* const*, int) {
  rt_trace_clear();
  return 1;
}

}  // namespace rttrace
