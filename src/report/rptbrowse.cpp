// The BROWSE work file of a report (rptbrowse.h): the key copies its
// records name, and the records the BROWSE instruction writes
// (rm_put_browse, report.h).
#include "report/rptbrowse.h"

#include <algorithm>
#include <cstring>

#include "filemgr/descriptors.h"
#include "filemgr/filemgr.h"
#include "formats/formats.h"
#include "foundation/coding.h"
#include "report/report.h"

HandleTable<RptBrowseKey>& rpt_browse_keys() {
  static HandleTable<RptBrowseKey> keys("browse key");
  return keys;
}

void rm_put_browse(void* report, uint32_t, int32_t row, int32_t col, const char* ap, const char* file8,
                   const uint8_t* values, uint32_t len) {
  auto* rpt = static_cast<rpt_blk*>(report);
  if (rpt == nullptr || rpt->browse == nullptr) return;  // the report keeps no BROWSE file
  // The item's place in the report: the line the report is at on its page
  // (lines per page less the lines still free) and the item's row in it.
  const int32_t at = rpt->page_len != 0 ? int32_t(rpt->page_len) - rpt->rpt_lines_on_pg : int32_t(rpt->cur_line);
  const int32_t line = std::clamp<int32_t>(at + row, 0, UINT16_MAX);
  uint8_t rec[BROWSE_SIZE];
  std::memset(rec, 0, sizeof rec);
  put_le32(rec + BROWSE_PAGE, rpt->pg_no);
  put_le16(rec + BROWSE_LINE, uint16_t(line));
  put_le16(rec + BROWSE_COL, uint16_t(std::clamp<int32_t>(col, 0, UINT16_MAX)));
  std::memcpy(rec + BROWSE_AP, ap, 3);
  std::memcpy(rec + BROWSE_FILE, file8, 8);
  // The values, in a copy the report keeps while it lives.
  auto* key = new RptBrowseKey;
  if (values != nullptr) key->bytes.assign(values, values + len);
  rpt_browse_put(rpt->browse, rec, key);
}

int rpt_browse_put(ARB* browse, uint8_t* rec, RptBrowseKey* key) {
  put_le32(rec + BROWSE_KEY_LEN, uint32_t(key->bytes.size()));
  const uint32_t h = rpt_browse_keys().put(key);
  put_le32(rec + BROWSE_KEY, h);
  FmArbKeep keep(browse);
  browse->arb_rec = rec;
  browse->arb_rlen = browse->arb_cur_len = BROWSE_SIZE;
  browse->arb_mod = 0;
  const int ok = fm_write(browse);
  if (!ok) {
    // No record names the key copy: the clean-up would never find it.
    delete key;
    rpt_browse_keys().release(h);
  }
  return ok;
}
