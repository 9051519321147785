// The resets of every module's state, one line each, from the top layer
// down (scripts/layers.txt): a higher module closes and frees what it
// holds through a lower one while the lower one still knows it. A module
// whose reset is not here keeps its state across cases; add it here when
// it gets one.
#include "support/reset_list.h"

#include "compiler/compiler_testseam.h"
#include "designer/designer_testseam.h"
#include "dictionary/dictionary_testseam.h"
#include "disam/disam_testseam.h"
#include "drivers/drivers_testseam.h"
#include "editors/editors_testseam.h"
#include "filemgr/filemgr_testseam.h"
#include "formats/formats_testseam.h"
#include "foundation/foundation_testseam.h"
#include "interp/interp_testseam.h"
#include "nativefs/nativefs_testseam.h"
#include "executors/executors_testseam.h"
#include "report/report_testseam.h"
#include "rtlib/rtlib_testseam.h"
#include "screen/screen_testseam.h"
#include "session/session_testseam.h"
#include "support/report_record.h"
#include "support/screen_record.h"

void reset_every_module() {
  // services
  pmunix_reset_for_tests();
  rm_reset_for_tests();
  rmbuf_reset_for_tests();
  rmimg_reset_for_tests();
  rmwdgt_reset_for_tests();
  rtaddr_reset_for_tests();
  rtcgi_reset_for_tests();
  rtinit_reset_for_tests();
  rtbrowse_reset_for_tests();
  scan_track_reset_for_tests();
  rtsess_reset_for_tests();
  rtstream_reset_for_tests();
  rttrace_reset_for_tests();
  rtxml_reset_for_tests();
  spscan_reset_for_tests();
  // designer
  ie_reset_for_tests();
  ie_info_reset_for_tests();
  ie_gui_reset_for_tests();
  se_edit_reset_for_tests();
  se_xcopy_reset_for_tests();
  // runtime
  ap_reset_for_tests();
  fp_reset_for_tests();
  fpimg_reset_for_tests();
  fpitm_reset_for_tests();
  fptbl_reset_for_tests();
  fpwdgt_own_reset_for_tests();
  ip_reset_for_tests();
  pb_reset_for_tests();
  pbqry_reset_for_tests();
  pbsort_reset_for_tests();
  piexec_reset_for_tests();
  pishr_reset_for_tests();
  pisusp_reset_for_tests();
  plcache_reset_for_tests();
  plem_own_reset_for_tests();
  plres_reset_for_tests();
  pifile_reset_for_tests();
  qp_reset_for_tests();
  rtmacros_reset_for_tests();
  dbg_reset_for_tests();
  dbglog_reset_for_tests();
  dbgstmt_reset_for_tests();
  ii_reset_for_tests();
  ii_pif_reset_for_tests();
  ii_call_reset_for_tests();
  // compiler
  pcem_reset_for_tests();
  scmisc_reset_for_tests();
  // dictionary
  pidict_reset_for_tests();
  // formats
  emrec_reset_for_tests();
  sumtbl_reset_for_tests();
  se_spell_reset_for_tests();
  se1_reset_for_tests();
  se5_reset_for_tests();
  // screen
  wm::tm_own_reset_for_tests();
  wm::tminput_reset_for_tests();
  wm::tmkeys_reset_for_tests();
  wm::tmscript_reset_for_tests();
  tmnet_conn_reset_for_tests();
  tmnet_img_reset_for_tests();
  tmnet_log_reset_for_tests();
  tmnet_msg_reset_for_tests();
  tmnet_pipes_reset_for_tests();
  tmnet_show_reset_for_tests();
  tmnet_ssl_reset_for_tests();
  wm::status_area_reset_for_tests();
  wm::wm3_show_own_reset_for_tests();
  wm::wm2_reg_reset_for_tests();
  wm::items_reset_for_tests();
  wm::xwm_own_reset_for_tests();
  wm::wm_trace_reset_for_tests();
  wm::wm_dbg_log_reset_for_tests();
  wm::scr_reset_for_tests();
  wm_log_reset_for_tests();
  wm_script_reset_for_tests();
  // session
  la_reset_for_tests();
  ls_reset_for_tests();
  // drivers
  vrms_reset_for_tests();
  cisam_reset_for_tests();
  rsor_reset_for_tests();
  odio_reset_for_tests();
  netio_reset_for_tests();
  brf_reset_for_tests();
  bt_reset_for_tests();
  btlock_reset_for_tests();
  unixio_reset_for_tests();
  fdcache_reset_for_tests<Addr32>();
  fdcache_reset_for_tests<Addr64>();
  // filemgr
  audit_maps_reset_for_tests();
  fmproto_reset_for_tests();
  fmfi_own_reset_for_tests();
  fms_reset_for_tests();
  fmstruct_reset_for_tests();
  fmxlate_reset_for_tests();
  mmfile_own_reset_for_tests();
  ut_struct_reset_for_tests();
  // disam
  disam_reset_for_tests();
  // base
  alog_reset_for_tests();
  audit_reset_for_tests();
  call_reset_for_tests();
  cv_reset_for_tests();
  cvdat_reset_for_tests();
  ss_time_reset_for_tests();
  ss_reset_for_tests();
  uc_reset_for_tests();
  ut_crypt_reset_for_tests();
  // the pools go first; the resource groups start afresh over none
  mm_reset_for_tests();
  ut_reset_for_tests();
  os_reset_for_tests();
  // the test library's recorders and scripts
  screen_standin_reset();
  report_reset();
}
