#include "kelmvm/machine.h"

int main(int argc, char **argv) { return vmmain(argc, argv); }
