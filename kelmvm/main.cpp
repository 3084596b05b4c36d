/*
 * Hands the command line to vmmain and returns its exit status.
 */
#include "kelmvm/machine.h"

int main(int argc, char **argv) { return kelm::vmmain(argc, argv); }
