// Message files and message display.
#pragma once

int la_init();
int la_slct();

// Keeps "*" and the text as the text of message 200650 (FI_SYS_ERR) and
// appends the text to the file KIVO_SYS_ERR_LOG; reports nothing itself.
void la_sys_err(const char* text);
// The text kept by the last la_sys_err ("" before any).
const char* la_sys_err_text();
