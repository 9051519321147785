// The least form of db_err (dictionary.h), until the dictionary compiler's
// message routines replace this file: one message for a file named by its
// PATH, counted in its MESSAGE1 header and recorded in MESSAGE2.
//
// MESSAGE1 (36 bytes): application 3, version 2, file name 8, database 3,
// u32 count at 16, u32 highest severity at 20, 12 bytes unused.
// MESSAGE2 (556 bytes): application 3, version 2, file name 8, 3 blanks,
// u32 sequence at 16 (the count after this message), database 3 at 20,
// 23 to 47 as the buffer holds them (blanks), u32 message number at 48
// (0 here), u16 severity at 52, u16 text length at 54, text 500 at 56.
#include <cstring>

#include "dictionary/dictionary.h"
#include "filemgr/checkstat.h"
#include "filemgr/fmfi.h"
#include "filemgr/fmrec.h"
#include "foundation/coding.h"
#include "foundation/fmstatus.h"
#include "foundation/ssunix.h"
#include "foundation/ut.h"
#include "session/la.h"

namespace {
constexpr size_t kMsg1Size = 36;
constexpr size_t kMsg2Size = 556;
constexpr size_t kMsg2Text = 500;
}  // namespace

void db_msg_key(const uint8_t* path, uint8_t* key13) {
  const bool design = std::memcmp(path + PATH_AP, "0AD", 3) == 0;
  std::memcpy(key13, path + (design ? PATH_SRC_AP : PATH_AP), 3);
  std::memcpy(key13 + 3, path + (design ? PATH_SRC_VER : PATH_VER), 2);
  std::memcpy(key13 + 5, path + PATH_FILE, 8);
}

void db_err(uint32_t msg, const uint8_t* path, ARB* msg1, ARB* msg2) {
  if (msg1 == nullptr || msg2 == nullptr) return;
  uint8_t head[kMsg1Size];
  std::memset(head, ' ', sizeof head);
  db_msg_key(path, head);
  msg1->arb_rec = head;
  msg1->arb_rlen = msg1->arb_cur_len = uint16_t(sizeof head);
  msg1->arb_key_no = 0;
  msg1->arb_mod = ARB_EXACT | ARB_HOLD;
  if (!fm_read(msg1)) checkstat(msg1->arb_stat, "Bad first level message read ", "DB", __LINE__);
  const uint32_t count = get_le32(head + 16) + 1;
  put_le32(head + 16, count);

  uint8_t rec[kMsg2Size];
  std::memset(rec, ' ', sizeof rec);
  std::memcpy(rec, head, 13);
  put_le32(rec + 16, count);
  std::memcpy(rec + 20, path + PATH_DB, 3);
  put_le32(rec + 48, 0);
  char text[kMsg2Text];
  UtBuf out{uint16_t(sizeof text), text};
  uint16_t severity = 0;
  const size_t len = std::min(la_xlate(msg, &out, &severity), kMsg2Text);
  put_le16(rec + 52, severity);
  put_le16(rec + 54, uint16_t(len));
  std::memcpy(rec + 56, text, len);
  if (severity > get_le32(head + 20)) put_le32(head + 20, severity);

  msg1->arb_rec = head;
  msg1->arb_mod = 0;
  if (!fm_rewrite(msg1)) checkstat(msg1->arb_stat, "Bad db_msg1 write ", "DB", __LINE__);
  msg2->arb_rec = rec;
  msg2->arb_rlen = msg2->arb_cur_len = uint16_t(sizeof rec);
  msg2->arb_mod = 0;
  if (!fm_write(msg2)) checkstat(msg2->arb_stat, "bad db_msg2 file write", "DB", __LINE__);
}
