// kivo: one executable per user session.
#include "program/bi.h"

int main(int argc, char** argv) { return bi_main(argc, argv); }
