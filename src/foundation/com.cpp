// The common area and its start-up values.
#include "foundation/internal/com.h"

#include "foundation/internal/cmdline.h"

#include <cstdlib>
#include <cstring>

#include "foundation/coding.h"
#include "foundation/internal/handle.h"
#include "foundation/pacdec.h"
#include "foundation/internal/ut.h"

// Holds the common area and fills it with the values the other layers read: packed and binary
// constants, words, names and character classes. com_fill clears the area before it sets anything,
// so com_set_argv has to run after it. Texts and argv sit behind handles; the epoch goes up with
// each fill, when the text table is reset.
ComArea com_area;
ComArea* const com = &com_area;
uint32_t com_dbg_ctl_bits;

namespace {
HandleTable<const char> g_texts("com text");
uint32_t g_text_epoch = 0;

// "C" gives 12, "D" 13: upper-cased, minus 55.
uint8_t sign_nibble(char c, uint8_t dflt) {
  // A zero character means none was given, so the default nibble is used.
  if (c == 0) return dflt;
  if (c >= 'a' && c <= 'z') c = char(c - 32);
  return uint8_t((c - 55) & 0x0F);
}

void put_bin3(uint8_t* at, int32_t v) {
  at[0] = uint8_t(v);
  put_le16(at + 4, uint16_t(v));
  put_le32(at + 12, uint32_t(v));
}

uint16_t trimmed_len(const uint8_t* s, size_t n) { return uint16_t(ut_buflen(s, n)); }

template <size_t N>
void fill_words(uint8_t (*dst)[N], const char* const* words, size_t count, uint16_t* lens) {
  for (size_t i = 0; i < count; ++i) {
    put_text(dst[i], N, words[i]);
    if (lens) lens[i] = trimmed_len(dst[i], N);
  }
}
}  // namespace

// A nonzero handle is released first, so d.text must start as 0 or hold a handle from an earlier
// call. The length is kept in 16 bits.
void com_text_set(TextDesc& d, const char* text, size_t len) {
  if (d.text != 0) g_texts.release(d.text);
  d.len = uint16_t(len);
  d.pad = 0;
  d.text = g_texts.put(text);
}

std::string_view com_text_view(const TextDesc& d) {
  const char* p = g_texts.get(d.text);
  return p ? std::string_view(p, d.len) : std::string_view();
}

// A holder of a descriptor can save this number and compare it later to learn whether com_fill has
// reset the table since.
uint32_t com_text_epoch() { return g_text_epoch; }

// Tests the handle before using it, for descriptors that may be older than the last com_fill.
std::string_view com_text_try_view(const TextDesc& d) {
  return g_texts.valid(d.text) ? com_text_view(d) : std::string_view();
}

void com_fill() {
  ComArea& c = *com;
  std::memset(&c, 0, sizeof c);
  g_texts.reset();
  ++g_text_epoch;

  const char* signs = std::getenv("KIVO_PD_SIGNS");
  uint8_t pos = sign_nibble(signs && signs[0] ? signs[0] : 0, 12);
  // The second character gives the negative sign. With KIVO_PD_SIGNS set to one character,
  // signs[1] is the closing zero and the default 13 applies.
  uint8_t neg = sign_nibble(signs && signs[0] ? signs[1] : 0, 13);
  c.com_pd_one[7] = pos;
  c.com_pd_minus_one[7] = neg;
  pd_cvp(c.com_pd_minus_one, 8, -1);
  pd_cvp(c.com_pd_zero, 8, 0);
  pd_cvp(c.com_pd_one, 8, 1);
  pd_cvp(c.com_pd_two, 8, 2);
  pd_cvp(c.com_pd_ten, 8, 10);
  pd_cvp(c.com_pd_day_th, 8, 8640000);

  put_bin3(c.com_bin_minus_one, -1);
  put_bin3(c.com_bin_zero, 0);
  put_bin3(c.com_bin_one, 1);
  put_bin3(c.com_bin_two, 2);
  put_bin3(c.com_bin_ten, 10);
  c.com_log_true = '1';
  c.com_log_false = '0';
  std::memset(c.com_blanks, ' ', sizeof c.com_blanks);
  // Entry i becomes 10 to the power i, since each value is stored before the multiplication.
  uint32_t p10 = 1;
  for (uint32_t& w : c.com_pow10) {
    w = p10;
    p10 *= 10;
  }
  c.com_gbl_scope = c.com_proc_scope = c.r472 = c.com_frm_scope = c.com_family_scope = 1;
  c.com_scope_lvl = 1;
  c.com_trace = 0;
  std::memset(c.com_user_id, ' ', 3);
  std::memset(c.com_db, ' ', 3);
  std::memset(c.com_ap, ' ', 3);
  std::memset(c.com_ver, ' ', 2);
  pd_cvp(c.com_pd_i32_min, 8, INT32_MIN);
  pd_cvp(c.com_pd_i32_max, 8, INT32_MAX);

  const char* ep = std::getenv("KIVO_END_PARAGRAPH");
  // Base 0 accepts decimal, octal or hex, so "0xB6" also gives 182.
  c.com_end_parag = ep ? uint8_t(std::strtol(ep, nullptr, 0)) : 182;
  c.com_hard_blank = '_';

  static const char* const words[kComWords] = {"USER:",         "APPLICATION:",    "DATABASE:", "MENU ENTRY",
                                               "DATA ENTRY",    "AUTO-READNEXT",   "EXACT KEY REQ'D",
                                               "MODE:",         "(MORE)",          "WARNING",   "ERROR",
                                               "CANCEL"};
  // Treats the fields from com_wrd_user on as kComWords adjacent rows of equal width, so their
  // order must match the word list.
  fill_words(&c.com_wrd_user, words, kComWords, nullptr);
  put_text(c.com_date_msk, 60, "0807-06-05 04:03:02.01");
  put_text(c.com_date_msk_alt, 60, "~MC 55~SL, 44:03 ~AL");
  std::memset(c.com_lang, ' ', 3);
  // cv_get_universal reads positions 0 and 1 as yes, 2 and 3 as no.
  std::memcpy(c.com_yes_no, "yYnN", 4);
  std::memcpy(c.com_cmp_ops, "EQGEGTLELTNEINEXRIRS", 20);
  std::memcpy(c.com_wrd_and, "AND", 3);
  std::memcpy(c.com_wrd_or, "OR ", 3);
  std::memcpy(c.com_wrd_dr, "DR", 2);
  std::memcpy(c.com_wrd_cr, "CR", 2);
  std::memcpy(c.com_date_parts, "CCYYMMDDhhmmssth", 16);
  std::memcpy(c.com_wrd_ddd, "DDD", 3);
  std::memcpy(c.com_ampm, "AMPM", 4);

  // Entry 0 is a heading, so days count from 1 for Monday and months from 1 for January.
  static const char* const day_abbr[8] = {"DAY", "MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN"};
  static const char* const day_nam[8] = {"WEEKDAY",  "MONDAY", "TUESDAY",  "WEDNESDAY",
                                         "THURSDAY", "FRIDAY", "SATURDAY", "SUNDAY"};
  static const char* const mon_abbr[13] = {"MMM", "JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                           "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  static const char* const mon_nam[13] = {"MONTH", "JANUARY", "FEBRUARY",  "MARCH",   "APRIL",
                                          "MAY",   "JUNE",    "JULY",      "AUGUST",  "SEPTEMBER",
                                          "OCTOBER", "NOVEMBER", "DECEMBER"};
  fill_words(c.com_day_abbr, day_abbr, 8, nullptr);
  fill_words(c.com_day_nam, day_nam, 8, c.com_day_len);
  fill_words(c.com_mon_abbr, mon_abbr, 13, nullptr);
  fill_words(c.com_mon_nam, mon_nam, 13, c.com_mon_len);
  c.com_len_more = trimmed_len(c.com_wrd_more, 30);
  c.com_len_warning = trimmed_len(c.com_wrd_warning, 30);
  c.com_len_error = trimmed_len(c.com_wrd_error, 30);
  c.com_len_cancel = trimmed_len(c.com_wrd_cancel, 30);

  // Later lines override earlier ones: digits and the hard blank first get class 2, then 3 and 4.
  // The paragraph mark comes last and wins over the others.
  for (int ch = 33; ch <= 126; ++ch) c.com_chr_class[ch] = 2;
  for (int ch = 161; ch <= 254; ++ch) c.com_chr_class[ch] = 2;
  for (int ch = '0'; ch <= '9'; ++ch) c.com_chr_class[ch] = 3;
  c.com_chr_class[' '] = 1;
  c.com_chr_class[c.com_hard_blank] = 4;
  c.com_chr_class[c.com_end_parag] = 5;
}

namespace {
HandleTable<char*> g_argv("argv");
}  // namespace

void com_set_argv(int argc, char** argv) {
  com->com_argc = uint16_t(argc);
  com->com_argv = g_argv.put(argv);
}

// Gives null for an index out of range, before com_set_argv has run, or when the handle is no
// longer valid.
const char* com_arg(int i) {
  if (i < 0 || i >= int(com->com_argc) || com->com_argv == 0 || !g_argv.valid(com->com_argv)) return nullptr;
  char** argv = g_argv.get(com->com_argv);
  return argv != nullptr ? argv[i] : nullptr;
}
