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

// PORT file records: the 18-byte header, data records of at most 900
// characters.
inline constexpr size_t kPortHdrLen = 18;
inline constexpr size_t kPortRecMax = 900;
// The header: "1" when a structure section follows, else "0"; the file
// name; the portable record length in 6 digits; "+".
std::string mu_port_header(bool structure, const char* name8, uint32_t plen);
// Reads a header back: false with the reason in *why when it is not one
// (its length, the structure byte, the blanks, the digits, the sign).
bool mu_read_port_header(const char* rec, size_t len, bool* structure, std::string* name, uint32_t* plen,
                         std::string* why);
// The PORT records a portable record of `plen` characters takes: 900
// characters each, the last holding the rest (at least one).
size_t mu_port_pieces(size_t plen);

// A CSV value is quoted when it holds a double quote, a comma, a line feed
// or a carriage return (which a reader would take for the record's end).
bool mu_requires_csv_quoting(const char* text, size_t len);
// Appends one value to a CSV line: quoted (its double quotes doubled) when
// it needs it or when *quote_all is set; a value beginning with a blank
// sets *quote_all for the rest of the export.
void mu_csv_append(std::string* line, const std::string& value, bool* quote_all);

// A date field's storage, compiled once for a map entry from its storage
// mask, part range and element type. Keep it in place: its descriptor
// points at its own mask.
struct MuDate {
  uint8_t mask[60];
  uint8_t hi = 0, lo = 0, type = 0;
  uint16_t len = 0;  // the stored length the mask compiles to
  bool ok = false;
};
// Compiles the 60-character storage mask of a date field of element type
// `type` (DATE-AJ ... DATE-PG) and parts hi..lo; false when it does not
// compile to `nwidth` bytes.
bool mu_date_compile(const uint8_t* mask60, uint8_t hi, uint8_t lo, uint8_t type, uint16_t nwidth, MuDate* out);
// The date's part range as its universal form "CCYYMMDDhhmmssth" has it:
// (hi - lo) x 2 + 2 characters from (8 - hi) x 2. A null date is blank, a
// zero date zeros.
bool mu_date_to_port(const TmeEntry& e, const MuDate& date, const uint8_t* native, std::string* out);
// Back: "0+" at the start is the zero date, a blank text the null date,
// any other text the parts at its place. false with the reason in *why
// when the text is no date of the field (unless KIVO_PORTABLE_DATE is set:
// the field then keeps what the conversion made of it).
bool mu_date_to_native(const TmeEntry& e, const MuDate& date, const char* text, size_t len, uint8_t* native,
                       std::string* why);
