// The portable text of one field of a record, both ways, in the two forms
// an export writes: fixed columns (the PORT file) and CSV.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One entry of a translation map (12 bytes as stored).
struct TmeEntry {
  uint16_t noff = 0;    // native offset of the field in its record
  uint16_t col = 0;     // portable column
  uint16_t nwidth = 0;  // native width
  uint16_t pwidth = 0;  // portable width
  uint8_t kind = 0;     // field kind (MU_K_*), 0 ends a map
  uint8_t p1 = 0;       // integer digits, high date part, or 1: text with paragraph marks
  uint8_t p2 = 0;       // decimals, low date part
  uint8_t flag = 0;     // a binary element with a token width
};
inline constexpr size_t kTmeSize = 12;
void tme_put(const TmeEntry& e, uint8_t* out12);
TmeEntry tme_get(const uint8_t* in12);

// Field kinds.
enum : uint8_t {
  MU_K_VERB = 1,
  MU_K_TEXT = 2,
  MU_K_SIGNED = 3,
  MU_K_UNSIGNED = 4,
  MU_K_LOGIC = 5,
  MU_K_PACKED = 6,
  MU_K_OCCURS = 7,
  MU_K_VPACKED = 8,
  MU_K_DATE_AJ = 9,  // 9 to 14: DATE-AJ, DATE-AG, DATE-BJ, DATE-BG, DATE-PJ, DATE-PG
  MU_K_DATE_PG = 14,
  MU_K_TEXT2 = 15,
  MU_K_BASE64 = 16,
};

enum class MuForm { fixed, csv };

// The portable width of a field of `kind` (a map entry whose width is not
// given): 0 for a kind that has none. A variable packed field keeps its
// point, both scale digits and its sign: digits + decimals + 4.
uint16_t mu_port_width(uint8_t kind, uint16_t nwidth, uint8_t p1, uint8_t p2);

// Appends the portable text of the field at `native` (the record's bytes
// at the entry's native offset): exactly pwidth characters in the fixed
// form; in the CSV form the text before trailing blanks are dropped.
// Dates are not handled here (mu_date_*). false for a kind it does not
// convert.
bool mu_fld_to_port(const TmeEntry& e, const uint8_t* native, MuForm form, std::string* out);

// Stores the portable text `text` (len characters: pwidth in the fixed
// form, the field's value in CSV) into the native field. false with the
// reason in *why when the text cannot be the field's (digits that do not
// fit, a character that is not a digit where one belongs, Base64 that is
// not or does not fit, a verb the verb table does not have).
bool mu_fld_to_native(const TmeEntry& e, const char* text, size_t len, MuForm form, uint8_t* native,
                      std::string* why);
