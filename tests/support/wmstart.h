// The window manager started in a test's own process as a session starts
// it: the scripted front end (answered by the replies queued through
// screen_standin_push_reply, then the reply script), its virtual screen
// of 24 x 80, and the "DATA ENTRY" keymap handed over, so that a show in
// the test finds its front end and keymap.
//
// The scripted front end serves a session without a client connection:
// the start clears com_conn. A fault before the first show then prints its
// console line and goes on (standard input holds no answer); after a show
// the session is ready (os_ready) and a fault goes to the fault display
// (os_on_fault_show).
#pragma once

// Starts the front end and hands over the keymap; false when the front end
// did not start. The caller's model and memory files stay.
bool start_window_manager();
// Ends the window manager's model while its memory files still stand,
// leaves the ready state a show set and forgets the front end's screen.
void end_window_manager();
