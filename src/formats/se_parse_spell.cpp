// The spellings of the statement vocabulary (se_parse.h): verbs, area,
// comparison, FROM/INTO and invocation words and the keyword templates,
// each from a message of the session's language or built in. The tables
// start with the built-in texts; load_ilf_spellings replaces them for the
// session's language and keeps which language it loaded.
#include <cstring>

#include "formats/internal/scverb.h"
#include "formats/internal/se_parse.h"
#include "foundation/foundation.h"
#include "session/la.h"
#include "formats/internal/se_parse_spell_state.h"

// Keeps the statement words as lookup tables and finds the opcode for a typed verb. The built-in
// texts are loaded during static initialization, so the tables are filled before any session
// language is known. Once se_spellings_due has been called, each verb lookup first compares the
// session language with the loaded one and reloads every table if they differ. All texts pass
// through load_spell, which chooses between message and built-in text.
char opcode_tbl[kStmtNoOpcode][kSeVerbLen + 1];
// Slot 0 stays empty, because the area words are numbered from 1; temp_spell_tbl is the same.
std::string area_spell_tbl[10];
std::string compare_spell_tbl[3];
std::string temp_spell_tbl[3];
std::string invoc_spell_tbl[3];
std::string ilf_spell_tbl[kStmtNoOpcode];

using namespace se_parse_spell_state;

namespace se_parse_spell_state {

constexpr uint32_t kVerbMessageBase = 105000;  // + 10 x opcode
// Opcode 99 uses message 105990; opcode 100 would reach 106000, which is already the message for
// FIELD, so higher opcodes keep their built-in verb.
constexpr int kVerbMsgOpcodes = 100;        // opcodes whose verb has a message
// Limits message text only; built-in texts don't go through the buffer of this size.
constexpr size_t kSpellMax = 80;            // what an entry keeps of a message

struct Spell {
  int index;
  uint32_t msg;  // 0: built-in only
  const char* text;
};
constexpr Spell kAreas[] = {{1, 106000, "FIELD"},          {2, 106010, "FILE"},
                            {3, 106040, "RECORD"},         {4, 106020, "STORE RECORD"},
                            {5, 106030, "STORE FIELD"},    {6, 106060, "DEFAULT RECORD"},
                            {7, 106050, "DEFAULT FIELD"},  {8, 0, "ORIGINAL FIELD"},
                            {9, 0, "ORIGINAL RECORD"}};
constexpr Spell kCompares[] = {{0, 0, "STORE"}, {1, 0, "DEFAULT"}, {2, 0, "ORIGINAL"}};
constexpr Spell kTemps[] = {{1, 106070, "FROM"}, {2, 106080, "INTO"}};
constexpr Spell kInvocs[] = {{0, 106260, "SUBPROCESS"}, {1, 106270, "RELATED"}, {2, 106280, "DETACHED"}};

// The keyword templates: the opcodes of each, the message and the text.
struct Template {
  std::initializer_list<int> ops;
  uint32_t msg;
  const char* text;
};
// An opcode should appear in one row only, since a later row would overwrite the earlier text. The
// blanks are kept exactly as written.
const Template kTemplates[] = {
    {{7}, 106090, "   =     TO      STEP"},
    {{8, 60}, 106100, "              HOLD                KEY IS"},
    {{59}, 106110, "              HOLD      FAIL      KEY IS"},
    {{68}, 106120, "                                  KEY IS"},
    {{5, 9, 10, 11, 25, 27, 28, 41, 46, 48, 49, 50, 56, 81, 82, 92, 93, 94, 95, 105, 106},
     106130,
     "                               (AT APPEARANCE #    )"},
    {{12}, 0, "   ="},
    {{16, 18, 66, 69, 74, 97, 98, 101, 102, 119}, 0, "                               ="},
    {{2, 40, 44, 53, 58, 76, 87, 88, 89, 90, 91}, 106140,
     "                                                  END?    FAIL"},
    {{13}, 106150, "                               RESIDENT?    END?    FAIL"},
    {{65}, 106160, "                                            END?    FAIL"},
    {{15}, 106170, "              PHYSICAL?"},
    {{43}, 106180, "SYSTEM?"},
    {{96}, 106190, "                               TYPE               FAIL"},
    {{55}, 106200, "                                                SHARE?"},
    {{61}, 106210, "                                                  REQ?"},
    {{73}, 106220, "      AT     FOR              OF"},
    {{57}, 106230, "                               AT     ROWS     COLUMNS"},
    {{39, 64, 84}, 106240, "                        FAIL"},
    {{22}, 106250, "              SHARE?    FAIL   CACHE"},
    {{51}, 0, "              SHARE?    FAIL   CACHE?"},
    {{67}, 0, "                        FAIL   CACHE?"},
    {{110, 111, 123}, 0, "                           HOLD   FT   BY ______________________"},
    {{112}, 0, "___ ______________________ HOLD _ KEY IS  ______________________"},
    {{114, 115}, 0, "___ ______________________ FAIL _"},
};

// The language the tables hold (blank: built-in, never loaded).
char g_lang[3];
// Keeps the zeroed g_lang from being taken for a loaded language before the first load.
bool g_loaded = false;
// Nothing here clears it, so later language changes are also picked up at the next lookup.
bool g_due = false;

template <size_t N, size_t M>
void load_words(std::string (&table)[N], const Spell (&spells)[M], bool use_msgs) {
  for (const Spell& s : spells) load_spell(&table[s.index], use_msgs ? s.msg : 0, 0, s.text);
}

// With use_msgs false no message is fetched, which lets this run during static initialization.
void load_all(bool use_msgs) {
  std::string verb;
  for (int op = 0; op < kStmtNoOpcode; ++op) {
    uint32_t msg = use_msgs && op < kVerbMsgOpcodes ? kVerbMessageBase + 10u * uint32_t(op) : 0;
    load_spell(&verb, msg, kSeVerbLen, verb_spell_tbl[op]);
    // The copy relies on load_spell having made verb exactly kSeVerbLen characters long.
    std::memcpy(opcode_tbl[op], verb.data(), kSeVerbLen);
    opcode_tbl[op][kSeVerbLen] = 0;
  }
  load_words(area_spell_tbl, kAreas, use_msgs);
  load_words(compare_spell_tbl, kCompares, use_msgs);
  load_words(temp_spell_tbl, kTemps, use_msgs);
  load_words(invoc_spell_tbl, kInvocs, use_msgs);
  // Opcodes without a template end up with an empty string.
  for (std::string& t : ilf_spell_tbl) t.clear();
  for (const Template& t : kTemplates)
    for (int op : t.ops) load_spell(&ilf_spell_tbl[op], use_msgs ? t.msg : 0, 0, t.text);
}

// The built-in tables before any load.
const bool g_builtin = (load_all(false), true);

}  // namespace

// A zero msg or a null result from la_get_str selects dflt. A nonzero len pads with blanks or cuts
// to that length: with len 6, "READ" gains two blanks. Zero keeps the natural length.
void load_spell(std::string* entry, uint32_t msg, size_t len, const char* dflt) {
  char text[kSpellMax + 1];
  const char* from = msg != 0 ? la_get_str(text, sizeof text, msg) : nullptr;
  entry->assign(from != nullptr ? from : dflt);
  if (len != 0) entry->resize(len, ' ');
}

// Returns 1 after a reload and 0 when the tables already hold the session's language. Reads com,
// so it needs a session in place.
int load_ilf_spellings() {
  (void)g_builtin;
  if (g_loaded && std::memcmp(g_lang, com->com_lang, sizeof g_lang) == 0) return 0;
  load_all(true);
  std::memcpy(g_lang, com->com_lang, sizeof g_lang);
  g_loaded = true;
  return 1;
}

void se_spellings_due() { g_due = true; }

void se_spellings_in_use() {
  if (g_due) load_ilf_spellings();
}

// Returns the opcode, or -1 if no verb matches. The comparison is exact, including case, and the
// lowest opcode wins if two share a spelling. The verb needs no terminator.
int se_verb_opcode(const char* verb, size_t len) {
  se_spellings_in_use();
  // Must come before the copy, which would otherwise overrun padded.
  if (len > kSeVerbLen) return -1;
  char padded[kSeVerbLen];
  // Table entries are blank-filled, so a shorter verb has to be padded the same way to match.
  std::memset(padded, ' ', sizeof padded);
  std::memcpy(padded, verb, len);
  for (int op = 0; op < kStmtNoOpcode; ++op)
    if (std::memcmp(opcode_tbl[op], padded, kSeVerbLen) == 0) return op;
  return -1;
}
