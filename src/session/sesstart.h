// The command line and the start of the session: the options of the
// command line, and the start of the operating-system layer with the
// monitor and the file manager.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

int os_init(int argc, char** argv);

// What the command line asks for before any session starts: a session
// (or a tool), the usage text, or nothing at all because an option is not
// known or its value cannot serve (*why then says which, in words).
enum OsCmdCheck { OS_CMD_RUN = 0, OS_CMD_HELP = 1, OS_CMD_BAD = 2 };
OsCmdCheck os_check_cmd(int argc, char** argv, std::string* why);
// Prints the usage text: every option and the exit statuses.
void os_usage(std::FILE* out);

int os_init2();

// Sets every hook the session serves for the layers below it: the
// conversion layer's records (cv_on_records) and the text of a fatal
// status (fm_on_status_text).
void session_install();
// Reads the options: fills the start invocation, the database and the mode;
// returns 1 when a start process or background session was named. argc
// becomes 1 plus the plain arguments; the vector is not changed.
int os_parse_cmd(int* argc, char*** argv, uint8_t* invoc, uint8_t* db, uint8_t* mode);

// Moves *text just past the first `ch`, or to the end of the text.
void ss_find_delim(const char** text, char ch);
// Copies a command-line value into a fixed-width field: quotes dropped, "_"
// to blank, upper case, blank-filled.
void ss_stuff_arg(uint8_t* field, const char* text, size_t width);
void ss_parse_keymap(const char* text);

// The connection to a front end that the options -f, -fp and -x open,
// made by the terminal manager, which sets it at start-up
// (screen_install). Unset, those options open no connection.
struct OsClient {
  const char* (*start_pipes)(uint32_t* conn, const char* root);
  void (*set_role)(int role);
  const char* (*start_ssl)(uint32_t* conn, int fd, int ssl_type, const char* host);
  const char* (*conn_to_host)(uint32_t* conn, const char* host, uint16_t port, int ssl_type);
};
void os_on_client(const OsClient& client);
