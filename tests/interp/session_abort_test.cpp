// A whole session: kivo runs a SUBR whose SET names a field of an
// application that does not exist. The module builds (the statement
// compiles into ABORT 101910), the run ends with 300540, and the
// instruction trace (KIVO_INST_TRACE) lists the ABORT as the last
// instruction run.
#include <gtest/gtest.h>

namespace {

TEST(SessionAbort, SetOfAFieldOfAnUnknownApplicationStopsAtItsAbort) {
  GTEST_SKIP() << "waits for the session to run a SUBR process through its real invocation and for the SET "
                  "statement compiler; compile and run of such a statement in one process: "
                  "ScRef.UnknownApplicationBuildsAndStopsAtItsAbort";
}

}  // namespace
