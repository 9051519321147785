// The system files the system description compiles, as a new installation
// holds them: each field's compiled offset and length are those the code
// reads the record with, the compiled record length and variable flag
// those of its built-in descriptors, and the descriptors the file manager
// builds from the compiled dictionary (mu_bld_native_fdb) have the
// built-in keys.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <utility>
#include <string>
#include <vector>

#include "bs_fixture.h"
#include "compiler/compiler.h"
#include "dictionary/internal/ddano.h"
#include "dictionary/internal/ddomain.h"
#include "dictionary/internal/drecord.h"
#include "dictionary/internal/ddstruct.h"
#include "dictionary/internal/dfield.h"
#include "dictionary/internal/pidict.h"
#include "editors/ierec.h"
#include "filemgr/layouts.h"
#include "formats/formats.h"
#include "frames/frames.h"
#include "procrt/procrt.h"
#include "procrt/procrt_testseam.h"
#include "screen/screen.h"
#include "screen/tmnet.h"
#include "foundation/services.h"
#include "foundation/codes.h"
#include "session/la.h"
#include "support/fmdata.h"

namespace {

// One expected field of a record. The name must match a compiled element's name after its trailing
// blanks are cut, so a spelling slip here shows up as a missing field rather than a wrong offset.
// Groups and synonyms are listed beside the fields they cover, so two entries may share bytes:
// LOGPROF2 KEY is 0 for 31 bytes, over LOGPROF2 PROFILE (0 for 30) and LOGPROF2 EVENT (30 for 1).
struct Field {
  const char* name;
  // Both count bytes, the offset from the start of the record. The length is that of one
  // occurrence, since it is compared with the element's own length and the occurrences are
  // multiplied in only when the test walks the record.
  size_t offset, length;
};

// One case of the suite: where to find a compiled file and what it has to look like. The expected
// record length, variable flag and keys come from the built-in descriptor when there is one;
// otherwise only the length is given and the other two are expected to be zero. Plain fields of
// the record that are missing from the list must carry a filler name, so the list cannot silently
// fall behind the dictionary.
struct Layout {
  // The application whose dictionary, version "00", is read. It also opens the test's name, which
  // keeps WIDGET of "0LA" apart from WIDGET of "0AD"; a pair of application and file may therefore
  // stand only once in the table.
  const char* ap;
  const char* file;
  // A builder has to leave its keys in the arrays it is handed, because the test reads the
  // expected keys from those arrays. It must also set the descriptor's path, which the test passes
  // on to mu_bld_native_fdb.
  void (*builtin)(FDB*, KDB*, SDB*);  // null: a record area the file manager never opens
  std::vector<Field> fields;
  // Read only when the builder is null. PDF2 shows its use: the code reads four bytes of it, but
  // the record is 8 long, so the compiled fields must reach byte 8 with fillers over the rest.
  size_t rlen = 0;  // without built-in descriptors: the record length the code reads
};

// Fixes the last argument of INIT_DMSG_FDB, so that what remains has the three-pointer signature
// the table stores.
void message_fdb(FDB* f, KDB* k, SDB* s) { INIT_DMSG_FDB(f, k, s, "00 "); }
// The file name is a template argument because the table holds plain function pointers, which can
// carry no data of their own: each name gives a separate function. A string literal is not allowed
// as such an argument, hence the named arrays further down.
template <const char* Name>
void sa_fdb(FDB* f, KDB* k, SDB* s) {
  // The application here has to agree with the one in the table entry. The compiled side is looked
  // up by the entry's application and file, the built-in side by these arguments, and a mismatch
  // would compare two unrelated files.
  sys_fdb_by_name(Name, f, k, s, "0SA", "00");
}
// The counterpart for the design files of "0AD". It is the template that settles the application,
// not the name array, so one array could serve both templates if a file name occurred in both
// applications.
template <const char* Name>
void ad_fdb(FDB* f, KDB* k, SDB* s) {
  sys_fdb_by_name(Name, f, k, s, "0AD", "00");
}
// The query executor's memory files, named by their dictionary of "0LA"
// rather than by a temporary number.
template <void (*Init)(FDB*, KDB*, SDB*, uint32_t), const char* Name>
void query_fdb(FDB* f, KDB* k, SDB* s) {
  // The path is set after Init, so that it is the one left standing in the descriptor whatever
  // Init put there. The test later asks the file manager to build descriptors for exactly this
  // path, and it has to lead to the dictionary of "0LA" for that to work.
  Init(f, k, s, 0);
  INIT_LA_PATH(f, "00", Name, PATH_TYPE_DATA);
}
// INIT_ENTRY_FDB takes the descriptor alone, so the two key arrays are accepted only to fit the
// signature and stay as they were. The test looks at them no further than the descriptor's key
// count.
void entry_fdb(FDB* f, KDB*, SDB*) { INIT_ENTRY_FDB(f); }
// The widget and drop files of "0LA", memory files a module declares, as
// their records are written: the record length and the keys (text, as
// fm_parse_keys reads it).
template <const char* Name, size_t Rlen, const char* Keys>
void la_work_fdb(FDB* f, KDB* k, SDB* s) {
  // The keys are parsed into the caller's arrays before INIT_FDB runs, since that call needs both
  // the finished array and the count.
  const int n = fm_parse_keys(Keys, k, kSysMaxKeys, s, kSysMaxSegs, 0, '+');
  // ASSERT_GT works only in a function that returns void, and it leaves just this builder. The
  // calling test goes on with the descriptor it zeroed, so its later comparisons fail as well; the
  // key text printed here tells the cause.
  ASSERT_GT(n, 0) << Keys;
  // The record length given as template argument becomes the expected one for both the FILE record
  // and the end of the last field. Changing a record's size constant therefore asks for the same
  // change in the system description.
  INIT_FDB(f, FI_KIND_MEM, uint16_t(Rlen), 0, k, uint8_t(n));
  INIT_LA_PATH(f, "00", Name, PATH_TYPE_DATA);
}
// These arrays serve as template arguments, which works because they have static storage.
// kLaWidget holds the same text as kWidget below but goes to la_work_fdb, so the two WIDGET files
// keep separate names.
constexpr char kLaWidget[] = "WIDGET", kSlctkeys[] = "SLCTKEYS", kDropinfo[] = "DROPINFO", kDropprop[] = "DROPPROP";
// Each pair is offset and length in bytes. In the DROPPROP text "0:4b 4:4b 8:4b 12:4b" covers the
// four words in bytes 0 to 15, and "16:32" begins where the property's name does. The compiled
// keys are compared with what the parser makes of these texts, segment by segment, so offsets,
// lengths and order all count.
constexpr char kWidgetKey[] = "dup 12:30", kSlctkeysKey[] = "dup 16:255", kDropinfoKey[] = "0:4b 4:4b 8:4b 12:4b",
               kDroppropKey[] = "0:4b 4:4b 8:4b 12:4b 16:32";
// A drop entry's texts and a property's name and value as the client's
// answer brings them; the record holds them after the four words.
constexpr size_t kDropText512 = sizeof TmnetDrop::text512, kDropText256 = sizeof TmnetDrop::text256,
                 kDropText16 = sizeof TmnetDrop::text16, kDropText64 = sizeof TmnetDrop::text64,
                 kDropName = sizeof TmnetDropProp::name, kDropValue = sizeof TmnetDropProp::value;
// Four leading words of 4 bytes make the 16, then come the four texts, and the last 4 are DROPINFO
// WORD D, which the table places at this size minus 4. As the text sizes are taken from TmnetDrop
// with sizeof, widening a member there moves every later offset expected here, and the test fails
// until the system description follows.
constexpr size_t kDropinfoSize = 16 + kDropText512 + kDropText256 + kDropText16 + kDropText64 + 4;
// Unlike the drop entry, this record has no word after its texts: it ends with the last byte of
// the value.
constexpr size_t kDroppropSize = 16 + kDropName + kDropValue;
// Each text must be the same as the file name in the table entry that uses it. The entry's name
// finds the compiled records while the array picks the built-in descriptor, and nothing else ties
// the two together.
constexpr char kDatabase[] = "DATABASE", kUser[] = "USER", kLogprof[] = "LOGPROF", kLogprof2[] = "LOGPROF2",
               kSysdir[] = "SYSDIR", kSysdflt[] = "SYSDFLT", kHook[] = "HOOK", kDfltmap[] = "DFLTMAP",
               kKeymap[] = "KEYMAP", kDbxap[] = "DBXAP", kProfile[] = "PROFILE", kAppl[] = "APPL", kSysparm[] = "SYSPARM",
               kQparm[] = "QPARM", kQslct[] = "QSLCT", kQsort[] = "QSORT", kQtag[] = "QTAG",
               kElement[] = "ELEMENT", kFile[] = "FILE", kInitial[] = "INITIAL", kToken[] = "TOKEN",
               kProcess[] = "PROCESS", kStmt[] = "STMT", kFrame[] = "FRAME", kChild[] = "CHILD", kImage[] = "IMAGE",
               kRow[] = "ROW", kItem[] = "ITEM", kBitmap[] = "BITMAP", kChr[] = "CHR", kDomain[] = "DOMAIN",
               kField[] = "FIELD", kRecord[] = "RECORD", kSelect[] = "SELECT", kSort[] = "SORT", kWidget[] = "WIDGET",
               kResource[] = "RESOURCE", kAtribute[] = "ATRIBUTE", kExcept[] = "EXCEPT";

// Each entry becomes one test, and the order of entries and of fields within them does not matter,
// since fields are looked up by name. Stretches the code does not read are left out on purpose but
// must be fillers in the dictionary. In APPL, for instance, APPL VERSION ends at 7 + 2 = 9 and
// APPL COUNT 10 starts at 10, so byte 9 has to be compiled as "APPL-FILL-9". A field newly read by
// the code needs a line here and a real name in place of its filler.
const Layout kLayouts[] = {
    {"0LA",
     "MESSAGE",
     message_fdb,
     {{"MESSAGE NUMBER", kLaMsgNumber, 4},
      {"MESSAGE SEVERITY", kLaMsgSeverity, 2},
      {"MESSAGE SPARE", kLaMsgSeverity + 2, 2},
      {"MESSAGE TEXT", kLaMsgText, kLaRecMax - kLaMsgText}}},
    // The query files: their keys are the executor's, their text fields
    // those of formats/internal/pbfmt.h.
    {"0LA",
     "QPARM",
     query_fdb<INIT_QPARM_FDB, kQparm>,
     {{"QPARM APPLICATION", QPARM_AP, 3},
      {"QPARM NAME", QPARM_NAME, 30},
      {"QPARM SELECTION 8", QPARM_SLCT8, kQparmTextLen},
      {"QPARM SELECTION 9", QPARM_SLCT9, kQparmTextLen},
      {"QPARM VERSION", QPARM_VERSION, 2}}},
    {"0LA",
     "QSLCT",
     query_fdb<INIT_QSLCT_FDB, kQslct>,
     {{"QSLCT APPLICATION", QSLCT_AP, 3},
      {"QSLCT NAME", QSLCT_NAME, 30},
      {"QSLCT KIND", QSLCT_KIND, 1},
      {"QSLCT KIND PAD", QSLCT_KIND_PAD, 2},
      {"QSLCT SEQUENCE", QSLCT_SEQ, 4},
      {"QSLCT FIELD APPL", QSLCT_FLD_AP, 3},
      {"QSLCT FIELD NAME", QSLCT_FLD_NAME, kQslctFieldLen},
      {"QSLCT VALUE APPL", QSLCT_SRC_AP, 3},
      {"QSLCT VALUE", QSLCT_VALUE, kQslctValueLen}}},
    {"0LA",
     "QSORT",
     query_fdb<INIT_QSORT_FDB, kQsort>,
     {{"QSORT APPLICATION", QSORT_AP, 3},
      {"QSORT NAME", QSORT_NAME, 30},
      {"QSORT PAD", QSORT_PAD, 3},
      {"QSORT LEVEL", QSORT_LEVEL, 4},
      {"QSORT FIELD APPL", QSORT_FLD_AP, 3},
      {"QSORT FIELD NAME", QSORT_FLD_NAME, 22}}},
    {"0LA",
     "QTAG",
     query_fdb<INIT_QTAG_FDB, kQtag>,
     {{"QTAG APPLICATION", QTAG_AP, 3}, {"QTAG NAME", QTAG_NAME, 30}, {"QTAG PAD", 33, 3}, {"QTAG SEQUENCE", QTAG_SEQ, 4}}},
    // The runtime's one ENTRY record: the scan dialogs' lists and answers
    // and the restructure's two status words.
    {"0LA",
     "ENTRY",
     entry_fdb,
     {{"SCAN PATH ANSWER", 3, 1},
      {"SCAN ENTRY TITLE", 4, 30},
      {"SCAN KEY APPL", 531, 3},
      {"SCAN KEY FIELD", 534, 22},
      {"SCAN START VALUE", 556, 32},
      {"SCAN FILE ANSWER", 876, 1},
      {"ENTRY RESTRUCT STAT1", 884, 4},
      {"ENTRY RESTRUCT STAT2", 888, 4}}},
    {"0SA",
     "DATABASE",
     sa_fdb<kDatabase>,
     {{"DATABASE ID", 0, 3},
      {"DATABASE APPLICATION", kDdbAp, 3},
      {"DATABASE VERSION", kDdbVer, 2},
      {"DATABASE DEFAULT REC", 332, 30}}},
    {"0SA",
     "USER",
     sa_fdb<kUser>,
     {{"USER ID", 0, 3},
      {"USER NAME", 3, 80},
      {"USER PROFILE", kDusrProfile, 30},
      {"USER DATABASE", kDusrDb, 3},
      {"USER START APPLICATION", kDusrStartAp, 3},
      {"USER START TYPE", kDusrStartType, 1},
      {"USER START PROCESS", kDusrStartName, 30},
      {"USER PASSWORD", 202, 30},
      {"USER LOG PROFILE", 236, 30},
      {"USER ADMINISTRATOR", kDusrAdmin, 1},
      {"USER PASS PHRASE", 439, 64}}},
    {"0SA",
     "LOGPROF",
     sa_fdb<kLogprof>,
     {{"LOGPROF NAME", LOGPROF_NAME, 30},
      {"LOGPROF ADDRESS", LOGPROF_ADDR, 30},
      {"LOGPROF OPENING TEXT", LOGPROF_TEXT, 256},
      {"LOGPROF INDENT", LOGPROF_INDENT, 1},
      {"LOGPROF SWITCH 1", LOGPROF_SW1, 1},
      {"LOGPROF SWITCH 2", LOGPROF_SW2, 1}}},
    // A key of two fields: their group.
    {"0SA",
     "LOGPROF2",
     sa_fdb<kLogprof2>,
     {{"LOGPROF2 KEY", 0, 31},
      {"LOGPROF2 PROFILE", 0, 30},
      {"LOGPROF2 EVENT", 30, 1},
      {"LOGPROF2 SWITCH", 31, 1}}},
    // The session start reads the output optimisation at byte 355 (a "0"
    // switches it off) by number.
    {"0SA",
     "SYSPARM",
     sa_fdb<kSysparm>,
     {{"SYSPARM HOOK DATABASE", kSysparmDb, 3},
      {"SYSPARM DIR DATABASE", kSysparmDirDb, 3},
      {"SYSPARM DIR APPL", kSysparmDirAp, 3},
      {"SYSPARM DIR TYPE", kSysparmDirType, 1},
      {"SYSPARM DIR NAME", kSysparmDirName, 30},
      {"SYSPARM OPTIMISE", 355, 1},
      {"SYSPARM HOOK APPL", kSysparmKeaAp, 3},
      {"SYSPARM HOOK VERSION", kSysparmKeaVer, 2},
      {"SYSPARM HOOK START", kSysparmKeaStart, 30},
      {"SYSPARM HOOK EXIT", kSysparmKeaExit, 30},
      {"SYSPARM DESIGN", kDsysparmDesign, 1},
      {"SYSPARM MENU DIR TYPE", kDsysparmDirType, 1},
      {"SYSPARM MENU DIR APPL", kDsysparmDirAp, 3},
      {"SYSPARM MENU DIR NAME", kDsysparmDirName, 30},
      {"SYSPARM MENU DIR DB", kDsysparmDirDb, 3},
      {"SYSPARM ACCESS CONTROL", kSysparmAcl, 2}}},
    {"0SA",
     "SYSDIR",
     sa_fdb<kSysdir>,
     {{"SYSDIR DATABASE", DIR_DB, 3},
      {"SYSDIR APPLICATION", DIR_AP, 3},
      {"SYSDIR VERSION", DIR_VER, 2},
      {"SYSDIR FILE", DIR_NAM, 8},
      {"SYSDIR NO REDIRECTION", DIR_NOREDIR, 4},
      {"SYSDIR DRIVER TYPE", DIR_TYPE, 2},
      {"SYSDIR DEFAULT RECORD", DIR_DFLT, 30},
      {"SYSDIR LOCATION", DIR_LOC, 256},
      {"SYSDIR ALTERNATE DB", DIR_ALT, 3},
      {"SYSDIR STRUCTURE CHECK", DIR_CHK, 1},
      {"SYSDIR STRUCTURE DATE", DIR_DATE, 4},
      {"SYSDIR HOST", DIR_HOST, 30},
      {"SYSDIR AUDIT PROFILE", DIR_AUDIT, 30},
      {"SYSDIR CIPHER", DIR_CIPHER, 30},
      {"SYSDIR FILE KEY FIELD", DIR_FEK, 64},
      {"SYSDIR LOCK HOLDER", DIR_HOLDER, 1},
      {"SYSDIR PORT", DIR_PORT, 2}}},
    {"0SA",
     "SYSDFLT",
     sa_fdb<kSysdflt>,
     {{"SYSDFLT NAME", DFLT_NAM, 30},
      {"SYSDFLT DRIVER TYPE", DFLT_TYPE, 2},
      {"SYSDFLT STRUCT CHECK", DFLT_CHK, 1},
      {"SYSDFLT LOCATION", DFLT_LOC, 256},
      {"SYSDFLT AUDIT PROFILE", DFLT_AUDIT, 30},
      {"SYSDFLT CIPHER", DFLT_CIPHER, 30},
      {"SYSDFLT FILE KEY FIELD", DFLT_FEK, 64},
      {"SYSDFLT LOCK HOLDER", DFLT_HOLDER, 1}}},
    {"0SA",
     "HOOK",
     sa_fdb<kHook>,
     {{"HOOK APPLICATION", HOOK_AP, 3},
      {"HOOK VERSION", HOOK_VER, 2},
      {"HOOK TYPE", HOOK_TYPE, 1},
      {"HOOK PROCESS", HOOK_NAME, 30},
      {"HOOK DATABASE", HOOK_DB, 3},
      {"HOOK USER", HOOK_USER, 3},
      {"HOOK NEW APPLICATION", HOOK_NEW_AP, 3},
      {"HOOK NEW VERSION", HOOK_NEW_VER, 2},
      {"HOOK NEW TYPE", HOOK_NEW_TYPE, 1},
      {"HOOK NEW PROCESS", HOOK_NEW_NAME, 30},
      {"HOOK NEW DATABASE", HOOK_NEW_DB, 3},
      {"HOOK ACTIVE", HOOK_ACTIVE, 1}}},
    {"0SA",
     "DFLTMAP",
     sa_fdb<kDfltmap>,
     {{"DFLTMAP TERMINAL", wm::keydef_off::terminal, 10},
      {"DFLTMAP USER", wm::keydef_off::user, 3},
      {"DFLTMAP NAME", wm::keydef_off::name, 10},
      {"DFLTMAP FLAG", wm::keydef_off::flag, 1},
      {"DFLTMAP SEQUENCE NO", wm::keydef_off::seq_no, 2},
      {"DFLTMAP CODES", wm::keydef_off::codes, 2},
      {"DFLTMAP SEQUENCES", wm::keydef_off::seqs, 2}}},
    {"0SA",
     "KEYMAP",
     sa_fdb<kKeymap>,
     {{"KEYMAP TERMINAL", wm::keydef_off::terminal, 10},
      {"KEYMAP USER", wm::keydef_off::user, 3},
      {"KEYMAP NAME", wm::keydef_off::name, 10},
      {"KEYMAP FLAG", wm::keydef_off::flag, 1},
      {"KEYMAP SEQUENCE NO", wm::keydef_off::seq_no, 2},
      {"KEYMAP CODES", wm::keydef_off::codes, 2},
      {"KEYMAP SEQUENCES", wm::keydef_off::seqs, 2}}},
    // Keys of the same fields the other way round: groups of synonyms.
    {"0SA",
     "DBXAP",
     sa_fdb<kDbxap>,
     {{"DBXAP DATABASE", 0, 3},
      {"DBXAP APPLICATION", 3, 3},
      {"DBXAP APPLICATION 2", 3, 3},
      {"DBXAP DATABASE 2", 0, 3},
      {"DBXAP PHASE", kDdbxapSel, 1}}},
    {"0SA",
     "PROFILE",
     sa_fdb<kProfile>,
     {{"PROFILE NAME", 0, 30},
      {"PROFILE DATABASE", kDprofDb, 3},
      {"PROFILE DATABASE 2", kDprofDb, 3},
      {"PROFILE NAME 2", 0, 30},
      {"PROFILE RIGHTS", kDprofRights, kDprofSize - kDprofRights}}},
    {"0SA",
     "APPL",
     sa_fdb<kAppl>,
     {{"APPL WORD 0", 0, 2},
      {"APPL WORD 2", 2, 2},
      {"APPL APPLICATION", 4, 3},
      {"APPL VERSION", 7, 2},
      {"APPL COUNT 10", 10, 2},
      {"APPL COUNT 12", 12, 2},
      {"APPL DESCRIPTION", 14, 30},
      {"APPL COUNT 50", 50, 2},
      {"APPL COUNT 140", 140, 4},
      {"APPL DEFAULT RECORD", 256, 30},
      {"APPL STAMP", kDapStamp, 4},
      {"APPL CREATED", kDapStamp + 8, 4},
      {"APPL DESIGN", kDapDesign, 1}}},
    // The design files the dictionaries are kept in.
    {"0AD",
     "ELEMENT",
     ad_fdb<kElement>,
     {{"ELEMENT AREA", delem_off::area, 4},
      {"ELEMENT WORK", dfield_off::work, 1},
      {"ELEMENT NAME", delem_off::name, delem_off::kNameLen},
      {"ELEMENT KIND", delem_off::kind, 1},
      {"ELEMENT TOKEN NAME", delem_off::tok_name, delem_off::kNameLen},
      {"ELEMENT OFFSET", delem_off::offset, 2},
      {"ELEMENT LENGTH", delem_off::length, 2},
      {"ELEMENT OCCURRENCES", delem_off::occurs, 2},
      {"ELEMENT FILE", delem_off::file, 8},
      {"ELEMENT SEQUENCE", dfield_off::seq, 4},
      {"ELEMENT ID DAY", dfield_off::id, 4},
      {"ELEMENT ID TIME", dfield_off::id + 4, 4},
      {"ELEMENT CHANGED", 76, 4},
      {"ELEMENT COMPILED", dfield_off::compiled, 4},
      {"ELEMENT LABEL", delem_off::label, delem_off::kLabelLen},
      {"ELEMENT HEADING 1", dfield_off::head1, 30},
      {"ELEMENT HEADING 2", dfield_off::head2, 30},
      {"ELEMENT USAGE", dfield_off::usage, 1},
      {"ELEMENT KEY TYPE", dfield_off::key_type, 1},
      {"ELEMENT KEY NUMBER", dfield_off::key_no, 1},
      {"ELEMENT KEY ORDER", dfield_off::order, 1},
      {"ELEMENT DUPLICATES", dfield_off::dups, 1},
      {"ELEMENT FIELD RANGES", dfield_off::rng_kind, 1},
      {"ELEMENT FIELD RANGE 1", dfield_off::rng1, 30},
      {"ELEMENT FIELD RANGE 2", dfield_off::rng2, 30},
      {"ELEMENT REF APPL", dfield_off::ref_ap, 3},
      {"ELEMENT REF FILE", dfield_off::ref_file, 8},
      {"ELEMENT REF FIELD", dfield_off::ref_fld, 22},
      {"ELEMENT CODES", dfield_off::codes, 12},
      {"ELEMENT FIELD NUMBER", delem_off::field_no, 2},
      {"ELEMENT TYPE", delem_off::type, 1},
      {"ELEMENT INITIAL VALUE", delem_off::init_val, delem_off::kTextLen},
      {"ELEMENT NULL VALUE", delem_off::null_val, delem_off::kNullLen},
      {"ELEMENT STORAGE MASK", delem_off::st_mask, delem_off::kTextLen},
      {"ELEMENT DISPLAY MASK", delem_off::ds_mask, delem_off::kTextLen},
      {"ELEMENT RANGE KINDS", delem_off::rng_kind, 1},
      {"ELEMENT RANGE LOW", delem_off::rng_lo, delem_off::kRngLen},
      {"ELEMENT RANGE HIGH", delem_off::rng_hi, delem_off::kRngLen},
      {"ELEMENT TOKEN LENGTH", delem_off::tok_len, 2},
      {"ELEMENT DISPLAY", delem_off::dspl, 1},
      {"ELEMENT SUBTYPE", delem_off::subtype, 1},
      {"ELEMENT JUSTIFICATION", delem_off::align, 1},
      {"ELEMENT LOWER CASE", delem_off::lower, 1},
      {"ELEMENT PADDING", delem_off::pad, 1},
      {"ELEMENT WRAP", delem_off::wrap, 1},
      {"ELEMENT SIGN", delem_off::sign, 1},
      {"ELEMENT DIGITS", delem_off::hi, 1},
      {"ELEMENT DECIMALS", delem_off::lo, 1},
      {"ELEMENT VALIDATE", delem_off::validate, 1},
      {"ELEMENT BYTE 590", delem_off::validate + 1, 1},
      {"ELEMENT TRANSLATE", delem_off::xlate, 1}}},
    {"0AD",
     "FILE",
     ad_fdb<kFile>,
     {{"FILE NAME", dfile_off::name, 8},
      {"FILE KIND", 12, 1},
      {"FILE ORGANISATION", dfile_lay::org, 1},
      {"FILE SECOND KIND", dfile_lay::second_kind, 1},
      {"FILE SECOND LIMITS", dfile_lay::second_row, 2},
      {"FILE VARIABLE", 18, 1},
      {"FILE COMPRESSION", 19, 3},
      {"FILE TITLE", 23, 30},
      {"FILE RECORD PROCESS", 53, 30},
      {"FILE CODES", dfile_lay::codes, 12},
      {"FILE CLASS", dfile_lay::class0, 3},
      {"FILE RECORD LENGTH", dfile_lay::rlen, 2},
      {"FILE NUMBER", dfile_off::number, 4},
      {"FILE SECOND NUMBER", dfile_off::number2, 4},
      {"FILE CHANGED", dfile_lay::changed, 4},
      {"FILE COMPILED", dfile_off::compiled, 4},
      {"FILE STRUCTURE DATE", dfile_struct::date, 4},
      {"FILE USAGES", dfile_lay::usage, 4},
      {"FILE KEY COUNT", dfile_lay::key_count, 1},
      {"FILE SEGMENT COUNTS", dfile_lay::seg_counts, 1},
      {"FILE KEY SIZES", dfile_lay::key_sizes, 2},
      {"FILE KEY FIELDS", dfile_lay::key_seqs, 4},
      {"FILE ALL USAGE 1", dfile_lay::all_usage1, 1}}},
    {"0AD",
     "INITIAL",
     ad_fdb<kInitial>,
     {{"INITIAL FILE", 0, 8}, {"INITIAL KIND", 8, 1}, {"INITIAL PIECE", 9, 4}, {"INITIAL IMAGE", 13, 1000}}},
    {"0AD",
     "TOKEN",
     ad_fdb<kToken>,
     {{"TOKEN KIND", 0, 1},
      {"TOKEN DOMAIN", 1, 22},
      {"TOKEN KEY BYTE", 23, 1},
      {"TOKEN NUMBER", 24, 4},
      {"TOKEN VAL", 28, 30},
      {"TOKEN KIND 2", 0, 1},
      {"TOKEN DOMAIN 2", 1, 22},
      {"TOKEN VAL 2", 28, 30}}},
    // The design files of processes and their frames: the fields of their
    // keys (the owner, formats/internal/se_parse.h and docs/formats/stmt-record.md)
    // and the others the compiler and the editors read (compiler/internal/pcdsgn.h).
    {"0AD",
     "PROCESS",
     ad_fdb<kProcess>,
     {{"PROCESS TYPE", 0, 1},
      {"PROCESS NAME", 1, 30},
      {"PROCESS DESCRIPTION", 39, 30},
      {"PROCESS SAVE", 70, 1},
      {"PROCESS RETENTION", 71, 1},
      {"PROCESS NAMED", 72, 4},
      {"PROCESS CHANGED", 80, 4},
      {"PROCESS PCF APPL", 111, 3},
      {"PROCESS PCF FILE", 114, 8},
      {"PROCESS START KEY", 133, 22},
      {"PROCESS MAP FIELD", 155, 22},
      {"PROCESS REPORT TITLE", 308, 60},
      {"PROCESS LOG NAME", 368, 8}}},
    {"0AD",
     "STMT",
     ad_fdb<kStmt>,
     {{"STMT OWNER TYPE", 0, 1},
      {"STMT OWNER NAME", 1, 30},
      {"STMT FRAME TYPE", 31, 1},
      {"STMT FRAME", 32, 4},
      {"STMT IMAGE", 36, 1},
      {"STMT SLOT", 37, 1},
      {"STMT BYTES 38", 38, 2},
      {"STMT CHILD", 40, 4},
      {"STMT EVENT POINT", 44, 1},
      {"STMT BYTES 45", 45, 3},
      {"STMT SEQUENCE", 48, 4},
      {"STMT WORD 52", 52, 2},
      {"STMT WORD 54", 54, 2},
      {"STMT ADDED", 56, 4},
      {"STMT CHANGED", 64, 4},
      {"STMT ADDED BY", 72, 3},
      {"STMT CHANGED BY", 75, 3},
      {"STMT CONDITIONS", 78, 5},
      {"STMT BYTE 83", 83, 1},
      {"STMT OPCODE", 84, 2},
      {"STMT BYTES 86", 86, 2},
      {"STMT OPERANDS", 88, 64}}},
    {"0AD",
     "FRAME",
     ad_fdb<kFrame>,
     {{"FRAME OWNER TYPE", 0, 1},
      {"FRAME OWNER NAME", 1, 30},
      {"FRAME TYPE", 31, 1},
      {"FRAME NUMBER", 32, 4},
      {"FRAME BYTE 975", 975, 1},
      {"FRAME BYTE 975 2", 975, 1},
      {"FRAME NUMBER 2", 32, 4},
      {"FRAME IMAGE MODE", 66, 1},
      {"FRAME DISPLAY", 67, 1},
      {"FRAME POSITION", 68, 4},
      {"FRAME SIZING", 84, 1},
      {"FRAME STANDARD CODE", 99, 1},
      {"FRAME BREAK APPL", 103, 3},
      {"FRAME BREAK FIELD", 106, 22},
      {"FRAME BREAK OCC", 128, 2},
      {"FRAME WORD 132", 132, 4},
      {"FRAME TEXT", 136, 800}}},
    {"0AD",
     "CHILD",
     ad_fdb<kChild>,
     {{"CHILD OWNER TYPE", 0, 1},
      {"CHILD OWNER NAME", 1, 30},
      {"CHILD FRAME TYPE", 31, 1},
      {"CHILD FRAME", 32, 4},
      {"CHILD IMAGE", 36, 1},
      {"CHILD SLOT", 37, 1},
      {"CHILD BYTES 38", 38, 2},
      {"CHILD NUMBER", 40, 4},
      {"CHILD PROCESS TYPE", 44, 1},
      {"CHILD APPLICATION", 45, 3},
      {"CHILD PROCESS", 48, 30},
      {"CHILD SURFACE", 78, 4},
      {"CHILD DEPTH", 82, 1},
      {"CHILD INVOCATION", 83, 1},
      {"CHILD CANCEL", 84, 1},
      {"CHILD CHAIN", 85, 1},
      {"CHILD SUBMIT", 86, 1},
      {"CHILD FIELD APPL", 88, 3},
      {"CHILD FIELD", 91, 22},
      {"CHILD QUERY", 116, 33},
      {"CHILD NO BUTTON", 162, 1}}},
    {"0AD",
     "IMAGE",
     ad_fdb<kImage>,
     {{"IMAGE OWNER TYPE", 0, 1},
      {"IMAGE OWNER NAME", 1, 30},
      {"IMAGE FRAME TYPE", 31, 1},
      {"IMAGE FRAME", 32, 4},
      {"IMAGE NUMBER", 36, 1},
      {"IMAGE POSITION", 72, 4},
      {"IMAGE SIZE", 80, 4},
      {"IMAGE SPACING", 88, 4},
      {"IMAGE CURSORS", 104, 4}}},
    {"0AD",
     "ROW",
     ad_fdb<kRow>,
     {{"ROW OWNER TYPE", 0, 1},
      {"ROW OWNER NAME", 1, 30},
      {"ROW FRAME TYPE", 31, 1},
      {"ROW FRAME", 32, 4},
      {"ROW IMAGE", 36, 1},
      {"ROW BYTES 37", 37, 3},
      {"ROW NUMBER", 40, 4},
      {"ROW TEXT", 44, 250}}},
    {"0AD",
     "ITEM",
     ad_fdb<kItem>,
     {{"ITEM OWNER TYPE", 0, 1},
      {"ITEM OWNER NAME", 1, 30},
      {"ITEM FRAME TYPE", 31, 1},
      {"ITEM FRAME", 32, 4},
      {"ITEM IMAGE", 36, 1},
      {"ITEM BYTES 37", 37, 3},
      {"ITEM ROW", 40, 4},
      {"ITEM COLUMN", 44, 4},
      {"ITEM ROWS", 48, 4},
      {"ITEM COLUMNS", 52, 4},
      {"ITEM DEPTH", 56, 1},
      {"ITEM KIND", 59, 1},
      {"ITEM APPLICATION", 61, 3},
      {"ITEM FIELD", 64, 22},
      {"ITEM OCCURRENCE", 86, 2},
      {"ITEM COLOUR", 94, 1},
      {"ITEM LOOKUP MODE", 95, 1},
      {"ITEM LOOKUP APPL", 96, 3},
      {"ITEM LOOKUP FILE", 99, 8},
      {"ITEM LOOKUP KEY", 107, 22},
      {"ITEM START VALUE", 196, 4},
      {"ITEM TOTAL", 202, 1}}},
    // The other design files of an application: the fields of their keys
    // and those the code reads at fixed places (dictionary/internal/ddano.h,
    // ddomain.h, dfield.h, drecord.h, compiler/internal/pcdsgn.h).
    {"0AD",
     "BITMAP",
     ad_fdb<kBitmap>,
     {{"BITMAP GROUP", dbitmap_off::group, 4},
      {"BITMAP RECORD", dbitmap_off::recno, 4},
      {"BITMAP HIGHEST", dbitmap_off::highest, 4},
      {"BITMAP BITS", dbitmap_off::bits, dbitmap_off::kBitBytes}}},
    {"0AD",
     "CHR",
     ad_fdb<kChr>,
     {{"CHR OWNER TYPE", 0, 1},
      {"CHR OWNER NAME", 1, 30},
      {"CHR FRAME TYPE", 31, 1},
      {"CHR FRAME", 32, 4},
      {"CHR IMAGE", 36, 1},
      {"CHR BYTES 37", 37, 3},
      {"CHR ROW", 40, 4},
      {"CHR COLUMN", 44, 4},
      {"CHR COLOUR", 60, 1},
      {"CHR WIDGET", 61, 1}}},
    {"0AD",
     "DOMAIN",
     ad_fdb<kDomain>,
     {{"DOMAIN CLASS", ddomain_off::cls, 1},
      {"DOMAIN NAME", ddomain_off::name, ddomain_off::kNameLen},
      {"DOMAIN LABEL", ddomain_off::label, 30},
      {"DOMAIN COMPILED", ddomain_off::compiled, 4},
      {"DOMAIN LENGTH", ddomain_off::length, 2},
      {"DOMAIN TYPE", ddomain_off::type, 1},
      {"DOMAIN STORAGE MASK", ddomain_off::st_mask, 60},
      {"DOMAIN DISPLAY MASK", ddomain_off::ds_mask, 60},
      {"DOMAIN HEADING 1", ddomain_off::head1, 30},
      {"DOMAIN HEADING 2", ddomain_off::head2, 30},
      {"DOMAIN CODES", ddomain_off::codes, 12},
      {"DOMAIN BASE APPL", ddomain_off::base_ap, 3},
      {"DOMAIN BASE NAME", ddomain_off::base_name, 22},
      {"DOMAIN INITIAL VALUE", ddomain_off::init_val, 60},
      {"DOMAIN NULL VALUE", ddomain_off::null_val, 33}}},
    {"0AD",
     "FIELD",
     ad_fdb<kField>,
     {{"FIELD NUMBER", dfield_off::number, 4},
      {"FIELD WORK", dfield_off::work, 1},
      {"FIELD NAME", dfield_off::name, dfield_off::kNameLen},
      {"FIELD KIND", dfield_off::kind, 1},
      {"FIELD DOMAIN", dfield_off::domain, 22},
      {"FIELD OCCURRENCES", dfield_off::occurs, 2},
      {"FIELD FILE", dfield_off::file, 8},
      {"FIELD SEQUENCE", dfield_off::seq, 4},
      {"FIELD ID", dfield_off::id, 4},
      {"FIELD COMPILED", dfield_off::compiled, 4},
      {"FIELD LABEL", dfield_off::label, 30},
      {"FIELD HEADING 1", dfield_off::head1, 30},
      {"FIELD HEADING 2", dfield_off::head2, 30},
      {"FIELD COLUMN", dfield_off::col, 1},
      {"FIELD ROW", dfield_off::row, 1},
      {"FIELD USAGE", dfield_off::usage, 1},
      {"FIELD KEY TYPE", dfield_off::key_type, 1},
      {"FIELD KEY NUMBER", dfield_off::key_no, 1},
      {"FIELD KEY ORDER", dfield_off::order, 1},
      {"FIELD DUPLICATES", dfield_off::dups, 1},
      {"FIELD RANGE KINDS", dfield_off::rng_kind, 1},
      {"FIELD RANGE 1", dfield_off::rng1, 30},
      {"FIELD RANGE 2", dfield_off::rng2, 30},
      {"FIELD REF APPL", dfield_off::ref_ap, 3},
      {"FIELD REF FILE", dfield_off::ref_file, 8},
      {"FIELD REF FIELD", dfield_off::ref_fld, 22},
      {"FIELD CODES", dfield_off::codes, 12},
      {"FIELD INITIAL VALUE", dfield_off::init_val, 60},
      {"FIELD CLASS", dfield_off::cls, 1}}},
    {"0AD",
     "RECORD",
     ad_fdb<kRecord>,
     {{"RECORD NAME", drecord_off::name, 8},
      {"RECORD KIND", 12, 1},
      {"RECORD ORGANISATION", dfile_lay::org, 1},
      {"RECORD TITLE", 23, 30},
      {"RECORD LENGTH", drecord_off::rlen, 2},
      {"RECORD NUMBER", dfile_off::number, 4},
      {"RECORD SECOND NUMBER", dfile_off::number2, 4},
      {"RECORD CHANGED", 116, 4},
      {"RECORD COMPILED", 124, 4},
      {"RECORD STRUCTURE DATE", 132, 4}}},
    {"0AD",
     "SELECT",
     ad_fdb<kSelect>,
     {{"SELECT OWNER TYPE", 0, 1},
      {"SELECT OWNER NAME", 1, 30},
      {"SELECT FRAME TYPE", dslct::ftype, 1},
      {"SELECT FRAME", dslct::fno, 4},
      {"SELECT IMAGE", dslct::img, 1},
      {"SELECT SLOT", dslct::slot, 1},
      {"SELECT BYTES 38", 38, 2},
      {"SELECT CHILD", dslct::no, 4},
      {"SELECT SEQUENCE", dslct::seq, 4},
      {"SELECT SWITCH", dslct::sw, 1},
      {"SELECT FIELD APPL", dslct::fld_ap, 3},
      {"SELECT FIELD NAME", dslct::fld_name, 22},
      {"SELECT OCCURRENCE", dslct::occ, 2},
      {"SELECT RELATION", dslct::rel, 1},
      {"SELECT SOURCE APPL", dslct::src_ap, 3},
      {"SELECT SOURCE", dslct::src, dslct::kSrcLen},
      {"SELECT SOURCE OCCURS", dslct::src_occ, 2},
      {"SELECT SWITCH 112", dslct::sw112, 1},
      {"SELECT SWITCH 113", dslct::sw113, 1}}},
    {"0AD",
     "SORT",
     ad_fdb<kSort>,
     {{"SORT OWNER TYPE", 0, 1},
      {"SORT OWNER NAME", 1, 30},
      {"SORT FRAME TYPE", dsort::ftype, 1},
      {"SORT FRAME", dsort::fno, 4},
      {"SORT LEVEL", dsort::seq, 4},
      {"SORT SWITCH", dsort::sw40, 1},
      {"SORT FIELD APPL", dsort::fld_ap, 3},
      {"SORT FIELD NAME", dsort::fld_name, 22},
      {"SORT OCCURRENCE", dsort::occ, 2},
      {"SORT ORDER", dsort::order, 1},
      {"SORT SWITCHES", dsort::sw69, 1}}},
    {"0AD",
     "WIDGET",
     ad_fdb<kWidget>,
     {{"WIDGET KIND", 0, 4},
      {"WIDGET OWNER TYPE", 4, 1},
      {"WIDGET OWNER NAME", 5, 30},
      {"WIDGET FRAME TYPE", 35, 1},
      {"WIDGET FRAME", 36, 4},
      {"WIDGET IMAGE", 40, 1},
      {"WIDGET SLOT", 41, 1},
      {"WIDGET BYTES 42", 42, 2},
      {"WIDGET CHILD", 44, 4},
      {"WIDGET ROW", 48, 4},
      {"WIDGET COLUMN", 52, 4},
      {"WIDGET BYTE 56", 56, 1},
      {"WIDGET BYTES 57", 57, 3},
      {"WIDGET WORD 60", 60, 4},
      {"WIDGET ROWS", 64, 4},
      {"WIDGET COLUMNS", 68, 4},
      {"WIDGET NAME", 72, 30},
      {"WIDGET RESOURCE KIND", 102, 1},
      {"WIDGET RESOURCE APPL", 103, 3},
      {"WIDGET RESOURCE NAME", 106, 30},
      {"WIDGET TYPE", 136, 1},
      {"WIDGET TEXT", 137, 256},
      {"WIDGET BYTES 393", 393, 2},
      {"WIDGET LABEL", 395, 60},
      {"WIDGET BYTES 455", 455, 33},
      {"WIDGET TAB", 488, 2},
      {"WIDGET BYTES 490", 490, 42},
      {"WIDGET SHORTCUT", 532, 1},
      {"WIDGET BYTES 533", 533, 7},
      {"WIDGET STYLE", 540, 1},
      {"WIDGET BYTES 541", 541, 195}}},
    {"0AD",
     "EXCEPT",
     ad_fdb<kExcept>,
     {{"EXCEPT OBJECT KIND", dxcept::kind, 8},
      {"EXCEPT OBJECT NAME", dxcept::name, 22},
      {"EXCEPT BYTES 30", dxcept::blank30, 2},
      {"EXCEPT OWNER", dxcept::owner, dxcept::kOwnerLen},
      {"EXCEPT LANGUAGE", dxcept::lang, 3},
      {"EXCEPT BYTE 115", dxcept::blank115, 1},
      {"EXCEPT COLUMN", dxcept::col, 2},
      {"EXCEPT BYTES 118", dxcept::blank118, dxcept::len - dxcept::blank118},
      {"EXCEPT LENGTH", dxcept::len, 2},
      {"EXCEPT TEXT", dxcept::len + 2, kDxceptSize - dxcept::len - 2}}},
    {"0AD",
     "RESOURCE",
     ad_fdb<kResource>,
     {{"RESOURCE WIDGET KIND", 0, 4},
      {"RESOURCE OWNER TYPE", 4, 1},
      {"RESOURCE OWNER NAME", 5, 30},
      {"RESOURCE FRAME TYPE", 35, 1},
      {"RESOURCE FRAME", 36, 4},
      {"RESOURCE IMAGE", 40, 1},
      {"RESOURCE SLOT", 41, 1},
      {"RESOURCE BYTES 42", 42, 2},
      {"RESOURCE CHILD", 44, 4},
      {"RESOURCE ROW", 48, 4},
      {"RESOURCE COLUMN", 52, 4},
      {"RESOURCE BYTE 56", 56, 1},
      {"RESOURCE BYTES 57", 57, 3},
      {"RESOURCE WORD 60", 60, 4},
      {"RESOURCE KIND", 64, 1},
      {"RESOURCE DATA LENGTH", 66, 2},
      {"RESOURCE CHANGED", 76, 4},
      {"RESOURCE DATA", 188, 2048}}},
    {"0AD",
     "ATRIBUTE",
     ad_fdb<kAtribute>,
     {{"ATRIBUTE OBJECT KIND", 0, 8},
      {"ATRIBUTE OBJECT NAME", 8, 128},
      {"ATRIBUTE PROPERTY", 136, 14},
      {"ATRIBUTE VALUE", 150, 256}}},
    // The predefined records of every process, which the compiled code
    // reads at the places formats/internal/pdf.h names.
    {"0LA",
     "PDF0",
     nullptr,
     {{"REPORT DATE", kPdf1RptDate, 8},
      {"PRINT COPIES", kPdf1Copies, 2},
      {"PRINT NOTIFY", kPdf1PrtNotify, 1},
      {"PRINT FORM", kPdf1FormId, 10},
      {"PRINT PRINTER", kPdf1PrinterId, 10},
      {"PRINT FORMAT", kPdf1Format, 10},
      {"PRINT MODE", kPdf1Mode, 1},
      {"PRINT PRIORITY", kPdf1PrtPriority, 10},
      {"PRINT DISPOSITION", kPdf1Disp, 1},
      {"PRINT ON SCREEN", kPdf1OnScreen, 1},
      {"PRINT REPORT", kPdf1Print, 1},
      {"PRINT FILE", kPdf1PrtFile, 255},
      {"PRINT BANNER", kPdf1Banner, 1},
      {"PRINT BROWSE", kPdf1Browse, 1},
      {"PRINT TOTALS ONLY", kPdf1TotalsOnly, 1},
      {"PDF0 WORD 328", kPdf1Copies2, 2},
      {"SUBMIT MODE", kPdf1SubmitMode, 1},
      {"SUBMIT PROCESS", kPdf1BgSwitch, 1},
      {"SUBMIT NOTIFY", kPdf1Notify, 1},
      {"SUBMIT START DAY", kPdf1Start, 4},
      {"SUBMIT START TIME", kPdf1Start + 4, 4},
      {"SUBMIT PRIORITY", kPdf1Priority, 10},
      {"SUBMIT QUEUE", kPdf1Queue, 10},
      {"REPORT OPTIONS", kPdf1RptOptions, 256},
      {"HEADING TEXT", kPdf1Heading, 79},
      {"SUBMIT OPTIONS", kPdf1Options, 256}},
     1254},
    {"0LA", "PDF2", nullptr, {{"RETURN CODE", kPdf3ReturnCode, 4}}, 8},
    {"0LA",
     "PDF3",
     nullptr,
     {{"REQUESTED DATABASE", kPdf5NextDb, 3},
      {"REQUESTED APPLICATION", kPdf5NextAp, 3},
      {"REQUESTED VERSION", kPdf5NextVer, 2}},
     38},
    {"0LA",
     "PDF4",
     nullptr,
     {{"ERRORS", kPdf7Errors, 4},
      {"WARNINGS", kPdf7Warnings, 4},
      {"PDF4 WORD 8", kPdf7CursRow, 4},
      {"PDF4 WORD 12", kPdf7CursCol, 4},
      {"PDF4 WORD 16", kPdf7Scroll, 4},
      {"PDF4 WORD 20", kPdf7Scroll + 4, 4},
      {"PDF4 BYTE 34", kPdf7FgColour, 1},
      {"PDF4 BYTE 35", kPdf7BgColour, 1},
      {"OPTION", kPdf7Option, 2},
      {"PDF4 WORD 38", 38, 2},
      {"PDF4 WORD 40", kPdf7PrintChar2, 2},
      {"PDF4 WORD 42", 42, 2},
      {"PDF4 WORD 44", 44, 2},
      {"ALTERNATE IMAGE NUMBER", kPdf7AltImage, 1},
      {"NEW PAGE AFTER", kPdf7ScreenPage, 1},
      {"NEW PAGE BEFORE", kPdf7PageBefore, 1},
      {"INCLUDE RECORD", kPdf7InclRec, 1},
      {"INCLUDE CHILDREN", kPdf7InclChld, 1},
      {"NEXT CHILD ID", kPdf7NextChild, 4},
      {"NEXT DATABASE", kPdf7NextDb, 3},
      {"NEXT APPLICATION", kPdf7NextAp, 3},
      {"NEXT VERSION", kPdf7NextVer, 2},
      {"NEXT PROCESS NAME", kPdf7NextName, 30},
      {"PDF4 WORD 128", kPdf7CursItm, 2},
      {"PDF4 WORD 130", kPdf7CursSeq, 2},
      {"PDF4 WORD 392", kPdf7DateResult, 4},
      {"PDF4 WORD 396", kPdf7DateResult + 4, 4},
      {"STATUS CODE", kPdf7FiStatus, 4},
      {"NEXT LANGUAGE", kPdf7NextLang, 3}},
     kPdf7Size},
    {"0LA",
     "PDF5",
     nullptr,
     {{"CURRENT DATABASE", kPdf9CurDb, 3},
      {"OPERATIONAL PHASE", kPdf9OpPhase, 1},
      {"COMPANY NAME", kPdf9Company, 30},
      {"CURRENT APPLICATION", kPdf9CurAp, 3},
      {"CURRENT VERSION", kPdf9CurVer, 2},
      {"LANGUAGE", kPdf9Lang, 3}},
     132},
    {"0LA",
     "PDF6",
     nullptr,
     {{"PROCESS APPLICATION", kPdf11Ap, 3},
      {"PROCESS VERSION", kPdf11Ver, 2},
      {"PDF6 BYTE 5", kPdf11Type, 1},
      {"PROCESS NAME", kPdf11Name, 30},
      {"PDF6 WORD 36", 36, 4},
      {"MODE", kPdf11ModeNo, 1},
      {"ENTRY LEVEL", kPdf11EntryLevel, 1},
      {"INTERACTIVE PHASE", kPdf11Phase, 1},
      {"KEY PATH", kPdf11KeyDesc, 22},
      {"CANCEL OK", kPdf11CancelOk, 1}},
     70},
    // The item a DEFINE statement adds: its mask a group of 60 bytes.
    {"0LA",
     "DEFINE",
     nullptr,
     {{"DEFINE ROW", 0, 4},
      {"DEFINE COLUMN", 4, 4},
      {"DEFINE HEIGHT", 8, 4},
      {"DEFINE WIDTH", 12, 4},
      {"DEFINE DISPLAY APPL", 16, 3},
      {"DEFINE DISPLAY ELEMENT", 19, 22},
      {"DEFINE MASK", 41, 60},
      {"DEFINE MASK BYTE", 41, 1},
      {"DEFINE USE MASK", 101, 1},
      {"DEFINE INPUT", 102, 1},
      {"DEFINE OPTION 103", 103, 1},
      {"DEFINE OPTION 104", 104, 1},
      {"DEFINE OPTION 105", 105, 1},
      {"DEFINE OPTION 106", 106, 1},
      {"DEFINE OPTION 107", 107, 1},
      {"DEFINE OPTION 109", 109, 1},
      {"DEFINE NUMERIC OPTION", 112, 1},
      {"DEFINE OPTION 113", 113, 1},
      {"DEFINE OPTION 114", 114, 1}},
     115},
    // The widget and drop files every module of a process that shows
    // images declares: "--- WIDGET" as the frame widgets write and read it
    // (frames/fpwdgt.h), "--- SLCTKEYS" a selected-key entry of the
    // client's answer (screen/screen.h), and the drop records.
    {"0LA",
     "WIDGET",
     la_work_fdb<kLaWidget, kRwdgtSize, kWidgetKey>,
     {{"WIDGET KIND", RWDGT_KIND, 4},
      {"WIDGET ROW", RWDGT_ROW, 4},
      {"WIDGET COLUMN", RWDGT_COL, 4},
      {"WIDGET NAME", RWDGT_LABEL_SRC, kRwdgtNameLen},
      {"WIDGET RESOURCE NAME", RWDGT_RES_NAME, 30},
      {"WIDGET RESOURCE APPL", RWDGT_RES_AP, 3},
      {"WIDGET RESOURCE KIND", RWDGT_RES_FLAG, 1},
      {"WIDGET TYPE", RWDGT_PROPS, 1},
      {"WIDGET LABEL", +RWDGT_PROPS + WPROP_LABEL, 256},
      {"WIDGET TOOLTIP", +RWDGT_PROPS + WPROP_TOOLTIP, 60},
      {"WIDGET TAB", +RWDGT_PROPS + (mwdgt::tab - mwdgt::border), 2},
      {"WIDGET INTERCEPT", +RWDGT_PROPS + WPROP_INTERCEPT, 1},
      {"WIDGET ENABLED", RWDGT_ENABLED, 1},
      {"WIDGET SHORTCUT", +RWDGT_PROPS + (mwdgt::shortcut - mwdgt::border), 1},
      {"WIDGET STYLE", +RWDGT_PROPS + WPROP_TYPE, 1},
      {"WIDGET GROUP NAME", +RWDGT_PROPS + WPROP_GROUP, 30},
      {"WIDGET TABLE LOAD", +RWDGT_PROPS + WPROP_LOAD, 1},
      {"WIDGET TABLE APPL", +RWDGT_WORDS + WWORD_TBL_AP, 3},
      {"WIDGET TABLE NAME", +RWDGT_WORDS + WWORD_TBL_NAME, 30},
      {"WIDGET TABLE INVOC", +RWDGT_WORDS + WWORD_TBL_INVOC, 1},
      {"WIDGET OPTION", +RWDGT_WORDS + WWORD_OPTION, 2},
      {"WIDGET ROWS", RWDGT_ROWS, 4},
      {"WIDGET COLUMNS", RWDGT_COLS, 4}}},
    {"0LA",
     "SLCTKEYS",
     la_work_fdb<kSlctkeys, kWmSlctKeyLen, kSlctkeysKey>,
     {{"SLCTKEY KIND", 0, 4},
      {"SLCTKEY FIRST", 4, 4},
      {"SLCTKEY SECOND", 8, 4},
      {"SLCTKEY THIRD", 12, 4},
      {"SLCTKEY TEXT", kWmSlctKeyText, 255}}},
    {"0LA",
     "DROPINFO",
     la_work_fdb<kDropinfo, kDropinfoSize, kDropinfoKey>,
     {{"DROPINFO WORD C", 0, 4},
      {"DROPINFO WORD A", 4, 4},
      {"DROPINFO WORD B", 8, 4},
      {"DROPINFO SEQUENCE", 12, 4},
      {"DROPINFO TEXT 512", 16, kDropText512},
      {"DROPINFO TEXT 256", 16 + kDropText512, kDropText256},
      {"DROPINFO TEXT 16", 16 + kDropText512 + kDropText256, kDropText16},
      {"DROPINFO TEXT 64", 16 + kDropText512 + kDropText256 + kDropText16, kDropText64},
      {"DROPINFO WORD D", kDropinfoSize - 4, 4}}},
    {"0LA",
     "DROPPROP",
     la_work_fdb<kDropprop, kDroppropSize, kDroppropKey>,
     {{"DROPPROP WORD C", 0, 4},
      {"DROPPROP WORD A", 4, 4},
      {"DROPPROP WORD B", 8, 4},
      {"DROPPROP SEQUENCE", 12, 4},
      {"DROPPROP NAME", 16, kDropName},
      {"DROPPROP VALUE", 16 + kDropName, kDropValue}}},
};

// Names in the records are padded with blanks to a fixed width and have no terminating zero, so
// the width has to be passed in. Only trailing blanks go; those inside a name such as "MESSAGE
// NUMBER" are part of it and must survive for the lookups to match.
std::string trimmed(const uint8_t* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  // For "QTAG" padded to 8 the last non-blank is at index 3 and the cut starts at 4. When all the
  // bytes are blank the search gives npos, and adding 1 wraps it to 0, so the whole string is
  // erased and the result is empty.
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// The fixture adds nothing of its own; it exists to hand one Layout to each run of the test.
class BsLayouts : public ::testing::TestWithParam<Layout> {};

// Checks one file from four sides in turn: its FILE record against the expected length, flag and
// key count; its ELEMENT records against the listed fields; the plain fields against each other,
// so that they fill the record without gap or overlap; and last the descriptor the file manager
// builds from the same dictionary against the built-in one. The last step is left out for record
// areas without a built-in descriptor.
TEST_P(BsLayouts, TheCompiledFieldsAreThoseTheCodeReads) {
  const Layout& l = GetParam();
  // Set up before the first descriptor and kept in scope to the end of the test, because
  // everything read below comes from the installation it provides.
  FmDataDir data;
  ASSERT_TRUE(data.ok());
  // The empty braces matter for layouts without a builder: they leave the variable flag and the
  // key count at 0, so the FILE record of such an area must say fixed length and no keys.
  FDB want{};
  // The expected keys get arrays of their own. The pair k and s below is filled anew for each
  // dictionary file that is read, while wk is still needed in the final comparison.
  KDB wk[kSysMaxKeys];
  SDB ws[kSysMaxSegs];
  if (l.builtin != nullptr) {
    l.builtin(&want, wk, ws);
  } else {
    // The length is the only thing the table states for these areas; the rest of the descriptor
    // stays zero.
    want.fdb_rlen = uint16_t(l.rlen);
  }

  FDB fi;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  // Opens the FILE records of the application under test, always in version "00", the one the
  // builders name too.
  INIT_DFI_FDB(&fi, k, s, l.ap, "00");
  bool found = false;
  // The loop does not stop at the first match, so if the name occurred twice both records would
  // have to agree with the expected values.
  for (const auto& r : bs_records(fi, uint16_t(kDfileSize))) {
    if (trimmed(r.data(), 8) != l.file) continue;
    found = true;
    EXPECT_EQ(get_le16(r.data() + dfile_lay::rlen), want.fdb_rlen);
    // The record keeps this flag as the character '1', the descriptor as a number, so both are
    // reduced to a yes or no before they are compared. Any other character, a blank included,
    // counts as fixed length here.
    EXPECT_EQ(r[18] == '1', want.fdb_var != 0);
    // This byte is a binary count, not a digit like the flag above: two keys are stored as 2, not
    // as '2'.
    EXPECT_EQ(r[dfile_lay::key_count], want.fdb_nkey);
  }
  // Without this a file missing from the dictionary would pass the loop above with no comparison
  // made at all.
  ASSERT_TRUE(found) << l.file;

  FDB ef;
  // Takes over k and s from the FILE descriptor, which is no longer read from this point on.
  INIT_DELEM_FDB(&ef, k, s, l.ap, "00");
  // What the checks below need of one ELEMENT record, already turned into numbers so that the raw
  // records can be dropped.
  struct Compiled {
    size_t offset, length, occurs;
    // True for fields that own their bytes. Kinds 2 to 5 are excluded because such elements lie
    // over bytes that other elements already describe, as the groups and synonyms of the keys do;
    // counted as plain they would look like overlaps.
    bool plain;
  };
  // Keyed by the trimmed name, the form in which the table gives its fields.
  std::map<std::string, Compiled> compiled;
  // The ELEMENT file holds the fields of all files of the application, so each record is first
  // matched on its file name. An occurrence count of 0 is taken as 1: a field of length 4 with
  // count 0 still fills 4 bytes, and without the correction the next field would appear to start 4
  // bytes too late. A kind of 1 or 6 makes the field plain, a kind of 3 does not.
  for (const auto& e : bs_records(ef, uint16_t(kDelemSize)))
    if (trimmed(e.data() + delem_off::file, 8) == l.file)
      compiled[trimmed(e.data() + delem_off::name, delem_off::kNameLen)] = {
          get_le16(e.data() + delem_off::offset), get_le16(e.data() + delem_off::length),
          std::max<size_t>(1, get_le16(e.data() + delem_off::occurs)),
          e[delem_off::kind] < 2 || e[delem_off::kind] > 5};
  // This pass covers groups and synonyms as well as plain fields, which is the only place their
  // offsets and lengths are checked. DBXAP DATABASE 2, for example, must lie at 0 for 3 bytes,
  // just as DBXAP DATABASE does.
  for (const Field& f : l.fields) {
    auto it = compiled.find(f.name);
    // Has to end the test at once, since the lines after it read through the iterator.
    ASSERT_NE(it, compiled.end()) << f.name;
    EXPECT_EQ(it->second.offset, f.offset) << f.name;
    EXPECT_EQ(it->second.length, f.length) << f.name;
  }
  // The plain fields lie end to end over the whole record; those the
  // table does not name are the fillers of the stretches the code does
  // not read.
  std::map<size_t, std::pair<std::string, Compiled>> plain;
  // Collects the plain fields under their offsets. The map sorts them by offset, which gives the
  // walk below its order, and it holds one field for each offset, which exposes two that start
  // together.
  for (const auto& [name, c] : compiled) {
    if (c.plain) {
      // The insertion fails when another plain field already starts at this byte. The first one
      // stays in the map and the second is reported by name. FRAME BYTE 975 and FRAME BYTE 975 2
      // both sit at 975, so at most one of them can be plain.
      EXPECT_TRUE(plain.emplace(c.offset, std::make_pair(name, c)).second) << name;
    }
  }
  // The first byte not yet covered. For INITIAL with single occurrences it runs 0, 8, 9, 13 and
  // 1013 as the file name, kind, piece and image are passed.
  size_t end = 0;
  for (const auto& [offset, field] : plain) {
    // A greater offset than expected is a gap, a smaller one an overlap with the field before.
    EXPECT_EQ(offset, end) << field.first;
    // Counted from the field's own offset and not from the previous end, so a single gap gives one
    // failure instead of shifting every field after it. A repeated field takes all its
    // occurrences: length 4 with 3 occurrences moves the end by 12.
    end = offset + field.second.length * field.second.occurs;
    // Tells whether the table knows this field. A plain field it does not know is accepted only as
    // a filler.
    bool named = false;
    for (const Field& f : l.fields) named = named || field.first == f.name;
    if (!named) {
      // The expected name is built from the file and the field's offset, as in "APPL-FILL-9". This
      // catches a real field added to the dictionary but not to the table, and also a filler whose
      // name no longer fits its place after fields in front of it have moved.
      EXPECT_EQ(field.first, std::string(l.file) + "-FILL-" + std::to_string(offset));
    }
  }
  // The comparison of offsets cannot see a missing tail, because no field follows it. This one
  // makes sure the last field ends exactly at the record length.
  EXPECT_EQ(end, want.fdb_rlen);
  // Record areas have no path and no keys of their own to build from, so their check ends here.
  if (l.builtin == nullptr) return;

  // The descriptors the file manager builds from the dictionary.
  FDB m;
  // The builder is given the path as plain bytes. Working on a copy leaves the expected descriptor
  // as it was for the comparisons that follow.
  uint8_t path[sizeof(PATH)];
  std::memcpy(path, &want.fdb_path, sizeof path);
  // Any result but 1 ends the test, since the descriptor could not be compared; the status left in
  // it is printed to show why.
  ASSERT_EQ(mu_bld_native_fdb(&m, path, 1, nullptr, nullptr), 1) << m.fdb_stat;
  EXPECT_EQ(m.fdb_rlen, want.fdb_rlen);
  EXPECT_EQ(m.fdb_var, want.fdb_var);
  // Must hold before the loop, which uses the expected count to index the keys that were built.
  ASSERT_EQ(m.fdb_nkey, want.fdb_nkey);
  // Keys are compared by position, so the dictionary has to give them in the order of the built-in
  // descriptor as well as with the same contents.
  for (int i = 0; i < want.fdb_nkey; ++i) {
    EXPECT_EQ(m.fdb_kdb[i].kdb_no, wk[i].kdb_no) << "key " << i;
    // Only the duplicates bit is compared. The other bits of the flags may differ between the two
    // descriptors without failing the test.
    EXPECT_EQ(m.fdb_kdb[i].kdb_flg & KDB_DUP, wk[i].kdb_flg & KDB_DUP) << "key " << i;
    // Guards the inner loop in the same way as the key count guards the outer one.
    ASSERT_EQ(m.fdb_kdb[i].kdb_nseg, wk[i].kdb_nseg) << "key " << i;
    for (int g = 0; g < wk[i].kdb_nseg; ++g) {
      EXPECT_EQ(m.fdb_kdb[i].kdb_sdb[g].sdb_off, wk[i].kdb_sdb[g].sdb_off) << "key " << i;
      EXPECT_EQ(m.fdb_kdb[i].kdb_sdb[g].sdb_len, wk[i].kdb_sdb[g].sdb_len) << "key " << i;
      // The mask leaves the top bit out of the comparison, so 0x85 and 0x05 would count as the
      // same type.
      EXPECT_EQ(m.fdb_kdb[i].kdb_sdb[g].sdb_type & 0x7F, wk[i].kdb_sdb[g].sdb_type & 0x7F) << "key " << i;
    }
  }
}

// A process's print settings, requested and current database start as
// copies of its invoker's (sharing codes 3 and 3 at FILE 95 and 96); its
// other predefined records start from their initial records. The option
// record is in share category 4 (its record area's number over a million,
// sharing codes 3 and 1 at FILE 96 and 97), which a SUB child shares with
// its invoker; the other records are in category 0, new to every child.
TEST(BsLayoutsShared, TheInvokersPredefinedRecordsAreSharedWhereTheyShouldBe) {
  // Needed before the FILE records can be read, and alive until the last of them has been checked.
  FmDataDir data;
  ASSERT_TRUE(data.ok());
  FDB fi;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  INIT_DFI_FDB(&fi, k, s, "0LA", "00");
  // True where both sharing codes must be '3'. Records with other names are passed over, so a new
  // predefined record has to be entered here to be checked at all.
  const std::map<std::string, bool> shared = {{"PDF0", true},  {"PDF2", false}, {"PDF3", true},   {"PDF4", false},
                                              {"PDF5", true},  {"PDF6", false}, {"PDF7", false},  {"DEFINE", false}};
  // Counts the matched records, because a name that is never found would otherwise cause no
  // failure.
  size_t seen = 0;
  for (const auto& r : bs_records(fi, uint16_t(kDfileSize))) {
    auto it = shared.find(trimmed(r.data(), 8));
    if (it == shared.end()) continue;
    ++seen;
    // For the names marked false this demands only that the pair is not "33"; it does not fix what
    // the pair is. The option record shows the difference: its FILE 96 is '3' by the check further
    // down, so its FILE 95 has to hold something else.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data()) + dfile_lay::class0, 2) == "33", it->second)
        << it->first;
    // PDF4 is the one record expected outside category 0, and the only one whose next pair of
    // codes is checked too.
    const bool option_record = it->first == "PDF4";
    // The integer division leaves the category and drops the number within it. With the divisor of
    // a million described above, 4,000,012 would give 4 and plain 12 would give 0.
    EXPECT_EQ(get_le32(r.data() + dfile_off::number) / kAreaCodeDiv, option_record ? 4u : 0u) << it->first;
    if (option_record) {
      // These two bytes begin one further on than the pair tested above, so the byte at FILE 96
      // belongs to both checks.
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data()) + dfile_lay::col, 2), "31");
    }
    // The kind is compared as the number 0; a character '0' or a blank would fail.
    EXPECT_EQ(r[12], 0) << it->first << ": never stored";
  }
  // All eight names must have been met, each in one record: a missing one makes the count too
  // small, a repeated one too large.
  EXPECT_EQ(seen, shared.size());
}

// The predefined work fields: DEFAULT MODE and USER ID start as copies of
// the invoker's (sharing codes 3 and 3 at ELEMENT 185 and 186, bytes the
// compile copies from their FIELD records), PROCESS CODE does not. Byte
// 186 is also the column of a work field's number group, byte 187 its
// row: a blank row is row 0, whose groups are all 0, so the numbers 15 to
// 17 the compiled code relies on stay in group 0.
TEST(BsLayoutsShared, ThePredefinedWorkFieldsKeepTheirSharingCodesAndNumbers) {
  // As in the other tests, the installation has to be there before the ELEMENT records are opened.
  FmDataDir data;
  ASSERT_TRUE(data.ok());
  constexpr size_t kNonShare = 185;  // the two non-share codes
  FDB ef;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  INIT_DELEM_FDB(&ef, k, s, "0LA", "00");
  // Holds whole records rather than pointers, since the list returned by bs_records lives only as
  // long as the loop that fills this map.
  std::map<std::string, std::vector<uint8_t>> work;
  // The filter on the work flag keeps fields of files out, so that one with the same name cannot
  // take the place of the work field.
  for (const auto& e : bs_records(ef, uint16_t(kDelemSize)))
    if (e[dfield_off::work] == '1') work[trimmed(e.data() + delem_off::name, delem_off::kNameLen)] = e;
  // The expected number and pair of codes of each field. The two blanks for PROCESS CODE are
  // compared as they stand, so an absent code has to be stored as blanks and not as zero bytes.
  const struct {
    const char* name;
    uint32_t number;
    const char* codes;
  } kWant[] = {{"DEFAULT MODE", 15, "33"}, {"USER ID", 16, "33"}, {"PROCESS CODE", 17, "  "}};
  for (const auto& w : kWant) {
    auto it = work.find(w.name);
    // Ends the test when a field is missing, because the record is read through the iterator
    // straight afterwards.
    ASSERT_NE(it, work.end()) << w.name;
    const uint8_t* e = it->second.data();
    // For a work field this word holds its number. All four bytes are compared, so nothing may be
    // added to the number in the higher ones.
    EXPECT_EQ(get_le32(e + delem_off::area), w.number) << w.name;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e) + kNonShare, 2), w.codes) << w.name;
    // The codes and the group share a byte, which is why both are checked. For USER ID the column
    // byte is the '3' of its second code, and only the blank row beside it keeps the group at 0. A
    // row filled in by mistake could move the field to another group while its codes still looked
    // right.
    EXPECT_EQ(dd_number_group(e[dfield_off::row], e[dfield_off::col]), 0u) << w.name;
  }
}

// The design files of processes and frames, compiled in the dictionary of
// "0AD", keep what their FILE records stated before the compiler described
// them (bs_design_files.golden): name, kind, record length, file number,
// stamps and fixed structure date, byte for byte. The compile gives the
// rest: the organisation (indexed), the variable flag of ROW, a second
// number of its own (the number plus 200, as the other design files of
// "0AD" have it: the compiler never gives a file its first number twice)
// and the keys, which BsLayouts compares with the built-in ones.
TEST(BsLayoutsShared, TheDesignFilesKeepTheirNumbersLengthsAndDates) {
  FmDataDir data;
  ASSERT_TRUE(data.ok());
  // Read from the source tree, so the expected bytes do not depend on the installation being
  // tested.
  std::istringstream in(read_file(std::string(KIVO_SOURCE_DIR) + "/tests/dictionary/bs_design_files.golden"));
  std::map<std::string, std::vector<uint8_t>> golden;
  // Blank lines and lines starting with '#' are skipped; the others give a file's name and its
  // FILE record in hexadecimal.
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string name, hex;
    words >> name >> hex;
    // Two digits stand for each byte. The exact length matters later on, where ranges of the
    // installed record are compared with this one without any further check of its size.
    ASSERT_EQ(hex.size(), 2 * kDfileSize) << name;
    // Every two digits become one byte, "1F" for example 31. The bytes are appended to whatever
    // the name already has, so a file may have only one line in the golden file.
    for (size_t i = 0; i < hex.size(); i += 2) golden[name].push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  // An empty or shortened golden file must not pass: with no entries at all the final count would
  // be 0 on both sides and nothing would have been compared.
  ASSERT_EQ(golden.size(), 7u);
  FDB fi;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  INIT_DFI_FDB(&fi, k, s, "0AD", "00");
  size_t seen = 0;
  // Files of "0AD" without a golden record are passed over, so the golden file alone decides which
  // ones are held to their earlier bytes.
  for (const auto& r : bs_records(fi, uint16_t(kDfileSize))) {
    auto it = golden.find(trimmed(r.data(), 8));
    if (it == golden.end()) continue;
    ++seen;
    const std::vector<uint8_t>& was = it->second;
    // Byte 18 is the variable flag, which the compile now sets, and from byte 140 on the record is
    // no longer compared with the golden one.
    constexpr size_t kVariable = 18, kKeys = 140;  // the compile's from here on: usages and keys
    // Four half-open ranges that step around what the compile decides: the organisation byte, byte
    // 18 and the four bytes of the second number. The second range, for example, runs from the
    // byte after the organisation up to and including byte 17. Each excluded place is either
    // checked by the lines below or left to the layout test, and the ranges rely on those places
    // coming in this order.
    for (const auto& [from, to] : {std::pair<size_t, size_t>{0, dfile_lay::org}, {dfile_lay::org + 1, kVariable},
                                   {kVariable + 1, dfile_off::number2}, {dfile_off::number2 + 4, kKeys}})
      EXPECT_TRUE(std::equal(r.begin() + long(from), r.begin() + long(to), was.begin() + long(from)))
          << it->first << " bytes " << from << " to " << to - 1;
    // The golden value is not consulted here, since the compile now states the organisation
    // itself.
    EXPECT_EQ(r[dfile_lay::org], FI_ORG_INDEXED) << it->first;
    // A file numbered 17 would need 217 as its second number. The first number lies in the
    // compared ranges, so this fixes the second one as well.
    EXPECT_EQ(get_le32(r.data() + dfile_off::number2), get_le32(r.data() + dfile_off::number) + 200) << it->first;
  }
  // Every golden file has to turn up in the installation, as one that had vanished would have
  // skipped all the checks above.
  EXPECT_EQ(seen, golden.size());
}

// Names each case after its application and file, such as "0LA_QPARM", instead of its position in
// the table. A failure then says which file it concerns, and adding an entry does not rename the
// others. Test names may hold only letters, digits and underscores, so a file name with another
// character would need converting here.
INSTANTIATE_TEST_SUITE_P(System, BsLayouts, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.ap) + "_" + info.param.file; });

}  // namespace
