// The kept text of the last internal system error, and its log file.
//
// Every layer reports a system error's text here (the file manager, the
// drivers, the Unix services); the message layer shows it as the text of
// the system-error message (msgno.h). Base layer: it names nothing above.
#pragma once

// Keeps "*" + text as the text of message kMsgSysErr (the status
// FI_SYS_ERR); a null text keeps "*System Error <number> Reported". The
// text also goes to the file KIVO_SYS_ERR_LOG. Reports nothing itself.
void la_sys_err(const char* text, int number = 0);
// The text kept by the last la_sys_err ("" before any).
const char* la_sys_err_text();
// Opens the file KIVO_SYS_ERR_LOG, once (the message layer's start).
void la_sys_err_open_log();
// Forgets the text and closes the log, for tests.
void la_sys_err_reset();
