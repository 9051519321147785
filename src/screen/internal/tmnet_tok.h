// Widget tokens: a widget definition (screen/internal/wdgtdef.h) as the one text of
// properties the graphical client draws it from, "@" + name + "=" + value
// per property, no separators; and the decoder that splits such a text
// into its name and value pairs. The image references the tokens carry
// name their resource by an id of the session's resource table, which the
// client's resource requests resolve; never by a handle or an address.
//
// What holds:
// - A token text never holds an "@" but at the start of a token: every
//   text value has its "@" replaced by "_", a reference text its "=", ","
//   and "@" too, so every token decodes to itself.
// - Texts are built in kTokCap bytes with their zero byte; a token or a
//   reference that would not fit is left out whole, never cut.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kTokCap = 2048;

// Kinds of the element a text is made for.
enum TokKind : int {
  kTokWidget = 1,     // a widget of the screen's widget list
  kTokMenuEntry = 2,  // an entry of an automatic menu
  kTokMenuTitle = 3,  // the title of an automatic menu
  kTokBox = 4,        // a box
  kTokField = 5,      // a field
};

// ---------------------------------------------------------------- resources

// A resource slot's reference: the handle, the number (0: none) and the
// type of the reference.
struct TmnetResRef {
  uint32_t handle = 0;
  uint16_t number = 0;
  uint8_t type = 0;
  bool operator==(const TmnetResRef&) const = default;
};

// What the references need of a resource.
struct TmnetResInfo {
  char ap[3] = {' ', ' ', ' '};  // application id
  char ver[2] = {' ', ' '};      // version
  uint8_t kind = 0;              // image kind (0: named by the field's value)
  int32_t no1 = 0, no2 = 0;      // the two numbers of a kind-0 resource
  char name1[8] = {}, name2[8] = {};  // names made from the two stamps
};

// The window manager's resource look-ups, as a table of calls.
struct TmnetResFns {
  // A client resource whose kind word is 0 takes the field's text as its
  // value: 1 when it was one (and now holds the text), else 0.
  int (*take_field_text)(const TmnetResRef& ref, const char* text, size_t len);
  // 1 with `out` filled when the resource has information and data.
  int (*info)(const TmnetResRef& ref, TmnetResInfo* out);
};

// The session's table of the resources named to the client: the id of a
// reference (the same id for the same reference all session long), 0 when
// the table is full; the reference an id names, or false.
uint32_t tmnet_res_id(const TmnetResRef& ref);
bool tmnet_res_lookup(uint32_t id, TmnetResRef* out);
inline constexpr size_t kTmnetResIds = 65536;
void tmnet_res_reset();

// ---------------------------------------------------------------- designer

// The designer information block (ie_info_blk, 96 bytes, zeroed by the
// requester) the image editor answers: the handle kind and the handle
// request 1 answers and every other request passes back, the request
// code, and the answers' fields. Texts are zero-ended.
inline constexpr size_t kIeInfoSize = 96;
namespace ie_info {
inline constexpr int kind = 0;     // u32 1 image editor, 2 statement editor, 0 none
inline constexpr int handle = 4;   // u32 the editor's handle
inline constexpr int code = 8;     // u32 request code
inline constexpr int owner = 12;   // u32 owner type (request 12)
inline constexpr int row = 16;     // u32 row (request 2, in and out)
inline constexpr int col = 20;     // u32 column (request 2, in and out)
inline constexpr int rows = 24;    // u32 display rows (request 2)
inline constexpr int cols = 28;    // u32 display columns (request 2)
inline constexpr int stream = 32;  // u32 the list's open file (requests 3 to 5; 0 none)
inline constexpr int ap = 36;      // 3 characters and a zero byte
inline constexpr int name = 40;    // 22 characters and a zero byte (file or field name)
inline constexpr int desc = 63;    // 30 characters and a zero byte (request 13: its text)
inline constexpr int type = 94;    // u8 type byte (requests 4, 5 and 12)
}  // namespace ie_info
static_assert(ie_info::type + 2 == kIeInfoSize);
inline constexpr uint32_t kIeEditor = 1, kIeItemAt = 2, kIeNextApp = 3, kIeNextFile = 4, kIeNextField = 5,
                          kIeFrame = 12, kIeForm = 13;
// The image editor's answer to a request: 1 when answered.
using TmnetIeInfoFn = int (*)(uint8_t* block);

// ---------------------------------------------------------------- tokens

// What the tokens depend on besides the widget.
struct TokEnv {
  int32_t scr_rows = 0;                  // com_scr_rows: locations beyond it are not sent
  bool alpha_colours = false;            // the client takes eight-digit colours (0x4000000)
  const TmnetResFns* res = nullptr;      // null: no image references
  TmnetIeInfoFn ie_info = nullptr;       // null: no image editor
};

// Appends the tokens of `widget` for `kind` to the zero-ended text `out`
// (kTokCap bytes). `text` and `text_len` are a field's value (kind 5), used
// by the image references; `location` a (row, column) pair, null for the
// widget's own.
void tokenize_widget(char* out, const uint8_t* widget, int kind, const char* text, size_t text_len,
                     const int32_t* location, const TokEnv& env);

// ---------------------------------------------------------------- decoder

// A cursor over a text of tokens, changed in place.
struct TmnetPropCursor {
  char* cursor = nullptr;  // where decoding goes on
  char* name = nullptr;    // the property found
  char* value = nullptr;
};
// Splits off the next property: 1, or 0 at the end (a name without "="
// leaves the value null).
int tmnet_com_decode_next_property(TmnetPropCursor* ctx);
