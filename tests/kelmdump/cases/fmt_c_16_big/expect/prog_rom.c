/* PROG.BIN: 13 bytes at 0200H, 7 16-bit words, big-endian */
#include <stdint.h>

#define PROG_LEN 7 /* words in PROG */
#define PROG_BASE 0x200U /* byte address of PROG[0] */

static const uint16_t PROG[7] = {
    0x3E12, 0x0000, 0x0000, 0x0000, 0x0000, 0xC334, 0x1200,
};
