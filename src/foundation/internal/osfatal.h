// Whether the session is ending on a fatal path (a fatal signal, an
// internal error's end, memory exhausted). Set once before such an exit,
// so that exit handlers roll back instead of committing; defined in os.cpp.
#pragma once

void os_set_fatal_end();
bool os_fatal_end();
