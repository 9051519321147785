// Dates: the eight standard parts, the stored date forms, the day number,
// the century pivot and date masks.
//
// Every date conversion goes stored form -> parts -> other form, through a
// date description (date_desc) that names the stored value, its compiled
// mask, the part range and the storage type. The byte layouts of the stored
// forms are in docs/formats/date-forms.md.
//
// What always holds:
// - Part p (8 century ... 1 hundredths) lies at index 8 - p of the parts. A
//   part of -1 is null, -65 unknown; the null date has all parts -1, the
//   zero date all parts 0.
// - Writers never write past the stored length of the description; a value
//   that does not fit its digits is written as "?" characters.
// - A compiled mask holds only "~" codes and literals that scan back as the
//   same literals, so the writer and the reader of a text date walk the same
//   chunks.
// - The routine switch (KIVO_OLD_DATE_MATH), the pivots and today's date are
//   taken at first use and kept for the session. Null parts show as blanks unless cv_530_behavior (cv.h)
//   is 0.
#pragma once

#include <cstdint>

#include "foundation/internal/cnv.h"
#include "foundation/internal/cv.h"  // element type codes: the storage types of dates

// Part numbers.
enum : uint8_t {
  PART_TH = 1,  // hundredths
  PART_SS = 2,
  PART_MN = 3,
  PART_HH = 4,
  PART_DD = 5,
  PART_MM = 6,
  PART_YY = 7,
  PART_CC = 8,
};
inline constexpr int8_t kPartNull = -1;
inline constexpr int8_t kPartUnknown = -65;

// Width of a mask field (display, stored and compiled forms).
inline constexpr int kDateMaskLen = int(kCnvMaskLen);
// Length of a universal date text.
inline constexpr int kUniDateLen = 16;
// Binary day word of 1 January 1970, the day of a time value.
inline constexpr int32_t kBinDayEpoch = 719159;
// Day number less binary day word.
inline constexpr int32_t kBinDayBias = 370;
// Julian day number less day number.
inline constexpr int32_t kJulianBias = 1721059;

// Date description: an in-memory control block, not stored.
struct date_desc {
  uint16_t len = 0;        // stored length (or display text length)
  uint8_t* val = nullptr;  // the stored value or the display text
  uint16_t msk_len = 0;    // mask length (the field's width when compiling)
  uint8_t* msk = nullptr;  // compiled mask (a mask field when compiling)
  int8_t part[8] = {};     // CC YY MM DD HH MN SS TH
  uint8_t hi = 0;          // highest part held
  uint8_t lo = 0;          // lowest part held
  uint8_t type = 0;        // storage type: a date element type code
  uint8_t ordinal = 0;     // mask holds a day of year
  uint8_t h24 = 1;         // no AM/PM token (when compiling: AM/PM not allowed)
  uint8_t null_pic = 0;    // a null part shows its picture letters
  uint8_t display = 0;     // the text is display text
};

inline int8_t& dpart(date_desc* d, int p) { return d->part[8 - p]; }
inline int8_t dpart(const date_desc* d, int p) { return d->part[8 - p]; }
void date_set_all(date_desc* d, int8_t v);
bool date_is_null(const date_desc* d);
bool date_is_zero(const date_desc* d);

// ---------------------------------------------------------------------------
// Calendar

bool cv_leap_year(int32_t year);
// Days before each month (index month - 1; entry 12 is the year's length).
extern const int16_t leap_tbl[13];
extern const int16_t norm_tbl[13];
// Day of week of a day number: 1 Monday ... 7 Sunday; 0 for day 0 or less.
int cv_day_of_week(int32_t day);
// Day number of a calendar date (the new routine; no range checks).
int32_t cv_day_number(int32_t year, int month, int day);
// Calendar date of a day number (the new reader's arithmetic).
void cv_civil_date(int32_t day, int32_t* year, int* month, int* day_of_month);

// Day value of the parts: -1 null (century below 0), 0 the zero date;
// with `ordinal` CCYYDDD (high part 8), YYDDD (7) or DDD; else the day
// number, by the new or the old routine (KIVO_OLD_DATE_MATH).
int32_t cv_get_days(const date_desc* d, int ordinal);
// Day of the year: -1 null, 0 zero date.
int32_t get_julian(const date_desc* d);
// Gives a two-digit year its century from KIVO_PIVOT_YEAR; 1 when a
// century was set. `kind` is not used.
int cv_date_pivot(int kind, date_desc* first, date_desc* second);

// ---------------------------------------------------------------------------
// Stored forms

// Stored form -> parts and parts -> stored form, by storage type; 1 or 0.
int cv_ntos_date(date_desc* d);
int cv_ston_date(date_desc* d);

int ntos_bin_date(date_desc* d);
int ston_bin_date(date_desc* d);
int ntos_pd_date(date_desc* d);
int ston_pd_date(date_desc* d);
int ntos_universal_date(date_desc* d);
int ston_universal_date(date_desc* d);
int ntos_alp_date(date_desc* d);
int ston_alp_date(date_desc* d);

// ---------------------------------------------------------------------------
// Masks

// Chunk kinds besides the part digits '1'..'8'.
enum : uint8_t {
  CHUNK_JULIAN = 'J',  // day of year
  CHUNK_MON_ABBR = 'M',
  CHUNK_DAY_ABBR = 'D',
  CHUNK_MON_NAM = 'm',
  CHUNK_DAY_NAM = 'd',
  CHUNK_AMPM = 'A',
  CHUNK_SUFFIX = 'S',
  CHUNK_LITERAL = 'L',
  CHUNK_TILDE = '~',  // a "~" that begins no coded token
};

// One piece of a mask, as the scanner sees it.
struct DateChunk {
  int mask_len = 0;         // characters it takes in the mask
  int width = 0;            // characters it shows
  uint8_t kind = 0;         // part digit or CHUNK_*
  uint8_t mod = 0;          // 'Z'/'B' fill of parts; 'U'/'C'/'L' case of words
  int text_len = 0;         // literal text
  char text[kDateMaskLen];  // the first text_len characters
};

// Scans the chunk at the start of mask[0..len); 0 at the end. With `coded`
// only digit pairs and "~" codes are tokens, else the language's words too.
int cv_get_chunk(const uint8_t* mask, int len, int coded, DateChunk* out);

// Compiles the mask field d->msk (d->msk_len wide) in place for the range
// d->hi..d->lo and storage type d->type; on entry d->h24 set means AM/PM is
// allowed. Sets msk_len (without trailing blanks), the range (the run of
// parts the mask holds, 0..0 when they are not contiguous), the type (a
// request ALPHA (display text), BINARY or PACKED becomes the ordinal or
// calendar date type of that form), the ordinal and
// 24-hour flags. Returns the shown width (text), the stored length
// (binary: 4 or 8; packed: hi - lo + 2; universal: 16), or 0 when nothing
// of the range is left or the compiled form would not fit the field.
int cv_cmpl_date_msk(date_desc* d);

// Display form <-> stored form of a 60-character mask, in place. 1, or 0
// when the mask is invalid or the result would not fit (mask unchanged);
// *state is then 2, else 1.
int cv_xlate_dat_msk(uint8_t* mask, uint32_t* state);
int cv_unxlate_dat_msk(uint8_t* mask, uint32_t* state);

// ---------------------------------------------------------------------------
// Date conversion blocks (the date area of a cnv, cnv.h)

// Compiles the element's storage and display masks into the date area of
// the cnv and leaves the display width in its external length. 1, or 0
// with status 102150.
int set_cnv_dat(uint8_t* cnv, const cv_elem* elem);
// Internal value -> display text, and back. 1, or 0 with status 102540.
int dat_itoe(uint8_t* cnv);
int dat_etoi(uint8_t* cnv);

// ---------------------------------------------------------------------------
// Date-description fillers

// The internal value of a cnv: through get_int_addr_dspl when `where` is 0,
// else the cnv's direct internal address; the storage mask and flags.
date_desc* INT_DATE(date_desc* d, uint8_t* cnv, int where);
// The display text of a cnv: the display mask, storage type 3 or 4, the
// null-picture flag from the item flag, display flag set.
date_desc* EXT_DATE(date_desc* d, uint8_t* cnv);
// Description of a change stamp kept in a record: where it lies and how
// it is stored.
struct date_stamp {
  uint16_t off;        // offset in the record
  uint16_t len;        // stored length
  uint8_t* msk;        // compiled mask
  uint16_t msk_len;
  uint8_t hi, lo;      // part range
  uint8_t type;        // storage type
  uint8_t ordinal;
  uint8_t h24;
};
// The stamp of the record at `base`.
date_desc* STAMP_DATE(date_desc* d, const date_stamp* stamp, uint8_t* base);
// A universal date text of `length` characters.
void UNIVERSAL_DATE(date_desc* d, uint8_t* buffer, uint16_t length);
// A date's internal value (d from INT_DATE) as its 16-character universal
// form into out16, through the standard parts; 0, out16 untouched, when
// the value is no date.
int cv_date_to_universal(date_desc* d, uint8_t* out16);
// A 16-character universal form into a date's internal value (d from
// INT_DATE), through the standard parts; 0, the value as it was, when the
// text is no date or the date does not fit the value's form.
int cv_date_from_universal(date_desc* d, const uint8_t* text16);
// Reads an 8-byte binary calendar date (a time value) into the parts of d
// (range 8 to 1); the result of cv_ntos_date.
int GREG_BIN_TO_STD(date_desc* d, uint8_t* value);

// ---------------------------------------------------------------------------
// Session state

// Today's parts (century, year, month, day), from the local clock.
void cv_today(int8_t out[4]);
