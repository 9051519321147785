// The command line of the session: start-up keeps it once (com_argc and
// the handle com_argv of the common area name it), and the runtime
// subroutines read its arguments.
#pragma once

// Keeps argc and argv (which outlive the session) for com_arg.
void com_set_argv(int argc, char** argv);
// Argument i (0: the program); null past the last or before start-up.
const char* com_arg(int i);
