// The test seams of pbloop.cpp that executors_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "executors/executors_testseam.h"
#include "executors/internal/pbloop_state.h"

bool pb_hand_loop_for_tests(bool on) {
  using namespace pbloop_state;
  bool old = g_hand_loop;
  g_hand_loop = on;
  return old;
}

PbEpRunner pb_set_ep_runner_for_tests(PbEpRunner fn) {
  using namespace pbloop_state;
  PbEpRunner old = g_ep_runner;
  g_ep_runner = fn != nullptr ? fn : run_ep_code;
  return old;
}
