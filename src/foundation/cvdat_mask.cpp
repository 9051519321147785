// Dates: the date masks. The scanner of mask tokens, the compiler of a
// mask into a date description, and the passage of a mask between its
// display form and its stored form.
#include "foundation/internal/cvdat.h"

#include <cstring>

#include "foundation/internal/com.h"
#include "foundation/internal/cvdat_int.h"
#include "foundation/internal/os.h"
#include "foundation/internal/ut.h"

using namespace cvdat_detail;

// ---------------------------------------------------------------------------
// Mask tokens

namespace cvdat_detail {

// Part tokens carry their ASCII digit as the chunk kind, so kind - '0' is the part number that
// indexes present[9] and seen_part[9]. '0' and '9' must stay outside this range: '0' only marks
// zero fill in a pair.
bool is_part_digit(uint8_t c) { return c >= '1' && c <= '8'; }

}  // namespace cvdat_detail

namespace {

// Display columns a token takes in a compiled mask. Names get a fixed 10 columns whatever the
// language's word measures, so the width doesn't vary with the date shown; digit pairs, AM/PM and
// suffixes fall to 2.
int coded_width(uint8_t kind) {
  switch (kind) {
    case CHUNK_JULIAN:
    case CHUNK_MON_ABBR:
    case CHUNK_DAY_ABBR:
      return 3;
    case CHUNK_MON_NAM:
    case CHUNK_DAY_NAM:
      return 10;
    default:
      return 2;
  }
}

// mask_len is what the token occupies in the mask, width what it occupies on display: ~5Z is 3
// bytes but 2 columns. Clearing text_len keeps a reused chunk from showing an earlier literal's
// text.
void set_token(DateChunk* c, int mask_len, int width, uint8_t kind, uint8_t mod) {
  c->mask_len = mask_len;
  c->width = width;
  c->kind = kind;
  c->mod = mod;
  c->text_len = 0;
}

// A word of the language at mask[0..n): month name, day name, month
// abbreviation, day abbreviation, AM or PM word, in that order.
bool get_word(const uint8_t* m, int n, DateChunk* c) {
  // Full names go before abbreviations, or MONDAY would match as MON and leave DAY behind as a
  // literal. Any month serves as the marker for all of them. The l > 0 test skips empty names,
  // which would otherwise match everywhere, and l <= n keeps the comparison inside the mask.
  for (int i = 1; i <= 12; ++i) {
    int l = mon_len(i);
    if (l > 0 && l <= n && same_nocase(m, mon_nam(i), l)) {
      set_token(c, l, l, CHUNK_MON_NAM, typed_case(m, l));
      return true;
    }
  }
  for (int i = 1; i <= 7; ++i) {
    int l = day_len(i);
    if (l > 0 && l <= n && same_nocase(m, day_nam(i), l)) {
      set_token(c, l, l, CHUNK_DAY_NAM, typed_case(m, l));
      return true;
    }
  }
  if (n >= 3) {
    for (int i = 1; i <= 12; ++i)
      if (same_nocase(m, com->com_mon_abbr[i], 3)) {
        set_token(c, 3, 3, CHUNK_MON_ABBR, typed_case(m, 3));
        return true;
      }
    for (int i = 1; i <= 7; ++i)
      if (same_nocase(m, com->com_day_abbr[i], 3)) {
        set_token(c, 3, 3, CHUNK_DAY_ABBR, typed_case(m, 3));
        return true;
      }
  }
  if (n >= 2 && (same_nocase(m, am_word(), 2) || same_nocase(m, pm_word(), 2))) {
    set_token(c, 2, 2, CHUNK_AMPM, typed_case(m, 2));
    return true;
  }
  return false;
}

// The token that starts at mask[0..n), if any.
bool get_token(const uint8_t* m, int n, int coded, DateChunk* c) {
  if (n <= 0) return false;
  if (m[0] == '~') {
    if (n >= 3 && (is_part_digit(m[1]) || m[1] == 'J') && (m[2] == 'Z' || m[2] == 'B')) {
      set_token(c, 3, coded_width(m[1] == 'J' ? uint8_t(CHUNK_JULIAN) : m[1]), m[1], m[2]);
      return true;
    }
    if (n >= 3 && (m[1] == 'A' || m[1] == 'S' || m[1] == 'M' || m[1] == 'm' || m[1] == 'D' || m[1] == 'd') &&
        (m[2] == 'U' || m[2] == 'L' || m[2] == 'C')) {
      set_token(c, 3, coded_width(m[1]), m[1], m[2]);
      return true;
    }
    // A tilde that starts no known code still becomes a token, one byte long with no width, so
    // callers can reject it instead of taking it for literal text.
    set_token(c, 1, 0, CHUNK_TILDE, 0);
    return true;
  }
  // Tested before the pairs: 00 is not a pair, so 005 would otherwise split into a literal 0 and
  // the part 05.
  if (n >= 3 && m[0] == '0' && m[1] == '0' && m[2] == '5') {
    set_token(c, 3, 3, CHUNK_JULIAN, 'Z');
    return true;
  }
  // A doubled digit asks for fill B and a leading zero for fill Z: 55 is part 5 with B, 05 is part
  // 5 with Z. A further 5 turns either into the day of year, so 555 and 055 are three-byte tokens.
  if (n >= 2 && is_part_digit(m[1]) && (m[0] == m[1] || m[0] == '0')) {
    uint8_t fill = m[0] == '0' ? 'Z' : 'B';
    if (m[1] == '5' && n >= 3 && m[2] == '5') {
      set_token(c, 3, 3, CHUNK_JULIAN, fill);
      return true;
    }
    set_token(c, 2, 2, m[1], fill);
    return true;
  }
  // Words count only in the display form. In the stored form they are tilde codes, so a plain MAY
  // there is literal text.
  if (!coded) return get_word(m, n, c);
  return false;
}

// True when a literal written as it stands would not scan back as the
// same literal.
bool literal_needs_quotes(const char* s, int n, int coded) {
  DateChunk t;
  for (int i = 0; i < n; ++i) {
    auto* u = reinterpret_cast<const uint8_t*>(s + i);
    // A digit forces quotes even when it forms no token here, because it could join what follows:
    // a literal 0 in front of 55 would be read as 055, a day of year.
    if (*u == '"' || *u == '\\' || *u == '~' || is_digit(*u)) return true;
    if (get_token(u, n - i, coded, &t)) return true;
  }
  return false;
}

// Appends a literal to a mask being built so that it scans back (in the
// given mode) as the same text; false when it does not fit.
bool put_literal(uint8_t* out, int cap, int* pos, const char* s, int n, int coded) {
  // Sized for kDateMaskLen characters, each escaped, plus the two quotes. For example A"B is
  // written as "A\"B", six bytes.
  uint8_t buf[2 * kDateMaskLen + 2];
  int k = 0;
  if (!literal_needs_quotes(s, n, coded)) {
    std::memcpy(buf, s, size_t(n));
    k = n;
  } else {
    buf[k++] = '"';
    for (int i = 0; i < n; ++i) {
      if (s[i] == '"' || s[i] == '\\') buf[k++] = '\\';
      buf[k++] = uint8_t(s[i]);
    }
    buf[k++] = '"';
  }
  // All or nothing: when the text does not fit, neither the output nor *pos changes, so no
  // half-written quote is left behind.
  if (*pos + k > cap) return false;
  std::memcpy(out + *pos, buf, size_t(k));
  *pos += k;
  return true;
}

bool put_raw(uint8_t* out, int cap, int* pos, const void* s, int n) {
  if (*pos + n > cap) return false;
  std::memcpy(out + *pos, s, size_t(n));
  *pos += n;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Masks: scanner

int cv_get_chunk(const uint8_t* mask, int len, int coded, DateChunk* out) {
  if (len <= 0) return 0;
  if (get_token(mask, len, coded, out)) return out->mask_len;
  // A literal: up to the next place a token starts, honouring quotes and
  // backslashes.
  out->kind = CHUNK_LITERAL;
  // A literal always consumes at least one byte, since no token starts at the first position.
  // Callers loop until 0 is returned and rely on this to reach the end.
  out->mod = 0;
  out->text_len = 0;
  int i = 0;
  bool quoted = false;
  DateChunk probe;
  while (i < len) {
    uint8_t ch = mask[i];
    // The probe has its own chunk because out is already collecting the literal. Inside quotes no
    // token is looked for, so "05"/05 gives the literal 05/ from five mask bytes, then the token
    // 05.
    if (!quoted && get_token(mask + i, len - i, coded, &probe)) break;
    if (ch == '"') {
      quoted = !quoted;
      ++i;
      continue;
    }
    // A backslash takes the next character as it is, quoted or not; as the last byte of the mask
    // it stands for itself.
    if (ch == '\\' && i + 1 < len) ++i;
    if (out->text_len < kDateMaskLen) out->text[out->text_len++] = char(mask[i]);
    ++i;
  }
  // Counts quotes and backslashes too, unlike text_len. An empty pair of quotes thus returns 2
  // with no text, which callers don't mistake for the end.
  out->mask_len = i;
  out->width = out->text_len;
  return i;
}

// ---------------------------------------------------------------------------
// Masks: compile

int cv_cmpl_date_msk(date_desc* d) {
  // On entry msk_len is both the room in the mask field and the length to scan; on success it
  // becomes the length of the compiled mask.
  const int cap = d->msk_len;
  // h24 has two roles: on entry nonzero permits an AM/PM token, on return 0 says one was kept. The
  // entry value must be saved before the reset below.
  const bool ampm_allowed = d->h24 != 0;
  uint8_t out[2 * kDateMaskLen + 8];
  int outcap = cap < int(sizeof out) ? cap : int(sizeof out);
  int pos = 0, width = 0;
  bool present[9] = {};
  d->ordinal = 0;
  d->h24 = 1;
  // Literals wait for the first token; after a token they follow its fate.
  enum { NONE, KEPT, DROPPED } last = NONE;
  char pending[2 * kDateMaskLen];
  int pending_len = 0;
  int kept_pos = 0, kept_width = 0;
  bool fits = true;
  int mpos = 0, mlen = trimmed_len(d->msk, d->msk_len);
  DateChunk c;
  while (int n = cv_get_chunk(d->msk + mpos, mlen - mpos, 1, &c)) {
    mpos += n;
    if (c.kind == CHUNK_LITERAL) {
      // Leading literals are held back because the first token decides for them: if it is dropped,
      // they go too.
      if (last == NONE) {
        int k = c.text_len;
        if (pending_len + k > int(sizeof pending)) k = int(sizeof pending) - pending_len;
        std::memcpy(pending + pending_len, c.text, size_t(k));
        pending_len += k;
      } else if (last == KEPT) {
        fits = fits && put_literal(out, outcap, &pos, c.text, c.text_len, 1);
        width += c.text_len;
      }
      continue;
    }
    bool keep = false;
    uint8_t hi = d->hi, lo = d->lo;
    if (is_part_digit(c.kind)) {
      int p = c.kind - '0';
      keep = p <= hi && p >= lo;
      if (keep) present[p] = true;
    } else {
      switch (c.kind) {
        case CHUNK_AMPM:
          keep = hi >= PART_HH && lo <= PART_HH && ampm_allowed;
          if (keep) d->h24 = 0;
          break;
        case CHUNK_DAY_ABBR:
        case CHUNK_DAY_NAM:
          // Day names need a range that reaches from the year down to the day. Like AM/PM and
          // suffixes they set no present flag, so a mask made only of these compiles to 0.
          keep = hi > 6 && lo <= 5;
          break;
        case CHUNK_JULIAN:
          keep = hi >= 6 && lo < 6;
          if (keep) {
            d->ordinal = 1;
            // The day of year stands for both month and day, so a mask such as 07 005 still forms
            // the unbroken run 7, 6, 5.
            present[PART_MM] = present[PART_DD] = true;
          }
          break;
        case CHUNK_MON_ABBR:
        case CHUNK_MON_NAM:
          keep = hi >= 6 && lo < 7;
          if (keep) present[PART_MM] = true;
          break;
        case CHUNK_SUFFIX:
          keep = hi > 4 && lo <= 5;
          break;
        default:
          os_fault(KIVO_MODULE, __LINE__, "cv_cmpl_date_msk() - bad mask token");
          return 0;
      }
    }
    if (keep) {
      if (last == NONE && pending_len > 0) {
        fits = fits && put_literal(out, outcap, &pos, pending, pending_len, 1);
        width += pending_len;
      }
      uint8_t code[3] = {'~', c.kind, c.mod};
      fits = fits && put_raw(out, outcap, &pos, code, 3);
      width += coded_width(c.kind);
      // Marks the end of the last kept token, the point to fall back to if the mask ends in
      // dropped tokens.
      kept_pos = pos;
      kept_width = width;
      last = KEPT;
    } else {
      last = DROPPED;
    }
  }
  // Removes separators that led to a dropped token: 06/05 04 with the range 8 to 5 ends right
  // after 05, without the blank.
  if (last == DROPPED) {
    pos = kept_pos;
    width = kept_width;
  }
  if (!fits) return 0;  // the compiled form would not fit the mask field
  std::memcpy(d->msk, out, size_t(pos));
  std::memset(d->msk + pos, ' ', size_t(cap - pos));
  d->msk_len = uint16_t(pos);
  // The range becomes the run of present parts.
  int first = 0, last_p = 0;
  bool contiguous = true;
  // Walks from the highest part down. Each present part must be one below the previous: 8, 7, 6
  // becomes hi 8 and lo 6, while 8, 7, 5 has a gap and clears the range, which makes the result 0.
  for (int p = 8; p >= 1; --p) {
    if (!present[p]) continue;
    if (first == 0)
      first = p;
    else if (last_p != p + 1)
      contiguous = false;
    last_p = p;
  }
  if (first != 0 && contiguous) {
    d->hi = uint8_t(first);
    d->lo = uint8_t(last_p);
  } else {
    d->hi = d->lo = 0;
  }
  bool none = d->hi == 0;
  // A plain storage type becomes its date type here, picked by ordinal; a type that is already a
  // date type is kept. The result is the length for that type, display columns for the character
  // types.
  switch (d->type) {
    case kElemAlpha:
      d->type = d->ordinal ? kElemDateAj : kElemDateAg;
      [[fallthrough]];
    case kElemDateAj:
    case kElemDateAg:
      return none ? 0 : width;
    case kElemBinary:
      d->type = d->ordinal ? kElemDateBj : kElemDateBg;
      [[fallthrough]];
    case kElemDateBj:
    case kElemDateBg:
      if (none) return 0;
      // Eight bytes when the range crosses from the day into the hour, four when it lies wholly on
      // one side: 8 to 3 gives 8, 8 to 5 and 4 to 2 give 4.
      return (d->hi > 4 && d->lo <= 4) ? 8 : 4;
    case kElemPacked:
      d->type = d->ordinal ? kElemDatePj : kElemDatePg;
      [[fallthrough]];
    case kElemDatePj:
    case kElemDatePg:
      return none ? 0 : d->hi - d->lo + 2;
    case kElemDateUni:
      return none ? 0 : kUniDateLen;
    default:
      os_fault(KIVO_MODULE, __LINE__, "cv_cmpl_date_msk() - bad storage type");
      return 0;
  }
}

// ---------------------------------------------------------------------------
// Masks: display form <-> stored form

int cv_xlate_dat_msk(uint8_t* mask, uint32_t* state) {
  *state = 2;
  const int len = trimmed_len(mask, kDateMaskLen);
  // A tilde introduces codes in the stored form, so a typed one is refused, even within quotes. As
  // on every failure here, state stays 2 and the mask is unchanged, because the result is built in
  // out.
  if (std::memchr(mask, '~', size_t(len)) != nullptr) return 0;
  uint8_t out[kDateMaskLen];
  int pos = 0;
  bool seen_part[9] = {}, seen_month = false, seen_day = false, seen_ampm = false, seen_julian = false;
  int mpos = 0;
  DateChunk c;
  while (int n = cv_get_chunk(mask + mpos, len - mpos, 0, &c)) {
    const uint8_t* raw = mask + mpos;
    mpos += n;
    bool ok = true;
    if (c.kind == CHUNK_LITERAL) {
      ok = put_raw(out, kDateMaskLen, &pos, raw, n);
    } else {
      bool* seen = nullptr;
      if (is_part_digit(c.kind))
        seen = &seen_part[c.kind - '0'];
      else if (c.kind == CHUNK_JULIAN)
        seen = &seen_julian;
      else if (c.kind == CHUNK_AMPM)
        seen = &seen_ampm;
      else if (c.kind == CHUNK_DAY_ABBR || c.kind == CHUNK_DAY_NAM)
        seen = &seen_day;
      else
        seen = &seen_month;
      // Each field may appear once, a name and its abbreviation counting as the same field. A
      // month word and a day of year exclude each other, and the first one wins. The loser turns
      // into literal text: 05/05 is stored as 05/"05".
      bool repeat = *seen || (c.kind == CHUNK_JULIAN && seen_month) ||
                    ((c.kind == CHUNK_MON_ABBR || c.kind == CHUNK_MON_NAM) && seen_julian);
      *seen = true;
      if (repeat) {
        ok = put_literal(out, kDateMaskLen, &pos, reinterpret_cast<const char*>(raw), n, 0);
      } else if (is_part_digit(c.kind) || c.kind == CHUNK_JULIAN) {
        ok = put_raw(out, kDateMaskLen, &pos, raw, n);
      } else {
        uint8_t code[3] = {'~', c.kind, c.mod};
        ok = put_raw(out, kDateMaskLen, &pos, code, 3);
      }
      // A suffix typed after a day part or a day of year.
      if (ok && !repeat && (c.kind == PART_DD + '0' || c.kind == CHUNK_JULIAN) && len - mpos >= 2) {
        const uint8_t* s = mask + mpos;
        static const char* const kSuffixes[] = {"ST", "ND", "RD", "TH"};
        for (const char* sfx : kSuffixes) {
          if (same_nocase(s, reinterpret_cast<const uint8_t*>(sfx), 2)) {
            uint8_t code[3] = {'~', CHUNK_SUFFIX, typed_case(s, 2)};
            ok = put_raw(out, kDateMaskLen, &pos, code, 3);
            mpos += 2;
            break;
          }
        }
      }
    }
    if (!ok) return 0;
  }
  std::memcpy(mask, out, size_t(pos));
  std::memset(mask + pos, ' ', size_t(kDateMaskLen - pos));
  *state = 1;
  return 1;
}

// The reverse of cv_xlate_dat_msk, with the same state values. It can fail on a mask that was
// stored successfully, since a three-byte code may expand to a longer name and quotes may be
// added.
int cv_unxlate_dat_msk(uint8_t* mask, uint32_t* state) {
  *state = 2;
  const int len = trimmed_len(mask, kDateMaskLen);
  uint8_t out[kDateMaskLen];
  int pos = 0, mpos = 0;
  DateChunk c;
  while (int n = cv_get_chunk(mask + mpos, len - mpos, 1, &c)) {
    mpos += n;
    bool ok = true;
    uint8_t word[10];
    if (c.kind == CHUNK_LITERAL) {
      // Quoting is judged by display rules: a stored MAY is plain text, but written bare it would
      // be read back as a month.
      ok = put_literal(out, kDateMaskLen, &pos, c.text, c.text_len, 0);
    } else if (is_part_digit(c.kind)) {
      uint8_t pair[2] = {uint8_t(c.mod == 'Z' ? '0' : c.kind), c.kind};
      ok = put_raw(out, kDateMaskLen, &pos, pair, 2);
    } else if (c.kind == CHUNK_JULIAN) {
      ok = put_raw(out, kDateMaskLen, &pos, c.mod == 'Z' ? "005" : "555", 3);
    } else if (c.kind == CHUNK_TILDE) {
      return 0;
    } else {
      const uint8_t* src;
      int l;
      switch (c.kind) {
        case CHUNK_AMPM:
          src = am_word(), l = 2;
          break;
        case CHUNK_DAY_ABBR:
          src = com->com_day_abbr[1], l = 3;
          break;
        case CHUNK_MON_ABBR:
          src = com->com_mon_abbr[1], l = 3;
          break;
        case CHUNK_DAY_NAM:
          // The first name stands for the whole field, as any name scans back to the same kind.
          // Its length must not exceed the 10 bytes of word.
          src = day_nam(1), l = day_len(1);
          break;
        case CHUNK_MON_NAM:
          src = mon_nam(1), l = mon_len(1);
          break;
        default:
          src = reinterpret_cast<const uint8_t*>("TH"), l = 2;
          break;  // suffix
      }
      copy_case(c.mod, word, src, l);
      ok = put_raw(out, kDateMaskLen, &pos, word, l);
    }
    if (!ok) return 0;
  }
  std::memcpy(mask, out, size_t(pos));
  std::memset(mask + pos, ' ', size_t(kDateMaskLen - pos));
  *state = 1;
  return 1;
}
