// kivo: one executable per user session.
#include "foundation/bi.h"

int main(int argc, char** argv) { return bi_main(argc, argv); }
