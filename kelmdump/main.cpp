/*
 * Passes the command line to dumprun and returns its exit status.
 */
#include "kelmdump/kelmdump.h"

int main(int argc, char **argv) { return kelm::dumprun(argc, argv); }
