#include "runtime/memory_limit.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

void LimitMemory()
{
#ifndef LUAPAD_SANITIZE
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return;
    const rlim_t floor = rlim_t{1} << 30;
    const rlim_t wanted = std::max(static_cast<rlim_t>(pages) * pageSize / 2, floor);
    rlimit limit = {};
    if (getrlimit(RLIMIT_AS, &limit) != 0)
        return;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= wanted)
        return;
    limit.rlim_cur = wanted; // the hard limit is at least the old soft one, so above this
    setrlimit(RLIMIT_AS, &limit);
#endif
}
