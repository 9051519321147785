// Unix services of the session: signals, time, paths and terminal id.
#pragma once

#include <cstdint>

#include "foundation/com.h"

int ss_unix_init();
// Writes the 8-byte time value of now.
void ss_time(uint8_t* out);
// Finds the auxiliary and data directories from the program name: the data
// directory is ZIVUVARO, else "data" beside the executable. 1 on success.
int ss_zuv_path(const char* argv0, TextDesc* aux, TextDesc* data, TextDesc* third);
void ss_trm_id(TextDesc* out);
int ss_init2();
