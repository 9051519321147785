// Dictionary look-ups of the process runtime: the records of the
// application, the databases, the users and the system administration that
// the runtime and the other subsystems read again and again, each through a
// reader with a small cache and a fixed answer when the record is missing.
//
// Every reader opens its file at the current scope level (pi_get_dform at
// the process scope) and closes it again; the log profiles' file and the
// PROCESS file of each application and version stay open once opened
// (a process start reads its process record every time: its open and
// close cost more than the rest of a start from the module cache). A close that fails is
// fatal, as is a PROFILE file that cannot be opened.
//
// Records returned stay valid until the next call of the same reader.
#pragma once

#include <cstdint>
#include <functional>

inline constexpr int kDapSize = 324;
inline constexpr int kDdbSize = 428;
inline constexpr int kDdbxapSize = 180;
inline constexpr int kDparmSize = 232;
inline constexpr int kDprofSize = 1340;
inline constexpr int kDusrSize = 504;
inline constexpr int kDsysparmSize = 608;
inline constexpr int kDlogprofSize = 348;
inline constexpr int kDidentSize = 188;
inline constexpr int kDprocSize = 440;
inline constexpr int kDformSize = 252;

// Fields the runtime reads.
inline constexpr int kDapDesign = 318;      // APPL: '0' no changes, '1' changes allowed
inline constexpr int kDapStamp = 296;       // APPL: u32 day, u32 hundredths of the last change
inline constexpr int kDprocNameStamp = 72; // PROCESS: naming stamp (u32 day, u32 hundredths)
inline constexpr int kDdbAp = 3;            // DATABASE: application 3 and version 2
inline constexpr int kDdbVer = 6;
inline constexpr int kDdbxapSel = 6;        // DBXAP: selector (2 = rights are checked)
// PARAM: the three start-menu names (30 each), the menu application, name
// and flag.
inline constexpr int kDparmMenu1 = 38;
inline constexpr int kDparmMenu2 = 68;
inline constexpr int kDparmMenu3 = 98;
inline constexpr int kDparmMenuAp = 136;
inline constexpr int kDparmMenuName = 139;
inline constexpr int kDparmMenuFlag = 194;
inline constexpr int kDparmType = 178;      // PARAM: the application's type, 3 characters ("UTL" a utility)
// USER: profile name 30, default database 3, start application 3, type 1
// and name 30.
inline constexpr int kDusrProfile = 123;
inline constexpr int kDusrDb = 153;
inline constexpr int kDusrStartAp = 156;
inline constexpr int kDusrStartType = 159;
inline constexpr int kDusrStartName = 160;
inline constexpr int kDparmLang = 35;       // PARAM: the application's default language, 3 characters
inline constexpr int kDprofDb = 30;         // PROFILE: name 30 at 0, database 3 at 30
inline constexpr int kDprofRights = 64;     // PROFILE: rights bitmap from here to the end
inline constexpr int kDusrAdmin = 266;      // USER: '1' administrator
inline constexpr int kDsysparmDesign = 507; // SYSPARM: design flag
// SYSPARM: the directory process (type u8, 255 none; application 3, name
// 30) and its database (3).
inline constexpr int kDsysparmDirType = 508;
inline constexpr int kDsysparmDirAp = 509;
inline constexpr int kDsysparmDirName = 512;
inline constexpr int kDsysparmDirDb = 542;
// PARAM: the application's help process (type u8, application 3, blank
// none, name 30).
inline constexpr int kDparmHelpType = 195;
inline constexpr int kDparmHelpAp = 196;
inline constexpr int kDparmHelpName = 199;
// PASSWD: identity 30 at 0, kind u16 at 30, database (or user) 3 at 32,
// expiry day number u32 at 35 (0xFFFFFFFF never), stored password 30 at 39
// (scrambled as a USER password, under the 3 characters at 32), user name
// 80 at 104, active flag at 184 ('1').
inline constexpr int kDidentKind = 30;
inline constexpr int kDidentDb = 32;
inline constexpr int kDidentExpiry = 35;
inline constexpr int kDidentPwd = 39;
inline constexpr int kDidentPwdLen = 30;
inline constexpr int kDidentUser = 104;
inline constexpr int kDidentActive = 184;
// LOGPROF2: profile name 30 at 0, event number at 30, switch at 31.
inline constexpr int kDlogeventSize = 56;

// The APPL record of an application id and version, or null (the cache
// then forgets its key).
const uint8_t* pi_get_dap(const char* ap, const char* ver);
// The DATABASE record of a database id (3 characters), or null. A blank id
// is null at once and leaves the cache alone; a miss is remembered.
const uint8_t* pi_get_ddb(const char* db);
// The DBXAP record of a database and application, or null; a null database
// clears the cache.
const uint8_t* pi_get_ddbxap(const char* db, const char* ap);
// The PARAM record of an application id and version, or null when the
// application has none. Read again at every call.
const uint8_t* pi_get_dparm(const char* ap, const char* ver);
// The application's default language (3 characters) of a PARAM record:
// the one reader of that field.
inline const uint8_t* pi_dparm_lang(const uint8_t* parm) { return parm + kDparmLang; }
// The PROFILE record of a profile name (30) and database (3): the one of
// the database, else the one of the blank database, else a profile with no
// rights (name and database filled, the rest 0). A blank name of a user
// without a USER record (`dusr`, the record the name was taken from, null)
// or of an administrator: null.
const uint8_t* pi_get_dprof(const uint8_t* name, const char* db, const uint8_t* dusr);
// The USER record of a user id (3 characters), or null.
const uint8_t* pi_get_dusr(const char* user_id);
// The SYSPARM record, read once per session, or null.
const uint8_t* pi_get_dsysparm();
// Forgets what pi_get_dsysparm read (a miss too): the first run writes the
// record after the session has looked for it.
void pi_clr_dsysparm();
// A log profile by its 30-character name into a 348-byte buffer: 1 found,
// 0 not.
int pi_get_dlogprof(uint8_t* buf, const uint8_t* name);
// Sets the eight event switches of the stream from the LOGPROF2 records of
// the log profile (its name at 0): events 1 and 7 on only for '1', the
// others on unless '0'. Switches without records stay as they are. 1.
struct AuditStream;
int pi_get_dlogevents(AuditStream* stream, const uint8_t* logprof);
// The active PASSWD record of (identity 30, kind, database 3), else of
// (identity, kind, blank database), with its password in clear in the
// caller's 30-character buffer; null when none is active (pwd_out then
// unchanged). The clear password is never kept.
const uint8_t* pi_get_dident(const uint8_t* identity, uint16_t kind, const char* db, char* pwd_out);
// The PROCESS record (440 bytes) of (application, version, type, 30-character
// name) into buf: 1, or 0 when there is none. Read from the file each time,
// never from a copy: a change another session made is seen.
int pi_get_dproc(uint8_t* buf, const char* ap, const char* ver, uint8_t type, const uint8_t* name);
// A design record of a source application and version (its file
// described by `init`, one of the INIT_D..._FDB of filemgr/internal/sysfdb.h) by key
// 0, whose fields the caller set in rec: the file opened at the frame scope
// and closed again (a failed close is fatal with `close_fatal`). 1 found,
// 0 missing, -1 the file could not be opened.
struct FDB;
struct KDB;
struct SDB;
using PiDesignInit = void (*)(FDB* fdb, KDB* kdb, SDB* sdb, const char* ap, const char* ver);
// With status, the file manager's status of a failed open or read goes
// there.
int pi_read_design(PiDesignInit init, const char* ap, const char* ver, uint8_t* rec, uint16_t len,
                   const char* close_fatal, uint32_t* status = nullptr);
// The RESOURCE record (kDresSize bytes) of a resource name and slot of an
// application into rec: 1 found, 0 missing, -1 the file cannot be opened.
inline constexpr uint16_t kDresSize = 2236;
inline constexpr int kDresName = 5;     // 30
inline constexpr int kDresSlot = 64;    // u8
inline constexpr int kDresStamp = 76;   // two u32 words: the change stamp
inline constexpr int kDresType = 65;    // u8 resource type
inline constexpr int kDresLen = 66;     // u16 stated data length
inline constexpr int kDresWords = 68;   // the four words a RES record keeps
inline constexpr int kDresData = 188;   // the data, at most kDresSize - 188 bytes
int pi_read_dres(const char* ap, const char* ver, const uint8_t* name, uint8_t slot, uint8_t* rec);
// Calls `each` with every RESOURCE record (kDresSize bytes) of a resource
// name, in slot order, until it returns false: 1 when the file opened, -1
// when it could not be opened.
int pi_each_dres(const char* ap, const char* ver, const uint8_t* name, const std::function<bool(const uint8_t*)>& each);
// The FORM record (252 bytes) of a 10-character form name into buf: 1 or 0.
int pi_get_dform(uint8_t* buf, const uint8_t* name);
// 1 when the design tools may change the application: its design flag
// '1', or neither '0' nor '1' and the system parameters' flag not '0';
// "0LC" version "00" never.
int pi_allow_dsgn(const char* ap, const char* ver);

// The compiled file record of a module (its em_blk header) by key 0 of
// its compiled-file sub-file: application (3) and file name (8), 11 bytes;
// null when the module has no such file.
const uint8_t* pi_get_cfi(const uint8_t* em, const uint8_t* key);
// The same by key 3: application (3) and handle-area code (u32); the
// record whose handle area has that code, or null.
const uint8_t* pi_get_cfi_hdl(const uint8_t* em, const char* ap, uint32_t hdl_area);
// The same by key 2: the record whose record area has that code.
const uint8_t* pi_get_cfi_rec(const uint8_t* em, const char* ap, uint32_t rec_area);
// A module's compiled field record by key 1: application (3) and the area
// code (u32) of the field's area; null when none.
const uint8_t* pi_get_cfld_area(const uint8_t* em, const char* ap, uint32_t area);
// The same by key 0: application (3) and field name (22).
const uint8_t* pi_get_cfld(const uint8_t* em, const char* ap, const char* name22);
// A module's CAP record of an application (its highest area number per
// share category), or null.
const uint8_t* pi_get_cap(const uint8_t* em, const char* ap);

// How many dictionary files the readers have opened (tests).
uint32_t pidict_open_count();
