// The call family: the PASS stack and its operations, INST_PASS, INST_CALL
// (runtime subroutines by name through IFNS, functions of shared
// libraries), INST_RCV_FLD and INST_RCV_REC, INST_INVOC and INST_RUN.
//
// Safe forms kept here: a library name of CALL never holds "/" or ".." and
// is looked for only in the configured library directories, each load is
// logged; the routines that change identity, kill, or hand out secrets are
// called only by a constant name unless the maintainer switch is on; RUN
// never puts a substituted value into the shell's text: the values go to
// the shell as its positional parameters and the text refers to them
// (iishell.h).
#include "interp/internal/iicall.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>

#include "formats/formats.h"
#include "compiler/pcem.h"
#include "compiler/compile.h"
#include "filemgr/filemgr.h"
#include "procrt/runtime.h"
#include "foundation/services.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "session/sesproc.h"
#include "foundation/system.h"
#include "interp/dbg.h"
#include "interp/internal/ii.h"
#include "interp/internal/iishell.h"
#include "interp/interp.h"
#include "interp/internal/iifns.h"
#include "screen/screen.h"
#include "interp/internal/iicall_state.h"

using namespace iicall_state;

static_assert(kPifDescLen == kCelemSize && kPifCfiLen == kCfiSize);
static_assert(kPifDescNull == CELEM_NULL && kPifDescNullKind == CELEM_KIND);
static_assert(size_t(kPifSize) >= kDelemSize + PIF_DESC);

namespace iicall_state {

constexpr const char* kModule = KIVO_MODULE;

// ---------------------------------------------------------------- the PASS stack

PifList g_pifs;

[[noreturn]] void call_fault(int line, const char* text) {
  os_fault(kModule, line, "%s", text);
  scope_jump(INVOC_FATAL);
}

PifList& pifs() {
  if (g_pifs.bottom == nullptr) {
    Pif* b = new Pif;
    b->marker = true;
    b->image[PIF_MARKER] = 1;
    g_pifs.bottom = g_pifs.top = b;
  }
  return g_pifs;
}

void push(Pif* e) {
  PifList& l = pifs();
  e->down = l.top;
  l.top->up = e;
  l.top = e;
}

// The topmost marker and the one below it, or null when there are not two.
bool frame(Pif** upper, Pif** lower) {
  Pif* e = pifs().top;
  while (e != nullptr && !e->marker) e = e->down;
  if (e == nullptr || e->down == nullptr) return false;
  Pif* below = e->down;
  while (below != nullptr && !below->marker) below = below->down;
  if (below == nullptr) return false;
  *upper = e;
  *lower = below;
  return true;
}

bool on_list(const IiArgEntry* entry) {
  for (Pif* e = pifs().top; e != nullptr; e = e->down)
    if (static_cast<IiArgEntry*>(e) == entry) return true;
  return false;
}

// The reader of the runtime subroutines' argument walk: null when no call
// is running (fewer than two markers) or for an entry of no frame.
uint32_t args_size(int n) {
  Pif* upper = nullptr;
  Pif* lower = nullptr;
  if (n < 0 || !frame(&upper, &lower)) return 0;
  Pif* e = lower->up;
  for (int i = 0; e != nullptr && e != upper; e = e->up, ++i)
    if (i == n) return e->size;
  return 0;
}
IiArgEntry* args_first() {
  Pif* upper = nullptr;
  Pif* lower = nullptr;
  if (!frame(&upper, &lower)) return nullptr;
  return lower->up == upper ? nullptr : lower->up;
}
IiArgEntry* args_next(IiArgEntry* entry) {
  if (entry == nullptr || !on_list(entry)) return nullptr;
  Pif* up = static_cast<Pif*>(entry)->up;
  return up == nullptr || up->marker ? nullptr : up;
}

}  // namespace

RtArgReader ii_arg_reader() { return {args_size, args_first, args_next}; }

uint8_t Pif::elem_type() const { return image[PIF_DESC + delem_off::type]; }

Pif* ii_push_arg(const uint8_t* image) {
  auto* e = new Pif;
  std::memcpy(e->image, image, kPifSize);
  e->size = get_le32(image + PIF_SIZE);
  e->image[PIF_MARKER] = 0;
  push(e);
  return e;
}

uint32_t ii_push_marker(int word) {
  PifList& l = pifs();
  Pif* e = l.spare_marker;
  l.spare_marker = nullptr;
  if (e == nullptr) e = new Pif;
  e->marker = true;
  e->word = uint32_t(word);
  e->id = ++pifs().next_id;
  e->image[PIF_MARKER] = 1;
  push(e);
  return e->id;
}

Pif* ii_pif_first_arg() {
  Pif* upper = nullptr;
  Pif* lower = nullptr;
  if (!frame(&upper, &lower)) call_fault(__LINE__, "pi_pif_list is bad, can't find frame marker");
  return lower->up == upper ? nullptr : lower->up;
}

Pif* ii_pif_next_arg(Pif* entry) {
  if (entry->up == nullptr) call_fault(__LINE__, "ii_get_next_arg() - bad stack, no top marker");
  return entry->up->marker ? nullptr : entry->up;
}

Pif* ii_get_arg(int n) {
  Pif* e = ii_pif_first_arg();
  for (int i = 1; e != nullptr; ++i, e = ii_pif_next_arg(e))
    if (i == n) return e;
  return nullptr;
}

void ii_remove_pif(Pif* entry) {
  PifList& l = pifs();
  if (entry == l.bottom) call_fault(__LINE__, "ii_remove_pif() - trying to remove bottom_of_stack");
  if (entry->up != nullptr)
    entry->up->down = entry->down;
  else
    l.top = entry->down;
  entry->down->up = entry->up;
  if (entry->marker && l.spare_marker == nullptr) {
    *entry = Pif{};
    l.spare_marker = entry;
    return;
  }
  delete entry;
}

void ii_pop_stack_frame(uint32_t marker) {
  PifList& l = pifs();
  Pif* m = l.top;
  while (m != l.bottom && !(m->marker && m->id == marker)) m = m->down;
  if (m == l.bottom) return;  // not on the stack: nothing of it is left
  while (l.top != m) ii_remove_pif(l.top);
  ii_remove_pif(m);
}

void ii_clear_arg_list() {
  PifList& l = pifs();
  while (!l.top->marker) ii_remove_pif(l.top);
}

std::vector<const Pif*> ii_pif_entries() {
  std::vector<const Pif*> out;
  for (Pif* e = pifs().bottom; e != nullptr; e = e->up) out.push_back(e);
  return out;
}

// ---------------------------------------------------------------- shared helpers

namespace iicall_state {

// Element types of a field description.
enum : uint8_t {
  kElText = 1, kElText2 = 2, kElBin = 5, kElDate6 = 6, kElDate7 = 7, kElPd = 8, kElLogic = 11, kElPdVar = 12,
  kElText13 = 13, kElText14 = 14,
};
bool text_kind(uint8_t t) { return t == kElText || t == kElText2 || t == kElText13 || t == kElText14; }

void set_level(IiCtx* ctx, const uint8_t* level_word, bool ok) {
  SET_TF(ok ? TF_TRUE : TF_FALSE, int(get_le32(level_word)), &ctx->tf_msk);
}

// The return-code word of predefined area 3, or null. The
// predefined records are areas of files of "0LA": in a module compiled
// without those files number 3 is another area, which is left alone.
uint8_t* return_code(PCB* pcb) {
  uint8_t* a3 = pi_pdf_rec(pcb, 3, kPdf3ReturnCode + 4);
  return a3 != nullptr ? a3 + kPdf3ReturnCode : nullptr;
}

constexpr uint16_t kStatusCancel = 278;

// The failure action of INVOKE and RUN. A cancel ends the event point.
void fail_action(IiExecBlock* blk, IiCtx* ctx, uint8_t action, const char* text) {
  switch (action) {
    case kFailWarning: add_wrn_err(blk->pcb, text, 1); break;
    case kFailError: add_wrn_err(blk->pcb, text, 2); break;
    case kFailCancel:
      if (blk->pcb != nullptr && blk->pcb->pdf7 != nullptr) put_le16(blk->pcb->pdf7 + kPdf7Option, kStatusCancel);
      ii_end_ep(blk, ctx);
      scope_jump(INVOC_EXIT);
    default: break;
  }
}

bool blank(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != ' ' && p[i] != 0) return false;
  return true;
}

// The system name of the file behind a handle area, or "".
std::string file_name(const uint8_t* handle_area) {
  if (handle_area == nullptr) return {};
  const PiFileArea* fa = reinterpret_cast<const PiFileArea*>(handle_area);
  if (fa->arb == nullptr) return {};
  FmName n{};
  if (!fm_nam(fa->arb, &n) || n.text == nullptr) return {};
  return std::string(n.text, n.len);
}

// A signed binary field of 1, 2 or 4 bytes (other sizes: 0).
long bin_value(const uint8_t* p, uint32_t size) {
  switch (size) {
    case 1: return int8_t(p[0]);
    case 2: return int16_t(get_le16(p));
    case 4: return int32_t(get_le32(p));
    default: return 0;
  }
}

// ---------------------------------------------------------------- state of the family

CallState g_call;

}  // namespace

void ii_call_set_lib_dirs(std::vector<std::string> dirs) {
  g_call.dirs = std::move(dirs);
  g_call.dirs_read = true;
}
const std::vector<std::string>& ii_call_loads() { return g_call.loads; }
const std::string& ii_run_last_command() { return g_call.last_run; }
void ii_call_forget(const PlModule* module) { g_call.sets.erase(module); }
std::string ptos(const uint8_t* pd, size_t len, int scale) {
  std::string digits;
  for (size_t i = 0; i < len; ++i) {
    digits += char('0' + (pd[i] >> 4));
    if (i + 1 < len) digits += char('0' + (pd[i] & 0x0F));
  }
  for (char& c : digits)
    if (c > '9') c = '0';
  const uint8_t pos = com != nullptr ? uint8_t(com->com_pd_one[7] & 0x0F) : 0x0C;
  const bool neg = len > 0 && (pd[len - 1] & 0x0F) != pos;
  if (scale > 0) {
    if (digits.size() < size_t(scale)) digits.insert(0, size_t(scale) - digits.size(), '0');
    digits.insert(digits.size() - size_t(scale), 1, '.');
  } else if (scale < 0) {
    digits.append(size_t(-scale), '0');
  }
  size_t lead = 0;
  while (lead < digits.size() && digits[lead] == '0') ++lead;
  digits.erase(0, lead);
  bool zero = digits.find_first_not_of("0.") == std::string::npos;
  if (digits.empty() || digits == ".") digits.assign(1, '0');
  if (neg && !zero) digits.insert(size_t(0), 1, '-');
  return digits;
}

// ---------------------------------------------------------------- PASS

namespace iicall_state {

void inst_pass(IiExecBlock*, IiCtx* ctx) {
  const uint8_t* image = ctx->pc + PASS_OFF_PIF;
  Pif* e = ii_push_arg(image);
  e->copy.assign(e->size, 0);
  if (ctx->reg[0] != nullptr && e->size > 0) std::memcpy(e->copy.data(), ctx->reg[0], e->size);
  e->value = e->copy.data();
  if (e->by_ref()) e->caller = ctx->reg[0];
  PC_ADJUST(inst_len_of<INST_PASS>(), ctx);
}

void rloc_pass(IiExecBlock* blk, IiCtx* ctx) {
  uint8_t* image = ctx->pc + PASS_OFF_PIF;
  uint8_t area = image[PIF_AREA];
  if (area == 1 || area == 5 || area == 7) NULL_RLOC(blk->pcb, image + PIF_REF, image[PIF_REF_KIND]);
  ii_relocated(ctx->pc);
  inst_pass(blk, ctx);
}

// ---------------------------------------------------------------- CALL

// The routines refused when their name is not a constant of the statement,
// unless the maintainer switch is on.
constexpr std::string_view kGuarded[] = {"RT_SET_UID", "RT_KILL_PID", "UT_GET_PASS", "UT_DECIPHER_KEY",
                                         "RU_RECOVER_API"};

bool maint() { return com != nullptr && com->com_maint != 0; }

constexpr const char* kEngine = "@";  // the library name of the engine itself

std::string trimmed(const uint8_t* p, size_t n) {
  size_t b = 0;
  while (b < n && p[b] == ' ') ++b;
  while (n > b && (p[n - 1] == ' ' || p[n - 1] == 0)) --n;
  return std::string(reinterpret_cast<const char*>(p) + b, n - b);
}

// The IFNS row of a routine name: its function, restriction word and the
// way it takes the caller's PCB.
bool ifns_find(const std::string& name, RtFn* fn, uint32_t* restriction, CallPcb* pcb) {
  ARB* arb = ii_ifns_arb();
  if (arb == nullptr || name.empty() || name.size() > kIfnsNameLen) return false;
  uint8_t key[kIfnsRecLen] = {};
  put_text(key, kIfnsNameLen, name.c_str());
  uint8_t* keep = arb->arb_rec;
  PROTO_FULL(arb, 0, key);
  arb->arb_rlen = uint16_t(kIfnsRecLen);
  const uint8_t* rec = fm_read_fast(arb, ARB_EXACT);
  arb->arb_mod = 0;
  arb->arb_rec = keep;
  if (rec == nullptr) return false;
  *fn = rt_fn_of_slot(get_le32(rec + IFNS_OFF_FN));
  *restriction = get_le32(rec + IFNS_OFF_RESTRICT);
  *pcb = rt_pcb_of_slot(get_le32(rec + IFNS_OFF_FN));
  return *fn != nullptr;
}

// A routine of IFNS by name (as written, else in upper case), with its
// restriction word; a guarded routine whose name is not a constant of the
// statement is restricted unless the maintainer switch is on. However a
// CALL names a routine of IFNS, it is found here. A routine that does not
// take the PCB the way the prefix passes it (',' passes it) is not found:
// its arguments would be shifted, or an argument read as a PCB.
void routine_find(std::string name, char prefix, bool constant, RtFn* fn, uint32_t* restriction) {
  CallPcb pcb = kCallPcbEither;
  if (!ifns_find(name, fn, restriction, &pcb)) {
    std::string upper = name;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (upper == name || !ifns_find(upper, fn, restriction, &pcb)) *fn = nullptr;
    name = upper;
  }
  if (*fn != nullptr && !call_prefix_fits(prefix, pcb)) *fn = nullptr;
  if (*fn == nullptr) return;
  for (std::string_view g : kGuarded)
    if (name == g && !constant && !maint()) *restriction = 1;  // refused: named at run time
}

// Whether a reference "library,function" names the engine ("@"); its
// function part.
bool engine_ref(const std::string& ref, std::string* routine) {
  const size_t comma = ref.find(',');
  if (comma == std::string::npos) return false;
  if (trimmed(reinterpret_cast<const uint8_t*>(ref.data()), comma) != kEngine) return false;
  *routine = trimmed(reinterpret_cast<const uint8_t*>(ref.data()) + comma + 1, ref.size() - comma - 1);
  return true;
}

// A CALL that runs nothing is told in the session's usage log, by the
// name it gave; the statement takes its false branch.
void log_refused(const std::string& name, const char* why) {
  if (AlogChannel* log = alog_channel(com != nullptr ? com->com_usage_log : 0))
    alog_log(log, ~0u, "CALL of \"%s\" refused: %s\n", name.c_str(), why);
}

void log_load(const std::string& path) {
  g_call.loads.push_back(path);
  if (AlogChannel* log = alog_channel(com != nullptr ? com->com_usage_log : 0))
    alog_log(log, ~0u, "CALL loaded library %s\n", path.c_str());
}

// A shared-library routine "library,function": the library name must be a
// plain file name, found in one of the library directories, or "@", the
// engine, whose functions are only its registered entry points
// (foundation/internal/call.h). The function's address, or null.
void* lib_find(const std::string& ref, DynLib** lib_out) {
  size_t comma = ref.find(',');
  if (comma == std::string::npos) return nullptr;
  std::string lib = trimmed(reinterpret_cast<const uint8_t*>(ref.data()), comma);
  std::string fn = trimmed(reinterpret_cast<const uint8_t*>(ref.data()) + comma + 1, ref.size() - comma - 1);
  if (lib.empty() || fn.empty()) return nullptr;
  if (lib != kEngine && (lib.find('/') != std::string::npos || lib.find("..") != std::string::npos)) return nullptr;
  if (!g_call.dirs_read) {
    g_call.dirs_read = true;
    if (const char* v = std::getenv("KIVO_CALL_LIBS")) {
      std::string all(v);
      for (size_t s = 0; s <= all.size();) {
        size_t e = all.find(':', s);
        if (e == std::string::npos) e = all.size();
        if (e > s && all[s] == '/') g_call.dirs.push_back(all.substr(s, e - s));
        s = e + 1;
      }
    }
  }
  const size_t before = ss_loaded_libs();
  DynLib* l = nullptr;
  if (lib == kEngine) {
    l = ss_load_lib(nullptr, kEngine);
  } else {
    for (const std::string& d : g_call.dirs)
      if ((l = ss_load_lib(d.c_str(), lib.c_str())) != nullptr) break;
  }
  if (l == nullptr) return nullptr;
  if (ss_loaded_libs() != before) log_load(l->path);
  *lib_out = l;
  return ss_load_fn(l, fn.c_str());
}

// The argument words of the current call's PASS entries.
struct CallWords {
  std::vector<uintptr_t> words;
  std::vector<std::unique_ptr<char[]>> texts;  // NUL-terminated copies, the call's own
  std::vector<uint32_t> handles;               // file handles given for the call
};

void build_words(CallWords* w, bool internal, bool file_handles) {
  for (Pif* e = ii_pif_first_arg(); e != nullptr; e = ii_pif_next_arg(e)) {
    const uint8_t area = e->area_type();
    if (area == 1 || area == 5 || area == 7) {
      const uint8_t type = e->elem_type();
      uint8_t* at = e->data();
      if (type >= 16) {
        char text[64];
        std::snprintf(text, sizeof text, "inst_call unexpected element type(%d)", int(type));
        call_fault(__LINE__, text);
      }
      if (text_kind(type) && !e->by_ref()) {
        auto t = std::make_unique<char[]>(e->size + 1);
        std::memcpy(t.get(), at, e->size);
        t[e->size] = '\0';
        w->words.push_back(reinterpret_cast<uintptr_t>(t.get()));
        w->texts.push_back(std::move(t));
      } else if (type == kElBin && !e->by_ref()) {
        w->words.push_back(uintptr_t(intptr_t(bin_value(at, e->size))));
      } else if (type == kElLogic && !e->by_ref()) {
        w->words.push_back(e->size > 0 ? at[0] : 0);
      } else {
        w->words.push_back(reinterpret_cast<uintptr_t>(at));
      }
    } else if (area == 2) {
      const auto* fa = reinterpret_cast<const PiFileArea*>(e->data());
      if (internal || file_handles) {
        uint32_t h = fa != nullptr && fa->arb != nullptr ? fm_arb_handles.put(fa->arb) : 0;
        if (h != 0) w->handles.push_back(h);
        w->words.push_back(h);
      } else {
        std::string n = file_name(e->data());
        auto t = std::make_unique<char[]>(n.size() + 1);
        std::memcpy(t.get(), n.c_str(), n.size() + 1);
        w->words.push_back(reinterpret_cast<uintptr_t>(t.get()));
        w->texts.push_back(std::move(t));
      }
    } else if (area == 3 || area == 4 || area == 6) {
      w->words.push_back(reinterpret_cast<uintptr_t>(e->data()));
    } else {
      char text[64];
      std::snprintf(text, sizeof text, "inst_call - unexpected area type(%d)", int(area));
      call_fault(__LINE__, text);
    }
  }
}

void inst_call(IiExecBlock* blk, IiCtx* ctx) {
  ii_app_clear(ctx);
  const uint8_t* inst = ctx->pc;
  const uint32_t n = get_le32(inst + CALL_OFF_NAME_LEN);
  std::string name = ctx->reg[0] != nullptr ? trimmed(ctx->reg[0], n) : std::string();
  const bool constant = inst[CALL_OFF_CONST] != 0;
  RtFn fn = nullptr;
  void* lib_fn = nullptr;
  DynLib* lib = nullptr;
  uint32_t restriction = 0;
  bool pcb_first = false;
  const bool file_handles = name.find('%') != std::string::npos;
  if (!name.empty() && (name[0] == ',' || name[0] == '.')) {
    pcb_first = name[0] == ',';
    routine_find(trimmed(reinterpret_cast<const uint8_t*>(name.data()) + 1, name.size() - 1), name[0], constant,
                 &fn, &restriction);
  } else if (std::string routine; engine_ref(name, &routine)) {
    // The engine itself: its routines of IFNS first, under the same guards.
    routine_find(routine, '.', constant, &fn, &restriction);
  }
  if (fn == nullptr) lib_fn = lib_find(name, &lib);
  if (fn == nullptr && lib_fn == nullptr) {
    log_refused(name, "no routine of that name is offered");
    set_level(ctx, inst + CALL_OFF_LEVEL, false);  // not found: the PASS entries stay
    PC_ADJUST(inst_len_of<INST_CALL>(), ctx);
    return;
  }
  uint8_t* rc = return_code(blk->pcb);
  uint32_t result = 0;
  if (fn != nullptr && restriction != 0 && !maint()) {
    log_refused(name, "the routine is guarded and was not named by a constant");
    result = 0;  // a restricted routine counts as not found
  } else {
    const uint32_t marker = ii_push_marker(0);
    CallWords w;
    const bool internal = fn != nullptr;
    if (internal && pcb_first) w.words.push_back(reinterpret_cast<uintptr_t>(blk->pcb));
    build_words(&w, internal, file_handles);
    if (internal) {
      std::vector<void*> args;
      for (uintptr_t word : w.words) args.push_back(reinterpret_cast<void*>(word));
      result = uint32_t(fn(args.data(), int(args.size())));
    } else {
      result = uint32_t(os_call(w.words.data(), w.words.size(), lib_fn));
    }
    for (uint32_t h : w.handles) fm_arb_handles.release(h);
    ii_pop_stack_frame(marker);
    const bool plain = !internal && !file_handles;
    if (plain && inst[CALL_OFF_RESIDENT] == 0 &&
        (std::getenv("KIVO_HONOR_RESIDENT_FLAGS") != nullptr || std::getenv("KIVO_HONOR_RESIDENT_FLAG") != nullptr))
      ss_unload_lib(lib);
  }
  if (rc != nullptr) put_le32(rc, result);
  ii_clear_arg_list();
  set_level(ctx, inst + CALL_OFF_LEVEL, result != 0);
  PC_ADJUST(inst_len_of<INST_CALL>(), ctx);
}

// ---------------------------------------------------------------- RUN

// RUN's text of an argument by its element type; nothing for others.
std::string run_arg_text(const Pif* e) {
  const uint8_t* at = e->data();
  if (at == nullptr) return {};
  if (e->area_type() == 2) {
    std::string n = file_name(at);
    return n.empty() ? std::string("<invalid file>") : n;
  }
  char buf[64];
  switch (e->elem_type()) {
    case kElText: {
      // A NUL ends the text, as it ends a C string.
      const void* nul = std::memchr(at, 0, e->size);
      size_t n = nul != nullptr ? size_t(static_cast<const uint8_t*>(nul) - at) : e->size;
      while (n > 0 && at[n - 1] == ' ') --n;
      return std::string(reinterpret_cast<const char*>(at), n);
    }
    case kElBin:
      std::snprintf(buf, sizeof buf, "%ld", bin_value(at, e->size));
      return buf;
    case kElDate6:
    case kElDate7: {
      if (e->size < 4) return {};
      std::string t = std::to_string(long(int32_t(get_le32(at))));
      if (e->size > 4 && e->size >= 8) t += std::to_string(long(int32_t(get_le32(at + 4))));
      return t;
    }
    case kElPd: return ptos(at, e->size, 0);
    case kElLogic: return std::string(1, char(at[0]));
    case kElPdVar: return e->size >= 2 ? ptos(at, e->size - 1, int8_t(at[e->size - 1])) : std::string();
    default: return {};
  }
}

// The shell script of a RUN text with the current call's arguments
// referred to (iishell.h); the arguments' texts go to the shell apart.
std::string run_command(const uint8_t* text, size_t n, size_t arg_count) {
  while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == 0)) --n;
  const uint8_t eop = com != nullptr ? com->com_end_parag : 0;
  ShellScript script;
  std::string run;  // characters not yet handed to the script
  auto flush = [&] {
    script.text(run);
    run.clear();
  };
  size_t last_used = 0;  // the highest argument number used so far
  for (size_t i = 0; i < n; ++i) {
    const char c = char(text[i]);
    if (c == '\\' && i + 1 < n && text[i + 1] == '$') {
      run += '$';
      ++i;
    } else if (c == '$' && i + 1 < n && text[i + 1] == '*') {
      for (size_t k = last_used; k < arg_count; ++k) {
        flush();
        script.value(k + 1);
        run += ' ';
      }
      last_used = arg_count;
      ++i;
    } else if (c == '$') {
      size_t j = i + 1;
      size_t number = 0;
      while (j < n && text[j] >= '0' && text[j] <= '9' && number < 100000) number = number * 10 + (text[j++] - '0');
      if (j == i + 1 || number == 0) {
        i += 1;  // "$" and the character after it are dropped
        continue;
      }
      if (number <= arg_count) {
        flush();
        script.value(number);
        if (number > last_used) last_used = number;
      }
      i = j - 1;
    } else if (eop != 0 && uint8_t(c) == eop) {
      continue;
    } else {
      run += c;
    }
  }
  flush();
  return script.script();
}

void inst_run(IiExecBlock* blk, IiCtx* ctx) {
  const uint8_t* inst = ctx->pc;
  const uint32_t marker = ii_push_marker(0);
  std::vector<std::string> values;
  for (Pif* e = ii_pif_first_arg(); e != nullptr; e = ii_pif_next_arg(e)) values.push_back(run_arg_text(e));
  const uint32_t n = get_le32(inst + RUN_OFF_TEXT_LEN);
  std::string cmd = ctx->reg[0] != nullptr ? run_command(ctx->reg[0], n, values.size()) : std::string();
  g_call.last_run = cmd;
  uint8_t* pdf7 = blk->pcb != nullptr ? blk->pcb->pdf7 : nullptr;
  const bool keep_screen = pdf7 != nullptr && pdf7[kPdf7ScreenPage] == '0';
  if (!keep_screen) wm_suspend();
  int status = -1;
  os_spawn(cmd.data(), cmd.size(), &status, values);
  ii_pop_stack_frame(marker);
  ii_clear_arg_list();
  if (keep_screen)
    pdf7[kPdf7ScreenPage] = ' ';
  else
    wm_resume();
  if (uint8_t* rc = return_code(blk->pcb)) put_le32(rc, uint32_t(status));
  const bool ok = status != -1;
  set_level(ctx, inst + RUN_OFF_LEVEL, ok);
  if (!ok) fail_action(blk, ctx, inst[RUN_OFF_FAIL], "RUN FAILED");
  PC_ADJUST(inst_len_of<INST_RUN>(), ctx);
}

// ---------------------------------------------------------------- INVOKE

const char* invoc_fail_text(uint8_t type) {
  switch (type) {
    case PT_MENU: return "MENU FAILED";
    case PT_INPUT: return "INPUT FAILED";
    case PT_OUTPUT: return "OUTPUT FAILED";
    case PT_ACTION: return "ACTION FAILED";
    case PT_QUERY: return "QUERY FAILED";
    case PT_SUBR: return "SUBROUTINE FAILED";
    case PT_TBLSRC: return "TABLE SRC FAILED";
    default: return "INVOCATION FAILED";
  }
}

void inst_invoc(IiExecBlock* blk, IiCtx* ctx) {
  ii_app_clear(ctx);
  const uint8_t* inst = ctx->pc;
  PCB* pcb = blk->pcb;
  uint8_t inv[kInvocSize];
  std::memcpy(inv, pi_invoc, kInvocSize);
  const uint8_t* pdf7 = pcb != nullptr ? pcb->pdf7 : nullptr;
  // Application, version and name: the instruction's, else the next ones
  // of predefined area 7, else (version) the invoker's.
  if (!blank(inst + INVOC_OFF_AP, 3))
    std::memcpy(inv + INVOC_AP, inst + INVOC_OFF_AP, 3);
  else if (pdf7 != nullptr)
    std::memcpy(inv + INVOC_AP, pdf7 + kPdf7NextAp, 3);
  if (pdf7 != nullptr && !blank(pdf7 + kPdf7NextVer, 2))
    std::memcpy(inv + INVOC_VER, pdf7 + kPdf7NextVer, 2);
  else if (pcb != nullptr)
    std::memcpy(inv + INVOC_VER, pcb->invoc + INVOC_VER, 2);
  if (!blank(inst + INVOC_OFF_NAME, 30))
    std::memcpy(inv + INVOC_NAME, inst + INVOC_OFF_NAME, 30);
  else if (pdf7 != nullptr)
    std::memcpy(inv + INVOC_NAME, pdf7 + kPdf7NextName, 30);
  inv[INVOC_TYPE] = inst[INVOC_OFF_TYPE];
  inv[INVOC_KIND] = inst[INVOC_OFF_ITYPE];
  inv[INVOC_CHAIN_MODE] = inst[INVOC_OFF_CHAIN] != 0 ? 2 : 1;
  put_le32(inv + INVOC_PCB, pcb != nullptr ? pcb->handle : 0);
  inv[INVOC_ORIGIN] = 'j';
  if (inv[INVOC_KIND] == INVOC_TYPE_SUB && pcb != nullptr) {
    put_le32(inv + INVOC_SRF, pcb->show_srf[0]);
    put_le32(inv + INVOC_WND, pcb->show_srf[1]);
  }
  invoc_set_result(inv, 0);
  pi_exec(inv);
  const uint32_t r = invoc_result(inv);
  if (r == INVOC_FATAL) ss_reset_sig_handler();
  const bool failed = r == INVOC_FATAL || r == INVOC_NOT_FOUND || r == INVOC_DENIED;
  set_level(ctx, inst + INVOC_OFF_LEVEL, !failed);
  if (failed) fail_action(blk, ctx, inst[INVOC_OFF_FAIL], invoc_fail_text(inst[INVOC_OFF_TYPE]));
  PC_ADJUST(inst_len_of<INST_INVOC>(), ctx);
}

// ---------------------------------------------------------------- RECEIVE

// The restore list a RECEIVE adds to: the innermost gosub frame's, else
// the PCB's during Start of Process, else the context's.
PiRestore** restore_list(IiExecBlock* blk, IiCtx* ctx) {
  if (ctx->gosub[1] != nullptr) return ctx->gosub[1]->restore;
  if (blk->pcb != nullptr && blk->ep == 1) return blk->pcb->restores;
  return ctx->restore;
}

uint8_t* copy_of(const uint8_t* p, size_t n) {
  auto* c = new uint8_t[n == 0 ? 1 : n];
  if (p != nullptr && n > 0) std::memcpy(c, p, n);
  return c;
}

PiRestore* add_restore(IiExecBlock* blk, IiCtx* ctx, uint8_t* field, uint32_t len, const Pif* arg) {
  auto* r = new PiRestore{};
  r->field = field;
  r->len = uint16_t(len);
  r->saved = copy_of(field, len);
  r->passing = arg != nullptr && arg->by_ref() ? arg->caller : nullptr;
  r->back.blk = kPiNoBackCnv;
  pi_restore_append(restore_list(blk, ctx), r);
  return r;
}

// A required RECEIVE without its PASS: the two texts, status 278, exit.
[[noreturn]] void receive_missing(IiExecBlock* blk, IiCtx* ctx, const uint8_t* ap, const uint8_t* name) {
  PCB* pcb = blk->pcb;
  const char* inv = pcb != nullptr ? reinterpret_cast<const char*>(pcb->invoc) : "";
  std::string_view type;
  if (pcb != nullptr && pcb->invoc[INVOC_TYPE] < kProcTypes)
    type = com_text_try_view(com->com_proc_type_nam[pcb->invoc[INVOC_TYPE]]);
  std::string t(type);
  char text[256];
  std::snprintf(text, sizeof text, "RECEIVE on %-*.*s %-*.*s in %-*.*s:%s:%-*.*s failed.", 3, 3,
                reinterpret_cast<const char*>(ap), 8, 8, reinterpret_cast<const char*>(name), 3, 3,
                pcb != nullptr ? inv + INVOC_AP : "   ", t.c_str(), 30, 30,
                pcb != nullptr ? inv + INVOC_NAME : "                              ");
  static const char kText2[] = "Required RECEIVE failed to find a corresponding PASS.";
  tmp_scr_2(pcb, text, std::strlen(text), kText2, sizeof kText2 - 1);
  if (pcb != nullptr && pcb->pdf7 != nullptr) put_le16(pcb->pdf7 + kPdf7Option, kStatusCancel);
  ii_end_ep(blk, ctx);
  scope_jump(INVOC_EXIT);
}

// Register 2's argument description: u32 size, u8 element type, u8
// decimals, application id (3), name (22), "1" or "0" for by reference.
enum : int { kRdSize = 0, kRdType = 4, kRdDec = 5, kRdAp = 6, kRdName = 9, kRdByRef = 31, kRdLen = 32 };
void describe(uint8_t* out, const Pif* arg) {
  if (out == nullptr) return;
  std::memset(out, ' ', kRdLen);
  put_le32(out + kRdSize, arg != nullptr ? arg->size : 0);
  if (arg == nullptr) return;
  const uint8_t* d = arg->delem();
  out[kRdType] = d[delem_off::type];
  out[kRdDec] = d[delem_off::lo];
  std::memcpy(out + kRdAp, arg->image + PIF_DESC + CELEM_AP, 3);
  std::memcpy(out + kRdName, d + delem_off::name, 22);
  out[kRdByRef] = arg->by_ref() ? '1' : '0';
}

// True when a data-field argument needs converting into the receiving
// element: another type or length, or for dates other date parts.
bool must_convert(const uint8_t* arg_delem, const uint8_t* rcv_delem) {
  if (arg_delem[delem_off::type] != rcv_delem[delem_off::type]) return true;
  if (get_le16(arg_delem + delem_off::length) != get_le16(rcv_delem + delem_off::length)) return true;
  const uint8_t t = rcv_delem[delem_off::type];
  const bool date = t == 3 || t == 4 || t == 6 || t == 7 || t == 9 || t == 10 || t == 15;
  return date && (arg_delem[delem_off::hi] != rcv_delem[delem_off::hi] || arg_delem[delem_off::lo] != rcv_delem[delem_off::lo]);
}

// The running module's instruction blocks as the compiler's allocator
// sees them: compiled code goes into new blocks at the table's end, where
// its branch targets relocate as the module's own.
uint16_t first_free_block(ARB* inst) {
  uint16_t n = 1;
  while (n < kInstNoCode && MADDR(inst, n) != nullptr) ++n;
  return n;
}

struct DynRun {
  IiExecBlock blk;
  IiCtx ctx;
  uint8_t* dst;
  uint8_t* src;
};
void dyn_run(void* p) {
  auto* d = static_cast<DynRun*>(p);
  ii_prep(&d->blk, &d->ctx);
  d->ctx.reg[0] = d->dst;
  d->ctx.reg[1] = d->src;
  ii_run(&d->blk, &d->ctx);
}

// A SET from one element to another compiled into new blocks of the
// running module's instruction table, ended by END: its first block, or
// 0 when the two elements have no SET. Neither null value is looked at
// (the argument's is of the caller's module).
// Compiled once for each module and pair of elements (ii_call_forget
// drops a module's when it is unloaded).
uint16_t compile_set(PlModule* m, PCB* pcb, const uint8_t* dst_celem, const uint8_t* src_celem) {
  uint8_t dst[kCelemSize], src[kCelemSize];
  std::memcpy(dst, dst_celem, kCelemSize);
  std::memcpy(src, src_celem, kCelemSize);
  put_le32(dst + CELEM_NULL, 0xFFFFFFFFu);
  put_le32(src + CELEM_NULL, 0xFFFFFFFFu);
  std::string key(reinterpret_cast<const char*>(dst), kCelemSize);
  key.append(reinterpret_cast<const char*>(src), kCelemSize);
  auto& done = g_call.sets[m];
  if (auto it = done.find(key); it != done.end()) return it->second;
  ScBlk sc;
  std::memset(static_cast<void*>(&sc), 0, sizeof sc);
  sc.pcb = pcb;
  sc.inst_arb = m->inst_arb;
  sc.alloc = cmpl_inst_alloc;
  sc.err_no = kScSilent;
  sc.next_blk = first_free_block(m->inst_arb);
  const uint16_t start = sc.next_blk;
  if (!cmpl_set_guts(&sc, dst, src, 0)) return 0;
  uint8_t* end = inst_alloc(inst_len_of<INST_END>(), nullptr, &sc);
  put_le16(end + INST_OFF_OP, INST_END);
  sc_flush_block(&sc);
  done.emplace(std::move(key), start);
  return start;
}

// Converts the argument's value into the receiving field: a SET compiled
// between the two elements, run one level deeper under the debugger's
// marks; for an argument passed by reference the SET of the way back goes
// with the restore entry. A run error is 300540: false when the error
// handler sends the run elsewhere.
bool receive_convert(IiExecBlock* blk, IiCtx* ctx, uint8_t* field, const Pif* arg, const uint8_t* celem,
                     PiRestore* entry) {
  PlModule* m = ii_module(blk);
  if (m == nullptr || m->inst_arb == nullptr) call_fault(__LINE__, "RECEIVE - no instruction table to convert in");
  const uint16_t start = compile_set(m, blk->pcb, celem, arg->delem());
  if (start == 0) return err_handler(ctx, blk, INVOC_RUN_ERROR) != 0;
  if (arg->by_ref() && arg->caller != nullptr) {
    if (const uint16_t back = compile_set(m, blk->pcb, arg->delem(), celem); back != 0) {
      entry->passing = arg->caller;
      entry->back.pcb = blk->pcb;
      entry->back.ep = blk->ep;
      entry->back.blk = back;
      entry->back.off = 0;
      entry->back.inst_arb = m->inst_arb;
    }
  }
  DynRun d{};
  d.blk.pcb = blk->pcb;
  d.blk.ep = blk->ep;
  d.blk.blk = start;
  d.blk.off = 0;
  d.blk.inst_arb = m->inst_arb;
  d.dst = field;
  d.src = arg->value != nullptr ? arg->value : arg->caller;
  const int16_t cur = m->cur_ep;
  dbg_ctl(16);
  const uint32_t r = MARK(MARK_PLAIN, dyn_run, &d, ut_cleanup);
  dbg_ctl(17);
  m->cur_ep = cur;
  if (r != INVOC_OK && r != 0) return err_handler(ctx, blk, INVOC_RUN_ERROR) != 0;
  return true;
}

void inst_rcv_fld(IiExecBlock* blk, IiCtx* ctx) {
  const uint8_t* inst = ctx->pc;
  const uint8_t* celem = inst + RCV_FLD_OFF_CELEM;
  const bool receive = inst[RCV_FLD_OFF_RECEIVE] != 0;
  Pif* arg = receive ? ii_pif_first_arg() : nullptr;
  if (arg == nullptr && receive && inst[RCV_FLD_OFF_REQUIRED] != 0)
    receive_missing(blk, ctx, celem + CELEM_AP, celem + delem_off::name);
  describe(ctx->reg[1], arg);
  uint8_t* field = ctx->reg[0];
  const uint32_t len = get_le16(inst + RCV_FLD_OFF_LEN);
  if (field != nullptr) {
    PiRestore* r = add_restore(blk, ctx, field, len, arg);
    if (uint32_t slot = get_le32(inst + RCV_FLD_OFF_SLOT); slot != 0) {
      r->extra_len = get_le32(inst + RCV_FLD_OFF_SLOT_LEN);
      r->extra_target = ii_ira_need(blk, slot);
      r->extra_saved = copy_of(r->extra_target, r->extra_len);
    }
    if (const uint8_t* init = ii_rloc_addr(blk, inst + RCV_FLD_OFF_INIT)) std::memcpy(field, init, len);
    if (arg != nullptr) {
      const uint8_t area = arg->area_type();
      const bool data = area == 1 || area == 5 || area == 7;
      const uint8_t* from = arg->value != nullptr ? arg->value : arg->caller;
      if (data && must_convert(arg->delem(), celem)) {
        // Another element: SETs compiled now, one each way (a raw copy
        // back would not fit the caller's field).
        r->passing = nullptr;
        if (!receive_convert(blk, ctx, field, arg, celem, r)) {
          ii_remove_pif(arg);
          return;  // the error handler moved the program counter
        }
      } else if (from != nullptr) {
        std::memcpy(field, from, std::min<uint32_t>(arg->size, len));
      }
    }
  }
  if (arg != nullptr) ii_remove_pif(arg);
  if (receive) set_level(ctx, inst + RCV_FLD_OFF_LEVEL, arg != nullptr);
  PC_ADJUST(inst_len_of<INST_RCV_FLD>(), ctx);
}

void rloc_rcv_fld(IiExecBlock* blk, IiCtx* ctx) {
  NULL_RLOC(blk->pcb, ctx->pc + RCV_FLD_OFF_INIT, ctx->pc[RCV_FLD_OFF_INIT_KIND]);
  ii_relocated(ctx->pc);
  inst_rcv_fld(blk, ctx);
}

void inst_rcv_rec(IiExecBlock* blk, IiCtx* ctx) {
  const uint8_t* inst = ctx->pc;
  const uint8_t* cfi = inst + RCV_REC_OFF_CFI;
  const bool receive = inst[RCV_REC_OFF_RECEIVE] != 0;
  Pif* arg = receive ? ii_pif_first_arg() : nullptr;
  if (arg == nullptr && receive && inst[RCV_REC_OFF_REQUIRED] != 0)
    receive_missing(blk, ctx, cfi + CFI_AP, cfi + CFI_NAME);
  describe(ctx->reg[1], arg);
  uint8_t* rec = ctx->reg[0];
  const uint32_t len = get_le16(inst + RCV_REC_OFF_LEN);
  if (rec != nullptr) {
    const uint32_t keep = arg != nullptr && arg->by_ref() ? std::min<uint32_t>(arg->size, len) : len;
    PiRestore* r = add_restore(blk, ctx, rec, keep, arg);
    if (uint32_t extra = get_le32(inst + RCV_REC_OFF_EXTRA_LEN); extra != 0) {
      r->extra_len = extra;
      r->extra_target = ii_ira_need(blk, get_le32(inst + RCV_REC_OFF_EXTRA));
      r->extra_saved = copy_of(r->extra_target, extra);
    }
    if (const uint8_t* init = ii_rloc_addr(blk, inst + RCV_REC_OFF_INIT)) std::memcpy(rec, init, len);
    if (arg != nullptr) {
      const uint8_t* from = arg->value != nullptr ? arg->value : arg->caller;
      if (from != nullptr) std::memcpy(rec, from, std::min<uint32_t>(arg->size, len));
    }
  }
  if (arg != nullptr) ii_remove_pif(arg);
  if (receive) set_level(ctx, inst + RCV_REC_OFF_LEVEL, arg != nullptr);
  PC_ADJUST(inst_len_of<INST_RCV_REC>(), ctx);
}

// The cached initial-value record of the file (cache kind 1) becomes the
// handle at 96.
void rloc_rcv_rec(IiExecBlock* blk, IiCtx* ctx) {
  uint8_t* inst = ctx->pc;
  uint8_t* init = pl_cache_rloc(blk->pcb, get_le16(inst + RCV_REC_OFF_CFI + CFI_NO), 1);
  put_le32(inst + RCV_REC_OFF_INIT, init != nullptr ? pl_rloc_table(ii_module(blk))->put(init) : 0);
  ii_relocated(inst);
  inst_rcv_rec(blk, ctx);
}

}  // namespace

void ii_call_reg() {
  ii_reg(INST_PASS, rloc_pass, inst_pass);
  ii_reg(INST_CALL, nullptr, inst_call);
  ii_reg(INST_RCV_FLD, rloc_rcv_fld, inst_rcv_fld);
  ii_reg(INST_RCV_REC, rloc_rcv_rec, inst_rcv_rec);
  ii_reg(INST_INVOC, nullptr, inst_invoc);
  ii_reg(INST_RUN, nullptr, inst_run);
}
