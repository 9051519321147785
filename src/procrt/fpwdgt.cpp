// The frame widgets of an image (procrt/fp.h): filling the process's
// "--- WIDGET" records before an image is first shown and using them when
// it is shown. Images are shown without widgets until the widget fillers
// exist.
#include "procrt/fp.h"

void fp_fill_rwdgt(PCB*, const uint8_t*) {}
void fp_use_rwdgt(PCB*, const uint8_t*) {}
