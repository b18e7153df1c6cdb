// Whether the platform holds a program to the memory limits it is given. Linux does; qemu-user
// accepts an address-space or data limit that a program sets and applies none (its own
// allocations would fail under it), and one set before it starts holds qemu's own memory
// too, which the program cannot see. A test that needs a limit asks first, and skips where
// it does not hold: there the program would fill the machine's memory, or fail at once.
#pragma once

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>

// Whether a private writable mapping of `bytes`, which both the address-space and the data
// limit count, is made.
inline bool Maps(std::size_t bytes)
{
    void* const p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        return false;
    munmap(p, bytes);
    return true;
}

// Run under a memory limit of `limit` bytes: whether it holds for this program as given,
// half of it left to map and no mapping of the whole of it made.
inline bool LimitHoldsHere(std::size_t limit)
{
    return Maps(limit / 2) && !Maps(limit);
}

// Whether a soft limit on `resource` (RLIMIT_AS or RLIMIT_DATA) that a process sets holds:
// a child sets one, well above what a test process maps, and probes it. Only calls that are
// safe after fork in a threaded process run in the child.
inline bool MemoryLimitHolds(int resource)
{
    constexpr std::size_t limit = std::size_t{1} << 30;
    const pid_t pid = fork();
    if (pid == 0) {
        rlimit given = {};
        getrlimit(resource, &given);
        given.rlim_cur = limit;
        _exit(setrlimit(resource, &given) == 0 && LimitHoldsHere(limit) ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// The reason a test gives when it skips.
inline const char* const memoryLimitIgnored =
    "this platform does not hold a program to a memory limit (as qemu-user does not)";
