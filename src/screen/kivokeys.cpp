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

#include "filemgr/filemgr.h"
#include "foundation/foundation.h"
#include "screen/internal/scrsvc.h"
#include "screen/internal/tmkeydef.h"
#include "screen/internal/tmnet_cli.h"
#include "screen/internal/tmnet_conn.h"
#include "screen/internal/tmnet_keydef.h"
#include "screen/internal/tmunix.h"
#include "screen/internal/wmkeymap.h"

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
  // The end signal ends the dialogue as the end of input does, whether it
  // comes during the read or before it.
  int get_byte() override { return tm_read_byte_or_end(); }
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

std::string trimmed(const uint8_t* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

std::string completed(const uint8_t* term, const uint8_t* user) {
  const std::string who = trimmed(user, 3);
  return "\nKeymap for terminal " + trimmed(term, 10) + (who.empty() ? "" : ", user " + who) +
         " successfully completed!\n\n";
}

[[noreturn]] void end_terminal_and_exit(int code) {
  tm_finish(com->com_trm);
  std::exit(code);
}

}  // namespace

namespace wm {

struct KeymapFile::Impl {
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  bool open = false;
};

KeymapFile::KeymapFile() : p_(std::make_unique<Impl>()) {}
KeymapFile::~KeymapFile() { close(); }

int KeymapFile::open() {
  FDB& f = p_->f;
  INIT_DKEYMAP_FDB(&f, p_->k, p_->s);
  if (!FM_OPEN(&f, com->com_gbl_scope, f.fdb_opt | FI_OPT_NO_SYSDIR, 15, 15)) {
    INIT_DKEYMAP_FDB(&f, p_->k, p_->s);
    if (!FM_CREATE(&f, com->com_gbl_scope, 1, f.fdb_opt | FI_OPT_NO_SYSDIR, 15, 15))
      return f.fdb_stat != 0 ? int(f.fdb_stat) : -1;
  }
  p_->open = true;
  return 0;
}

bool KeymapFile::any(const uint8_t* term10, const uint8_t* user3) {
  if (!p_->open) return false;
  uint8_t prefix[kPrefix], rec[kKeyDefRecSize];
  for (const char* name : kNames) {
    make_prefix(prefix, term10, user3, name);
    if (first_record(p_->f.fdb_arb, rec, prefix)) return true;
  }
  return false;
}

bool KeymapFile::remove(const uint8_t* term10, const uint8_t* user3) {
  if (!p_->open) return false;
  ARB* a = p_->f.fdb_arb;
  uint8_t prefix[kPrefix], rec[kKeyDefRecSize];
  for (const char* name : kNames) {
    make_prefix(prefix, term10, user3, name);
    while (first_record(a, rec, prefix)) {
      // A record is deleted only once it is held: read again by its key
      // with a hold.
      a->arb_rec = rec;
      a->arb_rlen = a->arb_cur_len = kKeyDefRecSize;
      a->arb_key_no = 0;
      a->arb_mod = ARB_EXACT | ARB_HOLD;
      const bool held = fm_read(a) != 0;
      a->arb_rec = rec;
      a->arb_rlen = a->arb_cur_len = kKeyDefRecSize;
      a->arb_mod = 0;
      if (!held || !fm_del(a)) return false;
    }
  }
  return true;
}

bool KeymapFile::write(const std::vector<uint8_t>& r) {
  if (!p_->open) return false;
  ARB* a = p_->f.fdb_arb;
  std::vector<uint8_t> rec = r;
  a->arb_rec = rec.data();
  a->arb_rlen = a->arb_cur_len = uint16_t(rec.size());
  a->arb_key_no = 0;
  a->arb_mod = 0;
  return fm_write(a) != 0;
}

int KeymapFile::status() const { return p_->open ? int(p_->f.fdb_arb->arb_stat) : int(p_->f.fdb_stat); }

void KeymapFile::close() {
  if (!p_->open) return;
  FM_CLOSE(p_->f.fdb_arb, 0);
  p_->open = false;
}

void keydef_terminal_and_user(uint8_t* term, uint8_t* user) {
  for (size_t i = 0; i < 10; ++i) term[i] = com->com_keymap[i] != 0 ? com->com_keymap[i] : ' ';
  for (size_t i = 0; i < 3; ++i)
    user[i] = uint8_t(std::toupper(com->com_keymap_user[i] != 0 ? com->com_keymap_user[i] : ' '));
  if (std::memcmp(user, "---", 3) == 0) std::memset(user, ' ', 3);
}

}  // namespace wm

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
  uint8_t term[10], user[3];
  // In the character client the server stores the keymaps; the answers end
  // the dialogue and the client's loop goes on until the server closes.
  if (const uint32_t remote = tmnet_cli_connection()) {
    if (tmnet_keydef_client(tmnet_conn_of(remote), io, term, user) > 0) {
      io.put(completed(term, user));
      keydef_yes_no(io, "\n\nDo you want to run KIVO now? (Y or N ) ");
    }
    tm_finish(com->com_trm);
    return 0;
  }
  KeymapFile file;
  if (const int st = file.open(); st != 0) {
    std::snprintf(line, sizeof line, "\n\nUnable to Create a KEYMAP File(%d)\n\n", st);
    io.put(line);
    end_terminal_and_exit(0);
  }
  keydef_terminal_and_user(term, user);
  std::snprintf(line, sizeof line, "Terminal Type: %.*s\n", 10, reinterpret_cast<const char*>(term));
  io.put(line);
  std::snprintf(line, sizeof line, "KIVO User ID : %.*s\n", 3, reinterpret_cast<const char*>(user));
  io.put(line);
  const KeydefOutcome out = keydef_dialogue(io, file.any(term, user));
  if (!out.done) {
    file.close();
    end_terminal_and_exit(0);
  }
  io.put("\nDeleting existing keyboard layout for this terminal ...\n");
  const bool deleted = file.remove(term, user);
  if (deleted) io.put("\nWriting out new keymap records ...\n");
  bool written = deleted;
  if (deleted)
    for (const std::vector<uint8_t>& rec : keydef_records(term, user, out.combos))
      if (written && !file.write(rec)) written = false;
  if (!written) {
    std::snprintf(line, sizeof line, "\n\nUnable to write the KEYMAP file (%d)\n\n", file.status());
    io.put(line);
    file.close();
    end_terminal_and_exit(2);
  }
  file.close();
  io.put(completed(term, user));
  // End of input here is a no: the keymaps are written.
  if (keydef_yes_no(io, "\n\nDo you want to run KIVO now? (Y or N ) ") != 'Y') end_terminal_and_exit(1);
  tm_finish(com->com_trm);
  return 0;
}
