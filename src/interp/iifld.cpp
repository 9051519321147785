// The field instructions: their registration in the handler table (the
// handlers live in iifield.cpp).
#include "interp/ii.h"

void ii_fld_init() {
  ii_field_reg();
  ii_field_list_reg();
}
