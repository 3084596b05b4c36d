#include "kelmdump/kelmdump.h"

int main(int argc, char **argv) { return dumprun(argc, argv); }
