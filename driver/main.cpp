#include "driver/driver.h"
#include "platform/platform.h"

int main(int argc, char **argv) {
    kelm::procinit();
    return kelm::run(argc, argv);
}
