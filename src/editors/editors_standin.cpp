// Stand-in for the image editor and for the statement editor's token
// conversion: no image editor answers, and statements keep their coded
// operands as stored.
#include "editors/editors.h"

#include <cstring>

#include "formats/se_parse.h"
#include "foundation/coding.h"

int ie_get_info(uint8_t*) { return 0; }
int ie_gui_edit(uint8_t*) { return 0; }
int ie_get_res_info(const TmnetResRef&, uint8_t*) { return 0; }
int ie_get_res(const TmnetResRef&, uint8_t*, uint32_t) { return 0; }

int cnv_token(uint8_t*, uint32_t, int, int) { return 1; }

void prep_mwdgt_key(uint8_t* mwdgt, const uint8_t* owner, const uint32_t* row, const uint32_t* col, const char* ap) {
  std::memset(mwdgt, 0, kMwdgtKeySize);
  put_le32(mwdgt, 6);
  std::memcpy(mwdgt + 4, owner, 38);
  std::memset(mwdgt + 42, ' ', 2);
  put_le32(mwdgt + 48, row != nullptr ? *row : 32767);
  put_le32(mwdgt + 52, col != nullptr ? *col : 32767);
  if (ap != nullptr) std::memcpy(mwdgt + 57, ap, 3);
  else std::memset(mwdgt + 57, ' ', 3);
}
