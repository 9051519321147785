// Master widget defaults and merging (mwdgt.h).
#include "formats/internal/mwdgt.h"

#include <cstring>
#include <initializer_list>

#include "formats/internal/emfmt.h"
#include "foundation/coding.h"

namespace {

// A run of default bytes: [from, to] set to value.
struct Fill {
  int from;
  int to;
  uint8_t value;
};
constexpr uint8_t kB = ' ';
// Both ends of a range are inclusive, so {102, 102, 1} sets one byte. A byte in no range keeps the
// zero that pi_init_mwdgt lays down first.
constexpr Fill kDefaults[] = {
    {72, 101, kB},   {102, 102, 1},   {103, 135, kB},  {136, 136, 255}, {137, 454, kB},  {484, 485, kB},
    {486, 487, 255}, {488, 495, 255}, {496, 498, kB},  {503, 514, kB},  {516, 525, kB},  {527, 527, kB},
    {532, 535, kB},  {541, 543, kB},  {545, 582, kB},  {584, 595, 255}, {596, 596, kB},  {599, 608, kB},
    {610, 610, 255}, {616, 618, kB},  {619, 619, 255}, {629, 695, kB},  {728, 768, kB},  {769, 771, 255},
};

// Built on the first call and shared by later ones. Merging compares against this copy to tell a
// set field from an unset one, so it must not be written to.
const uint8_t* defaults() {
  static uint8_t d[kMwdgtSize];
  static bool made = false;
  if (!made) {
    pi_init_mwdgt(d);
    made = true;
  }
  return d;
}

// Copies one field of the overlay that differs from its default.
void apply_override(uint8_t* target, const uint8_t* overlay, const uint8_t* dflt, int at, int len) {
  // A field the overlay holds at its default counts as not given and the target keeps its own
  // value, so an overlay cannot put a field back to its default.
  if (std::memcmp(overlay + at, dflt + at, size_t(len)) != 0) std::memcpy(target + at, overlay + at, size_t(len));
}

// The fields overlaid byte by byte: [from, to].
constexpr Fill kByteRuns[] = {{483, 487, 0}, {496, 544, 0}, {549, 549, 0}, {580, 585, 0}, {596, 611, 0}, {616, 618, 0}};
// The fields overlaid whole: offset and width.
struct Field {
  int at;
  int len;
};
// Numbers must be copied whole. With the default FF FF at 488, an overlay of 255 (FF 00) over a
// target of 5 (05 00) would, byte by byte, copy just the 00 and leave 5.
constexpr Field kFields[] = {
    {mwdgt::border, 1}, {mwdgt::text, kMwdgtText}, {mwdgt::b393, 2}, {mwdgt::label, 60}, {488, 2}, {490, 2},
    {492, 2},          {494, 2},                   {545, 4},        {550, 30},          {586, 2}, {588, 4},
    {592, 4},          {612, 4},
};

// A pair of words with its 3-byte tag, taken from the overlay when the
// overlay's is set and the target's unset or smaller.
void merge_pair(uint8_t* target, const uint8_t* overlay, const uint8_t* dflt, int at, int tag) {
  int32_t o1 = int32_t(get_le32(overlay + at));
  // The first word alone decides whether the overlay's pair is set; a change in the second word
  // only is ignored.
  if (o1 == int32_t(get_le32(dflt + at))) return;
  int32_t o2 = int32_t(get_le32(overlay + at + 4));
  int32_t t1 = int32_t(get_le32(target + at));
  int32_t t2 = int32_t(get_le32(target + at + 4));
  bool unset = t1 == int32_t(get_le32(dflt + at));
  // Pairs compare as signed numbers, first word first: over a target of (5, 9) an overlay of (5,
  // 12) is taken, one of (4, 99) is not.
  if (!unset && !(t1 < o1) && !(t1 == o1 && t2 < o2)) return;
  std::memcpy(target + at, overlay + at, 8);
  std::memcpy(target + tag, overlay + tag, 3);
}

}  // namespace

void pi_init_color(uint8_t* colour) { std::memset(colour, 0, 4); }

void pi_init_mwdgt(uint8_t* m) {
  std::memset(m, 0, kMwdgtSize);
  for (const Fill& f : kDefaults) std::memset(m + f.from, f.value, size_t(f.to - f.from + 1));
  for (int at : {mwdgt::row, mwdgt::col, mwdgt::rows, mwdgt::cols}) put_le32(m + at, kWdgtUnset);
  for (int i = 0; i < 7; ++i) pi_init_color(m + mwdgt::colours + 4 * i);
}

void pi_merge_mwdgt(uint8_t* target, const uint8_t* overlay) {
  const uint8_t* d = defaults();
  for (const Field& f : kFields) apply_override(target, overlay, d, f.at, f.len);
  // Each colour is judged by itself, so an overlay can change one and leave the other six.
  for (int i = 0; i < 7; ++i) apply_override(target, overlay, d, mwdgt::colours + 4 * i, 4);
  for (const Fill& r : kByteRuns)
    for (int at = r.from; at <= r.to; ++at) apply_override(target, overlay, d, at, 1);
  merge_pair(target, overlay, d, 712, 728);
  merge_pair(target, overlay, d, 720, 731);
}

void pi_fill_wdgt_from_mwdgt(uint8_t* w, const uint8_t* m) {
  put_le16(w + WDGT_IMG_SEQ, 0);
  const int words[] = {mwdgt::row, mwdgt::col, mwdgt::rows, mwdgt::cols};
  // The four words are gathered from their own offsets in the master and stored side by side from
  // WDGT_POS.
  for (int i = 0; i < 4; ++i) put_le32(w + WDGT_POS + 4 * i, get_le32(m + words[i]));
  std::memcpy(w + WDGT_ATTR, m + mwdgt::border, kMwdgtAttr);
  // Takes the master's whole tail, so the widget record needs that much room after WDGT_DRAG.
  std::memcpy(w + WDGT_DRAG, m + mwdgt::drag_ap, kMwdgtSize - mwdgt::drag_ap);
  put_le32(w + WDGT_KIND, get_le32(m + mwdgt::kind));
}
