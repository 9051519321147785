// The keyboard definition's dialogue, combinations and records
// (tmkeydef.h).
#include "screen/internal/tmkeydef.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/coding.h"
#include "screen/internal/wmkeymap.h"

namespace wm {

namespace {

// Fills the unused words of a key sequence, so a reader stops at the first one. Read as a signed
// 16-bit number it is -1, which keydef_sort makes use of.
constexpr uint16_t kEndMark = 0xFFFF;
// 25 special keys, the ten digits, then HOME and TAB DOWN: the 27 and 10 that the introduction
// announces.
constexpr size_t kKeys = 37;
// Only identical combinations count towards this; the warnings about one sequence beginning
// another do not.
constexpr int kMaxWarnings = 4;

// The order is the order of asking and must match the Key numbers, since the same index picks the
// name, the stored sequence and a combination's part.
constexpr const char* kKeyNames[kKeys] = {
    "BACKSPACE",     "END",         "RETURN/ENTER", "TAB",          "OPTION",          "GO",
    "PAN",           "SCROLL",      "CURSOR UP",    "CURSOR RIGHT", "CURSOR DOWN",     "CURSOR LEFT",
    "INSERT",        "DELETE",      "SCAN",         "SELECT",       "HELP",            "PREVIOUS ACTIVITY",
    "NEXT RECORD",   "ADD MODE",    "DELETE MODE",  "INQUIRY MODE", "CHANGE MODE",     "PREVIOUS SCREEN",
    "NEXT SCREEN",   "0 KEY",       "1 KEY",        "2 KEY",        "3 KEY",           "4 KEY",
    "5 KEY",         "6 KEY",       "7 KEY",        "8 KEY",        "9 KEY",           "HOME",
    "TAB DOWN",
};
// BACKSPACE and END must stay first: ask_keys can offer going back and quitting only once their
// sequences are known.
enum Key : int {
  kBackspace, kEnd, kReturn, kTab, kOption, kGo, kPan, kScroll, kUp, kRight, kDown, kLeft, kInsert, kDelete,
  kScan, kSelect, kHelp, kPrevAct, kNextRec, kAddMode, kDelMode, kInqMode, kChgMode, kPrevScr, kNextScr,
  // The digits take 25 to 34 and are reached as kKey0 + n, so 3 to 9 need no names here; HOME
  // therefore starts at 35.
  kKey0, kKey1, kKey2, kHome = 35, kTabDown = 36,
};
// A literal part is written as its negated number.
constexpr int L(int n) { return -n; }

struct Row {
  uint16_t code;
  const char* name;
  // Zero or more is a Key, below zero a literal. Key 0 is BACKSPACE, which is why literals are
  // numbered from 1. Only the first count entries are valid; the zeros after them would otherwise
  // read as BACKSPACE.
  int parts[5];
  int count;
};
// The combinations before the options (up to MACRO) and after them.
constexpr Row kBefore[] = {
    {305, "ACK DEL", {kGo, kDelMode}, 2},
    {265, "ADD MODE", {kAddMode}, 1},
    {20001, "BACK TAB", {kGo, kTab}, 2},
    {278, "CANCEL", {kGo, kEnd}, 2},
    {268, "CHANGE MODE", {kChgMode}, 1},
    {20015, "CUT", {L(3)}, 1},
    {20008, "DEL TO BEG", {L(1)}, 1},
    {20014, "DELETE CHAR", {kDelete}, 1},
    {20009, "DEL END ITEM", {kGo, kDelete}, 2},
    {266, "DELETE MODE", {kDelMode}, 1},
    {20007, "BACKSPACE", {kBackspace}, 1},
    {272, "DIRECT PROC1", {kGo, kKey1}, 2},
    {273, "DIRECT PROC2", {kGo, kKey2}, 2},
    {20003, "DOWN", {kDown}, 1},
    {274, "EMERGENCY END", {L(2)}, 1},
    {274, "END", {kEnd}, 1},
    {264, "END PARAGRAPH", {kGo, kReturn}, 2},
    {304, "ENTER", {kReturn}, 1},
    {10012, "FIND PATTERN", {kGo, kScan}, 2},
    {20017, "GO-ADD", {kGo, kAddMode}, 2},
    {20018, "GO-INQUIRE", {kGo, kInqMode}, 2},
    {20019, "GO-CHANGE", {kGo, kChgMode}, 2},
    {276, "HELP ON ITEM", {kHelp}, 1},
    {280, "HELP ON OPT", {kOption, kHelp}, 2},
    {267, "INQUIRE MODE", {kInqMode}, 1},
    {20006, "INSERT", {kInsert}, 1},
    {20004, "LEFT", {kLeft}, 1},
    {20010, "MOVE TO BEG", {kGo, kLeft}, 2},
    {20011, "MOVE TO END", {kGo, kRight}, 2},
    {261, "NEXT RECORD", {kNextRec}, 1},
    {10001, "PAN BOTTOM", {kPan, kPan, kPan, kDown}, 4},
    {10006, "PAN DN ONE", {kPan, kDown}, 2},
    {10007, "PAN DN SCRN", {kPan, kPan, kDown}, 3},
    {10008, "PAN LT ONE", {kPan, kLeft}, 2},
    {10002, "PAN LT MRGN", {kPan, kPan, kPan, kLeft}, 4},
    {10009, "PAN LT SCRN", {kPan, kPan, kLeft}, 3},
    {10010, "PAN RT ONE", {kPan, kRight}, 2},
    {10003, "PAN RT MRGN", {kPan, kPan, kPan, kRight}, 4},
    {10011, "PAN RT SCRN", {kPan, kPan, kRight}, 3},
    {10000, "PAN TOP", {kPan, kPan, kPan, kUp}, 4},
    {10004, "PAN UP ONE", {kPan, kUp}, 2},
    {10005, "PAN UP SCRN", {kPan, kPan, kUp}, 3},
    {20016, "PASTE", {L(4)}, 1},
    {260, "PREV IMAGE", {kPrevAct}, 1},
    {277, "PRINT SCRN-1", {L(5)}, 1},
    {20005, "RIGHT", {kRight}, 1},
    {20013, "REDRAW SCRN", {L(7)}, 1},
    {269, "REDISPLAY", {kGo, kBackspace}, 2},
    {257, "SCAN", {kScan}, 1},
    {325, "SCROLL DOWN", {kScroll, kDown}, 2},
    {320, "SCROLL 1ST-1", {kScroll, kScroll, kScroll, kUp}, 4},
    {320, "SCROLL 1ST-2", {kGo, kUp}, 2},
    {321, "SCROLL LAST-1", {kScroll, kScroll, kScroll, kDown}, 4},
    {321, "SCROLL LAST-2", {kGo, kDown}, 2},
    {323, "SCROLL NEXT-1", {kScroll, kScroll, kDown}, 3},
    {323, "SCROLL NEXT-2", {kNextScr}, 1},
    {322, "SCROLL PREV-1", {kScroll, kScroll, kUp}, 3},
    {322, "SCROLL PREV-2", {kPrevScr}, 1},
    {324, "SCROLL UP", {kScroll, kUp}, 2},
    {10008, "PAN LT ONE", {kScroll, kLeft}, 2},
    {10002, "PAN LT MRGN", {kScroll, kScroll, kScroll, kLeft}, 4},
    {10009, "PAN LT SCRN", {kScroll, kScroll, kLeft}, 3},
    {10010, "PAN RT ONE", {kScroll, kRight}, 2},
    {10003, "PAN RT MRGN", {kScroll, kScroll, kScroll, kRight}, 4},
    {10011, "PAN RT SCRN", {kScroll, kScroll, kRight}, 3},
    {271, "SET ATTRIBS", {kGo, kSelect}, 2},
    {279, "SHOW MSG-1", {L(8)}, 1},
    {279, "SHOW MSG-2", {L(9)}, 1},
    {259, "SELECT KEY", {kSelect}, 1},
    {263, "SPLIT", {kGo, kInsert}, 2},
    {20000, "TAB", {kTab}, 1},
    {20000, "TAB 2", {L(10)}, 1},
    {20002, "UP", {kUp}, 1},
    {20020, "MACRO", {L(6)}, 1},
};
// Placed after the hundred options by plan(). The position in that list is what
// keydef_combinations reports for a sequence that is too long, so moving rows changes those
// numbers.
constexpr Row kAfter[] = {
    {20025, "HOME", {kHome}, 1},
    {20026, "TAB DOWN", {kTabDown}, 1},
};

// A literal part's words; GO's sequence first where the part says so.
std::vector<uint16_t> literal_words(int n, const KeySeq& go) {
  // Indexed by n - 1. With GO defined as 27 7, literal 3 gives 27 7 45, while literal 1 gives the
  // single word 21.
  static constexpr struct {
    bool go;
    uint16_t word;
  } kLiterals[] = {{false, 21}, {false, 5}, {true, 45}, {true, 43}, {true, 112},
                   {false, 18}, {false, 23}, {true, 77}, {true, 109}, {false, 270}};
  std::vector<uint16_t> w;
  if (kLiterals[n - 1].go)
    for (uint16_t b : go) {
      if (b == kEndMark) break;
      w.push_back(b);
    }
  w.push_back(kLiterals[n - 1].word);
  return w;
}

// Joins the parts; false when they come to more than 25 words.
bool join(const std::vector<KeySeq>& keys, const int* parts, int count, KeySeq* out) {
  // Collected here first, so that out is left untouched when the sequence is too long. With GO as
  // 27 7 and TAB as 9, the parts GO and TAB give 27 7 9 followed by 22 end marks.
  std::vector<uint16_t> w;
  for (int i = 0; i < count; ++i) {
    if (parts[i] < 0) {
      const std::vector<uint16_t> lit = literal_words(-parts[i], keys[kGo]);
      w.insert(w.end(), lit.begin(), lit.end());
      continue;
    }
    for (uint16_t b : keys[size_t(parts[i])]) {
      if (b == kEndMark) break;
      w.push_back(b);
    }
  }
  if (w.size() > kKeydefWords) return false;
  // The tail has to be filled as well: comparing and sorting look at all the words, so leftovers
  // there would make equal sequences differ.
  out->fill(kEndMark);
  std::copy(w.begin(), w.end(), out->begin());
  return true;
}

// Every combination with its parts, in the table's order.
struct Planned {
  uint16_t code;
  std::string name;
  std::vector<int> parts;
};
std::vector<Planned> plan() {
  std::vector<Planned> p;
  auto add = [&](const Row& r) { p.push_back({r.code, r.name, std::vector<int>(r.parts, r.parts + r.count)}); };
  for (const Row& r : kBefore) add(r);
  // An option's code is its number. One digit follows a single OPTION, two digits follow a double
  // one: 7 is OPTION, 7 KEY and 42 is OPTION, OPTION, 4 KEY, 2 KEY. The second OPTION sets the two
  // apart, so that option 4 is not the beginning of option 42.
  for (int n = 0; n < 100; ++n) {
    Planned o{uint16_t(n), "OPTION " + std::to_string(n), {}};
    if (n < 10) o.parts = {kOption, kKey0 + n};
    else o.parts = {kOption, kOption, kKey0 + n / 10, kKey0 + n % 10};
    p.push_back(std::move(o));
  }
  for (const Row& r : kAfter) add(r);
  return p;
}

// ---------------------------------------------------------------- the dialogue

// End of input at any question cancels the dialogue.
struct Cancelled {};

// One run of the questions. The steps build on each other through eoe_, set by intro, and keys_,
// filled by ask_keys and corrected by check_duplicates before any combination is made from it. Any
// step can give up by throwing Cancelled, which run catches.
class Dialogue {
 public:
  explicit Dialogue(KeydefIo& io) : io_(io) {}

  KeydefOutcome run(bool existing) {
    KeydefOutcome out;
    try {
      intro(existing, &out);
      ask_keys();
      check_duplicates();
      io_.put("\nSetting up standard keystroke combinations ...\n");
      out.combos = combinations();
      io_.put("\nChecking for duplicate combinations ...\n");
      check_combinations(out.combos);
      io_.put("\nSorting key combinations ...\n");
      keydef_sort(&out.combos);
      out.done = true;
    } catch (const Cancelled&) {
      io_.put("\n\nProgram terminated at User request.\n");
      io_.put("No files were changed.\n\n");
      // Throws away what was gathered so far, including a yes to deleting the existing keymaps, so
      // the caller is not left with half an answer.
      out = KeydefOutcome{};
    }
    return out;
  }

 private:
  // A negative value from the source means the end of input. Reading through here spares each
  // question its own check.
  int byte() {
    const int b = io_.get_byte();
    if (b < 0) throw Cancelled{};
    return b;
  }
  bool yes(const char* question) {
    const char a = keydef_yes_no(io_, question);
    if (a == 0) throw Cancelled{};
    return a == 'Y';
  }

  // Has to run before any key is read, because read_key stops at the byte stored here as eoe_.
  // Answering no to the deletion only keeps that flag off; answering no to the question after it
  // cancels the dialogue.
  void intro(bool existing, KeydefOutcome* out) {
    io_.put(
        "This program will ask you to identify 27 special keys on\n"
        "your keyboard, plus 10 number keys.\n\n"
        "After it has been defined, BACKSPACE can be used to back up\n"
        "in the list of requested keys so they can be redefined.\n"
        "Except when defining it, the END key allows you to exit the\n"
        "program leaving the current KIVO keymap file unchanged.\n");
    if (existing) {
      io_.put("WARNING!  Keyboard maps for this Terminal and User\n          ALREADY EXIST and will be OVERWRITTEN!\n");
      // Kept until the new records are written: a later cancellation
      // leaves the old keymaps as they are.
      out->delete_existing = yes("Do you wish to delete existing keymaps? (Y or N)  ");
    }
    if (!yes("\nDo you wish to Continue? (Y or N)  ")) throw Cancelled{};
    io_.put(
        "To start, press the END OF ENTRY key that you will use\n"
        "to tell this program to accept each of your key definitions\n"
        "and proceed to the next.  (The SPACE BAR is usually a good\n"
        "choice.)\n");
    io_.put("Press your END OF ENTRY key now ");
    // One byte only is kept as the end of entry, since read_key compares byte by byte.
    eoe_ = byte();
    io_.put("\n");
  }

  // Reads the bytes one key sends, up to the end of entry byte or until the sequence is full. A
  // key whose own code contains the end of entry byte is therefore cut off at that point. With
  // hints off, as check_duplicates calls it, the lines about going back and quitting are left out,
  // because those keys do neither there.
  KeySeq read_key(size_t i, bool hints) {
    if (hints && i == 1) io_.put("Re-enter 'BackSpace' to go back\n");
    if (hints && i >= 2) io_.put("Re-enter 'BackSpace' to go back -- 'End' to Quit\n");
    io_.put("Press the following key\n followed by the END OF ENTRY key\n");
    io_.put(std::string("   ") + kKeyNames[i] + "   ");
    std::vector<uint16_t> bytes;
    for (;;) {
      const int b = byte();
      bytes.push_back(uint16_t(b));
      if (b == eoe_ || bytes.size() == kKeydefWords) break;
    }
    // The end of entry byte is dropped unless it is all that came, so a sequence is never empty.
    // With the space bar as end of entry, 27 91 65 32 is kept as 27 91 65, while a single 32 is
    // kept as the key's own code.
    if (bytes.size() > 1 && bytes.back() == eoe_) bytes.pop_back();
    io_.put("\nKey codes received: ");
    char hex[8];
    for (uint16_t b : bytes) {
      std::snprintf(hex, sizeof hex, "%2.2X  ", unsigned(b));
      io_.put(hex);
    }
    io_.put("\n\n");
    KeySeq s;
    s.fill(kEndMark);
    std::copy(bytes.begin(), bytes.end(), s.begin());
    return s;
  }

  // Asks for the keys in order, with i as the key being defined. The index moves on only when a
  // sequence is accepted; a refused warning, or a no to quitting, asks for the same key again.
  void ask_keys() {
    size_t i = 0;
    while (i < kKeys) {
      const KeySeq s = read_key(i, true);
      // Applies to the special keys before the digits, 0 to 24. The digit keys are expected to
      // send printable characters, so they raise no question.
      if (i <= 24 && s[0] >= 32 && s[0] != 127 &&
          !yes("\n\nWARNING!: The code sequence entered begins with\n"
               "an ASCII character.  If you use it here, you cannot\n"
               "use it in data entry.  Use it anyway? (Y or N) "))
        continue;
      // Tested only from the third key on, when END has been defined. While END itself is being
      // redefined, at index 1, pressing it is an answer and not a wish to quit.
      if (i >= 2 && s == keys_[kEnd]) {
        if (yes("\nTerminate Program? (Y or N)  ")) throw Cancelled{};
        continue;
      }
      // Goes back one key, whose sequence is then entered anew. At index 1 this leads to BACKSPACE
      // itself; at index 0 the test is off, so any sequence can be given there.
      if (i >= 1 && s == keys_[kBackspace]) {
        --i;
        continue;
      }
      keys_[i++] = s;
      // Answering no returns to the last key instead of ending the dialogue, and from there
      // BACKSPACE leads back to the earlier ones.
      if (i == kKeys &&
          !yes("\n\nAll keys have been entered. The program will\n"
               "now replace any existing keymap for your terminal\n"
               "(or terminal-user combination) with the one you\n"
               "just entered.  Is it OK to Continue? (Y or N) "))
        i = kKeys - 1;
    }
  }

  // Both keys of an equal pair are asked for again, and the search then starts over, because a new
  // sequence may equal that of a key already passed. It ends only when all the sequences differ,
  // which the combinations need to be told apart.
  void check_duplicates() {
    io_.put("\nChecking for duplicate key definitions ...\n");
    for (bool again = true; again;) {
      again = false;
      for (size_t a = 0; a < kKeys && !again; ++a)
        for (size_t b = a + 1; b < kKeys && !again; ++b) {
          if (keys_[a] != keys_[b]) continue;
          io_.put("\n\nERROR: The following keys are identical\n");
          io_.put(std::string("       ") + kKeyNames[a] + "\n");
          io_.put(std::string("       ") + kKeyNames[b] + "\n\n");
          keys_[a] = read_key(a, false);
          keys_[b] = read_key(b, false);
          again = true;
        }
    }
  }

  // A combination that comes out too long is left out of the result once the user agrees to go on,
  // so the list can be shorter than the plan.
  std::vector<KeyCombination> combinations() {
    const std::vector<KeySeq> keys(keys_.begin(), keys_.end());
    std::vector<KeyCombination> out;
    for (const Planned& p : plan()) {
      KeyCombination c{p.code, p.name, {}};
      if (join(keys, p.parts.data(), int(p.parts.size()), &c.seq)) {
        out.push_back(c);
        continue;
      }
      io_.put("\n\nWARNING! There were TOO MANY key codes for this\n");
      io_.put("Option combination.  The combination is UNDEFINED!\n");
      for (int part : p.parts) {
        char line[64];
        if (part < 0) std::snprintf(line, sizeof line, "    %c", char('0' + -part));
        else std::snprintf(line, sizeof line, "   %s", kKeyNames[part]);
        io_.put(line);
      }
      io_.put("\n");
      if (!yes("\nDo you want to continue? (Y or N) ")) throw Cancelled{};
    }
    return out;
  }

  // Compares each pair once, first for equality and then for one sequence being the beginning of
  // the other. Either would leave one of the two functions out of reach, so the user must agree to
  // each case.
  void check_combinations(const std::vector<KeyCombination>& c) {
    int warnings = 0;
    for (size_t a = 0; a < c.size(); ++a)
      for (size_t b = a + 1; b < c.size(); ++b) {
        if (c[a].seq == c[b].seq) {
          io_.put("\n\nWARNING! A duplicate keystroke combination\n");
          io_.put("         has been generated for the\n");
          io_.put("         " + c[a].name + " and " + c[b].name + "\n");
          io_.put("         functions, one of which will be\n");
          io_.put("         ignored by KIVO!\n\n");
          if (!yes("\nDo you want to continue? (Y or N) ")) throw Cancelled{};
          // Counted after the answer: three identical pairs can be accepted, and the fourth ends
          // the dialogue even if the user said yes to it.
          if (++warnings == kMaxWarnings) {
            io_.put("\n\n Too many warnings. Keymap Not Built!\n\n");
            throw Cancelled{};
          }
          continue;
        }
        // Finds the first word in which the two differ. For 27 79 and 27 79 65 that is word 2,
        // where one has the end mark: the shorter begins the longer, and the warning follows. For
        // 27 79 65 and 27 79 66 it is also word 2, but neither has ended, so the pair is no
        // conflict.
        size_t k = 0;
        while (k < kKeydefWords && c[a].seq[k] == c[b].seq[k] && c[a].seq[k] != kEndMark) ++k;
        if (k == kKeydefWords || (c[a].seq[k] != kEndMark && c[b].seq[k] != kEndMark)) continue;
        io_.put("\n\nWARNING! One of these KIVO options\n");
        io_.put("begins with a key code sequence that is\n");
        io_.put("the same as the sequence defined for the\n");
        io_.put("other option.  One of the options will be\n");
        io_.put("ignored by KIVO to resolve the conflict\n");
        io_.put("    " + c[a].name + "\n");
        io_.put("    " + c[b].name + "\n");
        if (!yes("\nDo you want to continue? (Y or N) ")) throw Cancelled{};
      }
  }

  KeydefIo& io_;
  int eoe_ = ' ';
  // Zeros until a key is entered, not end marks, so an entry must not be compared or joined before
  // ask_keys has filled it.
  std::array<KeySeq, kKeys> keys_{};
};

// Fills exactly n bytes: a longer text is cut, a shorter one is padded, and no terminator is
// written.
void put_blank_padded(uint8_t* out, const std::string& text, size_t n) {
  std::memset(out, ' ', n);
  std::memcpy(out, text.data(), std::min(n, text.size()));
}

}  // namespace

// Returns 'Y' or 'N' for either case of the letter, or 0 at the end of input. Any other byte is
// passed over without asking again.
char keydef_yes_no(KeydefIo& io, const char* question) {
  // What was typed before the question shows is not its answer.
  io.discard_pending();
  io.put(question);
  for (;;) {
    const int b = io.get_byte();
    if (b < 0) return 0;
    const char a = b == 'y' || b == 'Y' ? 'Y' : b == 'n' || b == 'N' ? 'N' : 0;
    if (a == 0) continue;
    io.put("\n");  // what follows starts on a line of its own
    return a;
  }
}

KeydefOutcome keydef_dialogue(KeydefIo& io, bool existing) { return Dialogue(io).run(existing); }

// Builds the combinations without the dialogue. The keys must come in the order of kKeyNames, and
// any other number of them gives an empty list. Combinations that are too long are left out, and
// their positions in the plan are appended to too_long if it is given; positions and not codes,
// because several rows share a code, as EMERGENCY END and END do with 274.
std::vector<KeyCombination> keydef_combinations(const std::vector<KeySeq>& keys, std::vector<size_t>* too_long) {
  std::vector<KeyCombination> out;
  if (keys.size() != kKeys) return out;
  const std::vector<Planned> p = plan();
  for (size_t i = 0; i < p.size(); ++i) {
    KeyCombination c{p[i].code, p[i].name, {}};
    if (join(keys, p[i].parts.data(), int(p[i].parts.size()), &c.seq)) out.push_back(c);
    else if (too_long != nullptr) too_long->push_back(i);
  }
  return out;
}

// Orders by the words as signed numbers. The end mark counts as -1 and so comes before any key
// code: 27 79 is placed ahead of 27 79 65, where an unsigned comparison would put it behind. Equal
// sequences keep the order they had in the table, which the stable sort guarantees.
void keydef_sort(std::vector<KeyCombination>* combos) {
  std::stable_sort(combos->begin(), combos->end(), [](const KeyCombination& a, const KeyCombination& b) {
    for (size_t k = 0; k < kKeydefWords; ++k)
      if (a.seq[k] != b.seq[k]) return int16_t(a.seq[k]) < int16_t(b.seq[k]);
    return false;
  });
}

std::vector<std::vector<uint8_t>> keydef_records(const uint8_t* terminal10, const uint8_t* user3,
                                                 const std::vector<KeyCombination>& combos) {
  // With the number of combinations as last, at least one end mark entry follows the final
  // combination.
  return keydef_records(terminal10, user3, combos, combos.size());
}

// Cuts the combinations into groups of kKeyDefKeys and makes two records of each. terminal10 must
// hold 10 bytes and user3 must hold 3, as they are copied without a check. The combinations are
// taken in the order given, so sorting is up to the caller.
std::vector<std::vector<uint8_t>> keydef_records(const uint8_t* terminal10, const uint8_t* user3,
                                                 const std::vector<KeyCombination>& combos, size_t last) {
  std::vector<std::vector<uint8_t>> out;
  uint16_t seq_no = 0;
  // last is included. When the combinations fill their records exactly, a further group holding
  // only end marks follows, and an empty list still gives one group.
  for (size_t g = 0; g <= last; g += kKeyDefKeys) {
    ++seq_no;
    // Both records of a group carry the same number, codes and sequences and differ only in the
    // name, so the two keymaps stay alike.
    for (const char* name : {"MENU ENTRY", "DATA ENTRY"}) {
      std::vector<uint8_t> rec(kKeyDefRecSize, 0);
      std::memcpy(rec.data() + keydef_off::terminal, terminal10, 10);
      std::memcpy(rec.data() + keydef_off::user, user3, 3);
      put_blank_padded(rec.data() + keydef_off::name, name, 10);
      rec[keydef_off::flag] = ' ';
      put_le16(rec.data() + keydef_off::seq_no, seq_no);
      for (size_t i = 0; i < kKeyDefKeys; ++i) {
        const size_t k = g + i;
        // Places beyond the last combination get end marks, both here and in the sequence, where
        // the zeros the record starts with would read as code 0, which is OPTION 0.
        put_le16(rec.data() + keydef_off::codes + 2 * i, k < combos.size() ? combos[k].code : kEndMark);
        // Each sequence takes 50 bytes, 25 words of two bytes. A change to kKeydefWords must be
        // matched by the step of 50, or neighbouring sequences would overlap.
        for (size_t w = 0; w < kKeydefWords; ++w)
          put_le16(rec.data() + keydef_off::seqs + 50 * i + 2 * w, k < combos.size() ? combos[k].seq[w] : kEndMark);
      }
      out.push_back(std::move(rec));
    }
  }
  return out;
}

}  // namespace wm
