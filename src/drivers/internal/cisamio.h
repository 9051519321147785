// The RMS record service of the C-ISAM driver (cisamio): files described
// by a FAB with its XABKEY chain and NAM, records reached through RABs,
// every operation carried out on the D-ISAM layer (disam/disam.h) and
// answered with an RMS condition value (odd: success).
#pragma once

#include <cstdint>

// Block ids.
enum : uint8_t { RMS_BID_RAB = 1, RMS_BID_NAM = 2, RMS_BID_FAB = 3, RMS_BID_XABKEY = 21 };
// Organisations and record formats.
enum : uint8_t { FAB_ORG_SEQ = 0, FAB_ORG_REL = 16, FAB_ORG_IDX = 32 };
enum : uint8_t { FAB_RFM_FIX = 1, FAB_RFM_VAR = 2 };
// Access and share bits.
enum : uint8_t {
  FAB_PUT = 1,
  FAB_GET = 2,
  FAB_DEL = 4,
  FAB_UPD = 8,
  FAB_SHR_MSE = 16,  // share: several streams
  FAB_SHR_NIL = 32,  // share: none
};
// Record-access modes.
enum : uint8_t { RAB_RAC_SEQ = 0, RAB_RAC_KEY = 1, RAB_RAC_RFA = 2 };
// RAB option bits the service reads.
enum : uint32_t {
  RAB_RRL = 0x08,       // read a record another process has locked, without its lock
  RAB_WAT = 0x20000,    // wait while the record is locked
  RAB_LOC = 0x80000,    // lock (set by the driver, not tested)
  RAB_NLK = 0x100000,   // read without locking
  RAB_KGE = 0x200000,   // position at the first key greater or equal
  RAB_KGT = 0x400000,   // position at the first key greater
  RAB_TMO = 0x2000000,  // the timeout byte limits the wait
};
// XABKEY flags the service reads, and data types.
enum : uint8_t { XB_DUP = 0x01, XB_TYPED = 0x10 };
enum : uint8_t {
  XB_DT_STG = 0,
  XB_DT_IN2 = 1,
  XB_DT_BN2 = 2,
  XB_DT_IN4 = 3,
  XB_DT_BN4 = 4,
  XB_DT_PAC = 5,
  XB_DT_DESC = 32,  // added for descending keys
};

// Condition values.
enum : uint32_t {
  RMS_FAIL = 2,         // any other failure
  RMS_NORMAL = 65537,   // success
  RMS_CREATED = 67097,  // success: file created
  RMS_OK_RLK2 = 98337,  // success: read without its lock (not returned; read as RMS_OK_RLK)
  RMS_OK_RLK = 98345,   // success: read without its lock because another holds it
  RMS_RNL = 98720,      // delete without a locked record
  RMS_XDEV = 98930,     // rename across file systems
  RMS_EOF = 98938,      // sequential positioning found nothing
  RMS_CRE = 98946,      // file not created
  RMS_FLK = 98954,      // file locked
  RMS_FNF = 98962,      // file not found or not opened
  RMS_PRV = 98970,      // no permission, or its directory not made
  RMS_RLK = 98986,      // record locked
  RMS_RNF = 98994,      // record not found
  RMS_DUP = 99564,      // duplicate key
};
inline bool rms_ok(uint32_t v) { return (v & 1) != 0; }

inline constexpr int kRmsMaxSegs = 8;
inline constexpr int kRmsMaxKeys = 15;
inline constexpr int kRmsMaxKeyLen = 255;
inline constexpr int kRmsStreams = 512;
inline constexpr int kRmsFiles = 128;

struct XABKEY {
  uint8_t bid = RMS_BID_XABKEY;
  XABKEY* nxt = nullptr;
  uint8_t flg = 0;
  uint8_t dtp = 0;  // data type of the key
  uint8_t nsg = 0;  // segments, at most 8
  uint8_t tks = 0;  // total key size
  uint8_t ref = 0;  // key reference, 0 the primary key
  uint16_t pos[kRmsMaxSegs] = {};
  uint8_t siz[kRmsMaxSegs] = {};
  uint8_t sdt[kRmsMaxSegs] = {};
};

struct NAM {
  uint8_t bid = RMS_BID_NAM;
  uint8_t ess = 0;  // size of the expanded-name buffer
  uint8_t esl = 0;  // length of the expanded name
  char* esa = nullptr;
};

struct FAB {
  uint8_t bid = RMS_BID_FAB;
  uint16_t ifi = 0;  // file index, 1 to 128, set by open
  uint32_t fop = 0;
  uint32_t sts = 0;
  uint32_t alq = 0;  // allocation quantity, 512-byte blocks
  uint8_t fac = 0;   // access bits
  uint8_t shr = 0;   // share bits
  uint32_t ctx = 0;
  uint8_t org = 0;
  uint8_t rfm = 0;
  XABKEY* xab = nullptr;
  NAM* nam = nullptr;
  const char* fna = nullptr;  // file name
  uint8_t fns = 0;
  uint16_t mrs = 0;  // maximum record size
};

inline constexpr int kRmsRfaSize = 255;

struct RAB {
  uint8_t bid = RMS_BID_RAB;
  uint16_t isi = 0;  // stream index, 1 to 512, set by connect
  uint32_t rop = 0;
  uint32_t sts = 0;
  uint8_t rfa[kRmsRfaSize] = {};  // record id: the primary key packed
  uint8_t rac = 0;
  uint8_t tmo = 0;  // seconds
  uint16_t usz = 0;
  uint16_t rsz = 0;
  uint8_t* ubf = nullptr;
  uint8_t* rbf = nullptr;
  uint8_t* kbf = nullptr;
  uint8_t ksz = 0;
  uint8_t krf = 0;
  FAB* fab = nullptr;
  // Buffering hints, carried for the interface (no effect here).
  uint8_t mbf = 0;
  uint8_t mbc = 0;
};

uint32_t cisam_open(FAB* fab);
uint32_t cisam_create(FAB* fab);
uint32_t cisam_close(FAB* fab);
uint32_t cisam_connect(RAB* rab);
uint32_t cisam_disconnect(RAB* rab);
uint32_t cisam_get(RAB* rab);
uint32_t cisam_find(RAB* rab);
uint32_t cisam_put(RAB* rab);
uint32_t cisam_update(RAB* rab);
uint32_t cisam_delete(RAB* rab);
uint32_t cisam_release(RAB* rab);
uint32_t cisam_erase(FAB* fab);
uint32_t cisam_rename(FAB* old_fab, FAB* new_fab);
uint32_t cisam_parse(FAB* fab);
uint32_t cisam_search(FAB* fab);

inline uint32_t RMS_OPEN(FAB* fab) { return cisam_open(fab); }
inline uint32_t RMS_CREATE(FAB* fab) { return cisam_create(fab); }
inline uint32_t RMS_CLOSE(FAB* fab) { return cisam_close(fab); }
inline uint32_t RMS_CONNECT(RAB* rab) { return cisam_connect(rab); }
inline uint32_t RMS_DISCONNECT(RAB* rab) { return cisam_disconnect(rab); }
inline uint32_t RMS_GET(RAB* rab) { return cisam_get(rab); }
inline uint32_t RMS_FIND(RAB* rab) { return cisam_find(rab); }
inline uint32_t RMS_PUT(RAB* rab) { return cisam_put(rab); }
inline uint32_t RMS_UPDATE(RAB* rab) { return cisam_update(rab); }
inline uint32_t RMS_DELETE(RAB* rab) { return cisam_delete(rab); }
inline uint32_t RMS_RELEASE(RAB* rab) { return cisam_release(rab); }
inline uint32_t RMS_ERASE(FAB* fab) { return cisam_erase(fab); }
inline uint32_t RMS_RENAME(FAB* old_fab, FAB* new_fab) { return cisam_rename(old_fab, new_fab); }
inline uint32_t RMS_PARSE(FAB* fab) { return cisam_parse(fab); }
inline uint32_t RMS_SEARCH(FAB* fab) { return cisam_search(fab); }

// Condition value of a C-ISAM call's status (0 success, else by iserrno).
uint32_t cisam_2_rms_status(int status);

// The text of the last failure the service reported beside its value 2
// (a full table, a key beyond the limits, a restore that failed), or "".
const char* cisam_last_text();
