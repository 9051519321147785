// The hooks the session sets in the foundation and the file manager
// (session_install).
#include "filemgr/descriptors.h"
#include "foundation/conversions.h"
#include "session/la.h"
#include "session/sesstart.h"
#include "session/sesrec.h"

void session_install() {
  // The conversion layer reads date masks from the application's and the
  // system parameters' records.
  cv_on_records({ses_dap, ses_dsysparm});
  // A fatal status is reported with its message once the message file
  // gives one.
  fm_on_status_text(la_status_text);
}
