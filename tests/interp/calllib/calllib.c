/* A user library the CALL tests load by name from a library directory. */
#include <stdint.h>
#include <string.h>

static char seen[256];

/* A text argument: its length times 100, plus 1 when it is "HELLO" padded. */
intptr_t cl_text(const char* s) {
  size_t n = strlen(s);
  strncpy(seen, s, sizeof seen - 1);
  return (intptr_t)(n * 100 + (strncmp(s, "HELLO", 5) == 0));
}

/* Two binary values by value. */
intptr_t cl_add(intptr_t a, intptr_t b) { return a + b; }

/* A binary value by reference: doubled in place. */
intptr_t cl_double(int32_t* p) {
  *p *= 2;
  return 1;
}

/* A file argument: its system name, kept for cl_seen. */
intptr_t cl_file(const char* name) {
  strncpy(seen, name, sizeof seen - 1);
  return 7;
}

/* What the last text or file call saw. */
const char* cl_seen(void) { return seen; }
