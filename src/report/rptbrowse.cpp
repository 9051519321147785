// The key data of BROWSE records (rptbrowse.h).
#include "report/rptbrowse.h"

HandleTable<RptBrowseKey>& rpt_browse_keys() {
  static HandleTable<RptBrowseKey> keys("browse key");
  return keys;
}
