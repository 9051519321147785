// The hooks the dictionary's readers set in the layers below them
// (dictionary_install).
#include "dictionary/internal/dbrest.h"
#include "dictionary/dictionary.h"
#include "drivers/drivers.h"
#include "dictionary/internal/pidict.h"
#include "filemgr/filemgr.h"
#include "filemgr/structure.h"
#include "foundation/services.h"
#include "foundation/system.h"
#include "session/sesrec.h"

void dictionary_install() {
  // The messages and the session's audit read the application's and the
  // administration's records.
  ses_on_records({pi_get_dap, pi_get_dsysparm, pi_get_dlogprof});
  audit_on_log_events(pi_get_dlogevents);
  // A file's audit stream reads its logging profile.
  fm_on_log_profile(pi_get_dlogprof);
  // A path template names a database's version.
  ss_on_database(pi_get_ddb);
  // The SQL drivers' logins of an FMS group and a restructured file's
  // former identity.
  od_on_dictionary({pi_get_dident, db_get_original});
  // A restructure compares the dictionary's definition with the stored one.
  fm_on_native_fdb([](FDB* fdb, const uint8_t* path, int mode) {
    return mu_bld_native_fdb(fdb, path, mode, nullptr, nullptr);
  });
}
