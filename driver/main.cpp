#include "driver/driver.h"
#include "platform/platform.h"

int main(int argc, char **argv) {
    procinit();
    return run(argc, argv);
}
