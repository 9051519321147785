// The report viewer: a report printed to the screen is shown by the system
// process "PRINT ON SCREEN" of "0LA" before it is handed on for printing.
#pragma once

#include <cstdint>

struct PCB;

// What of a process's print settings the viewer reads and leaves: the
// print-on-screen setting, the format (10 characters) and the predefined
// print field, which the viewer may turn to '0'.
struct RptViewSettings {
  uint8_t on_screen;
  const uint8_t* format;
  uint8_t* print;
};

// Shows the finished report of `pcb` (the process that owns it) when its
// settings ask for the screen, the format is not "PDF..." and the session
// has a screen: "PRINT ON SCREEN", version "00", runs as an INPUT process
// invoked by `pcb` as a subprocess with its window surfaces, origin 'k'.
// The viewer's 4 (cancel: the print field becomes '0') or 37 is the
// result; otherwise, and when nothing is shown, 1.
uint32_t rpt_view(PCB* pcb, const RptViewSettings& settings);

// Runs the INPUT process `name` of "0LA" version "00" as a subprocess of
// `pcb` with its window surfaces, origin 'k': the invocation's result.
uint32_t rpt_run_dialog(PCB* pcb, const char* name);
