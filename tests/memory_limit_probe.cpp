// Run under a memory limit of the KiB given (`ulimit -v` or `-d`): exits 0 if the limit
// holds for this program as given, 1 if not (as under qemu-user), so that an end-to-end test
// under that limit can skip where it cannot hold.
#include "tests/memory_limit_probe.h"

#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    return LimitHoldsHere(std::stoull(argv[1]) << 10) ? 0 : 1;
}
