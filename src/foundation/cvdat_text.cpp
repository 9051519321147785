// Dates: the text form. The reader of a date typed or stored as text under
// its mask, and the writer that shows a date under its mask.
#include "foundation/internal/cvdat.h"

#include <cstring>

#include "foundation/internal/com.h"
#include "foundation/internal/cvdat_int.h"
#include "foundation/internal/os.h"
#include "foundation/internal/ut.h"

using namespace cvdat_detail;

namespace {

// ---------------------------------------------------------------------------
// Names in a text

// Finds one of the names `first`..`last` at text[0..n). A text written
// with names padded to 10 characters (`padded`: display with null
// pictures) is compared over 10 characters first; otherwise, or when none
// matches so, each name over its own length, the longest match winning.
// Returns the index (0 when none) and the characters it takes (10 when none).
int find_name(const uint8_t* text, int n, bool padded, int first, int last, bool months, int* taken) {
  auto name = [&](int i) { return months ? mon_nam(i) : day_nam(i); };
  auto len = [&](int i) { return months ? mon_len(i) : day_len(i); };
  // All ten characters must be there, since the comparison would otherwise read past the end of
  // the text.
  if (padded && n >= 10) {
    for (int i = first; i <= last; ++i)
      if (len(i) > 0 && same_nocase(text, name(i), 10)) {
        *taken = 10;
        return i;
      }
  }
  int best = 0, best_len = 0;
  for (int i = first; i <= last; ++i) {
    int l = len(i);
    // Only a strictly longer match replaces the best one, so a name that begins another cannot
    // hide the longer name, and of two equally long matches the first stays. Names longer than the
    // text left are passed over.
    if (l > best_len && l <= n && same_nocase(text, name(i), l)) {
      best = i;
      best_len = l;
    }
  }
  *taken = best ? best_len : 10;
  return best;
}

// A part of `digits` characters at text[0..avail): leading and trailing
// blanks allowed. In display text a single digit followed by a non-digit
// is taken alone (the writer leaves out the leading blanks of blank-filled
// parts). Returns the characters taken, 0 when not a number.
int read_number(const uint8_t* t, int avail, int digits, bool display, int* value) {
  int n = digits <= avail ? digits : avail;
  int i = 0, v = 0, nd = 0;
  while (i < n && t[i] == ' ') ++i;
  while (i < n && is_digit(t[i])) {
    v = v * 10 + (t[i] - '0');
    ++nd;
    ++i;
  }
  int end = i;
  while (i < n && t[i] == ' ') ++i;
  // The whole width has to read as blanks, digits, blanks: for a two-digit part both " 5" and "5 "
  // give 5 and take two characters.
  if (nd > 0 && i == n && n == digits) {
    *value = v;
    return n;
  }
  // In display text "5/" for a two-digit part gives 5 and takes one character, leaving the "/" for
  // the mask's literal. A lone "5" at the end of the text also lands here, because n is then
  // smaller than digits.
  if (display && nd > 0 && end < digits) {
    *value = v;
    return end;
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Text dates: reader

int ntos_alp_date(date_desc* d) {
  const uint8_t* t = d->val;
  const int len = d->len;
  if (t == nullptr) return 0;
  if (all_blank(t, len)) {
    date_set_all(d, kPartNull);
    return 1;
  }
  // The parts start at zero, so one the mask does not name stays 0 unless a later step fills it.
  // In doy, -1 means that no day of the year was read.
  date_set_all(d, 0);
  const bool display = d->display != 0;
  int pos = 0, mpos = 0, doy = -1;
  bool pm = false, am = false, has_century = false;
  DateChunk c;
  while (mpos < d->msk_len && pos < len) {
    int n = cv_get_chunk(d->msk + mpos, d->msk_len - mpos, 1, &c);
    if (n == 0) break;
    mpos += n;
    const uint8_t* at = t + pos;
    int avail = len - pos;
    if (is_part_digit(c.kind) || c.kind == CHUNK_JULIAN) {
      int digits = c.kind == CHUNK_JULIAN ? 3 : 2;
      // A part needs two characters, except that display text may end in a single digit, which
      // read_number then takes alone.
      if (avail < 2 && !(display && avail == 1 && is_digit(at[0]))) {
        os_fault(KIVO_MODULE, __LINE__, "cv_ntos_date() - bad raw length");
        return 0;
      }
      // Noted before the part is read, so a century that is blank or shows its picture still
      // counts as given and is not filled in below.
      if (c.kind == PART_CC + '0') has_century = true;
      const uint8_t* pic = c.kind == CHUNK_JULIAN ? com->com_wrd_ddd : part_picture(c.kind - '0');
      if (avail >= digits && (all_blank(at, digits) || same_nocase(at, pic, digits))) {
        if (c.kind == CHUNK_JULIAN) {
          dpart(d, PART_MM) = dpart(d, PART_DD) = kPartNull;
          doy = -1;
        } else {
          dpart(d, c.kind - '0') = kPartNull;
        }
        pos += digits;
        continue;
      }
      int v = 0;
      int took = read_number(at, avail, digits, display, &v);
      if (took == 0) return 0;
      pos += took;
      if (c.kind == CHUNK_JULIAN) {
        // Only the upper bound can be checked here; whether the year has a day 366 is settled once
        // the century is known.
        if (v > 366) return 0;
        doy = v;
        // The real month and day are worked out after the loop. Until then 1 keeps a real day from
        // looking like a zero date in the all-zero test, while day 0 leaves both parts at 0.
        dpart(d, PART_MM) = dpart(d, PART_DD) = int8_t(v == 0 ? 0 : 1);
      } else {
        dpart(d, c.kind - '0') = int8_t(v);
      }
      continue;
    }
    switch (c.kind) {
      case CHUNK_AMPM:
        if (avail < 2) return 0;
        if (same_nocase(at, am_word(), 2))
          am = true;
        else if (same_nocase(at, pm_word(), 2))
          pm = true;
        else
          return 0;
        pos += 2;
        break;
      // The weekday follows from the date, so its text is stepped over without being checked.
      case CHUNK_DAY_ABBR:
        pos += 3;
        break;
      case CHUNK_DAY_NAM: {
        int taken;
        // The index is ignored here too; the call serves only to learn how many characters the
        // name takes.
        find_name(at, avail, display && d->null_pic, 1, 7, false, &taken);
        pos += taken;
        break;
      }
      case CHUNK_MON_ABBR: {
        // An abbreviation that matches no month leaves -1 in the month part and is not refused at
        // this point.
        int m = -1;
        for (int i = 1; i <= 12 && avail >= 3; ++i)
          if (same_nocase(at, com->com_mon_abbr[i], 3)) m = i;
        dpart(d, PART_MM) = int8_t(m);
        pos += 3;
        break;
      }
      case CHUNK_MON_NAM: {
        int taken;
        int m = find_name(at, avail, display && d->null_pic, 1, 12, true, &taken);
        dpart(d, PART_MM) = int8_t(m ? m : -1);
        pos += taken;
        break;
      }
      case CHUNK_SUFFIX:
        pos += 2;
        break;
      case CHUNK_LITERAL:
        // The text may have lost its trailing blanks. A literal that runs past the end is accepted
        // when the characters present match and the missing ones are blank.
        if (c.text_len > avail) {
          if (!all_blank(reinterpret_cast<const uint8_t*>(c.text) + avail, c.text_len - avail) ||
              std::memcmp(at, c.text, size_t(avail)) != 0)
            return 0;
          pos = len;
        } else {
          if (std::memcmp(at, c.text, size_t(c.text_len)) != 0) return 0;
          pos += c.text_len;
        }
        break;
      default:
        os_fault(KIVO_MODULE, __LINE__, "cv_ntos_date() - bad mask token");
        return 0;
    }
  }
  // Weekdays, suffixes and names advance by a fixed width and can step past the end; without this
  // the length left would be negative.
  if (pos > len) pos = len;
  // The rest of the mask (the text is used up) and of the text are blank.
  while (mpos < d->msk_len) {
    int n = cv_get_chunk(d->msk + mpos, d->msk_len - mpos, 1, &c);
    if (n == 0) break;
    mpos += n;
    if (c.kind != CHUNK_LITERAL || !all_blank(reinterpret_cast<const uint8_t*>(c.text), c.text_len)) return 0;
  }
  if (!all_blank(t + pos, len - pos)) return 0;

  bool all_zero = true, all_null = true;
  for (int p = d->hi; p >= d->lo && p >= 1; --p) {
    if (dpart(d, p) != 0) all_zero = false;
    if (dpart(d, p) != kPartNull) all_null = false;
  }
  // When the range reaches the century but the mask has none, zeros in all parts do not end the
  // reading here: the century is filled in first and the parts are then checked like those of any
  // other date.
  if (all_zero && (d->hi != 8 || has_century)) {
    date_set_all(d, 0);
    return 1;
  }
  if (all_null) {
    date_set_all(d, kPartNull);
    return 1;
  }
  // The mask gave no century, so one is supplied: today's when there is no pivot year or lo is
  // above 7, otherwise the one pivot_century derives from the two-digit year.
  if (d->hi == 8 && !has_century) {
    int pivot = item_pivot_year();
    int8_t today[4];
    cv_today(today);
    if (pivot == 0 || d->lo > 7)
      dpart(d, PART_CC) = today[0];
    else
      dpart(d, PART_CC) = pivot_century(pivot, dpart(d, PART_YY));
  }
  // The century and the year must hold real values before desc_year builds a year from them.
  if (in_range(d, PART_CC) && dpart(d, PART_CC) < 0) return 0;
  if (in_range(d, PART_YY) && dpart(d, PART_YY) < 0) return 0;
  // This has to wait for the century, as the leap year rule needs the full year: day 60 is 29
  // February in a leap year and 1 March in others, and day 366 is refused in a common year.
  if (doy > 0) {
    int32_t year = desc_year(d);
    if (doy > (cv_leap_year(year) ? 366 : 365)) return 0;
    month_day_of(year, doy, &dpart(d, PART_MM), &dpart(d, PART_DD));
  }
  if (!parts_valid(d)) return 0;
  if (in_range(d, PART_HH)) {
    int8_t& hh = dpart(d, PART_HH);
    // The stored hour runs from 0 to 23. On a 12-hour mask 3 PM becomes 15, 12 PM stays 12 and 12
    // AM becomes 0; an hour of 0 is refused. Without an AM or PM word the hour is kept as typed.
    if (!d->h24) {
      if (hh < 1 || hh > 12) return 0;
      if (pm && hh < 12) hh = int8_t(hh + 12);
      if (am && hh == 12) hh = 0;
    }
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Text dates: writer

namespace {

enum DateState3 { KNOWN, NUL, UNKNOWN };

// Whether the calendar date held in the range is known, null or unknown.
DateState3 date_state(const date_desc* d) {
  DateState3 s = KNOWN;
  for (int p = PART_CC; p >= PART_DD; --p) {
    if (!in_range(d, p)) continue;
    // An unknown part decides at once, so it outranks a null part found before it.
    if (dpart(d, p) == kPartUnknown) return UNKNOWN;
    if (dpart(d, p) < 0) s = NUL;
  }
  return s;
}

// A day or month word in the token's case: its abbreviation (3 characters)
// or its name, padded to 10 characters when `pad`.
void put_word(Out* o, uint8_t mode, bool name, const uint8_t* abbr, const uint8_t* full, int full_len, bool pad) {
  if (!name) {
    o->put_case(mode, abbr, 3);
    return;
  }
  o->put_case(mode, full, full_len);
  if (pad) o->fill(' ', 10 - full_len);
}

const char* suffix_of(int v) {
  int last = v % 10;
  if (v >= 4 && v <= 20) return "TH";
  return last == 1 ? "ST" : last == 2 ? "ND" : last == 3 ? "RD" : "TH";
}

}  // namespace

int ston_alp_date(date_desc* d) {
  if (d->val == nullptr) return 0;
  // Blanking the field first means that a mask that writes less than the field leaves blanks
  // behind it, and that a null date needs no further work.
  std::memset(d->val, ' ', d->len);
  const bool show_null = d->null_pic && d->display;
  if (date_is_null(d) && !show_null) return 1;
  const bool blank_nulls = cv_530_behavior != 0 && !d->null_pic;
  Out o{d->val, d->len};
  DateChunk c;
  int mpos = 0;
  int prev_kind = 0;
  // A field shorter than its mask is not an error: writing stops when it is full and the call
  // still returns 1.
  while (!o.full()) {
    int n = cv_get_chunk(d->msk + mpos, d->msk_len - mpos, 1, &c);
    if (n == 0) break;
    mpos += n;
    if (is_part_digit(c.kind) || c.kind == CHUNK_JULIAN) {
      int digits = c.kind == CHUNK_JULIAN ? 3 : 2;
      int v;
      bool unknown, null;
      // A day of the year depends on the whole date, so one null or unknown part within the range
      // makes it null or unknown.
      if (c.kind == CHUNK_JULIAN) {
        DateState3 s = date_state(d);
        unknown = s == UNKNOWN;
        null = s == NUL;
        v = null || unknown ? -1 : get_julian(d);
      } else {
        v = dpart(d, c.kind - '0');
        unknown = v == kPartUnknown;
        null = v < 0 && !unknown;
      }
      if (null || unknown) {
        if (blank_nulls)
          o.fill(' ', digits);
        else if (unknown)
          o.fill('?', digits);
        else
          o.put(c.kind == CHUNK_JULIAN ? com->com_wrd_ddd : part_picture(c.kind - '0'), digits);
      } else {
        // Stored hours 0 to 23 become 12-hour ones: 0 shows 12, 15 shows 3 and 12 stays.
        if (c.kind == PART_HH + '0' && !d->h24) {
          if (v == 0)
            v = 12;
          else if (v > 12)
            v -= 12;
        }
        // A year right after its century is the low half of one number:
        // its zeros are not leading ("2005", never "20 5").
        uint8_t fill = c.kind == PART_YY + '0' && prev_kind == PART_CC + '0' ? uint8_t('Z') : c.mod;
        put_digits(&o, v, digits, fill, d->display && !d->null_pic);
      }
      // The next token looks at this: a year asks whether a century came just before it, and a
      // suffix whether a day of the year did. A literal in between breaks the link, because it is
      // recorded too.
      prev_kind = c.kind;
      continue;
    }
    switch (c.kind) {
      case CHUNK_AMPM: {
        int hh = dpart(d, PART_HH);
        // A null hour is negative and therefore shows the AM word.
        if (hh == kPartUnknown)
          o.fill('?', 2);
        else
          o.put_case(c.mod, hh > 11 ? pm_word() : am_word(), 2);
        break;
      }
      case CHUNK_DAY_ABBR:
      case CHUNK_DAY_NAM: {
        DateState3 s = date_state(d);
        bool name = c.kind == CHUNK_DAY_NAM;
        int width = name ? 10 : 3;
        // A weekday needs the complete date. Without it, show_null keeps the column at its full
        // width; otherwise nothing is written and the text after it moves left.
        if (s != KNOWN) {
          if (show_null) o.fill(s == UNKNOWN ? '?' : ' ', width);
          break;
        }
        int wd = cv_day_of_week(cv_get_days(d, 0));
        put_word(&o, c.mod, name, com->com_day_abbr[wd], day_nam(wd), day_len(wd), show_null);
        break;
      }
      case CHUNK_MON_ABBR:
      case CHUNK_MON_NAM: {
        int m = dpart(d, PART_MM);
        bool name = c.kind == CHUNK_MON_NAM;
        int width = name ? 10 : 3;
        if (m == kPartUnknown) {
          if (show_null) o.fill('?', width);
          break;
        }
        if (m < 1 || m > 12) {
          if (!show_null) break;
          m = 0;  // entry 0 is the month's picture
        }
        put_word(&o, c.mod, name, com->com_mon_abbr[m], mon_nam(m), mon_len(m), show_null);
        break;
      }
      case CHUNK_SUFFIX: {
        int v = dpart(d, PART_DD);
        // The suffix belongs to the number it follows: the day of the year after such a token or
        // when ordinal is set, otherwise the day of the month.
        if (prev_kind == CHUNK_JULIAN || d->ordinal) {
          DateState3 s = date_state(d);
          v = s == KNOWN ? get_julian(d) : s == UNKNOWN ? kPartUnknown : kPartNull;
        }
        if (v == kPartUnknown) {
          if (show_null) o.fill('?', 2);
        } else if (v < 0) {
          if (show_null) o.fill(' ', 2);
        } else {
          o.put_case(c.mod, reinterpret_cast<const uint8_t*>(suffix_of(v)), 2);
        }
        break;
      }
      case CHUNK_LITERAL:
        o.put(c.text, c.text_len);
        break;
      default:
        os_fault(KIVO_MODULE, __LINE__, "cv_ston_date() - bad mask token");
        return 0;
    }
    prev_kind = c.kind;
  }
  return 1;
}
