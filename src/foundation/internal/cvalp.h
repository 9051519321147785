// Alphanumeric conversion (alignment, alpha edit masks, word wrap, coded
// values) and the token lists of coded elements with their session caches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

int alp_itoe(uint8_t* cnv);
// alp_itoe's general layout, which every field takes: alp_itoe shows the
// plain field (one row, no mask, no token list, blank fill, not wrapped or
// justified) the same way without it.
int alp_itoe_general(uint8_t* cnv);
int alp_etoi(uint8_t* cnv);

// Lays src over dst (which must be blank) with the alignment bits and the
// fill character.
void align_txt(uint8_t* dst, size_t dlen, const uint8_t* src, size_t slen, uint8_t bits, uint8_t fill);
// Merges src into the 60-character alpha mask; writes the mask's length
// without trailing blanks, returned.
size_t apply_msk(uint8_t* dst, const uint8_t* src, size_t slen, const uint8_t* mask, uint8_t bits, uint8_t fill);

// --- token lists --------------------------------------------------------

// Token cache record (40 bytes), as cv_get_token and cv_get_token_list
// return it.
inline constexpr size_t kTokRecLen = 40;
namespace tok_off {
inline constexpr size_t group = 0;  // u16
inline constexpr size_t value = 4;  // u32 (the blank token is -1)
inline constexpr size_t text = 8;   // 30 characters, blank padded
}  // namespace tok_off
inline constexpr size_t kTokTextLen = 30;

// Token group record (48 bytes), as get_token_group_by_id returns it.
inline constexpr size_t kTokGroupLen = 48;
namespace tokgrp_off {
inline constexpr size_t ap = 0;         // 3 characters
inline constexpr size_t ver = 3;        // 2 characters
inline constexpr size_t kind = 5;       // u8: 1 element, 0 domain
inline constexpr size_t name = 6;       // 22 characters
inline constexpr size_t group = 28;     // u16
inline constexpr size_t el_stamp = 32;  // 8 bytes: day, hundredths
inline constexpr size_t dm_stamp = 40;  // 8 bytes
}  // namespace tokgrp_off

// One token of a dictionary list.
struct CvTokenItem {
  uint32_t value;
  uint8_t text[30];
};

// The one way to the dictionary: reads the TOKEN records of one list (kind
// and name) of an application in key order, and the two identity stamps of
// its ELEMENT or DOMAIN record (16 bytes: element stamp, domain stamp; left
// zero when there is none). 1, or 0 when the dictionary cannot be read.
using CvTokenSource = int (*)(const uint8_t* ap3, const uint8_t* ver2, uint8_t kind, const uint8_t* name22,
                              std::vector<CvTokenItem>* tokens, uint8_t* stamps16);
// Installs the source (null: the default, which has no tokens); returns the
// previous one.
CvTokenSource cv_set_token_source(CvTokenSource source);

// The kind under which an element's coded values are listed (under the
// element's coded-value source name): every reader of a coded field asks
// for it, conversion blocks and instructions alike, so a list shows the
// same texts on every path.
inline constexpr uint8_t kTokKindCoded = 0;

// The token group id of a list, loading it once per session. Application
// "-" stands for "0LA"; a system application reads version "00".
uint16_t cv_load_token(const char* ap3, const char* ver2, uint8_t kind, const uint8_t* name22);
// 1 when a compiled conversion block of coded values still names its
// token list as one to be loaded (group word 1).
bool cv_group_pending(const uint8_t* cnv);
// Loads that list for version ver2 into the block's group word; nothing
// for a block whose list is loaded or that has none.
void cv_load_group(uint8_t* cnv, const char* ver2);
// Look-up by text (text given, len its length; exact 0 accepts the first
// token the text abbreviates) or by value (text null, value in len_or_value).
// The shared record (overwritten by the next call), or null.
const uint8_t* cv_get_token(uint16_t group, const uint8_t* text, int32_t len_or_value, int exact);
// Copies up to maximum tokens (0: all) from start_value on into array (40
// bytes each) when given; the number of tokens. Texts are not translated
// until field translation is available.
int cv_get_token_list(uint16_t group, uint32_t start_value, int maximum, uint8_t* array, const uint8_t* xlate_table);
// The 8-character name of an identity stamp {u32 day, u32 hundredths}
// (the dictionary's pl_gen_nam names through it).
void cv_stamp_name(const uint8_t* stamp8, uint8_t* name8);
// The list's source names (8 characters each, from the identity stamps),
// application id and version; 1, or 0 for an unknown group.
int cv_get_token_info(uint16_t group, uint8_t* elem_name8, uint8_t* dom_name8, uint8_t* ap3, uint8_t* ver2);
// The group record, or null.
const uint8_t* get_token_group_by_id(uint16_t group);
// Forgets the dictionary application; the caches stay.
void cv_close_token();
// Makes the next cv_load_token of every list of the application and
// version read it anew (its dictionary records were rewritten); group ids
// handed out before keep their tokens.
void cv_token_forget(const char* ap3, const char* ver2);
// Empties the caches (session start and tests).
void cv_token_reset();
// Times the source was asked for a list (tests).
int cv_token_loads();
