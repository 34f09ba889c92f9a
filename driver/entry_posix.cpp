// The arguments of a POSIX program are bytes already.
#include "driver/entry.h"

int main(int argc, char** argv)
{
    return driver_main(argc, argv);
}
