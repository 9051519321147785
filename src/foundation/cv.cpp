// Conversion layer. Minimal form: nothing to start yet.
#include "foundation/cv.h"

int cv_init() { return 1; }
