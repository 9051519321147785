// Scripted endings of processes (scripted.h) through the system-process
// registry: executors replaced by name, built-in system processes wrapped.
#include "support/scripted.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "interp/interp_testseam.h"
#include "procrt/procrt.h"
#include "procrt/internal/pisys.h"

namespace {

// Results of the scripted "fault", "fault2" and "syserr": not codes of any
// process.
constexpr uint32_t kFaultOnce = 0xFA170001;
// Differs from kFaultOnce so that end_with knows to raise the fault a second time.
constexpr uint32_t kFaultTwice = 0xFA170002;
constexpr uint32_t kSysErrGoOn = 0xFA170003;  // a system error reported, then a normal end

// State shared by the functions one script registers. Each holds a shared_ptr to it, so it stays
// alive after another script takes its place.
struct Script {
  bool active = true;
  // Codes by name (30, blank padded), in the order listed.
  std::map<std::string, std::vector<uint32_t>> codes;
  uint32_t debug_shows = 0;
  // The executors replaced (names).
  std::vector<std::string> execs;
};

std::shared_ptr<Script>& current() {
  static std::shared_ptr<Script> script;
  return script;
}

// Turns a script name into the form used as key: "SHOW_CASSERT" becomes "SHOW CASSERT" and 18
// blanks. A name longer than 30 is cut.
std::string padded(std::string name) {
  for (char& c : name)
    if (c == '_') c = ' ';
  name.resize(30, ' ');
  return name;
}

// Text that is neither a keyword nor a number gives 0, as strtoul does.
uint32_t code_of(const std::string& text) {
  if (text == "fault") return kFaultOnce;
  if (text == "fault2") return kFaultTwice;
  if (text == "syserr") return kSysErrGoOn;
  return uint32_t(std::strtoul(text.c_str(), nullptr, 10));
}

void fault_now(void*) { raise(SIGSEGV); }

// How a scripted process ends.
uint32_t end_with(uint32_t code) {
  if (code == kSysErrGoOn) {
    os_fault("SCRIPT", 1, "a scripted system error");
    return INVOC_END;
  }
  if (code != kFaultOnce && code != kFaultTwice) return code;
  // The fault is raised under MARK, so its result comes back here as the process's ending.
  uint32_t r = MARK(MARK_PLAIN, fault_now, nullptr, nullptr);
  if (code == kFaultTwice) r = MARK(MARK_PLAIN, fault_now, nullptr, nullptr);  // not re-armed: aborts
  return r;
}

// The built-in system process `orig` of a scripted name, scripted.
PiSysFn wrapped(std::shared_ptr<Script> script, const std::string& name, PiSysFn orig) {
  // The reference points into the script's map. The lambda's shared_ptr keeps that map alive, and
  // the entry must not be erased afterwards.
  const std::vector<uint32_t>& codes = script->codes.at(name);
  return [script, name, orig = std::move(orig), &codes](uint8_t* inv) -> uint32_t {
    // The wrapper of a replaced script passes straight through. A later script naming the same
    // process wraps this wrapper in turn.
    if (!script->active) return orig(inv);
    if (name == padded("SHOW CASSERT")) {
      uint8_t block[kSysErrSize];
      rt_get_syserr(block);
      put_le32(block + SYSERR_STATUS, codes.front());
      rt_put_syserr(block);
      return INVOC_END;
    }
    if (name == padded("DEBUG")) {
      // The index stops at the last entry: codes 3 and 5 answer successive shows with 3, 5, 5 and
      // so on.
      const uint32_t nth = std::min<uint32_t>(script->debug_shows++, uint32_t(codes.size() - 1));
      return dbg_answer_show(codes[nth]);
    }
    // The built-in runs for its effects only; its own result is dropped.
    orig(inv);
    return end_with(codes.front());
  };
}

}  // namespace

void script_results(const std::string& spec) {
  if (std::shared_ptr<Script>& old = current()) {
    // Wrappers of built-ins are not unregistered here, so this flag is what switches them off.
    old->active = false;
    for (const std::string& n : old->execs) pi_sys_register_exec(n.c_str(), nullptr);
    old.reset();
  }
  auto script = std::make_shared<Script>();
  size_t pos = 0;
  while (pos < spec.size()) {
    size_t end = spec.find(',', pos);
    if (end == std::string::npos) end = spec.size();
    const std::string item = spec.substr(pos, end - pos);
    // An item without "=" is skipped, which also covers an empty one between two commas.
    if (size_t eq = item.find('='); eq != std::string::npos)
      script->codes[padded(item.substr(0, eq))].push_back(code_of(item.substr(eq + 1)));
    pos = end + 1;
  }
  if (script->codes.empty()) return;
  for (const auto& [name, codes] : script->codes) {
    const uint32_t code = codes.front();
    pi_sys_register_exec(name.c_str(), [script, code](uint8_t*) { return script->active ? end_with(code) : INVOC_END; });
    script->execs.push_back(name);
  }
  // Collected first, so that nothing is registered while pi_sys_each walks the registry.
  std::vector<std::pair<std::string, std::string>> builtins;
  pi_sys_each([&](const char* ap, const char* name) {
    std::string n(name, 30);
    if (script->codes.count(n) != 0) builtins.emplace_back(std::string(ap, 3), n);
  });
  for (const auto& [ap, name] : builtins) {
    uint8_t invoc[kInvocSize] = {};
    put_text(invoc + INVOC_AP, 3, ap.c_str());
    put_text(invoc + INVOC_NAME, 30, name.c_str());
    // The function found is copied into the wrapper before the wrapper is registered under the
    // same name.
    pi_sys_register(ap.c_str(), name.c_str(), wrapped(script, name, *pi_sys_find(invoc)));
  }
  current() = std::move(script);
}
