// Child invocation and option acceptance: runs a frame's automatic
// children and an image's option children (CCHLD records) with their event
// points 61 and 62, turns a child's result into its parent's behaviour, and
// decides which option codes the image loop accepts.
#pragma once

#include <cstdint>

struct PCB;

// 1 when the child ran or was vetoed, 0 when an option child is not allowed
// or the input process refused it. *invoked (when not null) is set when the
// child was invoked. May end the parent through the scope stack.
int invoc_chld(PCB* pcb, const uint8_t* chld, int* invoked);
// Runs the current frame's automatic children: 22 forwards, 5 back before
// the first, or the PCB's result word when an invocation returned 0.
uint32_t invoc_auto_chld(PCB* pcb);
// The image's option child for an option code, or null.
const uint8_t* get_opt_cchld(PCB* pcb, const uint8_t* cimg, uint16_t option);
int is_opt_chld_allowed(PCB* pcb, uint16_t option);
// 1 after handling a child that ended with INVOC_FATAL.
int was_chld_corrupt(uint8_t* invoc, PCB* pcb);
// 1 when OPTION is accepted on this screen.
int verify_opt(PCB* pcb, uint32_t* region);
// 1 when the mode option 265 to 268 is allowed.
int is_mode_opt_allowed(PCB* pcb, uint16_t option);
