// The keyboard definition on the local terminal (option k): the dialogue
// of tmkeydef.h through curses and descriptor 0, and the KEYMAP records of
// the terminal type and user written when it ends with a result.
#include <termios.h>
#include <unistd.h>

#define NCURSES_NOMACROS 1
#include <curses.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filemgr/fmfi.h"
#include "filemgr/fmrec.h"
#include "filemgr/macros.h"
#include "filemgr/sysfdb.h"
#include "foundation/com.h"
#include "screen/screen.h"
#include "screen/tmkeydef.h"
#include "screen/tmunix.h"
#include "screen/wmkeymap.h"

namespace {

using namespace wm;

// Output through curses, the screen scrolling, refreshed at once; bytes
// read one by one from descriptor 0.
class TerminalIo : public KeydefIo {
 public:
  void put(const std::string& text) override {
    waddstr(stdscr, text.c_str());
    wrefresh(stdscr);
  }
  int get_byte() override {
    for (;;) {
      unsigned char b = 0;
      const ssize_t n = read(0, &b, 1);
      if (n == 1) return b;
      if (n < 0 && errno == EINTR) continue;
      return -1;
    }
  }
  void discard_pending() override { tcflush(0, TCIFLUSH); }
};

const char* const kNames[] = {"MENU ENTRY", "DATA ENTRY"};
constexpr size_t kPrefix = 23;  // terminal, user and keymap name

// The key prefix of one keymap name's records.
void make_prefix(uint8_t* rec, const uint8_t* term10, const uint8_t* user3, const char* name) {
  std::memcpy(rec, term10, 10);
  std::memcpy(rec + 10, user3, 3);
  std::memset(rec + 13, ' ', 10);
  std::memcpy(rec + 13, name, std::strlen(name));
}

// Reads the first record of a keymap name into rec: true when there is one.
bool first_record(ARB* a, uint8_t* rec, const uint8_t* prefix) {
  std::memset(rec, 0, kKeyDefRecSize);
  std::memcpy(rec, prefix, kPrefix);
  a->arb_rec = rec;
  a->arb_rlen = a->arb_cur_len = kKeyDefRecSize;
  a->arb_key_no = 0;
  a->arb_partial = rec + kPrefix;
  a->arb_mod = 0;
  bool found = false;
  if (fm_start(a)) {
    a->arb_rec = rec;
    a->arb_rlen = kKeyDefRecSize;
    found = fm_rdnxt(a) && std::memcmp(rec, prefix, kPrefix) == 0;
  }
  a->arb_partial = nullptr;
  a->arb_mod = 0;
  return found;
}

bool any_record(ARB* a, const uint8_t* term10, const uint8_t* user3) {
  uint8_t prefix[kPrefix], rec[kKeyDefRecSize];
  for (const char* name : kNames) {
    make_prefix(prefix, term10, user3, name);
    if (first_record(a, rec, prefix)) return true;
  }
  return false;
}

// Deletes every record of both keymap names; false on a failure.
bool delete_records(ARB* a, const uint8_t* term10, const uint8_t* user3) {
  uint8_t prefix[kPrefix], rec[kKeyDefRecSize];
  for (const char* name : kNames) {
    make_prefix(prefix, term10, user3, name);
    while (first_record(a, rec, prefix)) {
      a->arb_rec = rec;
      a->arb_rlen = a->arb_cur_len = kKeyDefRecSize;
      a->arb_mod = 0;
      if (!fm_del(a)) return false;
    }
  }
  return true;
}

bool write_records(ARB* a, const std::vector<std::vector<uint8_t>>& recs) {
  for (const std::vector<uint8_t>& r : recs) {
    std::vector<uint8_t> rec = r;
    a->arb_rec = rec.data();
    a->arb_rlen = a->arb_cur_len = uint16_t(rec.size());
    a->arb_key_no = 0;
    a->arb_mod = 0;
    if (!fm_write(a)) return false;
  }
  return true;
}

std::string trimmed(const uint8_t* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

[[noreturn]] void end_terminal_and_exit(int code) {
  tm_finish(com->com_trm);
  std::exit(code);
}

}  // namespace

int kivokeys() {
  if (tm_init(0) == 0) std::exit(1);
  scrollok(stdscr, TRUE);
  curs_set(1);
  TerminalIo io;
  char line[128];
  io.put("\n\n\n\n\n");
  const std::string title = "***  KIVO Keyboard Definition Utility  ***";
  io.put(std::string((81 - title.size()) / 2, ' ') + title + "\n");
  io.put("\n");
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  INIT_DKEYMAP_FDB(&f, k, s);
  if (!FM_OPEN(&f, com->com_gbl_scope, f.fdb_opt | FI_OPT_NO_SYSDIR, 15, 15)) {
    INIT_DKEYMAP_FDB(&f, k, s);
    if (!FM_CREATE(&f, com->com_gbl_scope, 1, f.fdb_opt | FI_OPT_NO_SYSDIR, 15, 15)) {
      std::snprintf(line, sizeof line, "\n\nUnable to Create a KEYMAP File(%d)\n\n", int(f.fdb_stat));
      io.put(line);
      end_terminal_and_exit(0);
    }
  }
  ARB* a = f.fdb_arb;
  uint8_t term[10], user[3];
  for (size_t i = 0; i < 10; ++i) term[i] = com->com_keymap[i] != 0 ? com->com_keymap[i] : ' ';
  for (size_t i = 0; i < 3; ++i) user[i] = uint8_t(std::toupper(com->com_keymap_user[i] != 0 ? com->com_keymap_user[i] : ' '));
  if (std::memcmp(user, "---", 3) == 0) std::memset(user, ' ', 3);
  std::snprintf(line, sizeof line, "Terminal Type: %.*s\n", 10, reinterpret_cast<const char*>(term));
  io.put(line);
  std::snprintf(line, sizeof line, "KIVO User ID : %.*s\n", 3, reinterpret_cast<const char*>(user));
  io.put(line);
  const KeydefOutcome out = keydef_dialogue(io, any_record(a, term, user));
  if (!out.done) {
    FM_CLOSE(a, 0);
    end_terminal_and_exit(0);
  }
  io.put("\nDeleting existing keyboard layout for this terminal ...\n");
  const bool deleted = delete_records(a, term, user);
  if (deleted) io.put("\nWriting out new keymap records ...\n");
  if (!deleted || !write_records(a, keydef_records(term, user, out.combos))) {
    std::snprintf(line, sizeof line, "\n\nUnable to write the KEYMAP file (%d)\n\n", int(a->arb_stat));
    io.put(line);
    FM_CLOSE(a, 0);
    end_terminal_and_exit(2);
  }
  FM_CLOSE(a, 0);
  const std::string who = trimmed(user, 3);
  io.put("\nKeymap for terminal " + trimmed(term, 10) + (who.empty() ? "" : ", user " + who) +
         " successfully completed!\n\n");
  // End of input here is a no: the keymaps are written.
  if (keydef_yes_no(io, "\n\nDo you want to run KIVO now? (Y or N ) ") != 'Y') end_terminal_and_exit(1);
  tm_finish(com->com_trm);
  return 0;
}
