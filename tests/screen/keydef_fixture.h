// The keys a keyboard definition test presses, a dialogue typed from a
// string, and `kivo -k` on a pseudo-terminal answered step by step.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "screen/internal/tmkeydef.h"
#include "screen/internal/wmkeymap.h"
#include "support/fmdata.h"
#include "support/pty.h"

inline constexpr size_t kKeys = 37;

// Input from a string; output kept.
class ScriptedIo : public wm::KeydefIo {
 public:
  explicit ScriptedIo(std::string in) : in_(std::move(in)) {}
  void put(const std::string& text) override { out += text; }
  int get_byte() override { return pos_ < in_.size() ? static_cast<unsigned char>(in_[pos_++]) : -1; }
  void discard_pending() override {}
  std::string out;

 private:
  std::string in_;
  size_t pos_ = 0;
};

// The keys a test presses: ESC and a letter for the first 25, the digits,
// ESC H and ESC J; each followed by the end-of-entry space.
inline std::vector<std::string> standard_keys() {
  std::vector<std::string> k;
  for (size_t i = 0; i < 25; ++i) k.push_back(std::string("\x1b") + char('a' + i));
  for (char d = '0'; d <= '9'; ++d) k.push_back(std::string(1, d));
  k.push_back("\x1bH");
  k.push_back("\x1bJ");
  return k;
}
inline std::string typed(const std::vector<std::string>& keys) {
  std::string s;
  for (const std::string& k : keys) s += k + " ";
  return s;
}
// The prompts' key names, in the order asked.
inline const std::vector<std::string> kKeyNames = {
    "BACKSPACE",   "END",         "RETURN/ENTER", "TAB",          "OPTION",      "GO",           "PAN",
    "SCROLL",      "CURSOR UP",   "CURSOR RIGHT", "CURSOR DOWN",  "CURSOR LEFT", "INSERT",       "DELETE",
    "SCAN",        "SELECT",      "HELP",         "PREVIOUS ACTIVITY", "NEXT RECORD", "ADD MODE", "DELETE MODE",
    "INQUIRY MODE", "CHANGE MODE", "PREVIOUS SCREEN", "NEXT SCREEN", "0 KEY",     "1 KEY",        "2 KEY",
    "3 KEY",       "4 KEY",       "5 KEY",        "6 KEY",        "7 KEY",       "8 KEY",        "9 KEY",
    "HOME",        "TAB DOWN",
};

// `kivo -k` on a pseudo-terminal, answered step by step: each step waits
// until the cursor's row holds its text, then types.
class KivoKeys {
 public:
  KivoKeys(const std::string& program, const std::map<std::string, std::string>& env,
           const std::vector<std::string>& args) {
    PtyOptions opt;
    opt.term = "xterm";
    opt.env = env;
    std::vector<std::string> argv = {program, "-k"};
    argv.insert(argv.end(), args.begin(), args.end());
    p_ = PtyChild::exec(opt, argv);
  }
  // Waits for `text` on the cursor's row after new output.
  bool at(const std::string& text) {
    const size_t before = seen_;
    const bool ok = p_->wait_for([&] {
      return p_->output().size() > before && p_->row(p_->cursor_row()).find(text) != std::string::npos;
    });
    seen_ = p_->output().size();
    return ok;
  }
  void type(const std::string& bytes) {
    seen_ = p_->output().size();
    p_->write(bytes);
  }
  // Answers every key prompt with the standard keys.
  bool keys(const std::vector<std::string>& k) {
    for (size_t i = 0; i < k.size(); ++i) {
      if (!at("   " + kKeyNames[i] + "   ")) return false;
      type(k[i] + " ");
    }
    return true;
  }
  PtyChild& p() { return *p_; }

 private:
  std::unique_ptr<PtyChild> p_;
  size_t seen_ = 0;
};

// The KEYMAP records a data directory holds: terminal, user and name, then
// the sequence number, per record in key order.
inline std::vector<std::string> keymap_records(const std::string& data,
                                               std::vector<std::vector<uint8_t>>* recs = nullptr) {
  FmDataDir fm(data);
  std::vector<std::string> out;
  if (!fm.ok()) return {"(no file manager)"};
  FDB f;
  KDB kd[kSysMaxKeys];
  SDB sd[kSysMaxSegs];
  INIT_DKEYMAP_FDB(&f, kd, sd);
  if (!FM_OPEN(&f, com->com_gbl_scope, f.fdb_opt | FI_OPT_NO_SYSDIR, 1, 15)) return {"(no KEYMAP)"};
  uint8_t rec[wm::kKeyDefRecSize] = {};
  ARB* a = f.fdb_arb;
  a->arb_key_no = 0;
  a->arb_rec = rec;
  a->arb_rlen = a->arb_cur_len = wm::kKeyDefRecSize;
  if (fm_start(a)) {
    for (;;) {
      a->arb_rec = rec;
      a->arb_rlen = wm::kKeyDefRecSize;
      if (!fm_rdnxt(a)) break;
      out.push_back(std::string(reinterpret_cast<char*>(rec), 23) + " " +
                    std::to_string(get_le16(rec + wm::keydef_off::seq_no)));
      if (recs != nullptr) recs->emplace_back(rec, rec + wm::kKeyDefRecSize);
    }
  }
  FM_CLOSE(a, 0);
  return out;
}
