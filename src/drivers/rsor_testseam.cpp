// The test seam of rsor.cpp that drivers_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "drivers/drivers_testseam.h"
#include "drivers/internal/rsor_state.h"

#include <cstdlib>

#include "foundation/services.h"

void rsor_reset_for_tests() {
  using namespace rsor;
  for (RsConnect* c : rsor_st.generic) {
    delete c->oci;
    delete c;
  }
  if (rsor_st.svc_hdl != nullptr && rsor_st.bound) rsor_st.oci.OCIHandleFree(rsor_st.svc_hdl, OCI_HTYPE_SVCCTX);
  for (OrConnect* c = rsor_st.connect_list; c != nullptr;) {
    OrConnect* next = c->next;
    if (c->stmt != nullptr && rsor_st.bound) rsor_st.oci.OCIHandleFree(c->stmt, OCI_HTYPE_STMT);
    delete c;
    c = next;
  }
  for (OrSrvr* s = rsor_st.srvr_list; s != nullptr;) {
    OrSrvr* next = s->next;
    delete s;
    s = next;
  }
  if (rsor_st.err_hdl != nullptr && rsor_st.bound) rsor_st.oci.OCIHandleFree(rsor_st.err_hdl, OCI_HTYPE_ERROR);
  if (rsor_st.env_hdl != nullptr && rsor_st.bound) rsor_st.oci.OCIHandleFree(rsor_st.env_hdl, OCI_HTYPE_ENV);
  rsor_st = RsorState{};
  std::free(or_mod.cmd_buf);
  // The SQL log may be the ODBC build's channel too: that build closes it.
  if (or_mod.log != nullptr && or_mod.log != od_mod.log) alog_close(or_mod.log);
  or_mod = SbModule{};
}
