// The modification log of an input process at its end (ip_mod_end,
// procrt/fpimg.h): the least form the image loop needs until the input
// processor prints the log; there is nothing to print yet.
#include "procrt/fpimg.h"

void ip_mod_end(PCB*) {}
