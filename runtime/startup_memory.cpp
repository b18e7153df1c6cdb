#include "runtime/startup_memory.h"

#include <sys/resource.h>

namespace {

constexpr rlim_t MiB = rlim_t{1} << 20;

// Room to start the window, with some to spare for the Lua heap and for the toolkit's
// threads: the start-up under X maps about 110 MiB and uses about 20 MiB of data.
constexpr rlim_t leastAddressSpace = 256 * MiB;
constexpr rlim_t leastData = 128 * MiB;

std::string TooLow(int resource, rlim_t least, const char* what)
{
    rlimit limit = {};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur >= least)
        return {};
    return "cannot start with " + std::to_string(limit.rlim_cur / MiB) + " MiB of " + what +
           " (ulimit), it needs " + std::to_string(least / MiB) + " MiB";
}

} // namespace

std::string StartupMemoryProblem()
{
    std::string problem = TooLow(RLIMIT_AS, leastAddressSpace, "address space");
    return problem.empty() ? TooLow(RLIMIT_DATA, leastData, "data") : problem;
}
