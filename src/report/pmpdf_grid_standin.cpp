// Stand-in of the PDF report's diagnostic grid and ruler pages until they
// are built: the grid draws nothing.
#include "report/internal/pmpdf.h"

void draw_grid(PmPdfBlk* blk) { (void)blk; }
