// What the file and tar routines share inside the library.
#pragma once

#include <string>

class RtArgs;

// Writes an error text into entry i as a bounded string copy: the text,
// then zero bytes to the entry's size; nothing without the entry.
void rt_put_err_text(const RtArgs& a, int i, const std::string& text);

// Sets *err to the system's text of error number e; 0, the routines'
// failure.
int rt_file_fail(std::string* err, int e);
