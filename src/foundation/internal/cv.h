// Conversion layer: element descriptions compiled into conversion blocks
// (cnv.h), and the conversion of a value between its internal form and its
// display text, dispatched by element type to cvalp, cvdat, cvnum and cvlog.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/internal/cnv.h"
#include "foundation/internal/fmstatus.h"

// Element type codes as the conversions see them.
enum ElemType : uint8_t {
  kElemBad = 0,
  kElemAlpha = 1,
  kElemAlphaNc = 2,
  kElemDateAj = 3,
  kElemDateAg = 4,
  kElemBinary = 5,
  kElemDateBj = 6,
  kElemDateBg = 7,
  kElemPacked = 8,
  kElemDatePj = 9,
  kElemDatePg = 10,
  kElemLogic = 11,
  kElemPackedV = 12,
  kElemSubstr = 13,
  kElemCompress = 14,
  kElemDateUni = 15,
};

// Status numbers left in a cnv.
inline constexpr uint32_t kCvOk = 1;
inline constexpr uint32_t kCvBadNumMask = 102110;
inline constexpr uint32_t kCvBadType = 102120;
inline constexpr uint32_t kCvBadDateMask = 102150;
inline constexpr uint32_t kCvBadNumType = 102160;
inline constexpr uint32_t kCvNotAlpha = 102230;
inline constexpr uint32_t kCvBadDate = 102540;
// kCvNoAddr, kCvNumOverflow, kCvNoConversion, kCvBadLogic, kCvNumTooLarge
// and kCvNotNumber: foundation/internal/fmstatus.h.
inline constexpr uint32_t kCvNumTooSmall = 300110;
inline constexpr uint32_t kCvNotToken = 300100;

// Element description, the input of cv_cmpl. An in-memory block: neither
// stored nor sent.
struct cv_elem {
  uint8_t type;       // ElemType
  uint16_t int_len;   // bytes of the stored value
  uint8_t item_flag;  // shown as an editable text block
  int32_t row;        // item position (0 without an item)
  int32_t col;
  uint8_t spare;            // copied from the element record, not used here
  uint8_t st_mask[60];      // storage mask (alpha edit mask, date storage mask)
  uint8_t ds_mask[60];      // display mask (numeric edit mask, date display mask)
  uint8_t fill;             // fill character
  uint8_t align;            // 0 as is, 1 left, 2 justified, 3 right, 4 centred
  uint8_t wrap;             // word wrap
  uint8_t text_mode;        // alphanumeric element not shown as a text block
  uint8_t input_code;       // carried to the cnv
  int32_t rows;             // requested; 0 or 32767 = not given
  int32_t width;            // requested; 0 or 32767 = not given
  uint8_t tok_kind;         // 255 no token list; 0 coded values
  uint16_t tok_disp_len;    // characters of the token text on screen
  uint8_t tok_name[22];     // token source name
  uint8_t ap[3];            // application id
  uint8_t hi;               // date part range, or integer digits of a number
  uint8_t lo;               // date part range, or decimals of a number
  uint8_t extra_int;        // extra integer positions of a numeric mask
  uint8_t is_signed;        // signed number
  uint8_t mask_as_given;    // display mask used as it stands
  uint8_t null_flag;        // the element has a null value
  uint8_t bwz;              // blank-when-zero request
  uint8_t blank_ok;         // blank input allowed
  uint8_t tok_text;         // the field stores the token text
  uint8_t tok_valid;        // the token list checks the text
  uint8_t zero_supp;        // zero-suppress request
};

// Element tests.
inline bool is_elem_alp(uint8_t t) { return t == kElemAlpha || t == kElemAlphaNc || t == kElemSubstr; }
inline bool is_elem_date(uint8_t t) {
  return t == kElemDateAj || t == kElemDateAg || t == kElemDateBj || t == kElemDateBg || t == kElemDatePj ||
         t == kElemDatePg || t == kElemDateUni;
}

// Behaviour switches, read by cv_init (1 unless KIVO_184_MASKS,
// KIVO_200_ALIGNMENT, KIVO_OLD_NULL_DATE are set).
extern uint8_t cv_200_behavior;
extern uint8_t cv_220_behavior;
extern uint8_t cv_530_behavior;

// Work buffers shared by all conversions; a result left in them is valid
// until the next conversion. They only grow.
extern std::vector<uint8_t> cv_buf;
extern std::vector<uint8_t> cv_alt_buf;
uint8_t* cv_buf_reserve(std::vector<uint8_t>& buf, size_t n);

// Start-up of the conversion layer.
int cv_init();

// The session's table of addresses that cnv blocks refer to: a handle
// stands for a pointer in the 4-byte pointer fields. Handle 0 is null.
uint32_t cv_addr_put(void* p);
uint8_t* cv_addr_get(uint32_t h);
void cv_addr_release(uint32_t h);

// Compiles the description into cnv (kCnvSize bytes); area, when given, is
// two u32 of which the second is the width of the display area. 1, or 0
// with the status in the cnv.
int cv_cmpl(uint8_t* cnv, const cv_elem* elem, const uint32_t* area);

// The address of the internal value for display; null when there is none
// (status 200030 set in advance).
uint8_t* get_int_addr_dspl(uint8_t* cnv);

// Internal value to display text, and back. 1, or 0 with the status set.
int cv_itoe(uint8_t* cnv);
int cv_etoi(uint8_t* cnv);

// Sets the field translation of an ALPHA cnv (others unchanged); 1.
int cv_set_xlate(uint8_t* cnv, const char* id3, const char* ap3, const char* ver2, const char* name22, uint8_t mode);

// Text editing of a multi-row alphanumeric field; cursor = {row, column},
// both from 1.
int cv_join(uint8_t* cnv, const uint32_t* cursor);
int cv_split(uint8_t* cnv, const uint32_t* cursor);
int cv_end_parag(uint8_t* cnv, uint32_t* cursor);

// Status of a cnv and the field helpers the type modules share.
uint32_t cv_status(const uint8_t* cnv);
void cv_set_status(uint8_t* cnv, uint32_t status);
// The display text (null when the cnv has none).
uint8_t* cv_ext(const uint8_t* cnv);
// Fills every row of the display text with c over the width.
void cv_fill_ext(uint8_t* cnv, uint8_t c);
// The answer of a type module that cannot convert: status 200070, result
// 0, and for output the display filled with "?".
int cv_not_converted(uint8_t* cnv, bool output);

// The internal value for input: int_addr, through the handle stored there
// when the indirect flag is set; null when there is none.
uint8_t* cv_int_addr(const uint8_t* cnv);

// --- constants -----------------------------------------------------------

struct MmPool;

// Number record of get_number. An in-memory block: neither stored nor sent.
struct cv_number {
  uint32_t bin;      // magnitude as an unsigned 32-bit value, decimals as digits
  uint8_t bin_len;   // binary length requested: 0 none, 1, 2 or 4
  uint8_t bin_fits;  // out
  uint8_t sign;      // in: negatives allowed; out: negative
  uint8_t pd[16];    // the value, 31 digits
  uint8_t int_dig;   // in: the maximum; out: digits read (leading zeros not counted)
  uint8_t dec;       // in: the maximum; out: decimals kept
  uint8_t exact;     // in: scale exactly to the maximum decimals; out: fits the maxima exactly
};

// Scans a free number ("." or "," starts the decimals in any language);
// 1 when it is a number, optionally followed by blanks, that fits the
// record's requests. The record is filled in any case.
int get_number(cv_number* n, const uint8_t* text, size_t len);

// Stores the magnitude (negated when negative) in 1, 2 or 4 bytes
// (little-endian); 1 when the stored value reads back exactly.
int put_bin(uint8_t* addr, int len, uint32_t magnitude, bool negative);

// Turns the constant text in the cnv's display buffer into an internal
// value of the cnv's type: strict (the element's exact form) or free (the
// widest form that keeps the text). int_addr then holds a new handle of the
// value (release it with cv_addr_release); *shared is 1 when the value is a
// constant of the common area. Values are taken from pool, or without a
// pool from a module buffer valid until the next call. 1 when the text was
// a valid constant of the type.
int cv_get_universal(uint8_t* cnv, int strict, int* shared, MmPool* pool);

// --- element records ----------------------------------------------------

// The application record (APPL, 324 bytes) of an application and version,
// and the system parameter record (SYSPARM, 608 bytes), as the conversion
// layer reads them for default date masks. The session's record readers
// (sesrec) are set by session_install; unset, or null, there is none.
struct CvRecords {
  const uint8_t* (*dap)(const char* ap3, const char* ver2);
  const uint8_t* (*dsysparm)();
};
void cv_on_records(const CvRecords& readers);
// The default date mask of an application (60 characters, stored form):
// its APPL record's, else the system parameters', else the built-in one.
void ut_get_date_msk(uint8_t* mask, const char* ap3, const char* ver2);

// Fills an element description from a compiled ELEMENT record (592 bytes,
// foundation/internal/delem.h) and, for a screen item, its design ITEM record (204
// bytes; null without one). ap3 and ver2 name the application whose
// records give a date element its default mask; without an item ap3 is
// also the element's application. Always 1.
int cv_bld_sitm(cv_elem* e, const uint8_t* delem, const uint8_t* ditm, const char* ap3, const char* ver2);

// The conversion block of an element shown without an item: cv_bld_sitm,
// cv_cmpl without an area and, for coded values, the token list loaded
// (cv_load_token). 1, or 0 for an element it cannot describe (the status
// in the cnv).
int cv_get_cnv(uint8_t* cnv, const uint8_t* delem, const char* ap3, const char* ver2);
// The same from an element description the caller built (cv_bld_sitm and
// then changed): cv_cmpl with the area when given, and the token list of
// coded values loaded for version ver2.
int cv_get_cnv_elem(uint8_t* cnv, const cv_elem* e, const char* ver2, const uint32_t* area);
